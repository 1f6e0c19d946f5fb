/*
 * Runs one block of a unit by pulling its inputs recursively. A lone input that needs no change is
 * passed up by pointer; otherwise inputs are summed in mOutputBuffer. The read callback, the copy
 * kept for further readers and the history ring follow in that order, each working on what the
 * step before left in the out pointers. DSP_FLAG_SILENT tells the reader whether there is anything
 * to mix, and the tick keeps a unit with several readers from running twice in a block.
 */
#include "audio/dsp/aud_dspfilter.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspsystem.h"
#include "audio/dsp/aud_historybufferpool.h"
#include "audio/platform/aud_os_misc.h"

#include <algorithm>
#include <cstring>

namespace AUD {

namespace {

void clearFloats(float* buffer, unsigned int count)
{
    std::memset(buffer, 0, count * sizeof(float));
}

}  // namespace

uint64_t DSPFilter::nowUs()
{
    uint64_t us = 0;
    AUD_OS_Time_GetUs(&us);
    return us;
}

// Moves the stamp on as it adds, so back-to-back calls cover adjoining intervals. Only the low 16
// bits are added, so an interval counts in full when it is below 65536 microseconds.
void DSPFilter::profileAdd(uint64_t& stamp)
{
    const uint64_t now = nowUs();
    mCpuAccumulator.fetch_add(static_cast<uint16_t>(now - stamp), std::memory_order_relaxed);
    stamp = now;
}

// False means the input's buffer can be handed up as it is. That takes a single input at volume 1,
// unity levels if any were set, and a width that suits a sound card unit or a read callback with a
// fixed channel count.
bool DSPFilter::mustMix(const DSPConnectionI* connection, int inputChannels, int channels) const
{
    if (mNumInputs > 1 || connection->volume() != 1.0f)
        return true;
    if (getCategory() == AUD_DSP_CATEGORY_SOUNDCARD && channels != inputChannels)
        return true;
    if (connection->levelsSet() && connection->checkUnity(inputChannels, channels) != AUD_OK)
        return true;
    return mDescription.read && mDescription.channels != 0 && mDescription.channels != inputChannels;
}

void DSPFilter::mixInput(DSPConnectionI* connection, PullState& pull)
{
    const int inputChannels = *pull.outChannels;
    // Levels not yet set get a default at the first mix: a centred pan when the widths differ or
    // the volume is not 1, otherwise unity.
    if (!connection->levelsSet()) {
        if ((inputChannels != pull.channels && inputChannels != 0) || connection->volume() != 1.0f)
            connection->setPan(0.0f, pull.channels, inputChannels, pull.speakerMode);
        else
            connection->setUnity();
        connection->markLevelsSet();
    }
    // Only the first mixed input clears the target; clearing again would erase what is already
    // summed.
    if (!pull.mixed)
        clearFloats(pull.target, static_cast<unsigned int>(pull.channels) * *pull.length);
    connection->mix(pull.target, *pull.out, pull.channels, inputChannels, *pull.length);
    pull.mixed = true;
}

AUD_RESULT DSPFilter::pullInputs(PullState& pull)
{
    AUD_RESULT error = AUD_OK;
    const bool profiling = mSystem->isProfiling();
    for (LinkedListNode* n = mInputHead.next; n != &mInputHead && error == AUD_OK; n = n->next) {
        DSPConnectionI* connection = static_cast<DSPConnectionI*>(n->owner);
        DSPI* input = connection->mInputUnit;
        if (!input->hasFlag(DSP_FLAG_ACTIVE) || input->hasFlag(DSP_FLAG_FINISHED | DSP_FLAG_DISCONNECT_PENDING)) {
            input->setFlag(DSP_FLAG_SILENT);
            input->mLastTick = pull.tick;
            continue;
        }
        // The unit's own time is booked before the input runs and the stamp restarts afterwards,
        // so the input's time is not charged to this unit.
        if (profiling)
            profileAdd(pull.stamp);
        error = input->execute(pull.out, pull.outChannels, pull.length, pull.speakerMode, pull.channels, pull.tick);
        if (profiling)
            pull.stamp = nowUs();
        bool mixed = false;
        if (error == AUD_OK && !input->hasFlag(DSP_FLAG_SILENT)) {
            // One audible input is enough to make this unit audible; execute() set the flag before
            // pulling.
            clearFlag(DSP_FLAG_SILENT);
            if (mustMix(connection, *pull.outChannels, pull.channels)) {
                mixInput(connection, pull);
                mixed = true;
            }
        }
        if (!mixed)
            connection->settle();
        // Must follow the input's run, because DSPFilter::execute returns the cached buffer at
        // once when the tick matches.
        input->mLastTick = pull.tick;
    }
    return error;
}

void DSPFilter::runReadCallback(float** out, int* outChannels, unsigned int length, int channels)
{
    // The callback must not read the buffer it writes. An input that is to be
    // cleared is cleared in the scratch buffer: a buffer handed up unchanged
    // may be another unit's, which its other readers still read this block.
    float* input = *out;
    float* scratch = mSystem->getScratchBuffer();
    const bool cleared = mDescription.channels != 0 || hasFlag(DSP_FLAG_SILENT);
    // Mixed input already sits in mOutputBuffer, which the callback is about to write, so it is
    // moved to scratch. Audible input passed up from another unit's buffer is read in place.
    if (*out == mOutputBuffer && *out != scratch && !cleared) {
        std::memcpy(scratch, *out, static_cast<size_t>(*outChannels) * length * sizeof(float));
        input = scratch;
    } else if (!*out || cleared)
        input = scratch;
    // The width is the unit's own count if it has one, else what the inputs delivered, else what
    // the caller asked for.
    if (mDescription.channels != 0)
        *outChannels = mDescription.channels;
    else if (*outChannels == 0)
        *outChannels = channels;
    if (cleared)
        clearFloats(input, static_cast<unsigned int>(*outChannels) * length);
    mDescription.read(getState(), input, mOutputBuffer, length, *outChannels, *outChannels);
    *out = mOutputBuffer;
    // A callback can produce sound from silent input, so its output counts as audible.
    clearFlag(DSP_FLAG_SILENT);
}

// A repeat call in the same tick returns mOutputBuffer, so a buffer passed through from an input
// has to be copied there, or zeros written if there is none.
void DSPFilter::keepForReaders(float** out, int outChannels, unsigned int length)
{
    if (*out != mOutputBuffer) {
        if (*out)
            std::memcpy(mOutputBuffer, *out, static_cast<size_t>(outChannels) * length * sizeof(float));
        else
            clearFloats(mOutputBuffer, static_cast<unsigned int>(outChannels) * length);
        *out = mOutputBuffer;
    }
}

// A null buffer is stored as zeros, so the ring advances by length frames either way. The position
// wraps at RING_FRAMES and carries over between blocks, while the filled count stops at the ring's
// length.
void DSPFilter::writeHistory(const float* out, int* outChannels, unsigned int length, int channels)
{
    if (*outChannels == 0)
        *outChannels = channels;
    const int width = *outChannels;
    int position = mHistoryPosition;
    for (unsigned int n = 0; n < length; ++n) {
        float* frame = mHistory + static_cast<size_t>(position) * width;
        if (out)
            std::memcpy(frame, out + static_cast<size_t>(n) * width, static_cast<size_t>(width) * sizeof(float));
        else
            clearFloats(frame, static_cast<unsigned int>(width));
        position = (position + 1) % HistoryBufferPool::RING_FRAMES;
    }
    mHistoryPosition = position;
    mHistoryFilled = std::min(HistoryBufferPool::RING_FRAMES, mHistoryFilled + static_cast<int>(length));
}

AUD_RESULT DSPFilter::execute(
    float** outBuffer, int* outChannels, unsigned int* length, int speakerMode, int channels, unsigned int tick)
{
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    *length = std::min<unsigned int>(*length, static_cast<unsigned int>(mSystem->getDSPBlockLength()));
    *outBuffer = nullptr;
    *outChannels = 0;
    if (tick == mLastTick) {
        *outBuffer = mOutputBuffer;
        *outChannels = mCachedChannels;
        return AUD_OK;
    }
    setFlag(DSP_FLAG_SILENT);
    const bool profiling = mSystem->isProfiling();
    PullState pull {
        outBuffer, outChannels, length, speakerMode, channels, tick, false, profiling ? nowUs() : 0, mOutputBuffer};
    // An error here does not cut the block short: the later steps still run and the error is
    // returned at the end.
    const AUD_RESULT error = pullInputs(pull);
    // The inputs wrote their own buffers and widths through these pointers, so after mixing they
    // are set to the summed result.
    if (pull.mixed) {
        *outBuffer = mOutputBuffer;
        *outChannels = channels;
    }
    if (mDescription.read && !hasFlag(DSP_FLAG_BYPASS))
        runReadCallback(outBuffer, outChannels, *length, channels);
    // A silent unit needs no copy, since a reader's pullInputs() does not mix an input that
    // carries the flag.
    if (mNumOutputs >= 2 && getCategory() != AUD_DSP_CATEGORY_INPUT_RESAMPLER && !hasFlag(DSP_FLAG_SILENT)) {
        keepForReaders(outBuffer, *outChannels, *length);
        mCachedChannels = *outChannels;
    }
    if (mHistory)
        writeHistory(*outBuffer, outChannels, *length, channels);
    if (profiling) {
        profileAdd(pull.stamp);
        if (getCategory() != AUD_DSP_CATEGORY_SOUNDCARD) {
            updatePeakLevels(*outBuffer, *length, *outChannels);
            if (getCategory() != AUD_DSP_CATEGORY_INPUT_RESAMPLER)
                mCpuLast.store(mCpuAccumulator.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
        }
    }
    return error;
}

AUD_RESULT DSPFilter::release(bool freeMemory)
{
    // The ring goes back first, while the unit still has its system; the base release may tear the
    // unit down.
    stopBuffering();
    return DSPI::release(freeMemory);
}

int DSPFilter::historyWidth() const
{
    return mSystem ? mSystem->getOutputWidth() : 0;
}

AUD_RESULT DSPFilter::getMemoryUsedImpl(MemoryTracker* tracker)
{
    const AUD_RESULT result = DSPI::getMemoryUsedImpl(tracker);
    if (result != AUD_OK)
        return result;
    if (mHistory && !mSystem->getHistoryPool().owns(mHistory))
        MemoryTracker::add(
            tracker, 0, DSP_MEMORY_UNITS, static_cast<unsigned int>(historyWidth()) * HistoryBufferPool::BLOCK_BYTES);
    return AUD_OK;
}

AUD_RESULT DSPFilter::startBuffering()
{
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    mSystem->lockDSPGraph();
    AUD_RESULT result = AUD_OK;
    // A repeated call keeps the running ring together with its position and filled count.
    if (!mHistory) {
        result = mSystem->getHistoryPool().alloc(&mHistory, historyWidth());
        mHistoryPosition = 0;
        mHistoryFilled = 0;
    }
    mSystem->unlockDSPGraph();
    return result;
}

// The position is the next frame to be written, so the newest frame lies just before it and, once
// the ring is full, the oldest lies at it. The buffer is null while no ring is held.
AUD_RESULT DSPFilter::getHistoryBuffer(float** buffer, int* position, int* length) const
{
    if (buffer)
        *buffer = mHistory;
    if (position)
        *position = mHistoryPosition;
    if (length)
        *length = HistoryBufferPool::RING_FRAMES;
    return AUD_OK;
}

AUD_RESULT DSPFilter::stopBuffering()
{
    if (!mHistory || !mSystem)
        return AUD_OK;
    mSystem->lockDSPGraph();
    // Freed and nulled under one lock, so other holders of the graph lock do not meet a stale ring
    // pointer.
    const AUD_RESULT result = mSystem->getHistoryPool().free(mHistory);
    mHistory = nullptr;
    mSystem->unlockDSPGraph();
    return result;
}

}  // namespace AUD
