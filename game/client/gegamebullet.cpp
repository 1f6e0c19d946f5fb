/*
 * Draws the shooter's balls and the floating score texts from the records bound to them. Each
 * class fills static tables of art per piece type in s_init, which has to run before bullets are
 * made because their constructor copies the debug font's handle. Each frame preUpdate turns the
 * record's flags and type into visibility, art, colour and effects and marks the local matrix
 * dirty; computeLocalMatrix then places the object from the same record. m_lastType holds the type
 * last set up, and -1 there makes the next live frame set everything up afresh.
 */
#include "game/client/gegamebullet.h"

#include <cstring>

#include "engine/platform/log.h"
#include "engine/platform/random.h"
#include "engine/scene/objeffectitem.h"
#include "game/client/gegamenames.h"
#include "game/shared/gamedatablock.h"

objType geGameBullet::s_type("geGameBullet", &geObjectVisual::s_type, objCreate<geGameBullet>);
objType geGameScore::s_type("geGameScore", &geObjectVisual::s_type, objCreate<geGameScore>);

geGameBullet::Resource geGameBullet::s_resources[TYPES];
char geGameBullet::s_layers[2][geClassFile::LAYER_NAME_SIZE];
int32_t geGameBullet::s_debugFont = -1;
int geGameBullet::s_debug = 0;
int32_t geGameBullet::s_launchEffect = -1;

int32_t geGameScore::s_fonts[TYPES];
float geGameScore::s_colours[TYPES][4];
float geGameScore::s_lineHeights[TYPES];
char geGameScore::s_layer[geClassFile::LAYER_NAME_SIZE];

namespace {

// Seconds a score text lives on the server; its age over this is its life.
const float kScoreTextLifetime = 1.0f;

// Keeps the low 24 bits and divides by 2 to the 24th, so the result runs from 0 up to but not
// including 1 and fits a float exactly.
float uniform01()
{
    return static_cast<float>(randomNext(objEffectItem::s_random()) & 0xFFFFFF) / 16777216.0f;
}

}  // namespace

// ---- bullet ----

bool geGameBullet::s_init()
{
    // Releasing first lets s_init run again: old handles go back and the tables return to -1
    // before new ones are stored.
    s_shutdown();
    geClassFile file("geGameBullet", "GAME_GE_GAME_BULLET");
    if (!file.isLoaded())
        return false;
    bool ok = true;
    if (file.enter("BulletSpriteFiles")) {
        // The first failing name ends the loop, yet leave still runs so that enter and leave stay
        // paired. Handles already stored wait in the table for the next s_shutdown.
        for (int t = 0; t < TYPES && ok; ++t)
            ok = file.acquireSprite(
                     kGamePieceTypeNames[t], &s_resources[t].sprite, s_resources[t].size, &s_resources[t].frames) != 0;
        file.leave();
    }
    if (ok && file.enter("BulletEffectFiles")) {
        for (int t = 0; t < TYPES && ok; ++t)
            ok = file.acquire(kGamePieceTypeNames[t], geClassFile::EFFECT, &s_resources[t].idle) != 0;
        file.leave();
    }
    // A group missing above is skipped and leaves its entries at -1. The launch effect and the
    // debug font are asked for in any case, and a failure of either fails the class.
    if (!ok || !file.acquire("BulletLaunchEffectFile", geClassFile::EFFECT, &s_launchEffect))
        return false;
    static const char* const keys[2] = {"SG_PIECE", "SG_DEBUG"};
    file.readSceneLayers(keys, s_layers, 2);
    return file.acquire("DebugFont", geClassFile::FONT, &s_debugFont) != 0;
}

void geGameBullet::s_shutdown()
{
    // The table is zero-filled at program start and zero is not the empty mark, so the first call
    // only writes -1. From then on each entry is -1 or an acquired handle.
    static bool filled = false;
    for (Resource& r : s_resources) {
        if (filled) {
            geClassFile::s_release(geClassFile::SPRITE, &r.sprite);
            geClassFile::s_release(geClassFile::EFFECT, &r.idle);
        }
        r = Resource {-1, {0, 0}, 0, -1};
    }
    if (filled) {
        geClassFile::s_release(geClassFile::FONT, &s_debugFont);
        geClassFile::s_release(geClassFile::EFFECT, &s_launchEffect);
    }
    s_launchEffect = -1;
    filled = true;
}

geGameBullet::geGameBullet()
{
    allocVisuals(2);
    createSpriteVisual(0, "Bullet", s_layers[0], nullptr, m_worldMatrix, m_colour, &m_blend, 1);
    createTextVisual(1, "Id", s_layers[1], nullptr, m_worldMatrix, m_idColour, &m_blend);
    // The handle is copied, so a debug font acquired later does not reach bullets that already
    // exist.
    if (gfxFontRef* font = fontRef(1))
        *font = gfxFontRef {s_debugFont, 0};
}

int geGameBullet::recordLive() const
{
    return (static_cast<const gameBullet*>(m_record)->flags & (BF_IN_FLIGHT | BF_LOADED)) != 0;
}

int32_t geGameBullet::recordType() const
{
    return static_cast<const gameBullet*>(m_record)->type;
}

int geGameBullet::preUpdate(float dt)
{
    if (!m_record)
        return geObject::preUpdate(dt);
    gameBullet* record = static_cast<gameBullet*>(m_record);
    // A loaded ball fades in as it reloads; one in flight is opaque.
    const bool inFlight = (record->flags & BF_IN_FLIGHT) != 0;
    // True only in the frame where the flight begins. m_inFlight is updated before the early
    // return below, so the change is tracked for hidden bullets too.
    const bool launched = inFlight && !m_inFlight;
    m_inFlight = inFlight;
    float alpha = inFlight ? 1.0f : ((record->flags & BF_LOADED) ? record->reloadFraction : 0.0f);
    // Because of the clamp, the test for exactly 0 below also catches a negative reloadFraction.
    m_colour[3] = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    // The flag is a one-time signal from the record; clearing it here keeps the effect from being
    // stopped again next frame.
    if (record->flags & BF_SPENT) {
        stopEffectTag("BulletIdle", 0);
        record->flags &= ~BF_SPENT;
    }
    const int32_t type = record->type;
    // Covers an empty slot, a reload still at 0 and a type outside the table. m_lastType must be
    // reset, since the sprite is made visible again only in the type-change branch below.
    if ((!inFlight && m_colour[3] == 0.0f) || type < 0 || type >= TYPES) {
        setVisualFlags(0, SLOT_VISIBLE, 0);
        setVisualFlags(1, SLOT_VISIBLE, 0);
        stopEffectTag("BulletIdle", 0);
        m_lastType = -1;
        m_flags |= LOCAL_DIRTY;
        return geObject::preUpdate(dt);
    }
    // Multiplied in after the test above, so a faded-out play field is not taken for an empty
    // slot. A reload of 0.5 in a field at 0.5 draws at 0.25.
    m_colour[3] *= fieldAlpha();
    const Resource& res = s_resources[type];
    gfxSpriteRef* ref = spriteRef(0);
    if (type != m_lastType) {
        m_lastType = type;
        stopEffectTag("BulletIdle", 1);
        if (res.sprite >= 0) {
            *ref = gfxSpriteRef {res.sprite, 0, 0, 0};
            // The addition further down brings this to exactly 0, so the new sprite's first frame
            // gets its full duration.
            m_clock = -dt;
            if (type <= PT_9) {
                // Each ball draws its own pace, from 0.03333 to just under 0.1 seconds a frame,
                // and runs backwards through its strip.
                m_duration = 0.03333f + uniform01() * 0.06666f;
                m_reverse = 1;
            } else if (type == PT_BOMB || type == PT_LIGHTNING || type == PT_WILD_CARD ||
                (type >= PT_FRENZY_BULLET && type <= PT_COLOR_CLOUD_9)) {
                m_duration = 0.03333f;
                m_reverse = 0;
            }
            if (res.idle >= 0)
                playEffectHandle(res.idle, "BulletIdle");
            setVisualFlags(0, SLOT_VISIBLE, 1);
        }
    }
    if (launched && s_launchEffect >= 0)
        playEffectHandle(s_launchEffect, "BulletLaunch");
    m_clock += dt;
    if (res.frames > 1 && m_duration > 0.0f && m_clock > m_duration) {
        // Catches up after a long frame: with a duration of 0.03333 and a clock of 0.08 it steps
        // twice and carries 0.01334 over.
        while (m_clock > m_duration) {
            m_clock -= m_duration;
            ref->frame += m_reverse ? -1 : 1;
        }
        ref->frame %= res.frames;
        // The remainder keeps the sign of its left side: one step back from frame 0 of 16 gives
        // -1, which becomes 15 here.
        if (ref->frame < 0)
            ref->frame += res.frames;
    }
    if (!s_debug)
        setVisualFlags(1, SLOT_VISIBLE, 0);
    m_flags |= LOCAL_DIRTY;
    return geObject::preUpdate(dt);
}

void geGameBullet::computeLocalMatrix()
{
    const float k = s_spriteScale();
    if (m_record) {
        const gameBullet* record = static_cast<const gameBullet*>(m_record);
        m_position[0] = record->flight.position.x;
        m_position[1] = record->flight.position.y;
        m_position[2] = 0.0f;
    }
    float scale[16], place[16];
    s_scaling(scale, m_scale[0] * k, m_scale[1] * k, m_scale[2]);
    s_translation(place, m_position[0], m_position[1], 0.0f);
    // The first factor acts first, so the sprite is scaled about its own origin and then moved.
    // The other way round would scale the position as well.
    s_multiply(m_localMatrix, scale, place);
    m_flags &= ~LOCAL_DIRTY;
}

// ---- score ----

bool geGameScore::s_init()
{
    s_shutdown();
    geClassFile file("geGameScore", "data/scripts/game/gegamescore.gvf");
    if (!file.isLoaded())
        return false;
    if (file.enter("ScoreFontFiles")) {
        bool ok = true;
        for (int t = 0; t < TYPES && ok; ++t) {
            ok = file.acquire(kGamePieceTypeNames[t], geClassFile::FONT, &s_fonts[t]) != 0;
            s_lineHeights[t] = s_fontLineHeight(s_fonts[t]);
        }
        file.leave();
        if (!ok)
            return false;
    }
    // Without this group each type keeps the white that s_shutdown stored. Once the group is
    // there, it must give four floats for every type.
    if (file.enter("ScoreFontColors")) {
        bool ok = true;
        for (int t = 0; t < TYPES && ok; ++t)
            ok = file.cursor()->hasValue(kGamePieceTypeNames[t]) &&
                file.cursor()->valueFloatArray(kGamePieceTypeNames[t], 4, s_colours[t], nullptr) == 1;
        file.leave();
        if (!ok) {
            logError("geGameScore::s_init(): ^BScoreFontColors^^ lacks a colour.\f");
            return false;
        }
    }
    static const char* const keys[1] = {"SG_TEXT"};
    // The single name passes as an array of one row.
    file.readSceneLayers(keys, &s_layer, 1);
    return true;
}

void geGameScore::s_shutdown()
{
    static bool filled = false;
    for (int t = 0; t < TYPES; ++t) {
        if (filled)
            geClassFile::s_release(geClassFile::FONT, &s_fonts[t]);
        s_fonts[t] = -1;
        s_lineHeights[t] = 0.0f;
        for (float& c : s_colours[t])
            c = 1.0f;
    }
    filled = true;
}

geGameScore::geGameScore()
{
    allocVisuals(1);
    createTextVisual(0, "Score", s_layer, nullptr, m_worldMatrix, m_colour, &m_blend);
}

int geGameScore::recordLive() const
{
    return (static_cast<const gameScoreText*>(m_record)->flags & RF_LIVE) != 0;
}

int32_t geGameScore::recordType() const
{
    return static_cast<const gameScoreText*>(m_record)->kind;
}

int geGameScore::preUpdate(float dt)
{
    if (!m_record)
        return 1;
    const gameScoreText* record = static_cast<const gameScoreText*>(m_record);
    const int32_t type = record->kind;
    if ((record->flags & RF_LIVE) && type >= 0 && type < TYPES) {
        setVisualFlags(0, SLOT_VISIBLE, 1);
        // Also true when a slot comes back to life, as the dead branch sets m_lastType to -1; the
        // scale reset then undoes the shrinking of the text before.
        if (type != m_lastType) {
            m_lastType = type;
            memcpy(m_colour, s_colours[type], sizeof(m_colour));
            if (gfxFontRef* font = fontRef(0))
                *font = gfxFontRef {s_fonts[type], 0};
            setScale(1.0f, 1.0f, 1.0f);
        }
        // One element longer than the record's text, so a text that fills its array still ends in
        // a zero.
        uint32_t text[SCORE_TEXT_SIZE + 1];
        memcpy(text, record->text, sizeof(record->text));
        text[SCORE_TEXT_SIZE] = 0;
        setTextW(0, nullptr, record->position[0], record->position[1] + s_lineHeights[type] * record->line, 0.0f, 1,
            text, 1);
        const float life = record->age / kScoreTextLifetime;
        // Linear from full size to nothing: an age of 0.875 gives over = 0.5 and a scale of 0.5.
        // Capping over at 1 stops an older text from turning up mirrored by a negative scale.
        if (life >= 0.75f) {
            const float over = (life - 0.75f) * 4.0f;
            const float s = 1.0f - (over < 1.0f ? over : 1.0f);
            setScale(s, s, 1.0f);
        }
        // The record moves and shrinks the text every frame.
        m_flags |= LOCAL_DIRTY;
    } else {
        m_lastType = -1;
        setVisualFlags(0, SLOT_VISIBLE, 0);
    }
    return geObject::preUpdate(dt);
}

void geGameScore::computeLocalMatrix()
{
    // Cleared ahead of the early return, so a dead text is not left dirty.
    m_flags &= ~LOCAL_DIRTY;
    if (!m_record || !(static_cast<const gameScoreText*>(m_record)->flags & RF_LIVE))
        return;
    const gameScoreText* record = static_cast<const gameScoreText*>(m_record);
    const float x = record->position[0], y = record->position[1];
    float to[16], scale[16], back[16];
    // Moves the record's position to the origin, scales there and moves back, so the text shrinks
    // in place. The pivot leaves out the line offset: lines sharing a position shrink towards one
    // point.
    s_translation(to, -x, -y, 0.0f);
    s_scaling(scale, m_scale[0], m_scale[1], m_scale[2]);
    s_translation(back, x, y, 0.0f);
    s_multiply(m_localMatrix, to, scale);
    s_multiply(m_localMatrix, m_localMatrix, back);
    m_position[0] = x;
    m_position[1] = y;
}
