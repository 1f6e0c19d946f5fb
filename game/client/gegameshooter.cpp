/*
 * Draws the player's shooter with its foot, shadow, shot beam and reticles, and turns input into
 * messages for the server. Input handlers don't move the shooter: they post aim, swap and fire
 * messages, and the bound record is read back in preUpdate and computeLocalMatrix. Sprites,
 * effects and tuning values live in one static Resources block, which s_init must fill before a
 * shooter is constructed. Each frame preUpdate blends colours, picks the body frame and marks the
 * local matrix dirty; computeLocalMatrix then places the parts and updateWorldMatrix carries them
 * into the parent's space.
 */
#include "game/client/gegameshooter.h"

#include <cstring>

#include "engine/input/inpcontext.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/engine.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitriggercontrol.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/client/gedebugvisuals.h"
#include "game/client/gegamenames.h"
#include "game/client/gegameprofile.h"
#include "game/client/uigameframe.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"

objType geGameShooter::s_type("geGameShooter", &geObjectVisual::s_type, objCreate<geGameShooter>);
geGameShooter::Resources geGameShooter::s_res;

namespace {

// One context serves every shooter; the handlers are static and learn which shooter is meant from
// the listener they receive.
inpContext s_context(0, "geGameShooter", nullptr, geGameShooter::s_createInputContext);

// The order fixes the r.layers indices used by the constructor: 0 body, 1 shadow, 2 foot, 3 beam,
// 4 both reticles.
const char* const kLayerKeys[5] = {
    "SG_SHOOTER", "SG_SHOOTER_SHADOW", "SG_SHOOTER_FOOT_LEFT", "SG_POWERUP_SHOT_SPEED", "SG_RETICLE"};

// The casts are unchecked, so only a geGameShooter may be bound as listener to this context, as
// pushInput does with this.
geGameShooter* shooterOf(inpListener* listener)
{
    return static_cast<geGameShooter*>(static_cast<Object*>(listener));
}

// B(a, b, t): the cubic through a, a + (b - a) / 3, a + 2 (b - a) / 3, b,
// truncated and kept within [a, b].
int32_t bezierFrame(float a, float b, float t)
{
    // Evenly spaced control points make the curve almost a straight line. With a 5, b 10 and t
    // 0.5, c1 is 4.9995, c2 is 0 and c3 is 0.0005, so v is about 7.4998 and the frame is 7.
    const float p1 = a + 0.3333f * (b - a), p2 = a + 0.6666f * (b - a);
    const float c1 = 3.0f * (p1 - a);
    const float c2 = 3.0f * (p2 - p1) - c1;
    const float c3 = b - a - c1 - c2;
    float v = ((c3 * t + c2) * t + c1) * t + a;
    int32_t f = static_cast<int32_t>(v);
    if (f < static_cast<int32_t>(a))
        f = static_cast<int32_t>(a);
    if (f > static_cast<int32_t>(b))
        f = static_cast<int32_t>(b);
    return f;
}

}  // namespace

// addBinding names no action, so it belongs to the entry added just before it. Keep each extra
// binding directly below its own axis, trigger or action when reordering.
void geGameShooter::s_createInputContext()
{
    inpContext* c = &s_context;
    inpContext::addAxis(c, "Move", "Player Move", s_onMoveAxis, "Mouse.Axis", 1);
    inpContext::addAxis(c, "Move", "Player Move", s_onMoveStick, "Controller.LeftStick", 1);
    inpContext::addBinding(c, "Controller.RightStick");
    inpContext::addTrigger(c, "SlideLeft", "Slide Shooter Left", s_onSlideLeft, "Controller.LeftTrigger", 1);
    inpContext::addTrigger(c, "SlideRight", "Slide Shooter Right", s_onSlideRight, "Controller.RightTrigger", 1);
    inpContext::addAction(c, "MoveLeft", "Move Shooter Left", s_onMoveLeft, "Keyboard.Left", 1);
    inpContext::addBinding(c, "Controller.Dpad_Left");
    inpContext::addAction(c, "MoveRight", "Move Shooter Right", s_onMoveRight, "Keyboard.Right", 1);
    inpContext::addBinding(c, "Controller.Dpad_Right");
    inpContext::addAction(c, "Swap", "Swap Bullet", s_onSwap, "Mouse.ButtonRight", 1);
    inpContext::addBinding(c, "Controller.B");
    inpContext::addBinding(c, "Keyboard.Ctrl+Mouse.ButtonLeft");
    inpContext::addBinding(c, "Keyboard.Shift+Mouse.ButtonLeft");
    inpContext::addAction(c, "Fire", "Fire Bullet", s_onFire, "Mouse.ButtonLeft", 1);
    inpContext::addBinding(c, "Controller.A");
    inpContext::addAction(c, "DebugVisuals", "Toggle Debug Visuals", s_onDebugVisuals, "Keyboard.F4", 1);
}

inpContext* geGameShooter::s_inputContext()
{
    return &s_context;
}

inpContext* geGameShooter::getInputContext()
{
    return &s_context;
}

// Carries the float's bit pattern in the integer argument, not its rounded value: 1.0f travels as
// 0x3F800000. The receiver has to turn the bits back into a float.
void geGameShooter::s_post(int type, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    enEngineLink::postServerMessage(type, 0, static_cast<intptr_t>(bits), nullptr, nullptr, 0);
}

// ---- class resources ----

bool geGameShooter::s_init()
{
    // Releases what an earlier call acquired and sets handles to -1. If a later step fails, the
    // handles acquired so far stay in s_res and the next s_shutdown releases them.
    s_shutdown();
    geClassFile file("geGameShooter", "data/scripts/game/gegameshooter.gvf");
    if (!file.isLoaded())
        return false;
    GVFileIter* c = file.cursor();
    Resources& r = s_res;
    if (!file.acquireSprite("ShooterSpriteFile", &r.body, r.bodySize, &r.bodyFrames))
        return false;
    // With no body sprite the count is held at 1, so the frame arithmetic has a single frame, 0,
    // to choose.
    if (r.body < 0)
        r.bodyFrames = 1;
    c->valueFloatArray("ShooterSmoothingVelocity", 2, r.velocity, nullptr);
    c->valueFloat("ShooterSmoothingFrames", &r.smoothingFrames, 0.0f);
    c->valueFloat("ShooterOffsetY", &r.offsetY, 0.0f);
    if (!file.acquire("ShooterShadowSpriteFile", geClassFile::SPRITE, &r.shadow))
        return false;
    c->valueFloatArray("ShooterShadowOffset", 3, r.shadowOffset, nullptr);
    if (!file.acquire("ShooterLeftFootSpriteUnknown", geClassFile::SPRITE, &r.footUnknown))
        return false;
    // The section is optional; without it the foot handles keep their -1. The loop stops at the
    // first failure, but leave() still runs before the return so that the cursor is back at the
    // outer level.
    if (file.enter("ShooterLeftFootSpriteFiles")) {
        bool ok = true;
        for (int t = 0; t < TYPES && ok; ++t)
            ok = file.acquire(kGamePieceTypeNames[t], geClassFile::SPRITE, &r.foot[t]) != 0;
        file.leave();
        if (!ok)
            return false;
    }
    c->valueFloatArray("ShooterLeftFootOffset", 3, r.footOffset, nullptr);
    if (!file.acquireSprite("PowerupSpeedShotSpriteFile", &r.beam, r.beamSize) ||
        !file.acquire("PowerupSpeedShotEffectFile", geClassFile::EFFECT, &r.beamEffect))
        return false;
    c->valueFloat("ColorLerpDelay", &r.colorLerpDelay, 0.0f);
    if (!file.acquire("PowerupNetEffectFile", geClassFile::EFFECT, &r.netEffect))
        return false;
    file.readSceneLayers(kLayerKeys, r.layers, 5);
    if (!file.acquireSprite("ReticleSpriteFile", &r.reticle, r.reticleSize) ||
        !file.acquireSprite("ReticleNextSpriteFile", &r.reticleNext, r.reticleNextSize))
        return false;
    if (file.enter("ReticleColors")) {
        for (int t = 0; t < TYPES; ++t)
            c->valueFloatArray(kGamePieceTypeNames[t], 3, r.reticleColours[t], nullptr);
        file.leave();
    }
    return true;
}

void geGameShooter::s_shutdown()
{
    // On the first call s_res is still all zeros, and 0 would pass for a real handle. That call
    // therefore releases nothing and only writes the empty values.
    static bool filled = false;
    Resources& r = s_res;
    if (filled) {
        for (int32_t* h : {&r.body, &r.shadow, &r.footUnknown, &r.beam, &r.reticle, &r.reticleNext})
            geClassFile::s_release(geClassFile::SPRITE, h);
        for (int32_t& h : r.foot)
            geClassFile::s_release(geClassFile::SPRITE, &h);
        geClassFile::s_release(geClassFile::EFFECT, &r.beamEffect);
        geClassFile::s_release(geClassFile::EFFECT, &r.netEffect);
    }
    filled = true;
    // Clearing comes before the -1 writes because 0 is not the empty handle; the code tests for
    // handles with >= 0.
    memset(&r, 0, sizeof(r));
    for (int32_t* h :
        {&r.body, &r.shadow, &r.footUnknown, &r.beam, &r.reticle, &r.reticleNext, &r.beamEffect, &r.netEffect})
        *h = -1;
    for (int32_t& h : r.foot)
        h = -1;
    r.bodyFrames = 1;
}

// ---- object ----

geGameShooter::geGameShooter()
{
    for (int i = 0; i < 5; ++i) {
        s_identity(m_local[i]);
        s_identity(m_world[i]);
    }
    // Layers and sprite handles are copied out of s_res here. Afterwards preUpdate replaces only
    // the foot's sprite and the body's frame.
    Resources& r = s_res;
    allocVisuals(SLOT_COUNT);
    // The visuals are handed pointers to the member arrays, so later writes to a matrix or colour
    // need no call per visual. Body, foot and shadow share m_bodyColour and fade together.
    createSpriteVisual(BODY, "Shooter", r.layers[0], nullptr, m_world[0], m_bodyColour, &m_blend[0], 0);
    createSpriteVisual(FOOT, "FootLeft", r.layers[2], nullptr, m_world[2], m_bodyColour, &m_blend[0], 0);
    createSpriteVisual(SHADOW, "Shadow", r.layers[1], nullptr, m_world[1], m_bodyColour, &m_blend[1], 0);
    createSpriteVisual(BEAM, "ShotSpeed", r.layers[3], nullptr, m_world[3], m_beamColour, &m_blend[0], 0);
    createSpriteVisual(RETICLE, "Reticle", r.layers[4], nullptr, m_world[4], m_reticleColour, &m_blend[0], 0);
    // Shares m_world[4] with the first reticle, so both are drawn at the aimed point, but takes
    // its colour straight from m_next.
    createSpriteVisual(RETICLE_NEXT, "ReticleNext", r.layers[4], nullptr, m_world[4], m_next, &m_blend[0], 0);
    *spriteRef(BODY) = gfxSpriteRef {r.body, 0, 0, (r.bodyFrames - 1) / 2};
    *spriteRef(FOOT) = gfxSpriteRef {r.footUnknown, 0, 0, 0};
    *spriteRef(SHADOW) = gfxSpriteRef {r.shadow, 0, 0, 0};
    *spriteRef(BEAM) = gfxSpriteRef {r.beam, 0, 0, 0};
    *spriteRef(RETICLE) = gfxSpriteRef {r.reticle, 0, 0, 0};
    *spriteRef(RETICLE_NEXT) = gfxSpriteRef {r.reticleNext, 0, 0, 0};
}

geGameShooter::~geGameShooter()
{
    // The engine was given this object as a listener, so it must be unbound before the memory goes
    // away.
    popInput();
}

void geGameShooter::bindData(void* record, int32_t player)
{
    geGameVisual::bindData(record, player);
    m_player = player;
    // A new record starts from rest, without the smoothed speed left by the previous one.
    m_velocity = 0.0f;
}

int geGameShooter::pushInput(float width, float height)
{
    // A second call changes nothing, not even the stored frame size; popInput has to come first
    // for a new size to take effect.
    if (m_inputBound)
        return 1;
    m_frameSize[0] = width;
    m_frameSize[1] = height;
    // The width reaches the record only if bindData has already run.
    if (m_record)
        static_cast<gameShooter*>(m_record)->aimWidth = width;
    // Kept so that popInput unbinds the same client that was bound, whatever getClientId returns
    // by then.
    m_clientId = getClientId();
    if (Engine* engine = Engine::s_instance())
        engine->bindClientInputContext(m_clientId, this, &s_context);
    m_inputBound = 1;
    return 1;
}

void geGameShooter::popInput()
{
    if (!m_inputBound)
        return;
    // A key or stick may still be held, and its release will no longer arrive here once the
    // context is unbound, so the movement is stopped first. The slide values are cleared for the
    // same reason, as preUpdate goes on posting their sum.
    s_post(MSG_AIM_MOVE, 0.0f);
    m_slideLeft = m_slideRight = 0.0f;
    if (Engine* engine = Engine::s_instance())
        engine->unbindClientInputContext(m_clientId, this, &s_context);
    m_inputBound = 0;
}

// ---- input handlers ----

static bool overControl(uiHierarchy* hierarchy, float x, float y)
{
    // x and y are copies, so this conversion leaves the caller's screen points untouched.
    hierarchy->screenToView(&x, &y);
    uiWidgetList hits;
    hierarchy->hitTestFocus(&hits, x, y);
    // Looks through the whole hit list, since a trigger control need not be its first entry.
    for (uiWidgetList::Node* n = hits.head(); n; n = n->next)
        if (n->value && n->value->getType()->isA(&uiTriggerControl::s_type))
            return true;
    return false;
}

int geGameShooter::s_onMoveAxis(int, inpListener* listener, inpItem*, float x, float y)
{
    geGameShooter* self = shooterOf(listener);
    if (self->isAutoplay())
        return 0;
    // The mouse reports its fraction of the picture; as screen points, like a
    // touch, it becomes the fraction of the play field's width under it.
    for (Object* o = self->getParent(); o; o = o->getParent())
        if (o->getType()->isA(&uiGameFrame::s_type)) {
            uiGameFrame* frame = static_cast<uiGameFrame*>(o);
            uiWidget* root = frame->getUIRoot();
            if (root && root->getType()->isA(&uiHierarchy::s_type)) {
                uiHierarchy* hierarchy = static_cast<uiHierarchy*>(root);
                const float* screen = hierarchy->screenSize();
                // Scales the fraction up to screen points: 0.5 on a screen 1920 wide becomes 960.
                x *= screen[0];
                y *= screen[1];
                // A pointer on its way to a heads-up button (Menu) is not aiming.
                if (overControl(hierarchy, x, y))
                    return 0;
            }
            x = frame->fractionAcross(x, y);
            break;
        }
    // With no uiGameFrame among the parents, x goes out as it came in.
    s_post(MSG_AIM_SET, x);
    return 0;
}

int geGameShooter::s_onMoveStick(int, inpListener* listener, inpItem*, float x, float)
{
    if (!shooterOf(listener)->isAutoplay())
        s_post(MSG_AIM_MOVE, x);
    return 0;
}

int geGameShooter::s_onSlideLeft(int, inpListener* listener, inpItem*, float value)
{
    // Only stored here; preUpdate posts it. The sign is flipped so that the left and right values
    // can simply be added.
    shooterOf(listener)->m_slideLeft = -value;
    return 1;
}

int geGameShooter::s_onSlideRight(int, inpListener* listener, inpItem*, float value)
{
    shooterOf(listener)->m_slideRight = value;
    return 1;
}

int geGameShooter::s_onMoveLeft(int, inpListener* listener, inpItem*, int pressed)
{
    // Press posts -1 and release posts 0, so one held key gives one steady movement without
    // repeated messages.
    if (!shooterOf(listener)->isAutoplay())
        s_post(MSG_AIM_MOVE, pressed ? -1.0f : 0.0f);
    return 1;
}

int geGameShooter::s_onMoveRight(int, inpListener* listener, inpItem*, int pressed)
{
    if (!shooterOf(listener)->isAutoplay())
        s_post(MSG_AIM_MOVE, pressed ? 1.0f : 0.0f);
    return 1;
}

int geGameShooter::s_onSwap(int, inpListener* listener, inpItem*, int pressed)
{
    geGameShooter* self = shooterOf(listener);
    const gameShooter* s = static_cast<const gameShooter*>(self->m_record);
    // Acts on the press only, and checks the record before posting, so a swap that can't happen
    // sends no message and returns 0.
    if (!pressed || !s || !gameShooterCanSwap(*s) || self->isAutoplay())
        return 0;
    s_post(MSG_SWAP_BULLET, 0.0f);
    return 1;
}

int geGameShooter::s_onFire(int, inpListener* listener, inpItem*, int pressed)
{
    geGameShooter* self = shooterOf(listener);
    const gameShooter* s = static_cast<const gameShooter*>(self->m_record);
    // Follows the same pattern as s_onSwap, but asks for a loaded bullet in the current slot that
    // is not yet in flight.
    if (!pressed || !s || !gameShooterCanFire(*s) || self->isAutoplay())
        return 0;
    s_post(MSG_FIRE_BULLET, 0.0f);
    return 1;
}

int geGameShooter::s_onDebugVisuals(int, inpListener*, inpItem*, int pressed)
{
    // Toggling on the release as well would undo the press.
    if (pressed)
        gameDebugOverlay::toggle();
    return 1;
}

// ---- per frame ----

void geGameShooter::startLerp(float* clock, float* from, const float* current)
{
    *clock = 0.0f;
    // Starts from the colour now shown, so a change in the middle of a blend carries on without a
    // jump.
    memcpy(from, current, 4 * sizeof(float));
}

// Maps speed to a lean: the slowest limit gives the low frames, 0 the middle one, the fastest
// limit the high ones. With 9 frames and limits -200 and 200, the middle is 4; speed 100 gives t
// 0.5 between 4 and 8, about 5.9999, so frame 5.
int32_t geGameShooter::bodyFrame(float u) const
{
    const Resources& r = s_res;
    const int32_t n = r.bodyFrames > 0 ? r.bodyFrames : 1;
    // Integer halving puts the middle low for an even count: 8 frames give middle 3 and top 7.
    const float m = static_cast<float>((n - 1) / 2), top = static_cast<float>(n - 1);
    if (u > r.velocity[1])
        u = r.velocity[1];
    if (u < r.velocity[0])
        u = r.velocity[0];
    if (u == 0.0f)
        return static_cast<int32_t>(m);
    if (u > 0.0f)
        return bezierFrame(m, top, r.velocity[1] != 0.0f ? u / r.velocity[1] : 1.0f);
    // t runs backwards on this side, so that a small negative speed lies near the middle frame and
    // the limit itself at frame 0.
    return bezierFrame(0.0f, m, r.velocity[0] != 0.0f ? 1.0f - u / r.velocity[0] : 0.0f);
}

int geGameShooter::preUpdate(float dt)
{
    // The play field's developer overlays follow the player's shooter.
    if (Engine* engine = Engine::s_instance())
        gameDebugOverlay::follow(dynamic_cast<gameClientLocal_Zarvo*>(engine->getClient(getClientId())));
    if (!m_record)
        return geObject::preUpdate(dt);
    const gameShooter* s = static_cast<const gameShooter*>(m_record);
    const Resources& r = s_res;
    const bool autoplay = isAutoplay() != 0;
    // The two triggers add up: left 0.25 and right 1 post 0.75. The sum is sent every frame, 0
    // included, so a released trigger doesn't leave its last offset standing.
    if (!autoplay)
        s_post(MSG_AIM_OFFSET, m_slideLeft + m_slideRight);

    const int32_t nextType = s->nextBall.type;
    // The foot shows the next ball's type and is rewritten only on a change. A type outside the
    // table, such as -1, gets the neutral foot sprite.
    if (nextType != m_lastFoot) {
        m_lastFoot = nextType;
        const int32_t sprite = (nextType >= 0 && nextType < TYPES) ? r.foot[nextType] : r.footUnknown;
        *spriteRef(FOOT) = gfxSpriteRef {sprite, 0, 0, 0};
    }

    const float D = r.colorLerpDelay;
    auto lerp = [D, dt](float* clock, float* out, const float* from, const float* to) {
        // A finished blend stops here, and so does a delay of 0, which keeps the division below
        // from dividing by zero.
        if (*clock >= D)
            return;
        *clock += dt;
        if (*clock > D)
            *clock = D;
        // Linear between two fixed ends. With D 0.5 and a first dt of 0.1, f is 0.2, giving 0.2 of
        // the target and 0.8 of the start; the clamp makes the last step land on f 1.
        const float f = *clock / D;
        for (int i = 0; i < 4; ++i)
            out[i] = to[i] * f + from[i] * (1.0f - f);
    };
    // Runs before the targets are chosen below, so a new ball type starts to show on the following
    // frame.
    lerp(&m_currentClock, m_current, m_currentFrom, m_currentTo);
    memcpy(m_reticleColour, m_current, sizeof(m_reticleColour));
    lerp(&m_nextClock, m_next, m_nextFrom, m_nextTo);
    // m_current's alpha belongs to the beam, which fades in and out, so the reticle must not
    // inherit it.
    m_reticleColour[3] = 1.0f;
    // m_next is itself the drawn colour and is multiplied by the field's alpha at the end. Without
    // this reset the fade would pile up: at alpha 0.5 it would go 0.5, 0.25 and so on.
    m_next[3] = 1.0f;

    Object* parent = getParent();
    // The net effect plays on the scene that holds the shooter, not on the shooter, so a parent of
    // another type gets none.
    objEffectBase* stage =
        (parent && parent->getType()->isA(&objScene::s_type)) ? static_cast<objScene*>(parent) : nullptr;
    const int net = (s->flags & SF_POWERUP_NET) ? 1 : 0;
    if (stage) {
        // Compares with the previous frame's flag, so the effect is started or stopped on a change
        // and not once per frame.
        if (m_netShown && !net)
            stage->stopEffectTag("PowerupNet", 0);
        else if (!m_netShown && net && r.netEffect >= 0)
            stage->playEffectHandle(r.netEffect, "PowerupNet");
    }
    m_netShown = net;

    const int32_t slot = (s->currentSlot >= 0 && s->currentSlot < GAME_BULLET_COUNT) ? s->currentSlot : 0;
    const int32_t currentType = s->bullets[slot].type;
    const bool modeChanged = s->mode != m_lastMode;
    // An empty slot, type -1, keeps the last colour instead of blending to nothing. A mode change
    // restarts the blend even for the same ball.
    if ((currentType != m_lastCurrent && currentType != -1) || modeChanged) {
        startLerp(&m_currentClock, m_currentFrom, m_current);
        if (currentType >= 0 && currentType < TYPES)
            memcpy(m_currentTo, r.reticleColours[currentType], 3 * sizeof(float));
    }
    if ((nextType != m_lastNext && nextType != -1) || modeChanged) {
        startLerp(&m_nextClock, m_nextFrom, m_next);
        if (nextType >= 0 && nextType < TYPES)
            memcpy(m_nextTo, r.reticleColours[nextType], 3 * sizeof(float));
    }
    m_lastMode = s->mode;
    m_lastCurrent = currentType;
    m_lastNext = nextType;

    const int aimMode = gameProfileAimMode(getAppProfile());
    // Speed shot shows the beam whatever aim mode the player chose; otherwise it takes aim mode 2
    // and an active shooter mode.
    const bool beam = (aimMode == 2 && gameShooterModeIsActive(s->mode)) || s->mode == SHOOTER_SPEED_SHOT;
    // With a loaded effect, its playing state tells whether the beam was already on, so the clocks
    // are reset only when the beam switches.
    const bool beamPlaying = r.beamEffect >= 0 && isEffectHandlePlaying(r.beamEffect, 0);
    if (beam) {
        m_currentTo[3] = 1.0f;
        if (!beamPlaying) {
            m_currentClock = m_nextClock = 0.0f;
            if (r.beamEffect >= 0)
                playEffectHandle(r.beamEffect, "BeamIdle");
        }
    } else {
        m_currentTo[3] = 0.0f;
        if (beamPlaying) {
            m_currentClock = m_nextClock = 0.0f;
            stopEffectTag("BeamIdle", 0);
        }
    }

    const float F = r.smoothingFrames > 0.0f ? r.smoothingFrames : 1.0f;
    // A running average counted in frames. With F 4, a shooter at rest and a path speed of 100, it
    // gives 25, then 43.75. A setting of 0 or less counts as 1, which takes the speed unsmoothed.
    m_velocity = (m_velocity * (F - 1.0f) + s->pathSpeed) / F;
    spriteRef(BODY)->frame = bodyFrame(m_velocity);

    // Without a profile the visibility flags stay as they were last set.
    if (AppProfile* settings = getAppProfile()) {
        setVisualFlags(SHADOW, SLOT_VISIBLE, settings->m_detailLevel > 0);
        const bool reticles = aimMode == 1 && gameShooterModeIsActive(s->mode);
        setVisualFlags(RETICLE, SLOT_VISIBLE, reticles);
        setVisualFlags(RETICLE_NEXT, SLOT_VISIBLE, reticles);
    }
    // The shooter fades with the field it stands on.
    const float alpha = fieldAlpha();
    m_bodyColour[3] = alpha;
    memcpy(m_beamColour, m_current, sizeof(m_beamColour));
    // m_beamColour is a fresh copy made on the line above, so the fade never feeds back into the
    // blend kept in m_current.
    m_beamColour[3] *= alpha;
    m_reticleColour[3] *= alpha;
    m_next[3] *= alpha;
    // Set every frame, as the record's position and beam length may have changed since the last
    // one.
    m_flags |= LOCAL_DIRTY;
    return geObject::preUpdate(dt);
}

void geGameShooter::computeLocalMatrix()
{
    const Resources& r = s_res;
    const float k = deviceSpriteScale;
    const float z0 = m_position[2];
    float length = 0.0f;
    bool stretch = false;
    if (m_record) {
        const gameShooter* s = static_cast<const gameShooter*>(m_record);
        memcpy(m_position, s->position, sizeof(m_position));
        length = s->aimBeamLength;
        stretch = true;
    }
    const float* p = m_position;
    float scale[16], place[16], offset[16], m[16];
    s_scaling(scale, k, k, 1.0f);
    s_translation(place, p[0], p[1], p[2]);
    // The left factor applies first: parts are scaled about their own origin, then moved, so the
    // record's position is not scaled.
    s_multiply(m_localMatrix, scale, place);
    m_scale[0] = m_scale[1] = k;
    m_scale[2] = 1.0f;
    const float w = r.bodySize[0], h = r.bodySize[1];
    // Body, shadow and foot share the body's centre, each with its own offset.
    const float offsets[3][3] = {{0, 0, 0}, {r.shadowOffset[0], r.shadowOffset[1], r.shadowOffset[2]},
        {r.footOffset[0], r.footOffset[1], r.footOffset[2]}};
    for (int i = 0; i < 3; ++i) {
        // Half the body size brings its centre to the origin before scaling. A body 100 wide with
        // k 0.5 is shifted by -50, which becomes -25 on the field. All three parts use the body's
        // size, not their own.
        s_translation(offset, -w * 0.5f + offsets[i][0], -h * 0.5f + r.offsetY + offsets[i][1], z0 + offsets[i][2]);
        s_multiply(m, offset, scale);
        s_multiply(m_local[i], m, place);
    }
    const float bw = r.beamSize[0], bh = r.beamSize[1];
    s_translation(offset, -bw * 0.5f, 16.0f - bh, 0.0f);
    // Stretches the beam sprite to the aim length. With height 64 and length 320 the factor is 5,
    // and the offset of 16 - 64 = -48 becomes -240. The device scale k is left out, since the
    // length is already in field units.
    s_scaling(m, 1.0f, (stretch && bh != 0.0f) ? length / bh : 1.0f, 1.0f);
    // m is both input and output here, which relies on s_multiply accepting that.
    s_multiply(m, offset, m);
    s_multiply(m_local[3], m, place);
    s_translation(offset, -r.reticleSize[0] * 0.5f, 0.0f, 0.0f);
    s_multiply(m, offset, scale);
    float aimed[16];
    // The reticle sits at the far end of the beam, length away from the shooter towards smaller y.
    // Without a record the length is 0 and it stays at the shooter's position.
    s_translation(aimed, p[0], p[1] - length, p[2]);
    s_multiply(m_local[4], m, aimed);
    m_flags &= ~LOCAL_DIRTY;
}

void geGameShooter::updateWorldMatrix()
{
    geObjectVisual::updateWorldMatrix();
    const float* parent = getParentWorldMatrix();
    // Multiplies by the parent's matrix, not the shooter's own world matrix: the local matrices
    // already hold the shooter's position, which would otherwise count twice.
    for (int i = 0; i < 5; ++i)
        s_multiply(m_world[i], m_local[i], parent);
}
