#ifndef AUD_SOUNDI_H
#define AUD_SOUNDI_H

// The object behind every public sound handle: a sample in memory, a
// stream, or a parent of sub-sounds. It keeps format, defaults, 3D settings,
// loop points, sub-sounds and their sentence, sync points and reads its data
// from its codec.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/channels/aud_channelsound.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_memoryreporter.h"
#include "audio/sound/aud_soundgrouplinks.h"
#include "audio/sound/aud_soundhost.h"

namespace AUD {

class Sample;

enum {
    AUD_TIMEUNIT_RESAMPLER_FRACTION = 0x10,
    AUD_TIMEUNIT_SENTENCE_MS = 0x10000,
    AUD_TIMEUNIT_SENTENCE_PCM = 0x20000,
    AUD_TIMEUNIT_SENTENCE_PCMBYTES = 0x40000,
    AUD_TIMEUNIT_SENTENCE = 0x80000,
    AUD_TIMEUNIT_SENTENCE_SUBSOUND = 0x100000
};

// Mode bits the sound reads and writes.
enum : unsigned int {
    SOUND_LOOP_OFF = 0x1,
    SOUND_LOOP_NORMAL = 0x2,
    SOUND_LOOP_BIDI = 0x4,
    SOUND_LOOP_MASK = 0x7,
    SOUND_2D = 0x8,
    SOUND_3D = 0x10,
    SOUND_HARDWARE = 0x20,
    SOUND_SOFTWARE = 0x40,
    SOUND_CREATESTREAM = 0x80,
    SOUND_CREATESAMPLE = 0x100,
    SOUND_CREATECOMPRESSED = 0x200,
    SOUND_OPENUSER = 0x400,
    SOUND_OPENONLY = 0x2000,
    SOUND_NONBLOCKING = 0x10000,
    SOUND_HEADRELATIVE = 0x40000,
    SOUND_WORLDRELATIVE = 0x80000,
    SOUND_ROLLOFF_LOG = 0x100000,
    SOUND_ROLLOFF_LINEAR = 0x200000,
    SOUND_ROLLOFF_CUSTOM = 0x400000,
    SOUND_ROLLOFF_LINEARSQUARE = 0x4000000,
    SOUND_UNICODE = 0x1000000,
    SOUND_NONAME = 0x8000000,
    SOUND_OPENMEMORY_POINT = 0x10000000,
    SOUND_LOWMEM = 0x20000000,
    SOUND_VOICE_BITS = 0xC0000000
};

// Status bits.
enum : unsigned int {
    SOUND_STATUS_BUSY = 0x1,
    SOUND_STATUS_PLAYING = 0x4,
    SOUND_STATUS_ENDED = 0x8,
    SOUND_STATUS_STALE = 0x10,
    SOUND_STATUS_RELEASING = 0x20,
    SOUND_STATUS_FINISHED = 0x40,
    SOUND_STATUS_DIRECT = 0x80,
    SOUND_STATUS_SEEKWAIT = 0x400
};

// Open states.
enum {
    AUD_OPENSTATE_READY = 0,
    AUD_OPENSTATE_LOADING = 1,
    AUD_OPENSTATE_ERROR = 2,
    AUD_OPENSTATE_CONNECTING = 3,
    AUD_OPENSTATE_BUFFERING = 4,
    AUD_OPENSTATE_SEEKING = 5,
    AUD_OPENSTATE_PLAYING = 6,
    AUD_OPENSTATE_SETPOSITION = 7
};

typedef AUD_RESULT (*AUD_SOUND_PCMREADCALLBACK)(void* handle, void* data, unsigned int length);
typedef AUD_RESULT (*AUD_SOUND_PCMSETPOSCALLBACK)(void* handle, int subsound, unsigned int position, unsigned int unit);

// Sound type of a sample made directly by the system's sample factory.
const int SOUND_TYPE_SAMPLE = 18;
const int SOUND_NAME_SIZE = 256;

class SoundI : public ChannelSound, public MemoryReporter {
public:
    SoundI();
    ~SoundI() override = default;

    // The handle check of the public calls: 36 for null, 37 without output.
    static AUD_RESULT validate(SoundI* handle, SoundI** sound);
    // Format-table conversions for the sound's channel count. A byte count
    // that 32 bits do not hold is BYTES_TOO_MANY, more than any memory
    // takes, so that what sizes by it refuses.
    static constexpr unsigned int BYTES_TOO_MANY = 0xFFFFFFFFu;
    static unsigned int bytesFor(unsigned int samples, int format, int channels);
    static unsigned int samplesFor(unsigned int bytes, int format, int channels);

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;
    bool isStream() const override { return false; }
    virtual AUD_RESULT setPosition(unsigned int pcm);
    virtual AUD_RESULT getPosition(unsigned int* pcm);
    virtual AUD_RESULT release(bool freeThis = true);
    // A sub-sound's codec goes: a parent stream reading through it stops.
    virtual void forgetSubSoundCodec(Codec*) { }
    // A stream's channel takes the sound's loop points; nothing else keeps its own.
    virtual void passLoopToChannel() { }
    virtual AUD_RESULT getSystemObject(SoundHost** system);
    virtual AUD_RESULT lock(
        unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2);
    virtual AUD_RESULT unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    virtual AUD_RESULT setDefaults(float frequency, float volume, float pan, int priority);
    virtual AUD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
    virtual AUD_RESULT setVariations(float frequency, float volume, float pan);
    virtual AUD_RESULT getVariations(float* frequency, float* volume, float* pan);
    virtual AUD_RESULT set3DMinMaxDistance(float min, float max);
    virtual AUD_RESULT get3DMinMaxDistance(float* min, float* max);
    virtual AUD_RESULT set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    virtual AUD_RESULT get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume);
    virtual AUD_RESULT set3DCustomRolloff(const RolloffPoint* points, int count);
    virtual AUD_RESULT get3DCustomRolloff(const RolloffPoint** points, int* count);
    virtual AUD_RESULT setSubSound(int index, SoundI* sound);
    virtual AUD_RESULT getSubSound(int index, SoundI** sound);
    virtual AUD_RESULT setSubSoundSentence(const int* indices, int count);
    virtual AUD_RESULT getName(char* name, int length);
    AUD_RESULT getLength(unsigned int* length, unsigned int unit) const override;
    virtual AUD_RESULT getFormat(int* type, int* format, int* channels, int* bits);
    virtual AUD_RESULT getNumSubSounds(int* count);
    virtual AUD_RESULT getNumTags(int* count, int* updated);
    virtual AUD_RESULT getTag(const char* name, int index, AUD_TAG* tag);
    virtual AUD_RESULT getOpenState(int* state, unsigned int* percentBuffered, bool* starving, bool* diskBusy);
    virtual AUD_RESULT readData(void* buffer, unsigned int lengthBytes, unsigned int* read);
    virtual AUD_RESULT seekData(unsigned int pcm);
    virtual AUD_RESULT setSoundGroup(void* group);
    virtual AUD_RESULT getSoundGroup(void** group);
    virtual AUD_RESULT getNumSyncPoints(int* count);
    virtual AUD_RESULT getSyncPoint(int index, SyncPoint** point);
    virtual AUD_RESULT getSyncPointInfo(
        SyncPoint* point, char* name, int nameLength, unsigned int* offset, unsigned int unit);
    virtual AUD_RESULT addSyncPoint(unsigned int offset, unsigned int unit, const char* name, SyncPoint** point);
    // point may carry a caller's node (reused, never freed) in *point.
    virtual AUD_RESULT addSyncPointInternal(
        unsigned int offset, unsigned int unit, const char* name, SyncPoint** point, int subSound, bool renumber);
    virtual AUD_RESULT deleteSyncPoint(SyncPoint* point);
    virtual AUD_RESULT setMode(unsigned int mode);
    virtual AUD_RESULT getMode(unsigned int* mode);
    virtual AUD_RESULT setLoopCount(int count);
    virtual AUD_RESULT getLoopCount(int* count);
    virtual AUD_RESULT setLoopPoints(
        unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit);
    virtual AUD_RESULT getLoopPoints(
        unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit);
    virtual AUD_RESULT getMusicNumChannels(int* count);
    virtual AUD_RESULT setMusicChannelVolume(int channel, float volume);
    virtual AUD_RESULT getMusicChannelVolume(int channel, float* volume);
    virtual AUD_RESULT setMusicSpeed(float speed);
    virtual AUD_RESULT getMusicSpeed(float* speed);
    virtual AUD_RESULT setUserData(void* data);
    virtual AUD_RESULT getUserData(void** data);
    virtual AUD_RESULT getMemoryInfo(
        unsigned int memoryBits, unsigned int eventBits, unsigned int* total, MemoryTracker* details);

    // Builds sub-sound index as a sample through the system's sample factory
    // and reads it unless the mode opens only.
    AUD_RESULT loadSubSound(int index, unsigned int mode);
    AUD_RESULT read(unsigned int position, unsigned int length, unsigned int* read);
    AUD_RESULT seek(int subSound, unsigned int pcm);
    AUD_RESULT clear(unsigned int position, unsigned int length);
    AUD_RESULT setSubSoundInternal(int index, SoundI* sound, bool fromRelease);
    AUD_RESULT deleteSyncPointInternal(SyncPoint* point, bool noRenumber);
    void renumberSyncPoints();
    // Creates the sub-sound array (all slots empty); 43 on failure.
    AUD_RESULT allocSubSounds(int count);
    // Sets the name (8-bit text); nothing for a sound without name buffer.
    AUD_RESULT setName(const char* name);

    // ChannelSound / DSPSound.
    int pcmFormat() const override { return mFormat; }
    int pcmChannels() const override { return mChannels; }
    unsigned int pcmLength() const override { return mLength; }
    unsigned int pcmMode() const override { return mMode; }
    float pcmFrequency() const override { return mDefaultFrequency; }
    const void* pcmData() const override { return nullptr; }
    unsigned int pcmChannelMask() const override { return mChannelMask; }
    unsigned int pcmDataBytes() const override { return mLengthBytes; }
    bool pcmCodecBlock(unsigned int* bytes, unsigned int* frames) const override;
    const Codec* pcmCodec() const override;
    int sentenceCount() const override { return mSentenceCount; }
    const DSPSentenceEntry* sentenceEntries() const override { return mSentence; }
    const DSPSound* subSound(int index) const override;
    int getNumSubSounds() const override { return mNumSubSounds; }
    DSPSound* getChannelSample(int index) override;
    ChannelSoundDefaults getChannelDefaults() const override;
    ChannelSound3D get3DSettings() const override;
    unsigned int getLoopStart() const override { return mLoopStart; }
    unsigned int getLoopLength() const override { return mLoopLength; }
    int getLoopCount() const override { return mLoopCount; }
    AUD_RESULT getSubSoundLength(int index, unsigned int unit, unsigned int* length) const override;
    void markPlayed() override;
    void addPlayCount(int delta) override { mPlayCount += delta; }
    int getPlayCount() const override { return mPlayCount; }
    void setLastUsedClock(uint64_t clock) override { mLastStopClock = clock; }
    int getNumSyncPoints() const override { return mNumSyncPoints; }
    SyncPoint* getSyncPointHead() const override { return mSyncHead; }
    SyncPoint* getSyncPointTail() const override { return mSyncHead ? mSyncHead + 1 : nullptr; }
    bool hasSharedSubSound() const override { return mSharedSubSound != nullptr; }
    int getCurrentSubSound() const override { return mSubSoundIndex; }
    // A container of one shared stream object plays its sentence through it;
    // a background open's stream starts it on its worker.
    AUD_RESULT startSharedSentence();
    // Points the shared stream at another entry: its channels stop, it
    // takes the entry's name, format, defaults and sync points, and it is
    // filled from the entry's start. A background open's stream only takes
    // the index here and is filled on its worker, which calls this again.
    AUD_RESULT updateSubSound(int index, bool fromWorker = false);
    LinkedListNode* getSoundGroupChannels() override
    {
        return mSoundGroup ? &static_cast<SoundGroupLinks*>(mSoundGroup)->mChannelHead : nullptr;
    }
    int voicesNeeded() const override
    {
        const int needed = mNumSubSounds > 0 && mSentenceCount == 0 ? 1 : mNumPieces;
        return needed < 1 ? 1 : (needed > 16 ? 16 : needed);
    }
    float soundGroupVolume() const override
    {
        return mSoundGroup ? static_cast<const SoundGroupLinks*>(mSoundGroup)->mVolume : 1.0f;
    }
    void activateSoundGroup(ChannelSystem*) override
    {
        if (mSoundGroup)
            static_cast<SoundGroupLinks*>(mSoundGroup)->activate();
    }

    LinkedListNode mNode;  // in the system's sound list
    int mType = 0;
    int mFormat = 0;
    unsigned int mMode = 0;
    char* mName = nullptr;
    unsigned int mPosition = 0;
    unsigned int mLength = 0;
    unsigned int mLengthBytes = 0;
    unsigned int mLoopStart = 0;
    unsigned int mLoopLength = 0;
    int mLoopCount = -1;
    // Other threads poll these bits to take a sound over (busy, finished,
    // seek acknowledged): sets publish with release, tests acquire.
    std::atomic<unsigned int> mStatus {0};
    bool hasStatus(unsigned int bits) const { return (mStatus.load(std::memory_order_acquire) & bits) != 0; }
    void setStatus(unsigned int bits) { mStatus.fetch_or(bits, std::memory_order_release); }
    void clearStatus(unsigned int bits) { mStatus.fetch_and(~bits, std::memory_order_release); }
    Codec* mCodec = nullptr;
    int mChannels = 1;
    float mDefaultVolume = 1.0f;
    float mDefaultFrequency = 44100.0f;
    float mDefaultPan = 0.0f;
    int mDefaultPriority = 128;
    unsigned int mChannelMask = 0;
    float mFrequencyVariation = 0.0f;
    float mVolumeVariation = 0.0f;
    float mPanVariation = 0.0f;
    float mMinDistance = 1.0f;
    float mMaxDistance = 10000.0f;
    float mConeInsideAngle = 360.0f;
    float mConeOutsideAngle = 360.0f;
    float mConeOutsideVolume = 1.0f;
    const RolloffPoint* mRolloff = nullptr;
    int mRolloffCount = 0;
    SoundI** mSubSounds = nullptr;
    SoundI* mSharedSubSound = nullptr;
    int mNumSubSounds = 0;
    int mNumFilledSubSounds = 0;
    SoundI* mParent = nullptr;
    int mSubSoundIndex = 0;
    DSPSentenceEntry* mSentence = nullptr;
    int mSentenceCount = 0;
    SoundI* mOwningSample = nullptr;
    int mNumPieces = 0;
    Sample* mPieces[16] = {};
    void* mUserData = nullptr;
    SoundHost* mSystem = nullptr;
    int mNumSyncPoints = 0;
    SyncPoint* mSyncHead = nullptr;  // head and tail sentinels in one block
    void* mBulkSyncPoints = nullptr;
    void* mNonBlocking = nullptr;
    // Polled by the caller while the worker opens or seeks: a store publishes
    // what the worker built with release, a test acquires it.
    std::atomic<int> mOpenState {AUD_OPENSTATE_READY};
    int openState() const { return mOpenState.load(std::memory_order_acquire); }
    void setOpenState(int state) { mOpenState.store(state, std::memory_order_release); }
    // The result of the last background request or failed refill, which
    // getOpenState reports.
    std::atomic<int> mOpenResult {AUD_OK};
    void recordResult(AUD_RESULT result) { mOpenResult.store(result, std::memory_order_release); }
    // The file a background open is reading, so that a release can cut it short.
    void setOpeningFile(File* file);
    void cancelOpening();
    void* mSoundGroup = nullptr;
    LinkedListNode mSoundGroupNode;
    int mPlayCount = 0;
    uint64_t mLastStopClock = 0;
    AUD_SOUND_PCMREADCALLBACK mPcmReadCallback = nullptr;
    AUD_SOUND_PCMSETPOSCALLBACK mPcmSetPosCallback = nullptr;
    void* mCallbackHandle = nullptr;

protected:
    std::mutex mOpeningLock;
    File* mOpeningFile = nullptr;
    // Waits for the open state and busy bit to settle, then stops the channels.
    AUD_RESULT waitIdleAndStop();
    // Unit conversions with the default frequency.
    unsigned int toPCM(unsigned int value, unsigned int unit) const;
    unsigned int fromPCM(unsigned int pcm, unsigned int unit) const;
    unsigned int subSoundLength(int index) const;
    // The read piece: 16384 bytes in whole blocks, or one block when larger.
    unsigned int pieceSize(const AUD_CODEC_WAVEFORMAT& wf) const;
    bool readCodecWaveFormat(int index, AUD_CODEC_WAVEFORMAT* wf) const;
    // Its channels stop and no refill reads the sentence any more.
    void endSharedSentence();
    void clearSyncPoints();
};

}  // namespace AUD

#endif
