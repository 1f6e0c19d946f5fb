#pragma once

#include "game/server/physics.h"

enum { PHY_CONTACT_PLANE = 1, PHY_CONTACT_SPHERE = 2 };

// One contact of a mover's resolution pass, from "Physics Collisions".
struct phyContact {
    float time;
    phyPlaneEntity plane; // a circle contact keeps only its normal here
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
