/*
 * Moves one falling item inside its own record, bouncing it off the field's sides and top while
 * leaving the bottom open. Marking the item lost or caught freezes it, yet it stays active until
 * its live flag goes.
 */
#include "game/server/svfallingmover.h"

#include "game/server/svbulletmover.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamedatablock.h"

svFallingMover::svFallingMover() : record(nullptr)
{
    tag = MOVER_TAG_FALLING;
}

void svFallingMover::bind(gamePowerup* item)
{
    record = item;
    state = &item->fall;
}

int svFallingMover::isActive()
{
    return (record && (record->flags & PUF_LIVE)) ? 1 : 0;
}

void svFallingMover::markLost()
{
    record->flags |= PUF_FROZEN;
}

void svFallingMover::markCaught()
{
    record->flags |= PUF_CAUGHT | PUF_FROZEN;
}

int svFallingMover::integrate(float seconds)
{
    if (record->flags & PUF_FROZEN)
        return 0;
    phyMover::integrate(seconds);
    phyMoverState& s = *state;
    const float r = s.radius;
    // The limits apply to the centre: with a width of 800, a scale of 1 and a radius of 16 it
    // stays between 16 and 784.
    const float right = devicePieceScale * deviceFieldWidth - r;
    const float left = r + 800.0f - deviceFieldWidth;
    if (s.position.x > right) {
        s.position.x = right;
        s.velocity.x = -s.velocity.x;
    }
    if (s.position.x < left) {
        s.position.x = left;
        s.velocity.x = -s.velocity.x;
    }
    if (s.position.y < r) {
        // The top edge bounces and damps.
        s.position.y = r;
        s.velocity.y = -s.velocity.y;
        // The damping shrinks the sideways speed too: (50, -100) leaves the edge as (20, 40).
        s.velocity = phyScale(s.velocity, 0.4f);
    }
    return 1;
}
