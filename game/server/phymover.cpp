/*
 * Integrates one moving circle and keeps the contacts found for it during a pass. integrate saves
 * the start of the motion, which the swept tests and the resolver's repositioning rely on, then
 * moves the state or snaps it to an owner. The constructor leaves state null, so it must be
 * assigned before the mover is stepped.
 */
#include "game/server/phymover.h"

#include "engine/platform/memorymanager.h"

phyMover::phyMover()
    : callback(nullptr),
      userData(nullptr),
      tag(0),
      flags(0),
      next(nullptr),
      owner(nullptr),
      state(nullptr),
      contacts(nullptr)
{
}

phyMover::~phyMover() { }

void phyMover::setFlags(uint8_t value)
{
    flags = value;
}

int phyMover::integrate(float seconds)
{
    phyMoverState& s = *state;
    s.startPosition = s.position;
    s.startVelocity = s.velocity;
    s.time = seconds;
    if (owner) {
        resetFromOwner();
        return 1;
    }
    // Velocity goes first and position uses the new value: from rest, acceleration 10 over 0.5 s
    // gives velocity 5 and a move of 2.5.
    s.velocity = phyAdd(s.startVelocity, phyScale(s.acceleration, seconds));
    s.position = phyAdd(s.startPosition, phyScale(s.velocity, seconds));
    return 1;
}

int phyMover::isActive()
{
    return 1;
}

int phyMover::continueAfterContact()
{
    return 1;
}

int phyMover::resetFromOwner()
{
    if (owner) {
        phyMoverState& s = *state;
        s.position = phyAdd(owner->getOwnerPosition(), owner->getOwnerOffset());
        // y grows downwards, so this rests the circle's lower edge on the owner's point.
        s.position.y -= s.radius;
        s.velocity = {0.0f, 0.0f};
        s.acceleration = {0.0f, 0.0f};
    }
    return 0;
}

void phyMover::setVelocity(const phyVector2& direction, float speed)
{
    state->velocity = phyScale(direction, speed);
}

void phyMover::setCallback(phyMoverCallback function, void* data)
{
    callback = function;
    userData = data;
}

bool phyMover::_isDuplicate(const phyContact& contact) const
{
    for (const phyContact* c = contacts; c; c = c->next) {
        // Normal and d identify the whole line, not the segment, so collinear segments match.
        // s_planeContact gives them the same time, so no earlier contact is lost.
        if (c->plane.normal.x == contact.plane.normal.x && c->plane.normal.y == contact.plane.normal.y &&
            c->plane.d == contact.plane.d)
            return true;
    }
    return false;
}

void phyMover::_insertContact(const phyContact& contact)
{
    // While moving, a second contact with the same plane adds nothing.
    if (!phyIsZero(state->velocity) && _isDuplicate(contact))
        return;
    phyContact* copy = static_cast<phyContact*>(memAlloc(MEM_PHYSICS_COLLISIONS, sizeof(phyContact)));
    *copy = contact;
    // Among equal times the newest contact goes first.
    phyContact** link = &contacts;
    // _resolveContacts stops at the first accepted contact, so times must stay ascending.
    while (*link && (*link)->time < contact.time)
        link = &(*link)->next;
    copy->next = *link;
    *link = copy;
}

void phyMover::_releaseContacts()
{
    // Any free of the linear heap empties it whole.
    if (contacts)
        memFree(MEM_PHYSICS_COLLISIONS, contacts);
    contacts = nullptr;
}
