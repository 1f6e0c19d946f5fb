// The seed of one level's random numbers, from the seed a game was given and
// the level being loaded: the same pair always gives the same numbers,
// whatever was played before it.
#pragma once

#include <cstdint>

struct gameLevelKey {
    int32_t gameMode;
    int32_t difficulty;
    int32_t stage;
    int32_t level;
    // Lost attempts at the level so far: a retry plays new numbers.
    int32_t attempts;
};

uint32_t gameLevelSeed(uint32_t seed, const gameLevelKey& key);
