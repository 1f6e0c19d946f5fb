/*
 * Plays a source at any speed through a ring of two halves: the read callback fills one half while
 * the reader is in the other. Positions and speed are 32.32 fixed point, with whole frames in the
 * upper 32 bits. Each execute call takes a pending reset, cuts the block to the play times, then
 * loops over refill, convert and wrap until the window is full or the source ends. Other threads
 * do not touch the ring: they post a reset or set atomics that the mixer picks up at its next
 * block. The end tick in the play record decides whether the unit still produces output.
 */
#include "audio/dsp/aud_dspresampler.h"

#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dsp_kernels.h"
#include "audio/dsp/aud_dspsoundcard.h"
#include "audio/dsp/aud_dspsystem.h"

#include <algorithm>
#include <cstring>

namespace AUD {

namespace {

int ringFormat(int format)
{
    // The kernel needs a concrete sample format, so a unit that names none is read as float.
    return format == AUD_SOUND_FORMAT_NONE ? AUD_SOUND_FORMAT_PCMFLOAT : format;
}

void clearFrames(float* out, int channels, unsigned int from, unsigned int to)
{
    if (to > from)
        std::memset(
            out + static_cast<size_t>(from) * channels, 0, static_cast<size_t>(to - from) * channels * sizeof(float));
}

}  // namespace

DSPResampler::DSPResampler() = default;

DSPResampler::~DSPResampler()
{
    freeRing();
}

int DSPResampler::frameBytes(int channels) const
{
    static const int bytes[] = {4, 1, 2, 3, 4, 4, 8, 36, 16, 16, 1, 1, 1};
    const int format = mDescription.mFormat;
    // A format outside the table gives 0 bytes, which allocRing turns into AUD_ERR_FORMAT.
    return (format >= 0 && format <= 12 ? bytes[format] : 0) * channels;
}

AUD_RESULT DSPResampler::allocRing(int channels)
{
    const int frame = frameBytes(channels);
    if (frame <= 0 || mBlockLength <= 0)
        return AUD_ERR_FORMAT;
    // Two halves, 16 spare frames for the guards before and after them, and 16 bytes to cover the
    // alignment step below.
    const unsigned int bytes = static_cast<unsigned int>((2 * mBlockLength + 16) * frame + 16);
    const int category = mDescription.mCategory;
    const bool inside = category == AUD_DSP_CATEGORY_CODEC_MPEG || category == AUD_DSP_CATEGORY_CODEC_IMAADPCM ||
        category == AUD_DSP_CATEGORY_CODEC_RAW;
    unsigned char* base = nullptr;
    // These codec categories may bring their own ring storage. mRingMemory then stays null, so
    // freeRing leaves that storage alone.
    if (inside && mRingStorage && mRingStorageBytes >= bytes) {
        std::memset(mRingStorage, 0, bytes);
        base = static_cast<unsigned char*>(mRingStorage);
    } else {
        mRingMemory = AUD_Calloc(bytes);
        if (!mRingMemory)
            return AUD_ERR_MEMORY;
        base = static_cast<unsigned char*>(mRingMemory);
    }
    // Leaves mGuard zeroed frames in front of the ring, so looking back from position 0 finds
    // silence. Rounding up to 16 bytes moves the start by at most 15.
    const uintptr_t data = reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(mGuard * frame);
    mRingData = reinterpret_cast<unsigned char*>((data + 15) & ~uintptr_t(15));
    return AUD_OK;
}

void DSPResampler::freeRing()
{
    if (mRingMemory)
        AUD_Free(mRingMemory);
    mRingMemory = nullptr;
    mRingData = nullptr;
}

void DSPResampler::resetRing()
{
    // Both halves are stale, so both are refilled before the next read. An end position of -1
    // means that no end has been met.
    mRefillCount = 2;
    mWritePosition = 0;
    mEndPosition = -1;
    mRingPosition = 0;
}

AUD_RESULT DSPResampler::alloc(const AUD_DSP_DESCRIPTION_EX* description)
{
    AUD_RESULT result = DSPI::alloc(description);
    if (result != AUD_OK)
        return result;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    // Lets alloc run again on the same unit without leaking the earlier ring.
    freeRing();
    mOutputRate = mSystem->getOutputRate();
    mPlay = &mOwnPlay;
    if (mDescription.mResamplerBlockLength > 0)
        mBlockLength = mDescription.mResamplerBlockLength;
    else
        mBlockLength = mSystem->getDSPBlockLength();
    mRingChannels = mDescription.channels > 0 ? mDescription.channels : mSystem->getOutputWidth();
    // The output buffer holds one block at the mixer's width, no wider.
    if (mRingChannels > mSystem->getOutputWidth())
        return AUD_ERR_TOOMANYCHANNELS;
    // allocRing sizes the ring from mBlockLength, so the block length has to be settled before
    // this point.
    mRingLength = 2 * mBlockLength;
    result = allocRing(mDescription.channels > 0 ? mDescription.channels : mSystem->getOutputWidth());
    if (result != AUD_OK)
        return result;
    resetRing();
    mPendingReset.store(-1, std::memory_order_relaxed);
    mSourcePosition.store(0, std::memory_order_relaxed);
    mLastTick = 0;
    // An end tick of 0 is reached at any tick, so a new unit stays silent until setFinished(false)
    // is called.
    mPlay->mEndTick.store(0, std::memory_order_relaxed);
    mTickSource = mDescription.mDSPSoundCard ? mDescription.mDSPSoundCard : mSystem->getSoundCard();
    return AUD_OK;
}

AUD_RESULT DSPResampler::release(bool freeMemory)
{
    // The base class is told to keep the unit's memory, because the ring pointers are still needed
    // here. releasePlugin therefore comes last.
    const AUD_RESULT result = DSPFilter::release(false);
    freeRing();
    if (freeMemory)
        releasePlugin();
    return result;
}

AUD_RESULT DSPResampler::addInput(DSPI*, DSPConnectionI**)
{
    return AUD_ERR_DSP_CONNECTION;
}

AUD_RESULT DSPResampler::setPosition(unsigned int position, bool recurse)
{
    const AUD_RESULT result = DSPI::setPosition(position, recurse);
    postRingReset(position);
    return result;
}

void DSPResampler::postRingReset(unsigned int sourceFrame)
{
    // The ring belongs to the mixer: it restarts at its next block.
    mSourcePosition.store(static_cast<uint64_t>(sourceFrame) << 32, std::memory_order_relaxed);
    // The release store pairs with the acquire exchange in takePendingReset. A second post before
    // the next block replaces the first.
    mPendingReset.store(sourceFrame, std::memory_order_release);
}

void DSPResampler::takePendingReset()
{
    const int64_t frame = mPendingReset.exchange(-1, std::memory_order_acquire);
    if (frame < 0)
        return;
    resetRing();
    // Written again because a block mixed after the post may have advanced the old position over
    // the new one.
    mSourcePosition.store(static_cast<uint64_t>(frame) << 32, std::memory_order_relaxed);
}

AUD_RESULT DSPResampler::setFrequency(float frequency)
{
    const float magnitude = frequency < 0.0f ? -frequency : frequency;
    mFrequency.store(magnitude, std::memory_order_relaxed);
    // Source frames per output frame, times 2^32: 24000 Hz on a 48000 Hz output gives 0.5, stored
    // as 2147483648. The sign of the frequency is dropped.
    const float speed = mOutputRate > 0 ? magnitude / static_cast<float>(mOutputRate) * 4294967296.0f : 0.0f;
    mSpeed.store(static_cast<int64_t>(speed), std::memory_order_relaxed);
    return AUD_OK;
}

AUD_RESULT DSPResampler::setFinished(bool finished, bool protect)
{
    if (!finished) {
        mPlay->mEndTick.store(0xFFFFFFFFu, std::memory_order_relaxed);
        clearFlag(DSP_FLAG_FINISHED);
        return AUD_OK;
    }
    if (protect && mSystem) {
        // Under the graph lock the end can take effect at once, flag included.
        mSystem->lockDSPGraph();
        mPlay->mEndTick.store(0, std::memory_order_relaxed);
        setFlag(DSP_FLAG_FINISHED);
        mSystem->unlockDSPGraph();
        return AUD_OK;
    }
    // Without the lock, the tick in progress may still play. If the last tick is 100, the end tick
    // becomes 101, and execute goes silent from tick 101 on.
    const unsigned int last = mTickSource ? mTickSource->mLastTick.load() : 0;
    mPlay->mEndTick.store(last + 1, std::memory_order_relaxed);
    return AUD_OK;
}

AUD_RESULT DSPResampler::getFinished(bool* finished) const
{
    if (!finished)
        return AUD_ERR_INVALID_PARAM;
    if (!mTickSource) {
        *finished = true;
        return AUD_OK;
    }
    // A unit whose disconnect is still queued is not reported as finished; the request queue
    // clears that flag once the edit has run.
    const bool ended =
        mPlay->mEndTick.load(std::memory_order_relaxed) < mTickSource->mLastTick.load() || hasFlag(DSP_FLAG_FINISHED);
    *finished = ended && !hasFlag(DSP_FLAG_DISCONNECT_PENDING);
    return AUD_OK;
}

void DSPResampler::copyGuardFrames(int frameSize)
{
    // Repeats the ring's first frames behind its end. Two guards are needed: the reader runs
    // mGuard frames past the end before it wraps, and the kernel may look ahead from there.
    std::memcpy(mRingData + static_cast<size_t>(mRingLength) * frameSize, mRingData,
        static_cast<size_t>(2 * mGuard) * frameSize);
}

void DSPResampler::refillHalf()
{
    const int frame = frameBytes(mRingChannels);
    unsigned char* half = mRingData + static_cast<size_t>(mWritePosition) * frame;
    const int written = mWritePosition;
    AUD_RESULT result = AUD_OK;
    // Once the end is known the source is not read again, and later halves are filled with
    // silence.
    const bool live = mEndPosition == -1;
    if (live && mDescription.read)
        result = mDescription.read(getState(), nullptr, reinterpret_cast<float*>(half),
            static_cast<unsigned int>(mBlockLength), mRingChannels, mRingChannels);
    else if (live)
        result = AUD_ERR_INTERNAL;  // no source at all: it has ended
    else
        std::memset(half, 0, static_cast<size_t>(mBlockLength) * frame);
    mWritePosition += mBlockLength;
    if (mWritePosition >= mRingLength)
        mWritePosition = 0;
    // The half whose read failed still plays through, so the end lies behind it. For the second
    // half the write position has already wrapped to 0, so the ring length stands in.
    if (live && result != AUD_OK)
        mEndPosition = mWritePosition ? mWritePosition : mRingLength;
    if (written == 0)
        copyGuardFrames(frame);
    --mRefillCount;
}

// Returns how many output frames can be made before the reader must stop. The reason is 0 if the
// block fills first, 1 if a half has been used up and 2 if the source's end is reached.
unsigned int DSPResampler::framesToBoundary(int64_t speed, unsigned int remaining, bool useEnd, int* reason) const
{
    *reason = 0;
    // At such speeds the reader hardly moves: 65536 output frames advance it by at most 1/256 of a
    // frame. This also keeps a speed of 0 out of the division below.
    if (speed <= 256)
        return remaining;
    const int64_t frame = mRingPosition >> 32;
    // The stop lies mGuard frames past the end of a half, so the frames just behind the reader
    // survive the refill of that half. With blocks of 1024 and a guard of, say, 4, position 0
    // stops at 1028 and position 1028 at 2052.
    const int64_t boundary = ((frame - mGuard) / mBlockLength + 1) * mBlockLength + mGuard;
    uint64_t distance = static_cast<uint64_t>((boundary << 32) - mRingPosition);
    int why = 1;
    if (useEnd && mEndPosition != -1) {
        // An end still behind the reader lies beyond the next wrap.
        const int64_t end = static_cast<int64_t>(mEndPosition) << 32;
        if (end >= mRingPosition && static_cast<uint64_t>(end - mRingPosition) <= distance) {
            distance = static_cast<uint64_t>(end - mRingPosition);
            why = 2;
        }
    }
    const uint64_t step = static_cast<uint64_t>(speed);
    // Rounded up so that the boundary is really reached: 1028 frames at speed 1.5 take 686 steps,
    // not 685.
    const uint64_t frames = (distance + step - 1) / step;
    if (frames > remaining)
        return remaining;
    *reason = why;
    return static_cast<unsigned int>(frames);
}

void DSPResampler::wrapRingPosition()
{
    // Wraps mGuard frames late, so the reader lands at mGuard or beyond and can look back without
    // leaving the ring.
    if (mRingPosition >= (static_cast<int64_t>(mRingLength + mGuard) << 32))
        mRingPosition -= static_cast<int64_t>(mRingLength) << 32;
}

void DSPResampler::finishBlock(float* out, int channels, unsigned int from, unsigned int to, unsigned int tick)
{
    clearFrames(out, channels, from, to);
    mPlay->mEndTick.store(tick, std::memory_order_relaxed);
    setFlag(DSP_FLAG_FINISHED);
}

bool DSPResampler::hasOutput(float** outBuffer, int* outChannels, int channels)
{
    *outBuffer = mOutputBuffer;
    *outChannels = channels;
    return mOutputBuffer != nullptr && mSystem != nullptr;
}

void DSPResampler::profileBlock(uint64_t stamp, unsigned int length, int channels)
{
    mCpuLast.store(static_cast<uint16_t>(nowUs() - stamp), std::memory_order_relaxed);
    updatePeakLevels(mOutputBuffer, length, channels);
}

// Tracks the position in the source, which is separate from the ring position and takes no part in
// choosing what is read.
void DSPResampler::advanceSourcePosition(unsigned int frames, int64_t speed)
{
    const int length = mLength.load(std::memory_order_relaxed);
    const int loopStart = mPlay->mLoopStart.load(std::memory_order_relaxed);
    int loopLength = mPlay->mLoopLength.load(std::memory_order_relaxed);
    // A loop that runs past a known length is clipped to it: length 1000, start 900 and loop
    // length 200 leave 100.
    if (length >= 0 && static_cast<int64_t>(loopStart) + loopLength > length)
        loopLength = length - loopStart;
    const bool loopBit = (mPlay->mMode.load(std::memory_order_relaxed) & DSPPlayRecord::MODE_LOOP) != 0;
    const bool looping = loopBit && mLoopCount.load(std::memory_order_relaxed) != 0;
    const int64_t limit = looping ? static_cast<int64_t>(loopStart) + loopLength : length;
    uint64_t position = mSourcePosition.load(std::memory_order_relaxed) + static_cast<uint64_t>(speed) * frames;
    if (limit >= 0) {
        const uint64_t end = static_cast<uint64_t>(limit) << 32;
        // Repeats because a short loop can go round several times in one block. With loop start
        // 100 and length 50, position 160 becomes 110. Without a loop the position stays at the
        // source's length.
        while (position >= end) {
            if ((!loopBit && length != -1) || loopLength <= 0) {
                position = static_cast<uint64_t>(std::max(length, 0)) << 32;
                break;
            }
            position -= static_cast<uint64_t>(loopLength) << 32;
        }
    }
    mSourcePosition.store(position, std::memory_order_relaxed);
}

AUD_RESULT DSPResampler::execute(float** outBuffer, int* outChannels, unsigned int* length, int, int, unsigned int tick)
{
    const int channels = mRingChannels;
    if (!hasOutput(outBuffer, outChannels, channels))
        return AUD_ERR_INTERNAL;
    if (mPlay->mEndTick.load(std::memory_order_relaxed) <= tick) {
        // Played out: nothing this block, and nothing stale for the reader to mix.
        setFlag(DSP_FLAG_FINISHED | DSP_FLAG_SILENT);
        return AUD_OK;
    }
    clearFlag(DSP_FLAG_FINISHED | DSP_FLAG_SILENT);
    // The output buffer already holds this tick's block, and going on would consume the source
    // twice.
    if (tick == mLastTick)
        return AUD_OK;

    const bool profiling = mSystem->isProfiling();
    const uint64_t stamp = profiling ? nowUs() : 0;
    const int64_t speed = mSpeed.load(std::memory_order_relaxed);
    takePendingReset();
    *length = std::min<unsigned int>(*length, static_cast<unsigned int>(mSystem->getDSPBlockLength()));
    float* out = mOutputBuffer;
    // Runs before any conversion: it zeroes the frames outside the window, and the loop below
    // writes only inside it.
    const DSPTimeCut cut = dspCutForPlayTimes(*mPlay, out, channels, *length, mSystem->getMixedSamples());
    // The frames before the stop are still produced in this call; later ticks find the end tick
    // reached. A pause only clears the active flag and leaves the end tick alone.
    if (cut.stopped) {
        mPlay->mEndTick.store(tick, std::memory_order_relaxed);
        setFlag(DSP_FLAG_FINISHED);
    }
    if (cut.paused)
        clearFlag(DSP_FLAG_ACTIVE);

    const DSPResampleKernel kernel = dspResampleKernel(mSystem->getResampleMethod(), speed);
    const int format = ringFormat(mDescription.mFormat);
    // Starting at the window's first frame puts the source's next frame exactly at the start time.
    unsigned int produced = cut.first;
    const unsigned int end = cut.first + cut.count;
    while (produced < end) {
        while (mRefillCount > 0)
            refillHalf();
        int reason = 0;
        const unsigned int frames = framesToBoundary(speed, end - produced, true, &reason);
        kernel(out + static_cast<size_t>(produced) * channels, static_cast<int>(frames), mRingData, format,
            &mRingPosition, speed, channels);
        produced += frames;
        wrapRingPosition();
        if (reason == 1)
            ++mRefillCount;
        else if (reason == 2) {
            finishBlock(out, channels, produced, end, tick);
            break;
        }
    }
    // Counts window frames only, so time before the start or after a stop does not move the
    // source.
    advanceSourcePosition(cut.count, speed);
    if (profiling)
        profileBlock(stamp, *length, channels);
    return AUD_OK;
}

}  // namespace AUD
