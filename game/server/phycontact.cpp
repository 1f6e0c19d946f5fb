/*
 * Finds when a mover's circle first touches a segment or another circle, and describes that
 * contact. The swept tests solve for time along the straight line from startPosition with
 * velocity, the line integrate used, and write to out only when they return true. The collider,
 * entityIndex and next fields are left to the caller.
 */
#include "game/server/physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void setSphereResult(const phySphereEntity& sphere, const phyVector2& normal, float time, phyContact& out)
{
    // Clears d as well, so _isDuplicate never compares leftover values for a circle contact.
    std::memset(&out.plane, 0, sizeof(out.plane));
    out.time = time;
    out.plane.normal = normal;
    out.point = phyAdd(sphere.centre, phyScale(normal, sphere.radius));
    out.kind = PHY_CONTACT_SPHERE;
}

}  // namespace

bool phyContact::s_planeContact(const phyMoverState& state, const phyPlaneEntity& plane, phyContact& out)
{
    const phyVector2& p0 = state.startPosition;
    const phyVector2& v = state.velocity;
    const float vn = phyDot(v, plane.normal);
    float tc = 0.0f;
    // Solves for the circle's edge reaching the line. With normal (0, -1), d -100, radius 16,
    // start y 50 and velocity (0, 200), tc is -34 / -200 = 0.17: the centre is at y 84 and the
    // contact point at y 100.
    if (vn != 0.0f)
        tc = (plane.d + state.radius - phyDot(plane.normal, p0)) / vn;
    if (tc > state.time)
        return false;
    tc = std::max(tc, 0.0f);
    const phyVector2 c = phySub(phyAdd(p0, phyScale(v, tc)), phyScale(plane.normal, state.radius));
    if (!phyInSegmentBox(plane, c))
        return false;
    out.time = tc;
    out.plane = plane;
    out.point = c;
    out.kind = PHY_CONTACT_PLANE;
    return true;
}

bool phyContact::s_sphereContact(const phyMoverState& state, const phySphereEntity& sphere, phyContact& out)
{
    const float reach = sphere.radius + state.radius;
    const phyVector2 d = phySub(sphere.centre, state.startPosition);
    const float dd = phyDot(d, d);
    float tc = 0.0f;
    if (dd > reach * reach) {
        const float a = phyDot(state.velocity, state.velocity);
        if (a == 0.0f)
            return false;
        const float b = -2.0f * phyDot(state.velocity, d);
        const float c = dd - reach * reach;
        const float disc = b * b - 4.0f * a * c;
        if (disc < 0.00001f)
            return false;
        // The smaller root is the moment of entry. With reach 2, velocity (4, 0) and d (10, 0), a
        // is 16, b -80 and c 96, so tc = (80 - 16) / 32 = 2.
        tc = (-b - std::sqrt(disc)) / (2.0f * a);
        if (!(tc >= 0.00001f))
            return false;
    }
    if (tc > state.time)
        return false;
    const phyVector2 at = phyAdd(state.startPosition, phyScale(state.startVelocity, tc));
    setSphereResult(sphere, phyNormalize(phySub(at, sphere.centre)), tc, out);
    return true;
}

void phyContact::s_overlapContact(const phyMoverState& state, const phySphereEntity& sphere, phyContact& out)
{
    const phyVector2 away = phySub(state.startPosition, sphere.centre);
    phyVector2 normal = phyNormalize(away);
    // Centres too close for a stable direction push the mover upwards.
    if (phyDot(away, away) < 0.1f * 0.1f)
        normal = {0.0f, -1.0f};
    // Dated at the end of the step, it sorts behind earlier contacts, and _handleContact does not
    // move the mover back for it.
    setSphereResult(sphere, normal, state.time, out);
}
