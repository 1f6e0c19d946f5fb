#include "game/server/gameserver_zarvo.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "game/shared/devicemetrics.h"

#include <cstring>

namespace {

const float kLandedTime = 3.0f;
const float kMinBeam = 12.0f;
const float kBeamRadius = 4.0f;
const float kLightningTraceLength = 800.0f;
const float kLightningSpeedFactor = 100.0f;
// Pieces this close to their path start are not yet in play.
const float kInPlayDistance = 0.00075f;
const float kMaxDeceleration = 15.0f;

bool isColour(int type)
{
    return type >= PT_1 && type <= PT_9;
}
bool isColourCloud(int type)
{
    return type >= PT_COLOR_CLOUD_1 && type <= PT_COLOR_CLOUD_9;
}
bool validType(int type)
{
    return type >= PT_NONE && type < PT_COUNT;
}

int launchSound(int type)
{
    switch (type) {
    case PT_BOMB: return GS_LAUNCH_FIREBALL;
    case PT_LIGHTNING: return GS_LAUNCH_LIGHTNING;
    case PT_WILD_CARD: return GS_LAUNCH_WILD;
    case PT_FRENZY_BULLET: return GS_LAUNCH_FRENZY;
    default: return isColourCloud(type) ? GS_LAUNCH_COLORCLOUD : GS_LAUNCH_SPHERE;
    }
}

// The colour a ball in hand shows when it bursts.
int burstType(int type)
{
    if (isColourCloud(type))
        return type - PT_COLOR_CLOUD_1;
    if (type == PT_LIGHTNING || type == PT_FRENZY_BULLET || type == PT_SEGMENT_BULLET)
        return PT_6;
    return type == PT_BOMB ? PT_2 : type;
}

float fieldHeight()
{
    return deviceFieldHeight * devicePieceScale;
}
float fieldWidth()
{
    return deviceFieldWidth * devicePieceScale;
}

void releaseTraces(phyTraceResult* results)
{
    // Any free of the linear heap empties it whole.
    if (results)
        memFree(MEM_PHYSICS_TRACES, results);
}

void clearSlot(gameBullet& bullet)
{
    bullet.type = PT_NONE;
    bullet.flags &= ~(BF_LOADED | BF_IN_FLIGHT);
    bullet.reloadFraction = 0.0f;
    bullet.hitCounter = 0;
}

}  // namespace

// ---- record operations ----

void gameServer_Zarvo::_holdBullets(int player)
{
    if (player != 0)
        return;
    for (gameBullet& bullet : m_score.shooter.bullets)
        bullet.flags &= ~BF_LOADED;
    m_score.shooter.nextBall.flags &= ~BF_LOADED;
}

void gameServer_Zarvo::_armShooter(int player)
{
    if (player != 0)
        return;
    m_score.shooter.flags |= SF_NEEDS_BALL;
    _holdBullets(player);
    setShooterMode(player, m_levelScript.bonusLevel ? SHOOTER_FRENZY : SHOOTER_AIMING);
}

void gameServer_Zarvo::_clearCurrentBullet(int player)
{
    if (player != 0)
        return;
    gameBullet& bullet = _currentBullet();
    bullet.flags &= ~(BF_IN_FLIGHT | BF_LOADED | BF_SPENT);
    bullet.landedTimer = 0.0f;
    bullet.reloadFraction = 0.0f;
    bullet.hitCounter = 0;
    bullet.type = PT_NONE;
}

void gameServer_Zarvo::_resetBullets(int player)
{
    if (player != 0)
        return;
    gameShooter& s = m_score.shooter;
    for (gameBullet& bullet : s.bullets) {
        bullet.type = PT_NONE;
        bullet.flags = 0;
        bullet.landedTimer = 0.0f;
        bullet.reloadFraction = 0.0f;
    }
    s.nextBall.type = PT_NONE;
    s.nextBall.flags &= ~BF_LOADED;
}

gameBullet& gameServer_Zarvo::_currentBullet()
{
    const uint32_t slot = static_cast<uint32_t>(m_score.shooter.currentSlot);
    return m_score.shooter.bullets[slot % GAME_BULLET_COUNT];
}

void gameServer_Zarvo::_showBalls(int current, int next)
{
    gameBullet& bullet = _currentBullet();
    gameBullet& nextBall = m_score.shooter.nextBall;
    bullet.flags = static_cast<uint8_t>(current ? bullet.flags | BF_LOADED : bullet.flags & ~BF_LOADED);
    nextBall.flags = static_cast<uint8_t>(next ? nextBall.flags | BF_LOADED : nextBall.flags & ~BF_LOADED);
}

void gameServer_Zarvo::setBulletType(int player, int type)
{
    if (player != 0 || !validType(type)) {
        logWarning("gameServer_Zarvo::setBulletType(): player %d type %d refused.\f", player, type);
        return;
    }
    gameBullet& bullet = _currentBullet();
    bullet.type = type;
    bullet.landedTimer = 0.0f;
    bullet.flags &= ~(BF_LANDED | BF_SPENT);
    if (!(bullet.flags & BF_IN_FLIGHT))
        bullet.flight.position = {m_score.shooter.position[0], m_score.shooter.position[1]};
}

void gameServer_Zarvo::setNextBulletType(int player, int type)
{
    if (player != 0 || !validType(type)) {
        logWarning("gameServer_Zarvo::setNextBulletType(): player %d type %d refused.\f", player, type);
        return;
    }
    m_score.shooter.nextBall.type = type;
    m_score.shooter.nextBall.flight.position = {0.0f, 0.0f};
}

void gameServer_Zarvo::setShooterMode(int player, int mode)
{
    if (player != 0 || mode < 0 || mode >= GAME_SHOOTER_MODE_COUNT) {
        logWarning("gameServer_Zarvo::setShooterMode(): player %d mode %d refused.\f", player, mode);
        return;
    }
    gameShooter& s = m_score.shooter;
    s.previousMode = s.mode;
    s.mode = mode;
    s.modeTimer = 0.0f;
    s.shotsInMode = 0;
    s.aimBeamLength = fieldHeight();
    if (mode == SHOOTER_OFF) {
        gameBullet& bullet = _currentBullet();
        const int loaded = (bullet.flags & BF_LOADED) && bullet.type != PT_NONE && bullet.reloadFraction > 0.0f;
        if (s.previousMode != 0 && loaded) {
            const float at[3] = {bullet.flight.position.x, bullet.flight.position.y, 0.0f};
            _newCollapse(at, burstType(bullet.type));
            if (bullet.flags & BF_IN_FLIGHT)
                _endShot(player, 1);
        }
        _showBalls(0, 0);
        s.modeDuration = -1.0f;
        s.maxShotsInMode = -1;
        s.returnMode = SHOOTER_AIMING;
        s.reloadTime = -1.0f;
        s.flags &= ~SF_POWERUP_NET;
        _resetBullets(player);
        return;
    }
    if (mode == SHOOTER_WAITING) {
        _showBalls(0, 1);
        s.modeDuration = -1.0f;
        s.maxShotsInMode = -1;
        s.returnMode = SHOOTER_WAITING;
        s.reloadTime = -1.0f;
        return;
    }
    _showBalls(1, 1);
    const gameTuning& t = m_levelScript.tuning;
    const gameShooterModeTuning& row = t.shooterModes[mode];
    s.modeDuration = row.duration;
    s.returnMode = row.returnMode;
    s.maxShotsInMode = row.maxShots;
    if (mode == SHOOTER_FRENZY && m_levelScript.bonusLevel) {
        // Frenzy never ends on a bonus level.
        s.returnMode = SHOOTER_FRENZY;
        s.maxShotsInMode = -1;
    }
    s.shotSpeed = t.shotDirection * row.speed;
    s.reloadTime = row.reloadTime;
    s.modeRecoilOffset = row.recoilOffset;
    s.recoilKickTime = row.kickTime;
    s.recoilReturnTime = row.returnTime;
    s.modeValue = row.modeValue;
}

// ---- per step ----

void gameServer_Zarvo::_updateShooters()
{
    gameShooter& s = m_score.shooter;
    const float dt = getFrameTime();
    if (s.modeDuration != -1.0f) {
        s.modeTimer += dt;
        if (s.modeTimer >= s.modeDuration)
            setShooterMode(0, s.returnMode);
    }
    if (s.maxShotsInMode != -1 && s.shotsInMode >= s.maxShotsInMode)
        setShooterMode(0, s.returnMode);
    for (gameBullet& bullet : s.bullets) {
        if (!(bullet.flags & BF_LANDED))
            continue;
        bullet.landedTimer += dt;
        if (bullet.landedTimer >= kLandedTime) {
            bullet.landedTimer = 0.0f;
            bullet.flags = static_cast<uint8_t>((bullet.flags & ~BF_LANDED) | BF_SPENT);
        }
    }
    gameBullet& current = _currentBullet();
    if (s.mode != SHOOTER_OFF) {
        current.reloadFraction = 0.0f;
        if (m_activity & AM_RELOAD) {
            if (s.reloadTime != -1.0f) {
                if (s.reloadTimer < s.reloadTime)
                    s.reloadTimer += dt;
                const float f = s.reloadTime > 0.0f ? s.reloadTimer / s.reloadTime : 1.0f;
                current.reloadFraction = f < 1.0f ? f : 1.0f;
            }
            if (s.flags & SF_NEEDS_BALL)
                _reloadShooter();
            else
                _matchBulletColours();
        }
    }
    gameBullet& shown = _currentBullet();
    if (!(shown.flags & BF_IN_FLIGHT))
        shown.flight.position = {s.position[0], s.position[1]};
    _updateAimBeam(0);
}

void gameServer_Zarvo::_reloadShooter()
{
    gameShooter& s = m_score.shooter;
    gameBullet& current = _currentBullet();
    if (current.flags & BF_IN_FLIGHT)
        return;
    if (stateCount(PS_INSERTING) != 0) {
        current.reloadFraction = 0.0f;
        return;
    }
    s.flags &= ~SF_NEEDS_BALL;
    _showBalls(1, 1);
    s.reloadTimer = 0.0f;
    current.reloadFraction = 0.0f;
    _postSound(GS_BULLET_RELOAD, 1.0f);
    if (s.nextBall.type == PT_NONE)
        s.nextBall.type = _generateBulletType(0, 0);
    setBulletType(0, s.nextBall.type);
    s.nextBall.type = _generateBulletType(0, 0);
}

int gameServer_Zarvo::_anyColourPresent() const
{
    for (int c = 0; c < GAME_COLOR_COUNT; ++c)
        if (m_typePresence[c] != 0)
            return 1;
    return 0;
}

void gameServer_Zarvo::_matchBulletColours()
{
    gameShooter& s = m_score.shooter;
    gameBullet& current = _currentBullet();
    int32_t& next = s.nextBall.type;
    const int anyColour = _anyColourPresent();
    // Twice, so a ball taken from the next slot is checked in turn.
    for (int pass = 0; pass < 2; ++pass) {
        if (s.mode == SHOOTER_FRENZY) {
            current.type = PT_FRENZY_BULLET;
            if (s.maxShotsInMode == -1 || s.shotsInMode + 1 < s.maxShotsInMode)
                next = PT_FRENZY_BULLET;
            else if (!typePresence(next) && anyColour)
                next = _generateBulletType(0, 0);
            continue;
        }
        if (!typePresence(current.type)) {
            if (!anyColour && isColour(current.type)) {
                next = current.type;
            } else {
                current.type = next;
                next = _generateBulletType(0, 0);
            }
        }
        if (!typePresence(next) && anyColour)
            next = _generateBulletType(0, 0);
    }
}

void gameServer_Zarvo::_updateAimBeam(int player)
{
    if (player != 0)
        return;
    gameShooter& s = m_score.shooter;
    const float full = fieldHeight();
    if (!(m_activity & AM_SHOOTER)) {
        s.aimBeamLength = full;
        return;
    }
    phyTraceResult* results =
        m_level.queryColliders(1, {s.position[0], s.position[1]}, kBeamRadius, {0.0f, -1.0f}, full, 0.0f);
    float nearest = -1.0f;
    for (const phyTraceResult* r = results; r; r = r->next)
        // A ball behind the shooter is no obstacle of the beam.
        if (r->first >= 0.0f && (nearest < 0.0f || r->first < nearest))
            nearest = r->first;
    releaseTraces(results);
    float length = nearest < 0.0f ? full : nearest * full + kMinBeam;
    length = length > full ? full : length;
    s.aimBeamLength = length < kMinBeam ? kMinBeam : length;
}

// ---- shots ----

void gameServer_Zarvo::_fireBullet(int player)
{
    if (player != 0)
        return;
    gameShooter& s = m_score.shooter;
    gameBullet& bullet = _currentBullet();
    if ((bullet.flags & BF_IN_FLIGHT) || !(bullet.flags & BF_LOADED) || bullet.reloadFraction < 1.0f ||
        !gameShooterModeIsActive(s.mode))
        return;
    bullet.flags = static_cast<uint8_t>((bullet.flags | BF_IN_FLIGHT | BF_LOADED) & ~BF_LANDED);
    memset(&bullet.flight, 0, sizeof(bullet.flight));
    const int slot = static_cast<int>(&bullet - s.bullets);
    m_bulletMovers[slot].setCallback(nullptr, nullptr);
    bullet.flight.position = {s.position[0], s.position[1]};
    bullet.flight.radius = svBallCollider::s_pieceRadius(bullet.type) * 1.0f * devicePieceScale;
    bullet.flight.velocity = {0.0f, s.shotSpeed};
    if (bullet.type == PT_LIGHTNING) {
        bullet.flight.velocity.y = s.shotSpeed * kLightningSpeedFactor;
        _newCollapse(s.position, PT_LIGHTNING);
        // The bolt strikes every ball on its line at once; the tag names
        // the slot (plus one) to the ball colliders.
        releaseTraces(m_level.queryColliders(0, bullet.flight.position, bullet.flight.radius, {0.0f, -1.0f},
            kLightningTraceLength, static_cast<float>(slot + 1)));
    }
    _postSound(launchSound(bullet.type), 1.0f);
    ++s.shotsInMode;
    ++m_score.levelStats.shotsFired;
    ++m_score.gameStats.shotsFired;
    s.flags |= SF_NEEDS_BALL;
    s.recoilState = 1;
    if (m_profile)
        m_profile->addStatistic("Accuracy", "S1", 1.0f);
}

void gameServer_Zarvo::_advanceBulletRing()
{
    gameShooter& s = m_score.shooter;
    gameBullet& old = _currentBullet();
    const uint8_t loaded = old.flags & BF_LOADED;
    const float fraction = old.reloadFraction;
    clearSlot(old);
    s.currentSlot = static_cast<int32_t>((static_cast<uint32_t>(s.currentSlot) + 1) % GAME_BULLET_COUNT);
    gameBullet& now = _currentBullet();
    now.flags |= loaded;
    now.reloadFraction = fraction;
}

void gameServer_Zarvo::_swapBullets(int player)
{
    if (player != 0)
        return;
    gameShooter& s = m_score.shooter;
    gameBullet& bullet = _currentBullet();
    if ((bullet.flags & BF_IN_FLIGHT) || !(bullet.flags & BF_LOADED) || bullet.reloadFraction < 1.0f ||
        !gameShooterModeIsActive(s.mode) || s.mode == SHOOTER_FRENZY)
        return;
    bullet.flags |= BF_SPENT;
    const int type = bullet.type;
    _advanceBulletRing();
    _currentBullet().type = s.nextBall.type;
    s.nextBall.type = type;
    _postSound(GS_BULLET_SWAP, 1.0f);
}

void gameServer_Zarvo::_endShot(int player, int missed)
{
    if (player != 0)
        return;
    gameBullet& bullet = _currentBullet();
    // A stale report of a shot that already ended must not cost a ball.
    if (!(bullet.flags & BF_IN_FLIGHT))
        return;
    bullet.flags &= ~BF_IN_FLIGHT;
    if (missed) {
        bullet.flags |= BF_SPENT;
        if (bullet.hitCounter == 0) {
            m_score.levelStats.comboCounter = 0;
            ++m_score.levelStats.shotsNoHit;
            ++m_score.gameStats.shotsNoHit;
            if (m_profile)
                m_profile->addStatistic("Accuracy", "S3", 1.0f);
        }
    } else {
        bullet.flags |= BF_LANDED;
    }
    _advanceBulletRing();
    m_score.shooter.reloadTimer = 0.0f;
}

void gameServer_Zarvo::_onBulletHitChain(gameChain* chains, int slot)
{
    if (chains != m_chains || slot < 0 || slot >= GAME_BULLET_COUNT) {
        logWarning("gameServer_Zarvo::_onBulletHitChain(): slot %d refused.\f", slot);
        return;
    }
    gameBullet& bullet = _currentBullet();
    if (slot != m_score.shooter.currentSlot || !(bullet.flags & BF_IN_FLIGHT))
        return;
    bullet.flags |= BF_SPENT;
    gameChain* chain = nullptr;
    gamePiece* hit = nullptr;
    for (int i = 0; i < GAME_PATH_COUNT && !hit; ++i) {
        if (!_isPathActive(i))
            continue;
        for (gamePiece* p = chains[i].head; p && !hit; p = p->next)
            if (p->flags & PF1_HIT) {
                hit = p;
                chain = &chains[i];
            }
    }
    if (!hit)
        return;
    hit->flags &= ~PF1_HIT;
    const float r = bullet.flight.radius;
    const phyContact& contact = hit->lastContact;
    bullet.flight.position = phyAdd(contact.point, phyScale(contact.plane.normal, r));
    const float at[3] = {bullet.flight.position.x, bullet.flight.position.y, 0.0f};
    const int type = bullet.type;
    if (type == PT_BOMB) {
        _bombBlast(at);
    } else if (isColourCloud(type)) {
        _colorCloudBlast(at, type);
    } else if (type == PT_FRENZY_BULLET) {
        _frenzyHit(hit, at);
    } else {
        const int towardsStart = hit->type == PT_VISE ? 0 : _isHitFromBehind(at, hit, r);
        _insertBullet(chains, &bullet, chain, hit, towardsStart, type);
    }
    _advanceBulletRing();
    m_score.shooter.reloadTimer = 0.0f;
}

int gameServer_Zarvo::_acceptBulletHit(const gamePiece* ball, int shotType, const phyContact* contact)
{
    if (!ball || !(ball->flags & PF1_LIVE))
        return 0;
    if (!(ball->flags & PF1_HIDDEN) && ball->hiddenDepth <= 0.0f)
        return 1;
    if (ball->hiddenDepth >= 0.8f)
        return 0;
    const gamePath* path = _pathOf(ball->pathIndex);
    if (!contact || !path)
        return 1;
    const float r = svBallCollider::s_pieceRadius(shotType) * devicePieceScale;
    const phyVector2 p = phyAdd(contact->point, phyScale(contact->plane.normal, r));
    const float at[3] = {p.x, p.y, ball->position[2]};
    // Where the ball was a step ago tells whether it is entering or leaving.
    const float h = path->getHiddenFraction(ball->lastDistances[1], _pieceRadius(ball));
    if (ball->type != PT_VISE && _isHitFromBehind(at, ball, r))
        return h <= ball->hiddenDepth;
    return h >= ball->hiddenDepth;
}

// ---- automatic aim ----

const gamePiece* gameServer_Zarvo::_traceBall(const phyTraceResult* result) const
{
    const svBallCollider* collider = static_cast<const svBallCollider*>(result->collider);
    const svBallCollider* first = m_ballColliders;
    // Only the ball colliders answer these traces, but the list may hold others.
    if (!result->collider || collider < first || collider >= first + GAME_PIECE_COUNT)
        return nullptr;
    return collider->ball;
}

float gameServer_Zarvo::_lightningTarget(float* score)
{
    const float sy = m_score.shooter.position[1];
    const float step = svBallCollider::s_pieceRadius(PT_LIGHTNING) * devicePieceScale;
    float bestX = -1.0f;
    int best = -1;
    for (float x = 0.0f; x < fieldWidth(); x += step) {
        phyTraceResult* results = m_level.queryColliders(2, {x, sy}, 1.0f, {0.0f, -1.0f}, fieldHeight(), 0.0f);
        int count = 0;
        for (const phyTraceResult* r = results; r; r = r->next) {
            const gamePiece* ball = _traceBall(r);
            count += ball && ball->distance > kInPlayDistance ? 1 : 0;
        }
        releaseTraces(results);
        if (count > best) {
            best = count;
            bestX = x;
        }
    }
    *score = static_cast<float>(best < 0 ? 0 : best);
    return bestX;
}

namespace {

// Pieces of type in a row from p on, walking next (ahead) or previous.
int runOf(const gamePiece* p, int type, bool ahead)
{
    int n = 0;
    for (; p && p->type == type; p = ahead ? p->next : p->previous)
        ++n;
    return n;
}

int colourChanges(const gamePiece* from, bool ahead)
{
    int changes = 0;
    const gamePiece* last = from;
    const gamePiece* p = ahead ? from->next : from->previous;
    for (int i = 0; i < 4 && p; ++i, p = ahead ? p->next : p->previous) {
        changes += p->type != last->type ? 1 : 0;
        last = p;
    }
    return changes;
}

}  // namespace

float gameServer_Zarvo::_candidateScore(const gamePiece* piece, int type) const
{
    const gamePiece* behind = piece->previous;
    const gamePiece* ahead = piece->next;
    float score = 1.0f;
    if (isColour(type)) {
        score += static_cast<float>(runOf(behind, type, false) + runOf(ahead, type, true));
    } else if (type == PT_BOMB || isColourCloud(type)) {
        score += static_cast<float>(colourChanges(piece, false) + colourChanges(piece, true));
    } else if (type == PT_WILD_CARD) {
        if (behind && ahead && behind->type != piece->type && ahead->type != piece->type)
            score += 0.5f * static_cast<float>(runOf(behind, behind->type, false) + runOf(ahead, ahead->type, true));
    } else if (type == PT_FRENZY_BULLET) {
        if (behind && ahead && behind->type != piece->type && ahead->type != piece->type)
            score += behind->type == ahead->type ? 2.0f : 1.0f;
    }
    return score;
}

int gameServer_Zarvo::_aimCandidate(const gamePiece* piece, float shotRadius, float* predictedX)
{
    const gamePath* path = _pathOf(piece->pathIndex);
    const float dt = m_progress.frameTime;
    const float before = m_progress.previousFrameTime;
    if (!path || dt <= 0.0f)
        return 0;
    const float speed = (piece->lastDistances[0] - piece->lastDistances[1]) / dt;
    const float earlier = before > 0.0f ? (piece->lastDistances[1] - piece->lastDistances[2]) / before : speed;
    if ((earlier - speed) / dt > kMaxDeceleration)
        return 0;
    const gameShooter& s = m_score.shooter;
    const float climb = (s.position[1] - piece->position[1]) / (s.shotSpeed < 0.0f ? -s.shotSpeed : s.shotSpeed);
    const float predicted = piece->distance + speed * climb;
    if (path->isHiddenAtDistance(predicted))
        return 0;
    gamePathPoint at;
    path->getPointAtDistance(at, predicted);
    phyTraceResult* results =
        m_level.queryColliders(2, {at.x, s.position[1]}, 1.2f * shotRadius, {0.0f, -1.0f}, fieldHeight(), 0.0f);
    const gamePiece* first = nullptr;
    float nearest = 0.0f;
    for (const phyTraceResult* r = results; r; r = r->next) {
        const gamePiece* ball = _traceBall(r);
        if (!ball || ball->distance <= kInPlayDistance || (ball->type == PT_VISE && ball->next == piece))
            continue;
        if (!first || r->first < nearest) {
            first = ball;
            nearest = r->first;
        }
    }
    releaseTraces(results);
    const float top = piece->position[1] < at.y ? piece->position[1] : at.y;
    if (first && first->position[1] > top + 1.75f * shotRadius)
        return 0;
    *predictedX = at.x;
    return 1;
}

float gameServer_Zarvo::_findAimTarget(int player, int type, float* score)
{
    float ignored;
    score = score ? score : &ignored;
    *score = -1.0f;
    const gameShooter& s = m_score.shooter;
    if (player != 0 || getFrameTime() == 0.0f || s.shotSpeed == 0.0f)
        return -1.0f;
    if (!(s.flags & SF_POWERUP_NET)) {
        const gamePowerup* best = nullptr;
        for (const gamePowerup* p = m_powerupLive; p; p = p->next) {
            if (!(p->flags & PUF_LIVE) || (p->flags & (PUF_FROZEN | PUF_CAUGHT)))
                continue;
            if (p->fall.position.y + p->fall.velocity.y * getFrameTime() * 50.0f < s.position[1])
                continue;
            if (!best || p->fall.position.y > best->fall.position.y)
                best = p;
        }
        if (best)
            return best->fall.position.x;
    }
    *score = 0.0f;
    if (type == PT_NONE || !validType(type))
        return -1.0f;
    if (type == PT_LIGHTNING)
        return _lightningTarget(score);
    const float shotRadius = svBallCollider::s_pieceRadius(type) * devicePieceScale;
    float bestX = -1.0f;
    float best = 0.0f;
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i))
            continue;
        const gameChain& chain = m_chains[i];
        for (const gamePiece* p = chain.tail; p; p = p->previous) {
            if ((p->flags & PF1_HIDDEN) || p->state != PS_ROLLING || p->speed != 0.0f)
                continue;
            if (p->type != PT_WILD_CARD && isColour(type) && p->type != type)
                continue;
            if (p->position[0] < 0.0f || p->position[0] > fieldWidth())
                continue;
            float x;
            if (!_aimCandidate(p, shotRadius, &x))
                continue;
            const float value = _candidateScore(p, type);
            if (value > best) {
                best = value;
                bestX = x;
            }
            if (chain.flags & CF_DANGER)
                break;
        }
    }
    *score = best;
    return bestX;
}
