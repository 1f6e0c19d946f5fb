/*
 * Decodes FLAC through libFLAC's callback interface: the decoder pulls bytes from the engine's
 * File through the read, seek, tell, length and end callbacks, and pushes finished frames and
 * metadata back through the write and metadata callbacks. Opening runs the metadata phase first,
 * because the format gathered there sizes the block buffer that later decodes fill. A read runs
 * the decoder until the write callback has stored a block, then reports its size. The codec
 * pointer travels as the decoder's client data, and mBlockBytes tells whether a decode or a seek
 * delivered anything.
 */
#include "audio/codecs/aud_codecflac.h"

#include <cstring>

#include "audio/codecs/aud_vorbiscomment.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {

// Decodes that produce no frame (metadata met mid-stream, lost sync) before
// a read gives up as at the end.
const int MAX_EMPTY_DECODES = 1024;
// Frame header, one constant subframe and the checksum: no frame is smaller.
const unsigned int SMALLEST_FRAME_BYTES = 8;

// Fills the codec for the caller and returns its FLAC members. Both are null when the state maps
// to no codec, so testing the returned pointer covers both.
CodecFLAC* membersOf(AUD_CODEC_STATE* state, Codec** codec)
{
    *codec = Codec::fromState(state);
    return *codec ? CodecFLAC::of(*codec) : nullptr;
}

// The cast is unchecked, so it must match the pointer openInternal hands to the decoder as client
// data, which is the Codec and not the CodecFLAC.
Codec* clientCodec(void* client)
{
    return static_cast<Codec*>(client);
}

// The format number equals the bytes per sample, and blockBufferBytes and decoderWriteCallback
// rely on that. Other depths, such as 12 or 20 bits, give 0, which makes openInternal refuse the
// stream.
int formatOfDepth(unsigned int bits)
{
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecFLAC::getDescriptionEx()
{
    // Static because callers keep using the address after the return; the initialiser runs on the
    // first call.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(&d, "AUD FLAC Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecFLAC>());
        d.open = openCallback;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        return d;
    }();
    return &description;
}

// For formats 1 to 4 the size is samples x bytes x channels: 8192 samples of format 2 in stereo
// take 8192 * 2 * 2 = 32768 bytes. Formats 6 to 12 ignore the sample count, and a negative channel
// count is taken as 0.
unsigned int CodecFLAC::blockBufferBytes(int format, int channels, unsigned int samples)
{
    const unsigned int c = channels > 0 ? static_cast<unsigned int>(channels) : 0;
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4: return samples * static_cast<unsigned int>(format) * c;
    case 5: return samples * 4 * c;
    case 7: return 4608 * c;
    case 6:
    case 8:
    case 9: return 4688 * c;
    case 10:
    case 11:
    case 12: return 8192;
    default: return 0;
    }
}

AUD_RESULT CodecFLAC::openCallback(AUD_CODEC_STATE* state, unsigned int, void*)
{
    Codec* codec;
    CodecFLAC* flac = membersOf(state, &codec);
    return flac ? flac->openInternal(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecFLAC::closeCallback(AUD_CODEC_STATE* state)
{
    Codec* codec;
    CodecFLAC* flac = membersOf(state, &codec);
    return flac ? flac->closeInternal(codec) : AUD_ERR_INVALID_PARAM;
}

// An early return leaves what was already created in the members, where closeInternal finds and
// releases it.
AUD_RESULT CodecFLAC::openInternal(Codec* codec)
{
    AUD_CODEC_STATE* state = &codec->mState;
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    unsigned char magic[4];
    result = file->read(magic, 1, 4, nullptr);
    if (result != AUD_OK)
        return result;
    if (std::memcmp(magic, "fLaC", 4) != 0)
        return AUD_ERR_FORMAT;

    // The decoder looks for the "fLaC" marker itself, so the four bytes just read have to be given
    // back to it.
    if (file->seek(0, 0) != AUD_OK)
        return AUD_ERR_FILE_BAD;
    mDecoder = FLAC__stream_decoder_new();
    // The options must be set before the stream is initialised, as libFLAC refuses them
    // afterwards. Stream information is reported by default; Vorbis comments have to be asked for.
    if (!mDecoder || !FLAC__stream_decoder_set_md5_checking(mDecoder, false) ||
        !FLAC__stream_decoder_set_metadata_respond(mDecoder, FLAC__METADATA_TYPE_VORBIS_COMMENT) ||
        FLAC__stream_decoder_init_stream(mDecoder, decoderReadCallback, decoderSeekCallback, decoderTellCallback,
            decoderLengthCallback, decoderEofCallback, decoderWriteCallback, decoderMetadataCallback,
            decoderErrorCallback, codec) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return AUD_ERR_FILE_BAD;

    // Must exist before the metadata is processed: decoderMetadataCallback writes the format here
    // and drops the stream information when this is null. The zeroed record also makes format 0
    // mean that nothing usable arrived.
    mWaveFormat = static_cast<AUD_CODEC_WAVEFORMAT*>(AUD_Calloc(sizeof(AUD_CODEC_WAVEFORMAT)));
    if (!mWaveFormat)
        return AUD_ERR_MEMORY;
    // The return value is not consulted; what the metadata callback left in the wave format
    // decides below.
    FLAC__stream_decoder_process_until_end_of_metadata(mDecoder);
    // Without usable stream information there is no sound to describe.
    if (mWaveFormat->format == 0 || mWaveFormat->channels <= 0)
        return AUD_ERR_FORMAT;

    result = file->getSize(&mWaveFormat->lengthbytes);
    if (result != AUD_OK)
        return result;
    // The stream's total is a claim: no more blocks than the file can hold at
    // the smallest frame there is, before a sample is sized from it.
    const uint64_t largestBlock = mMaxBlockSamples ? mMaxBlockSamples : 65535u;
    // For example, 8000 bytes with a largest block of 4096 allow (8000 / 8 + 1) * 4096 = 4100096
    // samples. The 64-bit arithmetic keeps the product from wrapping.
    const uint64_t most = (uint64_t(mWaveFormat->lengthbytes) / SMALLEST_FRAME_BYTES + 1) * largestBlock;
    if (mWaveFormat->lengthpcm > most)
        mWaveFormat->lengthpcm = static_cast<unsigned int>(most);
    // The decoder parses the container itself, so the data starts at the first byte of the file.
    codec->mDataStart = 0;
    // Blocks up to the stream's own largest are kept whole.
    const unsigned int samples = mMaxBlockSamples > BLOCK_SAMPLES ? mMaxBlockSamples : BLOCK_SAMPLES;
    // A stream whose largest block is 4096 samples still gets room for 8192; one that announces
    // 16384 gets 16384.
    const unsigned int bytes = blockBufferBytes(mWaveFormat->format, mWaveFormat->channels, samples);
    if (bytes) {
        mBlockMemory = AUD_Alloc(bytes);
        if (!mBlockMemory)
            return AUD_ERR_MEMORY;
        // The read-ahead pointer only borrows the block: mBlockMemory owns it, and closeInternal
        // frees it once, through that member.
        codec->mReadAhead = static_cast<unsigned char*>(mBlockMemory);
        codec->mReadAheadSize = bytes;
    }
    state->waveformat = mWaveFormat;
    state->numsubsounds = 0;
    return AUD_OK;
}

// Works after an open that stopped halfway, since what was not created is still null. The pointers
// are cleared as well, so a second call finds nothing to free.
AUD_RESULT CodecFLAC::closeInternal(Codec* codec)
{
    if (mDecoder) {
        FLAC__stream_decoder_finish(mDecoder);
        FLAC__stream_decoder_delete(mDecoder);
        mDecoder = nullptr;
    }
    if (mBlockMemory)
        AUD_Free(mBlockMemory);
    mBlockMemory = nullptr;
    // These point into memory just freed, and decoderWriteCallback takes a null read-ahead pointer
    // as having nowhere to write.
    codec->mReadAhead = nullptr;
    codec->mReadAheadSize = 0;
    if (mWaveFormat)
        AUD_Free(mWaveFormat);
    mWaveFormat = nullptr;
    codec->mState.waveformat = nullptr;
    return AUD_OK;
}

// The caller's buffer and size go unused: the block lands in the codec's read-ahead buffer, and
// the count returned says how many bytes of it are valid.
AUD_RESULT CodecFLAC::readCallback(AUD_CODEC_STATE* state, void*, unsigned int, unsigned int* read)
{
    Codec* codec;
    CodecFLAC* flac = membersOf(state, &codec);
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    if (!flac || !flac->mDecoder)
        return AUD_ERR_INVALID_PARAM;
    // When the last seek already decoded the target block, that block is handed out as it stands.
    // Decoding again here would overwrite it and skip its samples.
    if (!flac->mSeekDelivered) {
        // A decode that yields no frame must not hand out the last block again.
        flac->mBlockBytes = 0;
        for (int tries = 0; flac->mBlockBytes == 0 && tries < MAX_EMPTY_DECODES; ++tries) {
            // A false return is a fatal decoder error, so further tries would not help.
            if (!FLAC__stream_decoder_process_single(flac->mDecoder))
                break;
            // Reaching the end of the stream is not a failure of the call above, so it has to be
            // checked for separately or the loop would spin through its remaining tries.
            const FLAC__StreamDecoderState now = FLAC__stream_decoder_get_state(flac->mDecoder);
            if (now == FLAC__STREAM_DECODER_END_OF_STREAM || now == FLAC__STREAM_DECODER_ABORTED)
                break;
        }
    }
    // The delivered block counts for one read; the next one decodes again.
    flac->mSeekDelivered = false;
    if (flac->mBlockBytes == 0 || FLAC__stream_decoder_get_state(flac->mDecoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
        return AUD_ERR_FILE_EOF;
    *read = flac->mBlockBytes;
    return AUD_OK;
}

// The position is taken as PCM samples per channel whatever the unit argument says, as that is the
// one unit the description announces.
AUD_RESULT CodecFLAC::setPositionCallback(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int)
{
    Codec* codec;
    CodecFLAC* flac = membersOf(state, &codec);
    if (!flac || !flac->mDecoder)
        return AUD_ERR_INVALID_PARAM;
    // On a file that cannot seek, the decoder stays where it is and the call still returns AUD_OK.
    File* file = codecFile(codec);
    if (!file || !(file->getFlags() & File::FLAG_SEEKABLE))
        return AUD_OK;
    // Cleared before the seek because libFLAC calls the write callback from inside it. A nonzero
    // value afterwards therefore belongs to the new position.
    flac->mBlockBytes = 0;
    flac->mSeekDelivered = false;
    if (!FLAC__stream_decoder_seek_absolute(flac->mDecoder, position)) {
        // A failed seek leaves the decoder refusing everything until flushed.
        if (FLAC__stream_decoder_get_state(flac->mDecoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush(flac->mDecoder);
        return AUD_ERR_INTERNAL;
    }
    // The block that came with the seek starts at the requested sample, so the next read must
    // return it instead of decoding further.
    flac->mSeekDelivered = flac->mBlockBytes != 0;
    return AUD_OK;
}

// The byte count decides, not the file's result: a short read at the end still passes its bytes
// on, and a count of zero is reported as the end of the stream.
FLAC__StreamDecoderReadStatus CodecFLAC::decoderReadCallback(
    const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    File* file = codecFile(clientCodec(client));
    // The file takes a 32-bit count, so a larger request is cut down; the decoder simply asks
    // again for the rest.
    const unsigned int want = *bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<unsigned int>(*bytes);
    unsigned int got = 0;
    if (file && want)
        file->read(buffer, 1, want, &got);
    *bytes = got;
    return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus CodecFLAC::decoderSeekCallback(
    const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    File* file = codecFile(clientCodec(client));
    // File::seek takes an int, so an offset past 0x7FFFFFFF is refused rather than turned
    // negative.
    if (!file || offset > 0x7FFFFFFFu || file->seek(static_cast<int>(offset), 0) != AUD_OK)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus CodecFLAC::decoderTellCallback(
    const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    File* file = codecFile(clientCodec(client));
    unsigned int position = 0;
    if (!file || file->tell(&position) != AUD_OK)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus CodecFLAC::decoderLengthCallback(
    const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    File* file = codecFile(clientCodec(client));
    unsigned int size = 0;
    if (!file || file->getSize(&size) != AUD_OK)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    // An unknown length is reported as unsupported so that the decoder does not take the marker
    // value for a real size.
    if (size == File::LENGTH_UNKNOWN)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

// A missing file or a failed query counts as the end, so the decoder stops instead of asking for
// more.
FLAC__bool CodecFLAC::decoderEofCallback(const FLAC__StreamDecoder*, void* client)
{
    File* file = codecFile(clientCodec(client));
    unsigned int position = 0, size = 0;
    if (!file || file->tell(&position) != AUD_OK || file->getSize(&size) != AUD_OK)
        return true;
    return position >= size;
}

// Interleaves libFLAC's separate channel arrays into the read-ahead buffer, low byte first. Cases
// with nothing to store still return CONTINUE: mBlockBytes then stays 0, and readCallback moves on
// to another decode.
FLAC__StreamDecoderWriteStatus CodecFLAC::decoderWriteCallback(
    const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const channels[], void* client)
{
    Codec* codec = clientCodec(client);
    CodecFLAC* flac = of(codec);
    const AUD_CODEC_WAVEFORMAT* wf = flac->mWaveFormat;
    if (!codec->mReadAhead || !wf || wf->channels <= 0)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    const unsigned int width = wf->format >= 1 && wf->format <= 4 ? static_cast<unsigned int>(wf->format) : 0;
    if (width == 0)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    const unsigned int outChannels = static_cast<unsigned int>(wf->channels);
    // Room counted in samples per channel: 32768 bytes of 16-bit stereo hold 32768 / (2 * 2) =
    // 8192. A longer block is cut to this.
    const unsigned int room = codec->mReadAheadSize / (outChannels * width);
    const unsigned int n = frame->header.blocksize < room ? frame->header.blocksize : room;
    // A damaged frame may name other channels than the stream: the stream's
    // layout is what was announced, so missing channels stay silent.
    const unsigned int inChannels = frame->header.channels;
    unsigned char* out = codec->mReadAhead;
    for (unsigned int i = 0; i < n; ++i)
        for (unsigned int c = 0; c < outChannels; ++c, out += width) {
            // The unsigned cast keeps the two's complement bits, so -2 at a width of 2 is stored
            // as FE FF.
            const uint32_t v = c < inChannels ? static_cast<uint32_t>(channels[c][i]) : 0;
            for (unsigned int b = 0; b < width; ++b)
                out[b] = static_cast<unsigned char>(v >> (8 * b));
        }
    // Marks the block as delivered for readCallback and setPositionCallback; 4096 stereo samples
    // of 16 bits make 16384 bytes.
    flac->mBlockBytes = n * outChannels * width;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void CodecFLAC::decoderMetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    Codec* codec = clientCodec(client);
    CodecFLAC* flac = of(codec);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        const int format = formatOfDepth(info.bits_per_sample);
        // With a depth that has no format the record stays zeroed, which openInternal turns into
        // AUD_ERR_FORMAT.
        if (!flac->mWaveFormat || format == 0)
            return;
        flac->mWaveFormat->format = format;
        flac->mWaveFormat->channels = static_cast<int>(info.channels);
        flac->mWaveFormat->frequency = static_cast<int>(info.sample_rate);
        flac->mWaveFormat->lengthpcm = static_cast<unsigned int>(info.total_samples);
        // Here the format number again serves as bytes per sample: 3 for 24-bit, so 6 bytes per
        // stereo sample.
        flac->mWaveFormat->blockalign = format * static_cast<int>(info.channels);
        flac->mMaxBlockSamples = info.max_blocksize;
    } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        const FLAC__StreamMetadata_VorbisComment& comments = metadata->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
            const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
            // Entries of MAX_COMMENT bytes or more are passed over whole, not cut, and the
            // remaining ones are still reported.
            if (entry.length >= MAX_COMMENT || !entry.entry)
                continue;
            reportVorbisComment(
                &codec->mState, reinterpret_cast<const char*>(entry.entry), entry.length, "NONAME", false);
        }
    }
}

// libFLAC will not initialise a stream without an error callback, so it has to exist even though
// it does nothing.
void CodecFLAC::decoderErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
    // The decoder resynchronises by itself.
}

}  // namespace AUD
