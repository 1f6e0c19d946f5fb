#ifndef AUD_DSP_DESCRIPTION_H
#define AUD_DSP_DESCRIPTION_H

// Records a DSP unit is described and driven by.

#include "audio/core/aud_common.h"

#include <cstdint>

namespace AUD {
class DSPI;
class MemoryTracker;

// Memory report categories of the graph's objects.
const unsigned int DSP_MEMORY_CONNECTIONS = 0x2000;
const unsigned int DSP_MEMORY_UNITS = 0x4000;
}  // namespace AUD

struct AUD_DSP_STATE;

typedef AUD_RESULT (*AUD_DSP_CREATECALLBACK)(AUD_DSP_STATE* state);
typedef AUD_RESULT (*AUD_DSP_RELEASECALLBACK)(AUD_DSP_STATE* state);
typedef AUD_RESULT (*AUD_DSP_RESETCALLBACK)(AUD_DSP_STATE* state);
typedef AUD_RESULT (*AUD_DSP_READCALLBACK)(
    AUD_DSP_STATE* state, float* inbuffer, float* outbuffer, unsigned int length, int inchannels, int outchannels);
typedef AUD_RESULT (*AUD_DSP_SETPOSITIONCALLBACK)(AUD_DSP_STATE* state, unsigned int position);
typedef AUD_RESULT (*AUD_DSP_SETPARAMCALLBACK)(AUD_DSP_STATE* state, int index, float value);
// valuestr holds at least 32 bytes.
typedef AUD_RESULT (*AUD_DSP_GETPARAMCALLBACK)(AUD_DSP_STATE* state, int index, float* value, char* valuestr);
typedef AUD_RESULT (*AUD_DSP_DIALOGCALLBACK)(AUD_DSP_STATE* state, void* window, int show);
typedef AUD_RESULT (*AUD_DSP_GETMEMORYUSEDCALLBACK)(AUD_DSP_STATE* state, AUD::MemoryTracker* tracker);
typedef AUD_RESULT (*AUD_DSP_UPDATECALLBACK)(AUD_DSP_STATE* state);

// Sample formats of the library.
enum AUD_SOUND_FORMAT {
    AUD_SOUND_FORMAT_NONE = 0,
    AUD_SOUND_FORMAT_PCM8 = 1,
    AUD_SOUND_FORMAT_PCM16 = 2,
    AUD_SOUND_FORMAT_PCM24 = 3,
    AUD_SOUND_FORMAT_PCM32 = 4,
    AUD_SOUND_FORMAT_PCMFLOAT = 5,
    AUD_SOUND_FORMAT_GCADPCM = 6,
    AUD_SOUND_FORMAT_IMAADPCM = 7,
    AUD_SOUND_FORMAT_VAG = 8,
    AUD_SOUND_FORMAT_HEVAG = 9,
    AUD_SOUND_FORMAT_XMA = 10,
    AUD_SOUND_FORMAT_MPEG = 11,
    AUD_SOUND_FORMAT_CELT = 12
};

struct AUD_DSP_PARAMETERDESC {
    float min;
    float max;
    float defaultval;
    char name[16];
    char label[16];
    const char* description;
};

struct AUD_DSP_STATE {
    AUD::DSPI* instance;  // written by the unit before every callback
    void* plugindata;
    unsigned short speakermask;
};

// Unit classes; 1..5 are codec units.
enum {
    AUD_DSP_CATEGORY_FILTER = 0,
    AUD_DSP_CATEGORY_CODEC_MPEG = 1,
    AUD_DSP_CATEGORY_CODEC_IMAADPCM = 2,
    AUD_DSP_CATEGORY_CODEC_RAW = 5,
    AUD_DSP_CATEGORY_SOUNDCARD = 6,
    AUD_DSP_CATEGORY_WAVETABLE = 7,
    AUD_DSP_CATEGORY_INPUT_RESAMPLER = 8
};

// What a host describes a unit with; the full description below begins alike.
struct AUD_DSP_DESCRIPTION {
    char name[32];
    unsigned int version;
    int channels;
    AUD_DSP_CREATECALLBACK create;
    AUD_DSP_RELEASECALLBACK release;
    AUD_DSP_RESETCALLBACK reset;
    AUD_DSP_READCALLBACK read;
    AUD_DSP_SETPOSITIONCALLBACK setposition;
    int numparameters;
    AUD_DSP_PARAMETERDESC* paramdesc;
    AUD_DSP_SETPARAMCALLBACK setparameter;
    AUD_DSP_GETPARAMCALLBACK getparameter;
    AUD_DSP_DIALOGCALLBACK config;
    int configwidth;
    int configheight;
    void* userdata;
};

struct AUD_DSP_DESCRIPTION_EX {
    char name[32];
    unsigned int version;
    int channels;  // 0: any width; else the unit's fixed output width
    AUD_DSP_CREATECALLBACK create;
    AUD_DSP_RELEASECALLBACK release;
    AUD_DSP_RESETCALLBACK reset;
    AUD_DSP_READCALLBACK read;
    AUD_DSP_SETPOSITIONCALLBACK setposition;
    int numparameters;
    AUD_DSP_PARAMETERDESC* paramdesc;
    AUD_DSP_SETPARAMCALLBACK setparameter;
    AUD_DSP_GETPARAMCALLBACK getparameter;
    AUD_DSP_DIALOGCALLBACK config;
    int configwidth;
    int configheight;
    void* userdata;
    void* registrynext;  // list node kept by the plugin registry only
    void* registryprev;
    void* registrydata;
    int mFormat;  // AUD_SOUND_FORMAT of what the unit produces
    int mType;  // DSP type id
    int mSize;  // bytes of the unit object
    int mCategory;
    int mResamplerBlockLength;
    unsigned int mHandle;
    AUD::DSPI* mDSPSoundCard;  // unit whose tick tells sources they finished; null = the system's
    AUD_DSP_GETMEMORYUSEDCALLBACK getmemoryused;
    AUD_DSP_UPDATECALLBACK update;
};

#endif
