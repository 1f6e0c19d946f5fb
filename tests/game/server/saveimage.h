#pragma once

// Save files made without a server: a header and body as the server writes
// them (one path with two pieces and a powerup, or without the checkpoint
// only the progress and the score), packed and checksummed.

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/data.h"
#include "engine/platform/memorymanager.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserver_zarvo_savegame.h"

inline std::string saveHeaderBytes(int32_t mode, int32_t difficulty, int64_t score, int32_t stage, int32_t level)
{
    uint8_t bytes[gameServer_Zarvo::SAVE_HEADER_SIZE];
    gameSaveWriter w(bytes, sizeof(bytes));
    w.bytes("ZRV2", 4);
    w.u32(SAVE_VERSION);
    w.i32(mode);
    w.i32(difficulty);
    w.i64(score);
    w.i32(stage);
    w.i32(level);
    w.i32(1);
    return std::string(reinterpret_cast<char*>(bytes), sizeof(bytes));
}

// counts: the progress record's piece count of paths 0 and 1 (a chain is
// written for each path with a count); the pieces written are always two.
inline std::string saveBodyBytes(bool full, int32_t count0 = 2, int32_t count1 = -1)
{
    std::vector<uint8_t> bytes(64 * 1024);
    gameSaveWriter w(bytes.data(), bytes.size());
    gameProgress progress {};
    progress.playFlags = full ? 0 : PF_NO_CHECKPOINT;
    progress.pieceCount[0] = full ? count0 : 0;
    progress.pieceCount[1] = full && count1 >= 0 ? count1 : 0;
    progress.livePowerups = full ? 1 : 0;
    w.marker();
    w.progress(progress);
    w.marker();
    w.i32(1);  // one scheduler event of 12 bytes
    w.zeros(12);
    w.marker();
    char checkpoint[SAVE_CHECKPOINT_SIZE] = "StateServer_Play";
    w.bytes(checkpoint, sizeof(checkpoint));
    w.marker();
    gameScore score {};
    w.score(score);
    if (full) {
        w.marker();
        for (int path = 0; path < (count1 >= 0 ? 2 : 1); ++path) {
            gameChain chain {};
            chain.pathIndex = path;
            w.chain(chain);
        }
        w.marker();
        for (int i = 0; i < 2; ++i) {
            gamePiece piece {};
            piece.pathIndex = 0;
            piece.index = i;
            w.piece(piece);
        }
        w.marker();
        gamePowerup powerup {};
        w.powerup(powerup);
    }
    w.marker();
    if (!w.ok())
        abort();
    return std::string(reinterpret_cast<char*>(bytes.data()), static_cast<size_t>(w.at() - bytes.data()));
}

// The file a save of these header and body bytes gives; empty when too short.
inline std::vector<uint8_t> packedSave(const uint8_t* data, size_t size)
{
    const size_t header = gameServer_Zarvo::SAVE_HEADER_SIZE;
    std::vector<uint8_t> file;
    void* block = nullptr;
    size_t blockSize = 0;
    if (size < header || !compressData(data + header, size - header, &block, &blockSize, MEM_TEMPORARY))
        return file;
    file.assign(data, data + header);
    file.insert(file.end(), static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + blockSize);
    memFree(MEM_TEMPORARY, block);
    const uint32_t crc =
        static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), file.data(), static_cast<uInt>(file.size())));
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return file;
}

inline std::vector<uint8_t> packedSave(const std::string& headerAndBody)
{
    return packedSave(reinterpret_cast<const uint8_t*>(headerAndBody.data()), headerAndBody.size());
}
