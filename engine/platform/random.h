#pragma once

#include <cstdint>

// Mersenne Twister (MT19937) state. A null state in the calls below means
// the global one, which belongs to the main thread; other threads pass their
// own.
struct RandomState {
    enum { WORDS = 624, UNSEEDED = 625 };
    uint32_t words[WORDS];
    int index = UNSEEDED;
};

void randomSeed(uint32_t seed, RandomState* state = nullptr);
// An unseeded state is first seeded with 5489.
uint32_t randomNext(RandomState* state = nullptr);
