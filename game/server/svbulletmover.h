#pragma once

#include "game/server/phymover.h"

struct gameBullet;

enum { MOVER_TAG_BULLET = 0, MOVER_TAG_FALLING = 1 };

// The mover of one bullet slot of a shooter; its state lives in the slot.
class svBulletMover : public phyMover {
public:
    svBulletMover();

    void bind(int player, int slotIndex, gameBullet* bullet);
    int isActive() override;
    // A bullet's step ends at its first resolved contact.
    int continueAfterContact() override { return 0; }

    gameBullet* bullet;
    int32_t player;
};
