/*
 * Resamples the output of connected input units instead of reading a source of its own. Each
 * execute call applies a pending ring reset, then alternates between refilling ring halves from
 * the inputs and converting frames from the ring into the output buffer until the block is full.
 * The ring, its positions and the refill count come from DSPResampler. Added here are the pull
 * buffer, which receives mixed input, and a channel count that follows what the inputs deliver.
 */
#include "audio/dsp/aud_dspresampler.h"

#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dsp_kernels.h"
#include "audio/dsp/aud_dspsystem.h"

#include <algorithm>
#include <cstring>

namespace AUD {

DSPInputResampler::~DSPInputResampler()
{
    if (mPullMemory)
        AUD_Free(mPullMemory);
}

void DSPInputResampler::describe(AUD_DSP_DESCRIPTION_EX* description)
{
    *description = AUD_DSP_DESCRIPTION_EX {};
    std::strcpy(description->name, "AUD Resampler Unit");
    description->version = 0x00010100;
    description->mFormat = AUD_SOUND_FORMAT_PCMFLOAT;
    description->mCategory = AUD_DSP_CATEGORY_INPUT_RESAMPLER;
}

AUD_RESULT DSPInputResampler::alloc(const AUD_DSP_DESCRIPTION_EX* description)
{
    const AUD_RESULT result = DSPResampler::alloc(description);
    // A repeated alloc keeps the pull buffer it already has, while the base class rebuilds the
    // ring.
    if (result != AUD_OK || mPullMemory)
        return result;
    return mSystem->allocBuffer(&mPullMemory, &mPullBuffer);
}

AUD_RESULT DSPInputResampler::release(bool freeMemory)
{
    AUD_Free(mPullMemory);
    // Cleared so that the destructor does not free the same block again.
    mPullMemory = nullptr;
    mPullBuffer = nullptr;
    return DSPResampler::release(freeMemory);
}

AUD_RESULT DSPInputResampler::addInput(DSPI* unit, DSPConnectionI** connection)
{
    // Calls DSPI directly because DSPResampler::addInput refuses every input. The reset makes the
    // mixer drop ring contents that were pulled before the new input was linked.
    const AUD_RESULT result = DSPI::addInput(unit, connection);
    if (result == AUD_OK)
        postRingReset(0);
    return result;
}

AUD_RESULT DSPInputResampler::refillFromInputs(int speakerMode, int channels, unsigned int tick)
{
    // The inputs run again for this refill, even inside one block.
    setTreeTick(tick - 1);
    float* pulled = nullptr;
    int pulledChannels = 0;
    unsigned int length = static_cast<unsigned int>(mBlockLength);
    PullState pull {&pulled, &pulledChannels, &length, speakerMode, channels, tick, false,
        mSystem->isProfiling() ? nowUs() : 0, mPullBuffer};
    // Raised before the pull and tested after it: if it is still set, the half is filled with
    // silence rather than with whatever the buffers hold.
    setFlag(DSP_FLAG_SILENT);
    const AUD_RESULT result = pullInputs(pull);
    const float* source = nullptr;
    if (result == AUD_OK && !hasFlag(DSP_FLAG_SILENT)) {
        source = pull.mixed ? mPullBuffer : pulled;
        mRingChannels = pull.mixed || pulledChannels == 0 ? channels : pulledChannels;
    }
    // The output buffer holds one block at the mixer's width, so a wider input must not set the
    // ring's channel count.
    mRingChannels = std::max(1, std::min(mRingChannels, mSystem->getOutputWidth()));
    const int frame = frameBytes(mRingChannels);
    unsigned char* half = mRingData + static_cast<size_t>(mWritePosition) * frame;
    const size_t bytes = static_cast<size_t>(mBlockLength) * frame;
    if (source)
        std::memcpy(half, source, bytes);
    else
        std::memset(half, 0, bytes);
    // Kept because the position moves on before the test for the first half below. With blocks of
    // 1024 it goes 0, 1024, then back to 0.
    const int written = mWritePosition;
    if (result != AUD_OK)
        mEndPosition = mWritePosition;
    mWritePosition += mBlockLength;
    if (mWritePosition >= mRingLength)
        mWritePosition = 0;
    if (written == 0)
        copyGuardFrames(frame);
    --mRefillCount;
    return result;
}

AUD_RESULT DSPInputResampler::execute(
    float** outBuffer, int* outChannels, unsigned int* length, int speakerMode, int channels, unsigned int tick)
{
    *outBuffer = mOutputBuffer;
    *outChannels = mRingChannels;
    if (mPlay->mEndTick.load(std::memory_order_relaxed) <= tick) {
        setFlag(DSP_FLAG_SILENT);
        return AUD_OK;
    }
    setFlag(DSP_FLAG_SILENT);
    // This tick's block is already in the output buffer. Running again would pull the inputs and
    // move the ring a second time.
    if (tick == mLastTick) {
        clearFlag(DSP_FLAG_SILENT);
        return AUD_OK;
    }
    if (!mSystem || !mOutputBuffer || !mPullBuffer)
        return AUD_ERR_INTERNAL;
    const bool profiling = mSystem->isProfiling();
    const uint64_t stamp = profiling ? nowUs() : 0;
    const int64_t speed = mSpeed.load(std::memory_order_relaxed);
    takePendingReset();
    *length = std::min<unsigned int>(*length, static_cast<unsigned int>(mSystem->getDSPBlockLength()));
    const DSPResampleKernel kernel = dspResampleKernel(mSystem->getResampleMethod(), speed);
    AUD_RESULT error = AUD_OK;
    unsigned int produced = 0;
    while (produced < *length) {
        // A reset asks for two refills, so both halves are filled before the first read. After
        // that, each half the reader leaves adds one.
        while (mRefillCount > 0) {
            const AUD_RESULT pulled = refillFromInputs(speakerMode, channels, tick);
            // A failed pull leaves silence in its half and the block is still completed. The error
            // is returned only at the end.
            if (pulled != AUD_OK)
                error = pulled;
        }
        int reason = 0;
        const unsigned int frames = framesToBoundary(speed, *length - produced, false, &reason);
        float* out = mOutputBuffer + static_cast<size_t>(produced) * mRingChannels;
        // At unity speed no interpolation is needed. Frames read past the ring's end come from the
        // guard copy, so the copy needs no split at the wrap.
        if (speed == SPEED_ONE) {
            const float* ring = reinterpret_cast<const float*>(mRingData);
            std::memcpy(out, ring + (mRingPosition >> 32) * mRingChannels,
                static_cast<size_t>(frames) * mRingChannels * sizeof(float));
            mRingPosition += static_cast<int64_t>(frames) * speed;
        } else
            kernel(out, static_cast<int>(frames), mRingData, AUD_SOUND_FORMAT_PCMFLOAT, &mRingPosition, speed,
                mRingChannels);
        produced += frames;
        wrapRingPosition();
        clearFlag(DSP_FLAG_SILENT);
        if (reason == 1)
            ++mRefillCount;
    }
    *outBuffer = mOutputBuffer;
    *outChannels = mRingChannels;
    if (profiling) {
        mCpuLast.store(static_cast<uint16_t>(nowUs() - stamp + mCpuAccumulator.exchange(0, std::memory_order_relaxed)),
            std::memory_order_relaxed);
        updatePeakLevels(mOutputBuffer, *length, mRingChannels);
    }
    return error;
}

}  // namespace AUD
