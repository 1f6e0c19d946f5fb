/*
 * Moves rows of balls along the level's paths, one server step at a time. A chain is a linked
 * list: the head is nearest the path start, the tail nearest the hole, and a vise sits behind the
 * balls it pushes. For an active path, updateChains() collapses marked pieces, lets
 * _updateSpawning() add segments, drives vises and scorpions from tail to head, then runs the loss
 * test and updates transforms; the win test comes last. A collapsed piece stays linked while it
 * collapses, so walks have to step over it. The bonus run has its own stepper, _advanceBonusRun(),
 * in which a vise runs back towards the start and lays flares.
 */
#include "game/server/gameserver_zarvo.h"

#include "engine/platform/log.h"
#include "engine/runtime/enenginelink.h"

#include <cstring>

namespace {

// The table is constant while the accelerations come from the level's tuning, so a row names a
// tuning value and its sign, and _setViseEffect() looks the number up.
enum ViseAcceleration { ACC_A, ACC_MINUS_A, ACC_MINUS_A2, ACC_NONE };

// One row per vise effect: target speed, acceleration, duration (0: the
// follower takes over as soon as the target is reached), follower, and
// whether the speed drops to 0 on entry. VE_FAST changes nothing.
struct ViseEffectRow {
    float target;
    ViseAcceleration acceleration;
    float duration;
    int follower;
    int stopsOnEntry;
};
// Indexed directly by effect number, so the rows must stay in the order of the VE_ values.
const ViseEffectRow kViseEffects[VE_COUNT] = {
    {0.0f, ACC_A, 0.0f, VE_NORMAL, 0},
    {1000.0f, ACC_A, 0.0f, VE_LOSING, 0},
    {-1000.0f, ACC_MINUS_A, 0.0f, VE_WINNING, 0},
    {-100.0f, ACC_MINUS_A, 3.0f, VE_REVERSE_STOP, 1},
    {0.0f, ACC_MINUS_A2, 0.0f, VE_NORMAL, 1},
    {0.0f, ACC_A, 3.0f, VE_NORMAL, 0},
    {0.0f, ACC_A, 3.0f, VE_NORMAL, 0},
    {0.0f, ACC_NONE, 0.0f, VE_FAST, 0},
    {0.0f, ACC_NONE, 0.0f, VE_DEBUG_STOP, 0},
};
const float kScorpionTarget = -1500.0f;
const float kScorpionAccelerationFactor = -10.0f;
const float kSlowFactor = 0.3f;
const int kFlareCounter = 8;  // the chain counter of flares laid by the bonus run
const int kFlaresPerPowerup = 20;

// The state is checked too, so a vise that is already collapsing no longer counts as reversing,
// whatever effect it still carries.
bool isReversing(const gamePiece* p)
{
    return p->state == PS_VISE && (p->viseEffect == VE_REVERSE || p->viseEffect == VE_REVERSE_STOP);
}

// A collapsing vise still counts as driving: its segment goes on being stepped until the vise has
// left the list.
bool isDrivingVise(const gamePiece* p)
{
    return p->type == PT_VISE && p->state != PS_REVERSE_VISE;
}

// Cubic Bezier from p0 to p3, where the two lerp values place the inner control points as
// fractions of the way between them. With p0 = 100, p3 = 40, lerp = {0, 1} and t = 0.5 the terms
// are 12.5 + 37.5 + 15 + 5 = 70. Clamping t keeps a distance outside the zone from extrapolating
// the curve.
float bezierSpeed(float p0, float p3, const float* lerp, float t)
{
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const float p1 = p0 + (p3 - p0) * lerp[0];
    const float p2 = p0 + (p3 - p0) * lerp[1];
    const float u = 1.0f - t;
    return p0 * u * u * u + 3.0f * p1 * t * u * u + 3.0f * p2 * t * t * u + p3 * t * t * t;
}

// An empty or negative range gives 0, so a zone of no length reads as its start instead of
// dividing by zero.
float ratio(float num, float den)
{
    return den > 0.0f ? num / den : 0.0f;
}

}  // namespace

// ---- chains as a whole ----

int gameServer_Zarvo::_isPathActive(int path) const
{
    return path >= 0 && path < GAME_PATH_COUNT && (m_levelScript.paths[path].flags & PATH_ENTRY_ACTIVE);
}

void gameServer_Zarvo::_resetChains()
{
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        gameChain& chain = m_chains[i];
        // Pieces still linked go back to the pool rather than being lost.
        while (chain.head)
            _removePiece(&chain, chain.head);
        memset(&chain, 0, sizeof(chain));
        // Must be set before spawning: _spawnChain() refuses a chain whose pathIndex does not
        // match its slot in m_chains.
        chain.pathIndex = i;
        if (_isPathActive(i))
            _spawnChain(&chain);
    }
}

// Adds one segment, the balls first and their vise last. The size comes from the current wave when
// there is one, else from viseGroupCount. A size of 0 still yields a vise, which _testViseReward()
// collapses if it finds no ball in front of it.
void gameServer_Zarvo::_spawnChain(gameChain* chain)
{
    if (chain < m_chains || chain >= m_chains + GAME_PATH_COUNT || chain->pathIndex != chain - m_chains) {
        logWarning("gameServer_Zarvo::_spawnChain(): not a chain of this server.\f");
        return;
    }
    if (!_pathOf(chain->pathIndex))
        return;
    const gameLevelScript& r = m_levelScript;
    const int wave = m_progress.currentWave;
    int32_t size = r.viseGroupCount;
    if (r.waves && wave >= 0 && wave < r.waveCount)
        size = r.waves[wave].segmentSize[chain->pathIndex];
    if (size < 0) {
        logWarning("gameServer_Zarvo::_spawnChain(): segment size %d refused.\f", size);
        size = 0;
    }
    float d = 0.0f;
    gamePiece* first = nullptr;
    int spawned = 0;
    for (; spawned < size; ++spawned) {
        gamePiece* ball = _spawnPiece(chain, d, PS_ROLLING);
        if (!ball)
            break;  // a full pool shortens the segment
        first = first ? first : ball;
    }
    gamePiece* vise = _spawnPiece(chain, d, PS_VISE);
    // If not even one ball could be spawned, the vise is the piece from which the gap flags are
    // refreshed.
    if (first || vise)
        _updateGapFlags(first ? first : vise);
    _postSound(GS_SPAWN_SEGMENT, 1.0f);
    if (m_profile)
        m_profile->addStatistic("SphereGroups", "S1", 1.0f);
    // Counts the balls really created, which is fewer than size when the pool ran out.
    m_score.levelStats.ballsSpawned += spawned;
}

int gameServer_Zarvo::_allChainsEmpty() const
{
    for (int i = 0; i < GAME_PATH_COUNT; ++i)
        if (_isPathActive(i) && m_chains[i].head)
            return 0;
    return 1;
}

void gameServer_Zarvo::_clearStepCounters()
{
    memset(m_stateCounters, 0, sizeof(m_stateCounters));
    for (gameChain& chain : m_chains) {
        // The flare count has to outlive the step: _spawnFlares() compares it with the flares due
        // since the run began, and a zeroed count would lay them again.
        const int32_t flares = chain.stateCounters[kFlareCounter];
        memset(chain.stateCounters, 0, sizeof(chain.stateCounters));
        chain.stateCounters[kFlareCounter] = flares;
        for (gamePiece* p = chain.head; p; p = p->next)
            p->flags3 &= ~PF3_STEP_MARKS;
    }
    memset(m_typePresence, 0, sizeof(m_typePresence));
    // Shots that need no colour on the field are always possible.
    const int always[] = {PT_BOMB, PT_LIGHTNING, PT_WILD_CARD, PT_SEGMENT_BULLET};
    for (int t : always)
        m_typePresence[t] = 1;
    for (int t = PT_COLOR_CLOUD_1; t <= PT_COLOR_CLOUD_9; ++t)
        m_typePresence[t] = 1;
}

void gameServer_Zarvo::updateChains()
{
    _clearStepCounters();
    int scorpionMoved = 0;
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i) || !_pathOf(i))
            continue;
        gameChain* chain = &m_chains[i];
        _removeMarkedPieces(chain, chain->head);
        _updateSpawning(chain);
        int hasVise = 0;
        // Going from tail to head means a segment has already moved when the one behind it is
        // tested for contact. The piece behind is read first because _driveSegment() may hand p
        // back to the pool.
        for (gamePiece* p = chain->tail; p;) {
            gamePiece* behind = p->previous;
            if (p->state == PS_SCORPION) {
                scorpionMoved |= _updateScorpion(chain, p);
            } else if (isDrivingVise(p)) {
                hasVise = 1;
                _driveSegment(chain, p);
            }
            p = behind;
        }
        // Without a vise nothing steps the remaining pieces, so they are dropped. hasVise is set
        // before the vise is driven, so when the last vise is removed in this step its balls go in
        // the next one.
        if (!hasVise)
            while (chain->head)
                _removePiece(chain, chain->head);
        _finishChainStep(chain);
    }
    if (scorpionMoved)
        _postSound(GS_SCORPION_MOVE, 1.0f);
    else
        _stopSound(GS_SCORPION_MOVE);
    if (!(m_activity & AM_WIN_TEST))
        return;
    // The level is won when at least one path is active and the active ones have both finished
    // spawning and run empty. CF_SPAWN_DONE is renewed by _updateSpawning() in the same step, so
    // it cannot be left over from an earlier one.
    int active = 0;
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i))
            continue;
        ++active;
        if (!(m_chains[i].flags & CF_SPAWN_DONE) || m_chains[i].head)
            return;
    }
    if (active)
        onLevelWon();
}

void gameServer_Zarvo::_finishChainStep(gameChain* chain)
{
    int lost = 0;
    // No loss is declared while stateCount() reports a ball being inserted.
    const int testLoss = (m_activity & AM_LOSE_TEST) && stateCount(PS_INSERTING) == 0;
    for (gamePiece* p = chain->head; p; p = p->next) {
        _updateHidden(p);
        if (testLoss && !lost && _loseTest(p)) {
            lost = 1;
            _gotoState("Server_LevelLosing");
        }
        if (m_activity & AM_SWALLOW)
            _testSwallow(p);
        // Collapsing pieces are left out, so a colour whose last balls are vanishing no longer
        // counts as present on the field.
        if (p->state != PS_COLLAPSING && p->type >= 0 && p->type < PT_COUNT)
            ++m_typePresence[p->type];
        _updatePieceTransform(p);
    }
    // The chain count survives as long as some piece of this chain is closing a gap; the first
    // step without one ends the series.
    if (chain->chainCount != 0 && chain->stateCounters[PS_CLOSING] == 0)
        chain->chainCount = 0;
}

// A piece at or past the path's end loses the level unless something behind it may still draw it
// back. A scorpion or a reversing vise anywhere between it and the head is enough to hold the loss
// off.
int gameServer_Zarvo::_loseTest(gamePiece* piece)
{
    const gamePath* path = _pathOf(piece->pathIndex);
    if (!path || piece->distance < path->getTotalLength())
        return 0;
    for (const gamePiece* q = piece; q; q = q->previous)
        if (q->state == PS_SCORPION || isReversing(q))
            return 0;
    // Then only the unbroken run behind the piece matters. A closing piece met in it postpones the
    // loss; reaching the head, a vise or a gap first confirms it.
    for (const gamePiece* q = piece;; q = q->previous) {
        if (!q->previous)
            return 1;
        if (q->state == PS_CLOSING)
            return 0;
        if (q->state == PS_VISE || _hasGap(q->previous, q))
            return 1;
    }
}

// Turns marks into collapses from the given piece up to the tail, and shows one points text at the
// average position of the balls taken. A vise just loses its mark. updateChains() calls it for the
// whole chain, and _driveSegment() again from its vise, to pick up marks set since then.
void gameServer_Zarvo::_removeMarkedPieces(gameChain* chain, gamePiece* first)
{
    int n = 0;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float farthest = 0.0f;
    for (gamePiece* p = first; p; p = p->next) {
        if (!(p->flags2 & PF2_MARKED) || p->state == PS_COLLAPSING || p->state == PS_REMOVED)
            continue;
        p->flags2 &= ~PF2_MARKED;
        if (p->type == PT_VISE)
            continue;
        _collapsePiece(p);
        // The first ball is taken as it is, because one with a negative distance would otherwise
        // lose to the initial 0.
        farthest = n == 0 || p->distance > farthest ? p->distance : farthest;
        for (int k = 0; k < 3; ++k)
            sum[k] += p->position[k];
        ++n;
        gamePiece* next = p->next;
        // Only the first unmarked piece after a collapsed ball is tried. In a run of three marked
        // balls the first two still see a marked neighbour, so the reaction is tried once, from
        // the third.
        if (next && !(next->flags2 & PF2_MARKED) && next->state != PS_COLLAPSING && next->state != PS_REMOVED)
            _tryChainReaction(next);
    }
    if (n == 0)
        return;
    _setCollapsePoint(chain, farthest);
    const float average[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
    _addPointsText(average, n);
}

void gameServer_Zarvo::_updateSpawning(gameChain* chain)
{
    chain->flags &= ~CF_SPAWN_DONE;
    gameLevelStats& stats = m_score.levelStats;
    const gameLevelScript& r = m_levelScript;
    if (m_activity & AM_SEGMENTS) {
        // 30 balls destroyed of a win condition of 120 give 0.25. A win condition of 0 leaves
        // progress at 0, but the test below then ends spawning at once.
        stats.progress = r.winCondition > 0 ? static_cast<float>(stats.ballsDestroyed) / r.winCondition : 0.0f;
        if (stats.ballsDestroyed >= r.winCondition) {
            chain->flags |= CF_SPAWN_DONE;
            return;
        }
        // Searching from the head finds the rearmost segment, the one that has to clear the
        // entrance. A collapsing vise is passed over, so it does not hold back the next segment.
        const gamePiece* vise = chain->head;
        while (vise && !(vise->type == PT_VISE && vise->state == PS_VISE))
            vise = vise->next;
        if (!vise || vise->distance >= r.paths[chain->pathIndex].viseSpawnDistance)
            _spawnChain(chain);
        return;
    }
    // Only a bonus level runs its waves: a normal level's win and losing
    // states also step the chains without segments, and a wave spawned
    // there would hold them forever.
    if (!r.bonusLevel || !_allChainsEmpty())
        return;
    // A bonus level without a spawn sequence ends with its first segments.
    const bool lastWave = r.waveCount < 1 || !r.waves || m_progress.currentWave + 1 >= r.waveCount;
    // With waveCount 3, wave 1 gives 2 >= 3 and play goes on, while wave 2 gives 3 >= 3 and the
    // bonus level ends.
    if (lastWave) {
        _gotoState("Server_BonusWin");
        return;
    }
    // The active paths must be chosen before the reset, which spawns segments just on those that
    // are active.
    _setActivePathsForWave(1);
    _resetChains();
}

// ---- one segment ----

void gameServer_Zarvo::_advanceFlare(gamePiece* flare)
{
    flare->effectTimer += getFrameTime();
    if (flare->effectDuration <= 0.0f) {
        flare->flags2 |= PF2_MARKED;
        return;
    }
    while (flare->effectTimer >= flare->effectDuration) {
        flare->effectTimer -= flare->effectDuration;
        if (++flare->viseEffect >= flare->nextEffect)
            flare->flags2 |= PF2_MARKED;
    }
}

// Steps the vise and the pieces in front of it, up to the next vise. Balls whose own vise has been
// removed are therefore driven by the segment behind them.
void gameServer_Zarvo::_driveSegment(gameChain* chain, gamePiece* vise)
{
    _removeMarkedPieces(chain, vise);
    int viseGone = 0;
    for (gamePiece* p = vise; p;) {
        gamePiece* next = p->next;
        int gone = 0;
        switch (p->state) {
        case PS_ROLLING: _updateRolling(chain, p); break;
        case PS_INSERTING: _updateInserting(chain, p); break;
        case PS_COLLAPSING: gone = _updateCollapsing(chain, p); break;
        case PS_CLOSING: _pullBack(chain, p, 0); break;
        case PS_KNOCKED: _pullBack(chain, p, 1); break;
        case PS_COASTING: _updateCoasting(chain, p); break;
        case PS_VISE: _updateVise(chain, p); break;
        case PS_REMOVED:
            _removePiece(chain, p);
            gone = 1;
            break;
        case PS_FLARE: _advanceFlare(p); break;
        default: break;
        }
        viseGone |= gone && p == vise;
        // A piece that is gone must not be read again, so the neighbour saved before the switch is
        // used. Otherwise next is read afresh, as the update may have changed the list in front of
        // p.
        if (!gone) {
            _settleOffset(p);
            next = p->next;
        }
        if (next && next->type == PT_VISE) {
            // The segment caught up with the one ahead: their vise goes.
            if (!gone && next->state != PS_COLLAPSING && !_hasGap(p, next)) {
                _collapsePiece(next);
                _postSound(GS_COLLAPSE_SCARAB, 1.0f);
                if (m_profile)
                    m_profile->addStatistic("SphereGroups", "S3", 1.0f);
                if (next->next)
                    next->next->flags2 |= PF2_NO_MATCH;
            }
            break;
        }
        p = next;
    }
    // A removed vise is back in the pool and must not be examined.
    if (!viseGone)
        _testViseReward(chain, vise);
}

// Collapses a vise that has no ball left before the next vise or the tail. Balls that are still
// collapsing count as present, so this waits until they have been unlinked. Gems and statistics
// follow only while AM_VISE_REWARD is set.
void gameServer_Zarvo::_testViseReward(gameChain* chain, gamePiece* vise)
{
    if (vise->state != PS_VISE || (vise->flags2 & PF2_FOLLOWS_SWALLOWED))
        return;
    if (vise->next && vise->next->type != PT_VISE)
        return;
    _collapsePiece(vise);
    if (!(m_activity & AM_VISE_REWARD))
        return;
    _spawnGemsForDistance(chain, vise->distance);
    ++m_score.levelStats.visesDestroyed;
    if (m_profile)
        m_profile->addStatistic("SphereGroups", "S2", 1.0f);
}

// ---- vises ----

void gameServer_Zarvo::_setViseEffect(gamePiece* piece, int effect)
{
    if (effect < 0 || effect >= VE_COUNT) {
        logWarning("gameServer_Zarvo::_setViseEffect(): effect %d refused.\f", effect);
        return;
    }
    piece->viseEffect = effect;
    piece->effectTimer = 0.0f;
    // Target speed, acceleration, duration and follower stay those of the previous effect, so that
    // effect's follower still takes over later.
    if (effect == VE_FAST)
        return;
    const gameTuning& t = m_levelScript.tuning;
    // A scorpion runs towards the start: its acceleration is negative too, for instance -500 for a
    // viseAcceleration of 50, and _updateScorpion() caps the speed at the target.
    if (piece->type == PT_SCORPION && effect == VE_NORMAL) {
        piece->targetSpeed = kScorpionTarget;
        piece->acceleration = kScorpionAccelerationFactor * t.viseAcceleration;
        piece->speed = 0.0f;
        piece->nextEffect = VE_NORMAL;
        piece->effectDuration = 0.0f;
        return;
    }
    const ViseEffectRow& row = kViseEffects[effect];
    piece->targetSpeed = row.target;
    switch (row.acceleration) {
    case ACC_A: piece->acceleration = t.viseAcceleration; break;
    case ACC_MINUS_A: piece->acceleration = -t.viseAcceleration; break;
    case ACC_MINUS_A2: piece->acceleration = -t.reverseStopAcceleration; break;
    case ACC_NONE: piece->acceleration = 0.0f; break;
    }
    piece->effectDuration = row.duration;
    piece->nextEffect = row.follower;
    if (row.stopsOnEntry)
        piece->speed = 0.0f;
}

// Follows the pieces in contact from the vise forward and stops before a gap, a collapsing piece
// or another vise. With no ball in contact the vise itself is the front.
gamePiece* gameServer_Zarvo::_segmentFront(gamePiece* vise, int mark)
{
    gamePiece* p = vise;
    while (p->next && p->next->type != PT_VISE && p->next->state != PS_COLLAPSING && !_hasGap(p, p->next))
        p = p->next;
    if (mark)
        p->flags3 |= PF3_FRONT;
    return p;
}

// Splits the path into three zones with a Bezier curve each. A zone ends on the speed the next one
// starts with, so there is no jump at the borders. With the middle zone from 500 to 1500, a
// distance of 1000 gives t = 0.5 there.
float gameServer_Zarvo::_getViseTargetSpeed(const gamePiece* piece) const
{
    const gamePath* path = _pathOf(piece->pathIndex);
    if (!path)
        return 0.0f;
    const gameLevelScript& r = m_levelScript;
    const gamePathEntry& e = r.paths[piece->pathIndex];
    const float d = piece->distance;
    const float s = e.midStartDistance;
    const float end = e.midEndDistance;
    if (d < s)
        return bezierSpeed(r.viseMaxSpeed, r.viseMidMaxSpeed, r.viseSpeedMaxBzLerp, ratio(d, s));
    if (d < end)
        return bezierSpeed(r.viseMidMaxSpeed, r.viseMidMinSpeed, r.viseSpeedMidBzLerp, ratio(d - s, end - s));
    return bezierSpeed(r.viseMidMinSpeed, r.viseMinSpeed, r.viseSpeedMinBzLerp,
        path->getTotalLength() > end ? ratio(d - end, path->getTotalLength() - end) : 1.0f);
}

void gameServer_Zarvo::_updateVise(gameChain* chain, gamePiece* vise)
{
    ++m_stateCounters[PS_VISE];
    ++chain->stateCounters[PS_VISE];
    const gameTuning& tuning = m_levelScript.tuning;
    const gameDifficultySettings& difficulty = m_levelScript.difficulty;
    const float dt = getFrameTime();
    float a = vise->acceleration;
    float target = vise->targetSpeed;
    // A vise thrown backwards first recovers to the target stored by its effect, which is 0 for
    // VE_NORMAL; the speed curve applies once the speed is no longer negative.
    if (vise->speed < 0.0f) {
        a = tuning.backwardAcceleration;
    } else if (vise->viseEffect == VE_STOP) {
        a = vise->speed > target ? -tuning.viseDeceleration : vise->acceleration;
    } else if (vise->viseEffect == VE_NORMAL || vise->viseEffect == VE_SLOW) {
        // The front of the segment, not the vise, sets the speed, so a long segment slows down as
        // soon as its first ball reaches a slower zone.
        target = _getViseTargetSpeed(_segmentFront(vise, 1)) * tuning.viseSpeedFactor;
        if (vise->viseEffect == VE_SLOW) {
            target *= kSlowFactor;
            a = vise->speed > target ? -tuning.viseDeceleration : vise->acceleration;
        }
    }
    float stepScale = difficulty.timescale;
    if (m_activity & AM_INTRO_SPEED) {
        vise->speed = target;
        stepScale *= difficulty.timescaleWarmup;
    }
    const float v = vise->speed;
    if (v != target) {
        float s = v + a * dt;
        // Stops at the target instead of overshooting. It also makes a VE_NORMAL vise that is too
        // fast drop to the target in one step: at speed 80, target 50 and positive acceleration, s
        // is already above 50. VE_SLOW and VE_STOP pass a negative acceleration there and brake
        // gradually.
        if ((a > 0.0f && s > target) || (a < 0.0f && s < target))
            s = target;
        vise->speed = s;
    }
    // The exact comparison works because the clamp above assigns the target itself. The timer runs
    // only at target speed, so a duration of 0 hands over in the same step and one of 3 holds that
    // speed for three seconds first.
    if (vise->speed == target) {
        vise->effectTimer += dt;
        if (vise->effectTimer > vise->effectDuration && vise->nextEffect != vise->viseEffect)
            _setViseEffect(vise, vise->nextEffect);
    }
    // The distance uses the speed from before this step's acceleration. The time scale affects the
    // movement but not the acceleration.
    const float move = stepScale * dt * v;
    if (vise->viseEffect == VE_REVERSE || vise->viseEffect == VE_REVERSE_STOP)
        _reverseChain(chain, vise, move);
    else if (move > 0.0f)
        _pushChain(vise, move);
    else if (move < 0.0f)
        _pullBack(chain, vise, 1);
}

void gameServer_Zarvo::_pushChain(gamePiece* vise, float move)
{
    vise->distance += move;
    _pushRun(vise, 1);
}

void gameServer_Zarvo::_reverseChain(gameChain* chain, gamePiece* vise, float move)
{
    // Once even the foremost piece of the chain is behind the path start there is nothing left to
    // draw back, and the vise returns to normal.
    if (chain->tail && chain->tail->distance < 0.0f) {
        _setViseEffect(vise, VE_NORMAL);
        return;
    }
    gamePiece* front = nullptr;
    for (gamePiece* p = vise->next; p && p->type != PT_VISE; p = p->next)
        front = p;
    if (!front)
        return;  // its balls went into the hole: nothing to pull
    // Here the movement is applied to the segment's last ball and passed on from there, unlike
    // _pushChain(), which starts at the vise.
    front->distance += move;
    _pushRun(front, 0);
}

void gameServer_Zarvo::_setAllVises(int effect)
{
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i))
            continue;
        for (gamePiece* p = m_chains[i].head; p; p = p->next)
            if (p->type == PT_VISE && p->state == PS_VISE)
                _setViseEffect(p, effect);
    }
}

void gameServer_Zarvo::_drainChains()
{
    _setAllVises(VE_LOSING);
}

// ---- scorpions ----

int gameServer_Zarvo::_updateScorpion(gameChain* chain, gamePiece* scorpion)
{
    gamePiece* ahead = scorpion->previous;
    if (!chain->tail || !ahead || !(m_activity & AM_POWERUP_EFFECTS) || scorpion->distance <= 0.0f) {
        _collapsePiece(scorpion);
        return 0;
    }
    if (ahead->type == PT_VISE && ahead->state != PS_COLLAPSING) {
        _collapsePiece(ahead);
        _spawnGemsForDistance(chain, ahead->distance);
        _collapsePiece(scorpion);
        return 0;
    }
    const float dt = getFrameTime();
    scorpion->speed += dt * scorpion->acceleration;
    if (scorpion->speed < scorpion->targetSpeed)
        scorpion->speed = scorpion->targetSpeed;
    scorpion->distance += dt * scorpion->speed;
    const int limit = m_levelScript.tuning.scorpionLimit;
    // One step can cross several pieces: at -1500 and a step of 0.02 it covers 30 units. Pieces
    // that are already collapsing stay linked and are skipped, so they are not counted towards the
    // limit.
    for (gamePiece* p = ahead; p && scorpion->distance < p->distance + p->distanceOffset; p = p->previous) {
        if (p->type == PT_SCORPION)
            continue;
        _onPiecesTouched(p, scorpion);
        if (p->state == PS_COLLAPSING)
            continue;
        if (p->type == PT_VISE) {
            _collapsePiece(p);
            _spawnGemsForDistance(chain, p->distance);
            _collapsePiece(scorpion);
            return 1;
        }
        _collapsePiece(p);
        if (++scorpion->counter >= limit) {
            _collapsePiece(scorpion);
            return 1;
        }
    }
    return 1;
}

// ---- danger ----

int gameServer_Zarvo::_getMostEndangeredPath() const
{
    int best = -1;
    float bestRoom = 0.0f;
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        const gamePath* path = _pathOf(i);
        if (!_isPathActive(i) || !path || !m_chains[i].tail)
            continue;
        const float room = path->getTotalLength() - m_chains[i].tail->distance;
        if (best < 0 || room < bestRoom) {
            best = i;
            bestRoom = room;
        }
    }
    return best;
}

void gameServer_Zarvo::_updateWarnings()
{
    const gameTuning& t = m_levelScript.tuning;
    const float w = t.warningDistance;
    int most = -1;
    float mostDistance = 0.0f;
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        const gamePath* path = _pathOf(i);
        if (!_isPathActive(i) || !path)
            continue;
        gameChain& chain = m_chains[i];
        const gamePiece* tail = chain.tail;
        // A scorpion at the tail is no threat, so the piece behind it is measured instead.
        if (tail && tail->type == PT_SCORPION)
            tail = tail->previous;
        if (tail && tail->distance > path->getTotalLength() - w) {
            chain.flags |= CF_DANGER;
            if (most < 0 || tail->distance > mostDistance) {
                most = i;
                mostDistance = tail->distance;
            }
        } else {
            chain.flags &= ~CF_DANGER;
        }
    }
    if (most >= 0) {
        if (m_heartbeatTimer < m_heartbeatInterval) {
            m_heartbeatTimer += getFrameTime();
        } else {
            for (int i = 0; i < GAME_PATH_COUNT; ++i) {
                if (!_isPathActive(i) || !(m_chains[i].flags & CF_DANGER))
                    continue;
                m_chains[i].flags |= CF_WARNING_SENT;
                enEngineLink::broadcastClientMessage(EV_PATH_WARNING, 0, i, nullptr, nullptr, 0);
            }
            _postSound(GS_WARNING_HEARTBEAT, 1.0f);
            m_heartbeatTimer = 0.0f;
            // f is 1 at the edge of the warning zone and 0 at the path's end. With a warning
            // distance of 400 and 100 left, f is 0.25; heartbeatNear 0.2 and heartbeatFar 1.0 then
            // give an interval of 0.15 + 0.25 = 0.4.
            float f = ratio(_pathOf(most)->getTotalLength() - mostDistance, w);
            f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
            m_heartbeatInterval = t.heartbeatNear * (1.0f - f) + t.heartbeatFar * f;
        }
    }
    _updateWarningSound(most >= 0);
}

// Keeps the warning sound from flickering: after a switch it holds its state for 3.5 seconds. If
// danger ends after one second, the sound stops when the hold runs out; if danger is back by then,
// the pending change is dropped and the sound plays on.
void gameServer_Zarvo::_updateWarningSound(int danger)
{
    warningHoldTimer -= getFrameTime();
    if ((danger != 0) != (warningSoundOn != 0))
        warningChangePending = 1;
    if (!warningChangePending || warningHoldTimer > 0.0f)
        return;
    if ((danger != 0) != (warningSoundOn != 0)) {
        if (danger)
            _postSound(GS_WARNING, 1.0f);
        else
            _stopSound(GS_WARNING);
        warningSoundOn = danger ? 1 : 0;
        warningHoldTimer = 3.5f;
    }
    warningChangePending = 0;
}

// ---- the bonus run after a win ----

void gameServer_Zarvo::_runBonusPath()
{
    const int cursor = m_progress.bonusCursor;
    if (!_isPathActive(cursor) || (m_chains[cursor].flags & CF_BONUS_DONE))
        return;
    float d = 0.0f;
    _spawnPiece(&m_chains[cursor], d, PS_REVERSE_VISE);
}

void gameServer_Zarvo::_advanceBonusRun()
{
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i) || !_pathOf(i))
            continue;
        gameChain* chain = &m_chains[i];
        for (gamePiece* p = chain->head; p;) {
            gamePiece* next = p->next;
            // Marked pieces are unlinked at once here, without the collapse and points text of
            // _removeMarkedPieces().
            if (p->flags2 & PF2_MARKED) {
                _removePiece(chain, p);
                p = next;
                continue;
            }
            if (p->state == PS_FLARE) {
                _advanceFlare(p);
            } else if (p->state == PS_REVERSE_VISE) {
                _updateReverseVise(chain, p);
                if (p->distance <= chain->collapsePoint) {
                    // The distance is saved because gems and score still need it after the vise
                    // has gone back to the pool.
                    const float d = p->distance;
                    _collapsePiece(p);
                    _removePiece(chain, p);
                    _spawnGemsForDistance(chain, d);
                    _addBonusRunScore(chain, d);
                    _postSound(GS_COLLAPSE_BONUS_SCARAB, 1.0f);
                    _stopSound(GS_BONUS_SCARAB_MOVE);
                    p = next;
                    continue;
                }
            }
            _updateHidden(p);
            if (p->state != PS_REVERSE_VISE)
                _updatePieceTransform(p);
            p = next;
        }
    }
}

void gameServer_Zarvo::_updateReverseVise(gameChain* chain, gamePiece* vise)
{
    _postSound(GS_BONUS_SCARAB_MOVE, 1.0f);
    // Flares are laid up to where the vise stood before this move, not up to its new place.
    const float start = vise->distance;
    vise->distance += getFrameTime() * vise->targetSpeed;
    _updatePieceTransform(vise);
    _spawnFlares(chain, start);
}

// Recomputes the flare positions from the path's end in each step and skips the ones already laid.
// With length 1000, a spacing of 30 and from = 900, flares go to 970, 940, 910 and 880; a later
// call with from = 870 adds just 850.
void gameServer_Zarvo::_spawnFlares(gameChain* chain, float from)
{
    const gamePath* path = _pathOf(chain->pathIndex);
    if (!path)
        return;
    int32_t& laid = chain->stateCounters[kFlareCounter];
    float p = path->getTotalLength();
    for (int k = 1; p > from; ++k) {
        const float step =
            _effectiveRadius(PT_VISE_FLARE, _heightScale(chain->pathIndex, path->getHeightAtDistance(p)));
        // Without a positive spacing p would not come down and the loop would not end.
        if (step <= 0.0f)
            return;
        p -= step;
        if (laid >= k)
            continue;
        float d = p;
        gamePiece* flare = _spawnPiece(chain, d, PS_FLARE);
        // The flare has not been counted yet, so the same position is tried again in the next
        // step.
        if (!flare)
            return;
        // Flares 20, 40 and so on of this chain also drop a powerup.
        if (++laid % kFlaresPerPowerup == 0)
            spawnPowerup(flare->position);
    }
}
