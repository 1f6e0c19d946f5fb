#include <gtest/gtest.h>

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

}  // namespace
