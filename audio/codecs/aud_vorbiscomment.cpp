/*
 * Splits one counted comment into a terminated name and value in a temporary copy and hands both
 * to the state's tag callback, whose result it returns.
 */
#include "audio/codecs/aud_vorbiscomment.h"

#include <cstring>

#include "audio/core/aud_global.h"

namespace AUD {

AUD_RESULT reportVorbisComment(
    AUD_CODEC_STATE* state, const char* text, unsigned int length, const char* nameless, bool unique)
{
    // A null text is accepted only together with length 0.
    if (!state || !state->metadata || (!text && length))
        return AUD_ERR_INVALID_PARAM;
    // The copy needs length + 1 bytes, which would wrap to 0 here.
    if (length == 0xFFFFFFFFu)
        return AUD_ERR_MEMORY;
    // Comments are counted, not terminated: the '=' is looked for only
    // inside them, and the copy gives name and value their terminators.
    const void* equals = length ? std::memchr(text, '=', length) : nullptr;
    if (!equals && !nameless)
        return AUD_OK;
    char* copy = static_cast<char*>(AUD_Alloc(length + 1));
    if (!copy)
        return AUD_ERR_MEMORY;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    const char* name = nameless;
    const char* value = copy;
    unsigned int valueLength = length;
    if (equals) {
        // Example: "ARTIST=Bob" has length 10 and at = 6, so value is "Bob" and valueLength 3; the
        // callback is told 4, terminator included.
        const unsigned int at = static_cast<unsigned int>(static_cast<const char*>(equals) - text);
        copy[at] = 0;
        name = copy;
        value = copy + at + 1;
        valueLength = length - at - 1;
    }
    const AUD_RESULT result = state->metadata(
        state, TAGTYPE_VORBISCOMMENT, name, value, valueLength + 1, AUD_TAGDATATYPE_STRING, unique ? 1 : 0);
    // The value points into the copy, so it is valid only during the callback.
    AUD_Free(copy);
    return result;
}

}  // namespace AUD
