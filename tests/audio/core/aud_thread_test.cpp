/*
 * Checks how a thread starts, repeats its pass, waits for wake-ups and closes, and separately
 * checks the usage figure from hand-fed time stamps. Passes run on the new thread and report
 * through atomic counters, which the tests poll until a count is reached. A started thread must be
 * closed before its counter goes out of scope, because the pass holds a plain pointer to it.
 */
#include "audio/core/aud_thread.h"
#include "audio/core/aud_timestamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "audio/core/aud_global.h"

namespace {

struct Counter {
    std::atomic<int> passes {0};
};

void countPass(void* arg)
{
    static_cast<Counter*>(arg)->passes.fetch_add(1);
}

TEST(AudThread, RunsPassesUntilClosed)
{
    Counter counter;
    AUD::Thread thread;
    ASSERT_EQ(
        AUD_OK, thread.initThread("AUD stream thread", countPass, &counter, 2, nullptr, 49152, false, 1, nullptr));
    EXPECT_TRUE(thread.isRunning()) << "init returns once the thread runs";
    while (counter.passes.load() < 3)
        AUD_OS_Time_Sleep(1);
    EXPECT_EQ(AUD_OK, thread.closeThread());
    EXPECT_FALSE(thread.isRunning());
    int after = counter.passes.load();
    // Gives a stray pass time to show itself before the count is compared again.
    AUD_OS_Time_Sleep(20);
    EXPECT_EQ(after, counter.passes.load()) << "no pass after close returned";
    EXPECT_EQ(AUD_OK, thread.closeThread()) << "closing a stopped thread does nothing";

    // A thread object may be started again.
    ASSERT_EQ(AUD_OK, thread.initThread(nullptr, countPass, &counter, 0, nullptr, 0, false, 1, nullptr));
    EXPECT_STREQ("?????", thread.getName());
    EXPECT_EQ(AUD_OK, thread.closeThread());
}

TEST(AudThread, WakeSemaphoreGatesEachPass)
{
    Counter counter;
    AUD::Thread thread;
    ASSERT_EQ(AUD_OK, thread.initThread("AUD mixer thread", countPass, &counter, 1, nullptr, 49152, true, 0, nullptr));
    AUD_OS_Time_Sleep(30);
    EXPECT_EQ(0, counter.passes.load()) << "no pass without a wake-up";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(AUD_OK, thread.wakeupThread());
        // Waiting for the pass before the next wake-up keeps wake-ups from piling up, so each one
        // is matched with its own pass.
        while (counter.passes.load() < i + 1)
            AUD_OS_Time_Sleep(1);
    }
    EXPECT_EQ(AUD_OK, thread.closeThread()) << "close wakes the waiting thread";
    // The wake-up that close sends must end the thread without running a fourth pass.
    EXPECT_EQ(3, counter.passes.load());
}

TEST(AudThread, BadPriorityCreatesNothing)
{
    Counter counter;
    AUD::Thread thread;
    // The values 4 and -3 lie outside the accepted range; the other tests start threads with -1,
    // 0, 1 and 2.
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, thread.initThread("x", countPass, &counter, 4, nullptr, 0, true, 0, nullptr));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, thread.initThread("x", countPass, &counter, -3, nullptr, 0, true, 0, nullptr));
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(0, counter.passes.load());
    EXPECT_EQ(AUD_OK, thread.wakeupThread()) << "no semaphore left behind";
}

class Worker : public AUD::Thread {
public:
    std::atomic<int> calls {0};

protected:
    AUD_RESULT threadFunc() override
    {
        calls.fetch_add(1);
        return AUD_OK;
    }
};

TEST(AudThread, WithoutCallbackRunsThreadFuncAndReportsStart)
{
    // Static, because a lambda without captures can be stored as a plain function pointer but
    // cannot reach locals of the test.
    static std::atomic<int> started {0};
    static char startedName[64];
    AUD::Global::get()->mThreadStart = [](void*, int kind, uintptr_t, const char* name) {
        if (kind == 3)
            started.fetch_add(1);
        // Copies at most 63 characters; the last byte of the static array stays zero and
        // terminates a longer name.
        strncpy(startedName, name, sizeof(startedName) - 1);
    };
    Worker worker;
    void* block = AUD_Alloc(64);
    worker.setOwnedBlock(block);  // freed by close; ASan reports a leak otherwise
    ASSERT_EQ(
        AUD_OK, worker.initThread("AUD geometry thread", nullptr, nullptr, -1, nullptr, 16384, false, 1, nullptr));
    // The hook is global, so it is removed before other threads start and add to the count.
    AUD::Global::get()->mThreadStart = nullptr;
    while (worker.calls.load() < 2)
        AUD_OS_Time_Sleep(1);
    EXPECT_EQ(AUD_OK, worker.closeThread());
    EXPECT_EQ(1, started.load());
    EXPECT_STREQ("AUD geometry thread", startedName);
}

TEST(AudTimeStamp, UsageSmoothsBusyShareAndLeavesOutPauses)
{
    AUD::TimeStamp ts;
    float usage = -1;
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, ts.getCPUUsage(nullptr));
    // Passes of 10 ms every 40 ms, a 4 ms pause inside each: busy 6/40 = 15 %.
    uint64_t t = 5000000000ull;  // far beyond what a 32-bit float holds exactly
    ts.stampInAt(t);
    ts.stampOutAt(95, t + 10000);
    for (int i = 1; i < 400; ++i) {
        // A 32-bit float near 5000000000 moves in steps of 512, too coarse for the offsets of 1000
        // used below.
        uint64_t start = t + uint64_t(i) * 40000;
        ts.stampInAt(start);
        ts.setPausedAt(true, start + 2000);
        ts.setPausedAt(true, start + 3000);  // nested
        // Ends only the inner pause. The outer one lasts from 2000 to 6000, so 4000 of the 10000
        // are left out, not 2000.
        ts.setPausedAt(false, start + 4000);
        ts.setPausedAt(false, start + 6000);
        ts.stampOutAt(95, start + 10000);
    }
    ASSERT_EQ(AUD_OK, ts.getCPUUsage(&usage));
    // The first pass had no pause, so its share was higher; the 399 that follow let the smoothed
    // value settle near 15.
    EXPECT_NEAR(15.0f, usage, 0.5f);
}

}  // namespace
