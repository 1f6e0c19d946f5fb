#ifndef AUD_CODEC_H
#define AUD_CODEC_H

// The codec plugin: its description record, the state every callback gets,
// the wave format of one sub-sound, and the base operations through which
// sounds, streams and codec units read, seek and measure a codec.

#include <cstdint>

#include "audio/core/aud_common.h"
#include "audio/core/aud_memoryreporter.h"
#include "audio/core/aud_plugin.h"

namespace AUD {
class Codec;
class File;
class Metadata;
class SystemI;
}  // namespace AUD

enum {
    AUD_TIMEUNIT_MS = 0x1,
    AUD_TIMEUNIT_PCM = 0x2,
    AUD_TIMEUNIT_PCMBYTES = 0x4,
    AUD_TIMEUNIT_RAWBYTES = 0x8,
    AUD_TIMEUNIT_MODORDER = 0x100,
    AUD_TIMEUNIT_MODROW = 0x200,
    AUD_TIMEUNIT_MODPATTERN = 0x400
};

struct AUD_CODEC_WAVEFORMAT {
    char name[256];
    int format;
    int channels;
    int frequency;
    unsigned int lengthbytes;
    unsigned int lengthpcm;
    int blockalign;
    int loopstart;
    int loopend;
    unsigned int mode;
    unsigned int channelmask;
};

struct AUD_CODEC_STATE;

typedef AUD_RESULT (*AUD_CODEC_FILEREADCALLBACK)(void* file, void* buffer, unsigned int size, unsigned int* read);
typedef AUD_RESULT (*AUD_CODEC_FILESEEKCALLBACK)(void* file, unsigned int position);
typedef AUD_RESULT (*AUD_CODEC_METADATACALLBACK)(AUD_CODEC_STATE* state, int tagtype, const char* name,
    const void* data, unsigned int length, int datatype, int unique);

typedef AUD_RESULT (*AUD_CODEC_OPENCALLBACK)(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
typedef AUD_RESULT (*AUD_CODEC_CLOSECALLBACK)(AUD_CODEC_STATE* state);
typedef AUD_RESULT (*AUD_CODEC_READCALLBACK)(
    AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
typedef AUD_RESULT (*AUD_CODEC_GETLENGTHCALLBACK)(AUD_CODEC_STATE* state, unsigned int* length, unsigned int unit);
typedef AUD_RESULT (*AUD_CODEC_SETPOSITIONCALLBACK)(
    AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
typedef AUD_RESULT (*AUD_CODEC_GETPOSITIONCALLBACK)(AUD_CODEC_STATE* state, unsigned int* position, unsigned int unit);
typedef AUD_RESULT (*AUD_CODEC_SOUNDCREATECALLBACK)(AUD_CODEC_STATE* state, int subsound, void* sound);
typedef AUD_RESULT (*AUD_CODEC_GETWAVEFORMATCALLBACK)(
    AUD_CODEC_STATE* state, int index, AUD_CODEC_WAVEFORMAT* waveformat);
typedef AUD_RESULT (*AUD_CODEC_STATECALLBACK)(AUD_CODEC_STATE* state);
typedef AUD_RESULT (*AUD_CODEC_GETMUSICNUMCHANNELSCALLBACK)(AUD_CODEC_STATE* state, int* count);
typedef AUD_RESULT (*AUD_CODEC_SETMUSICCHANNELVOLUMECALLBACK)(AUD_CODEC_STATE* state, int channel, float volume);
typedef AUD_RESULT (*AUD_CODEC_GETMUSICCHANNELVOLUMECALLBACK)(AUD_CODEC_STATE* state, int channel, float* volume);
typedef AUD_RESULT (*AUD_CODEC_GETHARDWAREMUSICCHANNELCALLBACK)(AUD_CODEC_STATE* state, void** channel);
typedef AUD_RESULT (*AUD_CODEC_GETMEMORYUSEDCALLBACK)(AUD_CODEC_STATE* state, AUD::MemoryTracker* tracker);
typedef AUD_RESULT (*AUD_CODEC_SETMUSICSPEEDCALLBACK)(AUD_CODEC_STATE* state, float speed);
typedef AUD_RESULT (*AUD_CODEC_GETMUSICSPEEDCALLBACK)(AUD_CODEC_STATE* state, float* speed);
typedef AUD_RESULT (*AUD_CODEC_GETHEADERIDCALLBACK)(AUD_CODEC_STATE* state, uint64_t* id);
typedef AUD_RESULT (*AUD_CODEC_GETCODECSETUPCALLBACK)(AUD_CODEC_STATE* state, int subsound, void** setup);

// One static record per codec; the registry keeps a copy and every
// instance another. Absent callbacks are null.
struct AUD_CODEC_DESCRIPTION_EX {
    const char* name;
    unsigned int version;
    int defaultasstream;
    unsigned int timeunits;
    AUD_CODEC_OPENCALLBACK open;
    AUD_CODEC_CLOSECALLBACK close;
    AUD_CODEC_READCALLBACK read;
    AUD_CODEC_GETLENGTHCALLBACK getlength;
    AUD_CODEC_SETPOSITIONCALLBACK setposition;
    AUD_CODEC_GETPOSITIONCALLBACK getposition;
    AUD_CODEC_SOUNDCREATECALLBACK soundcreate;
    AUD_CODEC_GETWAVEFORMATCALLBACK getwaveformat;
    void* registrynext;  // list node kept by the registry only
    void* registryprev;
    void* registrydata;
    unsigned int priority;  // 0xFFFFFFFF until registered
    int type;
    int size;  // bytes of one instance
    void* module;
    unsigned int handle;
    unsigned int reserved;
    AUD_CODEC_STATECALLBACK reset;
    AUD_CODEC_STATECALLBACK canpoint;
    AUD_CODEC_GETMUSICNUMCHANNELSCALLBACK getmusicnumchannels;
    AUD_CODEC_SETMUSICCHANNELVOLUMECALLBACK setmusicchannelvolume;
    AUD_CODEC_GETMUSICCHANNELVOLUMECALLBACK getmusicchannelvolume;
    AUD_CODEC_GETHARDWAREMUSICCHANNELCALLBACK gethardwaremusicchannel;
    AUD_CODEC_STATECALLBACK update;
    AUD_CODEC_GETMEMORYUSEDCALLBACK getmemoryused;
    AUD_CODEC_SETMUSICSPEEDCALLBACK setmusicspeed;
    AUD_CODEC_GETMUSICSPEEDCALLBACK getmusicspeed;
    AUD_CODEC_GETHEADERIDCALLBACK getheaderid;
    AUD_CODEC_GETCODECSETUPCALLBACK getcodecsetup;
};

struct AUD_CODEC_STATE {
    int numsubsounds;  // 0: a single sound, not a container
    AUD_CODEC_WAVEFORMAT* waveformat;
    void* plugindata;
    AUD::File* filehandle;
    unsigned int filesize;
    AUD_CODEC_FILEREADCALLBACK fileread;
    AUD_CODEC_FILESEEKCALLBACK fileseek;
    AUD_CODEC_METADATACALLBACK metadata;
    AUD::Codec* instance;  // how a callback finds its codec
};

namespace AUD {

enum {
    CODEC_FLAG_OPENED = 0x1,
    MPEG_FLAG_SBK_FRAMES = 0x2,
    MPEG_FLAG_VERIFY_NEXT = 0x4,
    MPEG_FLAG_PAD2 = 0x8,
    CODEC_FLAG_HAS_LENGTH = 0x10,
    CODEC_FLAG_OWN_VOICES = 0x20,
    MPEG_FLAG_PAD4 = 0x80
};

// Sound type of the sound-bank codecs, whose wave-format arrays the base frees.
const int CODEC_TYPE_SOUNDBANK = 7;
// Memory report bit of codec instances.
const unsigned int CODEC_MEMORY_BIT = 0x80;

// A codec instance. The registry allocates it zeroed at the description's
// size (never below sizeof(Codec)); a codec's own members follow these.
class Codec : public Plugin, public MemoryReporter {
public:
    Codec();
    ~Codec() override = default;

    static Codec* fromState(AUD_CODEC_STATE* state) { return state ? state->instance : nullptr; }

    // Close callback, file, sound-bank wave formats, tags, then the instance.
    virtual AUD_RESULT release();

    AUD_RESULT read(void* buffer, unsigned int size, unsigned int* bytesRead);
    AUD_RESULT setPosition(int subsound, unsigned int position, unsigned int unit);
    AUD_RESULT getPosition(unsigned int* position, unsigned int unit);
    AUD_RESULT getLength(unsigned int* length, unsigned int unit);
    AUD_RESULT addTag(int type, const char* name, const void* data, unsigned int length, int dataType, bool unique);
    AUD_RESULT getMetadataFromFile();
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    // Installed by the registry when a description answers no wave-format query.
    static AUD_RESULT defaultGetWaveFormat(AUD_CODEC_STATE* state, int index, AUD_CODEC_WAVEFORMAT* waveformat);
    static AUD_RESULT fileReadCallback(void* file, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT fileSeekCallback(void* file, unsigned int position);
    static AUD_RESULT metadataCallback(AUD_CODEC_STATE* state, int tagtype, const char* name, const void* data,
        unsigned int length, int datatype, int unique);

    // Sample <-> byte conversions of one channel by format (32-bit unsigned).
    static unsigned int bytesToSamples(unsigned int bytes, int format);
    static unsigned int samplesToBytes(unsigned int samples, int format);

    SystemI* mSystem = nullptr;
    AUD_CODEC_STATE mState {};
    AUD_CODEC_WAVEFORMAT* mOwnWaveFormats = nullptr;
    int mSoundType = 0;
    AUD_CODEC_DESCRIPTION_EX mDescription {};
    unsigned int mDataStart = 0;
    int mLoopStart = 0;
    int mLoopEnd = 0;
    int mCurrentSubsound = 0;
    unsigned int mFlags = 0;
    int mWidestBlockAlign = 0;
    void* mBlockBuffer = nullptr;
    unsigned int mBlockBufferSize = 0;
    unsigned char* mReadAhead = nullptr;
    void* mReadAheadMemory = nullptr;
    unsigned int mBlockSamples = 0;
    unsigned int mReadAheadSize = 0;
    unsigned int mReadAheadPosition = 0;
    unsigned int mReadAheadFill = 0;
    unsigned int mMode = 0;
    unsigned int mCallerMode = 0;
    Metadata* mTagList = nullptr;
    File* mFile = nullptr;
    // Delivers the channels of a split multichannel sample one after another.
    bool mSplitChannels = false;
};

}  // namespace AUD

#endif
