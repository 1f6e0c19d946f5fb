/*
 * Checks timers, queued tasks and waiting in pf::RunLoop, and which loop belongs to which thread.
 * Timer tests replace the loop's clock with a number they advance by hand, then call pump, so
 * nothing depends on real time. Task tests use real threads that queue work with perform, which
 * the pumping thread then runs.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/runloop.h"
#include "platform/foundation/timer.h"

namespace {

struct FakeClockLoop {
    double t = 100.0;
    pf::RunLoop loop;
    FakeClockLoop()
    {
        // The clock captures this, so the struct must stay where it was built; a copy would still
        // read the first one's t.
        loop.setClock([this] { return t; });
    }
};

TEST(RunLoop, TimersFireWhenDueAndRepeatingOnesKeepTheirPhase)
{
    FakeClockLoop f;
    int once = 0, every = 0;
    pf::Timer a = pf::Timer::schedule(f.loop, 1.0, false, [&] { ++once; });
    pf::Timer b = pf::Timer::schedule(f.loop, 0.5, true, [&] { ++every; });

    struct Step {
        double advance;
        int once, every;
        bool aValid;
    };
    // The counts are running totals. The repeating timer is due at 100.5, 101.0, 101.5 and so on,
    // so at 103.2 the four due times from 101.5 to 103.0 give one fire, and the next stays on the
    // grid at 103.5.
    const Step steps[] = {
        {0.4, 0, 0, true},  // nothing due yet
        {0.1, 0, 1, true},  // 100.5: repeating fires
        {0.5, 1, 2, false},  // 101.0: both; the one-shot is gone
        {2.2, 1, 3, false},  // 103.2: missed repeats collapse into one fire
        {0.2, 1, 3, false},  // 103.4: next repeat is at 103.5, not 103.7
        {0.1, 1, 4, false},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        f.t += steps[i].advance;
        f.loop.pump();
        EXPECT_EQ(once, steps[i].once) << "step " << i;
        EXPECT_EQ(every, steps[i].every) << "step " << i;
        EXPECT_EQ(a.isValid(), steps[i].aValid) << "step " << i;
    }
}

TEST(RunLoop, DestroyingOrInvalidatingATimerStopsIt)
{
    FakeClockLoop f;
    int fired = 0;
    {
        pf::Timer t = pf::Timer::schedule(f.loop, 1.0, true, [&] { ++fired; });
        // The move hands the schedule to the new handle. Its destruction at the closing brace
        // cancels the timer before the clock has advanced.
        pf::Timer moved = std::move(t);
        EXPECT_FALSE(t.isValid());
        EXPECT_TRUE(moved.isValid());
    }
    // Declared before it is scheduled so that the callback can reach the handle and invalidate the
    // timer while it is firing.
    pf::Timer self;
    self = pf::Timer::schedule(f.loop, 1.0, true, [&] {
        ++fired;
        self.invalidate();
    });
    f.t += 5;
    f.loop.pump();
    f.t += 5;
    f.loop.pump();
    EXPECT_EQ(fired, 1);  // only the self-invalidating timer, once
    EXPECT_FALSE(self.isValid());
}

TEST(RunLoop, TasksFromOtherThreadsRunOnTheNextPumpInOrder)
{
    pf::RunLoop loop;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            loop.perform([&order, i] { order.push_back(i); });
    });
    // Joining first means all three tasks are queued before the pump. The list is still empty
    // then, since perform only queues, and pump returns the number of tasks it ran.
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.pump(), 3);
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2}));
}

TEST(RunLoop, RunUntilWakesForATaskAndGivesUpAtTheTimeout)
{
    pf::RunLoop loop;
    std::atomic<bool> done {false};
    std::thread worker([&] { loop.perform([&] { done = true; }); });
    // The task may be queued before or after the wait begins, and both must end it. The 30 seconds
    // are only a limit for a slow machine.
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 30.0));
    worker.join();

    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
}

TEST(RunLoop, EachThreadHasItsOwnLoopAndTheMainOneIsShared)
{
    pf::RunLoop& mainLoop = pf::RunLoop::main();
    EXPECT_TRUE(pf::RunLoop::isMainThread());
    EXPECT_EQ(&pf::RunLoop::current(), &mainLoop);
    pf::RunLoop* other = nullptr;
    bool otherIsMain = true;
    std::thread([&] {
        other = &pf::RunLoop::current();
        otherIsMain = pf::RunLoop::isMainThread();
    }).join();
    // Only the address is compared; the pointer is not followed once its thread has ended.
    EXPECT_NE(other, &mainLoop);
    EXPECT_FALSE(otherIsMain);
}

}  // namespace
