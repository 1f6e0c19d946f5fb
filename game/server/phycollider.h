#pragma once

#include "game/server/physics.h"

#include <cstdint>

class phyMover;

enum {
    PHY_COLLIDER_ENABLED = 0x01,
    PHY_COLLIDER_SOLID = 0x02,
    PHY_COLLIDER_LINKED = 0x04,
};

enum { PHY_RESPONSE_IGNORE = 0, PHY_RESPONSE_CUSTOM = 1, PHY_RESPONSE_REFLECT = 2 };

// An obstacle of plane segments and circles. The resolver hands it every
// active mover; game reactions come through the virtual operations.
class phyCollider {
public:
    phyCollider();
    virtual ~phyCollider();

    virtual void stepTime(uint32_t milliseconds, float seconds);
    virtual void collideMover(phyMover* mover);
    virtual int contactResponse(phyMover* mover, phyContact* contact) = 0;
    virtual void rebuildEntities() = 0;
    virtual int onContact(phyMover* mover, phyMoverState* state, phyContact* contact);
    virtual int isSolid(phyMover* mover);
    virtual phyTraceResult* traceQuery(
        int kind, const phyVector2& start, float radius, const phyVector2& direction, float length, float tag);
    virtual void setUserValue(int32_t value);
    virtual int32_t getUserValue() const;
    virtual const char* getTypeName() const = 0;
    virtual void setCapacity(int planes, int spheres);
    virtual int isTraceable(int kind);
    virtual phyTraceResult* traceEntities(
        const phyVector2& start, float radius, const phyVector2& direction, float length, float tag);
    virtual void tagTraceResult(int kind, phyTraceResult* result);

    void _addPlaneEntity(const phyVector2& normal, const phyVector2& a, const phyVector2& b);
    void _addSphereEntity(const phyVector2& centre, float radius);

    phyCollider* next;
    int32_t userValue;
    uint8_t flags;
    int planeCount;
    int planeCapacity;
    phyPlaneEntity* planes;
    int sphereCount;
    int sphereCapacity;
    phySphereEntity* spheres;
    phyVector2 boundsMin;
    phyVector2 boundsMax;

    // Box of the planes as they stand for this step; the resolver refreshes
    // it once the colliders have moved, and a stale box is never used.
    void _refreshPlaneBox();
    void _dropPlaneBox() { m_planeBoxValid = false; }

protected:
    // Swept test of one plane against a moving mover; sets the plane's hit bit.
    bool _sweepPlane(phyMover* mover, int index);
    void _emit(phyMover* mover, phyContact& contact, int index);

private:
    bool _sweptBoxMissesPlanes(const phyMoverState& s) const;
    void _clearPlaneHits();
    void _freeEntities();
    void _growBounds(const phyVector2& lo, const phyVector2& hi);
    void _collideMoving(phyMover* mover);
    void _collideResting(phyMover* mover);
    bool _restingPlaneContact(phyMover* mover, int index, bool crossing);
    void _overlapSpheres(phyMover* mover, bool sweepOthers);

    phyVector2 m_planeBoxMin {0.0f, 0.0f};
    phyVector2 m_planeBoxMax {0.0f, 0.0f};
    bool m_planeBoxValid = false;
    bool m_anyPlaneHit = false;
};
