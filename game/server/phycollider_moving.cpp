/*
 * Carries a collider's planes and circles along with a settable position. moveTo only adds to a
 * pending displacement; stepTime shifts the entities by the sum and clears it, so the geometry
 * catches up before the resolver tests any mover.
 */
#include "game/server/phycollider_moving.h"

#include "engine/platform/log.h"

phyCollider_Moving::phyCollider_Moving()
    : position {0.0f, 0.0f},
      pendingDisplacement {0.0f, 0.0f},
      displacementSquared {0.0f, 0.0f},
      thresholdsSquared {0.0f, 0.0f},
      virtualPlanes(0)
{
}

void phyCollider_Moving::setMoveThresholds(float x, float y)
{
    // Squared to match displacementSquared, so the comparison needs no sign: a threshold of 3 is
    // passed by a move of 4 or -4 (16 > 9), but not by exactly 3.
    thresholdsSquared = {x * x, y * y};
}

void phyCollider_Moving::moveTo(const phyVector2& point)
{
    // Must run before position is overwritten, or the difference would be zero. Several moves in
    // one frame add up: (0, 0) to (5, 0) to (5, 2) leaves (5, 2) pending.
    pendingDisplacement = phyAdd(pendingDisplacement, phySub(point, position));
    position = point;
}

void phyCollider_Moving::getPosition(phyVector2& out) const
{
    out = position;
}

void phyCollider_Moving::_createVirtualPlanes()
{
    const bool x = displacementSquared.x > thresholdsSquared.x;
    const bool y = displacementSquared.y > thresholdsSquared.y;
    if (x && y)
        logError("phyCollider_Moving::_createVirtualPlanes(): HV Virtual Planes Not Implemented!\f");
    else if (y)
        logError("phyCollider_Moving::_createVirtualPlanes(): Vertical Virtual Planes Not Implemented!\f");
    else
        logError("phyCollider_Moving::_createVirtualPlanes(): Horizontal Virtual Planes Not Implemented!\f");
}

void phyCollider_Moving::_displaceEntities(const phyVector2& delta)
{
    for (int i = 0; i < planeCount; ++i) {
        phyPlaneEntity& plane = planes[i];
        plane.a = phyAdd(plane.a, delta);
        plane.b = phyAdd(plane.b, delta);
        // Shifting leaves the normal alone but changes d, which the swept test reads. With normal
        // (0, -1), moving a.y from 100 to 110 takes d from -100 to -110.
        plane.d = phyDot(plane.normal, plane.a);
    }
    for (int j = 0; j < sphereCount; ++j)
        spheres[j].centre = phyAdd(spheres[j].centre, delta);
}

void phyCollider_Moving::stepTime(uint32_t, float)
{
    const phyVector2 delta = pendingDisplacement;
    displacementSquared = {delta.x * delta.x, delta.y * delta.y};
    if (displacementSquared.x > thresholdsSquared.x || displacementSquared.y > thresholdsSquared.y) {
        virtualPlanes = 1;
        _createVirtualPlanes();
    } else {
        virtualPlanes = 0;
    }
    _displaceEntities(delta);
    // Applied once: a step whose movers are all inactive never reaches
    // collideMover, and the same displacement must not be applied again.
    pendingDisplacement = {0.0f, 0.0f};
}

void phyCollider_Moving::collideMover(phyMover* mover)
{
    phyCollider::collideMover(mover);
    if (flags & PHY_COLLIDER_ENABLED)
        pendingDisplacement = {0.0f, 0.0f};
}
