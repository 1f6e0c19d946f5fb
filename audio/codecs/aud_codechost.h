#ifndef AUD_CODECHOST_H
#define AUD_CODECHOST_H

// What the file codecs need from the sound layer and the DSP codec pools,
// reached through a table the system installs once at start-up. Without a
// table, cue points stay with the codec (freed at close) and compressed
// samples cannot be opened.

#include <cstddef>
#include <cstring>

#include "audio/core/aud_codec.h"
#include "audio/core/aud_file.h"

namespace AUD {

class SystemI;

// One cue point as the codecs hand it to a sound. The WAV codec allocates
// one contiguous array of these; a sound that adopts the array frees it.
struct CodecSyncPoint {
    char* name;  // points at nameStorage
    unsigned int offset;  // PCM samples
    unsigned short index;  // the cue id until the sound renumbers
    char nameStorage[256];
};

enum { CODEC_POOL_MPEG = 1, CODEC_POOL_IMAADPCM = 2 };

struct CodecHost {
    // record null: the sound makes its own copy; otherwise it links the record in.
    AUD_RESULT(*addSyncPoint)
    (void* sound, unsigned int offset, unsigned int unit, const char* name, CodecSyncPoint* record, int subsound);
    AUD_RESULT (*renumberSyncPoints)(void* sound);
    // The sound takes the array whose records it linked in.
    AUD_RESULT (*adoptSyncPoints)(void* sound, CodecSyncPoint* array);
    // A container's per-entry defaults: frequency, volume, pan, priority,
    // and 3D distances, as the sound's own setters take them.
    AUD_RESULT (*setSoundDefaults)(void* sound, float frequency, float volume, float pan, int priority);
    AUD_RESULT (*setSound3DMinMaxDistance)(void* sound, float minimum, float maximum);

    // The system's DSP codec pool of a kind: its unit count (0 before init)
    // and the codec embedded in a unit.
    int (*codecPoolCount)(SystemI* system, int kind);
    Codec* (*codecPoolCodec)(SystemI* system, int kind, int index);
    AUD_RESULT (*initCodecPool)(SystemI* system, int kind, int blockSamples, int count);
    // The advanced setting for the kind; 0 means the default of 32.
    int (*maxPoolCodecs)(SystemI* system, int kind);
    // The block buffer the ADPCM units share.
    void* (*adpcmSharedBlock)(SystemI* system);
};

void CodecHost_Set(const CodecHost* host);
const CodecHost* CodecHost_Get();

// Codec members follow the base Codec the registry constructs in one zeroed
// allocation; the registry never runs a derived constructor, so these
// member blocks must be valid when zeroed.
const size_t CODEC_MEMBERS_OFFSET = (sizeof(Codec) + 15) & ~static_cast<size_t>(15);

template <class T> T* codecMembers(Codec* codec)
{
    return codec ? reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(codec) + CODEC_MEMBERS_OFFSET) : nullptr;
}

template <class T> int codecInstanceSize()
{
    return static_cast<int>(CODEC_MEMBERS_OFFSET + sizeof(T));
}

// Zeroes a codec's static description and fills what every codec sets.
inline void initCodecDescription(
    AUD_CODEC_DESCRIPTION_EX* description, const char* name, unsigned int timeunits, int type, int size)
{
    *description = AUD_CODEC_DESCRIPTION_EX {};
    description->name = name;
    description->version = 0x00010100;
    description->timeunits = timeunits;
    description->type = type;
    description->size = size;
}

// Bytes of one unit of a format across all channels; 0 for none or unknown.
inline int codecBlockAlign(int format, int channels)
{
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4: return format * channels;
    case 5: return 4 * channels;
    case 6: return 8 * channels;
    case 7: return 36 * channels;
    case 8:
    case 9: return 16 * channels;
    case 10:
    case 11:
    case 12: return 1;
    default: return 0;
    }
}

// The file an instance reads: the create path sets both, embedders the state's.
inline File* codecFile(Codec* codec)
{
    return codec->mFile ? codec->mFile : codec->mState.filehandle;
}

// How every file codec's open starts: its sound type, no sub-sounds or
// formats yet, and its file rewound. Null file → invalid parameter.
inline AUD_RESULT beginFileOpen(Codec* codec, int soundType, File** file)
{
    codec->mSoundType = soundType;
    codec->mState.numsubsounds = 0;
    codec->mState.waveformat = nullptr;
    *file = codecFile(codec);
    if (!*file)
        return AUD_ERR_INVALID_PARAM;
    return (*file)->seek(0, 0);
}

// A chunk's four-character id.
inline bool isId(const unsigned char* id, const char* name)
{
    return std::memcmp(id, name, 4) == 0;
}

// The 12-byte head of a RIFF or FORM file: the container id (another one is
// AUD_ERR_FORMAT), the size and the form type, which the caller checks.
// Read errors come back as they are.
inline AUD_RESULT readContainerHead(File* file, const char* container, unsigned char head[12])
{
    const AUD_RESULT result = file->read(head, 1, 8, nullptr);
    if (result != AUD_OK)
        return result;
    if (!isId(head, container))
        return AUD_ERR_FORMAT;
    return file->read(head + 8, 1, 4, nullptr);
}

// Little-endian and big-endian fields of byte records read from files.
inline unsigned int readLE16(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8;
}
inline unsigned int readLE32(const unsigned char* p)
{
    return readLE16(p) | readLE16(p + 2) << 16;
}
inline unsigned int readBE32(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) << 24 | static_cast<unsigned int>(p[1]) << 16 |
        static_cast<unsigned int>(p[2]) << 8 | p[3];
}

}  // namespace AUD

#endif
