/*
 * Parses RIFF WAVE files and delivers their audio as PCM, either copied from the file or decoded
 * from IMA ADPCM blocks. Open lets parseChunk gather the format record, data offset, loop and cue
 * points on the instance, then derives the wave format and allocates the block and read-ahead
 * buffers. Read and seek build on those results and on the current file position. Creating a sound
 * hands the cue array over to it, and close frees what the codec still holds. walkWrapper runs the
 * same parser without a codec, to describe a WAVE shell.
 */
#include "audio/codecs/aud_codecwav.h"

#include <cstring>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {

const unsigned int MODE_COMPRESSEDSAMPLE = 0x200;
const unsigned int MODE_LOOP_NORMAL = 0x2;
const unsigned int TAG_PCM = 1;
const unsigned int TAG_FLOAT = 3;
const unsigned int TAG_IMAADPCM = 0x11;
const unsigned int TAG_IMAADPCM_ALT = 0x69;
const unsigned int TAG_MPEG = 0x50;
const unsigned int TAG_MPEGLAYER3 = 0x55;
const unsigned int TAG_EXTENSIBLE = 0xFFFE;
const unsigned int CUE_POINT_BYTES = 24;
const unsigned int SMPL_BYTES = 60;
const unsigned int SEEK_PIECE = 1000;
// Used when the host names no pool size of its own.
const int DEFAULT_POOL_UNITS = 32;
const unsigned int ADPCM_UNIT_SAMPLES = 64;

const unsigned char SUBFORMAT_TAIL[14] = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

void writeLE16(unsigned char* p, unsigned int v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void writeLE32(unsigned char* p, unsigned int v)
{
    writeLE16(p, v & 0xFFFF);
    writeLE16(p + 2, v >> 16);
}

// The extensible sub-format: 1 PCM, 3 float, 0 anything else.
unsigned int subFormat(const unsigned char* fmt)
{
    const unsigned char* guid = fmt + 24;
    // The first two bytes carry an ordinary format tag, low byte first; the other 14 have to match
    // the fixed tail, or the tag means nothing here.
    if (std::memcmp(guid + 2, SUBFORMAT_TAIL, sizeof(SUBFORMAT_TAIL)) != 0 || guid[1] != 0)
        return 0;
    return guid[0] == TAG_PCM || guid[0] == TAG_FLOAT ? guid[0] : 0;
}

// Sound format of integer PCM by bits; 0 for unsupported sizes.
int pcmFormat(unsigned int bits)
{
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Every channel's part of a block must hold its header and codes.
bool imaBlockFits(unsigned int blockAlign, unsigned int samplesPerBlock, unsigned int channels)
{
    if (channels == 0 || samplesPerBlock == 0 || blockAlign == 0)
        return false;
    if (channels <= 2)
        return blockAlign >= CodecWav::imaBlockBytes(samplesPerBlock, static_cast<int>(channels));
    // Blocks with more than two channels are dealt out in 2-byte words, so each share is rounded
    // down to an even size: 112 bytes for 3 channels give 37, then 36. decodeBlock computes the
    // same share.
    const unsigned int part = blockAlign / channels / 2 * 2;
    return part >= CodecWav::imaBlockBytes(samplesPerBlock, 1);
}

void freeBlock(void** block)
{
    if (*block)
        AUD_Free(*block);
    *block = nullptr;
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecWav::getDescriptionEx()
{
    // Built once, so registrations on several threads read a finished record.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(
            &d, "AUD Wav Codec", AUD_TIMEUNIT_PCM | AUD_TIMEUNIT_RAWBYTES, SOUND_TYPE, codecInstanceSize<CodecWav>());
        d.open = openInternal;
        d.close = closeInternal;
        d.read = readInternal;
        d.setposition = setPositionInternal;
        d.soundcreate = soundCreateInternal;
        d.canpoint = canPointCallback;
        return d;
    }();
    return &description;
}

void CodecWav::release()
{
    // A pool unit's format pointer refers to storage inside the instance, which must not be passed
    // to AUD_Free.
    if (mFmt && mFmt != mFormatStorage)
        AUD_Free(mFmt);
    mFmt = nullptr;
    if (mCues)
        AUD_Free(mCues);
    mCues = nullptr;
    mCueCount = 0;
}

// Walks the chunks of one list and calls itself for a nested LIST. On entry the file must stand
// just past the list's 4-byte type, at the first chunk header. `length` is the size field of the
// enclosing chunk. Each level keeps its own position, so whatever a chunk reader or nested call
// does to the file position does not disturb the walk.
AUD_RESULT CodecWav::parseChunk(unsigned int length, int depth)
{
    if (!mFile || !mWaveFormat)
        return AUD_ERR_INVALID_PARAM;
    unsigned int size = 0;
    mFile->getSize(&size);
    unsigned int here = 0;
    AUD_RESULT result = mFile->tell(&here);
    if (result != AUD_OK)
        return result;
    // The next chunk header lies at position + 8.
    uint64_t position = uint64_t(here) - 8;
    // The list's size field includes the 4-byte type already read.
    uint64_t covered = 4;
    const bool seekable = (mFile->getFlags() & File::FLAG_SEEKABLE) != 0;

    while (result == AUD_OK) {
        const uint64_t header = position + 8;
        // Seek takes a signed 32-bit offset, so a header past 2 GiB ends the walk like one past
        // the end of the file.
        if (header > size || header > 0x7FFFFFFFu)
            break;
        result = mFile->seek(static_cast<int>(header), 0);
        if (result != AUD_OK)
            break;
        unsigned char chunk[8];
        result = mFile->read(chunk, 1, 8, nullptr);
        if (result != AUD_OK)
            break;
        const unsigned int chunkSize = readLE32(chunk + 4);
        bool stop = false;

        if (isId(chunk, "fmt ")) {
            // A repeated format chunk replaces the earlier record.
            if (mFmt && mFmt != mFormatStorage)
                AUD_Free(mFmt);
            // Only the first 40 bytes of the record are ever used.
            mFmt = static_cast<unsigned char*>(AUD_Calloc(FORMAT_BYTES));
            if (!mFmt)
                return AUD_ERR_MEMORY;
            // A shorter record leaves the rest zero from AUD_Calloc, so fields at offsets up to 39
            // can be read later without asking how long the chunk was.
            result = mFile->read(mFmt, 1, chunkSize < FORMAT_BYTES ? chunkSize : FORMAT_BYTES, nullptr);
        } else if (isId(chunk, "cue "))
            result = readCues(chunkSize);
        else if (isId(chunk, "fact")) {
            unsigned char count[4];
            result = mFile->read(count, 1, 4, nullptr);
            if (result == AUD_OK)
                mWaveFormat->lengthpcm = readLE32(count);
        } else if (isId(chunk, "LIST")) {
            unsigned char type[4];
            result = mFile->read(type, 1, 4, nullptr);
            // At the depth limit a nested list is stepped over like an unknown chunk, which bounds
            // the recursion on damaged files.
            if (result == AUD_OK && depth < MAX_LIST_DEPTH)
                result = parseChunk(chunkSize, depth + 1);
        } else if (isId(chunk, "labl"))
            result = readLabel(chunkSize);
        else if (isId(chunk, "smpl")) {
            unsigned char sampler[SMPL_BYTES];
            unsigned int got = 0;
            if (chunkSize >= SMPL_BYTES)
                result = mFile->read(sampler, 1, SMPL_BYTES, &got);
            // Offset 28 holds the number of loops. The first loop record starts at 36, with its
            // start and end at 44 and 48; further loops are not used.
            if (got == SMPL_BYTES && readLE32(sampler + 28) != 0) {
                mLoopStart = static_cast<int>(readLE32(sampler + 44));
                mLoopEnd = static_cast<int>(readLE32(sampler + 48));
            }
        } else if (isId(chunk, "data")) {
            // The first data chunk wins; later ones are stepped over.
            if (mDataStart == NO_DATA) {
                mWaveFormat->lengthbytes = chunkSize;
                result = mFile->tell(&mDataStart);
            }
            // Without seeking there is no way back to the audio, so the walk ends here and the
            // file stays at the first data byte. Chunks after the data are therefore read from
            // seekable files alone.
            stop = !seekable;
        }

        // Chunks are padded to an even length that their size field does not show: a size of 5
        // moves on by 8 + 5 + 1 = 14.
        const uint64_t step = uint64_t(chunkSize) + 8 + (chunkSize & 1);
        position += step;
        covered += step;
        if (stop || covered >= length)
            break;
    }
    // A file that ends inside the chunk list still counts as parsed, with what was found up to
    // there.
    return result == AUD_ERR_FILE_EOF ? AUD_OK : result;
}

// Fills `out` from a RIFF WAVE shell at the current position. AUD_OK does not mean there was one:
// callers have to look at `found`, which stays false for other data, a failed parse, or a missing
// format or data chunk.
AUD_RESULT CodecWav::walkWrapper(File* file, RiffWrapper* out)
{
    *out = RiffWrapper {};
    unsigned char head[12];
    AUD_RESULT result = file->read(head, 1, 8, nullptr);
    if (result != AUD_OK)
        return result;
    if (!isId(head, "RIFF") || file->read(head + 8, 1, 4, nullptr) != AUD_OK || !isId(head + 8, "WAVE"))
        return AUD_OK;
    // A zeroed instance on the stack, given just the members parseChunk needs. It has no codec
    // behind it, so release() is called by hand at the end.
    CodecWav walker {};
    AUD_CODEC_WAVEFORMAT format {};
    walker.mFile = file;
    walker.mWaveFormat = &format;
    walker.mDataStart = NO_DATA;
    if (walker.parseChunk(readLE32(head + 4)) == AUD_OK && walker.mFmt && walker.mDataStart != NO_DATA) {
        out->found = true;
        out->formatTag = wavFormatTag(walker.mFmt);
        out->dataStart = walker.mDataStart;
        out->length = format.lengthbytes;
        unsigned int size = 0;
        // Data starting at 44 that claims 1000 bytes in a 544-byte file is cut to 500. An unknown
        // file length leaves the claim as it is.
        if (file->getSize(&size) == AUD_OK && size != File::LENGTH_UNKNOWN &&
            uint64_t(walker.mDataStart) + out->length > size)
            out->length = size > walker.mDataStart ? size - walker.mDataStart : 0;
        out->loopStart = walker.mLoopStart;
        out->loopEnd = walker.mLoopEnd;
        out->cues = walker.mCues;
        out->cueCount = walker.mCueCount;
        // The array now belongs to `out`; without this, release() would free it.
        walker.mCues = nullptr;
    }
    walker.release();
    return AUD_OK;
}

AUD_RESULT CodecWav::readCues(unsigned int size)
{
    unsigned char word[4];
    AUD_RESULT result = mFile->read(word, 1, 4, nullptr);
    if (result != AUD_OK)
        return result;
    unsigned int count = readLE32(word);
    // A count past what the chunk, or the file, holds is damage, not a reason
    // to run out of memory.
    unsigned int held = size >= 4 ? size - 4 : 0;
    unsigned int fileSize = 0, here = 0;
    if (mFile->getSize(&fileSize) == AUD_OK && mFile->tell(&here) == AUD_OK && fileSize >= here &&
        fileSize - here < held)
        held = fileSize - here;
    // A 52-byte chunk leaves 48 bytes after the count word, so at most two points are accepted,
    // whatever the count says.
    if (count > held / CUE_POINT_BYTES)
        count = held / CUE_POINT_BYTES;
    if (count == 0)
        return AUD_OK;
    // A second cue chunk with usable points replaces the first one's array.
    if (mCues)
        AUD_Free(mCues);
    mCueCount = 0;
    const uint64_t bytes = uint64_t(count) * sizeof(CodecSyncPoint);
    if (bytes > 0x7FFFFFFFu)
        return AUD_ERR_MEMORY;
    mCues = static_cast<CodecSyncPoint*>(AUD_Calloc(static_cast<unsigned int>(bytes)));
    if (!mCues)
        return AUD_ERR_MEMORY;
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char point[CUE_POINT_BYTES];
        // A failed read ends the list quietly. Since mCueCount grows with each completed point, it
        // covers just the filled records.
        if (mFile->read(point, 1, CUE_POINT_BYTES, nullptr) != AUD_OK)
            break;
        CodecSyncPoint& cue = mCues[i];
        // The name points into the record itself, so the array must stay where it was allocated.
        cue.name = cue.nameStorage;
        // The last word of a cue point is its sample offset; values that are negative as a signed
        // number become 0.
        const int offset = static_cast<int>(readLE32(point + 20));
        cue.offset = offset < 0 ? 0u : static_cast<unsigned int>(offset);
        cue.index = static_cast<unsigned short>(readLE32(point));
        mCueCount = static_cast<int>(i + 1);
    }
    return AUD_OK;
}

AUD_RESULT CodecWav::readLabel(unsigned int size)
{
    // Labels refer to cue points by id, so one that comes before any cue chunk has nothing to name
    // and is ignored.
    if (!mCues || size < 4)
        return AUD_OK;
    unsigned char word[4];
    AUD_RESULT result = mFile->read(word, 1, 4, nullptr);
    if (result != AUD_OK)
        return result;
    const unsigned int id = readLE32(word);
    for (int i = 0; i < mCueCount; ++i) {
        if (mCues[i].index != id)
            continue;
        char* name = mCues[i].nameStorage;
        // Keeps one byte back for the terminator; longer labels are cut to fit.
        const unsigned int room = sizeof(mCues[i].nameStorage) - 1;
        const unsigned int length = size - 4 < room ? size - 4 : room;
        unsigned int got = 0;
        result = mFile->read(name, 1, length, &got);
        // Set before the result is looked at, so the name is terminated even after a short or
        // failed read.
        name[got] = 0;
        return result;
    }
    return AUD_OK;
}

AUD_RESULT CodecWav::openInternal(AUD_CODEC_STATE* state, unsigned int mode, void*)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecWav* wav = of(codec);
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    unsigned char riff[12];
    result = readContainerHead(file, "RIFF", riff);
    if (result != AUD_OK)
        return result;
    if (!isId(riff + 8, "WAVE"))
        return AUD_ERR_FORMAT;

    AUD_CODEC_WAVEFORMAT* wf = static_cast<AUD_CODEC_WAVEFORMAT*>(AUD_Calloc(sizeof(AUD_CODEC_WAVEFORMAT)));
    if (!wf)
        return AUD_ERR_MEMORY;
    // From here the codec owns the record, and closeInternal frees it through this pointer.
    codec->mOwnWaveFormats = wf;
    wav->mFile = file;
    wav->mWaveFormat = wf;
    // Marks the data chunk as not yet found. parseChunk tests for this value, and so does the
    // check after it.
    wav->mDataStart = NO_DATA;
    wav->mLoopStart = wav->mLoopEnd = 0;
    result = wav->parseChunk(readLE32(riff + 4));
    if (result != AUD_OK)
        return result;
    // Without a format record there is nothing to interpret the data with, so the file is
    // declined.
    if (!wav->mFmt)
        return AUD_ERR_FORMAT;
    if (wav->mDataStart == NO_DATA) {
        AUD_Free(wav->mFmt);
        wav->mFmt = nullptr;
        codec->mDataStart = 0;
        return AUD_ERR_FORMAT;
    }
    codec->mDataStart = wav->mDataStart;
    codec->mLoopStart = wav->mLoopStart;
    codec->mLoopEnd = wav->mLoopEnd;

    // A data chunk that claims more than the file holds ends with the file.
    unsigned int fileSize = 0;
    if (file->getSize(&fileSize) == AUD_OK && fileSize != File::LENGTH_UNKNOWN &&
        uint64_t(wav->mDataStart) + wf->lengthbytes > fileSize)
        wf->lengthbytes = fileSize > wav->mDataStart ? fileSize - wav->mDataStart : 0;

    const unsigned char* fmt = wav->mFmt;
    const unsigned int tag = wavFormatTag(fmt);
    const unsigned int channels = wavChannels(fmt);
    const unsigned int bits = wavBits(fmt);
    std::memset(wav->mFormat, 0, sizeof(wav->mFormat));
    writeLE16(wav->mFormat, TAG_PCM);
    // MPEG data in a WAVE shell is not decoded by this codec. Zero channels must be refused before
    // the length is divided by the channel count.
    if (tag == TAG_MPEG || tag == TAG_MPEGLAYER3 || channels == 0)
        return AUD_ERR_FORMAT;

    if (tag == TAG_EXTENSIBLE || tag == TAG_PCM || tag == TAG_FLOAT) {
        unsigned int kind = tag;
        if (tag == TAG_EXTENSIBLE) {
            kind = subFormat(fmt);
            if (kind == 0)
                return AUD_ERR_FORMAT;
            // The extensible record is kept at its full 40 bytes, as the sub-format lies beyond
            // the 18 bytes kept for plain ones.
            std::memcpy(wav->mFormat, fmt, FORMAT_BYTES);
            wf->channelmask = readLE32(fmt + 20);
        } else
            std::memcpy(wav->mFormat, fmt, 18);
        // Float is accepted at 32 bits alone. A bit count of 0 also ends up as format 0, so it is
        // turned away before the division by `bits`.
        wf->format = kind == TAG_FLOAT ? (bits == 32 ? 5 : 0) : pcmFormat(bits);
        if (wf->format == 0)
            return AUD_ERR_FORMAT;
        // Replaces any 'fact' count with what the data really holds: 176400 bytes of 16-bit stereo
        // are 176400 * 8 / 16 / 2 = 44100 samples.
        wf->lengthpcm = static_cast<unsigned int>(uint64_t(wf->lengthbytes) * 8 / bits / channels);
    } else if (tag == TAG_IMAADPCM || tag == TAG_IMAADPCM_ALT) {
        const unsigned int blockAlign = wavBlockAlign(fmt);
        const unsigned int samplesPerBlock = readLE16(fmt + 18);
        // Also refuses a block size of 0, which the next computation divides by.
        if (!imaBlockFits(blockAlign, samplesPerBlock, channels))
            return AUD_ERR_FORMAT;
        // The 'fact' count is a claim: the blocks the data holds bound it
        // before a sample is sized from it.
        const uint64_t blocks = (uint64_t(wf->lengthbytes) + blockAlign - 1) / blockAlign;
        // The blocks are rounded up: 700 bytes in 256-byte blocks count as 3, which at 505 samples
        // each caps the claim at 1515.
        if (wf->lengthpcm > blocks * samplesPerBlock)
            wf->lengthpcm = static_cast<unsigned int>(blocks * samplesPerBlock);
        std::memcpy(wav->mFormat, fmt, 18);
        // Format 7 keeps the data compressed for the codec pool; format 2 is the 16-bit PCM that
        // decoding yields.
        wf->format = (mode & MODE_COMPRESSEDSAMPLE) ? 7 : 2;
        // The copied record is rewritten to describe the decoded sound. Stereo at 44100 Hz gets 16
        // bits, 4 bytes per frame and 176400 bytes per second.
        writeLE16(wav->mFormat, TAG_PCM);
        writeLE16(wav->mFormat + 14, 16);
        writeLE16(wav->mFormat + 12, channels * 2);
        writeLE32(wav->mFormat + 8, channels * 2 * readLE32(fmt + 4));
        wav->mSamplesPerBlock = codec->mBlockSamples = samplesPerBlock;
        if (!(mode & MODE_COMPRESSEDSAMPLE)) {
            // Room for one decoded block, the smallest amount readInternal produces: 505 mono
            // samples take 1010 bytes.
            codec->mReadAheadSize = samplesPerBlock * channels * 2;
            codec->mBlockBufferSize = blockAlign;
        }
    } else
        return AUD_ERR_FORMAT;

    if (codec->mBlockBufferSize) {
        // More than two channels gather each channel's words behind the block.
        const unsigned int room = codec->mBlockBufferSize * (channels > 2 ? 2 : 1);
        codec->mBlockBuffer = AUD_Alloc(room);
        if (!codec->mBlockBuffer)
            return AUD_ERR_MEMORY;
        // Tells closeInternal to free the buffer; pool units borrow theirs and leave this false.
        wav->mOwnsBlockBuffer = true;
    }
    if (codec->mReadAheadSize) {
        codec->mReadAheadMemory = AUD_Alloc(codec->mReadAheadSize);
        if (!codec->mReadAheadMemory)
            return AUD_ERR_MEMORY;
        codec->mReadAhead = static_cast<unsigned char*>(codec->mReadAheadMemory);
    }

    wf->channels = static_cast<int>(channels);
    wf->frequency = static_cast<int>(readLE32(fmt + 4));
    wf->blockalign = static_cast<int>(wavBlockAlign(fmt));
    wf->loopstart = wav->mLoopStart;
    wf->loopend = wav->mLoopEnd;
    // Without a sampler loop both values are 0 and the sound is not marked as looping.
    if (wf->loopend > wf->loopstart)
        wf->mode |= MODE_LOOP_NORMAL;
    state->waveformat = wf;

    if (wf->format == 7) {
        if (channels > 2)
            return AUD_ERR_TOOMANYCHANNELS;
        // Set after the allocation step above, so no buffer is made for a sound that stays
        // compressed. The size is still needed by setPositionInternal to turn samples into block
        // offsets.
        codec->mBlockBufferSize = wavBlockAlign(fmt);
        result = setUpCodecPool(codec, wav->mSamplesPerBlock);
        if (result != AUD_OK)
            return result;
    }
    state->numsubsounds = 0;
    return AUD_OK;
}

// Readies the pool units that decode compressed samples. The first such sound creates the pool and
// prepares its units; each call then gives a read-ahead buffer to units that have none. A host
// without the needed pool functions cannot play these sounds, which is answered with
// AUD_ERR_NEEDSSOFTWARE.
AUD_RESULT CodecWav::setUpCodecPool(Codec* codec, unsigned int samplesPerBlock)
{
    const CodecHost* host = CodecHost_Get();
    if (!host || !host->codecPoolCount || !host->codecPoolCodec || !host->initCodecPool)
        return AUD_ERR_NEEDSSOFTWARE;
    SystemI* system = codec->mSystem;
    if (host->codecPoolCount(system, CODEC_POOL_IMAADPCM) == 0) {
        int units = host->maxPoolCodecs ? host->maxPoolCodecs(system, CODEC_POOL_IMAADPCM) : 0;
        const AUD_RESULT result =
            host->initCodecPool(system, CODEC_POOL_IMAADPCM, ADPCM_UNIT_SAMPLES, units ? units : DEFAULT_POOL_UNITS);
        if (result != AUD_OK)
            return result;
        void* shared = host->adpcmSharedBlock ? host->adpcmSharedBlock(system) : nullptr;
        for (int i = 0, n = host->codecPoolCount(system, CODEC_POOL_IMAADPCM); i < n; ++i) {
            Codec* unit = host->codecPoolCodec(system, CODEC_POOL_IMAADPCM, i);
            if (!unit)
                continue;
            CodecWav* unitWav = of(unit);
            std::memset(unitWav->mFormatStorage, 0, sizeof(unitWav->mFormatStorage));
            // A unit opens no file, so it gets a minimal format record in its own storage. The tag
            // is enough to send readInternal down the ADPCM path.
            writeLE16(unitWav->mFormatStorage, TAG_IMAADPCM);
            unitWav->mFmt = unitWav->mFormatStorage;
            // All units decode from one block buffer supplied by the host, so none of them may
            // free it. If the host supplies none, readInternal refuses to decode.
            unit->mBlockBuffer = shared;
            unitWav->mOwnsBlockBuffer = false;
        }
    }
    for (int i = 0, n = host->codecPoolCount(system, CODEC_POOL_IMAADPCM); i < n; ++i) {
        Codec* unit = host->codecPoolCodec(system, CODEC_POOL_IMAADPCM, i);
        // Units that already have a buffer keep it.
        if (!unit || unit->mReadAhead)
            continue;
        // Four bytes per sample cover two 16-bit channels, the most a compressed sound may have:
        // 505 samples take 2020 bytes.
        unit->mReadAheadMemory = AUD_Alloc(samplesPerBlock * 4);
        if (!unit->mReadAheadMemory)
            return AUD_ERR_MEMORY;
        unit->mReadAhead = static_cast<unsigned char*>(unit->mReadAheadMemory);
        unit->mReadAheadSize = samplesPerBlock * 4;
    }
    return AUD_OK;
}

AUD_RESULT CodecWav::closeInternal(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecWav* wav = of(codec);
    // Frees the format record, and the cue array unless a sound has taken it over.
    wav->release();
    if (codec->mOwnWaveFormats)
        AUD_Free(codec->mOwnWaveFormats);
    codec->mOwnWaveFormats = nullptr;
    state->waveformat = nullptr;
    // A borrowed block buffer is merely forgotten by the line after this.
    if (wav->mOwnsBlockBuffer)
        freeBlock(&codec->mBlockBuffer);
    codec->mBlockBuffer = nullptr;
    wav->mOwnsBlockBuffer = false;
    freeBlock(&codec->mReadAheadMemory);
    // This pointer refers to the same memory as mReadAheadMemory, which has just been freed.
    codec->mReadAhead = nullptr;
    codec->mReadAheadSize = 0;
    return AUD_OK;
}

// Decodes the block in the codec's block buffer into interleaved 16-bit samples. One and two
// channels have decoders of their own; with more, each channel's words are gathered into a
// contiguous block and decoded as mono.
AUD_RESULT CodecWav::decodeBlock(Codec* codec, short* out, int channels)
{
    const unsigned char* block = static_cast<const unsigned char*>(codec->mBlockBuffer);
    const unsigned int blockSize = codec->mBlockBufferSize;
    const unsigned int samples = codec->mBlockSamples;
    if (channels == 1)
        return decodeIMAADPCMChannel(block, out, 1, blockSize, samples, 1);
    if (channels == 2)
        return decodeIMAADPCMStereo(block, out, 1, blockSize, samples);
    // Word k of the block belongs to channel k mod channels.
    const unsigned int words = blockSize / static_cast<unsigned int>(channels) / 2;
    // The second half of the buffer, which openInternal allocates at double size for more than two
    // channels.
    unsigned char* part = static_cast<unsigned char*>(codec->mBlockBuffer) + blockSize;
    for (int k = 0; k < channels; ++k) {
        // With 3 channels, channel 1 takes words 1, 4, 7 and so on.
        for (unsigned int j = 0; j < words; ++j)
            std::memcpy(part + j * 2, block + (k + j * static_cast<unsigned int>(channels)) * 2, 2);
        // Starts at the channel's own slot and advances by the channel count, which leaves the
        // output interleaved.
        const AUD_RESULT result = decodeIMAADPCMChannel(part, out + k, 1, words * 2, samples, channels);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

// Delivers audio from the current file position. PCM requests may have any size, while ADPCM
// yields exactly one decoded block per call. `read` may be null and is set to 0 before any file
// access.
AUD_RESULT CodecWav::readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !buffer)
        return AUD_ERR_INVALID_PARAM;
    CodecWav* wav = of(codec);
    File* file = codecFile(codec);
    const AUD_CODEC_WAVEFORMAT* wf = state->waveformat;
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    if (!file || !wav->mFmt)
        return AUD_ERR_INTERNAL;
    const unsigned int tag = wavFormatTag(wav->mFmt);
    unsigned int position = 0;
    AUD_RESULT result = file->tell(&position);
    if (result != AUD_OK)
        return result;
    // With no wave format attached there is no known end, so the largest value switches the limit
    // off.
    const uint64_t end = wf ? uint64_t(codec->mDataStart) + wf->lengthbytes : ~uint64_t(0);

    if (tag == TAG_PCM || tag == TAG_FLOAT || tag == TAG_EXTENSIBLE) {
        if (!wf)
            return AUD_ERR_INTERNAL;
        if (position >= end)
            return AUD_ERR_FILE_EOF;
        // A request for 1000 bytes with 300 left delivers 300 together with AUD_ERR_FILE_EOF, so
        // callers must use the count even when that result comes back.
        const bool clipped = uint64_t(position) + size > end;
        const unsigned int want = clipped ? static_cast<unsigned int>(end - position) : size;
        const unsigned int bits = wavBits(wav->mFmt);
        unsigned int got = 0;
        if (bits == 16) {
            // Read as 2-byte elements, so the count comes back in samples and is doubled to bytes.
            result = file->read(buffer, 2, want / 2, &got);
            got *= 2;
        } else {
            result = file->read(buffer, 1, want, &got);
            // WAVE stores 8-bit samples unsigned around 0x80. Flipping the top bit makes them
            // signed, so that silence becomes 0.
            if (bits == 8)
                for (unsigned int i = 0; i < got; ++i)
                    static_cast<unsigned char*>(buffer)[i] ^= 0x80;
        }
        *read = got;
        return clipped ? AUD_ERR_FILE_EOF : result;
    }

    if (tag == TAG_IMAADPCM || tag == TAG_IMAADPCM_ALT) {
        const int channels = wf ? wf->channels : static_cast<int>(wavChannels(wav->mFmt));
        const unsigned int blockSize = codec->mBlockBufferSize;
        const uint64_t produced =
            uint64_t(codec->mBlockSamples) * static_cast<unsigned int>(channels > 0 ? channels : 0) * 2;
        // A block cannot be decoded in part, so the caller's buffer must hold all of it. This also
        // catches a zero block size or sample count.
        if (channels <= 0 || produced == 0 || produced > size || !codec->mBlockBuffer || blockSize == 0)
            return AUD_ERR_INVALID_PARAM;
        // Only whole blocks of the data chunk are audio.
        if (position >= end || end - position < blockSize)
            return AUD_ERR_FILE_EOF;
        result = file->read(codec->mBlockBuffer, 1, blockSize, nullptr);
        if (result != AUD_OK)
            return result;
        short* out = static_cast<short*>(buffer);
        // A block that cannot be decoded plays as silence of the same length, which keeps the
        // timing of what follows.
        if (wav->decodeBlock(codec, out, channels) != AUD_OK)
            std::memset(out, 0, static_cast<size_t>(produced));
        *read = static_cast<unsigned int>(produced);
        return AUD_OK;
    }
    return AUD_ERR_PLUGIN_MISSING;
}

// Seeks in two steps: the file goes to the nearest block or frame boundary at or before the
// target, then the rest is decoded and thrown away. Raw byte positions skip the second step and
// count from the start of the data.
AUD_RESULT CodecWav::setPositionInternal(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int unit)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    File* file = codecFile(codec);
    const AUD_CODEC_WAVEFORMAT* wf = state->waveformat;
    if (!file || !wf)
        return AUD_ERR_INTERNAL;
    if (unit == AUD_TIMEUNIT_RAWBYTES)
        return file->seek(static_cast<int>(uint64_t(codec->mDataStart) + position), 0);
    if (unit != AUD_TIMEUNIT_PCM)
        return AUD_ERR_FORMAT;
    if (position == 0)
        return file->seek(static_cast<int>(codec->mDataStart), 0);
    if (wf->format > 12)
        return AUD_ERR_FORMAT;

    // `byte` is where the file goes inside the data, and `reachedSamples` is the sample found
    // there.
    uint64_t byte = 0, reachedSamples = 0;
    const CodecWav* wav = of(codec);
    const unsigned int tag = wav->mFmt ? wavFormatTag(wav->mFmt) : 0;
    if ((tag == TAG_IMAADPCM || tag == TAG_IMAADPCM_ALT) && codec->mBlockSamples && codec->mBlockBufferSize) {
        // Every block holds the same number of samples, whatever the "fact"
        // count says about the padding of the last one.
        const uint64_t block = position / codec->mBlockSamples;
        // Sample 1200 with 505-sample blocks of 256 bytes falls in block 2: byte 512, sample 1010,
        // leaving 190 samples to discard.
        byte = block * codec->mBlockBufferSize;
        reachedSamples = block * codec->mBlockSamples;
    } else if (wf->lengthpcm) {
        // Multiplied in 64 bits before dividing, then rounded down to a whole frame so that
        // reading does not start in the middle of one.
        byte = uint64_t(position) * wf->lengthbytes / wf->lengthpcm;
        if (wf->blockalign > 0)
            byte -= byte % static_cast<unsigned int>(wf->blockalign);
        reachedSamples = wf->lengthbytes ? byte * wf->lengthpcm / wf->lengthbytes : 0;
    }

    const unsigned int channels = static_cast<unsigned int>(wf->channels > 0 ? wf->channels : 0);
    auto decodedBytes = [&](uint64_t samples) -> uint64_t {
        if (wf->format >= 10)
            return samples;
        return uint64_t(Codec::samplesToBytes(static_cast<unsigned int>(samples), wf->format)) * channels;
    };
    const uint64_t target = decodedBytes(position);
    const uint64_t reached = decodedBytes(reachedSamples);
    const uint64_t at = uint64_t(codec->mDataStart) + byte;
    AUD_RESULT result = file->seek(at > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(at), 0);
    if (result != AUD_OK)
        return result;

    // Counted in decoded bytes: 190 samples of 16-bit mono are 380 bytes.
    uint64_t skip = target > reached ? target - reached : 0;
    unsigned char scratch[SEEK_PIECE];
    while (skip) {
        const unsigned int piece = skip < SEEK_PIECE ? static_cast<unsigned int>(skip) : SEEK_PIECE;
        unsigned int got = 0;
        // Goes through the codec's general read, because readInternal refuses an ADPCM request
        // smaller than a decoded block.
        result = codec->read(scratch, piece, &got);
        if (result != AUD_OK)
            return result;
        // A read that succeeds with no data would otherwise repeat forever.
        if (got == 0)
            break;
        skip -= got;
    }
    return AUD_OK;
}

// Turns the cue points into sync points of the new sound. Without cues, a sound or the host
// functions, it succeeds and leaves the array with the codec, where close frees it.
AUD_RESULT CodecWav::soundCreateInternal(AUD_CODEC_STATE* state, int, void* sound)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecWav* wav = of(codec);
    const CodecHost* host = CodecHost_Get();
    if (!wav->mCues || !sound || !host || !host->addSyncPoint || !host->adoptSyncPoints)
        return AUD_OK;
    AUD_RESULT first = AUD_OK;
    for (int i = 0; i < wav->mCueCount; ++i) {
        CodecSyncPoint& cue = wav->mCues[i];
        const AUD_RESULT result = host->addSyncPoint(sound, cue.offset, AUD_TIMEUNIT_PCM, cue.name, &cue, 0);
        // The first error is kept for the caller, but the remaining points are still added.
        if (first == AUD_OK)
            first = result;
    }
    if (host->renumberSyncPoints)
        host->renumberSyncPoints(sound);
    // Records may be linked in already, so the sound owns the array either way.
    const AUD_RESULT adopted = host->adoptSyncPoints(sound, wav->mCues);
    // Keeps release() from freeing an array that now belongs to the sound.
    wav->mCues = nullptr;
    wav->mCueCount = 0;
    return first != AUD_OK ? first : adopted;
}

AUD_RESULT CodecWav::canPointCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    const unsigned char* fmt = of(codec)->mFmt;
    if (!fmt)
        return AUD_ERR_MEMORY_CANTPOINT;
    const unsigned int tag = wavFormatTag(fmt);
    const bool plain = tag == TAG_PCM || tag == TAG_FLOAT || (tag == TAG_EXTENSIBLE && subFormat(fmt) != 0);
    // Data can be used in place if reading would not alter it. That rules out ADPCM, which has to
    // be decoded, and 8-bit PCM, whose sign bit is flipped.
    return plain && wavBits(fmt) != 8 ? AUD_OK : AUD_ERR_MEMORY_CANTPOINT;
}

}  // namespace AUD
