#pragma once

#include <cstdint>

#include "game/shared/phyrecords.h"

class phyCollider;

// The collision library's helpers and trace results; its plain records are
// shared with the published layouts.

// Zero-length vectors normalise to (0, 0).
phyVector2 phyNormalize(const phyVector2& a);

// Contact points may lie up to one unit beyond a segment's ends.
bool phyInSegmentBox(const phyPlaneEntity& plane, const phyVector2& point);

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
