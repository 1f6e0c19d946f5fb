/*
 * Moves the shooter along its path by player aim or autoplay, adds the recoil, and keeps the
 * collision shapes at the resulting position. stepTime() drives this in a fixed order: move,
 * rebuild the geometry, then run the base class's step. The position, aim and recoil state live in
 * the bound shooter record. Falling items are the only movers it responds to, and touching them
 * leads to the server's caught callback.
 */
#include "game/server/svshootercollider.h"

#include "game/server/gameserver_zarvo.h"

#include <cmath>
#include <cstring>

svShooterCollider::svShooterCollider() : shooter(nullptr), levelScript(nullptr), server(nullptr), player(-1)
{
    flags |= PHY_COLLIDER_SOLID;
}

void svShooterCollider::bind(gameServer_Zarvo* owner, int playerIndex, gameShooter* record, gameLevelScript* script)
{
    server = owner;
    player = playerIndex;
    shooter = record;
    levelScript = script;
    record->autoplayFireDelay = 0.0f;
}

int svShooterCollider::loadPath(const char* fileName)
{
    if (!path.load(0, fileName))
        return 0;
    // Bind before loading if the aim is to start in the middle; without a record only the path is
    // loaded.
    if (shooter) {
        shooter->aimPosition = 0.5f;
        gamePathPoint at;
        _placeShooter(at);
    }
    return 1;
}

void svShooterCollider::_placeShooter(gamePathPoint& at)
{
    // The output is always written, so with an empty path the caller gets a height of 0 while the
    // record keeps its old position.
    at = {0.0f, 0.0f, 0.0f};
    if (!shooter || path.getNodeCount() < 1)
        return;
    path.getPointAtDistance(at, shooter->distance);
    shooter->position[0] = at.x;
    shooter->position[1] = at.y;
    shooter->position[2] = at.z;
}

namespace {

float clampTo(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

float cubic(float p0, float p1, float p2, float p3, float t)
{
    // A cubic Bezier curve that gives exactly p0 at t = 0 and p3 at t = 1.
    const float u = 1.0f - t;
    return p0 * u * u * u + 3.0f * p1 * t * u * u + 3.0f * p2 * t * t * u + p3 * t * t * t;
}

const float kMomentumDecay = 15.0f;
const float kMaxMomentum = 1.4f;
const float kAimVelocityFactor = 3.0f;

}  // namespace

int svShooterCollider::moveShooter(float seconds)
{
    if (!shooter || !server)
        return 0;
    // Returning 1 lets stepTime() carry on with the geometry and the base step while the shooter
    // stands still.
    if (server->isFrozen())
        return 1;
    gameShooter& s = *shooter;
    s.previousDistance = s.distance;
    gameServerProfile* profile = server->profile();
    if (!profile)
        return 0;
    gamePathPoint at;
    if (profile->getAutoplay()) {
        s.autoplayTimer += seconds;
        _autoAim();
        _placeShooter(at);
        // Autoplay uses the distance directly as x and takes only the height from the path.
        s.position[0] = s.distance;
    } else {
        _followAim(seconds);
        _placeShooter(at);
    }
    // Recoil comes last because it replaces the height just taken from the path. It starts from
    // that fresh height each step, so offsets do not pile up.
    _recoil(seconds, at.y);
    // Positive while the distance shrinks: going from 400 to 410 in 0.1 seconds gives -100.
    s.pathSpeed = seconds > 0.0f ? (s.previousDistance - s.distance) / seconds : 0.0f;
    return 1;
}

void svShooterCollider::_followAim(float dt)
{
    gameShooter& s = *shooter;
    float m = s.slideMomentum;
    if (s.aimAcceleration == 0.0f) {
        const float decay = kMomentumDecay * dt;
        // Decay stops at zero instead of crossing it: a step of 0.02 seconds removes 0.3, so 1.0
        // becomes 0.7 and 0.2 becomes 0.
        m = m > 0.0f ? (m > decay ? m - decay : 0.0f) : (m < -decay ? m + decay : 0.0f);
    } else {
        m += s.aimAcceleration * dt;
    }
    s.slideMomentum = clampTo(m, -kMaxMomentum, kMaxMomentum);
    // Momentum shifts the aim only while there is acceleration. After release it fades without
    // moving the shooter, and what is left feeds the next push.
    if (s.aimAcceleration != 0.0f)
        s.aimPosition = clampTo(s.aimPosition + s.slideMomentum * dt, 0.0f, 1.0f);
    if (s.aimVelocity != 0.0f)
        s.aimPosition = clampTo(s.aimPosition + kAimVelocityFactor * s.aimVelocity * dt, 0.0f, 1.0f);
    const float w = s.aimWidth;
    // Centres the aim range on the path: with a width of 800 and a length of 700, aim 0, 0.5 and 1
    // give -50, 350 and 750.
    s.distance = w * s.aimPosition - (w - path.getTotalLength()) * 0.5f;
}

void svShooterCollider::_recoil(float dt, float y)
{
    gameShooter& s = *shooter;
    const float* bezier = levelScript ? levelScript->tuning.shooterCollider : nullptr;
    static const float kDefault[4] = {0.333f, 0.666f, 0.666f, 0.999f};
    bezier = bezier ? bezier : kDefault;
    const float off = s.recoilOffset;
    s.recoilTimer += dt;
    if (s.recoilState == 1) {
        // Time beyond the kick is carried into the return: with a kick time of 0.05, a timer of
        // 0.06 ends the kick and starts the return at 0.01.
        const float excess = s.recoilTimer > s.recoilKickTime ? s.recoilTimer - s.recoilKickTime : 0.0f;
        s.recoilTimer -= excess;
        // A mode without recoil times kicks and returns at once.
        const float t = s.recoilKickTime > 0.0f ? s.recoilTimer / s.recoilKickTime : 1.0f;
        s.position[1] = cubic(y, y + off * bezier[2], y + off * bezier[3], y + off, t);
        if (t >= 1.0f) {
            s.recoilState = 2;
            s.recoilTimer = excess;
        }
    } else if (s.recoilState == 2) {
        s.recoilTimer = s.recoilTimer < s.recoilReturnTime ? s.recoilTimer : s.recoilReturnTime;
        const float t = s.recoilReturnTime > 0.0f ? s.recoilTimer / s.recoilReturnTime : 1.0f;
        // Starts at the height where the kick ended, so the change of state causes no jump, and
        // finishes on the path.
        s.position[1] = cubic(y + off, y + off - off * bezier[0], y + off - off * bezier[1], y, t);
        if (t >= 1.0f)
            s.recoilState = 0;
    } else {
        // The mode's offset is taken over only at rest, so changing modes during a recoil does not
        // alter the one in progress.
        s.recoilOffset = s.modeRecoilOffset;
        s.recoilTimer = 0.0f;
    }
}

// Fire state 0 aims, 1 waits for the current ball to be loaded and then posts the shot, and 2
// falls back to aiming on the next step. Arming and firing therefore happen in separate steps.
void svShooterCollider::_autoAim()
{
    gameShooter& s = *shooter;
    // The unsigned remainder keeps the index inside the array even for a negative slot.
    const gameBullet& current = s.bullets[static_cast<uint32_t>(s.currentSlot) % GAME_BULLET_COUNT];
    if (s.autoplayFireState == 1) {
        if (current.flags & BF_LOADED) {
            server->postMessage(MSG_FIRE_BULLET, 0, 0, 0, nullptr, nullptr, 0);
            s.autoplayFireState = 2;
            s.autoplayTimer = 0.0f;
        }
        return;
    }
    if (s.autoplayFireState == 2)
        s.autoplayFireState = 0;
    else if (s.autoplayFireState != 0)
        return;
    float s1 = -1.0f;
    float s2 = -1.0f;
    const float x1 = server->_findAimTarget(player, current.type, &s1);
    server->_findAimTarget(player, s.nextBall.type, &s2);
    // A higher score for the next ball asks for a swap and restarts the fire delay. The step ends
    // here even if that ball is not loaded yet and no swap is posted.
    if (s1 < s2 && s.mode != SHOOTER_FRENZY) {
        s.autoplayTimer = 0.0f;
        if (s.nextBall.flags & BF_LOADED)
            server->postMessage(MSG_SWAP_BULLET, 0, 0, 0, nullptr, nullptr, 0);
        return;
    }
    if ((current.flags & BF_IN_FLIGHT) || x1 == -1.0f)
        return;
    const float margin = (s.aimWidth - path.getTotalLength()) * 0.5f;
    // Sorted so that the clamp gets its lower limit first: a width of 800 and a length of 700 give
    // 50 and 750.
    const float lo = margin < s.aimWidth - margin ? margin : s.aimWidth - margin;
    const float hi = margin < s.aimWidth - margin ? s.aimWidth - margin : margin;
    s.distance = std::round(clampTo(x1, lo, hi));
    if (s.autoplayFireDelay < s.autoplayTimer && s1 != -1.0f)
        s.autoplayFireState = 1;
}

void svShooterCollider::s_setPlane(
    phyPlaneEntity& plane, const phyVector2& normal, const phyVector2& a, const phyVector2& b)
{
    plane.normal = normal;
    // With this value, dot(normal, p) - d is the signed distance from the plane, so a must lie on
    // it.
    plane.d = phyDot(normal, a);
    plane.a = a;
    plane.b = b;
    plane.flags = 0;
}

void svShooterCollider::_buildGeometry()
{
    if (!planes || !spheres || !shooter || planeCapacity < PLANE_COUNT || sphereCapacity < SPHERE_COUNT)
        return;
    const float x = shooter->position[0];
    const float y = shooter->position[1];
    s_setPlane(planes[0], {0.0f, -1.0f}, {x - 64.0f, y - 6.0f}, {x + 64.0f, y - 6.0f});
    static const float offsets[SPHERE_COUNT] = {-48.0f, -16.0f, 0.0f, 16.0f, 48.0f};
    // The circles reach 64 units to either side of the centre, the same span as the deflector
    // plane above them.
    for (int i = 0; i < SPHERE_COUNT; ++i)
        spheres[i] = {{x + offsets[i], y + 10.0f}, 16.0f};
    gamePathPoint first = {0.0f, 0.0f, 0.0f};
    // The catch line takes its height from the first path node, not from the shooter, so recoil
    // does not move it.
    path.getNodePosition(0, first);
    s_setPlane(planes[CATCH_LINE], {0.0f, -1.0f}, {0.0f, first.y}, {shooter->aimWidth, first.y});
}

void svShooterCollider::rebuildEntities()
{
    if (!planes && !spheres) {
        setCapacity(PLANE_COUNT, SPHERE_COUNT);
        // Unbound, the entities stay zero rather than whatever the heap held.
        memset(planes, 0, sizeof(phyPlaneEntity) * PLANE_COUNT);
        memset(spheres, 0, sizeof(phySphereEntity) * SPHERE_COUNT);
    }
    planeCount = PLANE_COUNT;
    sphereCount = SPHERE_COUNT;
    _buildGeometry();
}

void svShooterCollider::stepTime(uint32_t milliseconds, float seconds)
{
    // A zero leaves the shapes as they are and skips the base step too.
    if (!moveShooter(seconds))
        return;
    _buildGeometry();
    phyCollider_Moving::stepTime(milliseconds, seconds);
}

int svShooterCollider::contactResponse(phyMover* mover, phyContact* contact)
{
    if (mover->tag != MOVER_TAG_FALLING)
        return PHY_RESPONSE_IGNORE;
    const bool catchLine = contact->kind == PHY_CONTACT_PLANE && contact->entityIndex == CATCH_LINE;
    // Without the net flag, items pass through the catch line and can be caught only on the plane
    // or circles at the shooter itself.
    if (catchLine && !(shooter && (shooter->flags & SF_POWERUP_NET)))
        return PHY_RESPONSE_IGNORE;
    return PHY_RESPONSE_CUSTOM;
}

int svShooterCollider::onContact(phyMover* mover, phyMoverState*, phyContact*)
{
    if (mover->tag == MOVER_TAG_FALLING)
        mover->setCallback(gameServer_Zarvo::s_onPowerupCaught, server);
    return 0;
}
