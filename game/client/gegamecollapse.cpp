/*
 * Plays the effects of collapsing groups and of falling powerups, and tells the records when those
 * effects are over. Both classes draw through effects alone: preUpdate starts them by type, counts
 * the running ones by tag and clears the record's live bit when none is left. A later frame then
 * finds the record dead, stops leftovers and sets m_lastType back to -1. Effect handles sit in
 * static tables that s_init fills through the two helpers below.
 */
#include "game/client/gegamecollapse.h"

#include "game/client/geclassfile.h"
#include "game/client/gegamenames.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamedatablock.h"

// Registered as plain geObjects: they own no slots.
objType geGameCollapse::s_type("geGameCollapse", &geObject::s_type, objCreate<geGameCollapse>);
objType geGamePowerup::s_type("geGamePowerup", &geObject::s_type, objCreate<geGamePowerup>);

// All start at -1 because s_init calls s_shutdown first, which hands the whole table to
// releaseEffects without a check. The powerup tables start at zero and need a flag for that
// instead.
int32_t geGameCollapse::s_effects[TYPES] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t geGamePowerup::s_idle[TYPES];
int32_t geGamePowerup::s_catch[TYPES];

namespace {

// One effect per name of a group; a named effect that cannot be acquired fails.
bool readEffects(geClassFile& file, const char* group, const char* const* names, int32_t* handles, int count)
{
    // Done before the group is looked up, so a missing group succeeds with every handle at -1 and
    // its types simply play nothing.
    for (int i = 0; i < count; ++i)
        handles[i] = -1;
    if (!file.enter(group))
        return true;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
        ok = file.acquire(names[i], geClassFile::EFFECT, &handles[i]) != 0;
    // Reached after a failed name too, which keeps enter and leave paired.
    file.leave();
    return ok;
}

void releaseEffects(int32_t* handles, int count)
{
    for (int i = 0; i < count; ++i)
        geClassFile::s_release(geClassFile::EFFECT, &handles[i]);
}

}  // namespace

// ---- collapse ----

bool geGameCollapse::s_init()
{
    s_shutdown();
    geClassFile file("geGameCollapse", "GAME_GE_GAME_COLLAPSE");
    return file.isLoaded() && readEffects(file, "CollapseEffectFiles", kGamePieceTypeNames, s_effects, TYPES);
}

void geGameCollapse::s_shutdown()
{
    releaseEffects(s_effects, TYPES);
}

int geGameCollapse::recordLive() const
{
    return (static_cast<const gameCollapse*>(m_record)->flags & RF_LIVE) != 0;
}

int32_t geGameCollapse::recordType() const
{
    return static_cast<const gameCollapse*>(m_record)->type;
}

int geGameCollapse::preUpdate(float frameTime)
{
    if (!m_record)
        return 1;
    gameCollapse* record = static_cast<gameCollapse*>(m_record);
    if ((record->flags & RF_LIVE) && record->type != -1) {
        // The effect starts once per type change, not every frame; -1 from the dead branch makes a
        // reused record count as a change.
        if (record->type != m_lastType) {
            m_lastType = record->type;
            // A changed type starts its burst beside the old one.
            if (record->type >= 0 && record->type < TYPES && s_effects[record->type] >= 0)
                playEffectHandle(s_effects[record->type], "Collapses");
        }
        setShown(1);
        setPosition(record->position[0], record->position[1], 0.0f);
        setScale(deviceSpriteScale, deviceSpriteScale, 1.0f);
        // Checked after the start above, so a new burst is already counted. A type without an
        // effect counts 0 at once and frees its record in the same frame, unless an older burst
        // still runs.
        if (countEffectTag("Collapses", 0) == 0)
            record->flags &= ~RF_LIVE;
        return geObject::preUpdate(frameTime);
    }
    if (m_lastType != -1) {
        stopEffectTag("Collapses", 0);
        m_lastType = -1;
    }
    setShown(0);
    return 1;
}

// ---- powerup ----

bool geGamePowerup::s_init()
{
    s_shutdown();
    geClassFile file("geGamePowerup", "GAME_GE_GAME_POWERUP");
    // The catch group is read only if the idle group succeeded; otherwise its handles stay at the
    // -1 from s_shutdown.
    return file.isLoaded() && readEffects(file, "PowerupIdleEffectFiles", kGamePowerupNames, s_idle, TYPES) &&
        readEffects(file, "PowerupCatchEffectFiles", kGamePowerupNames, s_catch, TYPES);
}

void geGamePowerup::s_shutdown()
{
    // On the first call the tables still hold zeros that were never acquired, so they are only
    // overwritten.
    static bool filled = false;
    if (filled) {
        releaseEffects(s_idle, TYPES);
        releaseEffects(s_catch, TYPES);
    }
    filled = true;
    for (int i = 0; i < TYPES; ++i)
        s_idle[i] = s_catch[i] = -1;
}

int geGamePowerup::recordLive() const
{
    return (static_cast<const gamePowerup*>(m_record)->flags & PUF_LIVE) != 0;
}

int32_t geGamePowerup::recordType() const
{
    return static_cast<const gamePowerup*>(m_record)->type;
}

int geGamePowerup::preUpdate(float frameTime)
{
    if (!m_record)
        return 1;
    gamePowerup* record = static_cast<gamePowerup*>(m_record);
    const int32_t type = record->type;
    if (!(record->flags & PUF_LIVE) || type == -1) {
        if (m_lastType != -1) {
            stopEffectTag("PupIdle", 0);
            stopEffectTag("PupCatch", 0);
            m_lastType = -1;
        }
        // Cleared for the next use of the record, which may be caught as well.
        m_catchPlayed = 0;
        setShown(0);
        return geObject::preUpdate(frameTime);
    }
    m_lastType = type;
    const bool known = type >= 0 && type < TYPES;
    // Both counts are taken before anything is started or stopped below. A stop or start in this
    // frame therefore shows up next frame at the earliest, and the record is not released in the
    // frame its catch effect begins.
    const int idle = countEffectTag("PupIdle", 1);
    const int caught = countEffectTag("PupCatch", 1);
    const bool isCaught = (record->flags & PUF_CAUGHT) != 0;
    // Frozen means the fall is over. If caught, the catch effect plays once and the record waits
    // for it to end; if not caught, the record only waits until no idle effect is left.
    if (record->flags & PUF_FROZEN) {
        if (idle > 0)
            stopEffectTag("PupIdle", 0);
        if (isCaught && !m_catchPlayed) {
            if (known && s_catch[type] >= 0)
                playEffectHandle(s_catch[type], "PupCatch");
            // Set even when the type has no catch effect, so that such a powerup still reaches the
            // release below on a later frame.
            m_catchPlayed = 1;
        } else if (idle == 0 && caught == 0 && (m_catchPlayed || !isCaught)) {
            record->flags &= ~PUF_LIVE;
            m_catchPlayed = 0;
        }
    } else {
        setShown(1);
        // Runs every frame, so an idle effect that ends while the powerup falls is started again.
        if (!isCaught && idle == 0 && known && s_idle[type] >= 0)
            playEffectHandle(s_idle[type], "PupIdle");
    }
    setPosition(record->fall.position.x, record->fall.position.y, 0.0f);
    setScale(deviceSpriteScale, deviceSpriteScale, 1.0f);
    return geObject::preUpdate(frameTime);
}
