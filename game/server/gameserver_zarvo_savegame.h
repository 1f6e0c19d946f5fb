#pragma once

#include <cstddef>
#include <cstdint>

#include "game/shared/gamedatablock.h"

// The save file's byte form of the server's records: little-endian, field by
// field, pointers stored as four zero bytes (they mean nothing in another run).
enum {
    SAVE_VERSION = 0x20007,
    SAVE_PROGRESS_SIZE = 160,
    SAVE_SCORE_SIZE = 740,
    SAVE_CHAIN_SIZE = 80,
    SAVE_PIECE_SIZE = 212,
    SAVE_POWERUP_SIZE = 80,
    SAVE_MARKER_SIZE = 8,
    SAVE_CHECKPOINT_SIZE = 256,
    // After the end marker, only while a result waits for the profile: a
    // marker and the result's eight words. Saves without it hold none.
    SAVE_RESULT_SIZE = 8 + 32,
    // Then one more record of that size: the kind SAVE_TOTALS_KIND and the
    // player's lifetime score as the save left it (low word, high word),
    // which the player's file may not hold yet.
    SAVE_TOTALS_KIND = 0x746f74,
    // Then records of that size of the kind SAVE_STATISTICS_KIND: the index
    // of their first word and six words of the player's other statistics as
    // the save left them, in order, which the player's file may not hold yet.
    SAVE_STATISTICS_KIND = 0x737461,
    SAVE_STATISTICS_PER_RECORD = 6,
    // CRC-32 of everything before it, after the compressed block: a flipped
    // bit anywhere is found before anything is read as a game.
    SAVE_TRAILER_SIZE = 4
};
class gameSaveWriter {
public:
    gameSaveWriter(uint8_t* data, size_t size) : m_p(data), m_end(data + size) { }
    void u8(uint8_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v);
    void i64(int64_t v);
    void bytes(const void* data, size_t n);
    void zeros(size_t n);
    // Moves past n bytes that were written in place through at().
    void skip(size_t n);
    void marker();
    void progress(const gameProgress& r);
    void score(const gameScore& r);
    void chain(const gameChain& r);
    void piece(const gamePiece& r);
    void powerup(const gamePowerup& r);
    void result(const gamePendingResult& r);
    bool ok() const { return m_ok; }
    uint8_t* at() const { return m_p; }

private:
    void mover(const phyMoverState& r);
    void bullet(const gameBullet& r);
    void vec(const float* v, int n);
    // → where n bytes go, moving past them; null (and not ok) when they do not fit.
    uint8_t* take(size_t n);
    uint8_t* m_p;
    uint8_t* m_end;
    bool m_ok = true;
};

// Reads never run past the end; once short, every read gives zeros and ok() is false.
class gameSaveReader {
public:
    gameSaveReader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) { }
    uint8_t u8();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32();
    int64_t i64();
    void bytes(void* out, size_t n);
    void skip(size_t n);
    // → 1 when the next eight bytes are a section marker; consumes them then.
    int marker();
    // The next eight bytes are a marker; nothing is consumed.
    int atMarker() const;
    // Pointers are left null.
    void progress(gameProgress& r);
    void score(gameScore& r);
    void chain(gameChain& r);
    void piece(gamePiece& r);
    void powerup(gamePowerup& r);
    void result(gamePendingResult& r);
    bool ok() const { return m_ok; }
    size_t left() const { return static_cast<size_t>(m_end - m_p); }
    const uint8_t* at() const { return m_p; }

private:
    void mover(phyMoverState& r);
    void bullet(gameBullet& r);
    void vec(float* v, int n);
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_ok = true;
};

// → 1 when the bytes are a whole save file (checksum, header, every section
// and its counts), as a resume checks them before any of it reaches a server.
int gameSaveCheck(const uint8_t* data, size_t size);
