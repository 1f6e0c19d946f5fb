#ifndef AUD_CODECUSER_H
#define AUD_CODECUSER_H

// Sounds whose PCM the caller supplies itself: the codec only describes the
// format of the caller's creation record. Tried only in open-user mode.

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

namespace AUD {

// The members of a User codec instance (after the base, see codecMembers).
class CodecUser {
public:
    static constexpr unsigned int PRIORITY = 2600;
    static constexpr int SOUND_TYPE = 18;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecUser* of(Codec* codec) { return codecMembers<CodecUser>(codec); }

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);

    AUD_CODEC_WAVEFORMAT mWaveFormat;
};

}  // namespace AUD

#endif
