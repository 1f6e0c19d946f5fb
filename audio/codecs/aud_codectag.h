#ifndef AUD_CODECTAG_H
#define AUD_CODECTAG_H

// The first codec tried: reads ID3v1 and ID3v2 tags at both ends of a file
// into its tag list, moves the file's start past the leading tags, and
// always declines so that the next codec sees the audio from offset 0.

#include "audio/core/aud_codec.h"

namespace AUD {

class File;

class CodecTag {
public:
    static constexpr unsigned int PRIORITY = 100;
    static constexpr int SOUND_TYPE = 1000;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT readTags(Codec* codec, File* file);
    static AUD_RESULT readID3v1(Codec* codec, File* file);
    static AUD_RESULT readID3v2FromFooter(Codec* codec, File* file, unsigned int fromEnd, unsigned int* tagStart);
    static AUD_RESULT readID3v2(Codec* codec, File* file);
};

// Tag types and the data type the tag codecs produce beyond the core's.
enum { AUD_TAGTYPE_ID3V1 = 1, AUD_TAGTYPE_ID3V2 = 2 };
const int CODEC_TAGDATATYPE_UTF8 = 6;

}  // namespace AUD

#endif
