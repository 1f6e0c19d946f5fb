#pragma once

#include "game/server/phymover.h"

struct gamePowerup;

// The mover of one falling powerup or reward; its state lives in the record.
class svFallingMover : public phyMover {
public:
    svFallingMover();

    void bind(gamePowerup* record);
    int isActive() override;
    // Integrates, then keeps the item inside the field; a frozen item stays.
    int integrate(float seconds) override;
    void markLost();
    void markCaught();

    gamePowerup* record;
};
