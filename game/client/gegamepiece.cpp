/*
 * Draws the balls of the chain and their shadow, reflection and debug texts, each in a visual slot
 * of one object. s_init loads art per set and type; setOf later picks a set for each kind of art
 * separately. Each frame preUpdate checks the record, sets up art on a change of type or set,
 * animates the sphere, then copies its frame to the reflection and works out the colours.
 * updateLocalMatrix builds one matrix per sprite and updateWorldMatrix joins them to the parent,
 * since the slots read m_world and not the object's own matrix.
 */
#include "game/client/gegamepiece.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/gfx/gfxsprite.h"
#include "engine/platform/random.h"
#include "engine/scene/objeffectitem.h"
#include "game/client/geclassfile.h"
#include "game/client/gegamenames.h"
#include "game/shared/gamedatablock.h"

namespace {

const float kTwoPi = 6.2831855f;
const float kPi = 3.14159265f;
const float kWhite[4] = {1, 1, 1, 1};
// One colour per text slot, in slot order from VISE on.
const float kDebugColours[5][4] = {{0, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}};
// The order fixes the rows of s_layers, which the constructor picks by number.
const char* const kLayerKeys[4] = {"SG_PIECE", "SG_SHADOW", "SG_REFLECT", "SG_DEBUG"};
const char* const kSlotNames[8] = {"Sphere", "Shadow", "Reflect", "Vise", "State", "Gap", "BltId", "CCheck"};

// Wraps v into [0, n] as the frame walk does; n = 0 gives 0.
int32_t wrapFrame(float v, int32_t n)
{
    // Also guards the loops below, which would never end with n = 0.
    if (n <= 0)
        return 0;
    while (v > static_cast<float>(n))
        v -= static_cast<float>(n);
    while (v < 0.0f)
        v += static_cast<float>(n);
    int32_t f = static_cast<int32_t>(v);
    // The first loop lets v equal n, and adding n to a tiny negative v can round up to n. With n =
    // 16, 16 gives 0, -0.5 gives 15 and 33.2 gives 1.
    while (f >= n)
        f -= n;
    return f;
}

}  // namespace

objType geGamePiece::s_type("geGamePiece", &geObjectVisual::s_type, objCreate<geGamePiece>);
geGamePiece::Resource geGamePiece::s_resources[SETS][TYPES];
int32_t geGamePiece::s_viseEffects[VISE_STATES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
char geGamePiece::s_layers[4][256];
int32_t geGamePiece::s_debugFont = -1;
int geGamePiece::s_debug = 0;

// ---- class resources ----

static void resetResources()
{
    for (int s = 0; s < geGamePiece::SETS; ++s)
        for (int t = 0; t < geGamePiece::TYPES; ++t) {
            geGamePiece::Resource& r = geGamePiece::s_resources[s][t];
            r = geGamePiece::Resource {-1, -1, -1, {0, 0}, 0, 0.0f, -1, 1, 0.0f};
            // Only these types get a frame time; the others stay at 0.
            if (t == PT_VISE || t == PT_WILD_CARD || t == PT_VISE_FLARE)
                r.frameDuration = 0.0333f;
            // These types run through their strip twice per full turn of the ball.
            if (t <= PT_9)
                r.turns = 2;
        }
}

bool geGamePiece::s_init()
{
    s_shutdown();
    geClassFile file("geGamePiece", "GAME_GE_GAME_PIECE");
    if (!file.isLoaded())
        return false;
    for (int set = 0; set < SETS; ++set) {
        // A set that is absent keeps its -1 handles, and setOf then falls back to the default set.
        if (!file.enter(kGameSetNames[set]))
            continue;
        bool ok = true;
        if (file.enter("PieceSpriteFiles")) {
            for (int t = 0; t < TYPES && ok; ++t) {
                Resource& r = s_resources[set][t];
                ok = file.acquireSprite(kGamePieceTypeNames[t], &r.sphere, r.size, &r.frames) != 0;
                if (ok && r.sphere >= 0) {
                    int32_t frames = r.frames;
                    // The vise's roll angle drives only its Reverse sub-animation, so the rate is
                    // worked out from that length and not from the whole sprite.
                    if (t == PT_VISE)
                        frames = geClassFile::s_subAnimFrames(r.sphere, "Reverse");
                    // With 32 frames and 2 turns this is 64 / 6.283, about 10.19 frames per
                    // radian, so half a turn of the ball covers the strip once.
                    r.framesPerRadian = static_cast<float>(frames * r.turns) / kTwoPi;
                }
            }
            file.leave();
        }
        const char* const groups[2] = {"PieceShadowSpriteFiles", "PieceReflectSpriteFiles"};
        for (int g = 0; g < 2 && ok; ++g) {
            if (!file.enter(groups[g]))
                continue;
            for (int t = 0; t < TYPES && ok; ++t)
                ok = file.acquire(kGamePieceTypeNames[t], geClassFile::SPRITE,
                         g == 0 ? &s_resources[set][t].shadow : &s_resources[set][t].reflect) != 0;
            file.leave();
        }
        if (ok && file.enter("PieceIdleEffectFiles")) {
            for (int t = 0; t < TYPES && ok; ++t)
                ok = file.acquire(kGamePieceTypeNames[t], geClassFile::EFFECT, &s_resources[set][t].idle) != 0;
            file.leave();
        }
        file.leave();
        if (!ok)
            return false;
    }
    if (file.enter("ViseEffectFiles")) {
        bool ok = true;
        for (int v = 0; v < VISE_STATES && ok; ++v)
            ok = file.acquire(kGameViseNames[v], geClassFile::EFFECT, &s_viseEffects[v]) != 0;
        file.leave();
        if (!ok)
            return false;
    }
    file.readSceneLayers(kLayerKeys, s_layers, 4);
    return file.acquire("DebugFont", geClassFile::FONT, &s_debugFont) != 0;
}

void geGamePiece::s_shutdown()
{
    // Static storage starts at zero, which is not the empty mark, so the first call skips the
    // release and only writes the defaults.
    static bool filled = false;
    if (filled) {
        for (auto& set : s_resources)
            for (Resource& r : set) {
                geClassFile::s_release(geClassFile::SPRITE, &r.sphere);
                geClassFile::s_release(geClassFile::SPRITE, &r.shadow);
                geClassFile::s_release(geClassFile::SPRITE, &r.reflect);
                geClassFile::s_release(geClassFile::EFFECT, &r.idle);
            }
        for (int32_t& h : s_viseEffects)
            geClassFile::s_release(geClassFile::EFFECT, &h);
        geClassFile::s_release(geClassFile::FONT, &s_debugFont);
    }
    filled = true;
    resetResources();
}

// ---- object ----

geGamePiece::geGamePiece() : m_live(false), m_clock(0.0f), m_hidden(true), m_lastSet(-1), m_sphereEntrySet(0)
{
    m_blend[0] = BLEND_BLEND;
    m_blend[1] = BLEND_MUL;
    for (auto& c : m_colours)
        memcpy(c, kWhite, sizeof(c));
    memcpy(m_debugColours, kDebugColours, sizeof(m_debugColours));
    for (int i = 0; i < 3; ++i) {
        s_identity(m_local[i]);
        s_identity(m_world[i]);
    }
    allocVisuals(SLOT_COUNT);
    createSpriteVisual(SPHERE, kSlotNames[0], s_layers[0], nullptr, m_world[0], m_colours[0], &m_blend[0], 0);
    // Colours and slots are numbered differently: the shadow uses m_colours[2] and the reflection
    // m_colours[1], while the matrices follow slot order.
    createSpriteVisual(SHADOW, kSlotNames[1], s_layers[1], nullptr, m_world[1], m_colours[2], &m_blend[1], 0);
    createSpriteVisual(REFLECT, kSlotNames[2], s_layers[2], nullptr, m_world[2], m_colours[1], &m_blend[0], 0);
    for (int i = VISE; i < SLOT_COUNT; ++i) {
        // The texts share the shadow's matrix, which is not turned with the heading except for the
        // scorpion.
        createTextVisual(i, kSlotNames[i], s_layers[3], nullptr, m_world[1], m_debugColours[i - VISE], &m_blend[0]);
        if (gfxFontRef* font = fontRef(i))
            *font = gfxFontRef {s_debugFont, 0};
    }
    // Starts as a dead piece is left: nothing shown until its record lives.
    for (int i = 0; i < SLOT_COUNT; ++i)
        setVisualFlags(i, SLOT_VISIBLE, 0);
}

geGamePiece::~geGamePiece() = default;

void geGamePiece::bindData(gamePiece* record)
{
    // Unbinding with a null record passes index 0 rather than reading through the pointer.
    geGameVisual::bindData(record, record ? record->index : 0);
}

int geGamePiece::recordLive() const
{
    return (record()->flags & PF1_LIVE) != 0;
}

int32_t geGamePiece::recordType() const
{
    return record()->type;
}

const char* geGamePiece::getStateName() const
{
    const bool hidden = m_record && (record()->flags & PF1_HIDDEN);
    // Written even in this const method, so m_hidden matches the state name last handed out.
    // preUpdate compares against it when deciding whether to attach again.
    m_hidden = hidden;
    return hidden ? "Hidden" : "Normal";
}

int geGamePiece::setOf(int recordSet, int type, int32_t Resource::*field)
{
    // Needs a type within the table, which preUpdate checks first. Asked per field, so a ball may
    // take its sphere from set 1 and its shadow from the default set.
    if (recordSet > 0 && recordSet < SETS && s_resources[recordSet][type].*field >= 0)
        return recordSet;
    return ST_DEFAULT;
}

void geGamePiece::reset()
{
    for (int i = 0; i < SLOT_COUNT; ++i)
        setVisualFlags(i, SLOT_VISIBLE, 0);
    stopEffectTag("GamePieceIdle", 0);
    stopEffectTag("ViseEffect", 0);
    for (auto& c : m_colours)
        memcpy(c, kWhite, sizeof(c));
    m_live = false;
    // Makes the next live frame count as a change, which sets up art and effects again and
    // attaches the nodes.
    m_lastType = -1;
    m_lastSet = -1;
}

void geGamePiece::ensureViseEffect(int state)
{
    const int32_t effect = s_viseEffects[state];
    // Called every frame, so an effect already running must be left alone or it would restart each
    // time. A state without an effect returns before the stop, and the previous state's effect
    // runs on.
    if (effect < 0 || isEffectHandlePlaying(effect, 0))
        return;
    stopEffectTag("ViseEffect", 0);
    playEffectHandle(effect, "ViseEffect");
}

int geGamePiece::preUpdate(float dt)
{
    if (!m_record) {
        stopEffectTag("GamePieceIdle", 0);
        stopEffectTag("ViseEffect", 0);
        if (!isDetached())
            detachSceneNodes();
        return 1;
    }
    gamePiece* piece = static_cast<gamePiece*>(m_record);
    const int32_t type = piece->type;
    if (!(piece->flags & PF1_LIVE) || type < 0 || type >= TYPES) {
        // A pooled record stays dead for most frames: only the frame it dies
        // hides and stops anything.
        if (m_live)
            reset();
        // Once torn down a pooled record costs nothing more per frame,
        // unless something attached it again meanwhile.
        if (!isDetached())
            detachSceneNodes();
        return 1;
    }
    m_live = true;
    const int sphereSet = setOf(piece->spawnType, type, &Resource::sphere);
    const Resource& sphere = s_resources[sphereSet][type];
    const Resource& shadow = s_resources[setOf(piece->spawnType, type, &Resource::shadow)][type];
    const Resource& reflect = s_resources[setOf(piece->spawnType, type, &Resource::reflect)][type];
    const Resource& idle = s_resources[setOf(piece->spawnType, type, &Resource::idle)][type];
    // Kept for updateLocalMatrix, which needs the size of the sphere actually chosen.
    m_sphereEntrySet = sphereSet;

    bool changed = false;
    if (type != m_lastType || piece->spawnType != m_lastSet) {
        m_lastType = type;
        m_lastSet = piece->spawnType;
        stopEffectTag("GamePieceIdle", 1);
        stopEffectTag("ViseEffect", 1);
        if (sphere.sphere >= 0) {
            int32_t frame = 0;
            if (type == PT_WILD_CARD && sphere.frames > 0) {
                // A wild card starts at a random frame within its strip; other types start at 0.
                frame =
                    static_cast<int32_t>(randomNext(objEffectItem::s_random()) % static_cast<uint32_t>(sphere.frames));
                m_clock = 0.0f;
            }
            *spriteRef(SPHERE) = gfxSpriteRef {sphere.sphere, 0, 0, frame};
            spriteRef(REFLECT)->frame = frame;
            setVisualFlags(SPHERE, SLOT_VISIBLE, 1);
        }
        if (reflect.reflect >= 0) {
            *spriteRef(REFLECT) = gfxSpriteRef {reflect.reflect, 0, 0, 0};
            setVisualFlags(REFLECT, SLOT_VISIBLE, 1);
        }
        if (shadow.shadow >= 0) {
            *spriteRef(SHADOW) = gfxSpriteRef {shadow.shadow, 0, 0, 0};
            setVisualFlags(SHADOW, SLOT_VISIBLE, 1);
        }
        if (idle.idle >= 0)
            playEffectHandle(idle.idle, "GamePieceIdle");
        changed = true;
    }
    // The change branch only turns slots on, so a slot left visible by the previous type has to be
    // hidden here when the new one lacks that art.
    if (sphere.sphere < 0)
        setVisualFlags(SPHERE, SLOT_VISIBLE, 0);
    if (reflect.reflect < 0)
        setVisualFlags(REFLECT, SLOT_VISIBLE, 0);
    if (shadow.shadow < 0)
        setVisualFlags(SHADOW, SLOT_VISIBLE, 0);

    const int detail = detailLevel();
    if (detail < 0)
        return 1;  // no client or profile: nothing animates this frame
    // Detail 0 draws no shadows.
    if (shadow.shadow >= 0)
        setVisualFlags(SHADOW, SLOT_VISIBLE, detail > 0);

    gfxSpriteRef* ref = spriteRef(SPHERE);
    const int32_t n = sphere.frames;
    switch (type) {
    case PT_VISE: animateVise(piece, sphere, dt); break;
    case PT_WILD_CARD:
        m_clock += dt;
        // Steps as often as the elapsed time asks for and keeps the rest, so the pace does not
        // depend on the frame rate.
        while (sphere.frameDuration > 0.0f && m_clock > sphere.frameDuration) {
            m_clock -= sphere.frameDuration;
            ref->frame = n > 0 ? (ref->frame + 1) % n : 0;
        }
        break;
    case PT_VISE_FLARE:
        // The effect state is itself the frame number, held within the strip: with 9 frames, -1
        // gives 0 and 12 gives 8, and an empty strip gives 0.
        ref->frame = piece->viseEffect < 0 ? 0 : (piece->viseEffect > n - 1 ? (n > 0 ? n - 1 : 0) : piece->viseEffect);
        break;
    default:
        // The frame follows the roll angle, not time. At 10.19 frames per radian and 32 frames, an
        // angle of 0.5 gives -5.09, wrapped to 26.9 and drawn as frame 26.
        if (type <= PT_9)
            ref->frame = wrapFrame(-(piece->rollAngle * sphere.framesPerRadian), n);
        break;
    }

    // Placed after the animation so the reflection shows the sphere's frame of this same update.
    // This also overrides the visibility set in the change branch.
    if ((piece->flags2 & PF2_REFLECTIONS) && reflect.reflect >= 0 && detail >= 5) {
        setVisualFlags(REFLECT, SLOT_VISIBLE, 1);
        gfxSpriteRef* mirror = spriteRef(REFLECT);
        mirror->frame = ref->frame;
        if (type == PT_VISE) {
            mirror->anim = ref->anim;
            mirror->subAnim = ref->subAnim;
        }
    } else {
        setVisualFlags(REFLECT, SLOT_VISIBLE, 0);
    }

    // The field's alpha is multiplied in below, so the colours must start from white each frame or
    // the fade would pile up.
    for (auto& c : m_colours)
        memcpy(c, kWhite, sizeof(c));
    if (piece->flags & PF1_HIDDEN) {
        // Deeper balls get darker and their reflections fade: a depth of 0.6 gives both a
        // brightness of 0.7 and the reflection an alpha of 0.4. The shadow's colour is not
        // touched.
        const float h = piece->hiddenDepth;
        for (int c = 0; c < 3; ++c)
            m_colours[0][c] = m_colours[1][c] = 1.0f - h * 0.5f;
        m_colours[1][3] = 1.0f - h;
    }
    const float alpha = fieldAlpha();
    for (auto& c : m_colours)
        c[3] *= alpha;
    if (!s_debug)
        for (int i = VISE; i < SLOT_COUNT; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 0);

    const bool hidden = (piece->flags & PF1_HIDDEN) != 0;
    // Attaching is repeated only for a new type, a new set or a change of the hidden state, not
    // every frame.
    if (changed || hidden != m_hidden) {
        m_hidden = hidden;
        attachSceneNodes(-1);
    }
    // The record moves without notice to this object, so the matrices are due again after every
    // live update.
    m_flags |= LOCAL_DIRTY;
    return geObject::preUpdate(dt);
}

void geGamePiece::animateVise(gamePiece* piece, const Resource& res, float dt)
{
    gfxSpriteRef* ref = spriteRef(SPHERE);
    int32_t reverse = -1;
    const int32_t nR = geClassFile::s_subAnimFrames(ref->sprite, "Reverse", &reverse);
    const float f = res.framesPerRadian;
    int32_t frames = 0;
    // Taking speeds of 0 and below here also protects the divisions by speed further down.
    if (piece->viseEffect == VE_REVERSE || piece->speed <= 0.0f) {
        ensureViseEffect(VE_REVERSE);
        // Entering the reverse roll zeroes the angle in the record itself, so the roll begins at
        // frame 0.
        if (ref->subAnim != reverse)
            piece->rollAngle = 0.0f;
        ref->subAnim = reverse;
        // The angle's sign is kept in PS_REVERSE_VISE and turned round otherwise.
        const float v = piece->state == PS_REVERSE_VISE ? piece->rollAngle * f : -piece->rollAngle * f;
        ref->frame = wrapFrame(v, nR);
        frames = nR;
    } else if (ref->subAnim == reverse && reverse >= 0 && ref->frame != 0) {
        // Leaving reverse, the roll first runs back to frame 0 before a forward one takes over.
        // From frame 3 a v of 2 is taken as it is; once v wraps to 15, above the current frame,
        // the frame becomes 0 and the next update takes the last branch.
        const int32_t v = wrapFrame(-piece->rollAngle * f, nR);
        ref->frame = ref->frame < v ? 0 : v;
        frames = nR;
    } else {
        float T = res.frameDuration;
        const char* name;
        if (piece->viseEffect == VE_SLOW) {
            ensureViseEffect(VE_SLOW);
            name = "Slow";
            // Speed 40 plays at the stored frame time; 80 halves it and 20 doubles it. The stop
            // roll is not scaled.
            T = T * 40.0f / piece->speed;
        } else if (piece->viseEffect == VE_STOP) {
            ensureViseEffect(VE_STOP);
            name = "Stop";
        } else {
            ensureViseEffect(VE_NORMAL);
            name = "Normal";
            T = T * 40.0f / piece->speed;
        }
        // Stays -1 when no sub-animation of that name is found, which the fallbacks below test.
        int32_t sub = -1;
        frames = geClassFile::s_subAnimFrames(ref->sprite, name, &sub);
        // Art with a single forward roll draws it for every speed state.
        if (sub < 0)
            frames = geClassFile::s_subAnimFrames(ref->sprite, "Forward", &sub);
        // Last resort is the sprite's very first sub-animation; the comma puts both assignments
        // under the one condition.
        if (sub < 0 && geClassFile::s_sprite(ref->sprite))
            frames = geClassFile::s_sprite(ref->sprite)->anims[0].subAnims[0].frameCount, sub = 0;
        // Frame numbers mean nothing across sub-animations, so a new one starts at its first
        // frame.
        if (sub != ref->subAnim)
            ref->frame = 0;
        ref->subAnim = sub;
        m_clock += dt;
        while (T > 0.0f && m_clock > T) {
            m_clock -= T;
            ref->frame = frames > 0 ? (ref->frame + 1) % frames : 0;
        }
    }
    // Sub-animations differ in length, so the frame is held within the one now chosen; an empty
    // one gives 0.
    if (ref->frame > frames - 1)
        ref->frame = frames > 0 ? frames - 1 : 0;
    if (ref->frame < 0)
        ref->frame = 0;
}

// ---- matrices ----

void geGamePiece::updateLocalMatrix()
{
    s_identity(m_localMatrix);
    if (!m_record)
        return;
    const gamePiece* piece = record();
    // A type outside the table falls back to entry 0 to keep the index valid. The sphere's size
    // serves the shadow and the reflection too.
    const Resource& res = s_resources[m_sphereEntrySet][piece->type >= 0 && piece->type < TYPES ? piece->type : 0];
    const float w = res.size[0], h = res.size[1];
    const float z0 = m_position[2];
    // A ball being inserted has a scale of its own.
    const float s = piece->state == PS_INSERTING ? piece->insertionScale : piece->scale;
    const float k = s_spriteScale();
    float p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = piece->position[i] + piece->motion[i];
    m_scale[0] = m_scale[1] = s * k;
    m_scale[2] = s;

    float centre[16], scale[16], rotate[16], place[16], m[16];
    // Sprites start at a corner: for a 64 by 64 ball this shifts by -32 both ways, so scaling and
    // turning work about its middle. The first factor of each product acts first.
    s_translation(centre, -w * 0.5f, -h * 0.5f, z0);
    s_scaling(scale, s * k, s * k, s);
    s_rotationZ(rotate, piece->heading + kPi);
    // Sphere.
    s_translation(place, p[0], p[1], p[2]);
    s_multiply(m, centre, scale);
    s_multiply(m, m, rotate);
    s_multiply(m_local[0], m, place);
    // Shadow: the sphere's size, turned only for the scorpion.
    s_translation(place, p[0] + 4.0f, p[1] + 4.0f, p[2]);
    s_multiply(m, centre, scale);
    if (piece->type == PT_SCORPION)
        s_multiply(m, m, rotate);
    s_multiply(m_local[1], m, place);
    // Reflection: mirrored, 16 units lower.
    if (piece->flags2 & PF2_REFLECTIONS) {
        // The negative height flips the image. Without the flag m_local[2] keeps its old content,
        // which does not show because preUpdate hides that slot on the same flag.
        s_scaling(scale, s * k, -s * k, s);
        s_translation(place, p[0], p[1] + 16.0f, p[2]);
        s_multiply(m, centre, scale);
        s_multiply(m, m, rotate);
        s_multiply(m_local[2], m, place);
    }
    memcpy(m_position, p, sizeof(p));
    // The object's own matrix carries the place alone; scale and turn exist only in m_local.
    s_translation(m_localMatrix, p[0], p[1], p[2]);
}

void geGamePiece::computeLocalMatrix()
{
    updateLocalMatrix();
    m_flags &= ~LOCAL_DIRTY;
}

void geGamePiece::updateWorldMatrix()
{
    // The base call updates the object's own world matrix; the per-sprite ones are then joined to
    // the parent, not to that matrix, because m_local already includes the ball's place.
    geObjectVisual::updateWorldMatrix();
    const float* parent = getParentWorldMatrix();
    s_multiply(m_world[0], m_local[0], parent);
    s_multiply(m_world[1], m_local[1], parent);
    if (m_record && (record()->flags2 & PF2_REFLECTIONS))
        s_multiply(m_world[2], m_local[2], parent);
}
