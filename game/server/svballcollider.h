#pragma once

#include "game/server/phycollider.h"

class gameServer_Zarvo;
struct gamePiece;

// A solid one-circle collider that follows one chain ball and decides which
// shots the ball stops.
class svBallCollider : public phyCollider {
public:
    svBallCollider();

    void bind(gameServer_Zarvo* server, gamePiece* ball);

    void stepTime(uint32_t milliseconds, float seconds) override;
    void rebuildEntities() override;
    int contactResponse(phyMover* mover, phyContact* contact) override;
    int onContact(phyMover* mover, phyMoverState* state, phyContact* contact) override;
    int isTraceable(int kind) override;
    // A kind-0 trace whose tag is a lightning shot's slot number + 1 counts
    // the colour balls the bolt strikes.
    void tagTraceResult(int kind, phyTraceResult* result) override;
    const char* getTypeName() const override { return "Ball"; }

    // Radius of a piece type in path units.
    static float s_pieceRadius(int type);

    gamePiece* ball;
    gameServer_Zarvo* server;
    phyVector2 spare[2];

private:
    void _placeSphere();
};
