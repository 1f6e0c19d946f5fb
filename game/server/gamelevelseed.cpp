/*
 * Hashes the seed, then folds the five key fields in one at a time with a full mix after each, so
 * the order of the fields counts as well as their values.
 */
#include "game/server/gamelevelseed.h"

namespace {

// A full-avalanche mix: neighbouring keys give unrelated seeds.
uint32_t mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

uint32_t gameLevelSeed(uint32_t seed, const gameLevelKey& key)
{
    const int32_t parts[] = {key.gameMode, key.difficulty, key.stage, key.level, key.attempts};
    uint32_t h = mix(seed ^ 0x9E3779B9u);
    for (int32_t part : parts)
        h = mix(h ^ (static_cast<uint32_t>(part) + 0x9E3779B9u + (h << 6) + (h >> 2)));
    return h;
}
