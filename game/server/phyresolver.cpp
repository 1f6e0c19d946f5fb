/*
 * Advances colliders and movers by one step. Colliders move first; then each active mover is
 * integrated, tested against every collider and taken to its earliest accepted contact, and the
 * pass repeats with the time left over. Callbacks run last, when all movers have finished. The
 * lists are threaded through each item's own next pointer, so an item can be in only one list at a
 * time.
 */
#include "game/server/phyresolver.h"

#include "engine/platform/log.h"
#include "game/shared/devicemetrics.h"

#include <cstdint>

namespace {

const int kMaxStalledPasses = 8;

// The item must not be linked already: appending the current tail again would make it point to
// itself, and walking the list would never end.
template <class T> void append(T*& head, T*& tail, T* item)
{
    item->next = nullptr;
    (tail ? tail->next : head) = item;
    tail = item;
}

// Takes item out of a singly linked list with a tail; false when absent.
template <class T> bool unlink(T*& head, T*& tail, T* item)
{
    T* prev = nullptr;
    T* at = head;
    while (at && at != item) {
        prev = at;
        at = at->next;
    }
    if (!at)
        return false;
    (prev ? prev->next : head) = at->next;
    // Falls back to the previous item, or to null when the list empties, so that the next append
    // writes head again.
    if (tail == at)
        tail = prev;
    at->next = nullptr;
    return true;
}

}  // namespace

phyResolver::phyResolver()
    : m_colliderHead(nullptr), m_colliderTail(nullptr), m_moverHead(nullptr), m_moverTail(nullptr)
{
}

// Deletes neither colliders nor movers; the lists only borrow them, so an item must be removed
// before it is destroyed.
phyResolver::~phyResolver() { }

void phyResolver::addCollider(phyCollider* collider)
{
    // Builds the geometry before linking, so the collider has its entities by the next step.
    collider->rebuildEntities();
    append(m_colliderHead, m_colliderTail, collider);
    collider->flags |= PHY_COLLIDER_LINKED;
}

void phyResolver::removeCollider(phyCollider* collider)
{
    if (!unlink(m_colliderHead, m_colliderTail, collider)) {
        logWarning("phyResolver::removeCollider(): phyCollider not found in phyResolver!\f");
        return;
    }
    collider->flags &= ~PHY_COLLIDER_LINKED;
}

void phyResolver::addMover(phyMover* mover)
{
    append(m_moverHead, m_moverTail, mover);
}

void phyResolver::removeMover(phyMover* mover)
{
    if (!unlink(m_moverHead, m_moverTail, mover))
        logWarning("phyResolver::removeMover(): phyMover not found in phyResolver!\f");
}

void phyResolver::_collideAll(phyMover* mover)
{
    for (phyCollider* c = m_colliderHead; c; c = c->next)
        c->collideMover(mover);
}

void phyResolver::_stepMover(phyMover* mover, float seconds)
{
    // An override can return something other than 1 to sit out the whole step, contacts included.
    if (mover->integrate(seconds) != 1)
        return;
    float remaining = seconds;
    int stalled = 0;
    while (remaining > 0.0f) {
        _collideAll(mover);
        const float before = remaining;
        // _resolveContacts has already integrated the mover over what is left. In a step of 0.1
        // with a contact at 0.04, remaining becomes 0.06 and the next pass tests that new stretch.
        // Without a contact the full time comes back and the loop ends.
        remaining -= _resolveContacts(mover);
        if (!mover->continueAfterContact())
            break;
        // Passes that gain no time (solid contacts at time 0) could repeat
        // forever; after a few the mover keeps its last integration.
        stalled = remaining < before ? 0 : stalled + 1;
        if (stalled >= kMaxStalledPasses)
            break;
    }
}

void phyResolver::step(float seconds)
{
    const float h = seconds * devicePhysicsTimeScale;
    // Out-of-range float to integer conversion is undefined: saturate.
    const float ms = h * 1000.0f;
    // The negated test sends NaN as well as negative values to 0. 4294967296 is the first value
    // that does not fit; below it the fraction is dropped, so 16.7 becomes 16.
    const uint32_t milliseconds = !(ms > 0.0f) ? 0u : ms >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(ms);
    for (phyCollider* c = m_colliderHead; c; c = c->next) {
        c->stepTime(milliseconds, h);
        c->_refreshPlaneBox();
    }
    if (!m_moverHead) {
        // With no movers the colliders are still called once, so every collideMover override must
        // accept null.
        _collideAll(nullptr);
        for (phyCollider* c = m_colliderHead; c; c = c->next)
            c->_dropPlaneBox();
        return;
    }
    for (phyMover* m = m_moverHead; m; m = m->next)
        if (m->isActive() == 1)
            _stepMover(m, h);
    // Callbacks and the game may move planes before the next step.
    for (phyCollider* c = m_colliderHead; c; c = c->next)
        c->_dropPlaneBox();
    for (phyMover* m = m_moverHead; m;) {
        phyMover* following = m->next;  // a callback may unlink its own mover
        // A callback set during contact handling runs in this same step, and again in later ones
        // while the mover is active, since nothing here clears it.
        if (m->isActive() == 1 && m->callback)
            m->callback(m->userData, m);
        m = following;
    }
}

float phyResolver::_resolveContacts(phyMover* mover)
{
    phyMoverState* state = mover->state;
    // Read up front because _handleContact overwrites state->time with the contact's time.
    const float t = state->time;
    phyContact* accepted = mover->contacts;
    while (accepted && !_handleContact(mover, state, accepted, 1))
        accepted = accepted->next;
    if (!accepted) {
        mover->_releaseContacts();
        return t;
    }
    // Copied out because the release below frees the contact that holds it.
    const float tc = accepted->time;
    // A mover stopped dead also meets everything else it touched at that time.
    if (phyIsZero(state->velocity))
        for (phyContact* c = accepted->next; c; c = c->next)
            if (c->time == tc)
                _handleContact(mover, state, c, 0);
    // Starts again from the position and velocity the contact left: with t 0.1 and tc 0.04 it
    // covers the remaining 0.06.
    mover->integrate(t - tc);
    mover->_releaseContacts();
    return tc;
}

int phyResolver::_handleContact(phyMover* mover, phyMoverState* state, phyContact* contact, int reposition)
{
    phyCollider* collider = contact->collider;
    if (!collider)
        return 1;
    const int response = collider->contactResponse(mover, contact);
    if (response == PHY_RESPONSE_IGNORE)
        return 0;
    const float tc = contact->time;
    // Contacts at time 0 count only for solid colliders; others let the mover carry on.
    if (tc == 0.0f && collider->isSolid(mover) != 1)
        return 0;
    const phyMoverState before = *state;
    // At tc equal to state->time the integrated position already is the contact position. Callers
    // pass reposition 0 for a stopped mover, since rebuilding velocity from startVelocity would
    // undo the stop.
    if (reposition && tc != state->time && tc != 0.0f) {
        state->time = tc;
        state->velocity = phyAdd(state->startVelocity, phyScale(state->acceleration, tc));
        state->position = phyAdd(state->startPosition, phyScale(state->velocity, tc));
    }
    if (response == PHY_RESPONSE_REFLECT) {
        const phyVector2& n = contact->plane.normal;
        // Turns round the part of the velocity along the normal and keeps the speed, given a unit
        // normal: (30, 40) against (0, -1) becomes (30, -40).
        state->velocity = phyAdd(state->velocity, phyScale(n, -2.0f * phyDot(state->velocity, n)));
        return 1;
    }
    // A response code outside the three known ones also counts as refused.
    const int accepted = response == PHY_RESPONSE_CUSTOM ? collider->onContact(mover, state, contact) : 0;
    // A refused contact must not leave the mover parked at the contact point:
    // it keeps moving as integrated.
    if (!accepted)
        *state = before;
    return accepted;
}

phyTraceResult* phyResolver::queryColliders(
    int kind, const phyVector2& start, float radius, const phyVector2& direction, float length, float tag)
{
    phyTraceResult* head = nullptr;
    phyTraceResult** tail = &head;
    for (phyCollider* c = m_colliderHead; c; c = c->next) {
        phyTraceResult* result = c->traceQuery(kind, start, radius, direction, length, tag);
        if (!result)
            continue;
        *tail = result;
        // One collider may return a chain, so this walks to its end before the next is attached.
        // Results follow collider order, not distance.
        while (*tail)
            tail = &(*tail)->next;
    }
    return head;
}
