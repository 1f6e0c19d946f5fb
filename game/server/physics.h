#pragma once

#include <cstdint>

class phyCollider;

// Plain records shared by the collision library's classes.

struct phyVector2 {
    float x;
    float y;
};

inline phyVector2 phyAdd(const phyVector2& a, const phyVector2& b) { return {a.x + b.x, a.y + b.y}; }
inline phyVector2 phySub(const phyVector2& a, const phyVector2& b) { return {a.x - b.x, a.y - b.y}; }
inline phyVector2 phyScale(const phyVector2& a, float k) { return {a.x * k, a.y * k}; }
inline float phyDot(const phyVector2& a, const phyVector2& b) { return a.x * b.x + a.y * b.y; }
inline bool phyIsZero(const phyVector2& a) { return a.x == 0.0f && a.y == 0.0f; }
// Zero-length vectors normalise to (0, 0).
phyVector2 phyNormalize(const phyVector2& a);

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

// Contact points may lie up to one unit beyond a segment's ends.
bool phyInSegmentBox(const phyPlaneEntity& plane, const phyVector2& point);

struct phySphereEntity {
    phyVector2 centre;
    float radius;
};

enum { PHY_TRACE_BEHIND = 1, PHY_TRACE_ENTERS = 2 };

// One trace hit, from "Physics Traces"; parameters are fractions of the
// traced segment.
struct phyTraceResult {
    phyCollider* collider;
    int32_t kind;
    float first;
    float second;
    float tag;
    phyTraceResult* next;
};
