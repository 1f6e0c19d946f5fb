/*
 * Turns the server's paths, colliders and movers into plain points, radii and flags for drawing.
 * Each query first resolves its index through path(), body() or mover(), then copies values out,
 * so nothing is cached and the answer reflects the server's state at the call. An index that
 * resolves to null yields false, zero or the origin, or leaves the output arguments as they were.
 */
#include "game/server/svfieldview.h"

#include "game/server/gameserver_zarvo.h"

namespace {

// The bit of a collider's flags that lets it be drawn.
const uint8_t kDrawable = PHY_COLLIDER_LINKED;

gameFieldView::Point point(const gamePathPoint& p)
{
    return {p.x, p.y};
}

gameFieldView::Point point(const phyVector2& v)
{
    return {v.x, v.y};
}

}  // namespace

const gamePath* svFieldView::path(int index) const
{
    return m_server->_pathOf(index);
}

const phyCollider* svFieldView::body(int index) const
{
    if (index == BODY_WALLS)
        return m_server->level().wallCollider();
    if (index == BODY_SHOOTER)
        return &m_server->shooterCollider();
    if (index >= BODY_FIRST_BALL && index < BODY_COUNT)
        return &m_server->ballCollider(index - BODY_FIRST_BALL);
    return nullptr;
}

phyMover* svFieldView::mover(int index) const
{
    // Bullets and falling items share one index range, bullets first: with five bullet slots,
    // index 4 is the last bullet and index 5 is falling item 0.
    if (index >= 0 && index < GAME_BULLET_COUNT)
        return &m_server->bulletMover(index);
    if (index >= GAME_BULLET_COUNT && index < MOVER_COUNT)
        return &m_server->fallingMover(index - GAME_BULLET_COUNT);
    return nullptr;
}

const gameLevelScript& svFieldView::levelScript() const
{
    return m_server->levelScript();
}

bool svFieldView::pathActive(int index) const
{
    const gamePath* p = path(index);
    return p && p->isActive();
}

bool svFieldView::pathHasEntry(int index) const
{
    const gamePath* p = path(index);
    return p && p->hasPathEntry();
}

gameFieldView::Point svFieldView::pathMark(int index, Mark mark) const
{
    const gamePath* p = path(index);
    // A missing path or an unknown mark gives the origin, so a caller cannot tell that case from a
    // mark at (0, 0).
    gamePathPoint at = {0.0f, 0.0f, 0.0f};
    if (!p)
        return point(at);
    switch (mark) {
    case MARK_VISE: p->getViseSpawnPoint(at); break;
    case MARK_MID_START: p->getMidStartPoint(at); break;
    case MARK_MID_END: p->getMidEndPoint(at); break;
    case MARK_WARN: p->getWarningPoint(at); break;
    default: break;
    }
    return point(at);
}

int svFieldView::pathNodeCount(int index) const
{
    const gamePath* p = path(index);
    return p ? p->getNodeCount() : 0;
}

bool svFieldView::pathSegment(int index, int node, Point& from, Point& to, bool& hidden) const
{
    const gamePath* p = path(index);
    const gamePathNode* n = p ? p->getNode(node) : nullptr;
    // A segment runs from its node to the following one, so the last node has none. A path of 10
    // nodes has segments 0 to 8 at most, fewer where a length is zero.
    if (!n || n->segmentLength <= 0.0f || node + 1 >= p->getNodeCount())
        return false;
    gamePathPoint a, b;
    p->getNodePosition(node, a);
    p->getNodePosition(node + 1, b);
    from = point(a);
    to = point(b);
    // The starting node alone decides whether the segment is hidden.
    hidden = (n->flags & PATH_NODE_HIDDEN) != 0;
    return true;
}

bool svFieldView::bodyShown(int index) const
{
    const phyCollider* b = body(index);
    // The flag alone is not enough: the collider must also be found in this level's own list.
    return b && (b->flags & kDrawable) && m_server->level().isColliderLinked(b);
}

int svFieldView::bodyPlaneCount(int index) const
{
    const phyCollider* b = body(index);
    return b ? b->planeCount : 0;
}

void svFieldView::bodyPlane(int index, int plane, Point& a, Point& b, Point& normal) const
{
    const phyCollider* c = body(index);
    // On a bad index the outputs keep their old values, so callers should stay below
    // bodyPlaneCount().
    if (!c || plane < 0 || plane >= c->planeCount)
        return;
    const phyPlaneEntity& p = c->planes[plane];
    a = point(p.a);
    b = point(p.b);
    normal = point(p.normal);
}

int svFieldView::bodyCircleCount(int index) const
{
    const phyCollider* b = body(index);
    return b ? b->sphereCount : 0;
}

void svFieldView::bodyCircle(int index, int circle, Point& centre, float& radius) const
{
    const phyCollider* c = body(index);
    if (!c || circle < 0 || circle >= c->sphereCount)
        return;
    centre = point(c->spheres[circle].centre);
    radius = c->spheres[circle].radius;
}

bool svFieldView::moverCircle(int index, Point& centre, float& radius) const
{
    phyMover* m = mover(index);
    // A mover has no state to read until it is bound to a record, and an inactive one may still
    // hold an old position.
    if (!m || !m->state || !m->isActive())
        return false;
    centre = point(m->state->position);
    radius = m->state->radius;
    return true;
}
