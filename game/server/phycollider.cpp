/*
 * Finds where a circular mover touches a collider built from one-sided line segments, the planes,
 * and circles, the spheres. setCapacity() has to come before entities are added, since adding
 * never enlarges the arrays. collideMover() chooses between a swept test and a resting test by the
 * mover's velocity, and both hand their contacts to the mover through _emit(). A cached box around
 * the planes lets a moving step skip them together. Trace queries are a separate path that looks
 * only at the first sphere.
 */
#include "game/server/phycollider.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "game/server/phymover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool strictlyInside(const phyVector2& p, const phyVector2& centre, float radius)
{
    const phyVector2 d = phySub(p, centre);
    // Squares are compared to avoid a root. Exact touching is not inside: an offset of (3, 4) with
    // radius 5 gives 25 < 25.
    return phyDot(d, d) < radius * radius;
}

// Does the segment's line cross the circle at a point within the segment?
bool segmentCrossesCircle(const phyPlaneEntity& plane, const phyVector2& p, float r)
{
    // A unit direction makes the quadratic's leading factor 1. For a (0, 0), b (10, 0), p (5, 3)
    // and r 5, b is 10 and c is 9, the root is 8 and k is -9 or -1. As the direction runs from b
    // to a, these are the points (9, 0) and (1, 0), both on the segment.
    const phyVector2 w = phyNormalize(phySub(plane.a, plane.b));
    const phyVector2 ap = phySub(plane.a, p);
    const float b = 2.0f * phyDot(w, ap);
    const float c = phyDot(ap, ap) - r * r;
    const float disc = b * b - 4.0f * c;
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    const float k1 = (-b - root) * 0.5f;
    const float k2 = (-b + root) * 0.5f;
    return phyInSegmentBox(plane, phyAdd(plane.a, phyScale(w, k1))) ||
        phyInSegmentBox(plane, phyAdd(plane.a, phyScale(w, k2)));
}

}  // namespace

// The bounds start inside out, so the first entity added replaces both corners as long as it lies
// within a million units of the origin.
phyCollider::phyCollider()
    : next(nullptr),
      userValue(0),
      flags(PHY_COLLIDER_ENABLED),
      planeCount(0),
      planeCapacity(0),
      planes(nullptr),
      sphereCount(0),
      sphereCapacity(0),
      spheres(nullptr),
      boundsMin {1000000.0f, 1000000.0f},
      boundsMax {-1000000.0f, -1000000.0f}
{
}

phyCollider::~phyCollider()
{
    _freeEntities();
}

void phyCollider::_freeEntities()
{
    if (planes)
        memFree(MEM_PHYSICS_ENTITIES, planes);
    if (spheres)
        memFree(MEM_PHYSICS_ENTITIES, spheres);
    // Clearing pointers and counts lets this run twice without a double free, as when
    // setCapacity() is followed by the destructor.
    planes = nullptr;
    spheres = nullptr;
    planeCount = planeCapacity = sphereCount = sphereCapacity = 0;
}

void phyCollider::setCapacity(int planeCap, int sphereCap)
{
    // Entities added before are dropped, not moved over. A capacity of 0 leaves that array null,
    // and adding to it then only logs a message.
    _freeEntities();
    if (planeCap > 0) {
        planes = static_cast<phyPlaneEntity*>(memAlloc(MEM_PHYSICS_ENTITIES, sizeof(phyPlaneEntity) * planeCap));
        planeCapacity = planeCap;
    }
    if (sphereCap > 0) {
        spheres = static_cast<phySphereEntity*>(memAlloc(MEM_PHYSICS_ENTITIES, sizeof(phySphereEntity) * sphereCap));
        sphereCapacity = sphereCap;
    }
}

void phyCollider::_growBounds(const phyVector2& lo, const phyVector2& hi)
{
    boundsMin.x = std::min(boundsMin.x, lo.x);
    boundsMin.y = std::min(boundsMin.y, lo.y);
    boundsMax.x = std::max(boundsMax.x, hi.x);
    boundsMax.y = std::max(boundsMax.y, hi.y);
}

void phyCollider::_addPlaneEntity(const phyVector2& normal, const phyVector2& a, const phyVector2& b)
{
    if (!planes || planeCount >= planeCapacity) {
        logError("phyCollider::_addPlaneEntity(): Attempt to add plane before allocating enough collision "
                 "entities.\f");
        return;
    }
    phyPlaneEntity& plane = planes[planeCount++];
    plane.normal = normal;
    // A point p is in front when normal · p - d is positive. d comes from a alone, so b must lie
    // on the same line.
    plane.d = phyDot(normal, a);
    plane.a = a;
    plane.b = b;
    plane.flags = 0;
    _growBounds({std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)});
}

void phyCollider::_addSphereEntity(const phyVector2& centre, float radius)
{
    if (!spheres || sphereCount >= sphereCapacity) {
        logWarning("phyCollider::_addSphereEntity(): Attempt to add sphere before allocating enough collision "
                   "entities.\f");
        return;
    }
    spheres[sphereCount++] = {centre, radius};
    _growBounds({centre.x - radius, centre.y - radius}, {centre.x + radius, centre.y + radius});
}

void phyCollider::stepTime(uint32_t, float) { }

int phyCollider::onContact(phyMover*, phyMoverState*, phyContact*)
{
    return 0;
}

int phyCollider::isSolid(phyMover*)
{
    return (flags & PHY_COLLIDER_SOLID) ? 1 : 0;
}

void phyCollider::setUserValue(int32_t value)
{
    userValue = value;
}

int32_t phyCollider::getUserValue() const
{
    return userValue;
}

void phyCollider::_emit(phyMover* mover, phyContact& contact, int index)
{
    // The index counts within planes or within spheres, so plane 2 and sphere 2 both report 2.
    contact.collider = this;
    contact.entityIndex = index;
    contact.next = nullptr;
    mover->_insertContact(contact);
}

void phyCollider::collideMover(phyMover* mover)
{
    if (!(flags & PHY_COLLIDER_ENABLED) || !mover)
        return;
    // Without velocity there is no path to sweep, so resting movers are tested for overlap
    // instead.
    if (phyIsZero(mover->state->velocity))
        _collideResting(mover);
    else
        _collideMoving(mover);
}

bool phyCollider::_sweepPlane(phyMover* mover, int index)
{
    const phyMoverState& s = *mover->state;
    phyPlaneEntity& plane = planes[index];
    bool hit = false;
    // The side test is two dot products; most planes fail it, so the
    // normalisation of the facing test is only paid for crossings.
    const float ds = phyDot(plane.normal, s.startPosition) - plane.d - s.radius;
    const float de = phyDot(plane.normal, s.position) - plane.d - s.radius;
    // ds and de are the gaps between the circle's edge and the plane at the start and end of the
    // step. With radius 5, distances 8 and 3 give 3 and -2, a crossing; 8 and 6 give 3 and 1,
    // none. The 0.1 of slack still counts a mover sunk in by less than that as in front.
    if ((ds > -0.1f) != (de > -0.1f)) {
        // Crossings from behind pass the side test too. This one wants the start in front of the
        // plane as seen from a, allowing about 5.7 degrees behind it.
        const phyVector2 u = phyNormalize(phySub(s.startPosition, plane.a));
        phyContact contact;
        if (phyDot(plane.normal, u) > -0.1f && phyContact::s_planeContact(s, plane, contact)) {
            _emit(mover, contact, index);
            hit = true;
        }
    }
    if (hit) {
        plane.flags |= PHY_PLANE_HIT;
        // Only raised here, so it can be true with every flag already clear; that costs
        // _clearPlaneHits() one extra pass and nothing else.
        m_anyPlaneHit = true;
    } else {
        plane.flags &= ~PHY_PLANE_HIT;
    }
    return hit;
}

void phyCollider::_refreshPlaneBox()
{
    // The box holds for the planes as they are now. After planes are added or moved it needs
    // another refresh, or _collideMoving() could skip one that is in the way.
    phyVector2 lo {INFINITY, INFINITY};
    phyVector2 hi {-INFINITY, -INFINITY};
    for (int i = 0; i < planeCount; ++i) {
        const phyPlaneEntity& p = planes[i];
        lo.x = std::min({lo.x, p.a.x, p.b.x});
        lo.y = std::min({lo.y, p.a.y, p.b.y});
        hi.x = std::max({hi.x, p.a.x, p.b.x});
        hi.y = std::max({hi.y, p.a.y, p.b.y});
    }
    m_planeBoxMin = lo;
    m_planeBoxMax = hi;
    m_planeBoxValid = true;
}

// A plane contact point lies on the mover's path from its start for the
// step's time, one radius off, and at most one unit beyond its segment; a
// box that cannot hold such a point rules every plane out. The extra half
// unit covers rounding. Any NaN makes every comparison false, so it never
// rejects.
bool phyCollider::_sweptBoxMissesPlanes(const phyMoverState& s) const
{
    const float x0 = s.startPosition.x, y0 = s.startPosition.y;
    const float x1 = x0 + s.velocity.x * s.time, y1 = y0 + s.velocity.y * s.time;
    const float reach = std::fabs(s.radius) + 1.5f;
    // With radius 10 and x running from 0 to 20, the reach is 11.5: planes starting at x 31 are
    // still tested, and planes starting at 32 are ruled out.
    return std::max(x0, x1) + reach < m_planeBoxMin.x || std::min(x0, x1) - reach > m_planeBoxMax.x ||
        std::max(y0, y1) + reach < m_planeBoxMin.y || std::min(y0, y1) - reach > m_planeBoxMax.y;
}

void phyCollider::_clearPlaneHits()
{
    if (!m_anyPlaneHit)
        return;
    for (int i = 0; i < planeCount; ++i)
        planes[i].flags &= ~PHY_PLANE_HIT;
    m_anyPlaneHit = false;
}

void phyCollider::_collideMoving(phyMover* mover)
{
    if (m_planeBoxValid && planeCount > 0 && _sweptBoxMissesPlanes(*mover->state)) {
        // Skipped planes get no fresh flag from _sweepPlane(), so hits from an earlier step must
        // be cleared here.
        _clearPlaneHits();
    } else {
        for (int i = 0; i < planeCount; ++i)
            _sweepPlane(mover, i);
    }
    _overlapSpheres(mover, true);
}

// Overlap test of every sphere for a solid collider; a moving mover that does
// not overlap a sphere is swept against it instead.
void phyCollider::_overlapSpheres(phyMover* mover, bool sweepOthers)
{
    const phyMoverState& s = *mover->state;
    const bool solid = isSolid(mover) != 0;
    for (int j = 0; j < sphereCount; ++j) {
        const phySphereEntity& sphere = spheres[j];
        phyContact contact;
        // A sphere overlapped at the start gets an overlap contact and no sweep. A collider that
        // is not solid skips this test, so its spheres are only found by sweeping.
        if (solid && strictlyInside(s.startPosition, sphere.centre, sphere.radius + s.radius)) {
            phyContact::s_overlapContact(s, sphere, contact);
            _emit(mover, contact, j);
        } else if (sweepOthers && phyContact::s_sphereContact(s, sphere, contact)) {
            _emit(mover, contact, j);
        }
    }
}

bool phyCollider::_restingPlaneContact(phyMover* mover, int index, bool crossing)
{
    const phyMoverState& s = *mover->state;
    const phyPlaneEntity& plane = planes[index];
    // The crossing test finds no point on a segment lying wholly inside the circle, so both ends
    // inside is checked as well.
    const bool touches = (crossing && segmentCrossesCircle(plane, s.position, s.radius)) ||
        (strictlyInside(plane.a, s.startPosition, s.radius) && strictlyInside(plane.b, s.startPosition, s.radius));
    if (!touches)
        return false;
    phyContact contact;
    // There is no path to solve at rest, so the contact is filled by hand, with the mover's own
    // centre as its point; zeroing covers the fields not set below.
    std::memset(&contact, 0, sizeof(contact));
    contact.time = s.time;
    contact.plane = plane;
    contact.point = s.startPosition;
    contact.kind = PHY_CONTACT_PLANE;
    _emit(mover, contact, index);
    return true;
}

void phyCollider::_collideResting(phyMover* mover)
{
    const phyVector2& p = mover->state->position;
    // For a square with outward normals, a mover beside one edge is in front of 1 plane and behind
    // 3, so crossings are tested. In the middle it is in front of none, and they are not.
    int inFront = 0;
    for (int i = 0; i < planeCount; ++i)
        if (phyDot(planes[i].normal, p) - planes[i].d >= 0.0f)
            ++inFront;
    // Crossing tests only matter when the mover is behind some but not all planes.
    const bool crossing = inFront != planeCount && inFront != 0;
    // The first plane touched ends the search, so a resting mover gets at most one plane contact
    // per collider.
    for (int i = 0; i < planeCount; ++i)
        if (_restingPlaneContact(mover, i, crossing))
            break;
    if (isSolid(mover))
        _overlapSpheres(mover, false);
}

int phyCollider::isTraceable(int)
{
    // Matches traceEntities(), which reads only the first sphere and no planes.
    return (sphereCount == 1 && planeCount == 0) ? 1 : 0;
}

phyTraceResult* phyCollider::traceQuery(
    int kind, const phyVector2& start, float radius, const phyVector2& direction, float length, float tag)
{
    if (isTraceable(kind) != 1)
        return nullptr;
    phyTraceResult* result = traceEntities(start, radius, direction, length, tag);
    if (result)
        tagTraceResult(kind, result);
    return result;
}

phyTraceResult* phyCollider::traceEntities(
    const phyVector2& start, float radius, const phyVector2& direction, float length, float tag)
{
    if (sphereCount < 1)
        return nullptr;
    const phySphereEntity& sphere = spheres[0];
    // Adding the radii reduces the moving circle to a point tested against one larger circle.
    const float reach = radius + sphere.radius;
    const phyVector2 d = phySub(sphere.centre, start);
    const float dd = phyDot(d, d);
    int kind = PHY_TRACE_BEHIND;
    float first = 0.0f;
    float second = 0.0f;
    if (dd > reach * reach) {
        const phyVector2 e = phyScale(direction, length);
        const float a = phyDot(e, e);
        if (a == 0.0f)
            return nullptr;
        // The roots are fractions of the length. From (0, 0) along x for 20 units, with radii 1
        // and 2 and the sphere at (10, 0), a is 400, b is -400 and disc is 14400, giving 0.35 and
        // 0.65: entry at 7 and exit at 13.
        const float b = -2.0f * phyDot(e, d);
        const float disc = b * b - 4.0f * a * (dd - reach * reach);
        // A path that just grazes the circle counts as a miss too.
        if (disc < 0.00001f)
            return nullptr;
        const float k1 = (-b - std::sqrt(disc)) / (2.0f * a);
        const float k2 = (-b + std::sqrt(disc)) / (2.0f * a);
        // The start is outside the circle, so both roots have the same sign and a negative k1
        // means the sphere lies behind. There is no upper limit: at length 5 the example above
        // enters at 1.4, past the end of the path.
        if (k1 < 0.0f) {
            first = k2;
        } else {
            kind = PHY_TRACE_ENTERS;
            first = k1;
            second = k2;
        }
    }
    // Nothing here keeps the result, so freeing it falls to whoever receives it.
    phyTraceResult* result = static_cast<phyTraceResult*>(memAlloc(MEM_PHYSICS_TRACES, sizeof(phyTraceResult)));
    *result = {nullptr, kind, first, second, tag, nullptr};
    return result;
}

void phyCollider::tagTraceResult(int, phyTraceResult* result)
{
    // traceEntities() leaves the result without a collider; traceQuery() has it filled in here.
    result->collider = this;
}
