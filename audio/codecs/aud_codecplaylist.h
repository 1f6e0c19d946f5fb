#ifndef AUD_CODECPLAYLIST_H
#define AUD_CODECPLAYLIST_H

// Playlists (extended M3U, PLS, ASX, WPL, an XML form and plain lists of
// file names): no audio, only their entries as playlist tags for the caller
// to walk and open.

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

namespace AUD {

class File;

class CodecPlaylist {
public:
    static constexpr unsigned int PRIORITY = 2450;
    static constexpr int SOUND_TYPE = 14;
    static constexpr int TAG_TYPE = 8;
    static constexpr unsigned int TEXT_BYTES = 512;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecPlaylist* of(Codec* codec) { return codecMembers<CodecPlaylist>(codec); }

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);

    AUD_RESULT readM3U(Codec* codec, File* file);
    AUD_RESULT readPLS(Codec* codec, File* file);
    AUD_RESULT readASX(Codec* codec, File* file);
    AUD_RESULT readWPL(Codec* codec, File* file);
    AUD_RESULT readXML(Codec* codec, File* file);
    AUD_RESULT readSimpleList(Codec* codec, File* file);

    // One PLS key, value or section name.
    AUD_RESULT readToken(File* file, char* buffer, unsigned int capacity, unsigned int* length);
    // One markup element: its name (attributes kept) and the text after it.
    AUD_RESULT readElement(File* file, char* name, unsigned int nameCapacity, unsigned int* nameLength, char* text,
        unsigned int textCapacity, unsigned int* textLength);
    // The markup forms' first element, which must begin with `prefix`.
    AUD_RESULT readFirstElement(File* file, char* name, const char* prefix);
    AUD_RESULT skipCommentLines(File* file);
    AUD_RESULT readLine(File* file, char* buffer, unsigned int capacity, unsigned int* length);

    AUD_CODEC_WAVEFORMAT mWaveFormat;
};

}  // namespace AUD

#endif
