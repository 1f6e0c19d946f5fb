#include "engine/runtime/writequeue.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "engine/platform/thread.h"

namespace {

Thread* g_held = nullptr;

// The next writer's thread starts when the test says: the one of earlier
// tests is ended first.
struct HoldStart {
    HoldStart()
    {
        WriteQueue::s_finish();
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

// A job that runs until the test lets it go; started tells when it runs.
struct Gate {
    std::promise<void> started, go;
    std::shared_future<void> goSignal = go.get_future().share();
    WriteQueue::Job job(int result)
    {
        std::promise<void>* s = &started;
        std::shared_future<void> g = goSignal;
        return [s, g, result] { return s->set_value(), g.wait(), result; };
    }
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
}

// The writer's one thread takes every batch of jobs for the program's life,
// however long the queue stays empty between them; only its end stops it.
TEST(WriteQueue, OneThreadWritesEveryBatchUntilTheEnd)
{
    WriteQueue::s_finish();
    static int starts;
    starts = 0;
    int (*const original)(Thread*) = WriteQueue::s_startThread;
    WriteQueue::s_startThread = [](Thread* t) { return ++starts, t->start(); };
    std::vector<uint32_t> tickets;
    for (int batch = 0; batch < 4; ++batch) {
        tickets.push_back(WriteQueue::s_push([batch] { return batch; }));
        tickets.push_back(WriteQueue::s_push([batch] { return 100 + batch; }));
        WriteQueue::s_drain();
    }
    EXPECT_EQ(1, starts);
    for (size_t i = 0; i < tickets.size(); ++i) {
        int result = -1;
        EXPECT_EQ(1, WriteQueue::s_poll(tickets[i], &result));
        EXPECT_EQ(i % 2 ? 100 + int(i / 2) : int(i / 2), result);
    }
    // Ended, the writer takes nothing more; the next job starts another.
    WriteQueue::s_finish();
    const uint32_t later = WriteQueue::s_push([] { return 9; });
    WriteQueue::s_drain();
    int result = 0;
    EXPECT_EQ(1, WriteQueue::s_poll(later, &result));
    EXPECT_EQ(9, result);
    EXPECT_EQ(2, starts);
    WriteQueue::s_startThread = original;
}

// A job queued while the writer is in the middle of another runs after it,
// and so does one queued once the queue was empty: all on the one thread
// the first job started, never on the caller's, and a drain waits for them.
TEST(WriteQueue, JobsQueuedWhileTheWriterRunsAndAfterItIdlesRunOnItsOneThread)
{
    WriteQueue::s_finish();
    const pid_t caller = static_cast<pid_t>(syscall(SYS_gettid));
    std::vector<pid_t> ranOn;
    const auto noting = [&ranOn](int result) {
        return [&ranOn, result] { return ranOn.push_back(static_cast<pid_t>(syscall(SYS_gettid))), result; };
    };
    Gate gate;
    const uint32_t first = WriteQueue::s_push([&ranOn, job = gate.job(1)] {
        ranOn.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
        return job();
    });
    gate.started.get_future().wait();
    const uint32_t second = WriteQueue::s_push(noting(2));
    int result = -1;
    EXPECT_EQ(0, WriteQueue::s_poll(first, &result)) << "still running";
    EXPECT_EQ(0, WriteQueue::s_poll(second, &result));
    gate.go.set_value();
    WriteQueue::s_drain();
    const uint32_t third = WriteQueue::s_push(noting(3));
    WriteQueue::s_drain();
    const uint32_t tickets[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, WriteQueue::s_poll(tickets[i], &result));
        EXPECT_EQ(i + 1, result);
    }
    ASSERT_EQ(3u, ranOn.size());
    EXPECT_NE(caller, ranOn[0]);
    EXPECT_EQ(ranOn[0], ranOn[1]) << "the job queued while the writer ran";
    EXPECT_EQ(ranOn[0], ranOn[2]) << "the job queued once the writer idled";
}

// A job on the writer that waits for the writer (a save that drains before
// it writes, say) goes on at once: it must not wait for itself.
TEST(WriteQueue, WaitingForTheWriterOnItsOwnThreadReturnsAtOnce)
{
    const uint32_t ticket = WriteQueue::s_push([] {
        WriteQueue::s_drain();
        WriteQueue::s_finish();
        return 4;
    });
    WriteQueue::s_drain();
    int result = 0;
    EXPECT_EQ(1, WriteQueue::s_poll(ticket, &result));
    EXPECT_EQ(4, result);
}

// Holding the clock for a job never waits for it; the clock is held until
// that job ran, and only for the job named last.
TEST(WriteQueue, TheClockIsHeldUntilTheJobNamedRanWithoutWaitingForIt)
{
    Gate gate;
    const uint32_t ticket = WriteQueue::s_push(gate.job(0));
    gate.started.get_future().wait();
    WriteQueue::s_holdClockFor(ticket);
    EXPECT_TRUE(WriteQueue::s_clockHeld());
    WriteQueue::s_holdClockFor(0);
    EXPECT_FALSE(WriteQueue::s_clockHeld()) << "nothing named";
    WriteQueue::s_holdClockFor(ticket);
    gate.go.set_value();
    WriteQueue::s_drain();
    EXPECT_FALSE(WriteQueue::s_clockHeld());
}

TEST(WriteQueue, WithoutAThreadEachJobsFallbackRunsAtOnce)
{
    WriteQueue::s_finish();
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
