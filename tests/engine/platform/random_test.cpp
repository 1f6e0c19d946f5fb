/*
 * Checks the 32-bit random number generator against std::mt19937, by fixed values and draw by
 * draw. Calls without a state share one global sequence, so its expected values hold only while
 * nothing else in the program draws from it. The other tests each pass a RandomState of their own
 * and leave that sequence alone.
 */
#include "engine/platform/random.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(RandomTest, UnseededGlobalStateStartsWithTheDefaultSeed)
{
    // The global state is untouched by any other test of this program.
    EXPECT_EQ(3499211612u, randomNext());
    EXPECT_EQ(581869302u, randomNext());
}

TEST(RandomTest, MatchesTheReferenceGeneratorAcrossRegenerations)
{
    const uint32_t seeds[] = {0u, 1u, 5489u, 0xFFFFFFFFu, 19650218u};
    for (uint32_t seed : seeds) {
        RandomState state;
        randomSeed(seed, &state);
        std::mt19937 reference(seed);
        // 1500 draws cross two regenerations of the 624 words.
        for (int i = 0; i < 1500; ++i) {
            const uint32_t expected = reference();
            const uint32_t got = randomNext(&state);
            ASSERT_EQ(expected, got) << "seed " << seed << ", draw " << i;
        }
    }
}

TEST(RandomTest, TenThousandthDrawOfTheDefaultSeed)
{
    // Used without a randomSeed call: a fresh state must already hold the default seed.
    RandomState state;
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i)
        last = randomNext(&state);
    EXPECT_EQ(4123659995u, last);
}

TEST(RandomTest, ReseedingRestartsTheSequence)
{
    RandomState state;
    randomSeed(42u, &state);
    const uint32_t first = randomNext(&state);
    randomNext(&state);
    randomSeed(42u, &state);
    EXPECT_EQ(first, randomNext(&state));
}

}  // namespace
