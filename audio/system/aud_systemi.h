#ifndef AUD_SYSTEMI_H
#define AUD_SYSTEMI_H

#include "audio/channels/aud_channelsystem.h"
#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_thread.h"
#include "audio/core/aud_timestamp.h"
#include "audio/dsp/aud_dspcodec.h"
#include "audio/sound/aud_soundhost.h"
#include "audio/system/aud_geometrymgr.h"

struct AUD_OS_CRITICALSECTION;
struct AUD_SOUND_CREATEINFO;

namespace AUD {

class ChannelGroup;
class ChannelGroupI;
class ChannelI;
class ChannelReal;
class ChannelSound;
class Codec;
struct ChannelState;
struct CodecHost;
class File;
class Output;
class Sample;
class SoundI;
class Stream;
class OutputEmulated;
class OutputSoftware;
class SoundGroupI;
class SystemI;

// Init flags the system itself reads; the whole word also goes to the output.
enum {
    AUD_INIT_STREAM_FROM_UPDATE = 0x1,
    AUD_INIT_3D_RIGHTHANDED = 0x2,
    // AUD_INIT_SOFTWARE_DISABLE = 0x4 is the graph's (aud_dspsystem.h).
    AUD_INIT_ENABLE_PROFILE = 0x20,
    AUD_INIT_VOL0_BECOMES_VIRTUAL = 0x80,
    AUD_INIT_WAKE_MIXER_ON_UPDATE = 0x400000
};

const unsigned int AUD_VERSION = 0x00043804;

// Told of system events; type 0: the device list changed.
typedef AUD_RESULT (*AUD_SYSTEM_CALLBACK)(SystemI* system, int type, void* data1, void* data2);
const int AUD_MAX_SYSTEMS = 15;
const int AUD_MAX_CHANNELS = 4096;

// Builds the stream object of an opened codec; streams are made by a later
// part of the library, which installs this. Without it a stream open answers 80.
typedef AUD_RESULT (*AUD_STREAM_FACTORY)(SystemI* system, Codec* codec, const char* name, unsigned int mode,
    const AUD_SOUND_CREATEINFO* exinfo, SoundI** sound);

// The library's root object: one per AUD::System handle. It owns the mixing
// graph (as a DSPSystem), the output plugin and the system's own software and
// emulated outputs, the plugin registry, the stream thread and the locks.
// Systems are made by create(), initialised, closed and released on the
// application thread only; the handle check walks the global list unlocked.
class SystemI : public ChannelSystem {
public:
    // Allocates, constructs, indexes and links a system; 37 null out, 43.
    static AUD_RESULT create(SystemI** system);
    // The handle check of every public call: 36 unknown or null, 37 null out.
    static AUD_RESULT validate(const SystemI* handle, SystemI** system);
    // The live system with that index (1..15); the out is cleared first.
    static AUD_RESULT getInstance(int index, SystemI** system);
    // The system a node of the library's system list belongs to.
    static SystemI* fromListNode(const LinkedListNode* node);

    AUD_RESULT init(int maxChannels, unsigned int flags, void* extraDriverData);
    AUD_RESULT close(bool keepOutput);
    AUD_RESULT release();
    AUD_RESULT update();
    // The update at a given millisecond clock; update() reads the clock.
    AUD_RESULT updateAt(uint64_t nowMs);
    // One pass of the stream service (the stream thread's pass).
    AUD_RESULT updateStreams();
    // Advances every playing channel, stops the finished ones, then moves
    // voices between virtual and real channels by importance.
    AUD_RESULT updateChannels(int elapsedMs);
    // Fades the members of muting sound groups towards their targets.
    AUD_RESULT updateSoundGroups(int elapsedMs);
    // Smoothed percentages of the mixer, the stream service, the geometry
    // and the update, and their sum; each output may be null.
    AUD_RESULT getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total);
    // Stops every channel that plays the unit.
    AUD_RESULT stopDSP(DSPI* unit) override;
    // A unit from the codec pool of the sample format (7 or 11).
    AUD_RESULT allocateCodecUnit(int format, DSPI** unit) override;
    // The codec pool of a kind (1 MPEG, 2 IMA ADPCM): count units of
    // blockLength frames; a pool made before answers for the same count.
    AUD_RESULT initCodecPool(int kind, int blockLength, int count);
    int codecPoolCount(int kind) const;
    DSPCodecPool* codecPoolFor(int format);
    static void fillCodecPoolHost(CodecHost* host);

    // Fills a new plugin registry with every built-in description.
    AUD_RESULT setUpPlugins();
    AUD_RESULT setOutput(int outputType);
    AUD_RESULT getOutputType(int* outputType) const;
    Output* getOutputPlugin() const override { return mOutput; }
    Output* getVirtualVoiceOutput() const override;
    int getSystemIndex() const override { return mIndex; }
    void lockStreamChannels() override;
    void unlockStreamChannels() override;
    void lockStreamUpdate() override;
    void unlockStreamUpdate() override;
    void lockStreamList() override;
    void unlockStreamList() override;
    OutputSoftware* getSoftwareOutput() const { return mSoftwareOutput; }
    OutputEmulated* getEmulatedOutput() const { return mEmulatedOutput; }

    AUD_RESULT setSpeakerMode(int mode);
    AUD_RESULT getSpeakerModeChecked(int* mode) const;
    static AUD_RESULT getVersion(unsigned int* version);
    AUD_RESULT getMasterChannelGroup(ChannelGroup** group) const;

    // Output selection, drivers and the mixer format; setters that shape
    // the mixer refuse with 32 once initialised.
    AUD_RESULT getNumDrivers(int* count);
    AUD_RESULT getDriverInfo(int driver, char* name, int nameLength, AUD_GUID* identifier);
    AUD_RESULT getDriverCaps(int driver, unsigned int* caps, int* rate, int* speakerMode);
    AUD_RESULT setDriver(int driver);
    AUD_RESULT getDriver(int* driver) const;
    AUD_RESULT setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler);
    AUD_RESULT getSoftwareFormat(
        int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits) const;
    AUD_RESULT setDSPBufferSize(unsigned int blockLength, int blockCount);
    AUD_RESULT setSoftwareChannels(int count);
    AUD_RESULT getDSPBufferSize(unsigned int* blockLength, int* blockCount) const;
    AUD_RESULT setFileSystem(AUD_FILE_OPENCALLBACK open, AUD_FILE_CLOSECALLBACK close, AUD_FILE_READCALLBACK read,
        AUD_FILE_SEEKCALLBACK seek, AUD_FILE_ASYNCREADCALLBACK asyncRead, AUD_FILE_ASYNCCANCELCALLBACK asyncCancel,
        int blockAlign);
    AUD_RESULT getHardwareChannels(int* count);
    // Asks the platform whether the device list changed; from update at most
    // once a second and only with a system callback, which then hears of it.
    AUD_RESULT checkDriverList(bool fromUpdate, uint64_t nowMs);
    void setCallback(AUD_SYSTEM_CALLBACK callback) { mCallback = callback; }
    // Set by sample creation when the device output made samples of its own.
    void setOutputCreatedSamples(bool created) { mOutputCreatedSamples = created; }
    bool usesHostFileSystem() const { return mHostFileSystem; }
    const AUD_FILE_CALLBACKS& getFileCallbacks() const { return mFileCallbacks; }
    int getFileBlockAlign() const { return mFileBlockAlign; }

    // Speakers, listeners and the 3D factors.
    AUD_RESULT set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    AUD_RESULT set3DNumListeners(int count);
    AUD_RESULT set3DListenerAttributes(int listener, const AUD_VECTOR* position, const AUD_VECTOR* velocity,
        const AUD_VECTOR* forward, const AUD_VECTOR* up);

    // Reverb: the four instances of the global reverb, the ambient reverb
    // that 3D zones blend into, and the zones themselves. A unit is made
    // only when forced or given an environment other than -1.
    AUD_RESULT setReverbProperties(const AUD_REVERB_PROPERTIES* properties, bool force = false);
    AUD_RESULT getReverbProperties(AUD_REVERB_PROPERTIES* properties);
    AUD_RESULT setReverbAmbientProperties(const AUD_REVERB_PROPERTIES* properties, bool force = false);
    AUD_RESULT getReverbAmbientProperties(AUD_REVERB_PROPERTIES* properties);
    AUD_RESULT set3DReverbActive(bool active);
    AUD_RESULT get3DReverbActive(bool* active) const;
    // A zone that blends its properties into the ambient reverb by the
    // listener's presence; released through ReverbI::release(true).
    // Mode 1 makes a zone with a unit of its own that the voices standing in
    // it (or all voices, while the listener stands in it) feed.
    AUD_RESULT createReverb(ReverbI** reverb, int mode = 2);
    AUD_RESULT update3DReverbs() override;

    // What the system holds, by memory category: its channels, groups, pools,
    // geometry and reverbs with their units. total sums the categories of
    // the two masks; details gets every counter.
    AUD_RESULT getMemoryInfo(
        unsigned int memoryBits, unsigned int eventBits, unsigned int* total, MemoryTracker* details);
    AUD_RESULT getMemoryUsed(MemoryTracker* tracker);
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker);
    // A unit on the whole mix, in front of what the sound card mixes.
    AUD_RESULT addDSP(DSPI* unit, DSPConnectionI** connection);

    AUD_RESULT createChannelGroup(const char* name, ChannelGroup** group);
    // A group with a DSP head (when asked and mixing in software), its name kept when asked.
    AUD_RESULT createChannelGroupInternal(const char* name, ChannelGroupI** group, bool withHead, bool storeName);

    bool isInitialized() const { return mInitialized; }
    bool arePluginsRegistered() const { return mPluginsRegistered; }
    int getIndex() const { return mIndex; }
    int getSoftwareChannels() const { return mSoftwareChannels; }
    int getResampleMethod() const override { return mResampleMethod; }
    bool isStreamThreadRunning() const { return mStreamThread.isRunning(); }
    DSPI* getChannelGroupTargetUnit() const { return mChannelGroupTarget; }
    void* getChannelGroupTarget() override { return mChannelGroupTarget; }
    int getCodecHandleSBK() const { return mCodecHandleSBK; }
    int getCodecHandleWAV() const { return mCodecHandleWAV; }
    int getCodecHandleMPEG() const { return mCodecHandleMPEG; }
    uint64_t getLastUpdateMs() const { return mLastUpdateMs; }

    // Registry handles of the codecs the create path looks for by kind.
    void setCodecHandles(int sbk, int wav, int mpeg);

    // Sound creation: a name (or memory, with 0x800/0x10000000), mode bits and
    // the caller's extended record. Only blocking opens of samples are made
    // here; streams go to the stream factory.
    AUD_RESULT createSound(const char* name, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, SoundI** sound);
    AUD_RESULT createSoundInternal(const char* name, unsigned int mode, unsigned int streamBufferSize,
        unsigned int streamBufferUnit, const AUD_SOUND_CREATEINFO* exinfo, File** fileOut, bool link, SoundI** sound);
    // The sample object of one sub-sound (a new one when *sample is null).
    AUD_RESULT createSample(unsigned int mode, const AUD_CODEC_WAVEFORMAT* waveformat, Sample** sample);
    // Points the codecs' sync-point hand-over at the sound objects.
    static void installCodecHost();
    // Starts a sound on a channel: -1 a free (or the least important) one,
    // -2 the channel passed in again, else that index. The out channel is
    // null after a failure from the channel search on.
    AUD_RESULT playSound(int index, SoundI* sound, bool paused, ChannelI** channel);
    AUD_RESULT findChannel(int index, SoundI* sound, ChannelI** channel);
    // Stops every channel that plays the sound.
    AUD_RESULT stopSound(SoundI* sound);
    // See SoundHost::followSubSoundLength.
    void followSubSoundLength(SoundI* sound, int index, unsigned int oldLength, unsigned int newLength);
    // A sound group, idle until one of its sounds plays; 37 null out, 43.
    AUD_RESULT createSoundGroup(const char* name, SoundGroupI** group);
    SoundGroupI* getMasterSoundGroup() const { return mMasterSoundGroup; }
    LinkedListNode& idleSoundGroups() { return mSoundGroupIdleHead; }
    LinkedListNode& usedSoundGroups() { return mSoundGroupUsedHead; }
    void setStreamFactory(AUD_STREAM_FACTORY factory) { mStreamFactory = factory; }
    GeometryMgr& getGeometryManager() { return mGeometry; }
    // What sounds ask of their system.
    SoundHost* getSoundHost() { return &mSoundHost; }
    // The created sounds, newest first, under the library's sound-list lock.
    LinkedListNode& sounds() { return mSoundHead; }

private:
    SystemI();
    ~SystemI() override;

    LinkedListNode mSystemNode;
    int mIndex = 0;
    bool mInitialized = false;
    bool mPluginsRegistered = false;
    AUD_OS_THREADID mInitThread = 0;

    int mSoftwareChannels = 32;

    Output* mOutput = nullptr;
    int mOutputType = 0;
    int mOutputHandle = -1;
    int mDriver = 0;
    OutputEmulated* mEmulatedOutput = nullptr;
    OutputSoftware* mSoftwareOutput = nullptr;

    int mResampleMethod = 1;
    int mTotalBufferLength = 4096;

    AUD_OS_CRITICALSECTION* mCodecPoolLock = nullptr;
    AUD_OS_CRITICALSECTION* mSampleLock = nullptr;
    AUD_OS_CRITICALSECTION* mStreamChannelLock = nullptr;
    AUD_OS_CRITICALSECTION* mStreamUpdateLock = nullptr;
    AUD_OS_CRITICALSECTION* mStreamListLock = nullptr;

    DSPI* mChannelGroupTarget = nullptr;

    char mPluginPath[256] = {};
    int mCodecHandleSBK = -1;
    int mCodecHandleWAV = -1;
    int mCodecHandleMPEG = -1;

    // Fixed tuning values, read by parts that come later.
    int mMPEGUnits = 0;
    int mADPCMUnits = 0;
    float mLowpass3DMin = 180.0f;
    float mLowpass3DMid = 360.0f;
    float mLowpass3DMax = 4000.0f;
    unsigned int mStreamBufferMs = 400;
    unsigned short mProfilerPort = 0;
    unsigned int mOcclusionFadeMs = 0;
    int mHistoryBlocks = 0;

    TimeStamp mUpdateTimeStamp;
    uint64_t mLastUpdateMs = 0;
    bool mUpdatedOnce = false;

    SoundGroupI* mMasterSoundGroup = nullptr;

    AUD_SYSTEM_CALLBACK mCallback = nullptr;
    uint64_t mLastDriverCheckMs = 0;
    bool mDriverListChanged = false;
    bool mOutputCreatedSamples = false;

    bool mHostFileSystem = false;
    int mFileBlockAlign = 2048;
    AUD_FILE_CALLBACKS mFileCallbacks;

    // The sound host is a member, not a base: its lock calls would clash
    // with the graph's.
    class SoundHostAdapter : public SoundHost {
    public:
        explicit SoundHostAdapter(SystemI* system) : mOwner(system) { }
        AUD_RESULT stopSound(SoundI* sound) override;
        void followSubSoundLength(SoundI* sound, int index, unsigned int oldLength, unsigned int newLength) override;
        void lockSamples() override;
        void unlockSamples() override;
        void lockDSP() override;
        void unlockDSP() override;
        void lockStreamChannels() override;
        void unlockStreamChannels() override;
        void lockStreamList() override { mOwner->lockStreamList(); }
        void unlockStreamList() override { mOwner->unlockStreamList(); }
        AUD_RESULT createSample(unsigned int mode, const AUD_CODEC_WAVEFORMAT* waveformat, Sample** sample) override;
        void* attachToSoundGroup(SoundI* sound, void* group) override;

    private:
        SystemI* mOwner;
    };
    SoundHostAdapter mSoundHost {this};
    LinkedListNode mSoundHead;
    LinkedListNode mSoundGroupIdleHead;
    LinkedListNode mSoundGroupUsedHead;
    AUD_RESULT createMasterSoundGroup();
    void releaseSoundGroups();
    // The sound group's limit before a play: 42 refused, or the channel to
    // steal (index) or a faded start.
    AUD_RESULT applySoundGroupLimit(SoundI* sound, int* index, bool* startFaded);
    AUD_STREAM_FACTORY mStreamFactory = nullptr;
    // The stream of an opened codec: its buffer, its stream channel, its
    // place in the stream-sound list; prebuffered unless opened only.
    AUD_RESULT createStreamSound(Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, SoundI** sound);
    AUD_RESULT buildStreamSound(Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, SoundI** sound);
    // Makes the container whose sub-sounds all are `stream` (the placeholder
    // of a background open, when there is one).
    AUD_RESULT shareStream(Stream* stream, int subsounds, unsigned int mode, SoundI* placeholder, SoundI** out);
    LinkedListNode mStreamSoundHead;
    // A stream plays through its stream channel over software voices.
    AUD_RESULT reserveStreamVoices(ChannelI* channel, Stream* stream);

    // `watcher`, the placeholder of a background open, can cancel the file
    // while it opens.
    AUD_RESULT enableStreamReadAhead(Codec* codec, unsigned int mode, unsigned int size);
    AUD_RESULT openSoundFile(
        const char* name, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, File** file, SoundI* watcher);
    AUD_RESULT probeCodecs(File* file, unsigned int* mode, const AUD_SOUND_CREATEINFO* exinfo, Codec** codec);
    // Samples of every sub-sound; the made sound owns the codec, and on a
    // failure without one the caller frees it.
    AUD_RESULT buildSamples(Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo,
        const unsigned char* memory, SoundI** sound);
    AUD_RESULT loadSample(Codec* codec, int subsound, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo,
        const unsigned char* memory, SoundI* parent, SoundI** sample);
    // Voices for a sound on the output, the software mixer or, when none
    // are free, one emulated voice (the channel then starts virtual).
    AUD_RESULT reserveVoices(ChannelI* channel, SoundI* sound);
    // Frees every sound still in the list (at close).
    void releaseSounds();
    void nameSound(SoundI* sound, Codec* codec, const char* name, unsigned int mode);

    GeometryMgr mGeometry;
    TimeStamp mGeometryTimeStamp;
    DSPCodecPool mMPEGPool;
    DSPCodecPool mADPCMPool;
    void closeCodecPools();
    static bool isCompressedVoice(const ChannelSound* sound);
    // Software voices for a sound (a compressed one also needs a free codec unit).
    AUD_RESULT freeSoftwareVoices(const ChannelSound* sound, int needed, ChannelReal** voices, int* found);
    AUD_RESULT manageVoices();
    // A virtual channel moves onto free real voices, keeping its state.
    void swapVoices(ChannelI* channel, ChannelReal** voices, int count, ChannelSound* sound, DSPI* unit);
    void restartOn(ChannelI* channel, ChannelReal** voices, int count, const ChannelState& state);
    // When the device output cannot start, the silent one takes its place.
    AUD_RESULT fallBackToNoSound(unsigned int flags, AUD_RESULT failure);

    Thread mStreamThread;
    bool mStreamThreadStarted = false;
    TimeStamp mStreamTimeStamp;

    // Init steps, each returning its failure.
    AUD_RESULT initOutputDevice(unsigned int flags, void* extraDriverData);
    // The output's init on a driver with the mixer format; the output may
    // answer another rate, format or speaker mode.
    AUD_RESULT openOutput(
        int driver, unsigned int flags, void* extraDriverData, int* rate, int* format, int* speakerMode);
    void closeOutputDevice();
    // 37 for a driver outside the output's driver list.
    AUD_RESULT checkDriverIndex(int driver);
    AUD_RESULT initSoftwareMixer();
    AUD_RESULT createChannelGroupTarget();
    AUD_RESULT startOutput();
    AUD_RESULT initEmulatedOutput(int maxChannels);
    AUD_RESULT createStreamLocks();
    AUD_RESULT startStreamThread();
    AUD_RESULT stopOutput();
    void stopStreamThread();
    void releaseOutputs();
    void releasePluginRegistry();
    void releaseOutputPlugin();
    // Mode, its channel count and speaker layout; 80 (and stereo) for an
    // unknown mode.
    AUD_RESULT applySpeakerMode(int mode);
    AUD_RESULT initReverbs();
    void releaseReverbs();
    // Makes the reverb's instance unit on first need and re-sends every
    // channel's properties so their voices feed it.
    AUD_RESULT ensureReverbUnit(ReverbI& reverb, int instance, unsigned int channelFlag);
    // A mode-1 zone: its unit, its gain at the listener and each voice's weight.
    AUD_RESULT updateZoneSends(ReverbI& zone, float presence);
    bool mMemoryCounted = false;
    void placeSpeaker(int id, float x, float z, float ringPosition);
    void rebuildSpeakerRing();
    void clearListenerMoves();
    bool isPolledOutput() const;

    static void streamThreadPass(void* system);
};

}  // namespace AUD

#endif
