/*
 * Plays Ogg Vorbis streams, bare or held in a RIFF WAVE file, as 16-bit PCM through libvorbisfile.
 * Opening looks for the wrapper, checks the Ogg magic and starts the decoder with the codec itself
 * as its data source, so the decoder's reads, seeks and tells come back through the file callbacks
 * here. Those translate between file offsets and stream offsets with mStreamStart and
 * mStreamLength, which must be set before the decoder opens. Reading and seeking need the decoder
 * block made by open and are refused once close has freed it.
 */
#include "audio/codecs/aud_codecoggvorbis.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "audio/codecs/aud_codecwav.h"
#include "audio/codecs/aud_vorbiscomment.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"

namespace AUD {

namespace {

const int FORMAT_PCM16 = 2;
const char* const NAMELESS_COMMENT = "NONAME";
// Output channel k takes decoded channel map[k]: Vorbis order to the library's.
const int ORDER_6[6] = {0, 2, 1, 5, 3, 4};
// Vorbis puts the LFE last and the side pair before the back pair. Output 3 therefore takes
// decoded channel 7 (LFE), outputs 4 and 5 take 5 and 6 (back), and outputs 6 and 7 take 3 and 4
// (side).
const int ORDER_8[8] = {0, 2, 1, 7, 5, 6, 3, 4};

// Sets *codec as well as returning the members. A null return means the state has no codec, which
// the callbacks report as AUD_ERR_INVALID_PARAM.
CodecOggVorbis* membersOf(AUD_CODEC_STATE* state, Codec** codec)
{
    *codec = Codec::fromState(state);
    return *codec ? CodecOggVorbis::of(*codec) : nullptr;
}

// Reorders in place, so each frame is copied first: writing pcm[1] from decoded channel 2 would
// otherwise destroy the centre sample that pcm[2] still needs.
void reorderFrames(short* pcm, unsigned int frames, const int* order, int channels)
{
    // Room for eight channels, the widest layout readInternal passes; a larger count would overrun
    // it.
    short frame[8];
    for (unsigned int f = 0; f < frames; ++f, pcm += channels) {
        std::memcpy(frame, pcm, sizeof(short) * static_cast<size_t>(channels));
        for (int k = 0; k < channels; ++k)
            pcm[k] = frame[order[k]];
    }
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecOggVorbis::getDescriptionEx()
{
    // Filled once, on the first call; later calls return the same address.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(
            &d, "AUD Ogg Vorbis Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecOggVorbis>());
        d.open = openCallback;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        d.getmemoryused = getMemoryUsedCallback;
        return d;
    }();
    return &description;
}

AUD_RESULT CodecOggVorbis::openCallback(AUD_CODEC_STATE* state, unsigned int, void*)
{
    Codec* codec;
    CodecOggVorbis* ogg = membersOf(state, &codec);
    return ogg ? ogg->openInternal(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecOggVorbis::readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec;
    CodecOggVorbis* ogg = membersOf(state, &codec);
    return ogg ? ogg->readInternal(codec, buffer, size, read) : AUD_ERR_INVALID_PARAM;
}

// Follows the fread contract: returns whole items, not bytes. Reaching the end of the file is no
// failure, so a short last read still delivers what it got.
size_t CodecOggVorbis::fileReadCallback(void* buffer, size_t size, size_t count, void* source)
{
    File* file = source ? codecFile(static_cast<Codec*>(source)) : nullptr;
    if (!file || size == 0)
        return 0;
    // The product is formed in 64 bits so that it cannot wrap before being capped at 0x7FFFFFFF
    // bytes.
    const uint64_t want = uint64_t(size) * count;
    unsigned int got = 0;
    const AUD_RESULT result =
        file->read(buffer, 1, want > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<unsigned int>(want), &got);
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return static_cast<size_t>(-1);
    // The decoder takes 0 with errno set as a read error, not the end.
    if (got == 0)
        errno = 0;
    return got / size;
}

// Turns the decoder's stream offsets into file offsets. With a stream starting at byte 44,
// SEEK_SET 100 goes to file byte 144. Returning -1 for an unseekable file makes the decoder treat
// the stream as unseekable rather than fail to open.
int CodecOggVorbis::fileSeekCallback(void* source, int64_t offset, int origin)
{
    Codec* codec = static_cast<Codec*>(source);
    File* file = codec ? codecFile(codec) : nullptr;
    if (!file || !(file->getFlags() & File::FLAG_SEEKABLE))
        return -1;
    const CodecOggVorbis* ogg = of(codec);
    int64_t target = offset;
    if (origin == SEEK_SET)
        target += ogg->mStreamStart;
    else if (origin == SEEK_END && ogg->mStreamLength) {
        // The end of a wrapped stream is the end of its data, not of the file, as other chunks may
        // follow. Start 44 and length 1000 put SEEK_END 0 at byte 1044. A bare stream has length 0
        // and uses the file's own end.
        target += int64_t(ogg->mStreamStart) + ogg->mStreamLength;
        origin = SEEK_SET;
    }
    // Only absolute targets are checked, since a relative offset may rightly be negative.
    if (origin == SEEK_SET && (target < 0 || target > 0x7FFFFFFF))
        return -1;
    // The decoder knows only -1 as a failed seek.
    return file->seek(static_cast<int>(static_cast<uint32_t>(target)), origin) == AUD_OK ? 0 : -1;
}

// The inverse of fileSeekCallback: file byte 144 with the stream at 44 is reported as 100.
long CodecOggVorbis::fileTellCallback(void* source)
{
    Codec* codec = static_cast<Codec*>(source);
    File* file = codec ? codecFile(codec) : nullptr;
    unsigned int position = 0;
    if (!file || file->tell(&position) != AUD_OK)
        return -1;
    return static_cast<long>(position) - static_cast<long>(of(codec)->mStreamStart);
}

// A request counts towards mAllocated, the figure getMemoryUsedCallback reports, only if it
// succeeded and a codec was given.
void* CodecOggVorbis::allocCallback(Codec* codec, unsigned int size)
{
    void* block = Global::pool()->alloc(size, __FILE__, __LINE__);
    if (block && codec)
        of(codec)->mAllocated += size;
    return block;
}

void* CodecOggVorbis::callocCallback(Codec* codec, unsigned int count, unsigned int size)
{
    // Computed in 64 bits because 65536 items of 65536 bytes would wrap to 0 in 32 and yield a
    // block far too small.
    const uint64_t bytes = uint64_t(count) * size;
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    void* block = Global::pool()->calloc(static_cast<unsigned int>(bytes), __FILE__, __LINE__);
    if (block && codec)
        of(codec)->mAllocated += static_cast<unsigned int>(bytes);
    return block;
}

void* CodecOggVorbis::reallocCallback(Codec* codec, void* block, unsigned int size)
{
    void* grown = Global::pool()->realloc(block, size, __FILE__, __LINE__);
    if (grown && codec)
        of(codec)->mAllocated += size;
    return grown;
}

void CodecOggVorbis::freeCallback(Codec*, void* block)
{
    if (block)
        Global::pool()->free(block, __FILE__, __LINE__);
}

// Returns AUD_OK with *wrapped untouched when there is no RIFF wrapper, so the caller must set it
// to false first. A wrapper with another format tag is refused.
AUD_RESULT CodecOggVorbis::readWrapper(Codec* codec, File* file, bool* wrapped)
{
    RiffWrapper wrapper;
    AUD_RESULT result = CodecWav::walkWrapper(file, &wrapper);
    // A file too short for the RIFF header is judged by its Ogg magic.
    if (result == AUD_ERR_FILE_EOF)
        result = AUD_OK;
    // This codec makes no sync points.
    if (wrapper.cues)
        AUD_Free(wrapper.cues);
    if (result != AUD_OK || !wrapper.found)
        return result;
    if (wrapper.formatTag != RIFF_FORMAT_TAG)
        return AUD_ERR_FORMAT;
    codec->mDataStart = wrapper.dataStart;
    mWaveFormat.lengthbytes = wrapper.length;
    codec->mLoopStart = wrapper.loopStart;
    codec->mLoopEnd = wrapper.loopEnd;
    *wrapped = true;
    return AUD_OK;
}

AUD_RESULT CodecOggVorbis::openInternal(Codec* codec)
{
    AUD_CODEC_STATE* state = &codec->mState;
    codec->mDataStart = 0;
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    // Must be cleared before readWrapper, which stores the wrapped length in it.
    mWaveFormat = AUD_CODEC_WAVEFORMAT {};
    bool wrapped = false;
    result = readWrapper(codec, file, &wrapped);
    if (result != AUD_OK)
        return result;

    // The wrapper walk has moved the file position. A bare file has mDataStart 0 and starts over
    // from the beginning.
    result = file->seek(static_cast<int>(codec->mDataStart), 0);
    if (result != AUD_OK)
        return result;
    unsigned char magic[4];
    result = file->read(magic, 1, 4, nullptr);
    if (result != AUD_OK)
        return result;
    if (std::memcmp(magic, "OggS", 4) != 0)
        return AUD_ERR_FORMAT;

    unsigned int fromFileSize = 0;
    if (!wrapped) {
        result = file->getSize(&fromFileSize);
        if (result != AUD_OK)
            return result;
    }
    // Steps back over the four magic bytes, as the decoder must see the first page whole.
    result = file->seek(static_cast<int>(codec->mDataStart), 0);
    if (result != AUD_OK)
        return result;
    if (!mVorbisFile) {
        mVorbisFile = static_cast<OggVorbis_File*>(callocCallback(codec, 1, sizeof(OggVorbis_File)));
        if (!mVorbisFile)
            return AUD_ERR_MEMORY;
    }
    std::memset(mVorbisFile, 0, sizeof(OggVorbis_File));
    // Set before ov_open_callbacks, which already calls the seek and tell callbacks that depend on
    // them.
    mStreamStart = codec->mDataStart;
    mStreamLength = wrapped ? mWaveFormat.lengthbytes : 0;
    const ov_callbacks callbacks = {fileReadCallback, fileSeekCallback, nullptr, fileTellCallback};
    const int opened = ov_open_callbacks(codec, mVorbisFile, nullptr, 0, callbacks);
    if (opened < 0) {
        // A failed open leaves nothing for ov_clear; the state must say so.
        std::memset(mVorbisFile, 0, sizeof(OggVorbis_File));
        return opened == DECODER_ENOMEM ? AUD_ERR_MEMORY : AUD_ERR_FORMAT;
    }

    const vorbis_info* info = ov_info(mVorbisFile, -1);
    if (!info || info->channels <= 0)
        return AUD_ERR_FORMAT;
    result = readComments(codec);
    if (result != AUD_OK)
        return result;

    mWaveFormat.format = FORMAT_PCM16;
    mWaveFormat.channels = info->channels;
    mWaveFormat.frequency = static_cast<int>(info->rate);
    mWaveFormat.blockalign = info->channels * 2;
    // For a bare file mDataStart is still 0 here. An unknown size is passed on as it is, not
    // reduced.
    if (!wrapped)
        mWaveFormat.lengthbytes =
            fromFileSize == File::LENGTH_UNKNOWN ? fromFileSize : fromFileSize - codec->mDataStart;
    if (file->getFlags() & File::FLAG_SEEKABLE) {
        uint32_t total = 0;
        // A chained file holds several links, and its length is their sum: 44100 and 22050 samples
        // give 66150. Negative results are error codes and are left out.
        for (long link = 0, links = ov_streams(mVorbisFile); link < links; ++link) {
            const ogg_int64_t samples = ov_pcm_total(mVorbisFile, static_cast<int>(link));
            if (samples > 0)
                total += static_cast<uint32_t>(samples);
        }
        if (total == 0)
            return AUD_ERR_FORMAT;
        mWaveFormat.lengthpcm = total;
    } else
        mWaveFormat.lengthpcm = LENGTH_UNSEEKABLE;
    mWaveFormat.loopstart = codec->mLoopStart;
    mWaveFormat.loopend = codec->mLoopEnd;
    state->waveformat = &mWaveFormat;
    // From here mDataStart is where the decoder stands after opening. The file callbacks are
    // unaffected, as they count from mStreamStart, which keeps the stream's true beginning.
    if (!wrapped) {
        const ogg_int64_t at = ov_raw_tell(mVorbisFile);
        codec->mDataStart = at > 0 && at <= 0x7FFFFFFF ? static_cast<unsigned int>(at) : 0;
    }
    state->numsubsounds = 0;
    return AUD_OK;
}

// Reports the comments found at open, skipping empty ones. A failed report ends the open with that
// error.
AUD_RESULT CodecOggVorbis::readComments(Codec* codec)
{
    const vorbis_comment* comments = ov_comment(mVorbisFile, -1);
    for (int i = 0; comments && i < comments->comments; ++i) {
        const int length = comments->comment_lengths ? comments->comment_lengths[i] : 0;
        if (length <= 0 || !comments->user_comments[i])
            continue;
        const AUD_RESULT result = reportVorbisComment(
            &codec->mState, comments->user_comments[i], static_cast<unsigned int>(length), nullptr, false);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

// Runs after each successful read. Clearing the list sets its count to 0, so further reads in the
// same link return early until decoding enters a link whose list is still filled. Report results
// are ignored because the PCM has already been delivered.
void CodecOggVorbis::reportNewComments(Codec* codec)
{
    vorbis_comment* comments = ov_comment(mVorbisFile, -1);
    if (!comments || comments->comments <= 0)
        return;
    for (int i = 0; i < comments->comments; ++i) {
        const int length = comments->comment_lengths ? comments->comment_lengths[i] : 0;
        if (length < 0 || !comments->user_comments[i])
            continue;
        reportVorbisComment(
            &codec->mState, comments->user_comments[i], static_cast<unsigned int>(length), NAMELESS_COMMENT, true);
    }
    // Each link's comments are reported once.
    vorbis_comment_clear(comments);
}

AUD_RESULT CodecOggVorbis::readInternal(Codec* codec, void* buffer, unsigned int size, unsigned int* read)
{
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    if (!mVorbisFile || !buffer)
        return AUD_ERR_INVALID_PARAM;
    // Asks for little-endian, 16-bit, signed samples. One call may give far less than size, so
    // callers must go by *read.
    const long got = ov_read(
        mVorbisFile, static_cast<char*>(buffer), size > INT_MAX ? INT_MAX : static_cast<int>(size), 0, 2, 1, nullptr);
    if (got <= 0) {
        if (got == DECODER_ENOMEM)
            return AUD_ERR_MEMORY;
        if (got == OV_EINVAL)
            return AUD_ERR_INVALID_PARAM;
        // A hole is a gap in the data that decoding can continue past, so it counts as success
        // with 0 bytes read. The end and the remaining errors finish the sound.
        return got == OV_HOLE ? AUD_OK : AUD_ERR_FILE_EOF;
    }
    *read = static_cast<unsigned int>(got);
    // Fetched after the read, since a new link may change the channel count.
    const vorbis_info* info = ov_info(mVorbisFile, -1);
    const int channels = info ? info->channels : 0;
    if (channels == 6 || channels == 8)
        reorderFrames(static_cast<short*>(buffer),
            static_cast<unsigned int>(got) / 2 / static_cast<unsigned int>(channels), channels == 6 ? ORDER_6 : ORDER_8,
            channels);
    reportNewComments(codec);
    return AUD_OK;
}

// The position is in samples per channel, counted across all links; subsound and unit are ignored.
// An unseekable stream makes the decoder return an error, reported as AUD_ERR_FILE_COULDNOTSEEK.
AUD_RESULT CodecOggVorbis::setPositionCallback(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int)
{
    Codec* codec;
    CodecOggVorbis* ogg = membersOf(state, &codec);
    if (!ogg || !ogg->mVorbisFile)
        return AUD_ERR_INVALID_PARAM;
    const int result = ov_pcm_seek(ogg->mVorbisFile, static_cast<ogg_int64_t>(position));
    if (result >= 0)
        return AUD_OK;
    return result == DECODER_ENOMEM ? AUD_ERR_MEMORY : AUD_ERR_FILE_COULDNOTSEEK;
}

AUD_RESULT CodecOggVorbis::closeCallback(AUD_CODEC_STATE* state)
{
    Codec* codec;
    CodecOggVorbis* ogg = membersOf(state, &codec);
    if (!ogg)
        return AUD_ERR_INVALID_PARAM;
    if (ogg->mVorbisFile) {
        // The file is the codec's; the decoder must not close it.
        ogg->mVorbisFile->datasource = nullptr;
        // Frees what the decoder holds but not the OggVorbis_File block itself, which is freed
        // next. After a failed open the block is all zeros and is released here too.
        ov_clear(ogg->mVorbisFile);
        freeCallback(codec, ogg->mVorbisFile);
        ogg->mVorbisFile = nullptr;
    }
    // It pointed into this codec's own mWaveFormat.
    state->waveformat = nullptr;
    return AUD_OK;
}

AUD_RESULT CodecOggVorbis::getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker)
{
    Codec* codec;
    CodecOggVorbis* ogg = membersOf(state, &codec);
    if (!ogg)
        return AUD_ERR_INVALID_PARAM;
    // With a tracker the memory is added once; repeated calls add nothing until a call without a
    // tracker resets mReported.
    if (tracker && ogg->mReported)
        return AUD_OK;
    MemoryTracker::add(tracker, 0, CODEC_MEMORY_BIT, ogg->mAllocated);
    ogg->mReported = tracker != nullptr;
    return AUD_OK;
}

}  // namespace AUD
