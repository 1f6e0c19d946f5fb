#ifndef AUD_OUTPUT_H
#define AUD_OUTPUT_H

#include <cstdint>

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_plugin.h"

struct AUD_OS_CRITICALSECTION;
struct AUD_CODEC_WAVEFORMAT;

namespace AUD {
class Output;
class OutputSystem;
class ChannelPool;
class ChannelReal;
class ChannelGroupI;

// Where an output's voices come from: the channel layer's pool, reached
// without the core depending on it.
class ChannelPoolSource {
public:
    virtual AUD_RESULT allocateChannel(ChannelReal** voices, int index, int count, int* got, bool allowHeldBack) = 0;

protected:
    ~ChannelPoolSource() = default;
};
}  // namespace AUD

struct AUD_OUTPUT_STATE;
typedef AUD_RESULT (*AUD_OUTPUT_READFROMMIXER)(AUD_OUTPUT_STATE* state, void* buffer, unsigned int length);

// First argument of every output operation.
struct AUD_OUTPUT_STATE {
    void* plugindata;
    AUD_OUTPUT_READFROMMIXER readfrommixer;
    AUD::Output* instance;  // how readfrommixer finds its output
};

typedef AUD_RESULT (*AUD_OUTPUT_GETNUMDRIVERSCALLBACK)(AUD_OUTPUT_STATE* state, int* count);
typedef AUD_RESULT (*AUD_OUTPUT_GETDRIVERNAMECALLBACK)(AUD_OUTPUT_STATE* state, int driver, char* name, int namelen);
typedef AUD_RESULT (*AUD_OUTPUT_GETDRIVERCAPSCALLBACK)(AUD_OUTPUT_STATE* state, int driver, unsigned int* caps);
typedef AUD_RESULT (*AUD_OUTPUT_INITCALLBACK)(AUD_OUTPUT_STATE* state, int driver, unsigned int flags, int* rate,
    int channels, int* format, int dspbufferlength, int numbuffers, void* extradriverdata);
typedef AUD_RESULT (*AUD_OUTPUT_STATECALLBACK)(AUD_OUTPUT_STATE* state);
typedef AUD_RESULT (*AUD_OUTPUT_GETHANDLECALLBACK)(AUD_OUTPUT_STATE* state, void** handle);
typedef AUD_RESULT (*AUD_OUTPUT_GETPOSITIONCALLBACK)(AUD_OUTPUT_STATE* state, unsigned int* position);
typedef AUD_RESULT (*AUD_OUTPUT_LOCKCALLBACK)(AUD_OUTPUT_STATE* state, unsigned int offset, unsigned int length,
    void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2);
typedef AUD_RESULT (*AUD_OUTPUT_UNLOCKCALLBACK)(
    AUD_OUTPUT_STATE* state, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
typedef int (*AUD_OUTPUT_GETSAMPLEMAXCHANNELSCALLBACK)(AUD_OUTPUT_STATE* state, unsigned int mode, int format);
typedef AUD_RESULT (*AUD_OUTPUT_GETDRIVERINFOCALLBACK)(
    AUD_OUTPUT_STATE* state, int driver, char* name, int namelen, void* extra);
typedef AUD_RESULT (*AUD_OUTPUT_GETDRIVERCAPSEXCALLBACK)(
    AUD_OUTPUT_STATE* state, int driver, unsigned int* caps, int* rate, int* speakermode);
typedef AUD_RESULT (*AUD_OUTPUT_GETDRIVERCAPSEX2CALLBACK)(
    AUD_OUTPUT_STATE* state, int driver, unsigned int* caps, int* rate, int* speakermode, int* hardwarechannels);
typedef AUD_RESULT (*AUD_OUTPUT_INITEXCALLBACK)(AUD_OUTPUT_STATE* state, int driver, unsigned int flags, int* rate,
    int channels, int* format, int* speakermode, int dspbufferlength, int numbuffers, void* reserved1, void* reserved2,
    void* extradriverdata);
struct AUD_REVERB_PROPERTIES;
// An output that renders reverb itself hears of every change of the system's reverb.
typedef AUD_RESULT (*AUD_OUTPUT_REVERBCALLBACK)(AUD_OUTPUT_STATE* state, const AUD_REVERB_PROPERTIES* properties);
typedef AUD_RESULT (*AUD_OUTPUT_CREATESAMPLECALLBACK)(
    AUD_OUTPUT_STATE* state, unsigned int mode, AUD_CODEC_WAVEFORMAT* waveformat, void** sample);

// One record per output type; the registry keeps a copy, each output another.
struct AUD_OUTPUT_DESCRIPTION_EX {
    const char* name;
    unsigned int version;
    int polling;  // 1: the library runs a mixer thread that polls the device
    AUD_OUTPUT_GETNUMDRIVERSCALLBACK getnumdrivers;
    AUD_OUTPUT_GETDRIVERNAMECALLBACK getdrivername;
    AUD_OUTPUT_GETDRIVERCAPSCALLBACK getdrivercaps;
    AUD_OUTPUT_INITCALLBACK init;
    AUD_OUTPUT_STATECALLBACK close;
    AUD_OUTPUT_STATECALLBACK update;
    AUD_OUTPUT_GETHANDLECALLBACK gethandle;
    AUD_OUTPUT_GETPOSITIONCALLBACK getposition;
    AUD_OUTPUT_LOCKCALLBACK lock;
    AUD_OUTPUT_UNLOCKCALLBACK unlock;
    void* registrynext;  // list node kept by the registry only
    void* registryprev;
    void* registrydata;
    int mType;
    int mSize;
    void* mModule;
    unsigned int mHandle;
    AUD_OUTPUT_GETSAMPLEMAXCHANNELSCALLBACK getsamplemaxchannels;
    AUD_OUTPUT_GETDRIVERINFOCALLBACK getdriverinfo;
    void* reserved2;
    AUD_OUTPUT_GETDRIVERCAPSEXCALLBACK getdrivercapsex;
    AUD_OUTPUT_GETDRIVERCAPSEX2CALLBACK getdrivercapsex2;
    AUD_OUTPUT_INITEXCALLBACK initex;
    AUD_OUTPUT_STATECALLBACK start;
    AUD_OUTPUT_STATECALLBACK stop;
    AUD_OUTPUT_REVERBCALLBACK setreverb;
    AUD_OUTPUT_CREATESAMPLECALLBACK createsample;
    void* reserved10;
    void* record11;
    void* record12;
    void* reserved13;
    void* reserved14;
    void* record15;
    void* record16;
    void* record17;
    void* record18;
    void* record19;
    void* reserved20;
    void* reserved21;
};

namespace AUD {

// Bytes of one sample of one channel as the mixer writes it (block formats
// count one block); 0 for format 0 and unknown formats.
int outputSampleBytes(int format);
// Bytes of n samples of one channel; block formats round up to whole blocks.
uint64_t outputBytesForSamples(int format, uint64_t samples);
// Channels a speaker mode mixes: two in the stereo modes, else the system's.
int outputMixChannels(int speakerMode, int systemChannels);
// The channel-count checks of the software and emulated outputs' init.
AUD_RESULT initOutputChannels(Output& output, int count);

// The part every output shares; the registry builds it around a description.
class Output : public Plugin {
public:
    Output();
    ~Output() override;

    // Closes the device (description's close), then frees the object.
    virtual AUD_RESULT release();
    virtual AUD_RESULT getFreeChannel(ChannelReal** channels, int count, int* found, bool flag);

    // Pulls `length` samples from the mixer into buffer in the output format.
    AUD_RESULT mix(void* buffer, unsigned int length);
    // Caps of a driver from the richest query the description offers.
    AUD_RESULT getDriverCaps(int driver, unsigned int* caps, int* rate, int* speakerMode);

    // Points the state's read-from-mixer at this output; done before every call.
    AUD_OUTPUT_STATE* prepareState();
    static AUD_RESULT readFromMixer(AUD_OUTPUT_STATE* state, void* buffer, unsigned int length);

    void setSystem(OutputSystem* system) { mSystem = system; }
    OutputSystem* getSystem() const { return mSystem; }
    const AUD_OUTPUT_DESCRIPTION_EX& getDescription() const { return mDescription; }
    void setDescription(const AUD_OUTPUT_DESCRIPTION_EX& description);
    unsigned int getMixTick() const { return mMixTick; }

    int mHandle = -1;
    AUD_OUTPUT_STATE mState {};
    bool mFlag = false;
    ChannelPoolSource* mChannelPool = nullptr;
    bool mEnumerated = false;
    bool mEnumerating = false;
    OutputSystem* mSystem = nullptr;
    int mExtraLatencyBlocks = 0;
    ChannelGroupI* mChannelGroup = nullptr;
    int mHardwareChannels = 0;
    // Voices asked for at init (software and emulated outputs).
    int mRequestedChannels = 0;
    unsigned int mMixTick = 1;
    bool mSystemFlag = false;
    unsigned int mSystemWord1 = 0;
    unsigned int mSystemWord2 = 0;
    int mRecordingCount = 0;
    AUD_OS_CRITICALSECTION* mRecordingLock = nullptr;
    LinkedListNode mRecordingHead;
    void* mCurrentRecording = nullptr;

protected:
    AUD_OUTPUT_DESCRIPTION_EX mDescription {};
};

}  // namespace AUD

#endif
