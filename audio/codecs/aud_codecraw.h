#ifndef AUD_CODECRAW_H
#define AUD_CODECRAW_H

// Headerless sample data: the whole file in the format, channel count and
// frequency the caller's creation record names. Tried only in open-raw mode.

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

namespace AUD {

// The members of a Raw codec instance (after the base, see codecMembers).
class CodecRaw {
public:
    static constexpr unsigned int PRIORITY = 2500;
    static constexpr int SOUND_TYPE = 15;
    static constexpr unsigned int ADPCM_SAMPLES_PER_BLOCK = 64;
    static constexpr unsigned int ADPCM_BLOCK_BYTES = 36;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecRaw* of(Codec* codec) { return codecMembers<CodecRaw>(codec); }

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT canPointCallback(AUD_CODEC_STATE* state);

    AUD_CODEC_WAVEFORMAT mWaveFormat;
    unsigned int mSamplesPerBlock;
};

// Fills a record from the caller's format, channels and frequency: the
// length in samples of `lengthBytes` and the block alignment (shared by
// the Raw and User codecs).
void describeCallerFormat(AUD_CODEC_WAVEFORMAT* wf, int format, int channels, int frequency, unsigned int lengthBytes);
// What both opens do first: the sound type, no sub-sounds, the file at 0
// and the instance's own record, cleared, as the state's wave format.
AUD_RESULT beginCallerFormatOpen(Codec* codec, int type, const void* createinfo, AUD_CODEC_WAVEFORMAT* wf);

}  // namespace AUD

#endif
