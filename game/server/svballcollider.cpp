/*
 * Represents one ball as a single circle and decides how shots react to it. stepTime copies the
 * ball's place and size into the circle, contactResponse filters shots and asks the server about
 * those that join a chain, and onContact records an accepted hit. The server's callback then runs
 * at the end of the resolver's step. Until bind supplies a ball, contacts are ignored.
 */
#include "game/server/svballcollider.h"

#include "game/server/gameserver_zarvo.h"
#include "game/shared/devicemetrics.h"

namespace {

bool isColour(int type)
{
    // Relies on PT_1 to PT_9 being consecutive enumerators.
    return type >= PT_1 && type <= PT_9;
}

bool isColourCloud(int type)
{
    return type >= PT_COLOR_CLOUD_1 && type <= PT_COLOR_CLOUD_9;
}

// Shots that join a chain where they hit.
bool joinsChain(int type)
{
    return isColour(type) || type == PT_VISE || type == PT_BOMB || type == PT_WILD_CARD || type == PT_FRENZY_BULLET ||
        isColourCloud(type);
}

// A ball collapsing, to be removed or a scorpion's driver takes no shots.
bool refusesShots(const gamePiece* ball)
{
    return ball->type == PT_SCORPION || ball->state == 2 || ball->state == 7 || ball->state == 10;
}

}  // namespace

svBallCollider::svBallCollider() : ball(nullptr), server(nullptr), spare {}
{
    flags |= PHY_COLLIDER_SOLID;
}

void svBallCollider::bind(gameServer_Zarvo* owner, gamePiece* piece)
{
    server = owner;
    ball = piece;
}

float svBallCollider::s_pieceRadius(int type)
{
    switch (type) {
    case PT_LIGHTNING: return 32.0f;
    case PT_VISE_FLARE: return 24.0f;
    case PT_FRENZY_BULLET: return 8.0f;
    default: return 16.0f;
    }
}

void svBallCollider::_placeSphere()
{
    // addCollider can trigger this before bind; the circle then gets its values in a later
    // stepTime.
    if (!spheres || !ball)
        return;
    spheres[0].centre = {ball->position[0], ball->position[1]};
    // A ball at scale 0.5 with the default 16 and a devicePieceScale of 2 gets radius 16.
    spheres[0].radius = ball->scale * s_pieceRadius(ball->type) * devicePieceScale;
}

void svBallCollider::stepTime(uint32_t, float)
{
    _placeSphere();
}

void svBallCollider::rebuildEntities()
{
    setCapacity(0, 1);
    // Set directly because _placeSphere writes slot 0 in place instead of adding an entity.
    sphereCount = 1;
    _placeSphere();
}

int svBallCollider::contactResponse(phyMover* mover, phyContact* contact)
{
    if (mover->tag != MOVER_TAG_BULLET || !ball || refusesShots(ball))
        return PHY_RESPONSE_IGNORE;
    // The cast rests on the tag check above; a mover of another class must never carry
    // MOVER_TAG_BULLET.
    gameBullet* shot = static_cast<svBulletMover*>(mover)->bullet;
    if (!shot)
        return PHY_RESPONSE_IGNORE;
    const int type = shot->type;
    if (type == PT_FRENZY_BULLET && ball->type == PT_VISE)
        return PHY_RESPONSE_IGNORE;
    if (joinsChain(type)) {
        if (!server || !server->_acceptBulletHit(ball, type, contact))
            return PHY_RESPONSE_IGNORE;
        const phyMoverState& s = *mover->state;
        const phyVector2 toContact = phyNormalize(phySub(contact->point, s.startPosition));
        // Drops contacts behind the shot: moving along (1, 0) with the contact point to its left
        // gives -1. A product of 0 still counts.
        if (phyDot(toContact, phyNormalize(s.velocity)) < 0.0f)
            return PHY_RESPONSE_IGNORE;
        ++shot->hitCounter;
        return PHY_RESPONSE_CUSTOM;
    }
    if (type == PT_LIGHTNING && (isColour(ball->type) || ball->type == PT_WILD_CARD))
        ++shot->hitCounter;  // the bolt passes through
    return PHY_RESPONSE_IGNORE;
}

int svBallCollider::onContact(phyMover* mover, phyMoverState*, phyContact* contact)
{
    mover->setCallback(gameServer_Zarvo::s_onBulletBallContact, server);
    ball->flags |= PF1_HIT;
    // Copied by value because the contact's memory is released after the pass; for the same reason
    // the copy's next pointer must not be followed later.
    ball->lastContact = *contact;
    return 1;
}

int svBallCollider::isTraceable(int kind)
{
    // For kind 1 the server is asked with type -1 and no contact, so _acceptBulletHit has to cope
    // with both.
    if (kind == 1 && !(server && ball && server->_acceptBulletHit(ball, -1, nullptr)))
        return 0;
    return phyCollider::isTraceable(kind);
}

void svBallCollider::tagTraceResult(int kind, phyTraceResult* result)
{
    phyCollider::tagTraceResult(kind, result);
    if (kind != 0 || result->tag == 0.0f || !server || !ball)
        return;
    // The tag holds the bullet slot plus one, leaving 0 for none: 3.0 means slot 2. The range
    // check below keeps other values from indexing the bullets.
    const int slot = static_cast<int>(result->tag) - 1;
    if (slot < 0 || slot >= GAME_BULLET_COUNT)
        return;
    if (isColour(ball->type) || ball->type == PT_WILD_CARD) {
        ++server->score().shooter.bullets[slot].hitCounter;
        ball->flags2 |= PF2_MARKED;
    }
}
