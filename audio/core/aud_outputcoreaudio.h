#ifndef AUD_OUTPUTCOREAUDIO_H
#define AUD_OUTPUTCOREAUDIO_H

#include <atomic>
#include <cstdint>

#include "audio/core/aud_output.h"
#include "audio/core/aud_thread.h"

namespace pau {
class OutputUnit;
}

// What the host may hand init as its extra driver data.
struct AUD_COREAUDIO_EXTRADRIVERDATA {
    int sessionCategory;  // 0 keep the session's, 1 ambient, 2 solo, 3 media, 4 play and record
    unsigned char forceSpeakerOutput;  // route to the loudspeaker
    unsigned char forceMixWithOthers;  // media categories only
};

namespace AUD {

class OutputCoreAudio;

// Stands for the platform's notification observer: it resumes a suspended
// output when the application becomes active again.
class OutputCoreAudioObserver {
public:
    void activate(OutputCoreAudio* output);
    void deactivate();
    void enterForeground();
    void becomeActive();
    // A new screen restarts the device output in full.
    void screenConnect();

private:
    OutputCoreAudio* mOutput = nullptr;
    uint64_t mBecomeActiveId = 0;
};

// The platform's device output (type 14). A ring of mixed blocks sits between
// the library's "AUD mixer thread", which refills freed blocks, and the
// device's render callback, which copies from the ring and wakes the mixer.
// It follows the audio session through interruptions and route changes.
class OutputCoreAudio {
public:
    static constexpr int TYPE = 14;
    static const AUD_OUTPUT_DESCRIPTION_EX* getDescriptionEx();

    // The output between init and close, or null; at most one exists.
    static OutputCoreAudio* current();
    // Where the audio-queue codec hooks in to drop and rebuild its platform
    // queues around a suspension: (suspend, resume) -> result.
    typedef AUD_RESULT (*QUEUE_RESET)(int suspend, int resume);
    static void setQueueReset(QUEUE_RESET reset);

    AUD_RESULT suspendResume(bool suspend, bool resume);
    // One device request of `frames` frames into buffer.
    AUD_RESULT renderCallback(unsigned int frames, void* buffer);
    // One pass of the mixer thread: fills every free block of the ring.
    AUD_RESULT mixerUpdate();

    bool isSuspended() const { return mSuspended; }
    bool isInputAvailable() const { return mInputAvailable; }
    bool isMixerRunning() const { return mMixerThread.isRunning(); }
    pau::OutputUnit* getUnit() const { return mUnit; }
    unsigned int getRingLength() const { return mRingLength; }
    unsigned int getBytesPerFrame() const { return mBytesPerFrame; }
    const unsigned char* getRing() const { return mRing; }
    unsigned int getReadPosition() const;
    unsigned int getWritePosition() const;

    // The description's operations.
    static AUD_RESULT init(AUD_OUTPUT_STATE* state, int driver, unsigned int flags, int* rate, int channels,
        int* format, int blockLength, int blockCount, void* extraDriverData);
    static AUD_RESULT close(AUD_OUTPUT_STATE* state);
    static AUD_RESULT start(AUD_OUTPUT_STATE* state);
    static AUD_RESULT stop(AUD_OUTPUT_STATE* state);

private:
    Output* mOutput = nullptr;
    uint32_t mCategory = 0;
    uint32_t mRouteOverride = 0;
    uint32_t mMixWithOthers = 0;
    pau::OutputUnit* mUnit = nullptr;
    bool mSuspended = false;
    Thread mMixerThread;
    unsigned char* mRing = nullptr;
    unsigned int mRingLength = 0;
    unsigned int mBlockLength = 0;
    unsigned int mBytesPerFrame = 0;
    // Frames taken by the device and frames mixed, each moved by one side
    // only; the ring holds written - read frames not yet played.
    std::atomic<uint64_t> mRead {0};
    std::atomic<uint64_t> mWritten {0};
    bool mInputAvailable = false;
    OutputCoreAudioObserver mObserver;

    AUD_RESULT setUpSession(int categoryChoice, bool speaker, bool mix);
    AUD_RESULT activateSession(int blockLength, int rate);
    AUD_RESULT setUpUnit(int rate, int channels);
    AUD_RESULT disposeUnit();
    AUD_RESULT startMixing();
    AUD_RESULT suspend();
    AUD_RESULT resume();
    void releaseResources();

    static void mixerThreadPass(void* self);
    static void interruptionListener(void* userData, uint32_t state);
    static void propertyListener(void* userData, uint32_t property, uint32_t size, const void* value);
    void routeChanged(const void* change);
};

}  // namespace AUD

// Whether another program plays audio; without a current device output the
// flag is left as it is.
AUD_RESULT AUD_IPhone_OtherAudioIsPlaying(bool* playing);

#endif
