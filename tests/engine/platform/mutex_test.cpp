/*
 * Locks a Mutex twice on one thread, by hand and through nested MutexLock guards, and checks that
 * other threads get in afterwards and are kept apart meanwhile.
 */
#include "engine/platform/mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MutexTest, LockedTwiceAndUnlockedTwiceIsFreeForOthers)
{
    Mutex m;
    m.lock();
    m.lock();
    m.unlock();
    m.unlock();
    bool taken = false;
    // If one lock were still held, this thread would wait for ever and join() would not return.
    std::thread([&] {
        MutexLock lock(m);
        taken = true;
    }).join();
    EXPECT_TRUE(taken);
}

TEST(MutexTest, NestedGuardsSerialiseThreads)
{
    Mutex m;
    long counter = 0;
    const int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                MutexLock outer(m);
                MutexLock inner(m);
                // Read and write are separate steps, so two threads inside at once would lose
                // counts and miss the 80000 expected.
                long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(long(kThreads) * kRounds, counter);
}

}  // namespace
