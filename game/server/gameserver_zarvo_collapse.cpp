/*
 * Takes pieces out of a chain, then turns each collapse into score, sounds, statistics and
 * power-ups. For a group, _onGroupCollapsed counts the combo, tries to set the piece in front
 * moving, raises the chain count and only then scores. That order matters, because _scoreCollapse
 * reads the combo from m_score.levelStats and the chain count from the chain. A scorpion is also
 * scored straight from _collapsePiece.
 */
#include "game/server/gameserver_zarvo.h"

#include "engine/platform/random.h"
#include "game/shared/gamemode.h"

#include <cstdio>
#include <cstring>

namespace {

const float kCollapseLifetime = 10.0f;
const float kTouchSlack = 0.5f;
const int kScorpionSizeBonus = 5;

// States in which a piece keeps out of a chain reaction.
bool holdsStill(int state)
{
    return state == PS_COLLAPSING || state == PS_VISE || state == PS_REMOVED || state == PS_SCORPION;
}

template <class T> void raise(T& best, T value)
{
    best = value > best ? value : best;
}

}  // namespace

// Returns null when no record can be had; a null position leaves the record's position as
// _allocCollapse gave it.
gameCollapse* gameServer_Zarvo::_newCollapse(const float* position, int type)
{
    gameCollapse* record = _allocCollapse();
    if (!record)
        return nullptr;
    if (position)
        memcpy(record->position, position, sizeof(record->position));
    record->type = type;
    record->age = 0.0f;
    return record;
}

void gameServer_Zarvo::_updateCollapses()
{
    const float dt = getFrameTime();
    for (gameCollapse* record = m_collapseLive; record;) {
        // Read first, because the record must not be touched once it is freed.
        gameCollapse* next = record->next;
        record->age += dt;
        if (record->age > kCollapseLifetime || !(record->flags & RF_LIVE))
            _freeCollapse(record);
        record = next;
    }
}

void gameServer_Zarvo::_collapsePiece(gamePiece* piece)
{
    // Collapsing twice would count the ball twice.
    if (piece->state == PS_COLLAPSING || !_setPieceState(piece, PS_COLLAPSING))
        return;
    if (piece->previous)
        piece->previous->flags |= PF1_GAP_AHEAD;
    if (piece->next)
        piece->next->flags |= PF1_GAP_BEHIND;
    piece->flags |= PF1_GAP_AHEAD | PF1_GAP_BEHIND;
    // A ball enters the destroyed counts only if it got a record and is no vise.
    if (_newCollapse(piece->position, piece->type) && piece->type != PT_VISE) {
        ++m_score.levelStats.ballsDestroyed;
        ++m_score.gameStats.ballsDestroyed;
    }
    if (m_profile && piece->type >= PT_1 && piece->type <= PT_9) {
        char key[8];
        snprintf(key, sizeof(key), "S%d", piece->type + 1);
        m_profile->addStatistic("SphereGroups", "S4", 1.0f);
        m_profile->addStatistic("SpheresDestroyed", key, 1.0f);
    }
    if (piece->type != PT_SCORPION)
        return;
    int32_t& scorpions = m_progress.liveScorpions;
    scorpions = scorpions > 0 ? scorpions - 1 : 0;
    if (scorpions == 0)
        _stopSound(GS_SCORPION_MOVE);
    gameChain* chain = _chainOf(piece);
    _postSound(GS_COLLAPSE_SCARAB, 1.0f);
    if (!chain)
        return;
    // A count of 1 keeps the multiplier at 1 and the sound at its base rate. A counter of 3 is
    // scored as size 8, so 800 points go to _addScore.
    chain->chainCount = 1;
    _scoreCollapse(chain, piece->distance, PT_SCORPION, piece->counter + kScorpionSizeBonus, 0);
}

void gameServer_Zarvo::_onGroupCollapsed(
    gameChain* chain, gamePiece* tested, gamePiece* rear, gamePiece* front, int n, int fromShot)
{
    if (fromShot)
        _countCombo();
    if (m_profile) {
        m_profile->addStatistic("Bonuses", "S6", 1.0f);
        m_profile->raiseStatistic("Bonuses", "S3", static_cast<float>(n));
    }
    if (front->next)
        _tryChainReaction(front->next);
    // Raised before scoring, so a chain standing at 0 scores its first group times 1 and its
    // second times 2.
    ++chain->chainCount;
    if (chain->chainCount > 1 && m_profile)
        m_profile->addStatistic("Bonuses", "S5", 1.0f);
    raise(m_score.levelStats.bestChain, chain->chainCount);
    raise(m_score.gameStats.bestChain, chain->chainCount);
    if (m_profile)
        m_profile->raiseStatistic("Bonuses", "S2", static_cast<float>(chain->chainCount));
    // Pieces at 100, 130 and 160 put the score at their mean, 130, and the collapse point at 160.
    float sum = 0.0f;
    float farthest = rear->distance;
    int count = 0;
    for (const gamePiece* p = rear; p; p = p->next) {
        sum += p->distance;
        raise(farthest, p->distance);
        ++count;
        if (p == front)
            break;
    }
    const int scored = gameModeIsGauntlet(m_progress.gameMode) ? 1 : fromShot;
    _scoreCollapse(chain, count > 0 ? sum / static_cast<float>(count) : rear->distance, tested->type, n, scored);
    _setCollapsePoint(chain, farthest);
}

void gameServer_Zarvo::_countCombo()
{
    int32_t& combo = m_score.levelStats.comboCounter;
    if (combo++ > 0 && m_profile)
        m_profile->addStatistic("Bonuses", "S4", 1.0f);
    raise(m_score.levelStats.bestCombo, combo);
    raise(m_score.gameStats.bestCombo, combo);
    if (m_profile)
        m_profile->raiseStatistic("Bonuses", "S1", static_cast<float>(combo));
}

// Lets p coast after a collapse behind it. The walk back ends at the tail, a vise or the piece
// just ahead of a marked gap, and p takes that piece's speed.
void gameServer_Zarvo::_tryChainReaction(gamePiece* p)
{
    if (!p || holdsStill(p->state) || !p->previous)
        return;
    const gamePiece* taken = nullptr;
    for (const gamePiece* s = p->previous; s && !taken; s = s->previous) {
        if (!s->previous || s->type == PT_VISE)
            taken = s;
        else if (_gapMarked(s, s->next))
            taken = s->next;
    }
    const gamePiece* behind = p->previous;
    // Only a piece still touching the collapsing piece behind it is carried on.
    if (!taken || p->distance - behind->distance > _pieceRadius(p) + _pieceRadius(behind) + kTouchSlack)
        return;
    p->speed = taken->speed;
    _setPieceState(p, PS_COASTING);
}

void gameServer_Zarvo::_scoreCollapse(gameChain* chain, float distance, int type, int size, int fromShot)
{
    float point[3];
    _chainPoint(chain, distance, point);
    const int chainCount = chain->chainCount;
    const int combo = m_score.levelStats.comboCounter;
    const int gauntlet = gameModeIsGauntlet(m_progress.gameMode);
    // Below a chain count of 2, a shot earns a power-up when the combo is a multiple of 3, though
    // frenzy blocks it outside gauntlet. From 2 on the combo is ignored and chain counts 3, 6, 9
    // earn one.
    if (chainCount < 2) {
        if (fromShot && combo > 0 && combo % 3 == 0 && type != PT_SCORPION &&
            (gauntlet || m_score.shooter.mode != SHOOTER_FRENZY))
            _spawnRandomPowerup(point);
    } else if (chainCount % 3 == 0) {
        _spawnRandomPowerup(point);
    }
    if (type != PT_SCORPION) {
        raise(m_score.levelStats.largestGroup, size);
        raise(m_score.gameStats.largestGroup, size);
    }
    if (size >= 3) {
        // Sizes 3 to 7 pick five consecutive sound ids. The second argument is 1.1 at chain count
        // 2 and stops growing at 1.9.
        const int step = (size > 7 ? 7 : size) - 3;
        const int extra = chainCount - 1 < 9 ? chainCount - 1 : 9;
        _postSound(GS_COLLAPSE_1 + step, chainCount >= 2 ? 1.0f + static_cast<float>(extra) / 10.0f : 1.0f);
    }
    if (size >= 5) {
        // "Collapse_5" is the third rate; larger groups use "Collapse_7".
        const int rate = m_levelScript.difficulty.coinDropRate[(size > 7 ? 7 : size) - 3];
        if (static_cast<int64_t>(randomNext() % 1000u) <= rate)
            spawnPowerup(point);
    }
    int64_t score = 100 * static_cast<int64_t>(size);
    // The bonus starts at combo 3: a shot of size 4 with combo 3 and chain count 2 gives (400 +
    // 300 - 200) * 2 = 1000.
    if (fromShot && combo > 2)
        score += 100 * static_cast<int64_t>(combo) - 200;
    score *= chainCount;
    _addScore(score, 1);
    _newScoreText(point, score, type, chain, fromShot);
}
