#pragma once

#include "game/server/phycollider.h"
#include "game/server/phymover.h"

// Owns the lists of colliders and movers and advances them one step at a
// time, resolving each mover's contacts in time order.
class phyResolver {
public:
    phyResolver();
    virtual ~phyResolver();
    virtual int initialize() = 0;

    void addCollider(phyCollider* collider);
    void removeCollider(phyCollider* collider);
    void addMover(phyMover* mover);
    void removeMover(phyMover* mover);
    void step(float seconds);
    // Results stay in "Physics Traces" until the caller's owner resets it.
    phyTraceResult* queryColliders(
        int kind, const phyVector2& start, float radius, const phyVector2& direction, float length, float tag);

protected:
    float _resolveContacts(phyMover* mover);
    int _handleContact(phyMover* mover, phyMoverState* state, phyContact* contact, int reposition);

    phyCollider* m_colliderHead;
    phyCollider* m_colliderTail;
    phyMover* m_moverHead;
    phyMover* m_moverTail;

private:
    void _collideAll(phyMover* mover);
    void _stepMover(phyMover* mover, float seconds);
};
