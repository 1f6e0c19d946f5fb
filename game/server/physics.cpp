/*
 * Normalises vectors and bounds contact points to a segment.
 */
#include "game/server/physics.h"

#include <algorithm>
#include <cmath>

phyVector2 phyNormalize(const phyVector2& a)
{
    const float len = std::sqrt(phyDot(a, a));
    if (len == 0.0f)
        return {0.0f, 0.0f};
    return {a.x / len, a.y / len};
}

bool phyInSegmentBox(const phyPlaneEntity& plane, const phyVector2& c)
{
    // A segment from (0, 100) to (50, 100) accepts x from -1 to 51 and y from 99 to 101.
    return c.x >= std::min(plane.a.x, plane.b.x) - 1.0f && c.x <= std::max(plane.a.x, plane.b.x) + 1.0f &&
        c.y >= std::min(plane.a.y, plane.b.y) - 1.0f && c.y <= std::max(plane.a.y, plane.b.y) + 1.0f;
}
