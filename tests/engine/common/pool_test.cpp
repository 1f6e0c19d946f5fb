/*
 * Checks a pool that hands out integer indexes and keeps unused slots in a free list. alloc takes
 * the head of that list and free appends at its tail, while a new chunk is queued with its highest
 * slot first. When no slot is free, the pool grows by its second constructor argument, or returns
 * -1 if that is 0. The tests add the first chunk themselves with _addData before they allocate.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/common/pool.h"

namespace {

// The counter is shared by all instances, so a test that reads it has to reset it first.
struct Counted {
    static int constructed;
    Counted() : value(0) { ++constructed; }
    int value;
};
int Counted::constructed = 0;

std::vector<int> allocMany(Pool<int, MEM_MAIN>& pool, int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(pool.alloc());
    return out;
}

}  // namespace

TEST(Pool, HandsOutNewSlotsLastFirstAndFreedSlotsInFreeOrder)
{
    Pool<int, MEM_MAIN> pool(4, 0);
    pool._addData(4);
    EXPECT_EQ(allocMany(pool, 4), (std::vector<int> {3, 2, 1, 0}));
    // Slot 2 is freed first and therefore returns first; a stack would hand out 0 and then 2.
    pool.free(2);
    pool.free(0);
    EXPECT_EQ(allocMany(pool, 2), (std::vector<int> {2, 0}));
    EXPECT_EQ(pool.used(), 4);
}

TEST(Pool, WithoutGrowthRefusesWhenFullAndWithGrowthAddsAChunk)
{
    Pool<int, MEM_MAIN> fixed(2, 0);
    fixed._addData(2);
    allocMany(fixed, 2);
    EXPECT_EQ(fixed.alloc(), -1);

    Pool<int, MEM_MAIN> growing(2, 3);
    growing._addData(2);
    allocMany(growing, 2);
    // The new chunk holds 2..4; its last slot goes first.
    EXPECT_EQ(allocMany(growing, 3), (std::vector<int> {4, 3, 2}));
    EXPECT_EQ(growing.total(), 5);
}

TEST(Pool, GetSeesOnlySlotsInUse)
{
    Pool<int, MEM_MAIN> pool(3, 0);
    pool._addData(3);
    const int index = pool.alloc();
    ASSERT_NE(pool.get(index), nullptr);
    *pool.get(index) = 42;
    // Slot 2 was handed out first, so slot 0 is still free here.
    EXPECT_EQ(pool.get(0), nullptr) << "free slot";
    EXPECT_EQ(pool.get(3), nullptr) << "no such slot";
    EXPECT_EQ(pool.get(-1), nullptr);
    pool.free(index);
    EXPECT_EQ(pool.get(index), nullptr);
    pool.free(index);  // a second free must not queue the slot twice
    EXPECT_EQ(pool.used(), 0);
    EXPECT_EQ(allocMany(pool, 3).size(), 3u);
    // Had the second free queued the slot again, this call would hand out an index already in use.
    EXPECT_EQ(pool.alloc(), -1);
}

TEST(Pool, AllocAtTakesExactSlotsAndKeepsTheFreeListConsistent)
{
    Pool<int, MEM_MAIN> pool(3, 0);
    pool._addData(3);
    // The free list runs 2, 1, 0, so taking slots in ascending order removes its tail each time,
    // and the last removal has to clear both ends.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pool.allocAt(i), i);
    EXPECT_EQ(pool.freeHeadIndex(), -1);
    EXPECT_EQ(pool.freeTailIndex(), -1);
    EXPECT_EQ(pool.allocAt(1), -1) << "in use";
    EXPECT_EQ(pool.allocAt(7), -1) << "cannot grow";
    pool.free(1);
    EXPECT_EQ(pool.freeHeadIndex(), 1);
    EXPECT_EQ(pool.freeTailIndex(), 1);

    Pool<int, MEM_MAIN> growing(2, 2);
    growing._addData(2);
    // Index 5 lies outside the two slots, so chunks of 2 are added until it exists: 2, 4, then 6
    // slots.
    EXPECT_EQ(growing.allocAt(5), 5);
    EXPECT_EQ(growing.total(), 6);
    EXPECT_EQ(growing.allocAt(0), 0);
    EXPECT_EQ(growing.used(), 2);
    // Chunks added by allocAt go ahead of slots that were already free, so 4, 3 and 2 come before
    // 1.
    EXPECT_EQ(allocMany(growing, 4), (std::vector<int> {4, 3, 2, 1}));
}

TEST(Pool, ItemsAreBuiltOnceAndKeepTheirContents)
{
    Counted::constructed = 0;
    Pool<Counted, MEM_MAIN> pool(2, 0);
    pool._addData(2);
    EXPECT_EQ(Counted::constructed, 2);
    const int index = pool.alloc();
    pool.get(index)->value = 7;
    pool.free(index);
    pool.free(pool.alloc());  // the other slot
    EXPECT_EQ(pool.allocAt(index), index);
    // The 7 survives because neither free nor allocAt resets the item. A user of a recycled slot
    // must set the fields it relies on.
    EXPECT_EQ(pool.get(index)->value, 7);
    EXPECT_EQ(Counted::constructed, 2);
}

// Indexes must reach the right slot across many chunks: chunks that all
// came from growth, and chunks of uneven sizes.
TEST(Pool, IndexesReachTheirSlotsAcrossManyChunks)
{
    const std::vector<std::vector<int>> layouts = {{5}, {5, 1, 17}, {5, 3, 3, 4}};
    for (const std::vector<int>& layout : layouts) {
        Pool<Counted, MEM_MAIN> pool(5, 3);
        int added = 0;
        for (int chunk : layout) {
            pool._addData(chunk);
            added += chunk;
        }
        std::vector<int> taken;
        for (int i = 0; i < 400; ++i) {
            const int index = pool.alloc();
            ASSERT_GE(index, 0);
            // The value differs for each index, so two indexes that reached the same slot would
            // show up in the checks below.
            pool.get(index)->value = 1000 + index;
            taken.push_back(index);
        }
        // The missing slots are rounded up to whole chunks of 3. For layout {5}, 395 are missing,
        // which takes 132 chunks and gives 5 + 396 = 401.
        EXPECT_EQ(pool.total(), added + 3 * ((400 - added + 2) / 3)) << layout.size();
        for (int index : taken)
            ASSERT_EQ(pool.get(index)->value, 1000 + index) << index << ", layout " << layout.size();
        pool.free(taken[200]);
        EXPECT_EQ(pool.get(taken[200]), nullptr);
        EXPECT_EQ(pool.get(pool.total()), nullptr);
        EXPECT_EQ(pool.get(-1), nullptr);
        EXPECT_EQ(pool.allocAt(taken[200]), taken[200]);
        // Five more slots are needed to reach this index, which is more than one chunk of 3.
        const int beyond = pool.total() + 4;
        EXPECT_EQ(pool.allocAt(beyond), beyond);
        EXPECT_EQ(pool.get(beyond)->value, 0);
        // allocAt grew by whole chunks of growth; every slot still answers.
        for (int index : taken)
            ASSERT_EQ(pool.get(index)->value, 1000 + index) << index << ", layout " << layout.size();
    }
}
