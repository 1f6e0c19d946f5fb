#pragma once

#include "game/server/physics.h"

#include <cstdint>

class phyMover;

typedef void (*phyMoverCallback)(void* userData, phyMover* mover);

// Something a mover can follow instead of integrating its own motion.
class phyMoverOwner {
public:
    virtual ~phyMoverOwner() { }
    virtual phyVector2 getOwnerPosition() const = 0;
    virtual phyVector2 getOwnerOffset() const = 0;
};

// A moving circle of the resolver; its kinematic state lives elsewhere.
class phyMover {
public:
    phyMover();
    virtual ~phyMover();

    virtual void setFlags(uint8_t value);
    virtual int integrate(float seconds);
    virtual int isActive();
    // 0 ends the mover's step after the current contact pass.
    virtual int continueAfterContact();
    virtual int resetFromOwner();

    void setVelocity(const phyVector2& direction, float speed);
    void setCallback(phyMoverCallback function, void* data);
    // Time-sorted insert; copies the contact into "Physics Collisions".
    void _insertContact(const phyContact& contact);
    void _releaseContacts();

    phyMoverCallback callback;
    void* userData;
    int32_t tag;
    uint8_t flags;
    phyMover* next;
    phyMoverOwner* owner;
    phyMoverState* state;
    phyContact* contacts;

private:
    bool _isDuplicate(const phyContact& contact) const;
};
