/*
 * Credits points to the level's and the game's score and floats the texts that show them. A
 * scoring method works out a raw amount, _addScore() scales it in place, and the same variable
 * goes on to a text method, so the number shown is the scaled one. Each line of text is a record
 * of its own, taken through _takeScoreText() and filled with zero-padded code points.
 * _updateScoreTexts() then moves, ages and frees the records frame by frame.
 */
#include "game/server/gameserver_zarvo.h"

#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"

#include <cmath>
#include <cstring>

namespace {

const float kTextLifetime = 1.0f;
// Distance per unit of frame time; with a lifetime of 1 a text climbs about 64 before it goes.
const float kTextRise = 64.0f;
const int kBonusKind = 9;
const int kNeutralKind = 5;
const int kPhraseBytes = 32;
const int64_t kFlarePoints = 50;
const int kFlareCounter = 8;  // the chain counter of flares laid by the bonus run

// Name keys of the powerups 0-29; the colour families share one key.
const char* powerupNameKey(int type)
{
    // Each test below relies on the ones before it and on the order of the enum, so both tables
    // change with that order. The caller checks the range first: a type under PU_REVERSE would
    // come out as a colour bomb.
    static const char* const names[] = {
        "PU_REVERSE", "PU_SLOW", "PU_STOP", "PU_SPEED_SHOT", "PU_LIGHTNING", "PU_BOMB", "PU_COLOR_BOMB"};
    if (type >= PU_REVERSE && type <= PU_COLOR_BOMB_1)
        return names[type];
    if (type <= PU_COLOR_BOMB_9)
        return "PU_COLOR_BOMB";
    static const char* const later[] = {"PU_WILD_CARD", "PU_SCORPION", "PU_POWERUP_NET", "PU_FRENZY", "PU_DESTROY_SEG"};
    if (type <= PU_DESTROY_SEGMENT)
        return later[type - PU_WILD_CARD];
    return type <= PU_COLOR_CLOUD_9 ? "PU_COLOR_CLOUD" : "PU_STORM";
}

int powerupKind(int type)
{
    // Bombs and clouds count from the first of their family, so the same place in either gives the
    // same kind, the first one 0.
    if (type >= PU_COLOR_BOMB_1 && type <= PU_COLOR_BOMB_9)
        return type - PU_COLOR_BOMB_1;
    if (type >= PU_COLOR_CLOUD_1 && type <= PU_COLOR_CLOUD_9)
        return type - PU_COLOR_CLOUD_1;
    return kNeutralKind;
}

// The UTF-8 text into the record, cut so the last code unit stays 0.
void setText(gameScoreText* record, const char* utf8)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    int n = 0;
    while (*p && n < SCORE_TEXT_SIZE - 1)
        p += strDecodeUtf8(p, &record->text[n++]);
    // The rest is zeroed too, so a reused record keeps nothing of its former text.
    for (; n < SCORE_TEXT_SIZE; ++n)
        record->text[n] = 0;
}

// A phrase of the language files used as a format: only the number's own
// conversions are honoured, so a damaged text cannot read arguments that
// are not there.
void formatPhrase(const char* format, int value, char* out, size_t size)
{
    // With value 5, "x%d 100%%" gives "x5 100%". Any other conversion, such as "%s", is copied as
    // it stands, as is a lone percent sign at the end. put() drops what does not fit and keeps one
    // byte for the terminator.
    size_t n = 0;
    auto put = [&](const char* text, size_t length) {
        for (size_t i = 0; i < length && n + 1 < size; ++i)
            out[n++] = text[i];
    };
    for (const char* f = format; *f; ++f) {
        if (f[0] == '%' && (f[1] == 'd' || f[1] == 'i' || f[1] == 'u')) {
            char number[16];
            snprintf(number, sizeof(number), "%d", value);
            put(number, strlen(number));
            ++f;
        } else if (f[0] == '%' && f[1] == '%') {
            put("%", 1);
            ++f;
        } else {
            put(f, 1);
        }
    }
    out[n < size ? n : size - 1] = 0;
}

}  // namespace

// ---- adding ----

int gameServer_Zarvo::_addScore(int64_t& amount, int scaled, bool toTotal)
{
    // The scaled amount goes back through the reference and is cut towards zero: 75 at a scale of
    // 1.5 becomes 112. Both scores are held within 0 and the limit separately, while the lifetime
    // score is passed the amount itself, not the clamped change.
    const int64_t limit = 9999999999LL;
    auto clamp = [](int64_t v) { return v < 0 ? 0 : v > limit ? limit : v; };
    if (scaled)
        amount = static_cast<int64_t>(
            static_cast<double>(amount) * static_cast<double>(m_levelScript.difficulty.scoreScale));
    m_score.levelStats.levelScore = clamp(m_score.levelStats.levelScore + amount);
    m_score.score = clamp(m_score.score + amount);
    if (m_profile) {
        if (toTotal)
            m_profile->addLifetimeScore(amount);
        m_profile->onScoreChanged(clientId(), m_score.score);
    }
    return 1;
}

void gameServer_Zarvo::_addPointsText(const float* position, int n)
{
    // For n = 3 this is 300; at a scale of 1.5, 450 is both credited and shown.
    int64_t amount = 100 * static_cast<int64_t>(n);
    _addScore(amount, 1);
    _newPointsText(position, amount);
}

void gameServer_Zarvo::_addPowerupScore(const float* position, int powerupType)
{
    // Tested before the type is used as an index into powerupScore.
    if (powerupType < 0 || powerupType >= PU_COUNT) {
        logWarning("gameServer_Zarvo::_addPowerupScore(): powerup type %d refused.\f", powerupType);
        return;
    }
    int64_t amount = m_levelScript.powerupScore[powerupType];
    _addScore(amount, 1);
    _newPowerupScoreText(position, amount, powerupType);
}

void gameServer_Zarvo::_addBonusRunScore(gameChain* chain, float distance)
{
    // The reward grows with the chain's counter: at 4 it is 200 before scaling. The chain is read
    // here directly, so it must not be null.
    int64_t amount = kFlarePoints * chain->stateCounters[kFlareCounter];
    _addScore(amount, 1);
    float point[3];
    _chainPoint(chain, distance, point);
    _newScoreText(point, amount, kBonusKind, chain, 0);
}

void gameServer_Zarvo::_computeAccuracy(int player, int addToScore)
{
    if (player != 0)
        return;
    gameLevelStats& stats = m_score.levelStats;
    // Reset before the early return, so a level without shots ends with zeros and never divides by
    // zero.
    stats.accuracy = 0.0f;
    stats.accuracyBonus = 0;
    if (stats.shotsFired <= 0)
        return;
    const float shots = static_cast<float>(stats.shotsFired);
    const float misses = static_cast<float>(stats.shotsNoMatch) + static_cast<float>(stats.shotsNoHit);
    // 40 shots with 6 misses give 85 percent and a bonus of 8500. The 50000 needs a true 100: 1
    // miss in 250 is 99.6, which rounds to 100 but earns 10000.
    stats.accuracy = (shots - misses) / shots * 100.0f;
    if (stats.accuracy >= 100.0f)
        stats.accuracyBonus = 50000;
    else if (stats.accuracy > 0.0f)  // miss counts above the shots give nothing, not a penalty
        stats.accuracyBonus = 100 * static_cast<int64_t>(std::round(stats.accuracy));
    if (addToScore) {
        // A copy, since _addScore() scales its argument in place and the statistics keep the
        // unscaled bonus.
        int64_t bonus = stats.accuracyBonus;
        _addScore(bonus, 1);
    }
}

// ---- texts ----

void gameServer_Zarvo::_chainPoint(const gameChain* chain, float distance, float* out) const
{
    // Without a chain or a path the point stays at the origin.
    out[0] = out[1] = out[2] = 0.0f;
    const gamePath* path = chain ? _pathOf(chain->pathIndex) : nullptr;
    if (!path)
        return;
    gamePathPoint at;
    path->getPointAtDistance(at, distance);
    out[0] = at.x;
    out[1] = at.y;
    out[2] = at.z;
}

gameScoreText* gameServer_Zarvo::_takeScoreText(const float* position, int kind, int line)
{
    // Null when no record is to be had; callers then leave that line out, and the points still
    // count.
    gameScoreText* record = _allocScoreText();
    if (!record)
        return nullptr;
    record->kind = kind;
    record->age = 0.0f;
    if (position)
        memcpy(record->position, position, sizeof(record->position));
    record->line = line;
    return record;
}

const uint32_t* gameServer_Zarvo::_translate(const char* key, int variable)
{
    StringTable* table = m_strings ? m_strings : Application::stringTable();
    const uint32_t* text = table ? (variable ? table->translateVariable(key) : table->translate(key)) : nullptr;
    if (!table)
        logWarning("StringTable::translateVariable( %s ): Variable not found.\f", key);
    // An empty translation counts as none, so callers have one test for falling back to the key.
    return text && text[0] ? text : nullptr;
}

void gameServer_Zarvo::_phraseText(gameScoreText* record, const char* key, int value)
{
    const uint32_t* phrase = _translate(key, 1);
    char* utf8 = phrase ? strToUtf8In(phrase, MEM_TEMPORARY) : nullptr;
    char text[kPhraseBytes + 1];
    // An untranslated key is shown itself. The result is copied into the local buffer, so the
    // converted string can be freed before the record is filled.
    formatPhrase(utf8 ? utf8 : key, value, text, sizeof(text));
    memFree(MEM_TEMPORARY, utf8);
    setText(record, text);
}

void gameServer_Zarvo::_newScoreText(
    const float* position, int64_t score, int kind, const gameChain* chain, int fromShot)
{
    if (score == 0)
        return;
    gameScoreText* record = _takeScoreText(position, kind, 0);
    if (!record)
        return;
    char number[48];
    setText(record, localeFormatNumber64(score, number, sizeof(number)));
    if (kind == kBonusKind) {
        if (gameScoreText* bonus = _takeScoreText(position, kBonusKind, 1))
            _phraseText(bonus, "PHRASE_BONUS", 0);
        return;
    }
    int line = 1;
    const int combo = m_score.levelStats.comboCounter;
    if (fromShot && combo >= 3)
        if (gameScoreText* text = _takeScoreText(position, kind, line++))
            _phraseText(text, "PHRASE_COMBO", combo);
    if (chain && chain->chainCount >= 2)
        if (gameScoreText* text = _takeScoreText(position, kind, line))
            _phraseText(text, "PHRASE_CHAIN", chain->chainCount);
}

void gameServer_Zarvo::_newPointsText(const float* position, int64_t score)
{
    if (score <= 0)
        return;
    gameScoreText* record = _takeScoreText(position, kNeutralKind, 0);
    char number[48];
    if (record)
        setText(record, localeFormatNumber64(score, number, sizeof(number)));
}

void gameServer_Zarvo::_newPowerupScoreText(const float* position, int64_t score, int powerupType)
{
    const int kind = powerupKind(powerupType);
    int line = 0;
    if (score > 0) {
        gameScoreText* record = _takeScoreText(position, kind, line++);
        char number[48];
        if (record)
            setText(record, localeFormatNumber64(score, number, sizeof(number)));
    }
    if (powerupType < PU_REVERSE || powerupType > PU_LIGHTNING_STORM)
        return;
    gameScoreText* name = _takeScoreText(position, kind, line);
    if (!name)
        return;
    const char* key = powerupNameKey(powerupType);
    const uint32_t* text = _translate(key, 0);
    if (!text) {
        setText(name, key);
        return;
    }
    int n = 0;
    for (; text[n] && n < SCORE_TEXT_SIZE - 1; ++n)
        name->text[n] = text[n];
    for (; n < SCORE_TEXT_SIZE; ++n)
        name->text[n] = 0;
}

void gameServer_Zarvo::_updateScoreTexts()
{
    const float dt = getFrameTime();
    for (gameScoreText* record = m_scoreTextLive; record;) {
        // Fetched before the record may be freed, when its link can no longer be relied on.
        gameScoreText* next = record->next;
        record->age += dt;
        if (record->age > kTextLifetime || !(record->flags & RF_LIVE))
            _freeScoreText(record);
        else
            record->position[1] -= kTextRise * dt;
        record = next;
    }
}
