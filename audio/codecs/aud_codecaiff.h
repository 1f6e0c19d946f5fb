#ifndef AUD_CODECAIFF_H
#define AUD_CODECAIFF_H

// AIFF and AIFC files of uncompressed 8- to 32-bit PCM, big-endian or, in
// AIFC files compressed as "sowt", little-endian; delivered little-endian.

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

namespace AUD {

// The members of an AIFF codec instance (after the base, see codecMembers).
class CodecAIFF {
public:
    static constexpr unsigned int PRIORITY = 1000;
    static constexpr int SOUND_TYPE = 1;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecAIFF* of(Codec* codec) { return codecMembers<CodecAIFF>(codec); }

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);

    // The sample rate field: an 80-bit IEEE extended number, big-endian.
    static float ieeeExtendedToFloat(const unsigned char* bytes);

    bool mAIFC;
    bool mLittleEndian;

private:
    AUD_RESULT readCommon(File* file, AUD_CODEC_WAVEFORMAT* wf);
};

}  // namespace AUD

#endif
