/*
 * Decodes MPEG audio frames to 16-bit PCM, from bare files or from a RIFF wrapper. Opening finds
 * the first frame by matching two successive headers, decodes one frame to learn its output size,
 * and derives the length from a frame table, a Xing header or an estimate. Reads then pull one
 * frame per stream into the read-ahead buffer, and seeks land some frames early and throw the
 * surplus away. The steps share the file position, mDataStart and mCurrent, the state the decoder
 * works on. A sample kept compressed is only described here, and its decoder states are released
 * again.
 */
#include "audio/codecs/aud_codecmpeg.h"

#include <cstring>
#include <new>

#include "audio/codecs/aud_codecwav.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {

const unsigned int MODE_HARDWARE = 0x20;
const unsigned int MODE_SOFTWARE = 0x40;
const unsigned int MODE_COMPRESSEDSAMPLE = 0x200;
const unsigned int MODE_ACCURATETIME = 0x4000;
const unsigned int MODE_MPEGSEARCH = 0x8000;
const unsigned int FORMAT_PCM16 = 2;
const unsigned int FORMAT_MPEG = 11;
const unsigned int FRAME_SAMPLES = 1152;
// 1152 samples of 16 bits take 2304 bytes, the most one channel gets from a frame.
const unsigned int BYTES_PER_CHANNEL_FRAME = FRAME_SAMPLES * 2;
// One full stereo frame: 1152 samples * 2 channels * 2 bytes.
const unsigned int DISCARD_PIECE = 4608;
// The part of the codec's flag word that is passed on to the decoder; other bits there are masked
// out.
const unsigned int DECODER_FLAGS = MPEG_FLAG_SBK_FRAMES | MPEG_FLAG_VERIFY_NEXT | MPEG_FLAG_PAD2 | MPEG_FLAG_PAD4;
const int DEFAULT_POOL_UNITS = 32;

// Returns null, and leaves the codec null too, when the state belongs to no codec.
CodecMPEG* membersOf(AUD_CODEC_STATE* state, Codec** codec)
{
    *codec = Codec::fromState(state);
    return *codec ? CodecMPEG::of(*codec) : nullptr;
}

// Falls back to stereo when there is no usable wave format, as with pool units, whose format is
// null after setup. The result is at least 1, so callers may divide by it.
int channelsOf(const Codec* codec)
{
    const AUD_CODEC_WAVEFORMAT* wf = codec->mState.waveformat;
    return wf && wf->channels > 0 ? wf->channels : 2;
}

// Below any real frame: 8 kbit/s of MPEG-2.5 layer III at 12 kHz takes 48 bytes.
const unsigned int SMALLEST_FRAME_BYTES = 24;

// Samples per frame of the header last parsed into the state.
unsigned int samplesPerFrame(const MPEGDecoderState& state)
{
    // Layer III frames of the lower sampling rates hold 576 samples, half of the usual 1152.
    return state.layer == 3 && state.lsf ? FRAME_SAMPLES / 2 : FRAME_SAMPLES;
}

// A frame header starts with eleven set bits: the first byte and the top three bits of the second.
bool isSync(const unsigned char* b)
{
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

// Rounds up, so 0x1004 becomes 0x1010. The block needs 15 spare bytes, and its original pointer
// must be kept, as that is the one to free.
void* alignTo16(void* memory)
{
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory) + 15) & ~static_cast<uintptr_t>(15));
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecMPEG::getDescriptionEx()
{
    // Built once, so registrations on several threads read a finished record.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        // The two time units announced here are the ones setPositionInternal accepts.
        initCodecDescription(
            &d, "AUD MPEG Codec", AUD_TIMEUNIT_PCM | AUD_TIMEUNIT_RAWBYTES, SOUND_TYPE, codecInstanceSize<CodecMPEG>());
        d.open = openCallback;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        d.soundcreate = soundCreateCallback;
        d.reset = resetCallback;
        return d;
    }();
    return &description;
}

AUD_RESULT CodecMPEG::openCallback(AUD_CODEC_STATE* state, unsigned int mode, void*)
{
    Codec* codec;
    CodecMPEG* mpeg = membersOf(state, &codec);
    return mpeg ? mpeg->openInternal(codec, mode) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecMPEG::closeCallback(AUD_CODEC_STATE* state)
{
    Codec* codec;
    CodecMPEG* mpeg = membersOf(state, &codec);
    return mpeg ? mpeg->closeInternal(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecMPEG::readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec;
    CodecMPEG* mpeg = membersOf(state, &codec);
    return mpeg ? mpeg->readInternal(codec, buffer, size, read) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecMPEG::setPositionCallback(
    AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit)
{
    Codec* codec;
    CodecMPEG* mpeg = membersOf(state, &codec);
    return mpeg ? mpeg->setPositionInternal(codec, subsound, position, unit) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecMPEG::soundCreateCallback(AUD_CODEC_STATE* state, int subsound, void* sound)
{
    Codec* codec;
    CodecMPEG* mpeg = membersOf(state, &codec);
    return mpeg ? mpeg->soundCreateInternal(codec, subsound, sound) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecMPEG::resetCallback(AUD_CODEC_STATE* state)
{
    Codec* codec;
    CodecMPEG* mpeg = membersOf(state, &codec);
    return mpeg ? mpeg->resetInternal(codec) : AUD_ERR_INVALID_PARAM;
}

// Creates what is missing and may be called repeatedly; readInternal does so on each read. The
// state count matters only when no states exist yet, and later calls just attach the current state
// to the decoder again.
AUD_RESULT CodecMPEG::allocateDecoder(int states)
{
    if (!mStateMemory) {
        // The extra 16 bytes leave room to move the array up to an aligned address.
        const size_t bytes = sizeof(MPEGDecoderState) * static_cast<size_t>(states) + 16;
        mStateMemory = AUD_Calloc(static_cast<unsigned int>(bytes));
        if (!mStateMemory)
            return AUD_ERR_MEMORY;
        mStates = static_cast<MPEGDecoderState*>(alignTo16(mStateMemory));
        mStateCount = states;
        for (int i = 0; i < states; ++i)
            mStates[i].start();
        mCurrent = mStates;
    }
    if (!mDecoder) {
        void* memory = AUD_Alloc(sizeof(MPEGDecoder));
        if (!memory)
            return AUD_ERR_MEMORY;
        // Built in place in engine memory, which is why closeInternal runs the destructor by hand
        // before freeing it.
        mDecoder = new (memory) MPEGDecoder();
    }
    mDecoder->useState(mCurrent ? mCurrent : mStates);
    return AUD_OK;
}

// The table pointers live inside the state array, so this must run before mStateMemory is freed or
// the tables would be lost.
void CodecMPEG::freeTable()
{
    for (int i = 0; mStates && i < mStateCount; ++i) {
        if (mStates[i].frameOffsets)
            AUD_Free(mStates[i].frameOffsets);
        mStates[i].frameOffsets = nullptr;
        mStates[i].frameCount = 0;
    }
}

AUD_RESULT CodecMPEG::readWrapper(Codec* codec, File* file, unsigned int* length)
{
    RiffWrapper wrapper;
    const AUD_RESULT result = CodecWav::walkWrapper(file, &wrapper);
    // Without a wrapper the length is left untouched, and openInternal recognises a bare file by
    // that.
    if (result != AUD_OK || !wrapper.found)
        return result;
    // The WAVE tags for MPEG audio and for MPEG layer III; a wrapper around other data is not for
    // this codec.
    if (wrapper.formatTag != 0x50 && wrapper.formatTag != 0x55) {
        // The cues have not moved to mCues yet, so closeInternal would not find them.
        if (wrapper.cues)
            AUD_Free(wrapper.cues);
        return AUD_ERR_FORMAT;
    }
    codec->mDataStart = wrapper.dataStart;
    *length = wrapper.length;
    codec->mLoopStart = wrapper.loopStart;
    codec->mLoopEnd = wrapper.loopEnd;
    // From here the codec owns the cue array, until soundCreateInternal or closeInternal frees it.
    mCues = wrapper.cues;
    mCueCount = wrapper.cueCount;
    return AUD_OK;
}

// Moves mDataStart forward from its current value until a header is confirmed by a second one of
// the same frequency and channel count right behind its frame. On success mDataStart is the
// frame's offset, but the file stands past it, so the caller has to seek back.
AUD_RESULT CodecMPEG::findFirstFrame(
    Codec* codec, File* file, unsigned int length, unsigned int mode, int* frequency, int* channels, int* frameSize)
{
    unsigned int fileSize = 0;
    // An unknown size switches off the check for cut-off frames below.
    if (file->getSize(&fileSize) != AUD_OK)
        fileSize = File::LENGTH_UNKNOWN;
    uint64_t candidates = length;
    // Unless a full search is asked for, the scan stops after SEARCH_LIMIT offsets, so a large
    // file of another kind is given up early.
    if (!(mode & MODE_MPEGSEARCH) && candidates > SEARCH_LIMIT)
        candidates = SEARCH_LIMIT;
    MPEGDecoder& decoder = *mDecoder;
    // A header starts with an 0xFF byte: the candidates of a window of the
    // file that start otherwise are passed over without a seek and a read each.
    unsigned char window[1024];
    uint64_t windowStart = 0;
    unsigned int windowFill = 0;
    for (uint64_t i = 0; i < candidates; ++i, ++codec->mDataStart) {
        const uint64_t at = codec->mDataStart;
        // Reloads when the four header bytes are not wholly inside the window: with a full window
        // from 0, offset 1020 still fits but 1021 needs a new one.
        if (at < windowStart || at + 4 > windowStart + windowFill) {
            windowStart = at;
            windowFill = 0;
            // A failed seek or a short read leaves the window too small to judge by; the direct
            // seek and read further down then decide and report the error.
            if (file->seek(static_cast<int>(at), 0) == AUD_OK)
                file->read(window, 1, sizeof window, &windowFill);
        }
        if (at + 4 <= windowStart + windowFill && window[at - windowStart] != 0xFF)
            continue;
        AUD_RESULT result = file->seek(static_cast<int>(codec->mDataStart), 0);
        if (result == AUD_ERR_FILE_COULDNOTSEEK)
            continue;
        if (result != AUD_OK)
            return result;
        unsigned char header[4];
        result = file->read(header, 1, 4, nullptr);
        if (result != AUD_OK)
            return result;
        decoder.clearLayerLock();
        if (decoder.decodeHeader(header, frequency, channels, frameSize) != MPEGDecoder::OK)
            continue;
        // A frame cut off by the end of the file confirms nothing.
        const uint64_t frameEnd = uint64_t(codec->mDataStart) + 4 + static_cast<unsigned int>(*frameSize);
        if (fileSize != File::LENGTH_UNKNOWN && frameEnd > fileSize)
            continue;
        // The frame size leaves out the four header bytes already read, so this lands on the next
        // header. A 417-byte frame at 0 has size 413, and 4 + 413 = 417.
        if (file->seek(*frameSize, 1) != AUD_OK)
            continue;
        unsigned char next[4];
        result = file->read(next, 1, 4, nullptr);
        // The first frame may also be the last, with fewer than four bytes behind it; it is
        // accepted on its own.
        if (result == AUD_ERR_FILE_EOF)
            return AUD_OK;
        if (result != AUD_OK)
            return result;
        int nextFrequency = 0, nextChannels = 0, nextSize = 0;
        // Bytes that merely look like a header seldom have a matching one at the computed
        // distance.
        if (decoder.decodeHeader(next, &nextFrequency, &nextChannels, &nextSize) == MPEGDecoder::OK &&
            nextFrequency == *frequency && nextChannels == *channels)
            return AUD_OK;
    }
    return AUD_ERR_FORMAT;
}

// Expects mCurrent to be set, since the frame count and the seek table are stored in it.
// AUD_ERR_FORMAT just means an ordinary audio frame; measureFirstFrame then keeps the frame as
// sound.
AUD_RESULT CodecMPEG::readXingHeader(const unsigned char* frame, unsigned int size, uint32_t* frameCount)
{
    if (size < 4)
        return AUD_ERR_FORMAT;
    const bool mpeg1 = (frame[1] & 0x08) != 0;
    const bool mono = (frame[3] >> 6) == 3;
    // The tag follows the 4-byte header and the layer III side information: 32 bytes for MPEG-1
    // stereo, 17 for MPEG-1 mono and lower-rate stereo, 9 for lower-rate mono. Hence 36, 21 and
    // 13.
    unsigned int at = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    // "Info" is the same header on constant-rate streams.
    if (at + 8 > size || (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0))
        return AUD_ERR_FORMAT;
    // The low bits tell which fields follow, in a fixed order: 1 for the frame count, 2 for the
    // byte count, 4 for the seek table.
    const unsigned int flags = readBE32(frame + at + 4) & 0xFF;
    at += 8;
    MPEGDecoderState& state = *mCurrent;
    // A field that does not fit in the bytes read is passed over, and those already taken remain
    // valid.
    if ((flags & 1) && at + 4 <= size) {
        *frameCount = readBE32(frame + at);
        state.frameCount = *frameCount;
        state.xingFrameCountFlag = 1;
        at += 4;
    }
    // The byte count is not used, but the table behind it can only be found by stepping over it.
    if (flags & 2)
        at += 4;
    if ((flags & 4) && at + sizeof(state.xingToc) <= size) {
        std::memcpy(state.xingToc, frame + at, sizeof(state.xingToc));
        state.xingTocFlag = 1;
    }
    return AUD_OK;
}

// Learns how many bytes of PCM a frame gives by decoding one, and moves mDataStart past a Xing
// frame, which holds no sound. It ends with the file back at the first audio frame.
AUD_RESULT CodecMPEG::measureFirstFrame(Codec* codec, File* file, int channels, unsigned int frameLength)
{
    MPEGDecoder& decoder = *mDecoder;
    unsigned int got = 0;
    file->read(mFrame, 1, frameLength, &got);
    uint32_t count = 0;
    if (readXingHeader(mFrame, got, &count) == AUD_OK) {
        codec->mDataStart += frameLength;
        // The next frame may differ in size from the Xing frame.
        int size = 0;
        // Stays 0 when the frame behind the Xing header cannot be read or used; the trial decode
        // is then skipped and the computed size is taken.
        got = 0;
        if (file->read(mFrame, 1, 4, nullptr) == AUD_OK &&
            decoder.decodeHeader(mFrame, nullptr, nullptr, &size) == MPEGDecoder::OK &&
            static_cast<unsigned int>(size) + 4 <= FRAME_ROOM) {
            file->read(mFrame + 4, 1, static_cast<unsigned int>(size), &got);
            got += 4;
        }
    }
    // Room for at least two channels even when the stream is mono: 2 * 2304 = 4608 bytes, and
    // 13824 for six channels.
    const unsigned int room = (channels > 2 ? static_cast<unsigned int>(channels) : 2) * BYTES_PER_CHANNEL_FRAME;
    void* pcm = AUD_Alloc(room);
    if (!pcm)
        return AUD_ERR_MEMORY;
    int bytes = 0;
    decoder.setSoundChannels(channels);
    if (got >= 4 && decoder.decodeFrame(mFrame, got, static_cast<int16_t*>(pcm), &bytes) != MPEGDecoder::OK)
        bytes = 0;
    AUD_Free(pcm);
    // A frame that fails to decode still tells how many samples it holds.
    mDecodedBytesPerFrame = bytes > 0 ? static_cast<unsigned int>(bytes)
                                      : samplesPerFrame(*mCurrent) * 2 * static_cast<unsigned int>(channels);
    // The trial reads moved the file on, so return to where the sound starts.
    return file->seek(static_cast<int>(codec->mDataStart), 0);
}

// A failed step returns at once and leaves what it built in the members for closeInternal. The
// order matters: mDataStart must be final before the data length is worked out, and the bytes per
// frame must be known before a sample count.
AUD_RESULT CodecMPEG::openInternal(Codec* codec, unsigned int mode)
{
    AUD_CODEC_STATE* state = &codec->mState;
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    mAccurate = (mode & MODE_ACCURATETIME) != 0;
    codec->mDataStart = 0;

    unsigned int length = LENGTH_UNKNOWN;
    bool wrapped = false;
    {
        // Keeps its marker value unless a wrapper supplies a length, which is how the two kinds of
        // file are told apart below.
        unsigned int before = LENGTH_UNKNOWN;
        result = readWrapper(codec, file, &before);
        if (result != AUD_OK)
            return result;
        wrapped = before != LENGTH_UNKNOWN;
        length = before;
    }
    if (!wrapped && file->getSize(&length) != AUD_OK)
        length = LENGTH_UNKNOWN;

    result = allocateDecoder(1);
    if (result != AUD_OK)
        return result;
    mDecoder->setSoundChannels(0);
    mDecoder->setStreamCount(0);
    mDecoder->setFlags(static_cast<int>(codec->mFlags & DECODER_FLAGS));
    int frequency = 0, channels = 0, frameSize = 0;
    result = findFirstFrame(codec, file, length, mode, &frequency, &channels, &frameSize);
    if (result != AUD_OK)
        return result;
    mCurrent->reset();

    AUD_CODEC_WAVEFORMAT* wf = static_cast<AUD_CODEC_WAVEFORMAT*>(AUD_Calloc(sizeof(AUD_CODEC_WAVEFORMAT)));
    if (!wf)
        return AUD_ERR_MEMORY;
    // mOwnWaveFormats owns the record and the state only points at it, so closeInternal frees it
    // once.
    codec->mOwnWaveFormats = wf;
    state->waveformat = wf;
    wf->frequency = frequency;
    wf->channels = channels;
    wf->lengthbytes = length;
    unsigned int frameLength = static_cast<unsigned int>(frameSize) + 4;
    // measureFirstFrame does the first real decode, so the tables are built ahead of it; the
    // search above parsed headers only.
    MPEGDecoder::initTables();

    result = file->seek(static_cast<int>(codec->mDataStart), 0);
    if (result != AUD_OK)
        return result;
    const bool compressed = (mode & MODE_COMPRESSEDSAMPLE) != 0;
    wf->format = static_cast<int>(compressed ? FORMAT_MPEG : FORMAT_PCM16);
    // A compressed sample that asks for neither kind of mixing is marked for software.
    if (compressed && !(mode & (MODE_HARDWARE | MODE_SOFTWARE)))
        wf->mode |= MODE_SOFTWARE;

    result = measureFirstFrame(codec, file, channels, frameLength);
    if (result != AUD_OK)
        return result;
    // Rounded up to an even number for the estimate further down, so 417 becomes 418.
    frameLength = (frameLength + 1) & ~1u;

    // The data proper: a length taken from the file size still holds what lies before the data.
    const unsigned int dataLength =
        wrapped || length == LENGTH_UNKNOWN ? length : (length > codec->mDataStart ? length - codec->mDataStart : 0);
    // Bounds the walk in buildFrameOffsetTable. For a bare file of 100000 bytes whose first frame
    // is at 2000 it is 98000; a wrapper's length already covers the data alone.
    mLengthBytes = dataLength;
    const unsigned int sampleBytes = static_cast<unsigned int>(channels) * 2;
    const bool seekable = (file->getFlags() & File::FLAG_SEEKABLE) != 0;
    // Measuring exactly means visiting all headers and coming back, which needs a seekable file.
    // Otherwise the length falls to the cheaper ways below.
    if (mAccurate && seekable) {
        result = file->seek(static_cast<int>(codec->mDataStart), 0);
        if (result == AUD_OK)
            result = buildFrameOffsetTable(codec);
        if (result != AUD_OK)
            return result;
    } else if (length == LENGTH_UNKNOWN)
        wf->lengthpcm = LENGTH_UNKNOWN;
    else if (mCurrent->xingFrameCountFlag) {
        // The Xing count is only a claim: no more frames than the data can hold
        // at the smallest frame there is, before a sample is sized from it.
        const uint64_t most = dataLength / SMALLEST_FRAME_BYTES + 1;
        // For example, 2400 bytes of data allow at most 2400 / 24 + 1 = 101 frames, whatever the
        // header says.
        const uint64_t frames = mCurrent->frameCount < most ? mCurrent->frameCount : most;
        const uint64_t samples = frames * (mDecodedBytesPerFrame / sampleBytes);
        // 1000 stereo frames of 4608 bytes give 1000 * (4608 / 4) = 1152000 samples. The cap stays
        // below 0xFFFFFFFF.
        wf->lengthpcm = samples > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<unsigned int>(samples);
    } else {
        const uint64_t frames = (uint64_t(length) + frameLength - 1) / frameLength;
        // An estimate that assumes the first frame's size throughout and adds one frame: 41800
        // bytes at 418 give 100 frames, so 101 * 4608 / 4 = 116352 stereo samples.
        wf->lengthpcm = static_cast<unsigned int>((frames + 1) * mDecodedBytesPerFrame / sampleBytes);
        // Among the ways to set the length, just this estimate clears the flag.
        codec->mFlags &= ~static_cast<unsigned int>(CODEC_FLAG_OPENED);
    }
    // Replaces the length stored earlier, because setPositionInternal compares it with offsets
    // counted from mDataStart.
    wf->lengthbytes = dataLength;

    if (!compressed) {
        const unsigned int room = (channels > 2 ? static_cast<unsigned int>(channels) : 2) * BYTES_PER_CHANNEL_FRAME;
        // The raw pointer is kept for freeing; the aligned one inside the block is what reads use.
        codec->mReadAheadMemory = AUD_Alloc(room + 16);
        if (!codec->mReadAheadMemory)
            return AUD_ERR_MEMORY;
        codec->mReadAhead = static_cast<unsigned char*>(alignTo16(codec->mReadAheadMemory));
        codec->mBlockSamples = FRAME_SAMPLES;
        // Counts the real channels, so a mono stream uses 2304 of the 4608 bytes set aside.
        codec->mReadAheadSize = static_cast<unsigned int>(channels) * BYTES_PER_CHANNEL_FRAME;
    } else {
        // This instance only describes the sample; the mixer's units decode it.
        freeTable();
        AUD_Free(mStateMemory);
        mStateMemory = nullptr;
        // Cleared so that the reset at the end of the open finds no states and returns without
        // touching freed memory.
        mStates = mCurrent = nullptr;
        mStateCount = 0;
    }
    // One whole frame across the channels, 4608 bytes for stereo.
    wf->blockalign = channels * static_cast<int>(BYTES_PER_CHANNEL_FRAME);
    if (compressed) {
        result = setUpCodecPool(codec);
        if (result != AUD_OK)
            return result;
    }
    state->numsubsounds = 0;
    return resetInternal(codec);
}

// The first compressed sample opened creates the system's pool of MPEG units; later ones find it
// there. Without a host table that offers the needed calls, compressed samples are refused.
AUD_RESULT CodecMPEG::setUpCodecPool(Codec* codec)
{
    const CodecHost* host = CodecHost_Get();
    if (!host || !host->codecPoolCount || !host->codecPoolCodec || !host->initCodecPool)
        return AUD_ERR_NEEDSSOFTWARE;
    SystemI* system = codec->mSystem;
    // A nonzero unit count means that the pool already exists.
    if (host->codecPoolCount(system, CODEC_POOL_MPEG) != 0)
        return AUD_OK;
    const int units = host->maxPoolCodecs ? host->maxPoolCodecs(system, CODEC_POOL_MPEG) : 0;
    const AUD_RESULT result =
        host->initCodecPool(system, CODEC_POOL_MPEG, FRAME_SAMPLES, units ? units : DEFAULT_POOL_UNITS);
    // Passed up to the caller, so the open fails when the pool cannot be made.
    if (result != AUD_OK)
        return result;
    for (int i = 0, n = host->codecPoolCount(system, CODEC_POOL_MPEG); i < n; ++i) {
        Codec* unit = host->codecPoolCodec(system, CODEC_POOL_MPEG, i);
        if (!unit)
            continue;
        // A unit starts with neither a data offset nor a format of its own.
        unit->mDataStart = 0;
        unit->mState.waveformat = nullptr;
        of(unit)->resetInternal(unit);
    }
    return AUD_OK;
}

// Walks the headers from the current file position, which must be the start of the data, and skips
// the bodies without decoding. It notes where each accepted frame starts, counted from there, sets
// the exact length and puts the file back.
AUD_RESULT CodecMPEG::buildFrameOffsetTable(Codec* codec)
{
    File* file = codecFile(codec);
    AUD_CODEC_WAVEFORMAT* wf = codec->mState.waveformat;
    const unsigned int channels = static_cast<unsigned int>(channelsOf(codec));
    // The first frame's sample count stands for each of them: 4608 bytes of stereo give 4608 / 2 /
    // 2 = 1152.
    const unsigned int perFrame = mDecodedBytesPerFrame / channels / 2;
    unsigned int noted = 0;
    AUD_RESULT result = file->tell(&noted);
    if (result != AUD_OK)
        return result;
    MPEGDecoderState& state = *mCurrent;
    if (state.frameOffsets)
        AUD_Free(state.frameOffsets);
    state.frameOffsets = nullptr;
    // The Xing header stores its count in the same field, so it is dropped here and replaced by
    // the count of the table.
    state.frameCount = 0;
    uint32_t* table = nullptr;
    unsigned int count = 0, capacity = 0;
    uint64_t samples = 0, offset = 0;
    while (offset < mLengthBytes) {
        unsigned char header[4];
        // A read that fails ends the walk, and the frames found so far still make the table.
        if (file->read(header, 1, 4, nullptr) != AUD_OK)
            break;
        int size = 0;
        // A frame that would run past the data is not entered, so a cut-off last frame adds no
        // samples.
        if (mDecoder->decodeHeader(header, nullptr, nullptr, &size) == MPEGDecoder::OK &&
            offset + 4 + static_cast<unsigned int>(size) <= mLengthBytes) {
            if (count == capacity) {
                void* grown =
                    AUD_Realloc(table, (capacity + TABLE_GROWTH) * static_cast<unsigned int>(sizeof(uint32_t)));
                if (!grown) {
                    // The old table is handed to the state so that freeTable can release it.
                    state.frameOffsets = table;
                    state.frameCount = count;
                    return AUD_ERR_MEMORY;
                }
                table = static_cast<uint32_t*>(grown);
                capacity += TABLE_GROWTH;
            }
            // Frames of 417 and 418 bytes at the start give the entries 0, 417 and 835.
            table[count++] = static_cast<uint32_t>(offset);
            samples += perFrame;
            if (file->seek(size, 1) != AUD_OK)
                break;
            offset += static_cast<unsigned int>(size) + 4;
        } else {
            // Four bytes were read, so going back three tries the next byte. The offset moves by
            // one with it, as the two must stay in step.
            file->seek(-3, 1);
            ++offset;
        }
    }
    state.frameOffsets = table;
    state.frameCount = count;
    wf->lengthpcm = samples > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<unsigned int>(samples);
    return file->seek(static_cast<int>(noted), 0);
}

// Scans forward until a header is accepted, then decodes that frame into out. A frame the decoder
// refuses still returns AUD_OK, with the produced count left at the caller's 0. The caller must
// have attached the right state to the decoder.
AUD_RESULT CodecMPEG::readStreamFrame(
    Codec* codec, File* file, unsigned char* out, int* frameChannels, unsigned int* produced)
{
    MPEGDecoder& decoder = *mDecoder;
    const int soundChannels = channelsOf(codec);
    for (bool first = true;; first = false) {
        AUD_RESULT result = file->read(mFrame, 1, 4, nullptr);
        if (result != AUD_OK)
            return result;
        if (!first)
            decoder.clearLayerLock();
        int channels = 0, size = 0;
        // The whole frame must fit in mFrame, as the body is read in behind the header.
        bool taken = decoder.decodeHeader(mFrame, nullptr, &channels, &size) == MPEGDecoder::OK &&
            static_cast<unsigned int>(size) + 4 <= FRAME_ROOM;
        // One stream of a sound: a frame of another channel count would not fit its column.
        if (taken && mStreamCount == 0 && channels != soundChannels)
            taken = false;
        // In steady reading the header is trusted as it stands, which saves two seeks and a read
        // per frame. After a rejected header, or when a seek asked for it, the next header has to
        // confirm the match.
        if (taken && (!first || (codec->mFlags & MPEG_FLAG_VERIFY_NEXT))) {
            unsigned int noted = 0;
            result = file->tell(&noted);
            if (result != AUD_OK)
                return result;
            file->seek(size, 1);
            unsigned char next[4];
            result = file->read(next, 1, 4, nullptr);
            // The next header needs the sync bits and the same layer. If the file ends there
            // instead, this is the last frame and it is accepted.
            if (result == AUD_OK)
                taken = isSync(next) && ((next[1] >> 1) & 3) == ((mFrame[1] >> 1) & 3);
            else
                taken = result == AUD_ERR_FILE_EOF;
            // Back to the body, which is still to be read.
            result = file->seek(static_cast<int>(noted), 0);
            if (result != AUD_OK)
                return result;
        }
        if (taken) {
            result = file->read(mFrame + 4, 1, static_cast<unsigned int>(size), nullptr);
            if (result != AUD_OK)
                return result;
            int bytes = 0;
            if (decoder.decodeFrame(mFrame, static_cast<size_t>(size) + 4, reinterpret_cast<int16_t*>(out), &bytes) ==
                MPEGDecoder::OK)
                *produced = static_cast<unsigned int>(bytes);
            *frameChannels = channels;
            return AUD_OK;
        }
        // An ID3v1 tag is 128 bytes long: 4 are read already, so 124 remain. Otherwise the scan
        // goes on one byte further.
        if (std::memcmp(mFrame, "TAG", 3) == 0)
            file->seek(124, 1);
        else
            file->seek(-3, 1);
    }
}

// Decodes into the read-ahead buffer when there is one, else into the caller's buffer. A sound of
// several streams takes one frame from each, side by side, and the count covers them together.
AUD_RESULT CodecMPEG::readInternal(Codec* codec, void* buffer, unsigned int size, unsigned int* read)
{
    File* file = codecFile(codec);
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    if (!file || !buffer)
        return AUD_ERR_INVALID_PARAM;
    // Makes the decoder and one state on the first read of an instance that has none, such as a
    // pool unit.
    AUD_RESULT result = allocateDecoder(1);
    if (result != AUD_OK)
        return result;
    const int channels = channelsOf(codec);
    unsigned char* out = codec->mReadAhead ? codec->mReadAhead : static_cast<unsigned char*>(buffer);
    const unsigned int room = codec->mReadAhead ? codec->mReadAheadSize : size;
    // Reads come in whole frames of every channel.
    if (room < static_cast<unsigned int>(channels) * BYTES_PER_CHANNEL_FRAME)
        return AUD_ERR_INVALID_PARAM;

    MPEGDecoder& decoder = *mDecoder;
    // Set again for each read because the flags change between reads: setPositionInternal turns
    // MPEG_FLAG_VERIFY_NEXT on and off.
    decoder.setSoundChannels(channels);
    decoder.setStreamCount(mStreamCount);
    decoder.setFlags(static_cast<int>(codec->mFlags & DECODER_FLAGS));
    unsigned int total = 0;
    int column = 0;
    do {
        // Streams need separate histories, so the state is chosen by the stream's first column:
        // three stereo streams of a six-channel sound use 0, 2 and 4.
        mCurrent = channels > 2 && mStreamCount > 0 && column < mStateCount ? &mStates[column] : mStates;
        decoder.useState(mCurrent);
        int frameChannels = 0;
        unsigned int produced = 0;
        // Samples are interleaved 16-bit values, so a stream's first one lies two bytes per column
        // into the output.
        result = readStreamFrame(codec, file, out + column * 2, &frameChannels, &produced);
        total += produced;
        // Moves on by at least one column even when no frame was read, so the loop ends.
        column += frameChannels > 0 ? frameChannels : 1;
    } while (mStreamCount > 0 && column < channels);
    // Leaves the first state attached, the one that holds the frame table and that the next read
    // starts from.
    mCurrent = mStates;
    decoder.useState(mCurrent);
    *read = total;
    return result;
}

// A raw byte position is a plain seek. A PCM position becomes a frame number, and decoding starts
// some frames earlier, because layer III frames may take data from the ones before them; the
// surplus output is thrown away.
AUD_RESULT CodecMPEG::setPositionInternal(Codec* codec, int, unsigned int position, unsigned int unit)
{
    File* file = codecFile(codec);
    const AUD_CODEC_WAVEFORMAT* wf = codec->mState.waveformat;
    if (!file)
        return AUD_ERR_INVALID_PARAM;
    if (unit == AUD_TIMEUNIT_RAWBYTES)
        return file->seek(static_cast<int>(uint64_t(codec->mDataStart) + position), 0);
    if (unit != AUD_TIMEUNIT_PCM)
        return AUD_ERR_FORMAT;

    const int channels = channelsOf(codec);
    const uint64_t sampleBytes = static_cast<uint64_t>(channels) * 2;
    // An instance that never measured a frame has 0 here, so a full frame is assumed, which also
    // avoids dividing by zero.
    const uint64_t perFrame =
        mDecodedBytesPerFrame ? mDecodedBytesPerFrame : static_cast<uint64_t>(channels) * BYTES_PER_CHANNEL_FRAME;
    const uint64_t p = sampleBytes * position;
    uint64_t frame = p / perFrame;
    uint64_t target = 0, discard = 0;
    const bool bankFrames = (codec->mFlags & MPEG_FLAG_SBK_FRAMES) != 0;
    if (p != 0) {
        const uint64_t preroll = frame < (bankFrames ? 3u : 9u) ? frame : (bankFrames ? 3u : 9u);
        frame -= preroll;
        // Stereo position 20000 is byte 80000: frame 17, remainder 1664. Nine frames back gives
        // frame 8 and 9 * 4608 + 1664 = 43136 bytes to discard; 8 * 4608 + 43136 = 80000.
        discard = preroll * perFrame + p % perFrame;
        const MPEGDecoderState* state = mStates;
        const uint64_t lengthBytes = wf ? wf->lengthbytes : 0;
        // The table gives the exact place, and a frame past its end is held to the last entry.
        if (mAccurate && state && state->frameOffsets && state->frameCount)
            target = state->frameOffsets[frame < state->frameCount ? frame : state->frameCount - 1];
        else if (discard / sampleBytes < position && wf) {
            // Without a table the average frame size is used, rounded up: 41800 bytes over 100
            // frames make 418, so frame 8 is sought at 3344.
            const uint64_t frames = uint64_t(wf->lengthpcm) * sampleBytes / perFrame;
            target = frames ? frame * ((lengthBytes + frames - 1) / frames) : 0;
        }
        // A target outside the data restarts from the first frame.
        if (target >= lengthBytes)
            target = 0;
    }
    const uint64_t at = uint64_t(codec->mDataStart) + target;
    // File::seek takes an int, so the offset is held to the largest one.
    AUD_RESULT result = file->seek(at > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(at), 0);
    if (result != AUD_OK)
        return result;
    // Landing on the first frame leaves no frames to rebuild the decoder's
    // history from, so forget it as a fresh start would.
    if (target == 0)
        resetInternal(codec);
    // An estimated target can land in the middle of a frame, so while discarding, a header must be
    // confirmed by the one behind it.
    if (!bankFrames)
        codec->mFlags |= MPEG_FLAG_VERIFY_NEXT;
    unsigned char scratch[DISCARD_PIECE];
    while (discard) {
        // One frame per piece, so that a frame the decoder refuses is
        // counted by itself instead of cutting a longer piece short.
        const uint64_t limit = perFrame < DISCARD_PIECE ? perFrame : DISCARD_PIECE;
        const unsigned int piece = static_cast<unsigned int>(discard < limit ? discard : limit);
        // Without a read-ahead buffer every read is a whole frame.
        if (!codec->mReadAhead && discard < perFrame)
            break;
        unsigned int got = 0;
        if (codec->read(scratch, piece, &got) != AUD_OK)
            break;
        // A frame the decoder refused (its reservoir not rebuilt yet) still
        // stands for one frame of samples, not a whole piece.
        const uint64_t consumed = got ? got : perFrame;
        // Held to what is left, so the unsigned count cannot wrap below zero.
        discard -= consumed < discard ? consumed : discard;
    }
    // Normal reads go back to taking headers without the extra look ahead.
    codec->mFlags &= ~static_cast<unsigned int>(MPEG_FLAG_VERIFY_NEXT);
    return AUD_OK;
}

// Gives the wrapper's cue points to a sound, one time: they are freed afterwards, and a later call
// finds none. Without a host they stay until closeInternal.
AUD_RESULT CodecMPEG::soundCreateInternal(Codec*, int, void* sound)
{
    const CodecHost* host = CodecHost_Get();
    if (!mCues || !sound || !host || !host->addSyncPoint)
        return AUD_OK;
    AUD_RESULT first = AUD_OK;
    for (int i = 0; i < mCueCount; ++i) {
        // The null record makes the sound keep its own copy, which is why the array can be freed
        // below.
        const AUD_RESULT result =
            host->addSyncPoint(sound, mCues[i].offset, AUD_TIMEUNIT_PCM, mCues[i].name, nullptr, 0);
        // Remembers the first failure but still offers the remaining cues.
        if (first == AUD_OK)
            first = result;
    }
    if (host->renumberSyncPoints)
        host->renumberSyncPoints(sound);
    AUD_Free(mCues);
    mCues = nullptr;
    mCueCount = 0;
    return first;
}

// Makes the decoder states forget earlier frames. Without states, as in a compressed sample's own
// instance or a pool unit before its first read, there is nothing to do.
AUD_RESULT CodecMPEG::resetInternal(Codec*)
{
    if (!mStates || mStreamCount < 0)
        return AUD_OK;
    // A stream count of 0 or 1 still means one state to reset.
    const int count = mStreamCount > 1 ? mStreamCount : 1;
    for (int i = 0; i < count && i < mStateCount; ++i)
        mStates[i].reset();
    return AUD_OK;
}

// Works on a partly opened instance, since each pointer is tested, and it clears them so that a
// second call frees nothing twice.
AUD_RESULT CodecMPEG::closeInternal(Codec* codec)
{
    if (codec->mReadAheadMemory)
        AUD_Free(codec->mReadAheadMemory);
    codec->mReadAheadMemory = nullptr;
    codec->mReadAhead = nullptr;
    codec->mReadAheadSize = 0;
    if (codec->mOwnWaveFormats)
        AUD_Free(codec->mOwnWaveFormats);
    codec->mOwnWaveFormats = nullptr;
    codec->mState.waveformat = nullptr;
    // Before the state memory, because the tables are reached through it.
    freeTable();
    if (mStateMemory)
        AUD_Free(mStateMemory);
    mStateMemory = nullptr;
    mStates = mCurrent = nullptr;
    mStateCount = 0;
    if (mDecoder) {
        mDecoder->~MPEGDecoder();
        AUD_Free(mDecoder);
    }
    mDecoder = nullptr;
    // Still set when no sound took the cues over.
    if (mCues)
        AUD_Free(mCues);
    mCues = nullptr;
    mCueCount = 0;
    return AUD_OK;
}

}  // namespace AUD
