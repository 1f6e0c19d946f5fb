/*
 * Moves, joins, matches and removes the pieces of the chains that run along the level's paths, and
 * picks the colours of new pieces and shots. A chain is a linked list whose head is the rearmost
 * piece and whose tail is the foremost, so next leads to greater distances. Per-state handlers
 * change speed and distance, the gap flags say which neighbours are in contact, and
 * PF1_NEEDS_MATCH carries a piece from an insertion or a closed gap to the match test. Matched
 * runs go through the collapsing state and are unlinked by its handler.
 */
#include "game/server/gameserver_zarvo.h"

#include "engine/platform/log.h"
#include "engine/platform/random.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamemode.h"

#include <cmath>
#include <cstring>

namespace {

const float kTwoPi = 6.28318530718f;
const float kPi = 3.14159265359f;
// Pieces closer than this still touch.
const float kTouchSlack = 0.5f;
const float kFlareFrameTime = 0.03333f;
const int kFlareFrames = 8;

bool isColour(int type)
{
    return type >= PT_1 && type <= PT_9;
}

// States that keep their piece out of runs and away from state changes.
bool isFixedState(int state)
{
    return state == PS_COLLAPSING || state == PS_VISE || state == PS_REMOVED || state == PS_SCORPION;
}

bool isViseOrScorpion(const gamePiece* p)
{
    return p->type == PT_VISE || p->type == PT_SCORPION;
}

// std::fmod keeps the sign of its input, so negative results are moved up one turn: -1 becomes
// about 5.28.
float wrapAngle(float a)
{
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

float length3(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float cubicBezier(float p0, float p1, float p2, float p3, float t)
{
    const float u = 1.0f - t;
    return p0 * u * u * u + 3.0f * p1 * t * u * u + 3.0f * p2 * t * t * u + p3 * t * t * t;
}

void toArray(const gamePathPoint& p, float* out)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

}  // namespace

// ---- lookups ----

gamePath* gameServer_Zarvo::_pathOf(int pathIndex) const
{
    if (pathIndex < 0 || pathIndex >= GAME_PATH_COUNT)
        return nullptr;
    gamePath* path = m_levelScript.paths[pathIndex].path;
    return path && path->getNodeCount() > 0 ? path : nullptr;
}

gameChain* gameServer_Zarvo::_chainOf(const gamePiece* piece)
{
    return piece->pathIndex >= 0 && piece->pathIndex < GAME_PATH_COUNT ? &m_chains[piece->pathIndex] : nullptr;
}

float gameServer_Zarvo::_effectiveRadius(int type, float scale)
{
    return svBallCollider::s_pieceRadius(type) * scale * devicePieceScale;
}

// Scale is 1 at height 0 and moves linearly to minScale at the lowest point or maxScale at the
// highest. With a lowest z of -100 and a minScale of 0.8, a piece at -50 gets 0.9. The zero tests
// guard the division.
float gameServer_Zarvo::_heightScale(int pathIndex, float z) const
{
    const gamePath* path = _pathOf(pathIndex);
    if (!path || z == 0.0f)
        return 1.0f;
    const gamePathEntry& entry = m_levelScript.paths[pathIndex];
    if (z < 0.0f) {
        const float t = path->getMinZ() < 0.0f ? z / path->getMinZ() : 0.0f;
        return (1.0f - t) + t * entry.minScale;
    }
    const float t = path->getMaxZ() > 0.0f ? z / path->getMaxZ() : 0.0f;
    return (1.0f - t) + t * entry.maxScale;
}

// ---- states and gaps ----

int gameServer_Zarvo::_setPieceState(gamePiece* piece, int state)
{
    const int now = piece->state;
    if ((now == PS_COLLAPSING || now == PS_VISE) && state != PS_COLLAPSING && state != PS_REMOVED)
        return 0;
    if (now == PS_REMOVED)
        return 0;
    if (now == PS_SCORPION && state != PS_COLLAPSING)
        return 0;
    piece->state = state;
    // Only an inserting piece keeps its motion vector, since that is its remaining way into the
    // chain; entering another state drops it.
    if (state == PS_INSERTING)
        piece->flags |= PF1_NEEDS_MATCH;
    else
        memset(piece->motion, 0, sizeof(piece->motion));
    return 1;
}

// One flag on either side is enough to count as a gap.
int gameServer_Zarvo::_hasGap(const gamePiece* back, const gamePiece* front)
{
    return (back->flags & PF1_GAP_AHEAD) || (front->flags & PF1_GAP_BEHIND);
}

// Reads the gap bits as they stood when _updatePieceTransform last copied them.
int gameServer_Zarvo::_gapMarked(const gamePiece* back, const gamePiece* front)
{
    return (back->flags & PF1_WAS_GAP_AHEAD) || (front->flags & PF1_WAS_GAP_BEHIND);
}

// A wild card matches whatever colour is beside it, but vises, scorpions and pieces in a fixed
// state match nothing.
int gameServer_Zarvo::_colorsMatch(const gamePiece* a, const gamePiece* b)
{
    if (isViseOrScorpion(a) || isViseOrScorpion(b) || isFixedState(a->state) || isFixedState(b->state))
        return 0;
    return a->type == b->type || a->type == PT_WILD_CARD || b->type == PT_WILD_CARD;
}

int gameServer_Zarvo::_piecesSeparated(const gamePiece* back, const gamePiece* front) const
{
    if (back->state == PS_COLLAPSING || front->state == PS_COLLAPSING || back->type == PT_SCORPION ||
        front->type == PT_SCORPION)
        return 1;
    // Compares edge to edge: with two radii of 16, centres 32.4 apart still touch and centres 33
    // apart are separated.
    return (front->distance - back->distance) - (_pieceRadius(back) + _pieceRadius(front)) > kTouchSlack;
}

// Refreshes the link to the next piece and every link behind it down to the head. Links further
// ahead are left as they are, so a full refresh has to start at the tail.
void gameServer_Zarvo::_updateGapFlags(gamePiece* piece)
{
    auto classify = [this](gamePiece* back, gamePiece* front) {
        if (_piecesSeparated(back, front)) {
            back->flags |= PF1_GAP_AHEAD;
            front->flags |= PF1_GAP_BEHIND;
        } else {
            back->flags &= ~PF1_GAP_AHEAD;
            front->flags &= ~PF1_GAP_BEHIND;
        }
    };
    if (piece->next)
        classify(piece, piece->next);
    else
        piece->flags |= PF1_GAP_AHEAD;
    gamePiece* p = piece;
    for (; p->previous; p = p->previous)
        classify(p->previous, p);
    p->flags |= PF1_GAP_BEHIND;
}

// ---- spawning ----

int gameServer_Zarvo::_generateSpawnColor()
{
    const gameLevelScript& r = m_levelScript;
    const int previous = m_progress.lastSpawnColor;
    // A damaged range would divide by zero; such a level has no streaks.
    if (previous != -1 && r.difficulty.spawnStreakRange > 0 &&
        static_cast<int64_t>(randomNext() % static_cast<uint32_t>(r.difficulty.spawnStreakRange)) < r.spawnStreak)
        return previous;
    int allowed = 0;
    for (int t = 0; t < PT_COUNT; ++t)
        allowed += r.spawnColor[t] ? 1 : 0;
    int chosen = PT_1;
    if (allowed == 0) {
        logWarning("gameServer_Zarvo::_generateSpawnColor(): the level allows no spawn colour.\f");
    } else {
        const uint32_t total = static_cast<uint32_t>(allowed) * 1000u;
        for (int attempt = 0; attempt < 10; ++attempt) {
            const uint32_t draw = randomNext() % total;
            uint32_t sum = 0;
            for (int t = 0; t < PT_COUNT; ++t) {
                if (!r.spawnColor[t])
                    continue;
                // With three allowed types the draw lies in 0 to 2999; 1500 passes over the first
                // type at 1000 and picks the second at 2000.
                sum += 1000u;
                if (sum >= draw) {
                    chosen = t;
                    break;
                }
            }
            // A repeat of the previous colour is drawn again, but after ten attempts it is
            // accepted. With a single allowed type there is nothing else to draw.
            if (chosen != previous || allowed == 1)
                break;
        }
    }
    m_progress.lastSpawnColor = chosen;
    return chosen;
}

// On entry d is where the new piece's front edge goes, and on return it is the rear edge, ready
// for the next piece behind. With d at 100 and a radius of 16 the centre lands on 84 and d becomes
// 68. When there is no path or no piece to allocate, the result is null and d is unchanged.
gamePiece* gameServer_Zarvo::_spawnPiece(gameChain* chain, float& d, int state)
{
    gamePath* path = _pathOf(chain->pathIndex);
    if (!path)
        return nullptr;
    gamePiece* piece = _allocPiece(chain);
    if (!piece)
        return nullptr;
    const gameTuning& tuning = m_levelScript.tuning;
    switch (state) {
    case PS_SCORPION:
        // Scorpions enter at the tail end of the chain.
        if (chain->tail != piece) {
            chain->head = piece->next;
            chain->head->previous = nullptr;
            piece->next = nullptr;
            piece->previous = chain->tail;
            chain->tail->next = piece;
            chain->tail = piece;
        }
        piece->type = PT_SCORPION;
        _setViseEffect(piece, VE_NORMAL);
        break;
    case PS_REVERSE_VISE:
        piece->type = PT_VISE;
        // Replaces the caller's d, since this vise starts at the far end of the path.
        d = path->getTotalLength();
        _setViseEffect(piece, VE_WINNING);
        break;
    case PS_VISE:
        piece->type = PT_VISE;
        _setViseEffect(piece, VE_NORMAL);
        piece->speed = 0.0f;
        piece->targetSpeed = 0.0f;
        piece->acceleration = tuning.viseAcceleration;
        break;
    case PS_FLARE:
        piece->type = PT_VISE_FLARE;
        piece->viseEffect = 0;
        piece->nextEffect = kFlareFrames;
        piece->effectTimer = 0.0f;
        piece->effectDuration = kFlareFrameTime;
        break;
    default: piece->type = _generateSpawnColor(); break;
    }
    _setPieceState(piece, state);
    piece->pathIndex = chain->pathIndex;
    piece->distance = d;
    // The scale must be known before the next lines, as the piece radius depends on it.
    piece->scale = _heightScale(piece->pathIndex, path->getHeightAtDistance(_distanceAhead(piece, 0.0f)));
    // A d of exactly 0 puts the centre itself on the path start, and a scorpion also keeps its
    // centre on d.
    if (d != 0.0f && piece->type != PT_SCORPION)
        piece->distance -= _pieceRadius(piece);
    d = piece->distance - _pieceRadius(piece);
    if (isColour(piece->type))
        piece->rollAngle = static_cast<float>(randomNext() % 1000000u) / 1000000.0f * kTwoPi;
    _placeNewPiece(piece);
    return piece;
}

void gameServer_Zarvo::_placeNewPiece(gamePiece* piece)
{
    for (float& last : piece->lastDistances)
        last = piece->distance;
    _updatePieceTransform(piece);
    // _updatePieceTransform has just saved the position from before placement as the previous one;
    // this overwrites it, so a new piece shows no jump.
    memcpy(piece->previousPosition, piece->position, sizeof(piece->position));
    _updateHidden(piece);
}

// ---- per-step handlers ----

namespace {

// Both the server's and the chain's per-step count of a state.
void countState(int32_t* serverCounts, gameChain* chain, int state)
{
    if (state < 0 || state >= GAME_PIECE_STATE_COUNT)
        return;
    ++serverCounts[state];
    ++chain->stateCounters[state];
}

}  // namespace

void gameServer_Zarvo::_updateRolling(gameChain* chain, gamePiece* piece)
{
    countState(m_stateCounters, chain, PS_ROLLING);
    // Gaps are pulled shut only while this activity bit is set; without it the piece is just
    // counted.
    if (!(m_activity & AM_GAP_CLOSE))
        return;
    piece->flags2 &= ~PF2_NO_MATCH;
    gamePiece* behind = piece->previous;
    if (!behind || !_hasGap(behind, piece))
        return;
    // A piece is drawn back to a vise whatever its colour, and to other pieces only if the colours
    // match.
    if (behind->type != PT_VISE && !_colorsMatch(behind, piece))
        return;
    piece->flags |= PF1_NEEDS_MATCH;
    // The pull starts in the same step, so the piece is counted as rolling and, in _pullBack, as
    // closing too.
    if (_setPieceState(piece, PS_CLOSING))
        _pullBack(chain, piece, 0);
}

// Shrinks the motion vector, which is the offset still to cover, by a fixed length per step. With
// 10 left and 4 per step it goes to 6, 2 and then -2, and the change of sign ends the insertion.
void gameServer_Zarvo::_updateInserting(gameChain* chain, gamePiece* piece)
{
    countState(m_stateCounters, chain, PS_INSERTING);
    const float dt = getFrameTime();
    const float remaining = length3(piece->motion);
    float before[3];
    memcpy(before, piece->motion, sizeof(before));
    if (remaining > 0.0f) {
        const float k = _insertionSpeed() * dt / remaining;
        for (int i = 0; i < 3; ++i)
            piece->motion[i] -= piece->motion[i] * k;
    }
    const float diameter = 2.0f * svBallCollider::s_pieceRadius(piece->type) * devicePieceScale;
    float t = diameter > 0.0f ? length3(piece->motion) / diameter : 0.0f;
    t = t > 1.0f ? 1.0f : t;
    const float from = piece->scale;
    const float span = 1.0f - from;
    // The control points are evenly spaced, so the curve is practically a straight line. For a
    // scale of 0.7 it gives 1 at a full diameter away, 0.85 at half and 0.7 on arrival.
    piece->insertionScale = cubicBezier(from, from + span * 0.3333f, from + span * 0.6666f, 1.0f, t);
    bool crossed = remaining == 0.0f;
    for (int i = 0; i < 3; ++i)
        crossed =
            crossed || (before[i] > 0.0f && piece->motion[i] <= 0.0f) || (before[i] < 0.0f && piece->motion[i] >= 0.0f);
    if (!crossed)
        return;
    memset(piece->motion, 0, sizeof(piece->motion));
    _setPieceState(piece, PS_ROLLING);
    // Both marks are needed by _testMatch: the first makes the piece due for a test, the second
    // tells that it came from a shot.
    piece->flags |= PF1_NEEDS_MATCH;
    piece->flags2 |= PF2_INSERTED;
}

// Unlinks the piece and returns 1, after which the caller must not use it. While part of a run is
// still collapsing its members match nothing, so the pieces on both sides are compared when the
// last member goes; if they match, the one ahead starts closing.
int gameServer_Zarvo::_updateCollapsing(gameChain* chain, gamePiece* piece)
{
    countState(m_stateCounters, chain, PS_COLLAPSING);
    gamePiece* behind = piece->previous;
    gamePiece* ahead = piece->next;
    if (behind && ahead && _colorsMatch(behind, ahead)) {
        ahead->flags |= PF1_NEEDS_MATCH;
        _setPieceState(ahead, PS_CLOSING);
    }
    _removePiece(chain, piece);
    return 1;
}

// Sets the pieces ahead edge to edge with the given one until the first flagged gap. From 100 with
// radii of 16 the next ones land on 132 and 164. A scorpion keeps its distance but is marked, and
// the walk goes on past it.
void gameServer_Zarvo::_carryRun(gamePiece* from, int markBits)
{
    for (gamePiece* p = from; p->next && !_hasGap(p, p->next); p = p->next) {
        gamePiece* n = p->next;
        if (n->type != PT_SCORPION)
            n->distance = p->distance + _pieceRadius(p) + _pieceRadius(n);
        n->flags3 |= markBits;
    }
}

// Moves a piece and the run it carries, either closing towards the piece behind or sliding back
// after a knock. A closing piece gathers backward speed; a knocked one starts with backward speed,
// loses it and rolls again once the speed turns positive. On contact the piece stops and passes a
// knock to the run behind.
void gameServer_Zarvo::_pullBack(gameChain* chain, gamePiece* piece, int knocked)
{
    const float dt = getFrameTime();
    const float pull = m_levelScript.tuning.pullBackAcceleration;
    const int isVise = piece->state == PS_VISE;
    if (!knocked) {
        countState(m_stateCounters, chain, PS_CLOSING);
        // The tail is the foremost piece, so a negative distance there means the whole chain is
        // still before the path start.
        if (chain->tail && chain->tail->distance < 0.0f)
            piece->speed = 0.0f;
    } else if (!isVise) {
        countState(m_stateCounters, chain, PS_KNOCKED);
    }
    piece->flags3 |= PF3_ROLLING_BACK;
    piece->distance += piece->speed * dt;
    if (!isVise && piece->type != PT_SCORPION)
        piece->speed += (knocked ? pull : -pull) * dt;
    _carryRun(piece, PF3_CARRIED);
    if (knocked && !isVise && piece->speed > 0.0f) {
        piece->speed = 0.0f;
        _setPieceState(piece, PS_ROLLING);
    }

    gamePiece* behind = piece->previous;
    // Collapsing pieces are about to go, so contact is measured against the first piece behind
    // them.
    while (behind && behind->state == PS_COLLAPSING)
        behind = behind->previous;
    if (!behind)
        return;
    const float gap = (piece->distance - behind->distance) - (_pieceRadius(piece) + _pieceRadius(behind));
    if (gap > 0.0f && _hasGap(behind, piece))
        return;
    if (gap < 0.0f) {
        // Undoes an overlap by moving forward: with a gap of -3 the piece advances by 3 and its
        // run is set against it again.
        piece->distance -= gap;
        _carryRun(piece, PF3_CARRIED);
    }
    // Saved before the speed is cleared, because a reversing vise takes it over below.
    const float rollingSpeed = piece->speed;
    piece->speed = 0.0f;
    _setPieceState(piece, PS_ROLLING);
    _onPiecesTouched(behind, piece);
    // The touching run behind is knocked back from its rearmost piece.
    gamePiece* rear = behind;
    // Uses measured distances instead of the gap flags, which may not yet reflect the moves made
    // in this step.
    while (rear->previous && !_piecesSeparated(rear->previous, rear))
        rear = rear->previous;
    const bool reversing =
        rear->state == PS_VISE && (rear->viseEffect == VE_REVERSE || rear->viseEffect == VE_REVERSE_STOP);
    if (reversing && chain->chainCount <= 1) {
        rear->speed = rollingSpeed;
        return;
    }
    // The knock grows with the chain count: 1 gives -200, 3 gives -600, and from 5 on it stays at
    // -1000.
    float kick = -200.0f * (chain->chainCount > 1 ? static_cast<float>(chain->chainCount) : 1.0f);
    rear->speed = kick < -1000.0f ? -1000.0f : kick;
    // A vise refuses this state and remains a vise, but it keeps the speed just given.
    _setPieceState(rear, PS_KNOCKED);
}

// Passes a push from piece to piece, ahead or behind, placing each edge to edge with the last. It
// ends at the end of the chain or at the first pair out of contact, whose gap flags are then set.
void gameServer_Zarvo::_pushRun(gamePiece* from, int towardsTail)
{
    for (gamePiece* p = from;;) {
        gamePiece* q = towardsTail ? p->next : p->previous;  // the piece moved along
        if (!q)
            return;
        gamePiece* back = towardsTail ? p : q;
        gamePiece* front = towardsTail ? q : p;
        if (!_touchesForPush(back, front)) {
            back->flags |= PF1_GAP_AHEAD;
            front->flags |= PF1_GAP_BEHIND;
            return;
        }
        const float span = _pieceRadius(p) + _pieceRadius(q);
        // A scorpion is not moved by the push, but the walk continues from its own distance.
        if (q->type != PT_SCORPION)
            q->distance = towardsTail ? p->distance + span : p->distance - span;
        q->flags3 |= PF3_PUSHED;
        if (q->state != PS_COLLAPSING)
            _onPiecesTouched(back, front);
        p = q;
    }
}

int gameServer_Zarvo::_touchesForPush(const gamePiece* back, const gamePiece* front) const
{
    // A pair without a flagged gap stays in contact whatever its distance, because one of them may
    // have moved already in this step. A flagged pair is measured, so a run that catches up with
    // another starts pushing it.
    if (!_hasGap(back, front))
        return 1;
    if (back->state == PS_COLLAPSING || front->state == PS_COLLAPSING || back->type == PT_SCORPION ||
        front->type == PT_SCORPION)
        return 0;
    return (front->distance - back->distance) - (_pieceRadius(back) + _pieceRadius(front)) <= kTouchSlack;
}

void gameServer_Zarvo::_updateCoasting(gameChain* chain, gamePiece* piece)
{
    countState(m_stateCounters, chain, PS_COASTING);
    const float dt = getFrameTime();
    // Braking is 200 per second, so a speed of 50 is used up in a quarter of a second and the
    // piece then rolls normally.
    piece->speed -= 200.0f * dt;
    if (piece->speed < 0.0f) {
        piece->speed = 0.0f;
        _setPieceState(piece, PS_ROLLING);
    }
    if (piece->type != PT_SCORPION)
        piece->distance += piece->speed * dt;
    _pushRun(piece, 1);
}

float gameServer_Zarvo::_insertionSpeed() const
{
    // Modes without shots carry no insertion speed; a ball still sliding in
    // then finishes at the normal mode's.
    const float speed = m_score.shooter.modeValue;
    return speed > 0.0f ? speed : m_levelScript.tuning.shooterModes[2].modeValue;
}

// Brings a negative offset, left by _pushInserted, back towards 0, but only while the piece
// overlaps the one behind. An offset of -6 with 4 per step goes to -2 and then to 0, where it is
// clamped.
void gameServer_Zarvo::_settleOffset(gamePiece* piece)
{
    if (piece->state == PIECE_STATE_FREE || piece->distanceOffset >= 0.0f)
        return;
    gamePiece* behind = piece->previous;
    const gamePath* path = _pathOf(piece->pathIndex);
    if (!behind || !path)
        return;
    const float a = _distanceAhead(behind, 0.0f);
    const float b = _distanceAhead(piece, 0.0f);
    // Across a join the straight distance between two points says nothing about contact, so the
    // pair is taken as overlapping without measuring.
    bool overlaps = path->hasJoinBetween(a, b) != 0;
    if (!overlaps) {
        gamePathPoint pa, pb;
        path->getPointAtDistance(pa, a);
        path->getPointAtDistance(pb, b);
        // Motion is included so that a ball still sliding in is measured where it currently is,
        // not at its place in the chain.
        const float dx = (pb.x + piece->motion[0]) - (pa.x + behind->motion[0]);
        const float dy = (pb.y + piece->motion[1]) - (pa.y + behind->motion[1]);
        const float dz = (pb.z + piece->motion[2]) - (pa.z + behind->motion[2]);
        overlaps = std::sqrt(dx * dx + dy * dy + dz * dz) + kTouchSlack < _pieceRadius(piece) + _pieceRadius(behind);
    }
    if (!overlaps)
        return;
    piece->distanceOffset += _insertionSpeed() * getFrameTime();
    if (piece->distanceOffset > 0.0f)
        piece->distanceOffset = 0.0f;
}

// Derives position, direction, scale, heading and roll from the distance, and shifts the distance
// history by one entry. A second call without movement makes the last step zero and overwrites the
// remembered gap bits with the current ones.
void gameServer_Zarvo::_updatePieceTransform(gamePiece* piece)
{
    const gamePath* path = _pathOf(piece->pathIndex);
    if (!path)
        return;
    memcpy(piece->previousPosition, piece->position, sizeof(piece->position));
    piece->lastDistances[2] = piece->lastDistances[1];
    piece->lastDistances[1] = piece->lastDistances[0];
    piece->lastDistances[0] = piece->distance;
    // The remembered gap bits lie two places above the current ones, so a shift by 2 copies them;
    // the old ones have to be cleared first.
    piece->flags = static_cast<uint8_t>((piece->flags & ~(PF1_WAS_GAP_AHEAD | PF1_WAS_GAP_BEHIND)) |
        ((piece->flags & (PF1_GAP_AHEAD | PF1_GAP_BEHIND)) << 2));
    const float at = _distanceAhead(piece, 0.0f);
    gamePathPoint point, direction;
    path->getPointAtDistance(point, at);
    path->getDirectionAtDistance(direction, at);
    toArray(point, piece->position);
    toArray(direction, piece->direction);
    if (piece->state != PS_INSERTING)
        piece->scale = _heightScale(piece->pathIndex, point.z);
    // Rounding can push x slightly past 1, where acos has no result, so it is clamped. acos covers
    // only half a turn, and a negative y selects the other half: direction (0, -1) gives three
    // quarters of a turn.
    float angle = std::acos(direction.x < -1.0f ? -1.0f : direction.x > 1.0f ? 1.0f : direction.x);
    if (direction.y < 0.0f)
        angle = kTwoPi - angle;
    float heading = angle - kPi * 0.5f;
    if (piece->state == PS_REVERSE_VISE)
        heading += kPi;
    piece->heading = wrapAngle(heading);
    if (piece->type >= 0 && piece->type < PT_BOMB) {
        const float step = piece->lastDistances[0] - piece->lastDistances[1];
        const float radius = _pieceRadius(piece);
        // Travelling two radii turns the ball by half a turn. The radius test avoids a division by
        // zero.
        if (radius > 0.0f)
            piece->rollAngle = wrapAngle(piece->rollAngle + step * (kPi * 0.5f) / radius);
    }
}

void gameServer_Zarvo::_updateHidden(gamePiece* piece)
{
    const gamePath* path = _pathOf(piece->pathIndex);
    if (!path)
        return;
    const float at = _distanceAhead(piece, 0.0f);
    if (path->isHiddenAtDistance(at)) {
        piece->flags |= PF1_HIDDEN;
        piece->hiddenDepth = path->getHiddenFraction(at, _pieceRadius(piece));
    } else {
        piece->flags &= ~PF1_HIDDEN;
        piece->hiddenDepth = 0.0f;
    }
}

// Marks a piece that has reached the path's end as removed, without unlinking it here. Nothing is
// swallowed while a shot is sliding in, and scorpions are left alone.
void gameServer_Zarvo::_testSwallow(gamePiece* piece)
{
    const gamePath* path = _pathOf(piece->pathIndex);
    if (!path || stateCount(PS_INSERTING) != 0 || piece->distance < path->getTotalLength())
        return;
    if (piece->state == PS_REMOVED || piece->state == PS_SCORPION)
        return;
    _setPieceState(piece, PS_REMOVED);
    memset(piece->motion, 0, sizeof(piece->motion));
    if (piece->previous)
        piece->previous->flags2 |= PF2_FOLLOWS_SWALLOWED;
}

// ---- bullet colours ----

int gameServer_Zarvo::_generateBulletType(int player, int forceNormal)
{
    if (!forceNormal) {
        for (int i = 0; i < GAME_PATH_COUNT; ++i)
            if (_isPathActive(i) && (m_chains[i].flags & CF_DANGER))
                return _generateBulletType_Warning();
    }
    const int current = player == 0 ? _currentBullet().type : -1;
    uint32_t total = 0;
    for (int c = 0; c < GAME_COLOR_COUNT; ++c)
        if (m_typePresence[c] > 0)
            total += c == current ? 100u : 1000u;
    // With no colour present the spawn rule decides, which also updates the last spawn colour.
    if (total == 0)
        return _generateSpawnColor();
    const uint32_t draw = randomNext() % total;
    uint32_t sum = 0;
    for (int c = 0; c < GAME_COLOR_COUNT; ++c) {
        if (m_typePresence[c] <= 0)
            continue;
        sum += c == current ? 100u : 1000u;
        if (sum >= draw)
            return c;
    }
    return GAME_COLOR_COUNT - 1;
}

// Favours the colours near the front of the most endangered chain, as counted from a start piece
// found by walking back from the tail.
int gameServer_Zarvo::_generateBulletType_Warning()
{
    const int path = _getMostEndangeredPath();
    if (path < 0) {
        logInfo("gameServer_Zarvo::_generateBulletType_Warning(): Failsafe case occurring.\f");
        return _generateBulletType(-1, 1);
    }
    uint32_t sums[GAME_COLOR_COUNT] = {};
    gamePiece* start = m_chains[path].tail;
    for (int steps = 0; start && steps < 9; ++steps) {
        // The walk ends at the piece directly in front of a vise, or after nine moves.
        if (start->previous && start->previous->state == PS_VISE)
            break;
        start = start->previous;
    }
    // Numbers rise towards the tail and add up per colour, so with ten pieces the foremost adds 10
    // and the rearmost 1. Pieces that are not coloured use up a number without adding weight.
    uint32_t number = 1;
    for (gamePiece* p = start; p; p = p->next, ++number)
        if (isColour(p->type))
            sums[p->type] += number;
    // The first ten values of the draw are reserved for the normal choice, which keeps the total
    // above zero even when no colour was counted.
    uint32_t total = 10;
    for (uint32_t s : sums)
        total += 250u * s;
    const uint32_t draw = randomNext() % total;
    if (draw <= 9)
        return _generateBulletType(-1, 1);
    uint32_t running = 10;
    for (int c = 0; c < GAME_COLOR_COUNT; ++c) {
        if (!sums[c])
            continue;
        running += 250u * sums[c];
        if (running >= draw)
            return c;
    }
    return _generateBulletType(-1, 1);
}

// ---- matching ----

void gameServer_Zarvo::_testPendingMatches()
{
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!_isPathActive(i))
            continue;
        // Only rolling pieces are tested; one that is closing or sliding in keeps its mark until
        // it rolls again.
        for (gamePiece* p = m_chains[i].head; p; p = p->next)
            if (p->state == PS_ROLLING && (p->flags & PF1_NEEDS_MATCH))
                _testMatch(p);
    }
}

namespace {

// -1: the neighbour is still sliding in; 1: it joins the run; 0: it ends it.
int joinsRun(const gamePiece* a, const gamePiece* b)
{
    if (b->state == PS_INSERTING)
        return -1;
    if (isViseOrScorpion(a) || isViseOrScorpion(b) || isFixedState(a->state) || isFixedState(b->state))
        return 0;
    return a->type == b->type || a->type == PT_WILD_CARD || b->type == PT_WILD_CARD;
}

}  // namespace

// Collects the run of matching pieces on both sides and collapses it if it is long enough. Returns
// 1 after a collapse, 0 when the run is settled without one, and -1 when it cannot be judged yet.
// With -1 the marks stay set, so the test is repeated.
int gameServer_Zarvo::_testMatch(gamePiece* piece)
{
    // Read before the marks are cleared below, since the score handling still needs it.
    const int fromShot = (piece->flags2 & PF2_INSERTED) != 0;
    // Without a shot, a piece directly in front of a vise does not collapse its run.
    const int suppressed =
        (piece->flags2 & PF2_NO_MATCH) || (!fromShot && piece->previous && piece->previous->state == PS_VISE);
    int n = 1;
    gamePiece* rear = piece;
    for (int j; rear->previous && (j = joinsRun(rear, rear->previous)) != 0; rear = rear->previous) {
        if (j < 0)
            return -1;
        ++n;
    }
    gamePiece* front = piece;
    for (int j; front->next && (j = joinsRun(front, front->next)) != 0; front = front->next) {
        if (j < 0)
            return -1;
        ++n;
    }
    for (gamePiece* p = rear; p != front; p = p->next)
        if (_hasGap(p, p->next))
            return -1;
    for (gamePiece* p = rear;; p = p->next) {
        // Another piece with its own pending test keeps its marks, and so does a wild card;
        // otherwise a second shot in the same run would lose its mark as a shot.
        if (p->type != PT_WILD_CARD && (p == piece || !(p->flags & PF1_NEEDS_MATCH))) {
            p->flags &= ~PF1_NEEDS_MATCH;
            p->flags2 &= ~PF2_INSERTED;
        }
        if (p == front)
            break;
    }
    // With a minimum of 3, one match on each side of the tested piece is enough.
    if (n >= m_levelScript.difficulty.minCollapseCount && !suppressed) {
        gamePiece* after = front->next;
        for (gamePiece* p = rear; p != after; p = p->next)
            _collapsePiece(p);
        gameChain* chain = _chainOf(piece);
        if (chain)
            _onGroupCollapsed(chain, piece, rear, front, n, fromShot);
        return 1;
    }
    // A shot that collapses nothing ends the combo. In the gauntlet modes any settled test without
    // a collapse does so.
    if (fromShot || gameModeIsGauntlet(m_progress.gameMode))
        m_score.levelStats.comboCounter = 0;
    return 0;
}

// ---- insertion of a shot ----

namespace {

phyVector2 pointAt(const gamePath* path, float d)
{
    gamePathPoint p;
    path->getPointAtDistance(p, d);
    return {p.x, p.y};
}

}  // namespace

// Tells on which side of the ball a shot struck, by comparing the path direction with the line
// from the contact point to the ball's centre. Returns 1 for the rear side, and also when the ball
// has no path.
int gameServer_Zarvo::_isHitFromBehind(const float* point, const gamePiece* ball, float shotRadius) const
{
    const gamePath* path = _pathOf(ball->pathIndex);
    if (!path)
        return 1;
    const phyVector2 at = {ball->position[0], ball->position[1]};
    const phyVector2 e = phyNormalize(phySub(pointAt(path, _distanceAhead(ball, 0.01f)), at));
    const phyVector2 w = phyNormalize(phySub(at, phyVector2 {point[0], point[1]}));
    if (phyDot(e, w) >= 0.0f)
        return 1;
    const float d = ball->distance + _pieceRadius(ball) + shotRadius;
    const phyVector2 f = phyNormalize(phySub(pointAt(path, d + 0.01f), pointAt(path, d)));
    // On a bend the direction at the place just ahead is averaged in, so a shot on the inner or
    // outer side is judged against the bisector. On a straight path this repeats the first test.
    return phyDot(phyNormalize(phyAdd(e, f)), w) >= 0.0f ? 1 : 0;
}

// Turns a shot into a chain piece beside the ball it hit and starts its slide into place. The
// chain must belong to the given array and the ball to that chain, otherwise the result is null
// and nothing is changed.
gamePiece* gameServer_Zarvo::_insertBullet(
    gameChain* chains, const gameBullet* shot, gameChain* chain, gamePiece* hit, int towardsStart, int type)
{
    if (!chains || !shot || !chain || !hit || chain < chains || chain >= chains + GAME_PATH_COUNT ||
        hit->pathIndex != chain->pathIndex || !(hit->flags & PF1_LIVE) || !_pathOf(chain->pathIndex)) {
        logWarning("gameServer_Zarvo::_insertBullet(): no chain ball to insert next to.\f");
        return nullptr;
    }
    gamePiece* piece = _allocPiece(chain);
    if (!piece)
        return nullptr;
    // The pool links new pieces at the head; a shot goes next to its ball.
    _unlinkPiece(chain, piece);
    piece->type = type;
    _setPieceState(piece, PS_INSERTING);
    // Counted here at once, because the handler that counts inserting pieces has not yet run for
    // this one.
    ++m_stateCounters[PS_INSERTING];
    piece->insertionScale = 1.0f;
    // A vise takes the new piece on its front side, whichever side was struck.
    if (towardsStart && hit->type != PT_VISE)
        _insertTowardsStart(chain, piece, hit, shot);
    else
        _insertTowardsEnd(chain, piece, hit, shot);
    ++chain->stateCounters[PS_INSERTING];
    _soundInsertion(piece);
    return piece;
}

// Takes the piece out of the list and clears its links, but does not release it; _insertBullet
// links it again elsewhere.
void gameServer_Zarvo::_unlinkPiece(gameChain* chain, gamePiece* piece)
{
    if (piece->previous)
        piece->previous->next = piece->next;
    else
        chain->head = piece->next;
    if (piece->next)
        piece->next->previous = piece->previous;
    else
        chain->tail = piece->previous;
    piece->next = piece->previous = nullptr;
}

// The two neighbours must be adjacent, or the pieces between them would be lost from the list. A
// null neighbour makes the piece the head or the tail.
void gameServer_Zarvo::_linkBetween(gameChain* chain, gamePiece* piece, gamePiece* behind, gamePiece* ahead)
{
    piece->previous = behind;
    piece->next = ahead;
    if (behind)
        behind->next = piece;
    else
        chain->head = piece;
    if (ahead)
        ahead->previous = piece;
    else
        chain->tail = piece;
}

// Makes room from the given piece forwards, stopping at the first pair with enough space. The
// caller must have made sure that the path exists.
void gameServer_Zarvo::_pushInserted(gamePiece* from)
{
    const gamePath* path = _pathOf(from->pathIndex);
    for (gamePiece* x = from; x && x->previous; x = x->next) {
        const gamePiece* y = x->previous;
        const float needed = _pieceRadius(x) + _pieceRadius(y);
        const float actual = path->getDistanceBetween(y->distance, x->distance);
        if (actual >= needed)
            return;
        if (x->type == PT_SCORPION)
            continue;
        // What the distance gains the offset loses: with 32 needed and 20 found, they change by 12
        // and -12. Their sum stays the same, and _settleOffset works the offset off over the next
        // steps.
        x->distance += needed - actual;
        x->distanceOffset -= needed - actual;
    }
}

// The distance has to be set before this call, since the piece is placed from it. Motion then
// holds the way back to the shot, so position plus motion begins where the shot was.
void gameServer_Zarvo::_startInsertedMotion(gamePiece* piece, const phyVector2& from)
{
    piece->distanceOffset = 0.0f;
    _placeNewPiece(piece);
    piece->motion[0] = from.x - piece->position[0];
    piece->motion[1] = from.y - piece->position[1];
    piece->motion[2] = 0.0f;
}

void gameServer_Zarvo::_insertTowardsStart(gameChain* chain, gamePiece* piece, gamePiece* hit, const gameBullet* shot)
{
    const gamePath* path = _pathOf(chain->pathIndex);
    gamePiece* behind = hit->previous;
    // The new piece has no scale of its own yet, so it borrows that of the ball it hit.
    const float rN = _effectiveRadius(piece->type, hit->scale);
    const float rH = _pieceRadius(hit);
    _linkBetween(chain, piece, behind, hit);
    bool push = true;
    if (behind) {
        const float rA = _pieceRadius(behind);
        const float room = path->getDistanceBetween(behind->distance, hit->distance) - rA - rH;
        // With radii of 16, less than 31.5 of free space is too little: the piece goes against the
        // one behind, and the hit ball is pushed forward. With more space the hit ball stays where
        // it is.
        if (room < rN + rA - kTouchSlack) {
            piece->distance = behind->distance + (rN + rA);
            behind->flags &= ~PF1_GAP_AHEAD;
            piece->flags &= ~PF1_GAP_BEHIND;
        } else {
            piece->distance = hit->distance - (rN + rA);
            behind->flags |= PF1_GAP_AHEAD;
            piece->flags |= PF1_GAP_BEHIND;
            push = false;
        }
    } else {
        // With nothing behind, the piece takes over the hit ball's place, and that ball is pushed
        // ahead by the sum of both radii.
        piece->distance = hit->distance;
        piece->flags |= PF1_GAP_BEHIND;
    }
    _startInsertedMotion(piece, shot->flight.position);
    hit->flags &= ~PF1_GAP_BEHIND;
    piece->flags &= ~PF1_GAP_AHEAD;
    if (push)
        _pushInserted(hit);
}

void gameServer_Zarvo::_insertTowardsEnd(gameChain* chain, gamePiece* piece, gamePiece* hit, const gameBullet* shot)
{
    const gamePath* path = _pathOf(chain->pathIndex);
    gamePiece* ahead = hit->next;
    _linkBetween(chain, piece, hit, ahead);
    piece->distance = hit->distance + _pieceRadius(hit) + _effectiveRadius(piece->type, hit->scale);
    const phyVector2 shotAt = shot->flight.position;
    _startInsertedMotion(piece, shotAt);
    if (path->hasJoinBetween(hit->distance, piece->distance)) {
        // Across a break the ball comes in mirrored on the shot's line.
        const phyVector2 u = phyNormalize(shot->flight.velocity);
        const phyVector2 d = phySub(phyVector2 {hit->position[0], hit->position[1]}, shotAt);
        // Reverses the part of the way that lies along the flight and keeps the sideways part:
        // (10, 4) with a flight along x becomes (-10, 4).
        const phyVector2 r = phySub(d, phyScale(u, 2.0f * phyDot(d, u)));
        piece->motion[0] = r.x;
        piece->motion[1] = r.y;
    }
    hit->flags &= ~PF1_GAP_AHEAD;
    piece->flags &= ~PF1_GAP_BEHIND;
    // The ball ahead is pushed only if the new piece reaches it. A vise is not pushed, and the new
    // piece keeps a gap towards it.
    if (ahead && ahead->state != PS_COLLAPSING && ahead->state != PS_VISE && ahead->state != PS_SCORPION &&
        !_piecesSeparated(piece, ahead)) {
        piece->flags &= ~PF1_GAP_AHEAD;
        ahead->flags &= ~PF1_GAP_BEHIND;
        _pushInserted(ahead);
    } else {
        piece->flags |= PF1_GAP_AHEAD;
    }
}

// Decides between hit and miss from the direct neighbours at insertion time, not from a later
// collapse. One matching neighbour is enough to avoid a miss, and a vise does not count as a
// neighbour.
void gameServer_Zarvo::_soundInsertion(const gamePiece* piece)
{
    int neighbours = 0;
    int matched = 0;
    const gamePiece* const around[2] = {piece->next, piece->previous};
    for (const gamePiece* n : around) {
        if (!n || n->type == PT_VISE)
            continue;
        ++neighbours;
        matched += _colorsMatch(piece, n);
    }
    // A shot without neighbours is no miss, so it gets the normal sound and leaves the statistics
    // alone.
    if (neighbours > 0 && matched == 0) {
        ++m_score.levelStats.shotsNoMatch;
        ++m_score.gameStats.shotsNoMatch;
        if (m_profile)
            m_profile->addStatistic("Accuracy", "S2", 1.0f);
        _postSound(GS_COLLIDE_SPHERES_MISSED, 1.0f);
    } else {
        _postSound(GS_COLLIDE_SPHERES_BULLET, 1.0f);
    }
}
