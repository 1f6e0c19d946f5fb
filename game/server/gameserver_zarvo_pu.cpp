// Falling powerups and rewards: spawning, the fall towards the shooter,
// catching and its effects, special shots and the lightning storm.
#include "game/server/gameserver_zarvo.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/random.h"
#include "game/server/gamepath.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamemode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Compared with a record's age, which _updatePowerups advances just while PUF_FROZEN is set, so an
// item still falling is not timed out by it.
const float kItemLifetime = 10.0f;

// A random value in [0, 1).
float unitRandom()
{
    return static_cast<float>(randomNext() / 4294967296.0);
}

// A random value of [low, high]; bounds in the wrong order are swapped.
float rangeRandom(const float* range)
{
    float low = range[0];
    float high = range[1];
    if (low > high) {
        const float t = low;
        low = high;
        high = t;
    }
    // After the swap this is true just for equal bounds, which return as they are without drawing
    // a random number.
    if (high <= low)
        return low;
    return low + unitRandom() * (high - low);
}

bool isColour(int type)
{
    return type >= PT_1 && type <= PT_9;
}

// The kind's launch range and gravity.
void kindTuning(const gameTuning& t, int type, const float** range, float* gravity)
{
    // Callers must have set the type first. Whatever is neither a coin nor a gem takes the powerup
    // values, so both outputs are filled for an unknown type too.
    if (type == PU_REWARD_COIN) {
        *range = t.launchSpeedCoin;
        *gravity = t.gravityCoin;
    } else if (type >= PU_REWARD_GEM_1 && type <= PU_REWARD_GEM_15) {
        *range = t.launchSpeedGem;
        *gravity = t.gravityGem;
    } else {
        *range = t.launchSpeedPowerup;
        *gravity = t.gravityPowerup;
    }
}

float distance3(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Gets a record from the pool and places it, or returns null when none is to be had. A null
// position means the origin. The type is left for the caller, which must set it before
// _launchPowerup, because launch speed and gravity are looked up by type.
gamePowerup* gameServer_Zarvo::_takePowerup(const float* position)
{
    gamePowerup* record = _allocPowerup(-1);
    if (!record)
        return nullptr;
    record->spawnZero = 0.0f;
    const phyVector2 at = {position ? position[0] : 0.0f, position ? position[1] : 0.0f};
    record->fall.position = at;
    record->fall.startPosition = at;
    return record;
}

gamePowerup* gameServer_Zarvo::_restorePowerup(const float* position)
{
    return _takePowerup(position);
}

// Gives a placed and typed record its gravity and starting velocity. The mover that carries the
// velocity is the one with the record's own index.
void gameServer_Zarvo::_launchPowerup(gamePowerup* record)
{
    const gameTuning& t = m_levelScript.tuning;
    const float* range;
    float gravity;
    kindTuning(t, record->type, &range, &gravity);
    record->fall.acceleration = {0.0f, gravity * t.gravityFactor};
    // The sideways part runs from -0.5 to 0.5 against a fixed 0.5, so the launch stays within 45
    // degrees of the vertical: a draw of 0 gives (-0.5, 0.5), the full 45 degrees, and 0.5 gives
    // straight up the axis. Normalizing keeps the speed independent of the angle, and
    // shotDirection then scales or flips it.
    const phyVector2 direction = phyNormalize({unitRandom() - 0.5f, 0.5f});
    m_fallingMovers[record->index].setVelocity(direction, t.shotDirection * rangeRandom(range));
}

// The general request yields a coin, and like other coins it is refused in a bonus level.
void gameServer_Zarvo::spawnPowerup(const float* position)
{
    _spawnCoin(position);
}

gamePowerup* gameServer_Zarvo::_spawnRandomPowerup(const float* position)
{
    // Bonus levels give neither random powerups nor coins; _spawnGem has no such test, so gems
    // still appear there. Testing before _takePowerup keeps a refused spawn from using up a
    // record.
    if (m_levelScript.bonusLevel)
        return nullptr;
    gamePowerup* record = _takePowerup(position);
    if (!record)
        return nullptr;
    record->type = _generatePowerupType();
    _launchPowerup(record);
    return record;
}

gamePowerup* gameServer_Zarvo::_spawnCoin(const float* position)
{
    if (m_levelScript.bonusLevel)
        return nullptr;
    gamePowerup* record = _takePowerup(position);
    if (!record)
        return nullptr;
    record->type = PU_REWARD_COIN;
    _launchPowerup(record);
    return record;
}

// Gem kinds come in rotation, not at random: m_gemCursor is kept between calls, and each spawn
// moves it on to the next kind whose powerupSwitch is set.
gamePowerup* gameServer_Zarvo::_spawnGem(const float* position)
{
    gamePowerup* record = _takePowerup(position);
    if (!record)
        return nullptr;
    int steps = 0;
    for (;;) {
        // The cursor wraps to 0, not to the first gem, so it also passes over the lower codes,
        // which the next test rejects.
        m_gemCursor = m_gemCursor >= PU_REWARD_GEM_15 ? 0 : m_gemCursor + 1;
        if (m_gemCursor >= PU_REWARD_GEM_1 && m_levelScript.powerupSwitch[m_gemCursor])
            break;
        // By now each code from 0 to PU_REWARD_GEM_15 has been tried once without success, so no
        // gem is switched on. The first gem is used then; without this limit the loop would not
        // end.
        if (++steps > PU_REWARD_GEM_15) {
            m_gemCursor = PU_REWARD_GEM_1;
            break;
        }
    }
    record->type = m_gemCursor;
    _launchPowerup(record);
    return record;
}

// Picks a code by running through the weights of the switched-on powerups. Gems and coins are left
// out, as the scan ends at PU_LIGHTNING_STORM.
int gameServer_Zarvo::_generatePowerupType()
{
    const gameLevelScript& r = m_levelScript;
    int64_t sum = 0;
    for (int code = 0; code <= PU_LIGHTNING_STORM; ++code)
        if (r.powerupSwitch[code])
            sum += r.powerupSpawnWeight[code];
    // With nothing switched on, or weights adding up to nothing, there is no draw to make, and the
    // remainder below would divide by zero.
    if (sum <= 0) {
        logWarning("gameServer_Zarvo::_generatePowerupType(): Invalid Powerup Type Generated: Defaulting to type "
                   "PU_REVERSE\f");
        return PU_REVERSE;
    }
    const int64_t draw = static_cast<int64_t>(randomNext() % static_cast<uint64_t>(sum));
    int64_t running = 0;
    for (int code = 0; code <= PU_LIGHTNING_STORM; ++code) {
        if (!r.powerupSwitch[code])
            continue;
        running += r.powerupSpawnWeight[code];
        if (running < draw)
            continue;
        // The first bomb and the first cloud stand for their whole families: the colour comes from
        // _generateBulletType and is added to the code, so colour 3 turns PU_COLOR_BOMB_1 into
        // PU_COLOR_BOMB_1 + 3. A colour out of range becomes 0, which keeps the sum inside the
        // family. _applyPowerup subtracts the base again.
        if (code == PU_COLOR_BOMB_1 || code == PU_COLOR_CLOUD_1) {
            int colour = _generateBulletType(-1, 0);
            if (colour < 0 || colour > PT_9)
                colour = 0;
            return code + colour;
        }
        return code;
    }
    logWarning("gameServer_Zarvo::_generatePowerupType(): Invalid Powerup Type Generated: Defaulting to type 0\f");
    return PU_REVERSE;
}

// Rewards distance still left on the path with one to five gems, all started at the same point. A
// missing chain or path, or a distance at or past the end, gives none.
void gameServer_Zarvo::_spawnGemsForDistance(gameChain* chain, float distance)
{
    const gamePath* path = chain ? _pathOf(chain->pathIndex) : nullptr;
    if (!path)
        return;
    const float length = path->getTotalLength();
    const float r = length - distance;
    if (r <= 0.0f)
        return;
    // One gem is certain, and each further fifth of the path left over adds one. With a length of
    // 100 and a distance of 30, 70 remain; that exceeds 20, 40 and 60 but not 80, so four gems
    // spawn, with the second sound.
    int count = 1;
    for (int i = 1; i <= 4; ++i)
        count += r > 0.2f * i * length ? 1 : 0;
    float point[3];
    _chainPoint(chain, distance, point);
    for (int i = 0; i < count; ++i)
        _spawnGem(point);
    _postSound(count <= 2 ? GS_SPAWN_GEM_1 : count <= 4 ? GS_SPAWN_GEM_2 : GS_SPAWN_GEM_3, 1.0f);
}

// Steers items that come near the shooter, ages the frozen ones and frees those that are finished.
// It changes just velocity and acceleration here, not position.
void gameServer_Zarvo::_updatePowerups()
{
    const gameTuning& t = m_levelScript.tuning;
    const gameShooter& shooter = m_score.shooter;
    for (gamePowerup* record = livePowerups(); record;) {
        // Read before the record may go to _freePowerup, so the walk does not depend on the links
        // of a freed record.
        gamePowerup* next = record->next;
        phyMoverState& fall = record->fall;
        const phyVector2 toShooter = {shooter.position[0] - fall.position.x, shooter.position[1] - fall.position.y};
        const float gap = std::sqrt(toShooter.x * toShooter.x + toShooter.y * toShooter.y);
        // Attraction needs an item that is not frozen, is within the radius, and is still short of
        // the shooter in y while moving towards greater y. One that has passed the shooter is not
        // pulled back.
        if (!(record->flags & PUF_FROZEN) && gap < t.attractionRadius && fall.position.y < shooter.position[1] &&
            fall.velocity.y > 0.0f) {
            record->flags |= PUF_ATTRACTED;
            // Gravity is switched off while the item is steered, so the velocity changes below
            // alone bend its course.
            fall.acceleration = {0.0f, 0.0f};
            const float step = fall.time;
            const phyVector2 u = phyNormalize(fall.velocity);
            // Aims at where the shooter will be after this step, not where it is now.
            const phyVector2 target = {shooter.position[0] + shooter.pathSpeed * step, shooter.position[1]};
            const phyVector2 d = phyNormalize(phySub(target, fall.position));
            // Twice the wanted direction minus the present one also cancels sideways motion.
            // Moving along (1, 0) with the target along (0, 1) gives (-1, 2), which brakes the x
            // part while pulling in y.
            const phyVector2 steer = phyNormalize(phySub(phyScale(d, 2.0f), u));
            fall.velocity = phyAdd(fall.velocity, phyScale(steer, t.attractionAcceleration * step));
        } else if (record->flags & PUF_ATTRACTED) {
            // The flag remembers that the acceleration was zeroed, so it is set anew once, on the
            // first update after attraction ends, and not on each frame.
            record->flags &= ~PUF_ATTRACTED;
            const float* range;
            float gravity;
            kindTuning(t, record->type, &range, &gravity);
            fall.acceleration = {0.0f, gravity};
        }
        if (record->flags & PUF_FROZEN)
            record->age += getFrameTime();
        // A record whose PUF_LIVE has been cleared is freed here whatever its age, so clearing the
        // flag is enough to retire an item.
        if (record->age > kItemLifetime || !(record->flags & PUF_LIVE))
            _freePowerup(record);
        record = next;
    }
}

// Turns a ball into a special shot. Frenzy is ended first, and the current ball is changed just if
// it is present and not yet in flight; otherwise the next ball takes the type, so a shot already
// under way is not altered.
void gameServer_Zarvo::_applyShotPowerup(int pieceType)
{
    gameShooter& shooter = m_score.shooter;
    if (shooter.mode == SHOOTER_FRENZY)
        setShooterMode(0, SHOOTER_AIMING);
    const gameBullet& current = _currentBullet();
    if (!(current.flags & BF_IN_FLIGHT) && !(shooter.flags & SF_NEEDS_BALL))
        setBulletType(0, pieceType);
    else
        setNextBulletType(0, pieceType);
}

// Marks pieces of the colour on the active paths, leaving out those still being inserted and those
// with a negative distance. The marking does not remove them itself.
void gameServer_Zarvo::_applyColourBomb(int colour)
{
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i))
            continue;
        for (gamePiece* p = m_chains[i].head; p; p = p->next)
            if (p->type == colour && p->state != PS_INSERTING && p->distance >= 0.0f)
                p->flags2 |= PF2_MARKED;
    }
    // A loaded ball of the same colour already in flight is ended with the pieces.
    const gameBullet& current = _currentBullet();
    if ((current.flags & BF_IN_FLIGHT) && (current.flags & BF_LOADED) && current.type == colour)
        _endShot(0, 0);
}

void gameServer_Zarvo::_applyScorpion()
{
    const int path = _getMostEndangeredPath();
    const gamePath* geometry = _pathOf(path);
    if (path < 0 || !geometry)
        return;
    // The scorpion starts at the far end of the most endangered path. It is counted as live just
    // after a piece was obtained, so a failed spawn leaves liveScorpions untouched.
    float d = geometry->getTotalLength();
    gamePiece* scorpion = _spawnPiece(&m_chains[path], d, PS_SCORPION);
    if (!scorpion)
        return;
    scorpion->counter = 0;
    ++m_progress.liveScorpions;
    _postSound(GS_SCORPION_MOVE, 1.0f);
    _postSound(GS_SPAWN_SEGMENT, 1.0f);
}

// Applies a caught item. Powerups are scored at the shooter, coins and gems at the item's own x on
// the shooter's line.
void gameServer_Zarvo::_applyPowerup(gamePowerup* record)
{
    const int code = record->type;
    gameShooter& shooter = m_score.shooter;
    const float atShooter[3] = {shooter.position[0], shooter.position[1], shooter.position[2]};
    const float atItem[3] = {record->fall.position.x, shooter.position[1], shooter.position[2]};
    if (code >= 0 && code <= PU_LIGHTNING_STORM) {
        // The catch is counted before the activity test, so statistics grow even while effects are
        // off. Keys start at one: code 0 is counted under S1.
        if (m_profile) {
            char key[8];
            snprintf(key, sizeof(key), "S%d", code + 1);
            m_profile->addStatistic("Treasure", "S3", 1.0f);
            m_profile->addStatistic("Powerups", key, 1.0f);
        }
        // Holds back both the score and the effect of a powerup; coins and gems, handled further
        // down, do not depend on it.
        if (!(m_activity & AM_POWERUP_EFFECTS))
            return;
        _addPowerupScore(atShooter, code);
        const gameTuning& t = m_levelScript.tuning;
        switch (code) {
        case PU_REVERSE: _setAllVises(VE_REVERSE); break;
        case PU_SLOW: _setAllVises(VE_SLOW); break;
        case PU_STOP: _setAllVises(VE_STOP); break;
        case PU_SPEED_SHOT: setShooterMode(0, SHOOTER_SPEED_SHOT); break;
        case PU_FRENZY: setShooterMode(0, SHOOTER_FRENZY); break;
        case PU_LIGHTNING: _applyShotPowerup(PT_LIGHTNING); break;
        case PU_BOMB: _applyShotPowerup(PT_BOMB); break;
        case PU_WILD_CARD: _applyShotPowerup(PT_WILD_CARD); break;
        case PU_SCORPION: _applyScorpion(); break;
        case PU_POWERUP_NET:
            shooter.flags |= SF_POWERUP_NET;
            // Dropping the pending event first lets a second net run its full netTime instead of
            // being cut short by the first one's event.
            m_scheduler.cancel(1);
            m_scheduler.schedule(1, t.netTime, 0.0f);
            break;
        case PU_LIGHTNING_STORM: {
            // The first strike is due at once and each later one a random spacing after the one
            // before: with a fixed spacing of 0.5, three strikes fall at 0, 0.5 and 1. Nothing is
            // cancelled first, so a second storm adds to a running one.
            float at = 0.0f;
            for (int i = 0; i < t.stormStrikes; ++i) {
                m_scheduler.schedule(2, at, 0.0f);
                at += rangeRandom(t.stormSpacing);
            }
            break;
        }
        case PU_DESTROY_SEGMENT: break;
        default:
            if (code >= PU_COLOR_BOMB_1 && code <= PU_COLOR_BOMB_9)
                _applyColourBomb(code - PU_COLOR_BOMB_1);
            else if (code >= PU_COLOR_CLOUD_1 && code <= PU_COLOR_CLOUD_9)
                _applyShotPowerup(PT_COLOR_CLOUD_1 + code - PU_COLOR_CLOUD_1);
            break;
        }
        return;
    }
    if (code == PU_REWARD_COIN) {
        ++m_score.coins;
        ++m_score.levelStats.coinsCollected;
        ++m_score.gameStats.coinsCollected;
        _addPowerupScore(atItem, code);
        // With coinsForLife at 50, the fiftieth coin gives a life and the purse starts again from
        // 0. The level and game tallies are not reset.
        if (m_score.coins >= m_levelScript.difficulty.coinsForLife) {
            ++m_score.lives;
            ++m_score.gameStats.extraLives;
            m_score.coins = 0;
            if (m_profile)
                m_profile->addStatistic("Lives", "S1", 1.0f);
        }
        if (m_profile)
            m_profile->addStatistic("Treasure", "S2", 1.0f);
    } else if (code >= PU_REWARD_GEM_1 && code <= PU_REWARD_GEM_15) {
        ++m_score.levelStats.gemsCollected;
        ++m_score.gameStats.gemsCollected;
        _addPowerupScore(atItem, code);
        if (m_profile)
            m_profile->addStatistic("Treasure", "S1", 1.0f);
    }
}

// ---- special shots ----

void gameServer_Zarvo::_bombBlast(const float* point)
{
    // Without powerup effects the blast marks nothing and shows no collapse, but its sound still
    // plays.
    if (m_activity & AM_POWERUP_EFFECTS) {
        _newCollapse(point, PT_BOMB);
        const float centre[3] = {point[0], point[1], 0.0f};
        const float radius = m_levelScript.tuning.blastRadius * devicePieceScale;
        for (int i = 0; i < GAME_PATH_COUNT; ++i) {
            if (!_isPathActive(i))
                continue;
            // Pieces of other types than the vise are hit whatever their colour, provided they are
            // past the start of the path. The radius was scaled by devicePieceScale.
            for (gamePiece* p = m_chains[i].head; p; p = p->next)
                if (p->type != PT_VISE && p->distance > 0.0f && distance3(p->position, centre) <= radius)
                    p->flags2 |= PF2_MARKED;
        }
    }
    _postSound(GS_COLLAPSE_FIREBALL, 1.0f);
}

// Works on the same radius as the bomb but recolours instead of marking. Wild cards and other
// special pieces keep their type, since just plain colours pass the test.
void gameServer_Zarvo::_colorCloudBlast(const float* point, int type)
{
    if (m_activity & AM_POWERUP_EFFECTS) {
        _newCollapse(point, type);
        const float centre[3] = {point[0], point[1], 0.0f};
        const float radius = m_levelScript.tuning.blastRadius * devicePieceScale;
        // The cloud's place in its family is the colour: PT_COLOR_CLOUD_1 + 4 paints the pieces
        // with colour 4.
        const int colour = type - PT_COLOR_CLOUD_1;
        for (int i = 0; i < GAME_PATH_COUNT; ++i) {
            if (!_isPathActive(i))
                continue;
            for (gamePiece* p = m_chains[i].head; p; p = p->next)
                if (isColour(p->type) && p->distance > 0.0f && distance3(p->position, centre) <= radius)
                    p->type = colour;
        }
    }
    _postSound(GS_COLLAPSE_COLOR_CLOUD, 1.0f);
}

// A null hit, or one that is neither a colour nor a wild card, still gets the collapse and the
// sound but marks nothing.
void gameServer_Zarvo::_frenzyHit(gamePiece* hit, const float* point)
{
    _newCollapse(point, PT_FRENZY_BULLET);
    if (hit && (isColour(hit->type) || hit->type == PT_WILD_CARD)) {
        hit->flags2 |= PF2_MARKED;
        // In a gauntlet the combo goes on if the neighbours the hit piece leaves behind match, and
        // falls to 0 if they do not. At either end of a chain there is no pair to compare, and the
        // counter stays as it is.
        if (gameModeIsGauntlet(m_progress.gameMode) && hit->previous && hit->next) {
            if (_colorsMatch(hit->previous, hit->next))
                _countCombo();
            else
                m_score.levelStats.comboCounter = 0;
        }
    }
    _postSound(GS_COLLAPSE_FRENZY, 1.0f);
}

// ---- lightning storm ----

namespace {

// Whether a strike may take the piece. Pieces already collapsing or
// marked are left alone whatever their type: striking them again would
// waste the strike.
bool strikeCandidate(const gamePiece* p, const gamePath* path)
{
    if (!isColour(p->type) && p->type != PT_WILD_CARD)
        return false;
    if ((p->flags2 & PF2_MARKED) || p->state == PS_COLLAPSING || p->state == PS_REMOVED)
        return false;
    // The offset counts too: a distance of 2 with an offset of -3 is not yet on the path, so the
    // piece is passed over.
    float d = p->distance + p->distanceOffset;
    if (path)
        path->clampDistance(d);
    return d > 0.0f;
}

}  // namespace

// Strikes one piece, chosen from the smallest group of matching pieces, with ties settled at
// random. It marks the piece and cancels the storm's remaining events when no target is left.
void gameServer_Zarvo::_lightningStrike()
{
    struct Candidate {
        gamePiece* piece;
        int group;
    };
    // Both blocks have room for GAME_PIECE_COUNT entries, the limit the gathering loop keeps to.
    // They are freed at the very end, so an early return added in between would leak them.
    Candidate* list = static_cast<Candidate*>(memAlloc(MEM_TEMPORARY, sizeof(Candidate) * GAME_PIECE_COUNT));
    uint8_t* isCandidate = static_cast<uint8_t*>(memAlloc(MEM_TEMPORARY, GAME_PIECE_COUNT));
    memset(isCandidate, 0, GAME_PIECE_COUNT);
    int count = 0;
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i))
            continue;
        const gamePath* path = _pathOf(i);
        for (gamePiece* p = m_chains[i].head; p && count < GAME_PIECE_COUNT; p = p->next)
            if (strikeCandidate(p, path)) {
                // The group starts at 1 for the piece itself; isCandidate lets the walks below
                // test a neighbour by its index without searching the list.
                list[count++] = {p, 1};
                isCandidate[p->index] = 1;
            }
    }
    if (count == 0) {
        m_scheduler.cancel(2);
    } else {
        int smallest = 0;
        for (int c = 0; c < count; ++c) {
            gamePiece* from = list[c].piece;
            for (int towardsTail = 0; towardsTail < 2; ++towardsTail) {
                // Walks out from the piece in both directions. A vise ends the group, and so does
                // a candidate of another colour, while pieces that are no candidates are stepped
                // over: red, red, a marked blue, red counts as a group of 3. The vise test must
                // come first, or a vise could be stepped over as well.
                for (gamePiece* p = towardsTail ? from->next : from->previous; p;
                     p = towardsTail ? p->next : p->previous) {
                    if (p->state == PS_VISE)
                        break;
                    if (!isCandidate[p->index])
                        continue;
                    if (!_colorsMatch(from, p))
                        break;
                    ++list[c].group;
                }
            }
            if (c == 0 || list[c].group < smallest)
                smallest = list[c].group;
        }
        int ties = 0;
        for (int c = 0; c < count; ++c)
            ties += list[c].group == smallest;
        // The pick counts through the tied pieces in list order. Groups of 2, 1, 3 and 1 have two
        // ties; a pick of 1 passes the second entry and takes the fourth. As at least one entry
        // has the smallest size, struck is set when the loop ends.
        int pick = ties > 1 ? static_cast<int>(randomNext() % static_cast<uint32_t>(ties)) : 0;
        gamePiece* struck = nullptr;
        for (int c = 0; c < count && !struck; ++c)
            if (list[c].group == smallest && pick-- == 0)
                struck = list[c].piece;
        struck->flags2 |= PF2_MARKED;
        _newCollapse(struck->position, PT_LIGHTNING_BOLT);
        _postSound(GS_COLLAPSE_LIGHTNING_BOLT, 1.0f);
        // The sole candidate has just been marked, so later strikes would find nothing.
        if (count == 1)
            m_scheduler.cancel(2);
    }
    memFree(MEM_TEMPORARY, isCandidate);
    memFree(MEM_TEMPORARY, list);
}
