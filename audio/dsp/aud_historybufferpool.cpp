/*
 * Hands out zeroed runs of equal-sized blocks from one allocation made by init, and turns to the
 * heap when no run fits. The table has an entry per block with the length of the run it belongs
 * to, 0 meaning free. free tells the two kinds of buffer apart by address. No lock is taken here,
 * so callers must keep calls from overlapping.
 */
#include "audio/dsp/aud_historybufferpool.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_description.h"

#include <cstring>

namespace AUD {

HistoryBufferPool::~HistoryBufferPool()
{
    close();
}

AUD_RESULT HistoryBufferPool::init(int count, int channels)
{
    close();
    const long long blocks = static_cast<long long>(count) * channels;
    // An empty pool is valid: every alloc then comes from the heap.
    if (blocks <= 0)
        return AUD_OK;
    if (blocks * BLOCK_BYTES > 0xFFFFFFFFu)
        return AUD_ERR_MEMORY;
    mMemory = AUD_Alloc(static_cast<unsigned int>(blocks * BLOCK_BYTES));
    mTable = static_cast<Entry*>(AUD_Calloc(static_cast<unsigned int>(blocks * sizeof(Entry))));
    if (!mMemory || !mTable) {
        close();
        return AUD_ERR_MEMORY;
    }
    mBlockCount = static_cast<int>(blocks);
    for (int i = 0; i < mBlockCount; ++i)
        mTable[i].address = static_cast<char*>(mMemory) + static_cast<size_t>(i) * BLOCK_BYTES;
    return AUD_OK;
}

// Pool buffers must be given back first; afterwards owns() is false and free would pass their
// addresses to AUD_Free.
void HistoryBufferPool::close()
{
    AUD_Free(mMemory);
    AUD_Free(mTable);
    mMemory = nullptr;
    mTable = nullptr;
    mBlockCount = 0;
}

bool HistoryBufferPool::owns(const void* buffer) const
{
    const char* p = static_cast<const char*>(buffer);
    const char* start = static_cast<const char*>(mMemory);
    return mMemory && p >= start && p < start + static_cast<size_t>(mBlockCount) * BLOCK_BYTES;
}

AUD_RESULT HistoryBufferPool::alloc(float** buffer, int blocks)
{
    if (!buffer || blocks <= 0)
        return AUD_ERR_INVALID_PARAM;
    // First fit over the table.
    for (int b = 0; b + blocks <= mBlockCount;) {
        int used = -1;
        for (int i = b; i < b + blocks && used < 0; ++i)
            if (mTable[i].run != 0)
                used = i;
        if (used >= 0) {
            // No run can span the used block, so the search resumes behind it: with block 2 taken,
            // a request for 3 tries 0, then 3.
            b = used + 1;
            continue;
        }
        for (int i = b; i < b + blocks; ++i)
            mTable[i].run = blocks;
        // A reused run still holds its last user's samples.
        std::memset(mTable[b].address, 0, static_cast<size_t>(blocks) * BLOCK_BYTES);
        *buffer = reinterpret_cast<float*>(mTable[b].address);
        return AUD_OK;
    }
    void* memory = AUD_Calloc(static_cast<unsigned int>(blocks) * BLOCK_BYTES);
    if (!memory)
        return AUD_ERR_MEMORY;
    *buffer = static_cast<float*>(memory);
    return AUD_OK;
}

AUD_RESULT HistoryBufferPool::free(float* buffer)
{
    if (!owns(buffer)) {
        AUD_Free(buffer);
        return AUD_OK;
    }
    const size_t first =
        static_cast<size_t>(reinterpret_cast<char*>(buffer) - static_cast<char*>(mMemory)) / BLOCK_BYTES;
    // Needs the address alloc returned. A run of 0, already free, skips the loop and returns
    // AUD_OK.
    const int run = mTable[first].run;
    for (size_t i = first; i < first + static_cast<size_t>(run); ++i) {
        if (i >= static_cast<size_t>(mBlockCount) || mTable[i].run != run)
            return AUD_ERR_INTERNAL;
        mTable[i].run = 0;
    }
    return AUD_OK;
}

// Counts the whole pool, used or not, but not the heap buffers.
AUD_RESULT HistoryBufferPool::getMemoryUsedImpl(MemoryTracker* tracker)
{
    if (mMemory)
        MemoryTracker::add(
            tracker, 0, DSP_MEMORY_UNITS, static_cast<unsigned int>(mBlockCount) * (BLOCK_BYTES + sizeof(Entry)));
    return AUD_OK;
}

}  // namespace AUD
