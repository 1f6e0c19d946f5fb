#ifndef AUD_SOUNDCREATEINFO_H
#define AUD_SOUNDCREATEINFO_H

// The caller's extended creation record of createSound, also handed to every
// codec's open. The create path checks cbsize against sizeof this record; the
// Raw and User codecs take the sound's format from it.

#include "audio/core/aud_common.h"

typedef AUD_RESULT (*AUD_SOUND_PCMREADCALLBACK)(void* sound, void* data, unsigned int datalen);
typedef AUD_RESULT (*AUD_SOUND_PCMSETPOSCALLBACK)(
    void* sound, int subsound, unsigned int position, unsigned int postype);
typedef AUD_RESULT (*AUD_SOUND_NONBLOCKCALLBACK)(void* sound, AUD_RESULT result);

struct AUD_SOUND_CREATEINFO {
    int cbsize;
    unsigned int length;  // bytes of memory or user data; 0 when not given
    unsigned int fileoffset;
    int numchannels;
    int defaultfrequency;
    int format;  // AUD_SOUND_FORMAT, 0 = none
    unsigned int decodebuffersize;
    int initialsubsound;
    int numsubsounds;
    int* inclusionlist;
    int inclusionlistnum;
    AUD_SOUND_PCMREADCALLBACK pcmreadcallback;
    AUD_SOUND_PCMSETPOSCALLBACK pcmsetposcallback;
    AUD_SOUND_NONBLOCKCALLBACK nonblockcallback;
    const char* dlsname;
    const char* encryptionkey;
    int maxpolyphony;  // 0 = default
    void* userdata;
    int suggestedsoundtype;  // AUD_SOUND_TYPE, 0 = none
    AUD_FILE_OPENCALLBACK useropen;
    AUD_FILE_CLOSECALLBACK userclose;
    AUD_FILE_READCALLBACK userread;
    AUD_FILE_SEEKCALLBACK userseek;
    AUD_FILE_ASYNCREADCALLBACK userasyncread;
    AUD_FILE_ASYNCCANCELCALLBACK userasynccancel;
    int speakermap;
    void* initialsoundgroup;
    unsigned int initialseekposition;
    unsigned int initialseekpostype;
    int ignoresetfilesystem;
    int audioqueuepolicy;  // 0 default, 1 software decoding only, 2 hardware only
    unsigned int minmidigranularity;
    int reserved;
    int nonblockthreadid;
};

#endif
