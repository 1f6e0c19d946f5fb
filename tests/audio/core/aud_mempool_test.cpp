/*
 * Exercises the engine's memory layer: a pool routed to host callbacks, a pool carved from a fixed
 * region, the global initialisation entry point, and the small services around them. The callback
 * tests share one global record, which the host functions fill and the fixture resets before a
 * test starts. The region tests build their own pool over static memory and check results through
 * its block allocator. Several tests change process-wide state such as the type mask, the system
 * list or the init count, and put it back before they end, because later tests in the same process
 * start from it.
 */
#include "audio/core/aud_blockallocator.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memoryreporter.h"
#include "audio/core/aud_mempool.h"
#include "audio/core/aud_sharedbuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Host callbacks that record what the pool hands them.
struct HostLog {
    // Holds the size the pool asked for, header included, so it is 8 more than the caller's
    // request.
    unsigned int lastSize = 0;
    unsigned int lastType = 0;
    void* lastBlock = nullptr;
    void* freedBlock = nullptr;
    // Stays set until a test clears it, so several requests in a row can be refused.
    bool failNext = false;
};
HostLog g_host;

// Size and type are recorded before the failure check, so a refused request still shows up in the
// log while lastBlock keeps its old value.
void* hostAlloc(unsigned int size, unsigned int type, const char*)
{
    g_host.lastSize = size;
    g_host.lastType = type;
    if (g_host.failNext)
        return nullptr;
    g_host.lastBlock = malloc(size);
    // A non-zero fill lets a test tell memory the pool left alone (0xAB) from memory it cleared
    // (0).
    memset(g_host.lastBlock, 0xAB, size);
    return g_host.lastBlock;
}

void* hostRealloc(void* block, unsigned int size, unsigned int type, const char*)
{
    g_host.lastSize = size;
    g_host.lastType = type;
    if (g_host.failNext)
        return nullptr;
    return g_host.lastBlock = realloc(block, size);
}

void hostFree(void* block, unsigned int type, const char*)
{
    g_host.lastType = type;
    g_host.freedBlock = block;
    free(block);
}

// Routes a private pool through the recording callbacks. The type mask is global rather than part
// of the pool, so TearDown has to widen it again for the tests that follow.
class AudMemPoolCallbacks : public ::testing::Test {
protected:
    AUD::MemPool pool;
    void SetUp() override
    {
        g_host = HostLog();
        pool.setCallbacks(hostAlloc, hostRealloc, hostFree);
        // Drops the top byte of a type: 0x0F000001 & 0x00FFFFFF leaves 0x00000001.
        AUD::Global::setMemoryTypeMask(0x00FFFFFF);
    }
    void TearDown() override { AUD::Global::setMemoryTypeMask(0xFFFFFFFF); }
};

TEST_F(AudMemPoolCallbacks, HostSeesHeaderSizeAndMaskedType)
{
    unsigned char* p = static_cast<unsigned char*>(pool.alloc(100, __FILE__, __LINE__, 0x0F000001));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(108u, g_host.lastSize);
    EXPECT_EQ(0x00000001u, g_host.lastType) << "type is masked before the host sees it";
    // The caller's pointer lies 8 bytes into the host block. Those 8 bytes hold the total size and
    // the masked type, two 32-bit words, which is how a later free can name the type without being
    // told it.
    EXPECT_EQ(static_cast<unsigned char*>(g_host.lastBlock) + 8, p);
    uint32_t header[2];
    memcpy(header, g_host.lastBlock, 8);
    EXPECT_EQ(108u, header[0]);
    EXPECT_EQ(1u, header[1]);
    EXPECT_EQ(0xAB, p[0]) << "an allocation without the clear flag leaves the memory alone";
    // Saved before the free, because the host must get back its own block address and not the
    // caller's pointer 8 bytes further on.
    void* host = g_host.lastBlock;
    EXPECT_EQ(AUD_OK, pool.free(p));
    EXPECT_EQ(host, g_host.freedBlock);
    EXPECT_EQ(1u, g_host.lastType);
}

TEST_F(AudMemPoolCallbacks, CallocZeroesAndReallocKeepsData)
{
    unsigned char* p = static_cast<unsigned char*>(pool.calloc(64, __FILE__, __LINE__, 4));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(0, p[i]) << i;
    // Replaces the zeroes with a known value, so the copy made by the growth can be checked up to
    // the last old byte, p[63].
    memset(p, 7, 64);
    p = static_cast<unsigned char*>(pool.realloc(p, 4096, __FILE__, __LINE__));
    ASSERT_NE(nullptr, p);
    // 4096 requested plus the 8-byte header.
    EXPECT_EQ(4104u, g_host.lastSize);
    EXPECT_EQ(4u, g_host.lastType) << "the block keeps its type";
    EXPECT_EQ(7, p[63]);

    g_host.failNext = true;
    // The result must not be assigned to p here: the old block is still live after the failure and
    // is freed through p below.
    EXPECT_EQ(nullptr, pool.realloc(p, 1 << 20, __FILE__, __LINE__));
    EXPECT_EQ(7, p[0]) << "a failed reallocation leaves the old block intact";
    EXPECT_EQ(nullptr, pool.alloc(10, __FILE__, __LINE__));
    g_host.failNext = false;
    pool.free(p);

    // Reallocating null acts as a plain allocation: 32 + 8 = 40 bytes, with type 0 because there
    // is no old header to take a type from.
    void* fresh = pool.realloc(nullptr, 32, __FILE__, __LINE__);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(40u, g_host.lastSize);
    EXPECT_EQ(0u, g_host.lastType);
    pool.free(fresh);
    EXPECT_EQ(AUD_OK, pool.free(nullptr));
}

TEST(AudMemPoolBlock, RegionIsAlignedAndTooSmallRegionsFail)
{
    alignas(256) static unsigned char memory[4096];
    AUD::MemPool pool;
    // The start is 16 bytes past a 256 boundary, so aligning it moves it forward by 240 bytes to
    // memory + 256.
    ASSERT_EQ(AUD_OK, pool.initialize(memory + 0x10, 1000, 256));
    const AUD::BlockAllocator* ba = pool.blockAllocator();
    ASSERT_NE(nullptr, ba);
    EXPECT_EQ(memory + 256, ba->regionStart());
    // 1000 - 240 = 760 bytes remain, rounded down to 512.
    EXPECT_EQ(512u, ba->regionCapacity());

    AUD::MemPool small;
    // 744 - 240 leaves 504 bytes, which hold one whole 256-byte unit, against two in the case
    // above.
    EXPECT_EQ(AUD_ERR_MEMORY, small.initialize(memory + 0x10, 744, 256)) << "504 bytes are too few";
    EXPECT_EQ(AUD_ERR_MEMORY, small.initialize(nullptr, 1000, 256));
    EXPECT_EQ(AUD_ERR_MEMORY, small.initialize(memory, 0, 256));
}

TEST(AudMemPoolBlock, AllocatesAlignedBlocksAndReusesFreedSpace)
{
    alignas(256) static unsigned char memory[8192];
    AUD::MemPool pool;
    ASSERT_EQ(AUD_OK, pool.initialize(memory, sizeof(memory), 256));
    const AUD::BlockAllocator* ba = pool.blockAllocator();

    // The expected sizes follow request + 4, rounded up to a multiple of 8, with 16 as the
    // smallest block. So 12 gives 16, 13 gives 17 and then 24, and 1000 gives 1004 and then 1008.
    struct Case {
        unsigned int request;
        size_t block;
    } cases[] = {{0, 16}, {1, 16}, {12, 16}, {13, 24}, {100, 104}, {1000, 1008}};
    for (const Case& c : cases) {
        void* p = pool.alloc(c.request, __FILE__, __LINE__);
        ASSERT_NE(nullptr, p) << c.request;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 8) << c.request;
        EXPECT_EQ(c.block, ba->blockSize(p)) << c.request;
        pool.free(p);
    }

    std::vector<void*> blocks;
    // Allocates until the region is used up. A 500-byte request takes a 504-byte block, and 8192 /
    // 504 is just over 16, hence the upper bound checked below.
    for (void* p; (p = pool.calloc(500, __FILE__, __LINE__)) != nullptr;)
        blocks.push_back(p);
    ASSERT_GE(blocks.size(), 10u);
    EXPECT_LE(blocks.size(), 16u) << "the region bounds the allocator";
    // Gives each block its own fill value, so a write that spills into a neighbour can be seen.
    for (size_t i = 0; i < blocks.size(); ++i)
        memset(blocks[i], static_cast<int>(i), 500);
    pool.free(blocks[3]);
    pool.free(blocks[4]);
    // The loop above ended because not even 500 bytes were left, so 900 bytes fit only where
    // blocks 3 and 4 merge: 2 x 504 = 1008 bytes.
    void* joined = pool.alloc(900, __FILE__, __LINE__);
    EXPECT_EQ(blocks[3], joined) << "neighbouring free blocks are joined";
    // The block right after the joined pair must still hold its own fill.
    EXPECT_EQ(5, static_cast<unsigned char*>(blocks[5])[0]);
    for (size_t i = 0; i < blocks.size(); ++i)
        if (i != 3 && i != 4)
            pool.free(blocks[i]);
    pool.free(joined);
    // A request 64 bytes short of 4 GiB has to fail cleanly, even with the region empty again.
    EXPECT_EQ(nullptr, pool.alloc(0xFFFFFFC0u, __FILE__, __LINE__));
}

TEST(AudMemPoolBlock, ReallocGrowsInPlaceOrMoves)
{
    alignas(256) static unsigned char memory[4096];
    AUD::MemPool pool;
    ASSERT_EQ(AUD_OK, pool.initialize(memory, sizeof(memory), 256));
    unsigned char* a = static_cast<unsigned char*>(pool.alloc(64, __FILE__, __LINE__));
    memset(a, 1, 64);
    unsigned char* grown = static_cast<unsigned char*>(pool.realloc(a, 512, __FILE__, __LINE__));
    EXPECT_EQ(a, grown) << "the untouched end takes the growth";
    // Placed behind the grown block to take away its room to extend, which forces the next growth
    // to move.
    unsigned char* b = static_cast<unsigned char*>(pool.alloc(64, __FILE__, __LINE__));
    unsigned char* moved = static_cast<unsigned char*>(pool.realloc(grown, 1024, __FILE__, __LINE__));
    ASSERT_NE(nullptr, moved);
    EXPECT_NE(grown, moved);
    EXPECT_EQ(1, moved[63]);
    // 8192 bytes exceed the whole 4096-byte region, so this fails wherever the allocator looks.
    // The result is not stored, since moved is still the live block.
    EXPECT_EQ(nullptr, pool.realloc(moved, 8192, __FILE__, __LINE__));
    EXPECT_EQ(1, moved[0]) << "a failed reallocation keeps the block";
    pool.free(moved);
    pool.free(b);
}

// Runs a table of argument combinations against the global entry point and checks both the result
// and whether the type mask was stored. The row order matters: the last row leaves the C library
// in charge, and the AUD_Alloc call after the loop relies on that instead of on the static pool.
TEST(AudMemoryInitialize, ArgumentRules)
{
    alignas(256) static unsigned char memory[4096];
    struct Case {
        const char* what;
        void* mem;
        int len;
        bool a, r, f;
        AUD_RESULT want;
        bool setsMask;  // the length check comes before the mask is stored
    } cases[] = {
        {"length not a multiple of 256", memory, 1000, false, false, false, AUD_ERR_INVALID_PARAM, false},
        {"pool with a callback", memory, 512, false, false, true, AUD_ERR_INVALID_PARAM, true},
        {"memory without length", memory, 0, false, false, false, AUD_ERR_INVALID_PARAM, true},
        {"length without memory", nullptr, 512, false, false, false, AUD_ERR_INVALID_PARAM, true},
        {"alloc and free only", nullptr, 0, true, false, true, AUD_ERR_INVALID_PARAM, true},
        {"all three callbacks", nullptr, 0, true, true, true, AUD_OK, true},
        {"pool of 4096 bytes", memory, 4096, false, false, false, AUD_OK, true},
        {"the C library", nullptr, 0, false, false, false, AUD_OK, true},
    };
    // A new mask per row keeps a value left by an earlier row from passing as this row's. The
    // second row uses 0x12 and expects 0x100012, since bit 0x100000 is always added.
    unsigned int mask = 0x10;
    for (const Case& c : cases) {
        // Known starting value: a row that fails before the mask is stored must still find
        // 0xFFFFFFFF.
        AUD::Global::setMemoryTypeMask(0xFFFFFFFF);
        ++mask;
        EXPECT_EQ(c.want,
            AUD::Memory_Initialize(
                c.mem, c.len, c.a ? hostAlloc : nullptr, c.r ? hostRealloc : nullptr, c.f ? hostFree : nullptr, mask))
            << c.what;
        EXPECT_EQ(c.setsMask ? (mask | 0x100000u) : 0xFFFFFFFFu, AUD::Global::memoryTypeMask()) << c.what;
    }
    void* p = AUD_Alloc(10);
    EXPECT_NE(nullptr, p);
    AUD_Free(p);
    AUD::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFF);
    AUD::Global::setMemoryTypeMask(0xFFFFFFFF);
}

// A bare node linked into the global system list is enough to make initialisation refuse, because
// what counts is that the list is not empty. The node lives on the stack, so it must be unlinked
// before the test returns or the global list would point at dead memory.
TEST(AudMemoryInitialize, RefusedWhileASystemExists)
{
    AUD::LinkedListNode system;
    system.addBefore(&AUD::Global::get()->mSystemHead);
    EXPECT_EQ(AUD_ERR_INITIALIZED, AUD::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFF));
    system.removeNode();
    EXPECT_EQ(AUD_OK, AUD::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFF));
}

// The user count goes 1, 2, 1, 2, 1, 0 through the calls. The size passed by a later user does not
// matter while the buffer exists: asking for 16 returns the 256-byte one.
TEST(AudSharedBuffer, CountsUsers)
{
    AUD::SharedBuffer shared;
    void* a = shared.acquire(256, __FILE__, __LINE__);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, shared.acquire(256, __FILE__, __LINE__));
    shared.release();
    EXPECT_EQ(1, shared.users());
    EXPECT_EQ(a, shared.acquire(16, __FILE__, __LINE__)) << "still the same buffer";
    shared.release();
    shared.release();
    EXPECT_EQ(0, shared.users());
    // Freed: ASan reports a leak otherwise.
}

// Of the calls below, four count: 10 + 5 under 0x100, 7 under 0x20 and 3 in bank 1, which makes
// 25. The others have two bits, no bit, or a bit past the end of their bank, and are dropped
// without an error.
TEST(AudMemoryTracker, CountsSingleBitsOnly)
{
    AUD::MemoryTracker t;
    t.add(0, 0x100, 10);
    t.add(0, 0x100, 5);
    t.add(0, 0x20, 7);
    t.add(1, 0x2000000, 3);
    t.add(0, 0x300, 1000);  // two bits
    t.add(0, 0x400000, 1000);  // beyond bank 0
    t.add(1, 0x4000000, 1000);  // beyond bank 1
    t.add(0, 0, 1000);
    // The static form accepts a null tracker and does nothing, so reporting code can pass its
    // tracker on unchecked.
    AUD::MemoryTracker::add(nullptr, 0, 0x100, 1000);
    EXPECT_EQ(15u, t.getCounter(0, 0x100));
    EXPECT_EQ(25u, t.getGrandTotal());
    // With an empty mask for bank 1 the sum is 15 + 7 = 22.
    EXPECT_EQ(22u, t.getTotal(0xFFFFFFFF, 0));
    EXPECT_EQ(15u, t.getTotal(0x100, 0xFFFFFFFF)) << "bank-1 bit 0x2000000 is left out of totals";
    t.clear();
    EXPECT_EQ(0u, t.getTotal(0xFFFFFFFF, 0xFFFFFFFF));
}

class Reported : public AUD::MemoryReporter {
public:
    int calls = 0;
    AUD_RESULT getMemoryUsedImpl(AUD::MemoryTracker* tracker) override
    {
        ++calls;
        // Goes through the static add because the tracker is null on a rearming pass.
        AUD::MemoryTracker::add(tracker, 0, 0x200, 100);
        return AUD_OK;
    }
};

// A report takes two passes. The pass without a tracker rearms the object, and the pass with one
// counts it the first time it is reached, so an object with two parents adds its 100 bytes once.
TEST(AudMemoryReporter, CountsOncePerReportAndRearmsWithoutTracker)
{
    Reported obj;
    AUD::MemoryTracker t;
    obj.getMemoryUsed(nullptr);
    obj.getMemoryUsed(&t);
    obj.getMemoryUsed(&t);  // a second parent reaching it
    EXPECT_EQ(100u, t.getTotal(0x200, 0));
    obj.getMemoryUsed(nullptr);
    obj.getMemoryUsed(&t);
    EXPECT_EQ(200u, t.getTotal(0x200, 0));
}

// Pins exact values for seed 0, so a change to the generator's arithmetic fails here even if its
// output still looks random. The generator state is global, which is why the seed is set first.
TEST(AudGlobal, RandomFollowsTheLibrarySequence)
{
    AUD::Global::setRandomSeed(0);
    const unsigned int expected[] = {38, 7719, 21238, 2437, 8855};
    for (unsigned int want : expected)
        EXPECT_EQ(want, AUD::Global::random());
}

// Follows the init count from 0 to 2 and back, and checks that the shared locks survive the first
// release and are gone after the second. One release too many answers an error.
TEST(AudGlobal, LastReleaseTearsDownSharedServices)
{
    AUD::Global* g = AUD::Global::get();
    // The counts below are absolute, so the test stops here if something before it left a system
    // counted.
    ASSERT_EQ(0, g->initCount());
    ASSERT_EQ(AUD_OK, g->acquireInitCount());
    ASSERT_EQ(AUD_OK, g->acquireInitCount());
    void* spectrum = nullptr;
    ASSERT_EQ(AUD_OK, g->getSpectrumBlock(&spectrum));
    EXPECT_NE(nullptr, g->mSoundListLock);
    EXPECT_EQ(AUD_OK, g->releaseInitCount());
    EXPECT_NE(nullptr, g->mSoundListLock) << "one system still runs";
    EXPECT_EQ(AUD_OK, g->releaseInitCount());
    EXPECT_EQ(nullptr, g->mSoundListLock);
    EXPECT_EQ(nullptr, g->mAsyncLock);
    EXPECT_EQ(AUD_ERR_INTERNAL, g->releaseInitCount());
    // The extra release above still lowered the count to -1, so two acquires and one release bring
    // it back: -1 + 1 + 1 - 1 = 0.
    g->acquireInitCount();  // back to zero through one more cycle
    g->acquireInitCount();
    g->releaseInitCount();
    EXPECT_EQ(0, g->initCount());
}

}  // namespace
