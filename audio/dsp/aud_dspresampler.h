#ifndef AUD_DSPRESAMPLER_H
#define AUD_DSPRESAMPLER_H

#include "audio/dsp/aud_dspfilter.h"
#include "audio/dsp/aud_dspplayrecord.h"

#include <atomic>
#include <cstdint>

namespace AUD {

// Plays a source that delivers blocks at its own rate at any speed. A ring
// of two half-buffers of one block each sits between the source and the
// kernels: whenever the read position has moved a guard's width into one
// half, the other is refilled by one call of the read callback. The guard
// frames before the ring and the copy of its first frames after it let the
// interpolators read across the seams without wrapping.
class DSPResampler : public DSPFilter {
public:
    static const int GUARD_FRAMES = 4;
    static const int64_t SPEED_ONE = int64_t(1) << 32;

    DSPResampler();
    ~DSPResampler() override;

    AUD_RESULT alloc(const AUD_DSP_DESCRIPTION_EX* description) override;
    AUD_RESULT execute(float** outBuffer, int* outChannels, unsigned int* length, int speakerMode, int channels,
        unsigned int tick) override;
    AUD_RESULT setPosition(unsigned int position, bool recurse) override;
    AUD_RESULT release(bool freeMemory) override;
    AUD_RESULT addInput(DSPI* unit, DSPConnectionI** connection) override;

    // Plays forward only: the sign of the frequency is dropped.
    AUD_RESULT setFrequency(float frequency);
    float getFrequency() const { return mFrequency.load(std::memory_order_relaxed); }
    int64_t getSpeed() const { return mSpeed.load(std::memory_order_relaxed); }
    // finished 0 plays; 1 with protect finishes at once, else after the current block.
    AUD_RESULT setFinished(bool finished, bool protect);
    AUD_RESULT getFinished(bool* finished) const;

    // Source position in frames, 32.32 fixed point.
    uint64_t getSourcePosition() const { return mSourcePosition.load(std::memory_order_relaxed); }
    void setLength(int frames) { mLength.store(frames, std::memory_order_relaxed); }
    int getLength() const { return mLength.load(std::memory_order_relaxed); }
    void setLoopCount(int count) { mLoopCount.store(count, std::memory_order_relaxed); }
    int getLoopCount() const { return mLoopCount.load(std::memory_order_relaxed); }
    DSPPlayRecord* getPlayRecord() const { return mPlay; }
    void setPlayRecord(DSPPlayRecord* record) { mPlay = record ? record : &mOwnPlay; }
    int getBlockLength() const { return mBlockLength; }
    int getRingLength() const { return mRingLength; }
    int getOutputRate() const { return mOutputRate; }

protected:
    // Codec units keep their ring inside the unit: they hand its memory over before alloc.
    void setRingStorage(void* memory, unsigned int bytes)
    {
        mRingStorage = memory;
        mRingStorageBytes = bytes;
    }
    // Bytes of one ring frame of n channels in the unit's output format.
    int frameBytes(int channels) const;
    // The source units' shared bookkeeping.
    void resetRing();
    void postRingReset(unsigned int sourceFrame);
    void takePendingReset();
    void copyGuardFrames(int frameSize);
    bool hasOutput(float** outBuffer, int* outChannels, int channels);
    // Frames to the next half boundary (or the end position when nearer) at
    // speed, and whether the boundary is the end (2) or a half (1).
    unsigned int framesToBoundary(int64_t speed, unsigned int remaining, bool useEnd, int* reason) const;
    void wrapRingPosition();
    void finishBlock(float* out, int channels, unsigned int from, unsigned int to, unsigned int tick);
    void profileBlock(uint64_t stamp, unsigned int length, int channels);

    std::atomic<uint64_t> mSourcePosition {0};
    std::atomic<int64_t> mSpeed {0};
    std::atomic<float> mFrequency {0.0f};
    int mOutputRate = 0;
    int64_t mRingPosition = 0;
    void* mRingMemory = nullptr;
    unsigned char* mRingData = nullptr;
    void* mRingStorage = nullptr;
    unsigned int mRingStorageBytes = 0;
    int mBlockLength = 0;
    int mRingLength = 0;
    int mWritePosition = 0;
    int mEndPosition = -1;
    int mGuard = GUARD_FRAMES;
    int mRefillCount = 2;
    int mRingChannels = 0;
    DSPI* mTickSource = nullptr;
    std::atomic<int> mLength {-1};
    std::atomic<int> mLoopCount {-1};
    DSPPlayRecord mOwnPlay;
    DSPPlayRecord* mPlay = &mOwnPlay;
    // A ring restart posted by the owner's thread (source frame; -1 none).
    std::atomic<int64_t> mPendingReset {-1};

private:
    AUD_RESULT allocRing(int channels);
    void freeRing();
    void refillHalf();
    void advanceSourcePosition(unsigned int frames, int64_t speed);
};

// Plays whatever its own inputs deliver at any speed: a channel playing a
// DSP unit at a pitch. Its ring is float and as wide as its inputs.
class DSPInputResampler : public DSPResampler {
public:
    DSPInputResampler() = default;
    ~DSPInputResampler() override;

    AUD_RESULT alloc(const AUD_DSP_DESCRIPTION_EX* description) override;
    AUD_RESULT execute(float** outBuffer, int* outChannels, unsigned int* length, int speakerMode, int channels,
        unsigned int tick) override;
    AUD_RESULT release(bool freeMemory) override;
    AUD_RESULT addInput(DSPI* unit, DSPConnectionI** connection) override;

    static void describe(AUD_DSP_DESCRIPTION_EX* description);

private:
    // Refills pull into this, never into the frames of the block already produced.
    void* mPullMemory = nullptr;
    float* mPullBuffer = nullptr;

    AUD_RESULT refillFromInputs(int speakerMode, int channels, unsigned int tick);
};

}  // namespace AUD

#endif
