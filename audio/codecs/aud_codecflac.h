#ifndef AUD_CODECFLAC_H
#define AUD_CODECFLAC_H

// FLAC files decoded by the system's libFLAC stream decoder, one frame per
// read into a block buffer that is also the base's read-ahead buffer, as
// interleaved PCM of the stream's own depth; Vorbis comments become tags.

#include <FLAC/stream_decoder.h>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

namespace AUD {

// The members of a FLAC codec instance (after the base, see codecMembers).
class CodecFLAC {
public:
    static constexpr unsigned int PRIORITY = 1100;
    static constexpr int SOUND_TYPE = 6;
    static constexpr unsigned int BLOCK_SAMPLES = 8192;
    static constexpr unsigned int MAX_COMMENT = 4096;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecFLAC* of(Codec* codec) { return codecMembers<CodecFLAC>(codec); }

    static AUD_RESULT openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);

    AUD_RESULT openInternal(Codec* codec);
    AUD_RESULT closeInternal(Codec* codec);

    // Bytes of the block buffer for a format and channel count; 0 for none
    // or a format number past the table.
    static unsigned int blockBufferBytes(int format, int channels, unsigned int samples = BLOCK_SAMPLES);

    static FLAC__StreamDecoderReadStatus decoderReadCallback(
        const FLAC__StreamDecoder* decoder, FLAC__byte buffer[], size_t* bytes, void* client);
    static FLAC__StreamDecoderSeekStatus decoderSeekCallback(
        const FLAC__StreamDecoder* decoder, FLAC__uint64 offset, void* client);
    static FLAC__StreamDecoderTellStatus decoderTellCallback(
        const FLAC__StreamDecoder* decoder, FLAC__uint64* offset, void* client);
    static FLAC__StreamDecoderLengthStatus decoderLengthCallback(
        const FLAC__StreamDecoder* decoder, FLAC__uint64* length, void* client);
    static FLAC__bool decoderEofCallback(const FLAC__StreamDecoder* decoder, void* client);
    static FLAC__StreamDecoderWriteStatus decoderWriteCallback(const FLAC__StreamDecoder* decoder,
        const FLAC__Frame* frame, const FLAC__int32* const channels[], void* client);
    static void decoderMetadataCallback(
        const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* metadata, void* client);
    static void decoderErrorCallback(
        const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status, void* client);

    FLAC__StreamDecoder* mDecoder;
    AUD_CODEC_WAVEFORMAT* mWaveFormat;
    void* mBlockMemory;
    unsigned int mBlockBytes;  // of the block the buffer holds
    unsigned int mMaxBlockSamples;  // per channel, from the stream information
    bool mSeekDelivered;
};

}  // namespace AUD

#endif
