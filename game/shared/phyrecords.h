#pragma once

#include <cstdint>

class phyCollider;

// The collision library's plain records, part of the layouts the server
// publishes (a bullet's flight, a falling item's fall, the shooter's last
// contact). The server's collision code works on them.

struct phyVector2 {
    float x;
    float y;
};

inline phyVector2 phyAdd(const phyVector2& a, const phyVector2& b)
{
    return {a.x + b.x, a.y + b.y};
}
inline phyVector2 phySub(const phyVector2& a, const phyVector2& b)
{
    return {a.x - b.x, a.y - b.y};
}
inline phyVector2 phyScale(const phyVector2& a, float k)
{
    return {a.x * k, a.y * k};
}
inline float phyDot(const phyVector2& a, const phyVector2& b)
{
    return a.x * b.x + a.y * b.y;
}
inline bool phyIsZero(const phyVector2& a)
{
    return a.x == 0.0f && a.y == 0.0f;
}

// Kinematic state of one moving circle; lives in the record of the thing
// that moves, the mover only points at it.
struct phyMoverState {
    phyVector2 position;
    phyVector2 velocity;
    phyVector2 startPosition;
    phyVector2 startVelocity;
    phyVector2 acceleration;
    float radius;
    float time;
};

enum { PHY_PLANE_HIT = 0x02 };

// One plane segment; the normal points to the side from which a moving
// circle is stopped.
struct phyPlaneEntity {
    phyVector2 normal;
    float d;
    phyVector2 a;
    phyVector2 b;
    uint8_t flags;
};

struct phySphereEntity {
    phyVector2 centre;
    float radius;
};

enum { PHY_CONTACT_PLANE = 1, PHY_CONTACT_SPHERE = 2 };

// One contact of a mover's resolution pass, from "Physics Collisions".
struct phyContact {
    float time;
    phyPlaneEntity plane;  // a circle contact keeps only its normal here
    phyVector2 point;
    int32_t kind;
    phyCollider* collider;
    int32_t entityIndex;
    phyContact* next;

    // Swept tests of a moving state; fill time, plane, point and kind.
    static bool s_planeContact(const phyMoverState& state, const phyPlaneEntity& plane, phyContact& out);
    static bool s_sphereContact(const phyMoverState& state, const phySphereEntity& sphere, phyContact& out);
    // Contact of a circle found already overlapping, at the end of the step.
    static void s_overlapContact(const phyMoverState& state, const phySphereEntity& sphere, phyContact& out);
};
