#include "engine/runtime/writequeue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/thread.h"

namespace {

Thread* g_held = nullptr;

struct HoldStart {
    HoldStart()
    {
        WriteQueue::s_startThread = [](Thread* t) { return (g_held = t), 1; };
    }
    ~HoldStart()
    {
        WriteQueue::s_startThread = original;
        if (g_held)
            g_held->start();
        g_held = nullptr;
        WriteQueue::s_drain();
    }
    int (*const original)(Thread*) = WriteQueue::s_startThread;
};

// Jobs queued while the writer has not run yet run later, in their order,
// and asking how one went never waits for it.
TEST(WriteQueue, JobsRunInTheOrderQueuedAndPollingNeverWaits)
{
    std::vector<std::string> ran;
    uint32_t tickets[3];
    {
        HoldStart hold;
        const char* names[3] = {"save", "player", "removal"};
        for (int i = 0; i < 3; ++i)
            tickets[i] = WriteQueue::s_push([&ran, names, i] { return ran.push_back(names[i]), 10 + i; });
        ASSERT_NE(nullptr, g_held) << "one writer for the three";
        int result = -1;
        for (uint32_t t : tickets)
            EXPECT_EQ(0, WriteQueue::s_poll(t, &result));
        EXPECT_TRUE(ran.empty());
        ASSERT_EQ(1, g_held->start());
        g_held = nullptr;
        WriteQueue::s_drain();
    }
    EXPECT_EQ((std::vector<std::string> {"save", "player", "removal"}), ran);
    for (int i = 0; i < 3; ++i) {
        int result = -1;
        EXPECT_EQ(1, WriteQueue::s_poll(tickets[i], &result));
        EXPECT_EQ(10 + i, result);
    }
    // A later writer takes the next jobs once the first has ended.
    const uint32_t next = WriteQueue::s_push([] { return 7; });
    WriteQueue::s_drain();
    int result = 0;
    EXPECT_EQ(1, WriteQueue::s_poll(next, &result));
    EXPECT_EQ(7, result);
}

TEST(WriteQueue, WithoutAThreadEachJobsFallbackRunsAtOnce)
{
    int (*const original)(Thread*) = WriteQueue::s_startThread;
    WriteQueue::s_startThread = [](Thread*) { return 0; };
    std::vector<std::string> ran;
    const uint32_t failed =
        WriteQueue::s_push([&ran] { return ran.push_back("job"), 0; }, [&ran] { return ran.push_back("fallback"), 3; });
    const uint32_t plain = WriteQueue::s_push([&ran] { return ran.push_back("plain job"), 0; });
    WriteQueue::s_startThread = original;
    EXPECT_EQ((std::vector<std::string> {"fallback", "plain job"}), ran);
    int result = -1;
    EXPECT_EQ(1, WriteQueue::s_poll(failed, &result));
    EXPECT_EQ(3, result);
    EXPECT_EQ(1, WriteQueue::s_poll(plain, &result));
    EXPECT_EQ(0, result);
}

}  // namespace
