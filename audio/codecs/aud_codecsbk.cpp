/*
 * Opens SBK4 sound banks and plays the subsounds kept from them. openInternal checks the bank
 * header, has takeBlock fetch the block of subsound headers, and lets walk turn that block into
 * per-subsound offsets before the player is set up. The wave format, seek and sound creation
 * callbacks then read their fields straight out of the block through those offsets. Callers number
 * subsounds by their place among the kept ones, which differs from the stored number when an
 * inclusion list was given. Sample data go through mPlayer, which setPositionInternal aims at one
 * subsound's bytes and readInternal draws from.
 */
#include "audio/codecs/aud_codecsbk.h"

#include <cstring>
#include <initializer_list>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_soundcreateinfo.h"

namespace AUD {

namespace {

// Bits of the open mode the caller passes in. They share values with bits of the per-subsound mode
// word below (0x200 is in both), so the two words must not be tested with each other's constants.
const unsigned int MODE_SOFTWARE = 0x40;
const unsigned int MODE_STREAM = 0x80;
const unsigned int MODE_COMPRESSED = 0x200;

// Bits of the mode word at offset 48 of a full subsound header.
const unsigned int SAMPLE_LOOP_NORMAL = 0x2;
const unsigned int SAMPLE_LOOP_BIDI = 0x4;
const unsigned int SAMPLE_PCM8 = 0x8;
const unsigned int SAMPLE_PCM16 = 0x10;
const unsigned int SAMPLE_MPEG = 0x200;
const unsigned int SAMPLE_LAYOUT_A = 0x400;
const unsigned int SAMPLE_LAYOUT_B = 0x800;
const unsigned int SAMPLE_UNNAMED_SYNC = 0x4000;
const unsigned int SAMPLE_LAYOUT_C = 0x10000;
const unsigned int SAMPLE_FLOAT = 0x200000;
const unsigned int SAMPLE_IMAADPCM = 0x400000;
const unsigned int SAMPLE_IMA_STANDARD_STEREO = 0x20000000;
const unsigned int SAMPLE_HAS_SYNC = 0x80000000u;
// One of these bits in a kept subsound fails the whole open with a format error; a subsound the
// inclusion list leaves out may carry them.
const unsigned int SAMPLE_REFUSED = 0x8000 | 0x800000 | 0x1000000 | 0x2000000 | 0x8000000;

// Bits of the bank's own mode word, at offset 20 of the bank header.
const unsigned int BANK_REFUSED = 0x1;
const unsigned int BANK_COMPACT = 0x2;
const unsigned int BANK_BIG_ENDIAN = 0x8;
const unsigned int BANK_OUTPUT_CHECK = 0x10;
const unsigned int BANK_PAD2 = 0x20;
const unsigned int BANK_PAD4 = 0x40;

// The name field fills offsets 2 to 31 of a full header, between the 16-bit header size and the
// length in samples at 32.
const unsigned int NAME_BYTES = 30;

// Data sizes are padded to 32 bytes in the file: 1 and 32 both take 32 bytes, 33 takes 64.
unsigned int roundUp32(unsigned int n)
{
    return (n + 31) & ~31u;
}

// The tests run in a fixed order, so a mode word with several data bits set counts as the first
// kind matched. 0 means none of the bits is set, and the wave format is then reported as 0.
int dataKindOf(unsigned int mode)
{
    if (mode & SAMPLE_PCM8)
        return BANK_PCM8;
    if (mode & SAMPLE_PCM16)
        return BANK_PCM16;
    if (mode & SAMPLE_FLOAT)
        return BANK_FLOAT;
    if (mode & SAMPLE_IMAADPCM)
        return BANK_IMAADPCM;
    if (mode & SAMPLE_MPEG)
        return BANK_MPEG;
    return 0;
}

float readFloatLE(const unsigned char* p)
{
    const unsigned int bits = readLE32(p);
    float value;
    // The bits are copied rather than read through a cast pointer, which would break the aliasing
    // rules.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Writes the low byte first whatever the host's byte order, since the result stands in for a field
// of the bank header.
void writeLE32Into(unsigned char* p, unsigned int v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecSBK::getDescriptionEx()
{
    // Built by the lambda on the first call and kept, so each call hands out the same record.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(
            &d, "AUD SBK Codec", AUD_TIMEUNIT_PCM | AUD_TIMEUNIT_RAWBYTES, SOUND_TYPE, codecInstanceSize<CodecSBK>());
        d.open = openInternal;
        d.close = closeInternal;
        d.read = readInternal;
        d.setposition = setPositionInternal;
        d.getposition = getPositionCallback;
        d.soundcreate = soundCreateInternal;
        d.getwaveformat = getWaveFormatInternal;
        d.reset = resetCallback;
        d.canpoint = canPointCallback;
        d.getheaderid = getHeaderIdCallback;
        d.getmemoryused = getMemoryUsedCallback;
        return d;
    }();
    return &description;
}

// Takes a place among the kept subsounds and does no range check of its own; callers bound the
// index by mKept first.
unsigned int CodecSBK::modeOf(int index) const
{
    const unsigned int first = mHeaderAt[0];
    const unsigned int at = mCompact ? first : mHeaderAt[index];
    return readLE32(mBlock + at + 48);
}

// Gives the length in bytes as stored, without the padding. Offset 0 belongs to stored subsound 0,
// so testing the offset rather than the index still finds the full header when an inclusion list
// has moved the numbering. A compact entry has its byte length at 4, a full header at 36.
unsigned int CodecSBK::dataLength(int index) const
{
    const unsigned int at = mHeaderAt[index];
    // Subsound 0 of a compact bank is the full header.
    if (mCompact && at != 0)
        return readLE32(mBlock + at + 4);
    return readLE32(mBlock + at + 36);
}

// Passes over every stored header, dropped ones too, because a header's place depends on the sizes
// before it and its data's place on the lengths before it. Fills mHeaderAt, mDataAt and mSyncAt by
// kept number and leaves the widest channel count in mPlayer.widening. Damage in a dropped
// subsound still fails the open.
AUD_RESULT CodecSBK::walk(
    Codec* codec, const int* inclusion, int inclusionCount, unsigned int dataStart, unsigned int fileSize)
{
    // This must run before openInternal overwrites the count in mHeader with the number kept.
    const int stored = static_cast<int>(readLE32(mHeader + 4));
    for (int k = 0; k < inclusionCount; ++k)
        if (inclusion[k] < 0 || inclusion[k] >= stored)
            return AUD_ERR_INVALID_PARAM;
    // Offsets add up in 64 bits, so a sum beyond 4 GB is compared with the file size as it is
    // instead of wrapping to a small number.
    uint64_t running = dataStart;
    uint64_t previous = dataStart;
    unsigned int h = 0;
    int k = 0;
    int widest = 0;
    for (int i = 0; i < stored; ++i) {
        // With no list everything is kept. With one, the kept subsounds come out in stored order,
        // not list order: a list of 5, 2 makes stored 2 the first and stored 5 the second.
        bool kept = inclusionCount == 0;
        for (int n = 0; !kept && n < inclusionCount; ++n)
            kept = inclusion[n] == i;
        unsigned int length = 0;
        unsigned int channels = 0;
        unsigned int mode = 0;
        uint64_t offset = running;
        unsigned int next = 0;
        // A compact entry holds just two lengths, so channels and mode come from the full header
        // at the start of the block. With an 80-byte first header the entries lie at 80, 88, 96
        // and so on.
        if (mCompact && i > 0) {
            if (uint64_t(h) + COMPACT_HEADER_BYTES > mBlockSize)
                return AUD_ERR_FILE_BAD;
            length = readLE32(mBlock + h + 4);
            channels = readLE16(mBlock + 62);
            mode = readLE32(mBlock + 48);
            next = h + COMPACT_HEADER_BYTES;
            running += roundUp32(length);
        } else {
            if (uint64_t(h) + FULL_HEADER_BYTES > mBlockSize)
                return AUD_ERR_FILE_BAD;
            const unsigned char* header = mBlock + h;
            unsigned int size = readLE16(header);
            // A 16-bit size of 0xFFFF says that the real size is the 32-bit word at 72. That word
            // lies within the 80 bytes just checked, and a value that would have fitted in 16 bits
            // is refused.
            if (size == 0xFFFF) {
                size = readLE32(header + 72);
                if (size < 0xFFFF)
                    return AUD_ERR_UNSUPPORTED;
            }
            // A size below 80 would put the next header inside this one, and a size of 0 would
            // keep the walk on the spot.
            if (size < FULL_HEADER_BYTES || uint64_t(h) + size > mBlockSize)
                return AUD_ERR_FILE_BAD;
            length = readLE32(header + 36);
            channels = readLE16(header + 62);
            mode = readLE32(header + 48);
            // An empty name marks sharing, and running stays put so the next subsound follows the
            // shared data. From a data start of 1000, with A 100 bytes long, B unnamed and C
            // named, A and B both lie at 1000 and C at 1128.
            if (header[2] == 0) {
                // Shares the data of the subsound before it.
                if (i == 0)
                    return AUD_ERR_FILE_BAD;
                offset = previous;
            } else
                running += roundUp32(length);
            if (channels == 0)
                return AUD_ERR_FILE_BAD;
            // The optional sync block follows the 80-byte header: the tag, a count at 84 and the
            // entries from 88. The size test comes first so that tag and count can be read. A
            // header with the flag but no tag simply has no sync points.
            if (kept && (mode & SAMPLE_HAS_SYNC) && size >= FULL_HEADER_BYTES + 8 &&
                std::memcmp(header + FULL_HEADER_BYTES, "SYNC", 4) == 0) {
                const unsigned int count = readLE32(header + FULL_HEADER_BYTES + 4);
                const unsigned int stride = (mode & SAMPLE_UNNAMED_SYNC) ? 4 : 260;
                // The product is taken in 64 bits so that a huge count cannot wrap and pass. Three
                // named points need 780 bytes, hence a header of at least 868.
                if (uint64_t(count) * stride > size - FULL_HEADER_BYTES - 8)
                    return AUD_ERR_FILE_BAD;
                // Allocated at the first sync block found, so a bank without any keeps a null
                // pointer, which later code tests. An entry of 0 can mean none because a sync
                // block lies at least 80 bytes into the block.
                if (!mSyncAt)
                    mSyncAt = allocBankArray<unsigned int>(mKept);
                if (!mSyncAt)
                    return AUD_ERR_MEMORY;
                mSyncAt[k] = h + FULL_HEADER_BYTES;
            }
            next = h + size;
        }
        if ((mode & SAMPLE_REFUSED) && kept)
            return AUD_ERR_FORMAT;
        // MPEG with more than two channels opens as a stream only.
        if (kept && (mode & SAMPLE_MPEG) && channels > 2 && !(mMode & MODE_STREAM))
            return AUD_ERR_TOOMANYCHANNELS;
        // Data that would run past the end of the file are damage.
        if (fileSize != File::LENGTH_UNKNOWN && offset + length > fileSize)
            return AUD_ERR_FILE_BAD;
        if (kept) {
            // Keeps the writes below inside arrays that were sized for mKept entries.
            if (k >= mKept)
                return AUD_ERR_INVALID_PARAM;
            mHeaderAt[k] = h;
            mDataAt[k] = static_cast<unsigned int>(offset);
            if (static_cast<int>(channels) > widest)
                widest = static_cast<int>(channels);
            ++k;
        }
        previous = offset;
        h = next;
    }
    // Catches a list that names a subsound twice: 3, 3 asks for two but keeps one.
    if (k != mKept)
        return AUD_ERR_INVALID_PARAM;
    // openInternal checks this count and sizes the decoder by it; soundCreateInternal later
    // replaces it for banks that are not streams.
    mPlayer.widening = widest;
    (void)codec;
    return AUD_OK;
}

// Leaves the header block in mBlock, either borrowed from the shared entry or read here, and the
// file position behind it in both cases.
AUD_RESULT CodecSBK::takeBlock(File* file, unsigned int version)
{
    // Banks opened at once share the block read by the first of them.
    unsigned char key[HEADER_BYTES];
    std::memcpy(key, mHeader, HEADER_BYTES);
    // The kept count replaces the stored count in the key, so opens of one bank that keep
    // different numbers of subsounds get different keys.
    writeLE32Into(key + 4, static_cast<unsigned int>(mKept));
    bool hashed = false;
    // Notes whether bytes 32 to 47 hold anything but zeros; together with the version this is
    // passed on to the join.
    for (unsigned int i = 32; i < HEADER_BYTES; ++i)
        hashed = hashed || mHeader[i] != 0;
    bool joined = false;
    mShared = joinSharedBankHeader(SHARED_SBK4, key, HEADER_BYTES, hashed && version >= 0x00040000, &joined);
    if (!mShared)
        return AUD_ERR_MEMORY;
    // An entry can be joined before its maker has handed over a block, or can hold one of another
    // size. Such a bank falls through and reads a copy of its own.
    if (joined && mShared->block && mShared->blockSize == mBlockSize) {
        mBlock = mShared->block;
        mOwnsBlock = false;
        return file->seek(static_cast<int>(mBlockSize), 1);
    }
    mBlock = static_cast<unsigned char*>(AUD_Alloc(mBlockSize));
    if (!mBlock)
        return AUD_ERR_MEMORY;
    // Set before the read, so that a block left behind by a failed read still counts as this
    // bank's own.
    mOwnsBlock = true;
    unsigned int got = 0;
    AUD_RESULT result = file->read(mBlock, 1, mBlockSize, &got);
    // A read that ends early without an error is damage too; walk would otherwise parse bytes that
    // were never filled in.
    if (result == AUD_ERR_FILE_EOF || (result == AUD_OK && got < mBlockSize))
        return AUD_ERR_FILE_BAD;
    if (result != AUD_OK)
        return result;
    // Only the entry's maker hands its block over, and from then on the block is the entry's. A
    // bank that joined but had to read keeps its copy.
    if (!joined) {
        giveSharedBankBlock(mShared, mBlock, mBlockSize);
        mOwnsBlock = false;
    }
    return AUD_OK;
}

// The steps depend on each other: the header checks come first, walk needs the block from
// takeBlock, the channel check needs the count walk leaves in widening, and the decoder set-up
// needs the data kinds gathered after that. The caller's record is changed only once all have
// succeeded.
AUD_RESULT CodecSBK::openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK* bank = of(codec);
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    unsigned int got = 0;
    result = file->read(bank->mHeader, 1, HEADER_BYTES, &got);
    if (result != AUD_OK)
        return result;
    if (got < HEADER_BYTES)
        return AUD_ERR_FILE_BAD;
    if (std::memcmp(bank->mHeader, "SBK4", 4) != 0)
        return AUD_ERR_FORMAT;
    const unsigned int version = readLE32(bank->mHeader + 16);
    if (version <= 0x00030000)
        return AUD_ERR_VERSION;
    bank->mBankMode = readLE32(bank->mHeader + 20);
    // The first flag wins when a bank sets both.
    if (bank->mBankMode & BANK_PAD2)
        codec->mFlags |= MPEG_FLAG_PAD2;
    else if (bank->mBankMode & BANK_PAD4)
        codec->mFlags |= MPEG_FLAG_PAD4;
    codec->mFlags |= MPEG_FLAG_SBK_FRAMES;
    // The cast makes counts above 0x7FFFFFFF negative, so the test below refuses them along with
    // 0.
    const int stored = static_cast<int>(readLE32(bank->mHeader + 4));
    if (stored < 1)
        return AUD_ERR_FILE_BAD;
    auto* info = static_cast<AUD_SOUND_CREATEINFO*>(createinfo);
    // A list counts only if its length equals numsubsounds. On a mismatch it is ignored and all
    // subsounds are kept, with no error.
    const bool including =
        info && info->inclusionlist && info->inclusionlistnum > 0 && info->inclusionlistnum == info->numsubsounds;
    bank->mKept = including ? info->inclusionlistnum : stored;
    if (bank->mBankMode & BANK_REFUSED)
        return AUD_ERR_FORMAT;
    if ((bank->mBankMode & BANK_OUTPUT_CHECK) && (mode & (MODE_SOFTWARE | MODE_STREAM)))
        return AUD_ERR_FORMAT;
    bank->mCompact = (bank->mBankMode & BANK_COMPACT) != 0;
    bank->mMode = mode;

    // Everything the header counts must lie inside the file.
    unsigned int fileSize = File::LENGTH_UNKNOWN;
    // A size that cannot be had is no failure; the checks against the file's length are then
    // skipped.
    if (file->getSize(&fileSize) != AUD_OK)
        fileSize = File::LENGTH_UNKNOWN;
    bank->mBlockSize = readLE32(bank->mHeader + 8);
    const unsigned int headerRoom = version >= 0x00040000 ? HEADER_BYTES : 24;
    if (fileSize != File::LENGTH_UNKNOWN && uint64_t(bank->mBlockSize) + HEADER_BYTES > fileSize)
        return AUD_ERR_FILE_BAD;
    // Eight bytes is the least a stored subsound can take, so this bounds the stored count by the
    // block size before the loops and arrays use it: 1000 subsounds need a block of at least 8000
    // bytes. The first header must also fit in full.
    if (uint64_t(stored) * COMPACT_HEADER_BYTES > bank->mBlockSize || bank->mBlockSize < FULL_HEADER_BYTES)
        return AUD_ERR_FILE_BAD;
    bank->mHeaderAt = allocBankArray<unsigned int>(bank->mKept);
    bank->mDataAt = allocBankArray<unsigned int>(bank->mKept);
    if (!bank->mHeaderAt || !bank->mDataAt)
        return AUD_ERR_MEMORY;
    result = bank->takeBlock(file, version);
    if (result != AUD_OK)
        return result;
    codec->mDataStart = bank->mBlockSize + headerRoom;
    result = bank->walk(codec, including ? info->inclusionlist : nullptr, including ? info->inclusionlistnum : 0,
        codec->mDataStart, fileSize);
    if (result != AUD_OK)
        return result;

    result = checkBankChannels(codec, mode, bank->mPlayer.widening);
    if (result == AUD_OK && (bank->mBankMode & BANK_OUTPUT_CHECK))
        result = checkBankOutput(codec, mode);
    if (result != AUD_OK)
        return result;

    // A set of bits, 1 for IMA ADPCM and 2 for MPEG, so a bank with both gives 3. PCM and float
    // add nothing.
    int kinds = 0;
    bool interleavedStereo = false;
    for (int k = 0; k < bank->mKept; ++k) {
        const unsigned int sampleMode = bank->modeOf(k);
        const int kind = dataKindOf(sampleMode);
        kinds |= kind == BANK_MPEG ? 2 : (kind == BANK_IMAADPCM ? 1 : 0);
        const unsigned char* header = bank->mBlock + (bank->mCompact ? bank->mHeaderAt[0] : bank->mHeaderAt[k]);
        interleavedStereo = interleavedStereo ||
            (kind == BANK_IMAADPCM && readLE16(header + 62) == 2 && !(sampleMode & SAMPLE_IMA_STANDARD_STEREO));
    }
    // The mixer's units decode stereo IMA ADPCM in the WAVE layout only.
    if ((mode & MODE_COMPRESSED) && interleavedStereo)
        return AUD_ERR_FORMAT;
    bank->mPlayer.bigEndian = (bank->mBankMode & BANK_BIG_ENDIAN) != 0;
    // The compressed set-up needs something compressed to work on; a bank of PCM or float alone
    // goes to the ordinary player even when the caller asked for compressed samples. There MPEG
    // wins over IMA ADPCM, so kinds of 3 prepares for MPEG.
    if ((mode & MODE_COMPRESSED) && !(mode & MODE_STREAM) && kinds)
        result = setUpCompressed(codec, bank->mPlayer.widening, kinds);
    else
        // A bank that mixes formats gets room for the largest decoded block.
        result = bank->mPlayer.prepare(codec, (kinds & 2) ? BANK_MPEG : ((kinds & 1) ? BANK_IMAADPCM : BANK_PCM16),
            codec->mFlags & (MPEG_FLAG_PAD2 | MPEG_FLAG_PAD4));
    if (result != AUD_OK)
        return result;
    finishSharedBankHeader(bank->mShared);
    state->numsubsounds = bank->mKept;
    // From here the header's count is the kept one. The list in the caller's record is cleared on
    // success only, so a failed open leaves it as it was.
    if (including) {
        writeLE32Into(bank->mHeader + 4, static_cast<unsigned int>(bank->mKept));
        info->inclusionlist = nullptr;
        info->inclusionlistnum = 0;
    }
    return AUD_OK;
}

AUD_RESULT CodecSBK::closeInternal(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK* bank = of(codec);
    bank->mPlayer.release(codec);
    releaseBankHeader(
        SHARED_SBK4, bank->mShared, bank->mBlock, bank->mOwnsBlock, bank->mHeaderAt, bank->mDataAt, bank->mSyncAt);
    // With no subsounds left, a later call that names one fails its range check.
    bank->mKept = 0;
    return AUD_OK;
}

// Builds the record afresh from the header block on each call; setPositionInternal relies on it
// for the byte length it hands to the player.
AUD_RESULT CodecSBK::getWaveFormatInternal(AUD_CODEC_STATE* state, int index, AUD_CODEC_WAVEFORMAT* wf)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !wf)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK* bank = of(codec);
    if (index < 0 || index >= bank->mKept || !bank->mBlock)
        return AUD_ERR_INVALID_PARAM;
    *wf = AUD_CODEC_WAVEFORMAT {};
    const unsigned char* first = bank->mBlock + bank->mHeaderAt[0];
    const unsigned char* header = bank->mCompact ? first : bank->mBlock + bank->mHeaderAt[index];
    const unsigned int mode = readLE32(header + 48);
    wf->mode = 0x40;
    std::memcpy(wf->name, header + 2, NAME_BYTES);
    wf->channels = static_cast<int>(readLE16(header + 62));
    wf->frequency = static_cast<int>(readLE32(header + 52));
    wf->lengthbytes = bank->dataLength(index);
    // A compact entry begins with its own length in samples.
    const bool compactEntry = bank->mCompact && bank->mHeaderAt[index] != 0;
    wf->lengthpcm = compactEntry ? readLE32(bank->mBlock + bank->mHeaderAt[index]) : readLE32(header + 32);
    // A compact entry has no loop points of its own. They stay 0 here and become a loop over the
    // whole sound below.
    if (!bank->mCompact) {
        wf->mode |= mode & (SAMPLE_LOOP_NORMAL | SAMPLE_LOOP_BIDI);
        wf->loopstart = static_cast<int>(readLE32(header + 40));
        wf->loopend = static_cast<int>(readLE32(header + 44));
    }
    // An empty or reversed loop becomes the whole sound: 1000 samples loop from 0 to 999.
    if (wf->loopstart >= wf->loopend) {
        wf->loopstart = 0;
        wf->loopend = static_cast<int>(wf->lengthpcm) - 1;
    }
    const int kind = dataKindOf(mode);
    wf->format = kind ? compressedWaveFormat(kind, bank->mMode, &wf->mode) : 0;
    // An MPEG loop start moves back to a multiple of 576 samples: 1000 becomes 576 and 500 becomes
    // 0. The end stays where it is.
    if (wf->format == FORMAT_MPEG && wf->loopstart > 0)
        wf->loopstart -= wf->loopstart % 576;
    wf->blockalign = codecBlockAlign(wf->format, wf->channels);
    // If several layout bits are set, C goes before B and B before A. Without one, six channels
    // get the six lowest speaker bits, four get bits 0, 1, 4 and 5, and other counts get 0.
    if (mode & SAMPLE_LAYOUT_C)
        wf->channelmask = 0x40000000;
    else if (mode & SAMPLE_LAYOUT_B)
        wf->channelmask = 0x20000000;
    else if (mode & SAMPLE_LAYOUT_A)
        wf->channelmask = 0x10000000;
    else
        wf->channelmask = wf->channels == 6 ? 0x3F : (wf->channels == 4 ? 0x33 : 0);
    return AUD_OK;
}

AUD_RESULT CodecSBK::readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    return of(codec)->mPlayer.read(codec, buffer, size, read);
}

AUD_RESULT CodecSBK::setPositionInternal(AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK* bank = of(codec);
    // A numsubsounds of 0 in the state sets no limit; mKept applies in either case.
    if (subsound < 0 || (state->numsubsounds != 0 && subsound >= state->numsubsounds) || subsound >= bank->mKept)
        return AUD_ERR_INVALID_POSITION;
    AUD_CODEC_WAVEFORMAT wf;
    AUD_RESULT result = getWaveFormatInternal(state, subsound, &wf);
    if (result != AUD_OK)
        return result;
    const unsigned int mode = bank->modeOf(subsound);
    // mDataAt already counts from the start of the file, since walk began at the data start.
    result = bank->mPlayer.seek(codec, wf, bank->mDataAt[subsound], wf.lengthbytes, dataKindOf(mode),
        (mode & SAMPLE_IMA_STANDARD_STEREO) != 0, position, unit);
    // Changed only after a successful seek, so a failed one leaves the previous subsound as the
    // current one.
    if (result == AUD_OK)
        codec->mCurrentSubsound = subsound;
    return result;
}

AUD_RESULT CodecSBK::getPositionCallback(AUD_CODEC_STATE* state, unsigned int*, unsigned int)
{
    return SoundBankPlayer::position(Codec::fromState(state));
}

// Hands the header's defaults to the new sound through the host's functions, then adds its sync
// points. A missing host, function or sound just skips that step.
AUD_RESULT CodecSBK::soundCreateInternal(AUD_CODEC_STATE* state, int subsound, void* sound)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK* bank = of(codec);
    if (subsound < 0 || subsound >= bank->mKept)
        return AUD_ERR_INVALID_PARAM;
    const unsigned int mode = bank->modeOf(subsound);
    // A compact bank's entries all take the first header's defaults.
    const unsigned char* header = bank->mBlock + (bank->mCompact ? bank->mHeaderAt[0] : bank->mHeaderAt[subsound]);
    // The player now takes this subsound's channel count in place of the bank's widest, so the
    // sound created last decides.
    if (!(bank->mMode & MODE_STREAM))
        bank->mPlayer.widening = static_cast<int>(readLE16(header + 62));
    const CodecHost* host = CodecHost_Get();
    if (sound && host && host->setSoundDefaults) {
        const int pan = static_cast<int16_t>(readLE16(header + 58));
        // The ends and the middle are given exactly, because the formula turns 128 into about
        // 0.004 instead of 0. Other values are scaled: 64 gives about -0.498.
        const float panning = pan == 0 ? -1.0f : pan == 255 ? 1.0f : pan == 128 ? 0.0f : pan / 255.0f * 2.0f - 1.0f;
        const AUD_RESULT result =
            host->setSoundDefaults(sound, static_cast<float>(static_cast<int>(readLE32(header + 52))),
                readLE16(header + 56) / 255.0f, panning, static_cast<int>(readLE16(header + 60)));
        if (result != AUD_OK)
            return result;
    }
    if (sound && host && host->setSound3DMinMaxDistance) {
        float minimum = readFloatLE(header + 64), maximum = readFloatLE(header + 68);
        // Equal distances are the packer's "not set".
        if (minimum == maximum)
            minimum = 1.0f, maximum = 10000.0f;
        const AUD_RESULT result = host->setSound3DMinMaxDistance(sound, minimum, maximum);
        // A sound that is not 3D turns the distances down, which is no reason to fail its
        // creation.
        if (result != AUD_OK && result != AUD_ERR_NEEDS3D)
            return result;
    }
    if (!bank->mSyncAt || !bank->mSyncAt[subsound])
        return AUD_OK;
    // The entries start after the tag and the count. walk has already made sure that count times
    // stride fits in the header.
    const unsigned char* sync = bank->mBlock + bank->mSyncAt[subsound];
    const bool named = !(mode & SAMPLE_UNNAMED_SYNC);
    return addBankSyncPoints(sound, sync + 8, readLE32(sync + 4), named ? 260 : 4, named, subsound);
}

AUD_RESULT CodecSBK::resetCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->mPlayer.reset(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecSBK::getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK* bank = of(codec);
    // Every entry of the shared list counts its 84-byte record.
    const unsigned int shared = static_cast<unsigned int>(sharedBankHeaderCount(SHARED_SBK4)) * 84;
    // Each kept subsound costs 4 bytes per offset array: ten take 80 bytes, or 120 with sync
    // offsets. The block is counted in full even if it is borrowed.
    return bank->mPlayer.reportMemory(codec, tracker,
        bank->mBlockSize + static_cast<unsigned int>(bank->mKept) * 4 * (bank->mSyncAt ? 3 : 2) + shared);
}

AUD_RESULT CodecSBK::canPointCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->mPlayer.canPoint() : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecSBK::getHeaderIdCallback(AUD_CODEC_STATE* state, uint64_t* id)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !id)
        return AUD_ERR_INVALID_PARAM;
    // The id is the eight bytes at 24, low word first.
    const unsigned char* p = of(codec)->mHeader + 24;
    *id = uint64_t(readLE32(p)) | uint64_t(readLE32(p + 4)) << 32;
    return AUD_OK;
}

}  // namespace AUD
