/*
 * Lets the physics code fly a shooter's bullet directly in its slot record: binding points the
 * mover's state at the slot's flight data, and the in-flight flag decides whether it is active.
 */
#include "game/server/svbulletmover.h"

#include "game/shared/gamedatablock.h"

svBulletMover::svBulletMover() : bullet(nullptr), player(-1)
{
    tag = MOVER_TAG_BULLET;
}

void svBulletMover::bind(int playerIndex, int slotIndex, gameBullet* slot)
{
    bullet = slot;
    player = playerIndex;
    slot->slotIndex = slotIndex;
    state = &slot->flight;
}

int svBulletMover::isActive()
{
    return (bullet && (bullet->flags & BF_IN_FLIGHT)) ? 1 : 0;
}
