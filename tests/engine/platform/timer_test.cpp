/*
 * Tests FrameTimer and the stopwatch Timer on a fake clock, so expected times are exact and no
 * test really waits. A test moves s_now forward and then calls tick, stop, accumulate or report,
 * which read the time through fakeClock. When tick sleeps, fakeSleep notes the length and moves
 * the same clock. Both globals are shared by the tests, and SetUp puts them back before each one.
 */
#include "engine/platform/frametimer.h"
#include "engine/platform/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// A clock that moves only when told to, or when the timer sleeps.
int64_t s_now = 0;
// The sleeps asked for, in order and in microseconds; empty means that the timer did not sleep.
std::vector<int> s_sleeps;

int64_t fakeClock()
{
    return s_now;
}

void fakeSleep(int microseconds)
{
    s_sleeps.push_back(microseconds);
    // The clock has to move here as well, or it would read the same after a sleep as before it.
    s_now += microseconds;
}

class FrameTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_now = 1000000;
        s_sleeps.clear();
    }
};

TEST_F(FrameTimerTest, StepsAreClampedScaledAndAveraged)
{
    const struct {
        const char* what;
        int64_t frame;
        float scale;
        // The expected step in microseconds. The clamp comes before the scale: 300000 is cut to
        // 100000 and then doubled to 200000, while the other order would end at 100000.
        uint64_t delta;
        // A frame of zero length makes tick sleep for 1 us, so the step comes out as 1 and not 0.
        std::vector<int> sleeps;
    } cases[] = {
        {"a 60 Hz frame", 16667, 1.0f, 16667, {}},
        {"half a second is clamped to 0.1 s", 500000, 1.0f, 100000, {}},
        {"no time at all sleeps 1 us", 0, 1.0f, 1, {1}},
        {"time scale halves the step", 20000, 0.5f, 10000, {}},
        {"a scaled clamp", 300000, 2.0f, 200000, {}},
    };
    for (const auto& c : cases) {
        // The fixture does this once per test, not per case. It has to come before the timer is
        // built, because the first frame is measured from construction.
        SetUp();
        FrameTimer timer(fakeClock, fakeSleep);
        timer.setTimeScale(c.scale);
        s_now += c.frame;
        ASSERT_EQ(1, timer.tick(0, false)) << c.what;
        EXPECT_EQ(c.delta, timer.delta()) << c.what;
        EXPECT_FLOAT_EQ(static_cast<float>(c.delta) / 1000000.0f, timer.deltaSeconds()) << c.what;
        EXPECT_EQ(c.sleeps, s_sleeps) << c.what;
        EXPECT_EQ(1u, timer.frameCount()) << c.what;
    }
}

TEST_F(FrameTimerTest, ClampedFramesStayOutOfTheAverage)
{
    FrameTimer timer(fakeClock, fakeSleep);
    s_now += 20000;
    timer.tick(0, false);
    EXPECT_FLOAT_EQ(0.02f, timer.averageFrameTime());
    s_now += 500000;
    timer.tick(0, false);
    EXPECT_FLOAT_EQ(0.02f, timer.averageFrameTime()) << "a clamped frame must not move the mean";
    // The clamped frame leaves the mean alone but still counts as a frame. This one therefore
    // weighs 1/3 and gives about 0.0267; with a weight of 1/2 it would give 0.03.
    s_now += 40000;
    timer.tick(0, false);
    // Third frame: (0.04 + 2 * 0.02) / 3.
    EXPECT_FLOAT_EQ((0.04f + 2.0f * 0.02f) / 3.0f, timer.averageFrameTime());
}

TEST_F(FrameTimerTest, AverageRunsOverTheLastFiftyFrames)
{
    FrameTimer timer(fakeClock, fakeSleep);
    for (int i = 0; i < 200; ++i) {
        s_now += 10000;
        timer.tick(0, false);
    }
    EXPECT_NEAR(0.01f, timer.averageFrameTime(), 1e-6f);
    // The tolerance below is wider than the one above because a trace of the short frames may
    // remain. If each new frame weighs 1/50, that trace is 0.02 * 0.98^200, about 0.00035 s.
    for (int i = 0; i < 200; ++i) {
        s_now += 30000;
        timer.tick(0, false);
    }
    // A mean over all 400 frames would still be near 0.02.
    EXPECT_NEAR(0.03f, timer.averageFrameTime(), 1e-3f);
}

TEST_F(FrameTimerTest, MinimumFrameTimeWaitsOrSkips)
{
    FrameTimer timer(fakeClock, fakeSleep);
    s_now += 5000;
    EXPECT_EQ(0, timer.tick(16000, false)) << "too early without waiting is no frame";
    EXPECT_EQ(0u, timer.frameCount());
    // The refused call did not use up its 5000 us, so this one sleeps only for the remaining 16000
    // - 5000 = 11000 us.
    EXPECT_EQ(1, timer.tick(16000, true));
    EXPECT_EQ(std::vector<int> {11000}, s_sleeps);
    EXPECT_EQ(16000u, timer.delta());
}

TEST_F(FrameTimerTest, TimeBeyondTheMinimumCountsTowardsTheNextFrame)
{
    FrameTimer timer(fakeClock, fakeSleep);
    s_now += 20000;
    ASSERT_EQ(1, timer.tick(16000, false));
    // 4000 us of this frame were beyond the minimum: the next frame is due
    // 12000 us later, not 16000.
    s_now += 12000;
    EXPECT_EQ(1, timer.tick(16000, false));
    // The 4000 us carried over are part of this step: 4000 + 12000 = 16000. Reaching the minimum
    // exactly is enough for a frame.
    EXPECT_EQ(16000u, timer.delta());
}

TEST_F(FrameTimerTest, ResetRestartsTheMeasurement)
{
    FrameTimer timer(fakeClock, fakeSleep);
    s_now += 90000;
    // Without the reset the step would be 95000 us, which is still below the clamp, so the 5000
    // expected below shows that the reset took effect.
    timer.reset();
    s_now += 5000;
    timer.tick(0, false);
    EXPECT_EQ(5000u, timer.delta());
}

// The stopwatch on the same fake clock.
using TimerTest = FrameTimerTest;

TEST_F(TimerTest, StopReplacesAndAccumulateAdds)
{
    Timer timer(nullptr, fakeClock);
    timer.start();
    s_now += 300;
    timer.stop();
    EXPECT_EQ(300u, timer.elapsed());
    timer.start();
    s_now += 50;
    timer.stop();
    EXPECT_EQ(50u, timer.elapsed()) << "stop replaces the elapsed time";
    // Starting again keeps the 50 us of the last run, and accumulate then adds 20 to them.
    timer.start();
    s_now += 20;
    timer.accumulate();
    EXPECT_EQ(70u, timer.elapsed()) << "accumulate adds the run to it";
}

TEST_F(TimerTest, ReportLogsLabelAndGroupedMicroseconds)
{
    const struct {
        const char* stored;
        // The label passed to report wins over the stored one and is what label() returns
        // afterwards. With neither, the log and label() show an empty text.
        const char* given;
        int64_t run;
        // Digits are grouped in threes, so 999 has no comma. The longest run, 1000000000000 us,
        // does not fit in 32 bits and needs 64-bit times throughout.
        std::string line;
    } cases[] = {
        {nullptr, nullptr, 999, "[ T ] [TIMER] : 999 \xC2\xB5"},
        {"Load", nullptr, 1234567, "[ T ] [TIMER] Load: 1,234,567 \xC2\xB5"},
        {"Load", "Parse", 1000000000000LL, "[ T ] [TIMER] Parse: 1,000,000,000,000 \xC2\xB5"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        logSetThreadName("T");
        Timer timer(c.stored, fakeClock);
        timer.start();
        s_now += c.run;
        timer.report(c.given);
        logSetThreadName(nullptr);
        EXPECT_EQ(std::vector<std::string> {c.line}, capture.lines()) << "a running stopwatch is stopped first";
        EXPECT_STREQ(c.given ? c.given : c.stored ? c.stored : "", timer.label());
        // The report started the stopwatch again.
        s_now += 5;
        timer.stop();
        EXPECT_EQ(5u, timer.elapsed());
    }
}

}  // namespace
