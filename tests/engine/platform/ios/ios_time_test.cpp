#include <gtest/gtest.h>

#include <ctime>

#include "engine/platform/ios/ios_platform.h"

namespace {

TEST(PlatformTimeTest, ClockIsMonotonicAndCountsSleeps)
{
    const int64_t start = ps_getMicroseconds();
    int64_t last = start;
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = ps_getMicroseconds();
        ASSERT_GE(now, last);
        last = now;
    }
    ps_sleepMicroseconds(2000);
    EXPECT_GE(ps_getMicroseconds() - start, 2000);
    ps_sleepMilliseconds(3);
    EXPECT_GE(ps_getMicroseconds() - start, 5000);
    ps_sleepMilliseconds(0);
}

int64_t monotonicMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Read between two readings of the monotonic clock, the value lies between
// them: neither the wall clock nor a 32-bit count would.
TEST(PlatformTimeTest, ClockIsTheWholeMonotonicCount)
{
    const int64_t before = monotonicMicroseconds();
    const int64_t now = ps_getMicroseconds();
    const int64_t after = monotonicMicroseconds();
    EXPECT_LE(before, now);
    EXPECT_GE(after, now);
}

}  // namespace
