#ifndef AUD_CODECOGGVORBIS_H
#define AUD_CODECOGGVORBIS_H

// Ogg Vorbis files, bare or inside a RIFF WAVE file, decoded by the system's
// libvorbisfile into 16-bit PCM in the library's speaker order; Vorbis
// comments become tags, again for every new link of a chained stream.

#include <cstddef>
#include <cstdint>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

struct OggVorbis_File;

namespace AUD {

class MemoryTracker;

// The members of an Ogg Vorbis codec instance (after the base, see codecMembers).
class CodecOggVorbis {
public:
    static constexpr unsigned int PRIORITY = 800;
    static constexpr int SOUND_TYPE = 13;
    static constexpr unsigned int RIFF_FORMAT_TAG = 0x6750;
    static constexpr unsigned int LENGTH_UNSEEKABLE = 0x7FFFFFFFu;
    // The decoder's out-of-memory answer.
    static constexpr int DECODER_ENOMEM = -139;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecOggVorbis* of(Codec* codec) { return codecMembers<CodecOggVorbis>(codec); }

    static AUD_RESULT openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker);

    AUD_RESULT openInternal(Codec* codec);
    AUD_RESULT readInternal(Codec* codec, void* buffer, unsigned int size, unsigned int* read);
    AUD_RESULT readComments(Codec* codec);

    // The decoder's data source: the codec's file, seen from the start of
    // the Ogg stream (a RIFF wrapper's data chunk is the whole stream).
    static size_t fileReadCallback(void* buffer, size_t size, size_t count, void* source);
    static int fileSeekCallback(void* source, int64_t offset, int origin);
    static long fileTellCallback(void* source);

    // The decoder's memory, charged to the codec's report.
    static void* allocCallback(Codec* codec, unsigned int size);
    static void* callocCallback(Codec* codec, unsigned int count, unsigned int size);
    static void* reallocCallback(Codec* codec, void* block, unsigned int size);
    static void freeCallback(Codec* codec, void* block);

    OggVorbis_File* mVorbisFile;
    AUD_CODEC_WAVEFORMAT mWaveFormat;
    unsigned int mAllocated;
    bool mReported;
    // Where the decoder's offset 0 lies in the file, and the stream's bytes
    // when a wrapper bounds them (0: to the end of the file).
    unsigned int mStreamStart;
    unsigned int mStreamLength;

private:
    AUD_RESULT readWrapper(Codec* codec, File* file, bool* wrapped);
    void reportNewComments(Codec* codec);
};

}  // namespace AUD

#endif
