/*
 * Produces 32-bit pseudo-random numbers with MT19937: a block of 624 words is renewed in one pass,
 * then handed out word by word with its bits mixed. Nothing here locks, so threads must not draw
 * from the same state at once.
 */
#include "engine/platform/random.h"

namespace {

RandomState s_global;

const uint32_t kMatrix = 0x9908B0DFu;
const uint32_t kUpper = 0x80000000u;
const uint32_t kLower = 0x7FFFFFFFu;
const int kShift = 397;

void twist(RandomState& s)
{
    for (int i = 0; i < RandomState::WORDS; ++i) {
        const uint32_t y = (s.words[i] & kUpper) | (s.words[(i + 1) % RandomState::WORDS] & kLower);
        // The update is in place, so from i = 227 on it reads words this pass has already renewed:
        // (227 + 397) % 624 = 0.
        s.words[i] = s.words[(i + kShift) % RandomState::WORDS] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    s.index = 0;
}

}  // namespace

void randomSeed(uint32_t seed, RandomState* state)
{
    RandomState& s = state ? *state : s_global;
    s.words[0] = seed;
    for (uint32_t i = 1; i < RandomState::WORDS; ++i)
        s.words[i] = 1812433253u * (s.words[i - 1] ^ (s.words[i - 1] >> 30)) + i;
    // Marks the block as used up, so the next draw twists before it reads.
    s.index = RandomState::WORDS;
}

uint32_t randomNext(RandomState* state)
{
    RandomState& s = state ? *state : s_global;
    if (s.index == RandomState::UNSEEDED)
        randomSeed(5489u, &s);
    if (s.index >= RandomState::WORDS)
        twist(s);
    uint32_t y = s.words[s.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
