#ifndef AUD_VORBISCOMMENT_H
#define AUD_VORBISCOMMENT_H

// Vorbis comments ("NAME=value", as Ogg Vorbis and FLAC files carry them)
// turned into tags of type 3 with the value as text.

#include "audio/core/aud_codec.h"

namespace AUD {

const int TAGTYPE_VORBISCOMMENT = 3;

// Splits one comment of `length` bytes at its first '=' and reports it
// through the state's tag callback (unique marks the tag updated). A comment
// without '=' is skipped when `nameless` is null, else named by it with the
// whole text as value.
AUD_RESULT reportVorbisComment(
    AUD_CODEC_STATE* state, const char* text, unsigned int length, const char* nameless, bool unique);

}  // namespace AUD

#endif
