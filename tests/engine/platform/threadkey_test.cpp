/*
 * Tests ThreadKey, which holds one pointer per thread and can run a function on a thread's value
 * when that thread ends.
 */
#include "engine/platform/threadkey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ThreadKeyTest, EachThreadSeesOnlyItsOwnValue)
{
    ThreadKey key;
    ASSERT_TRUE(key.valid());
    int mine = 1, theirs = 2;
    key.set(&mine);
    // Starts as non-null, so the null expected below can only come from the key.
    void* seenBefore = &mine;
    void* seenAfter = nullptr;
    std::thread([&] {
        seenBefore = key.get();
        key.set(&theirs);
        seenAfter = key.get();
    }).join();
    EXPECT_EQ(nullptr, seenBefore) << "a value never set reads as null";
    EXPECT_EQ(&theirs, seenAfter);
    EXPECT_EQ(&mine, key.get());
}

std::atomic<int> s_destroyed {0};

TEST(ThreadKeyTest, DestructorRunsForValuesOfEndingThreads)
{
    s_destroyed = 0;
    ThreadKey key([](void* value) { s_destroyed += *static_cast<int*>(value); });
    int five = 5;
    std::thread([&] { key.set(&five); }).join();
    // This thread sets no value, so the function must not run for it and the sum stays 5.
    std::thread([&] {}).join();
    EXPECT_EQ(5, s_destroyed.load()) << "only threads with a value";
}

}  // namespace
