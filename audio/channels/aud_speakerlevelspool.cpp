/*
 * Hands out zeroed speaker-level matrices of one fixed size and takes them back for reuse.
 * configure sets the shape, the first alloc creates the entry table, and each alloc prefers a
 * returned matrix to new memory, so the pool grows only to the peak number in use at once. Memory
 * goes back to the system in release, which the destructor also calls.
 */
#include "audio/channels/aud_speakerlevelspool.h"

#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"

#include <cstring>

namespace AUD {

SpeakerLevelsPool::~SpeakerLevelsPool()
{
    release();
}

// The test is on the table, which only alloc creates, so calls before the first alloc simply
// replace the sizes.
void SpeakerLevelsPool::configure(int entries, int speakers, int inputChannels)
{
    // A pool in use keeps its shape: its matrices are sized by it.
    if (mEntries)
        return;
    mNumEntries = entries;
    mSpeakers = speakers;
    mInputChannels = inputChannels;
}

// Example: 8 speakers and 2 input channels take 4 * 8 * 2 = 64 bytes.
unsigned int SpeakerLevelsPool::matrixBytes() const
{
    return static_cast<unsigned int>(sizeof(float) * static_cast<size_t>(mSpeakers) * mInputChannels);
}

AUD_RESULT SpeakerLevelsPool::alloc(float** matrix)
{
    if (!matrix)
        return AUD_ERR_INVALID_PARAM;
    // A pool that was never configured has zero sizes and stops here, before anything is
    // allocated.
    if (mNumEntries <= 0 || matrixBytes() == 0)
        return AUD_ERR_INTERNAL;
    if (!mEntries) {
        mEntries = static_cast<Entry*>(AUD_CallocType(
            static_cast<unsigned int>(sizeof(Entry) * static_cast<size_t>(mNumEntries)), AUD_MEMORY_PERSISTENT));
        if (!mEntries)
            return AUD_ERR_MEMORY;
    }
    for (int i = 0; i < mNumEntries; ++i) {
        Entry& e = mEntries[i];
        if (!e.inUse && e.matrix) {
            // The last user's levels are still in a returned matrix and must not reach the next
            // one.
            std::memset(e.matrix, 0, matrixBytes());
            e.inUse = 1;
            *matrix = e.matrix;
            return AUD_OK;
        }
    }
    // Every matrix made so far is in use at this point, so only an entry without one can serve.
    for (int i = 0; i < mNumEntries; ++i) {
        Entry& e = mEntries[i];
        if (e.matrix)
            continue;
        e.matrix = static_cast<float*>(AUD_CallocType(matrixBytes(), AUD_MEMORY_PERSISTENT));
        // The entry stays empty and unused after a failure, so a later call can try it again.
        if (!e.matrix)
            return AUD_ERR_MEMORY;
        e.inUse = 1;
        *matrix = e.matrix;
        return AUD_OK;
    }
    return AUD_ERR_INTERNAL;
}

AUD_RESULT SpeakerLevelsPool::free(const float* matrix)
{
    if (!matrix || !mEntries)
        return AUD_OK;
    for (int i = 0; i < mNumEntries; ++i)
        if (mEntries[i].matrix == matrix) {
            mEntries[i].inUse = 0;
            break;
        }
    return AUD_OK;
}

// Frees matrices still in use as well, so no pointer from alloc may be used afterwards. The sizes
// stay, and a later alloc builds a new table from them.
AUD_RESULT SpeakerLevelsPool::release()
{
    if (!mEntries)
        return AUD_OK;
    for (int i = 0; i < mNumEntries; ++i)
        if (mEntries[i].matrix)
            AUD_Free(mEntries[i].matrix);
    AUD_Free(mEntries);
    mEntries = nullptr;
    return AUD_OK;
}

AUD_RESULT SpeakerLevelsPool::getMemoryUsedImpl(MemoryTracker* tracker)
{
    if (!mEntries)
        return AUD_OK;
    unsigned int bytes = static_cast<unsigned int>(sizeof(Entry) * static_cast<size_t>(mNumEntries));
    // Returned matrices count too, since they still hold memory.
    for (int i = 0; i < mNumEntries; ++i)
        if (mEntries[i].matrix)
            bytes += matrixBytes();
    MemoryTracker::add(tracker, 0, ChannelReal::MEMORY_BIT, bytes);
    return AUD_OK;
}

AUD_RESULT SpeakerLevelsPool::getMemoryUsed(MemoryTracker* tracker)
{
    return MemoryTracker::countOnce(mCounted, tracker, [this, tracker]() { return getMemoryUsedImpl(tracker); });
}

}  // namespace AUD
