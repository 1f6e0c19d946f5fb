/*
 * Turns the server's records into the save's bytes and back. Each record method of the writer has
 * a twin in the reader that visits the same fields in the same order and widths, so a change to
 * one must be made in the other and in the record's size constant. Every access is checked against
 * the bytes left, and the first one that does not fit clears m_ok for good. A caller can therefore
 * run through whole records and test ok() once at the end.
 */
#include "game/server/gameserver_zarvo_savegame.h"

#include <cstring>
#include <initializer_list>

namespace {

const uint8_t kMagic[4] = {'Z', 'R', 'V', '2'};

}  // namespace

// ---- writing ----

uint8_t* gameSaveWriter::take(size_t n)
{
    // Compares n with the room left instead of forming m_p + n, which could point outside the
    // buffer. The failure sticks: with 3 bytes left a u32 fails, and a u8 after it fails too
    // though it would fit, so no field lands where an earlier one is missing.
    if (!m_ok || static_cast<size_t>(m_end - m_p) < n) {
        m_ok = false;
        return nullptr;
    }
    uint8_t* at = m_p;
    m_p += n;
    return at;
}

void gameSaveWriter::bytes(const void* data, size_t n)
{
    if (uint8_t* at = take(n))
        memcpy(at, data, n);
}

void gameSaveWriter::zeros(size_t n)
{
    if (uint8_t* at = take(n))
        memset(at, 0, n);
}

void gameSaveWriter::skip(size_t n)
{
    take(n);
}

void gameSaveWriter::u8(uint8_t v)
{
    bytes(&v, 1);
}

void gameSaveWriter::u32(uint32_t v)
{
    // Shifts put the low byte first whatever the host's byte order: 0x20007 becomes 07 00 02 00.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
}

void gameSaveWriter::f32(float v)
{
    // The bits are copied, not the value converted, so every float comes back exactly, negative
    // zero included. memcpy is used because reading a float through an integer pointer breaks the
    // aliasing rules.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    u32(bits);
}

void gameSaveWriter::i64(int64_t v)
{
    // Low word first. Going through unsigned keeps the bits of a negative value: -2 is stored as
    // FE FF FF FF, then FF FF FF FF.
    u32(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    u32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

void gameSaveWriter::marker()
{
    // Eight bytes, SAVE_MARKER_SIZE: the version 07 00 02 00, then the four letters. A change of
    // SAVE_VERSION thus makes every marker of older saves fail in atMarker().
    u32(SAVE_VERSION);
    bytes(kMagic, 4);
}

void gameSaveWriter::vec(const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        f32(v[i]);
}

void gameSaveWriter::mover(const phyMoverState& r)
{
    // Five vectors of two floats, then two more floats: 5 * 8 + 8 = 48 bytes inside each bullet
    // and powerup.
    const phyVector2* v[5] = {&r.position, &r.velocity, &r.startPosition, &r.startVelocity, &r.acceleration};
    for (const phyVector2* p : v) {
        f32(p->x);
        f32(p->y);
    }
    f32(r.radius);
    f32(r.time);
}

void gameSaveWriter::progress(const gameProgress& r)
{
    f32(r.stateTimer);
    f32(r.stateDelay);
    u8(r.timerFlags);
    // Pads the flag byte to a full word, so frameTime starts at offset 12. The reader skips the
    // same three bytes.
    zeros(3);
    f32(r.frameTime);
    f32(r.previousFrameTime);
    // The order of this list is the order in the file, and the reader has the same list as
    // addresses. A name added or moved in only one of them shifts every field after it without any
    // error at this level.
    const int32_t words[] = {r.gameMode, r.stage, r.level, r.attempts, r.lastSpawnColor, r.liveScorpions, r.bonusCursor,
        r.currentWave, r.lastPowerupType, r.levelCounter};
    for (int32_t w : words)
        i32(w);
    // No count is stored with the array: its length is part of the format, and changing it changes
    // the record's size.
    for (int32_t n : r.pieceCount)
        i32(n);
    i32(r.liveCollapses);
    i32(r.livePowerups);
    i32(r.liveScoreTexts);
    u8(r.playFlags);
    zeros(3);
    i32(r.gameNumber);
}

void gameSaveWriter::bullet(const gameBullet& r)
{
    // 8 bytes of indices, 48 of flight, 12 of timers and counter, 4 of flags and padding: 72 bytes
    // for each bullet.
    i32(r.slotIndex);
    i32(r.type);
    mover(r.flight);
    f32(r.landedTimer);
    f32(r.reloadFraction);
    i32(r.hitCounter);
    u8(r.flags);
    zeros(3);
}

void gameSaveWriter::score(const gameScore& r)
{
    i32(r.lives);
    i32(r.coins);
    i32(r.deaths);
    i32(r.perfectLevels);
    i64(r.score);
    const gameShooter& s = r.shooter;
    // The comma operator runs its operands left to right, so fields sharing a line are still
    // written in the order they stand. As arguments of one call they would have no such guarantee.
    f32(s.aimPosition), f32(s.aimAcceleration), f32(s.slideMomentum), f32(s.aimVelocity), f32(s.aimWidth);
    vec(s.position, 3);
    f32(s.distance), f32(s.pathSpeed), f32(s.previousDistance);
    i32(s.previousMode), i32(s.mode), f32(s.modeTimer), f32(s.modeDuration), i32(s.returnMode);
    i32(s.autoplayFireState), f32(s.autoplayFireDelay), f32(s.autoplayTimer), f32(s.shotSpeed);
    i32(s.shotsInMode), i32(s.maxShotsInMode), f32(s.modeValue), f32(s.aimBeamLength);
    i32(s.recoilState), f32(s.recoilTimer), f32(s.recoilReturnTime), f32(s.recoilKickTime), f32(s.recoilOffset);
    f32(s.modeRecoilOffset), f32(s.reloadTimer), f32(s.reloadTime), i32(s.currentSlot);
    for (const gameBullet& b : s.bullets)
        bullet(b);
    // The next ball follows the slots in the same 72-byte form, with nothing between them to mark
    // where the slots end.
    bullet(s.nextBall);
    u8(s.flags);
    zeros(3);
    const gameLevelStats& l = r.levelStats;
    i32(l.ballsDestroyed), f32(l.progress), i64(l.levelScore), i64(l.accuracyBonus), f32(l.accuracy);
    const int32_t levelWords[] = {l.shotsFired, l.shotsNoMatch, l.shotsNoHit, l.bestCombo, l.bestChain, l.largestGroup,
        l.visesDestroyed, l.coinsCollected, l.gemsCollected, l.comboCounter, l.ballsSpawned, l.extra};
    for (int32_t w : levelWords)
        i32(w);
    const gameGameStats& g = r.gameStats;
    const int32_t gameWords[] = {g.ballsDestroyed, g.shotsFired, g.shotsNoMatch, g.shotsNoHit, g.bestCombo, g.bestChain,
        g.largestGroup, g.coinsCollected, g.gemsCollected, g.extraLives, g.fouls, g.losses, g.startDifficulty,
        g.startStage, g.startLevel, g.currentDifficulty, g.currentStage, g.currentLevel};
    for (int32_t w : gameWords)
        i32(w);
}

void gameSaveWriter::chain(const gameChain& r)
{
    i32(r.pathIndex);
    i32(r.spawnBookkeeping[0]);
    i32(r.spawnBookkeeping[1]);
    for (int32_t n : r.stateCounters)
        i32(n);
    i32(r.chainCount);
    f32(r.collapsePoint);
    u8(r.flags);
    zeros(3);
    zeros(8);  // head, tail
}

void gameSaveWriter::piece(const gamePiece& r)
{
    // The size adds up as 20 bytes of indices, 8 of distances, 48 of vectors, 20 from scale to
    // rollAngle, 12 of lastDistances, 60 of contact and 44 for the rest: 212, SAVE_PIECE_SIZE.
    i32(r.index), i32(r.type), i32(r.state), i32(r.pathIndex), i32(r.spawnType);
    f32(r.distance), f32(r.distanceOffset);
    vec(r.position, 3), vec(r.direction, 3), vec(r.motion, 3), vec(r.previousPosition, 3);
    f32(r.scale), f32(r.insertionScale), f32(r.speed), f32(r.heading), f32(r.rollAngle);
    vec(r.lastDistances, 3);
    const phyContact& c = r.lastContact;
    f32(c.time);
    f32(c.plane.normal.x), f32(c.plane.normal.y), f32(c.plane.d);
    f32(c.plane.a.x), f32(c.plane.a.y), f32(c.plane.b.x), f32(c.plane.b.y);
    u8(c.plane.flags), zeros(3);
    f32(c.point.x), f32(c.point.y);
    i32(c.kind);
    zeros(4);  // collider
    i32(c.entityIndex);
    zeros(4);  // next
    f32(r.hiddenDepth);
    i32(r.counter), i32(r.viseEffect), i32(r.nextEffect);
    f32(r.effectTimer), f32(r.effectDuration), f32(r.acceleration), f32(r.targetSpeed);
    // Four single bytes fill a word here, so no padding follows, unlike the other flag fields.
    u8(r.flags), u8(r.flags2), u8(r.flags3), u8(r.spare);
    zeros(8);  // next, previous
}

void gameSaveWriter::powerup(const gamePowerup& r)
{
    // 12 + 48 + 8 + 4 + 8 = 80 bytes, SAVE_POWERUP_SIZE; the last eight are zeros that the reader
    // skips.
    i32(r.index), i32(r.type), f32(r.age);
    mover(r.fall);
    f32(r.spawnZero), f32(r.spawnOne);
    u8(r.flags), zeros(3);
    zeros(8);
}

void gameSaveWriter::result(const gamePendingResult& r)
{
    // This record brings its own marker, as it is optional: 8 + 8 * 4 = 40 bytes,
    // SAVE_RESULT_SIZE.
    marker();
    // The braced list needs all its members to be of one type, so a field of another width would
    // not compile here.
    for (int32_t w : {r.kind, r.gameMode, r.difficulty, r.stage, r.level, r.mapId, r.countBefore, r.flags})
        i32(w);
}

// ---- reading ----

void gameSaveReader::bytes(void* out, size_t n)
{
    // A short read fills the output with zeros, so u8() and u32() never return uninitialised
    // bytes. The position stays where it was: with 2 bytes left a u32 gives 0 and left() still
    // says 2, but the cleared m_ok makes the next u8 give 0 as well.
    if (!m_ok || left() < n) {
        m_ok = false;
        memset(out, 0, n);
        return;
    }
    memcpy(out, m_p, n);
    m_p += n;
}

void gameSaveReader::skip(size_t n)
{
    if (!m_ok || left() < n) {
        m_ok = false;
        return;
    }
    m_p += n;
}

uint8_t gameSaveReader::u8()
{
    uint8_t v;
    bytes(&v, 1);
    return v;
}

uint32_t gameSaveReader::u32()
{
    uint8_t b[4];
    bytes(b, 4);
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

float gameSaveReader::f32()
{
    const uint32_t bits = u32();
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

int64_t gameSaveReader::i64()
{
    // Two statements, because the operands of a single expression may be evaluated in either order
    // and the words could come out swapped. Both are 64 bits wide, which the shift by 32 needs.
    const uint64_t low = u32();
    const uint64_t high = u32();
    return static_cast<int64_t>(low | high << 32);
}

int gameSaveReader::atMarker() const
{
    // Only looks: neither the position nor m_ok changes, so a caller can probe for an optional
    // record without spoiling the reader. The length test has to come before the bytes are
    // touched.
    if (!m_ok || left() < SAVE_MARKER_SIZE)
        return 0;
    const uint32_t version = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
    return version == SAVE_VERSION && memcmp(m_p + 4, kMagic, 4) == 0;
}

int gameSaveReader::marker()
{
    // Here a missing marker is a failure, not an answer: it clears m_ok, and every later read
    // gives zeros. Use atMarker() where the marker may be absent.
    if (!atMarker()) {
        m_ok = false;
        return 0;
    }
    m_p += SAVE_MARKER_SIZE;
    return 1;
}

void gameSaveReader::vec(float* v, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] = f32();
}

void gameSaveReader::mover(phyMoverState& r)
{
    phyVector2* v[5] = {&r.position, &r.velocity, &r.startPosition, &r.startVelocity, &r.acceleration};
    for (phyVector2* p : v) {
        p->x = f32();
        p->y = f32();
    }
    r.radius = f32();
    r.time = f32();
}

void gameSaveReader::progress(gameProgress& r)
{
    // Clears whatever the file does not carry, so nothing of the record's earlier contents
    // survives a load.
    memset(&r, 0, sizeof(r));
    r.stateTimer = f32();
    r.stateDelay = f32();
    r.timerFlags = u8();
    skip(3);
    r.frameTime = f32();
    r.previousFrameTime = f32();
    int32_t* words[] = {&r.gameMode, &r.stage, &r.level, &r.attempts, &r.lastSpawnColor, &r.liveScorpions,
        &r.bonusCursor, &r.currentWave, &r.lastPowerupType, &r.levelCounter};
    for (int32_t* w : words)
        *w = i32();
    for (int32_t& n : r.pieceCount)
        n = i32();
    r.liveCollapses = i32();
    r.livePowerups = i32();
    r.liveScoreTexts = i32();
    r.playFlags = u8();
    skip(3);
    r.gameNumber = i32();
}

void gameSaveReader::bullet(gameBullet& r)
{
    // Does no clearing of its own: score() has already zeroed the whole record that holds the
    // bullets.
    r.slotIndex = i32();
    r.type = i32();
    mover(r.flight);
    r.landedTimer = f32();
    r.reloadFraction = f32();
    r.hitCounter = i32();
    r.flags = u8();
    skip(3);
}

void gameSaveReader::score(gameScore& r)
{
    memset(&r, 0, sizeof(r));
    r.lives = i32();
    r.coins = i32();
    r.deaths = i32();
    r.perfectLevels = i32();
    r.score = i64();
    gameShooter& s = r.shooter;
    // The commas keep these reads in file order, field for field as the writer has them.
    s.aimPosition = f32(), s.aimAcceleration = f32(), s.slideMomentum = f32(), s.aimVelocity = f32();
    s.aimWidth = f32();
    vec(s.position, 3);
    s.distance = f32(), s.pathSpeed = f32(), s.previousDistance = f32();
    s.previousMode = i32(), s.mode = i32(), s.modeTimer = f32(), s.modeDuration = f32(), s.returnMode = i32();
    s.autoplayFireState = i32(), s.autoplayFireDelay = f32(), s.autoplayTimer = f32(), s.shotSpeed = f32();
    s.shotsInMode = i32(), s.maxShotsInMode = i32(), s.modeValue = f32(), s.aimBeamLength = f32();
    s.recoilState = i32(), s.recoilTimer = f32(), s.recoilReturnTime = f32(), s.recoilKickTime = f32();
    s.recoilOffset = f32();
    s.modeRecoilOffset = f32(), s.reloadTimer = f32(), s.reloadTime = f32(), s.currentSlot = i32();
    for (gameBullet& b : s.bullets)
        bullet(b);
    bullet(s.nextBall);
    s.flags = u8();
    skip(3);
    gameLevelStats& l = r.levelStats;
    l.ballsDestroyed = i32(), l.progress = f32(), l.levelScore = i64(), l.accuracyBonus = i64();
    l.accuracy = f32();
    int32_t* levelWords[] = {&l.shotsFired, &l.shotsNoMatch, &l.shotsNoHit, &l.bestCombo, &l.bestChain, &l.largestGroup,
        &l.visesDestroyed, &l.coinsCollected, &l.gemsCollected, &l.comboCounter, &l.ballsSpawned, &l.extra};
    for (int32_t* w : levelWords)
        *w = i32();
    gameGameStats& g = r.gameStats;
    int32_t* gameWords[] = {&g.ballsDestroyed, &g.shotsFired, &g.shotsNoMatch, &g.shotsNoHit, &g.bestCombo,
        &g.bestChain, &g.largestGroup, &g.coinsCollected, &g.gemsCollected, &g.extraLives, &g.fouls, &g.losses,
        &g.startDifficulty, &g.startStage, &g.startLevel, &g.currentDifficulty, &g.currentStage, &g.currentLevel};
    for (int32_t* w : gameWords)
        *w = i32();
}

void gameSaveReader::chain(gameChain& r)
{
    memset(&r, 0, sizeof(r));
    r.pathIndex = i32();
    r.spawnBookkeeping[0] = i32();
    r.spawnBookkeeping[1] = i32();
    for (int32_t& n : r.stateCounters)
        n = i32();
    r.chainCount = i32();
    r.collapsePoint = f32();
    r.flags = u8();
    // Three padding bytes and two pointer slots. A slot is four bytes in the file whatever the
    // host's pointer size; head and tail stay null from the memset.
    skip(3 + 8);
}

void gameSaveReader::piece(gamePiece& r)
{
    // Also leaves the contact's collider and next, and the piece's own links, null; the slots
    // skipped below never reach them.
    memset(&r, 0, sizeof(r));
    r.index = i32(), r.type = i32(), r.state = i32(), r.pathIndex = i32(), r.spawnType = i32();
    r.distance = f32(), r.distanceOffset = f32();
    vec(r.position, 3), vec(r.direction, 3), vec(r.motion, 3), vec(r.previousPosition, 3);
    r.scale = f32(), r.insertionScale = f32(), r.speed = f32(), r.heading = f32(), r.rollAngle = f32();
    vec(r.lastDistances, 3);
    phyContact& c = r.lastContact;
    c.time = f32();
    c.plane.normal.x = f32(), c.plane.normal.y = f32(), c.plane.d = f32();
    c.plane.a.x = f32(), c.plane.a.y = f32(), c.plane.b.x = f32(), c.plane.b.y = f32();
    c.plane.flags = u8();
    skip(3);
    c.point.x = f32(), c.point.y = f32();
    c.kind = i32();
    skip(4);
    c.entityIndex = i32();
    skip(4);
    r.hiddenDepth = f32();
    r.counter = i32(), r.viseEffect = i32(), r.nextEffect = i32();
    r.effectTimer = f32(), r.effectDuration = f32(), r.acceleration = f32(), r.targetSpeed = f32();
    r.flags = u8(), r.flags2 = u8(), r.flags3 = u8(), r.spare = u8();
    skip(8);
}

void gameSaveReader::powerup(gamePowerup& r)
{
    memset(&r, 0, sizeof(r));
    r.index = i32(), r.type = i32(), r.age = f32();
    mover(r.fall);
    r.spawnZero = f32(), r.spawnOne = f32();
    r.flags = u8();
    skip(3 + 8);
}

void gameSaveReader::result(gamePendingResult& r)
{
    // Reset first, so a missing marker leaves a default result. If the words run short instead,
    // those already read stay and the rest become zero, so ok() has to be tested before the result
    // is used.
    r = gamePendingResult {};
    if (!marker())
        return;
    for (int32_t* w : {&r.kind, &r.gameMode, &r.difficulty, &r.stage, &r.level, &r.mapId, &r.countBefore, &r.flags})
        *w = i32();
}
