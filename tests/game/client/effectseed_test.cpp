// In a replayable run the screen effects' random numbers after a stretch of
// frames that passed no game time, or after a new screen, do not depend on
// what was drawn before.
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/random.h"
#include "game/client/gameeffectseed.h"

namespace {

struct Frame {
    bool timeMoved;
    bool newScreen;
    int draws;  // as the effects alive in it would
};

// → the numbers drawn by `after`'s frames once `before`'s ran.
std::vector<uint32_t> drawsAfter(
    const std::vector<Frame>& before, const std::vector<Frame>& after, const uint32_t* seed)
{
    RandomState effects;
    randomSeed(7, &effects);
    gameEffectSeed reseed;
    for (const Frame& f : before) {
        reseed.frame(f.timeMoved, f.newScreen, seed, &effects);
        for (int i = 0; i < f.draws; ++i)
            randomNext(&effects);
    }
    std::vector<uint32_t> drawn;
    for (const Frame& f : after) {
        reseed.frame(f.timeMoved, f.newScreen, seed, &effects);
        for (int i = 0; i < f.draws; ++i)
            drawn.push_back(randomNext(&effects));
    }
    return drawn;
}

std::vector<Frame> stillFrames(int count)
{
    std::vector<Frame> frames(3, Frame {true, false, 2});
    frames.insert(frames.end(), count, Frame {false, false, 3});
    return frames;
}

const std::vector<Frame> kTimed(4, Frame {true, false, 2});

TEST(EffectSeed, AFixedSeedMakesTheNumbersAfterStillFramesIndependentOfTheirCount)
{
    const uint32_t seed = 1;
    const std::vector<uint32_t> reference = drawsAfter(stillFrames(2), kTimed, &seed);
    for (int still : {1, 5, 25})
        EXPECT_EQ(reference, drawsAfter(stillFrames(still), kTimed, &seed)) << still << " still frames";
    const uint32_t other = 2;
    EXPECT_NE(reference, drawsAfter(stillFrames(2), kTimed, &other)) << "another seed, other numbers";
}

TEST(EffectSeed, ANewScreenStartsTheSequenceAgainWhateverTheOldOneDrew)
{
    const uint32_t seed = 1;
    // The same timed frames, but effects that drew more before the screen changed.
    const std::vector<Frame> fewer(5, Frame {true, false, 1});
    const std::vector<Frame> more(5, Frame {true, false, 4});
    std::vector<Frame> screen = kTimed;
    screen[0].newScreen = true;
    EXPECT_EQ(drawsAfter(fewer, screen, &seed), drawsAfter(more, screen, &seed));
    EXPECT_NE(drawsAfter(fewer, kTimed, &seed), drawsAfter(more, kTimed, &seed)) << "no new screen, no new start";
}

TEST(EffectSeed, WithoutAFixedSeedTheSequenceRunsOnUntouched)
{
    std::vector<Frame> screen = kTimed;
    screen[0].newScreen = true;
    const std::vector<uint32_t> drawn = drawsAfter(stillFrames(2), screen, nullptr);
    RandomState plain;
    randomSeed(7, &plain);
    for (int i = 0; i < 3 * 2 + 2 * 3; ++i)
        randomNext(&plain);
    for (uint32_t number : drawn)
        EXPECT_EQ(randomNext(&plain), number);
}

TEST(EffectSeed, TimedFramesInARowLeaveTheSequenceAlone)
{
    // Only the first timed frame after the still ones starts it again.
    const uint32_t seed = 1;
    RandomState effects;
    randomSeed(7, &effects);
    gameEffectSeed reseed;
    reseed.frame(false, false, &seed, &effects);
    reseed.frame(true, false, &seed, &effects);
    RandomState untouched = effects;
    for (int i = 0; i < 4; ++i) {
        reseed.frame(true, false, &seed, &effects);
        EXPECT_EQ(randomNext(&untouched), randomNext(&effects)) << i;
    }
}

}  // namespace
