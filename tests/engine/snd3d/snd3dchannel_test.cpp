/*
 * Drives a channel's fades and priority by hand: a test sets a start volume with no fade, sets a
 * target with a fade time, then calls update() with chosen steps and reads back volume, target and
 * rate. The channels are built directly on sound handle -1, so no layer has to be started. The
 * journal they share is reset before each test.
 */
#include "engine/snd3d/snd3dchannel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/engine/snd3d/recordingdriver.h"

namespace {

// A channel on no sound: the settings and fades are the base's alone.
class snd3dChannelTest : public ::testing::Test {
protected:
    void SetUp() override { recording().reset(); }
    RecordingChannel channel {-1, 0};
};

TEST_F(snd3dChannelTest, FadesReachTheirTargetExactlyOverTheirTime)
{
    struct Case {
        const char* what;
        float start, target, fade, step;
        std::vector<float> volumes;  // after each step
    };
    // For the second row the rate is (1.0 - 0.2) / 1.0 = 0.8 a second, so a step of 0.25 s adds
    // 0.2: 0.4, 0.6, 0.8, 1.0. The repeated last values are steps taken after arrival, which must
    // not move the volume.
    const Case cases[] = {
        {"down over 2 s", 1.0f, 0.0f, 2.0f, 0.5f, {0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}},
        {"up by 0.8 a second", 0.2f, 1.0f, 1.0f, 0.25f, {0.4f, 0.6f, 0.8f, 1.0f, 1.0f}},
        {"a step past the end stops on the target", 0.0f, 0.5f, 1.0f, 0.75f, {0.375f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingChannel ch(-1, 0);
        ch.setVolume(c.start, 0.0f);
        ch.setVolume(c.target, c.fade);
        EXPECT_EQ(c.start, ch.volume()) << "nothing moves before an update";
        EXPECT_EQ(c.target, ch.targetVolume());
        for (size_t i = 0; i < c.volumes.size(); ++i) {
            EXPECT_EQ(1, ch.update(c.step));
            EXPECT_FLOAT_EQ(c.volumes[i], ch.volume()) << "after step " << i + 1;
        }
        EXPECT_EQ(c.target, ch.volume()) << "exactly";
        EXPECT_EQ(0.0f, ch.fadeRate());
    }
}

TEST_F(snd3dChannelTest, AFadeInFrameStepsEndsOnItsLastFrame)
{
    // Sixty frames of 1/60 s add up to a second only up to rounding.
    for (float target : {1.0f, 0.3f, 0.0f}) {
        RecordingChannel ch(-1, 0);
        // A fade needs some distance to cover, so the one towards 0 starts at 1 and the others
        // start at 0.
        ch.setVolume(target == 0.0f ? 1.0f : 0.0f, 0.0f);
        ch.setVolume(target, 1.0f);
        for (int frame = 1; frame < 60; ++frame)
            ch.update(1.0f / 60.0f);
        EXPECT_NE(0.0f, ch.fadeRate()) << "still fading at frame 59 towards " << target;
        ch.update(1.0f / 60.0f);
        EXPECT_EQ(target, ch.volume()) << "frame 60";
        EXPECT_EQ(0.0f, ch.fadeRate());
    }
}

TEST_F(snd3dChannelTest, FadesThatCouldNeverArriveAreImmediate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float volume, fade, expected;
    };
    const Case cases[] = {
        {0.4f, 0.0f, 0.4f},
        {0.4f, -1.0f, 0.4f},
        {0.4f, nan, 0.4f},
        {0.4f, inf, 0.4f},
        {1.5f, 0.0f, 1.0f},
        {-0.5f, 0.0f, 0.0f},
        {nan, 0.0f, 0.0f},
        {nan, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        RecordingChannel ch(-1, 0);
        ch.setVolume(1.0f, 0.0f);
        EXPECT_EQ(1, ch.setVolume(c.volume, c.fade));
        // NaN fails both comparisons, so a NaN fade gets no updates, like the zero, negative and
        // infinite ones: those volumes must be in place straight after setVolume().
        if (c.fade > 0.0f && c.fade < inf)
            for (int i = 0; i < 4; ++i)
                ch.update(c.fade / 4.0f);
        EXPECT_FLOAT_EQ(c.expected, ch.volume()) << c.volume << " over " << c.fade;
        EXPECT_EQ(c.expected, ch.targetVolume());
        EXPECT_EQ(0.0f, ch.fadeRate());
    }
}

TEST_F(snd3dChannelTest, UpdatesWithoutTimeOrWithoutAFadeLeaveTheVolume)
{
    channel.setVolume(0.5f, 0.0f);
    channel.update(1.0f);
    EXPECT_EQ(0.5f, channel.volume());
    channel.setVolume(1.0f, 1.0f);
    channel.update(0.0f);
    channel.update(-0.5f);
    EXPECT_EQ(0.5f, channel.volume());
    // A new fade starts from wherever the last one stands.
    channel.update(0.5f);
    EXPECT_FLOAT_EQ(0.75f, channel.volume());
    // From 0.75 down to 0.25 in half a second gives (0.25 - 0.75) / 0.5 = -1 a second.
    channel.setVolume(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(-1.0f, channel.fadeRate());
    channel.update(0.5f);
    EXPECT_EQ(0.25f, channel.volume());
}

TEST_F(snd3dChannelTest, PriorityIsKeptWithinRange)
{
    EXPECT_EQ(128, channel.priority());
    // Both ends, 0 and 256, are valid; a value outside is clamped and setPriority() still returns
    // 1.
    const int cases[][2] = {{300, 256}, {-5, 0}, {0, 0}, {256, 256}, {77, 77}};
    for (const auto& c : cases) {
        EXPECT_EQ(1, channel.setPriority(c[0]));
        EXPECT_EQ(c[1], channel.priority()) << c[0];
    }
}

}  // namespace
