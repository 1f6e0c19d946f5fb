#include "game/server/svshootercollider.h"

#include "game/server/gameserver_zarvo.h"

#include <cstring>

svShooterCollider::svShooterCollider()
    : shooter(nullptr), levelScript(nullptr), server(nullptr), player(-1) {
    flags |= PHY_COLLIDER_SOLID;
}

void svShooterCollider::bind(gameServer_Zarvo* owner, int playerIndex, gameShooter* record, gameLevelScript* script) {
    server = owner;
    player = playerIndex;
    shooter = record;
    levelScript = script;
    record->autoplayFireDelay = 0.0f;
}

int svShooterCollider::loadPath(const char* fileName) {
    if (!path.load(0, fileName))
        return 0;
    if (shooter) {
        shooter->aimPosition = 0.5f;
        moveShooter(0.0f);
    }
    return 1;
}

void svShooterCollider::moveShooter(float) {
    if (!shooter || path.getNodeCount() < 1)
        return;
    gamePathPoint at;
    path.getPointAtDistance(at, shooter->distance);
    shooter->position[0] = at.x;
    shooter->position[1] = at.y;
    shooter->position[2] = at.z;
}

void svShooterCollider::s_setPlane(phyPlaneEntity& plane, const phyVector2& normal, const phyVector2& a,
                                   const phyVector2& b) {
    plane.normal = normal;
    plane.d = phyDot(normal, a);
    plane.a = a;
    plane.b = b;
    plane.flags = 0;
}

void svShooterCollider::_buildGeometry() {
    if (!planes || !spheres || !shooter || planeCapacity < PLANE_COUNT || sphereCapacity < SPHERE_COUNT)
        return;
    const float x = shooter->position[0];
    const float y = shooter->position[1];
    s_setPlane(planes[0], {0.0f, -1.0f}, {x - 64.0f, y - 6.0f}, {x + 64.0f, y - 6.0f});
    static const float offsets[SPHERE_COUNT] = {-48.0f, -16.0f, 0.0f, 16.0f, 48.0f};
    for (int i = 0; i < SPHERE_COUNT; ++i)
        spheres[i] = {{x + offsets[i], y + 10.0f}, 16.0f};
    gamePathPoint first = {0.0f, 0.0f, 0.0f};
    path.getNodePosition(0, first);
    s_setPlane(planes[CATCH_LINE], {0.0f, -1.0f}, {0.0f, first.y}, {shooter->aimWidth, first.y});
}

void svShooterCollider::rebuildEntities() {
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

void svShooterCollider::stepTime(uint32_t milliseconds, float seconds) {
    moveShooter(seconds);
    _buildGeometry();
    phyCollider_Moving::stepTime(milliseconds, seconds);
}

int svShooterCollider::contactResponse(phyMover* mover, phyContact* contact) {
    if (mover->tag != MOVER_TAG_FALLING)
        return PHY_RESPONSE_IGNORE;
    const bool catchLine = contact->kind == PHY_CONTACT_PLANE && contact->entityIndex == CATCH_LINE;
    if (catchLine && !(shooter && (shooter->flags & SF_POWERUP_NET)))
        return PHY_RESPONSE_IGNORE;
    return PHY_RESPONSE_CUSTOM;
}

int svShooterCollider::onContact(phyMover* mover, phyMoverState*, phyContact*) {
    if (mover->tag == MOVER_TAG_FALLING)
        mover->setCallback(gameServer_Zarvo::s_onPowerupCaught, server);
    return 0;
}
