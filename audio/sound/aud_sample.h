#ifndef AUD_SAMPLE_H
#define AUD_SAMPLE_H

// Sounds whose data lies in memory as a whole. A split multichannel sample
// holds one mono piece per channel and shows them as one interleaved block;
// the software sample owns the memory the software mixer reads.

#include <atomic>

#include "audio/sound/aud_soundi.h"

namespace AUD {

class SampleSoftwareData;

const unsigned int SAMPLE_INTERLEAVE_SIZE = 16384;

class Sample : public SoundI {
public:
    Sample() = default;

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;
    AUD_RESULT release(bool freeThis = true) override;
    AUD_RESULT lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
        unsigned int* len2) override;
    AUD_RESULT unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) override;
    AUD_RESULT setDefaults(float frequency, float volume, float pan, int priority) override;
    AUD_RESULT setVariations(float frequency, float volume, float pan) override;
    AUD_RESULT set3DMinMaxDistance(float min, float max) override;
    AUD_RESULT set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) override;
    AUD_RESULT setMode(unsigned int mode) override;
    AUD_RESULT setLoopCount(int count) override;
    AUD_RESULT setLoopPoints(
        unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) override;
    virtual AUD_RESULT lockImpl(
        unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2);
    virtual AUD_RESULT unlockImpl(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    virtual AUD_RESULT setBufferData(void* data);

    unsigned char* mInterleave = nullptr;  // the system's shared buffer, for a split sample
    unsigned int mLockedLength = 0;
    unsigned int mLockedOffset = 0;

private:
    // Copies piece units into (toPieces false) or out of the interleave buffer.
    AUD_RESULT transferPieces(unsigned int offset, unsigned int length, bool toPieces);
};

class SampleSoftware : public Sample {
public:
    SampleSoftware() = default;

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;
    AUD_RESULT release(bool freeThis = true) override;
    AUD_RESULT setMode(unsigned int mode) override;
    AUD_RESULT lockImpl(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
        unsigned int* len2) override;
    AUD_RESULT unlockImpl(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) override;
    AUD_RESULT setBufferData(void* data) override;
    // The stream thread refills a stream's ring while the mixer plays it:
    // each unlock publishes what was written to the mixer's next look.
    const void* pcmData() const override
    {
        mWrites.load(std::memory_order_acquire);
        return mData;
    }

    // Takes the memory the software output made (data block, save area).
    void attachMemory(SampleSoftwareData* memory);
    // Rewrites the guard after the loop end for the current loop mode.
    void refreshLoopGuard();
    // Bytes per channel of the guard by format, times the channels.
    static unsigned int guardSize(int format, int channels);

    unsigned char* mData = nullptr;
    SampleSoftwareData* mMemory = nullptr;  // data block and save area; null for caller memory alone
    unsigned char* mGuardSave = nullptr;
    unsigned int mGuardOffset = 0;  // 0: no guard written
    std::atomic<unsigned int> mWrites {0};

private:
    void restoreGuard();
    bool guardFits(unsigned int end, unsigned int size) const;
};

}  // namespace AUD

#endif
