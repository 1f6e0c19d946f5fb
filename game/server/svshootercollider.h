#pragma once

#include "game/server/gamepath.h"
#include "game/server/phycollider_moving.h"

class gameServer_Zarvo;
struct gameLevelScript;
struct gameShooter;

// The solid collider of the shooter: a deflector plane above it, five
// circles along it, and the catch line of falling items at the path's height.
class svShooterCollider : public phyCollider_Moving {
public:
    enum { PLANE_COUNT = 2, SPHERE_COUNT = 5, CATCH_LINE = 1 };

    svShooterCollider();

    void bind(gameServer_Zarvo* server, int player, gameShooter* shooter, gameLevelScript* script);
    int loadPath(const char* fileName);
    // Moves the shooter by its aim (or the automatic aim) and its recoil;
    // → 0 when the step must end here (no profile to read).
    virtual int moveShooter(float seconds);

    void stepTime(uint32_t milliseconds, float seconds) override;
    void rebuildEntities() override;
    int contactResponse(phyMover* mover, phyContact* contact) override;
    int onContact(phyMover* mover, phyMoverState* state, phyContact* contact) override;
    const char* getTypeName() const override { return "Shooter"; }

    gamePath path;
    gameShooter* shooter;
    gameLevelScript* levelScript;
    gameServer_Zarvo* server;
    int32_t player;

private:
    void _buildGeometry();
    // The shooter at the path point of its current distance.
    void _placeShooter(gamePathPoint& at);
    void _followAim(float seconds);
    void _autoAim();
    void _recoil(float seconds, float y);
    static void s_setPlane(phyPlaneEntity& plane, const phyVector2& normal, const phyVector2& a, const phyVector2& b);
};
