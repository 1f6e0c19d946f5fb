/*
 * Drives MemoryManager with real allocations and checks the returned pointers, the counters, the
 * heap check, the exit code and the printed report. Except where a test registers its own heaps,
 * it works on a HeapFixture, whose manager holds one general and one linear heap. Expected sizes
 * of general blocks come from blockFor(), which repeats the manager's rounding and header, while
 * linear blocks are rounded up to G alone. The report tests attach a LogCapture, call report() and
 * search the captured lines for figures worked out with the same helper.
 */
#include "engine/platform/memorymanager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/platform/log.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// The cases below fix both values: a linear request of 33 bytes takes 64, so G is 32, and a
// 200-byte general block takes 288, so H is 64. The byte counts written out in the tests depend on
// them.
const size_t G = MemoryManager::GRANULARITY;
const size_t H = MemoryManager::HEADER_SIZE;

// The block a general heap takes for a request of size bytes.
size_t blockFor(size_t size)
{
    // A whole G is added even when size is already a multiple of it. 100 gives 100 - 4 + 32 + 64 =
    // 192, and 64 gives 64 - 0 + 32 + 64 = 160, not 128.
    return size - size % G + G + H;
}

// These match the order in which HeapFixture adds its heaps: the first heap added answers to
// MEM_MAIN and the second to MEM_TEMPORARY.
const MemoryCategory kGeneral = MEM_MAIN;
const MemoryCategory kLinear = MEM_TEMPORARY;

// A manager of its own: one general heap and one linear heap, real capacities.
class HeapFixture {
public:
    // The two fallback flags say whether a full heap may borrow from the system. Without it, a
    // request that does not fit ends the process, as the last test before the report tests shows.
    HeapFixture(unsigned generalCapacity, bool generalFallback, unsigned linearCapacity, bool linearFallback)
    {
        manager.addHeap(0, HEAP_GENERAL, "General", generalCapacity, generalFallback);
        manager.addHeap(0, HEAP_LINEAR, "Linear", linearCapacity, linearFallback);
        // Has to follow addHeap(), because initialize() fails with -1 while no heap is registered.
        manager.initialize();
    }

    // The file name and line are fixed, so the leak list can be searched for "fixture.cpp:7".
    void* alloc(MemoryCategory cat, size_t size) { return manager.alloc(cat, size, "fixture.cpp", 7); }
    MemoryHeapCounters counters(MemoryCategory cat) const { return manager.counters(cat); }
    size_t largest(MemoryCategory cat)
    {
        size_t l = 0;
        // The heap check hands back the largest free piece through its second argument. For a
        // general heap this counts the header too, so an untouched 2048-byte heap gives 2048; for
        // a linear heap it is the room left behind the last block.
        manager.checkHeap(cat, &l, 0);
        return l;
    }
    // With leakFlag 1 a block still held turns the result into MEMORY_STATUS_LEAK; with 0 held
    // blocks are normal.
    int check(MemoryCategory cat, int leakFlag = 0)
    {
        size_t l = 0;
        return manager.checkHeap(cat, &l, leakFlag);
    }

    MemoryManager manager;
};

TEST(MemoryManagerTest, ZeroBytesReturnNullAndCountNothing)
{
    HeapFixture f(4096, false, 4096, false);
    // MEM_SYSTEM has no heap of its own in the fixture, so the rule is also checked for a category
    // that was not set up here.
    for (MemoryCategory cat : {kGeneral, kLinear, MEM_SYSTEM}) {
        MemoryHeapCounters before = f.counters(cat);
        EXPECT_EQ(nullptr, f.alloc(cat, 0)) << "category " << cat;
        MemoryHeapCounters after = f.counters(cat);
        EXPECT_EQ(before.allocCount, after.allocCount) << "category " << cat;
        EXPECT_EQ(before.bytesInUse, after.bytesInUse) << "category " << cat;
    }
}

TEST(MemoryManagerTest, RegistersAtMost32HeapsAndNeedsOneToStart)
{
    MemoryManager m;
    // The failed start must leave the manager usable, since heaps are added and it is started
    // again below.
    EXPECT_EQ(-1, m.initialize());
    // addHeap() returns the index of the new heap, counting from 0, and -2 once the table is full.
    for (int i = 0; i < MemoryManager::MAX_HEAPS; ++i)
        ASSERT_EQ(i, m.addHeap(0, HEAP_GENERAL, "h", 0, true));
    EXPECT_EQ(-2, m.addHeap(0, HEAP_GENERAL, "one too many", 0, true));
    // The refused heap does not spoil the ones before it.
    EXPECT_EQ(0, m.initialize());
}

TEST(MemoryManagerTest, CapacityIsRoundedUpToTheGranularity)
{
    const struct {
        int kind;
        unsigned asked;
        size_t kept;
    } cases[] = {
        {HEAP_LINEAR, 0, G},
        {HEAP_LINEAR, 1, G},
        {HEAP_LINEAR, 33, 2 * G},
        {HEAP_LINEAR, 64, 64},
        {HEAP_GENERAL, 0, H},
        {HEAP_GENERAL, 1000, 1024},
    };
    for (const auto& c : cases) {
        MemoryManager m;
        m.addHeap(0, c.kind, "h", c.asked, false);
        // No initialize() is needed here: the rounded capacity is known as soon as the heap is
        // added.
        EXPECT_EQ(c.kept, m.counters(MEM_MAIN).capacity) << "kind " << c.kind << ", asked " << c.asked;
    }
}

TEST(MemoryManagerTest, SizeOfA100ByteBlockIs128)
{
    HeapFixture f(4096, false, 4096, false);
    void* p = f.alloc(kGeneral, 100);
    // The usable size is the block without its header: 192 - 64 = 128, which is more than the 100
    // bytes asked for.
    EXPECT_EQ(128u, f.manager.size(kGeneral, p));
    EXPECT_EQ(0u, f.manager.size(kLinear, f.alloc(kLinear, 100))) << "linear blocks have no size";
    EXPECT_EQ(0, f.counters(kGeneral).overflowCount) << "served from the region";
}

// The heap's only free block is the capacity; a request takes it when it is
// strictly larger, and splits it only when the rest is more than a header.
TEST(MemoryManagerTest, ExactFitIsNotTakenAndSmallTailsAreNotSplit)
{
    // 192 bytes. The four capacities are therefore 192, 224, 256 and 288, each a heap with a
    // single free block of that size.
    const size_t request = blockFor(100);
    const struct {
        size_t extra;
        bool fromRegion;
        int freeBlocksAfter;
        size_t usable;
    } cases[] = {
        {0, false, 1, request - H},  // exactly the request: overflow
        {G, true, 0, request + G - H},  // 32 more: taken whole
        {H, true, 0, request + H - H},  // a tail of a bare header: taken whole
        {H + G, true, 1, request - H},  // a header and more behind it: split
    };
    for (const auto& c : cases) {
        // Fallback is on for the general heap, so the exact fit is served by the system and can be
        // counted instead of ending the process.
        HeapFixture f(static_cast<unsigned>(request + c.extra), true, 64, false);
        void* p = f.alloc(kGeneral, 100);
        MemoryHeapCounters n = f.counters(kGeneral);
        EXPECT_EQ(c.fromRegion ? 0 : 1, n.overflowCount) << "extra " << c.extra;
        EXPECT_EQ(c.freeBlocksAfter, n.freeBlocks) << "extra " << c.extra;
        // A block taken whole keeps its tail as usable room: 224 gives 160 usable bytes and 256
        // gives 192. The 288-byte heap is split into 192 and 96, so its block has the plain 128,
        // and so has the one from the system.
        EXPECT_EQ(c.usable, f.manager.size(kGeneral, p)) << "extra " << c.extra;
        EXPECT_EQ(c.fromRegion ? MEMORY_STATUS_OK : MEMORY_STATUS_OVERFLOW, f.check(kGeneral)) << "extra " << c.extra;
        // The same call takes back a region block and a system block.
        EXPECT_EQ(0, f.manager.free(kGeneral, p));
    }
}

// The one-byte blocks in between stay in use, so the three freed blocks have no free neighbour and
// cannot merge. Without them the frees would leave one large block and there would be no choice to
// test.
TEST(MemoryManagerTest, TakesTheSmallestFreeBlockThatIsLarger)
{
    HeapFixture f(4096, false, 64, false);
    void* a = f.alloc(kGeneral, 200);  // 288-byte block
    void* keepA = f.alloc(kGeneral, 1);
    void* c = f.alloc(kGeneral, 500);  // 576-byte block
    void* keepC = f.alloc(kGeneral, 1);
    void* exact = f.alloc(kGeneral, 100);  // 192-byte block
    void* keepExact = f.alloc(kGeneral, 1);
    f.manager.free(kGeneral, a);
    f.manager.free(kGeneral, c);
    f.manager.free(kGeneral, exact);
    // Free blocks now: the tail, 576, 288, 192. A 100-byte request (192) skips
    // the exact 192 and takes the 288-byte block.
    EXPECT_EQ(a, f.alloc(kGeneral, 100));
    // The 288-byte block was split into 192 and 96 by the allocation above, and the heap must
    // still be consistent.
    EXPECT_EQ(MEMORY_STATUS_OK, f.check(kGeneral));
    for (void* p : {keepA, keepC, keepExact})
        f.manager.free(kGeneral, p);
}

// Both freed blocks are 288 bytes and kept apart by blocks in use, so only the order of the frees
// can decide between them.
TEST(MemoryManagerTest, AmongEqualFreeBlocksTheLastFreedIsTaken)
{
    HeapFixture f(4096, false, 64, false);
    void* first = f.alloc(kGeneral, 200);
    void* keep1 = f.alloc(kGeneral, 1);
    void* second = f.alloc(kGeneral, 200);
    void* keep2 = f.alloc(kGeneral, 1);
    f.manager.free(kGeneral, first);
    f.manager.free(kGeneral, second);
    // Equal sizes keep their freeing order and the walk takes the last larger one.
    EXPECT_EQ(second, f.alloc(kGeneral, 100));
    // What is left of second is 288 - 192 = 96 bytes, too small for this request, so first is now
    // the smallest block that is larger, well ahead of the tail.
    EXPECT_EQ(first, f.alloc(kGeneral, 100));
    f.manager.free(kGeneral, keep1);
    f.manager.free(kGeneral, keep2);
}

TEST(MemoryManagerTest, FreedNeighboursMergeBackIntoOneBlock)
{
    // All six orders of freeing three adjacent blocks. Between them a freed block meets a free
    // neighbour before it, behind it, on both sides or on neither.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& order : orders) {
        HeapFixture f(2048, false, 64, false);
        // The blocks take 192, 384 and 128 bytes, which leaves a tail of 2048 - 704 = 1344. The
        // last block borders on that tail, so it merges at once even when it is freed first.
        void* blocks[3] = {f.alloc(kGeneral, 100), f.alloc(kGeneral, 300), f.alloc(kGeneral, 40)};
        for (int i : order) {
            ASSERT_EQ(0, f.manager.free(kGeneral, blocks[i]));
            ASSERT_EQ(MEMORY_STATUS_OK, f.check(kGeneral)) << "after freeing block " << i;
        }
        MemoryHeapCounters n = f.counters(kGeneral);
        std::string what = "order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
        EXPECT_EQ(1, n.freeBlocks) << what;
        EXPECT_EQ(0, n.usedBlocks) << what;
        EXPECT_EQ(0u, n.bytesInUse) << what;
        // The full capacity is one free block again, header included; a missed merge would leave a
        // smaller figure.
        EXPECT_EQ(2048u, f.largest(kGeneral)) << what;
        EXPECT_EQ(MEMORY_STATUS_OK, f.check(kGeneral, 1)) << what;
    }
}

TEST(MemoryManagerTest, BadFreesChangeNothing)
{
    // 2000 bytes need a block of 2080, which the 1024-byte region cannot hold, so the second
    // allocation comes from the system.
    HeapFixture f(1024, true, 64, false);
    void* region = f.alloc(kGeneral, 10);
    void* overflow = f.alloc(kGeneral, 2000);
    ASSERT_EQ(0, f.manager.free(kGeneral, region));
    // Taken after the first, valid free, so the bad ones below must leave these counters exactly
    // as they are.
    MemoryHeapCounters before = f.counters(kGeneral);
    EXPECT_EQ(MEMORY_STATUS_BAD_ALLOC, f.manager.free(kGeneral, region)) << "double free";
    // Large enough for a whole header in front of the pointer passed on the next line, so free()
    // reads memory of this array when it looks for the block's mark.
    alignas(16) unsigned char stray[256] = {};
    EXPECT_EQ(MEMORY_STATUS_BAD_ALLOC, f.manager.free(kGeneral, stray + H)) << "not a block";
    // Freeing null is accepted and not counted, unlike the two bad frees, which return an error.
    EXPECT_EQ(MEMORY_STATUS_OK, f.manager.free(kGeneral, nullptr));
    MemoryHeapCounters after = f.counters(kGeneral);
    EXPECT_EQ(before.freeCount, after.freeCount);
    EXPECT_EQ(before.bytesInUse, after.bytesInUse);
    // The system block can still be freed after the refused calls, and with it the byte count
    // reaches zero.
    EXPECT_EQ(0, f.manager.free(kGeneral, overflow));
    EXPECT_EQ(0u, f.counters(kGeneral).bytesInUse);
}

// Each kind of damage is made by overwriting the mark in a header and undone before the next step,
// as the heap has to be whole again for the valid frees.
TEST(MemoryManagerTest, CheckHeapFindsLeaksOverflowAndDamage)
{
    HeapFixture f(1024, true, 64, false);
    EXPECT_EQ(MEMORY_STATUS_OK, f.check(kGeneral, 1));
    void* p = f.alloc(kGeneral, 10);
    EXPECT_EQ(MEMORY_STATUS_OK, f.check(kGeneral, 0));
    EXPECT_EQ(MEMORY_STATUS_LEAK, f.check(kGeneral, 1));

    // The header lies directly in front of the pointer alloc() returned, H bytes back.
    MemoryBlockHeader* header = reinterpret_cast<MemoryBlockHeader*>(static_cast<unsigned char*>(p) - H);
    header->magic = 0x12345678u;
    EXPECT_EQ(MEMORY_STATUS_BAD_ALLOC, f.check(kGeneral));
    // free() looks at the same mark as the heap check, so it refuses the block until the mark is
    // put back.
    EXPECT_EQ(MEMORY_STATUS_BAD_ALLOC, f.manager.free(kGeneral, p));
    header->magic = MEMORY_BLOCK_USED;

    // The tail split off behind p is the heap's free block.
    MemoryBlockHeader* tail =
        reinterpret_cast<MemoryBlockHeader*>(reinterpret_cast<unsigned char*>(header) + blockFor(10));
    // The block of 10 bytes takes 96, so the tail's header starts 96 bytes behind the first one.
    // This is asserted first because the next line writes there.
    ASSERT_EQ(MEMORY_BLOCK_FREE, tail->magic);
    tail->magic = 0;
    EXPECT_EQ(MEMORY_STATUS_BAD_FREE, f.check(kGeneral));
    tail->magic = MEMORY_BLOCK_FREE;
    f.manager.free(kGeneral, p);

    // 5000 bytes cannot fit in 1024. The block is given back at once, but the status stays at
    // overflow for the rest of the manager's life.
    void* big = f.alloc(kGeneral, 5000);
    f.manager.free(kGeneral, big);
    EXPECT_EQ(MEMORY_STATUS_OVERFLOW, f.check(kGeneral)) << "overflow is never forgotten";
}

// Linear blocks have no header and follow each other directly. 1, 33 and 32 bytes take 32, 64 and
// 32, so an exact multiple gets no extra granule here, unlike in a general heap.
TEST(MemoryManagerTest, LinearHeapBumpsAndAnyFreeEmptiesIt)
{
    HeapFixture f(64, false, 1024, false);
    unsigned char* a = static_cast<unsigned char*>(f.alloc(kLinear, 1));
    unsigned char* b = static_cast<unsigned char*>(f.alloc(kLinear, 33));
    unsigned char* c = static_cast<unsigned char*>(f.alloc(kLinear, 32));
    EXPECT_EQ(a + G, b);
    EXPECT_EQ(b + 2 * G, c);
    EXPECT_EQ(4 * G, f.counters(kLinear).bytesInUse);
    EXPECT_EQ(1024 - 4 * G, f.largest(kLinear));

    // The pointer does not choose what is freed: passing the middle block releases all three.
    // Pointers from before such a call must not be used afterwards.
    EXPECT_EQ(0, f.manager.free(kLinear, b));
    MemoryHeapCounters n = f.counters(kLinear);
    EXPECT_EQ(0u, n.bytesInUse);
    // One call counts as one free, however many blocks it released.
    EXPECT_EQ(1, n.freeCount);
    EXPECT_EQ(4 * G, n.peakBytes);
    EXPECT_EQ(a, f.alloc(kLinear, 5)) << "the next block starts over";
}

// A linear block may fill the heap exactly, so the first 64 bytes fit and the next request
// overflows. That one adds 32 + 64 = 96 bytes, 160 in all.
TEST(MemoryManagerTest, LinearHeapWithFallbackGrowsAfterOverflow)
{
    HeapFixture f(64, false, 64, true);
    f.alloc(kLinear, 64);
    f.alloc(kLinear, 32);  // full: taken from the system with a header
    MemoryHeapCounters n = f.counters(kLinear);
    EXPECT_EQ(1, n.overflowCount);
    EXPECT_EQ(64 + G + H, n.bytesInUse);

    // Even a null pointer empties a linear heap. This is also the moment it grows, from 64 to 160
    // bytes, because no block is in use then.
    f.manager.free(kLinear, nullptr);
    n = f.counters(kLinear);
    EXPECT_EQ(64 + G + H, n.capacity) << "grows to at least the bytes that were in use";
    EXPECT_EQ(0u, n.bytesInUse);
    // 160 bytes fill the grown buffer exactly, so the overflow count stays at 1.
    f.alloc(kLinear, 64 + G + H);
    EXPECT_EQ(1, f.counters(kLinear).overflowCount) << "the grown buffer serves it";
}

// Memory can be taken as soon as the heap is registered. Such blocks count in the same figures as
// later ones, and free() must tell them from blocks of the region that initialize() sets up.
TEST(MemoryManagerTest, BlocksFromBeforeInitializeCanStillBeFreed)
{
    MemoryManager m;
    m.addHeap(0, HEAP_GENERAL, "General", 512, true);
    void* early1 = m.alloc(kGeneral, 10, "early.cpp", 1);
    void* early2 = m.alloc(kGeneral, 20, "early.cpp", 2);
    ASSERT_EQ(0, m.initialize());
    void* region = m.alloc(kGeneral, 10, "late.cpp", 1);
    void* late = m.alloc(kGeneral, 4000, "late.cpp", 2);
    // 10 and 20 bytes both take 96 and 4000 takes 4096, so the sum is 3 * 96 + 4096 = 4384.
    EXPECT_EQ(2 * blockFor(10) + blockFor(20) + blockFor(4000), m.counters(kGeneral).bytesInUse);
    // Early, region and late blocks are freed in mixed order, so the manager cannot rely on the
    // last one taken being freed first.
    for (void* p : {early2, early1, region, late})
        EXPECT_EQ(0, m.free(kGeneral, p));
    EXPECT_EQ(0u, m.counters(kGeneral).bytesInUse);
    size_t largest = 0;
    // Nothing is held any more, so the leak flag finds no leak and the remembered overflow shows
    // instead.
    EXPECT_EQ(MEMORY_STATUS_OVERFLOW, m.checkHeap(kGeneral, &largest, 1));
    EXPECT_EQ(512u, largest);
}

// Only blocks handed to the system count towards giving its free pages back.
// A free never trims (a trim walks the heap: not on a play frame); asked
// between screens, the manager trims once an interval's worth was freed.
TEST(MemoryManagerTest, HandsPagesBackWhenAskedOnceAnIntervalOfSystemBlocksIsFreed)
{
    HeapFixture f(1024, true, 64, false);
    // 4096 bytes, more than the whole region, so the seven blocks below come from the system. The
    // interval of three such blocks is 12288 bytes.
    const size_t big = blockFor(4000);
    f.manager.setSystemTrimInterval(3 * big);
    std::vector<void*> blocks;
    for (int i = 0; i < 7; ++i)
        blocks.push_back(f.alloc(kGeneral, 4000));
    void* inRegion = f.alloc(kGeneral, 100);
    ASSERT_EQ(7, f.counters(kGeneral).overflowCount);

    // With inRegion these frees return 51 * 192 = 9792 bytes. If they counted, the first system
    // block would bring the sum to 13888, past the interval, and the trim would come at the first
    // block instead of the third.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(0, f.manager.free(kGeneral, f.alloc(kGeneral, 100)));
    EXPECT_EQ(0, f.manager.free(kGeneral, inRegion));
    EXPECT_EQ(0, f.manager.trimSystemHeap()) << "blocks of the manager's own region";
    // Asked after every free: trims after the third and the sixth block.
    const int trimmed[] = {0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(0, f.manager.free(kGeneral, blocks[i]));
        // Read before trimSystemHeap() is called, so at the third block it is still 0 and at the
        // sixth still 1: reaching the interval does not trim by itself.
        EXPECT_EQ(i > 2 ? 1u : 0u, f.manager.systemTrims()) << "a free alone, " << i + 1 << " blocks";
        EXPECT_EQ(trimmed[i], f.manager.trimSystemHeap()) << "after " << i + 1 << " system blocks";
    }
    f.manager.setSystemTrimInterval(0);
    EXPECT_EQ(0, f.manager.free(kGeneral, blocks[6]));
    EXPECT_EQ(0, f.manager.trimSystemHeap()) << "switched off";
    // The count of trims stays readable after the interval is set to 0.
    EXPECT_EQ(2u, f.manager.systemTrims());
}

TEST(MemoryManagerTest, ThreadsShareACategorySafely)
{
    // The largest request is 700 bytes, a block of 768, and each of the four threads holds one at
    // a time. At most 3072 of 65536 bytes are in use, so no request has to overflow and the final
    // check can expect a plain OK.
    HeapFixture f(1 << 16, true, 64, false);
    const int kThreads = 4, kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&f, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Sizes run from 1 to 700 and differ between threads, so blocks are split and
                // merged in changing patterns.
                void* p = f.alloc(kGeneral, 1 + (i * 37 + t) % 700);
                static_cast<unsigned char*>(p)[0] = 1;
                f.manager.free(kGeneral, p);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Read only after the threads have ended. A lost update would show as a count below 2000 or as
    // bytes left in use.
    MemoryHeapCounters n = f.counters(kGeneral);
    EXPECT_EQ(kThreads * kRounds, n.allocCount);
    EXPECT_EQ(kThreads * kRounds, n.freeCount);
    EXPECT_EQ(0u, n.bytesInUse);
    EXPECT_EQ(MEMORY_STATUS_OK, f.check(kGeneral, 1));
}

TEST(MemoryManagerTest, OutOfMemoryEndsTheProcessWithCode15)
{
    // The statement runs in a child process, as the call is expected not to return. The first
    // block fills the linear heap, and the next byte needs 32 more with no fallback to take them
    // from. The text is matched against what the child writes to stderr.
    EXPECT_EXIT(
        {
            HeapFixture f(64, false, 64, false);
            f.alloc(kLinear, 64);
            f.alloc(kLinear, 1);
        },
        ::testing::ExitedWithCode(15), "Out of Memory Error");
}

// ---- report ----

class ReportTest : public ::testing::Test {
protected:
    // The name shows up as "[ R ] " at the start of each report line, which the exact comparisons
    // below include. TearDown() takes it away again.
    void SetUp() override { logSetThreadName("R"); }
    void TearDown() override { logSetThreadName(nullptr); }

    // Gives the first line that contains needle, or an empty string, so a missing line fails the
    // caller's comparison instead of stopping the test.
    std::string lineWith(const std::string& needle) const
    {
        for (const std::string& l : capture.lines())
            if (l.find(needle) != std::string::npos)
                return l;
        return "";
    }

    LogCapture capture;
};

TEST_F(ReportTest, FragmentationAndStatusWord)
{
    const struct {
        const char* what;
        unsigned capacity;
        int allocs;  // 200-byte blocks taken; the first is freed again
        const char* expected;
    } cases[] = {
        {"one free block", 1024, 0, "Frag%:[0.00] OK"},
        {"nothing free", 320, 1, "Frag%:[0.00] OK"},  // 288 + 32 is taken whole
        {"a hole and a tail", 1024, 2, "Frag%:[39.13] OK"},  // free 288 and 448
    };
    for (const auto& c : cases) {
        // The capture lives as long as the test, so without this lineWith() would find the General
        // line of an earlier case.
        capture.clear();
        HeapFixture f(c.capacity, false, 64, false);
        std::vector<void*> blocks;
        for (int i = 0; i < c.allocs; ++i)
            blocks.push_back(f.alloc(kGeneral, 200));
        // Freeing the first of two blocks leaves a hole that the second block keeps apart from the
        // tail.
        if (c.allocs > 1)
            f.manager.free(kGeneral, blocks[0]);
        f.manager.report(0, 0);
        std::string line = lineWith("...General ");
        EXPECT_NE(std::string::npos, line.find(c.expected)) << c.what << ": " << line;
    }
}

// A heap with a region of its own that had to borrow from the system warns;
// one whose region holds no block takes every block from the system by
// design, which is its normal report, unless a block is still held at the
// leak check.
TEST_F(ReportTest, OverflowWarnsOnlyWhereTheRegionCouldHaveServed)
{
    const struct {
        const char* what;
        unsigned capacity;
        int checkLeaks;
        bool freed;
        const char* expected;
    } cases[] = {
        {"region too small", 320, 0, true, "] OVERFLOW"},
        {"no region", 0, 0, false, "] OK (system allocator)"},
        {"no region, all freed", 0, 1, true, "] OK (system allocator)"},
        {"no region, one held", 0, 1, false, "] LEAK"},
    };
    for (const auto& c : cases) {
        capture.clear();
        HeapFixture f(c.capacity, true, 64, false);
        void* block = f.alloc(kGeneral, 3000);
        if (c.freed)
            f.manager.free(kGeneral, block);
        f.manager.report(c.checkLeaks, 0);
        std::string line = lineWith("...General ");
        EXPECT_NE(std::string::npos, line.find(c.expected)) << c.what << ": " << line;
        // The heap check is stricter than the report: it gives overflow for all four heaps,
        // including those the report calls OK.
        EXPECT_EQ(MEMORY_STATUS_OVERFLOW, f.check(kGeneral)) << c.what;
    }
}

TEST_F(ReportTest, OverflowIsReportedAndLeaksAreListed)
{
    HeapFixture f(1024, true, 64, false);
    f.alloc(kGeneral, 10);
    f.alloc(kGeneral, 3000);
    EXPECT_EQ(1, f.manager.report(1, 0));
    // 96 bytes in the region and 3072 from the system, 3168 together. Nothing is freed, so the
    // peak and the current size are the same.
    const std::string region = std::to_string(blockFor(10)), system = std::to_string(blockFor(3000));
    const std::string inUse = std::to_string(blockFor(10) + blockFor(3000));
    const std::vector<std::string> lines = capture.lines();
    // The next lines index the first three entries, so a shorter report has to stop the test here,
    // with the captured text shown.
    ASSERT_GE(lines.size(), 3u) << capture.plain;
    EXPECT_EQ("[ R ] ", lines[0]);
    EXPECT_EQ("[ R ] Heap Memory:", lines[1]);
    // The leak check is asked for, so LEAK wins over OVERFLOW.
    EXPECT_EQ("[ R ] ...General Allocs:[2] Frees:[0] Overflow:[1]Peak:[" + inUse + "] Largest:[" + system + "] Size:[" +
            inUse + "] Frag%:[0.00] LEAK",
        lines[2]);
    EXPECT_EQ("[ R ] Hunk Memory:", lineWith("Hunk Memory"));
    EXPECT_EQ("[ R ] ...Linear Peak:[0] Size:[0]", lineWith("...Linear "));
    // A leak line gives the source position, the block size with header and the address. Blocks
    // from the system carry EXT in front of the address; the address itself changes from run to
    // run and is not compared.
    std::string regionLeak = lineWith("......[LEAK]fixture.cpp:7  [" + region + "] 0x");
    std::string overflowLeak = lineWith("......[LEAK]fixture.cpp:7  [" + system + "] EXT 0x");
    EXPECT_FALSE(regionLeak.empty()) << capture.plain;
    EXPECT_FALSE(overflowLeak.empty()) << capture.plain;
    EXPECT_EQ("[ R ] Memory: Total Memory Allocs[2] Frees:[0] Peak:[" + inUse + "] Size:[" + inUse + "]",
        lineWith("Total Memory"));
}

// Largest is the largest single block the category ever took, freed or
// not; Overflow counts the blocks a heap with a region of its own had to
// borrow from the system, and has no figure for a heap that takes every
// block from the system by design.
TEST_F(ReportTest, LargestAndOverflowSayWhatTheCategoryTook)
{
    const struct {
        const char* what;
        unsigned capacity;  // 0: no region, every block from the system
        std::vector<size_t> sizes;  // taken in turn, the largest freed again
        std::string expected;
    } cases[] = {
        {"nothing taken", 1024, {}, "Allocs:[0] Frees:[0] Overflow:[0]Peak:[0] Largest:[0] Size:[0]"},
        {"all in the region", 4096, {500, 10},
            "Overflow:[0]Peak:[" + std::to_string(blockFor(500) + blockFor(10)) + "] Largest:[" +
                std::to_string(blockFor(500)) + "] Size:[" + std::to_string(blockFor(10)) + "]"},
        {"one borrowed", 1024, {10, 3000, 20},
            "Allocs:[3] Frees:[1] Overflow:[1]Peak:[" + std::to_string(blockFor(10) + blockFor(3000) + blockFor(20)) +
                "] Largest:[" + std::to_string(blockFor(3000)) + "]"},
        {"no region", 0, {100, 4u << 20, 64},
            "Allocs:[3] Frees:[1] Overflow:[-]Peak:[" +
                std::to_string(blockFor(100) + blockFor(4u << 20) + blockFor(64)) + "] Largest:[" +
                std::to_string(blockFor(4u << 20)) + "]"},
    };
    for (const auto& c : cases) {
        capture.clear();
        HeapFixture f(c.capacity, true, 64, false);
        std::vector<void*> blocks;
        // An index into sizes and blocks alike, not a byte count. The first size is compared with
        // itself and leaves it at 0; of two equal sizes the earlier one would be kept.
        size_t largest = 0;
        for (size_t size : c.sizes) {
            blocks.push_back(f.alloc(kGeneral, size));
            if (size > c.sizes[largest])
                largest = blocks.size() - 1;
        }
        // Nothing was taken in the first case, so there is no block to free.
        if (!blocks.empty())
            f.manager.free(kGeneral, blocks[largest]);
        f.manager.report(0, 0);
        const std::string line = lineWith("...General ");
        EXPECT_NE(std::string::npos, line.find(c.expected)) << c.what << ": " << line;
    }
}

TEST_F(ReportTest, UsageByFileIsOrderedSmallestFirst)
{
    MemoryManager m;
    m.addHeap(0, HEAP_GENERAL, "General", 4096, true);
    m.addHeap(0, HEAP_LINEAR, "Linear", 256, false);
    m.initialize();
    // The blocks are 576, 96, 96 and 9088 bytes. The last does not fit in 4096 and comes from the
    // system, yet it is listed by file like the others.
    m.alloc(kGeneral, 500, "b.cpp", 2);
    m.alloc(kGeneral, 10, "A.cpp", 1);
    m.alloc(kGeneral, 10, "a.cpp", 1);  // same source without regard to case
    m.alloc(kGeneral, 9000, "c.cpp", 3);
    m.alloc(kLinear, 40, "d.cpp", 4);
    EXPECT_EQ(1, m.report(0, 1));

    std::vector<std::string> lines = capture.lines();
    // Index of the first line with the text, or -1. Comparing the indexes gives the order in which
    // the files were printed.
    auto at = [&](const std::string& needle) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos)
                return int(i);
        return -1;
    };
    // Each needle holds the number of blocks followed by the source position. The two spellings of
    // a.cpp share one entry with count 2, shown as it was first written.
    int small = at("][2]A.cpp:1"), medium = at("][1]b.cpp:2"), large = at("][1]c.cpp:3");
    // Has to stop the test when the line is missing, because small is used as an index below.
    ASSERT_GE(small, 0) << capture.plain;
    EXPECT_LT(small, medium);
    EXPECT_LT(medium, large);
    // Totals are right-aligned to eight places: two blocks of 96 bytes are printed as five spaces
    // and 192.
    EXPECT_NE(std::string::npos,
        lines[small].find("[" + std::string(8 - std::to_string(2 * blockFor(10)).size(), ' ') +
            std::to_string(2 * blockFor(10)) + "]"))
        << lines[small];
    // One header for each of the four general blocks, 256 bytes. The linear block adds none.
    EXPECT_NE(-1,
        at("Memory Manager Overhead[" + std::string(8 - std::to_string(4 * H).size(), ' ') + std::to_string(4 * H) +
            "]"))
        << capture.plain;
    // 40 bytes round up to 64 in the linear heap.
    EXPECT_NE(-1, at("...Linear Peak:[" + std::to_string(2 * G) + "] Size:[" + std::to_string(2 * G) + "]"))
        << capture.plain;
}

}  // namespace
