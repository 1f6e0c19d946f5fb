/*
 * Plays a file without a header as samples in the format the caller describes. openInternal takes
 * format, channels and rate from the create info, treats the whole file as data and derives the
 * length in samples from its size. Reading then passes bytes straight from the file, and seeking
 * scales a sample position by the ratio of the two lengths, so both depend on the wave format
 * filled in by the open.
 */
#include "audio/codecs/aud_codecraw.h"

#include "audio/codecs/aud_codecwav.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_soundcreateinfo.h"

namespace AUD {

namespace {

const unsigned int MODE_SOFTWARE = 0x40;
const unsigned int MODE_COMPRESSEDSAMPLE = 0x200;
const int FORMAT_PCM16 = 2;
const int FORMAT_IMAADPCM = 7;

}  // namespace

// The sample count is divided by the channels to give a length per channel. With no channels or a
// format outside 0 to 12, lengthpcm keeps its earlier value, which is 0 after
// beginCallerFormatOpen.
void describeCallerFormat(AUD_CODEC_WAVEFORMAT* wf, int format, int channels, int frequency, unsigned int lengthBytes)
{
    wf->format = format;
    wf->channels = channels;
    wf->frequency = frequency;
    if (channels > 0) {
        if (format >= 10 && format <= 12)
            wf->lengthpcm = lengthBytes;
        else if (format >= 0 && format < 10)
            wf->lengthpcm = Codec::bytesToSamples(lengthBytes, format) / static_cast<unsigned int>(channels);
    }
    wf->blockalign = codecBlockAlign(format, channels);
}

// Type and subsound count are set even when the open then fails. `wf` is cleared and its address
// stored in the state, so it must live as long as the codec does.
AUD_RESULT beginCallerFormatOpen(Codec* codec, int type, const void* createinfo, AUD_CODEC_WAVEFORMAT* wf)
{
    File* file = codecFile(codec);
    codec->mSoundType = type;
    codec->mState.numsubsounds = 0;
    if (!file || !createinfo)
        return AUD_ERR_INVALID_PARAM;
    const AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    *wf = AUD_CODEC_WAVEFORMAT {};
    codec->mState.waveformat = wf;
    return AUD_OK;
}

AUD_CODEC_DESCRIPTION_EX* CodecRaw::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(
            &d, "AUD Raw Codec", AUD_TIMEUNIT_PCM | AUD_TIMEUNIT_RAWBYTES, SOUND_TYPE, codecInstanceSize<CodecRaw>());
        d.open = openInternal;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        d.canpoint = canPointCallback;
        return d;
    }();
    return &description;
}

AUD_RESULT CodecRaw::openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecRaw* raw = of(codec);
    AUD_CODEC_WAVEFORMAT* wf = &raw->mWaveFormat;
    AUD_RESULT result = beginCallerFormatOpen(codec, SOUND_TYPE, createinfo, wf);
    if (result != AUD_OK)
        return result;
    const AUD_SOUND_CREATEINFO* info = static_cast<const AUD_SOUND_CREATEINFO*>(createinfo);
    // The file is known to exist here, as beginCallerFormatOpen refuses a missing one. The size
    // must be read before describeCallerFormat, which works out the sample length from it.
    result = codecFile(codec)->getSize(&wf->lengthbytes);
    if (result != AUD_OK)
        return result;
    codec->mDataStart = 0;

    // Software mode takes only formats 1 to 5, or only IMA ADPCM when compressed samples are asked
    // for; in other modes the format is not checked here.
    if (mode & MODE_SOFTWARE) {
        const bool allowed =
            (mode & MODE_COMPRESSEDSAMPLE) ? info->format == FORMAT_IMAADPCM : info->format >= 1 && info->format <= 5;
        if (!allowed)
            return AUD_ERR_FORMAT;
    }
    describeCallerFormat(wf, info->format, info->numchannels, info->defaultfrequency, wf->lengthbytes);

    if (info->format == FORMAT_IMAADPCM) {
        if (info->numchannels > 2)
            return AUD_ERR_TOOMANYCHANNELS;
        raw->mSamplesPerBlock = codec->mBlockSamples = ADPCM_SAMPLES_PER_BLOCK;
        // The buffer holds one block per channel, so two channels need twice ADPCM_BLOCK_BYTES; a
        // negative channel count is treated as 0.
        codec->mBlockBufferSize =
            static_cast<unsigned int>(info->numchannels > 0 ? info->numchannels : 0) * ADPCM_BLOCK_BYTES;
        result = CodecWav::setUpCodecPool(codec, ADPCM_SAMPLES_PER_BLOCK);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

AUD_RESULT CodecRaw::closeCallback(AUD_CODEC_STATE*)
{
    return AUD_OK;
}

AUD_RESULT CodecRaw::readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !state->waveformat)
        return AUD_ERR_INVALID_PARAM;
    File* file = codecFile(codec);
    if (!file)
        return AUD_ERR_INTERNAL;
    unsigned int got = 0;
    AUD_RESULT result;
    // Words, so that a big-endian file delivers its samples swapped.
    if (state->waveformat->format == FORMAT_PCM16) {
        // The count is in words, so it is doubled back to bytes. An odd size loses its last byte:
        // 1001 asks for 500 words and reports at most 1000.
        result = file->read(buffer, 2, size / 2, &got);
        got *= 2;
    } else
        result = file->read(buffer, 1, size, &got);
    if (read)
        *read = got;
    return result;
}

AUD_RESULT CodecRaw::setPositionCallback(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int unit)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !state->waveformat)
        return AUD_ERR_INVALID_PARAM;
    File* file = codecFile(codec);
    if (!file)
        return AUD_ERR_INTERNAL;
    const AUD_CODEC_WAVEFORMAT* wf = state->waveformat;
    // 64 bits, because position times lengthbytes can exceed 32 bits. A raw byte position is used
    // as it is, without alignment.
    uint64_t offset = position;
    if (unit != AUD_TIMEUNIT_RAWBYTES) {
        // Without a measured length only the start can be found.
        if (wf->lengthpcm == 0) {
            if (position != 0)
                return AUD_ERR_INVALID_POSITION;
        } else
            offset = uint64_t(position) * wf->lengthbytes / wf->lengthpcm;
        // Rounds down to the start of a block. With 3600 bytes, 6400 samples and blocks of 36,
        // position 100 gives byte 56, which becomes 36.
        if (wf->blockalign > 0)
            offset -= offset % static_cast<unsigned int>(wf->blockalign);
    }
    const uint64_t at = uint64_t(codec->mDataStart) + offset;
    // The seek takes a signed int, so a larger offset is held at its maximum and does not turn
    // negative.
    return file->seek(at > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(at), 0);
}

AUD_RESULT CodecRaw::canPointCallback(AUD_CODEC_STATE*)
{
    return AUD_OK;
}

}  // namespace AUD
