/*
 * Opens SBK5 sound banks, whose subsounds are each described by one packed 64-bit word and a chain
 * of optional chunks. readHeader settles the header's size and leaves the file at the block,
 * takeBlock reads or borrows the block, and walk checks the chains and records where each stored
 * header lies and which stored subsound each kept one is. The later callbacks decode the same
 * block again and lean on walk's checks instead of repeating them. One data format, mCodecMode,
 * holds for the whole bank. Lengths are not stored but worked out from neighbouring data offsets,
 * so dropped subsounds still matter after the open.
 */
#include "audio/codecs/aud_codecsbk5.h"

#include <cstring>
#include <initializer_list>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_soundcreateinfo.h"

namespace AUD {

namespace {

// The MODE_ values are bits of the caller's open mode, the FLAG_ values bits of the word at 32 in
// the bank header.
const unsigned int MODE_STREAM = 0x80;
const unsigned int MODE_SOFTWARE = 0x40;
const unsigned int MODE_COMPRESSED = 0x200;
const unsigned int MODE_NO_NAMES = 0x8000000;
const unsigned int FLAG_BIG_ENDIAN = 0x1;
const unsigned int FLAG_OUTPUT_CHECK = 0x2;
// Indexed by a 4-bit field, so values 11 to 15 have no entry and must be refused before the
// lookup.
const int RATES[11] = {4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// The 2-bit field that picks from this table cannot miss it. Other channel counts come from a
// chunk of type 1.
const int CHANNELS[4] = {1, 2, 6, 8};
const unsigned int SYNC_ENTRY_BYTES = 260;

uint64_t readLE64(const unsigned char* p)
{
    // The high word is widened before the shift; shifting a 32-bit value by 32 is undefined.
    return uint64_t(readLE32(p)) | uint64_t(readLE32(p + 4)) << 32;
}

// The 4-byte head of a chunk. The size counts the body after it and not the head itself, so the
// next chunk lies 4 + size bytes on.
struct Chunk {
    bool more;
    unsigned int size;
    unsigned int type;
};

// Bit 0 says whether another chunk follows, bits 1 to 24 give the size and bits 25 to 31 the type.
// 0x06000011 is a type 3 chunk with 8 bytes of body and another chunk behind it.
Chunk chunkAt(const unsigned char* p)
{
    const unsigned int word = readLE32(p);
    return {(word & 1) != 0, (word >> 1) & 0xFFFFFF, word >> 25};
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecSBK5::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(&d, "AUD SBK 5 Codec", AUD_TIMEUNIT_PCM | AUD_TIMEUNIT_RAWBYTES, SOUND_TYPE,
            codecInstanceSize<CodecSBK5>());
        d.open = openInternal;
        d.close = closeInternal;
        d.read = readInternal;
        d.setposition = setPositionInternal;
        d.getposition = getPositionInternal;
        d.soundcreate = soundCreateInternal;
        d.getwaveformat = getWaveFormatInternal;
        d.reset = resetCallback;
        d.canpoint = canPointCallback;
        d.getheaderid = getHeaderIdCallback;
        d.getmemoryused = getMemoryUsedCallback;
        d.getcodecsetup = getCodecSetupCallback;
        return d;
    }();
    return &description;
}

// Reads and checks the bank header, works out how long it is, and leaves the file at the first
// byte after it, where takeBlock goes on reading.
AUD_RESULT CodecSBK5::readHeader(File* file)
{
    AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    result = file->read(mHeader, 1, HEADER_BYTES, nullptr);
    if (result != AUD_OK)
        return result;
    if (std::memcmp(mHeader, "SBK5", 4) != 0)
        return AUD_ERR_FORMAT;
    const unsigned int version = readLE32(mHeader + 4);
    if (version > 1)
        return AUD_ERR_FORMAT;
    unsigned int fileSize = File::LENGTH_UNKNOWN;
    result = file->getSize(&fileSize);
    if (result != AUD_OK)
        return result;
    // The sizes of the subsound headers, the name table and the data. They are added in 64 bits so
    // that large values cannot wrap and slip past the checks below.
    const uint64_t blocks = uint64_t(readLE32(mHeader + 12)) + readLE32(mHeader + 16) + readLE32(mHeader + 20);
    mHeaderSize = HEADER_BYTES;
    // A version 0 header comes in more than one length, so its size is what the file holds beyond
    // the three blocks. With an unknown file size, or in version 1, the usual length is assumed.
    if (version == 0 && fileSize != File::LENGTH_UNKNOWN) {
        // Also keeps the subtraction below from going under zero.
        if (blocks + HEADER_BYTES > fileSize)
            return AUD_ERR_FILE_BAD;
        const unsigned int rest = static_cast<unsigned int>(fileSize - blocks);
        // The long form has the id and hash four bytes further on. Copying its 24 bytes down puts
        // the id at 36 and the hash at 44 as in the short form, so getHeaderIdCallback and
        // takeBlock need not know which form was read.
        if (rest == LONG_HEADER_BYTES) {
            unsigned char longHeader[LONG_HEADER_BYTES];
            result = file->seek(0, 0);
            if (result == AUD_OK)
                result = file->read(longHeader, 1, LONG_HEADER_BYTES, nullptr);
            if (result != AUD_OK)
                return result;
            // The id sits at 40 and the hash at 48 in the long form.
            std::memcpy(mHeader + 36, longHeader + 40, 24);
        }
        mHeaderSize = rest;
    }
    // Everything the header counts must lie inside the file.
    if (fileSize != File::LENGTH_UNKNOWN && blocks + mHeaderSize > fileSize)
        return AUD_ERR_FILE_BAD;
    if (static_cast<int>(readLE32(mHeader + 8)) < 1)
        return AUD_ERR_FILE_BAD;
    return file->seek(static_cast<int>(mHeaderSize), 0);
}

// Goes from the kept number to the stored number and from there to the header's place in the
// block.
uint64_t CodecSBK5::packedOf(int kept) const
{
    return readLE64(mBlock + mStoredAt[mStoredIndex[kept]]);
}

// The 27 bits from bit 7 count units of 32 bytes, so a field of 3 means byte 96. The largest value
// still fits in 32 bits. The result is relative to the start of the data, not of the file.
unsigned int CodecSBK5::dataOffset(int stored) const
{
    return static_cast<unsigned int>((readLE64(mBlock + mStoredAt[stored]) >> 7) & 0x7FFFFFF) * 32;
}

// A subsound reaches up to the next stored one, kept or not, and the last to the end of the data,
// so the length includes padding. Offsets 0 and 96 in 160 bytes of data give lengths 96 and 64.
// Two subsounds at the same offset give the first a length of 0.
unsigned int CodecSBK5::dataLength(int stored) const
{
    const unsigned int own = dataOffset(stored);
    const unsigned int next = stored + 1 < mStored ? dataOffset(stored + 1) : readLE32(mHeader + 20);
    return next > own ? next - own : 0;
}

// Follows every stored subsound's chain, since a header's length is known only from its chunks.
// Fills mStoredAt for all of them, and mStoredIndex and mSyncAt for the kept ones, and raises
// mPlayer.widening to the widest kept channel count. Kept subsounds come out in stored order,
// whatever the order of the list.
AUD_RESULT CodecSBK5::walk(const int* inclusion, int inclusionCount)
{
    for (int n = 0; n < inclusionCount; ++n)
        if (inclusion[n] < 0 || inclusion[n] >= mStored)
            return AUD_ERR_INVALID_PARAM;
    const unsigned int dataSize = readLE32(mHeader + 20);
    unsigned int h = 0;
    int k = 0;
    for (int i = 0; i < mStored; ++i) {
        bool kept = inclusionCount == 0;
        for (int n = 0; !kept && n < inclusionCount; ++n)
            kept = inclusion[n] == i;
        if (uint64_t(h) + 8 > mBlockSize)
            return AUD_ERR_FILE_BAD;
        mStoredAt[i] = h;
        const uint64_t packed = readLE64(mBlock + h);
        int channels = CHANNELS[(packed >> 5) & 3];
        if (kept && k >= mKept)
            return AUD_ERR_INVALID_PARAM;
        h += 8;
        // The chain ends at a chunk without the more bit. Each step moves on by at least 4 bytes
        // and is checked against the block, so a chain that does not end runs into the size check.
        for (bool more = packed & 1; more;) {
            if (uint64_t(h) + 4 > mBlockSize)
                return AUD_ERR_FILE_BAD;
            const Chunk chunk = chunkAt(mBlock + h);
            if (uint64_t(h) + 4 + chunk.size > mBlockSize)
                return AUD_ERR_FILE_BAD;
            // Dropped subsounds are only stepped over; unknown or odd chunks in them do no harm to
            // the open.
            if (kept) {
                // The exact body size by type, where 0 leaves the size open, as for the sync lists
                // of types 4 and 5. getWaveFormatInternal reads the bodies without a size check
                // because of this test.
                static const unsigned int sizes[9] = {4, 1, 4, 8, 0, 0, 0, 0, 1};
                // Must come before the lookup, as the table ends at type 8.
                if (chunk.type == 6 || chunk.type == 7 || chunk.type > 8)
                    return AUD_ERR_FORMAT;
                if (sizes[chunk.type] && chunk.size != sizes[chunk.type])
                    return AUD_ERR_INTERNAL;
                if (chunk.type == 1)
                    channels = mBlock[h + 4];
                // Both kinds of sync list are noted by the offset of the chunk's head, so the type
                // can be read again later; a second list in one chain replaces the first. 0 can
                // mean none because the packed word comes before any chunk.
                if (chunk.type == 4 || chunk.type == 5) {
                    if (!mSyncAt)
                        mSyncAt = allocBankArray<unsigned int>(mKept);
                    if (!mSyncAt)
                        return AUD_ERR_MEMORY;
                    mSyncAt[k] = h;
                }
            }
            more = chunk.more;
            h += 4 + chunk.size;
        }
        if (!kept)
            continue;
        // The table has no 0, but a channel chunk can hold one.
        if (channels < 1)
            return AUD_ERR_FILE_BAD;
        if (channels > 2 && !(mMode & MODE_STREAM) && mCodecMode == BANK_MPEG)
            return AUD_ERR_TOOMANYCHANNELS;
        mStoredIndex[k++] = i;
        if (channels > mPlayer.widening)
            mPlayer.widening = channels;
    }
    // Fewer matches than list entries means that the list named a subsound twice.
    if (k != mKept)
        return AUD_ERR_INVALID_PARAM;
    // Data offsets must rise and stay inside the data.
    for (int i = 0; i < mStored; ++i) {
        // Needs a loop of its own, because it looks at the next subsound's header, whose place is
        // known only after the walk. Equal neighbours are allowed. Without this check dataLength
        // would quietly turn a falling offset into a length of 0.
        const unsigned int own = dataOffset(i);
        const unsigned int next = i + 1 < mStored ? dataOffset(i + 1) : dataSize;
        if (own > dataSize || next < own)
            return AUD_ERR_FILE_BAD;
    }
    return AUD_OK;
}

// Gets mBlock and sets mTaken to the number of bytes it holds, which tells openInternal whether
// names are behind the headers. toRead is the header block, plus the name table if the caller
// wants names.
AUD_RESULT CodecSBK5::takeBlock(File* file, unsigned int toRead)
{
    // Banks opened at once share the block (and name table) the first of them read.
    unsigned char key[HEADER_BYTES];
    std::memcpy(key, mHeader, HEADER_BYTES);
    // The kept count takes the place of the stored count in the key, so opens that keep different
    // numbers of subsounds do not match.
    for (int i = 0; i < 4; ++i)
        key[8 + i] = static_cast<unsigned char>(static_cast<unsigned int>(mKept) >> (8 * i));
    bool hashed = false;
    // Looks for a non-zero byte from 44 on, where readHeader has put the hash for both header
    // forms.
    for (unsigned int i = 44; i < HEADER_BYTES; ++i)
        hashed = hashed || mHeader[i] != 0;
    bool joined = false;
    mShared = joinSharedBankHeader(SHARED_SBK5, key, HEADER_BYTES, hashed, &joined);
    if (!mShared)
        return AUD_ERR_MEMORY;
    // The entry may hold more than the headers, since its maker may have read names too. With 800
    // bytes of headers and 200 of names, joining a block of 1000 brings the names even if this
    // caller did not want them, and joining one of 800 leaves this bank without names.
    if (joined && mShared->block && mShared->blockSize >= mBlockSize) {
        mBlock = mShared->block;
        mTaken = mShared->blockSize;
        mOwnsBlock = false;
        return file->seek(static_cast<int>(mBlockSize), 1);
    }
    // Asks for at least one byte, so a null pointer can only mean that memory ran out.
    mBlock = static_cast<unsigned char*>(AUD_Alloc(toRead ? toRead : 1));
    if (!mBlock)
        return AUD_ERR_MEMORY;
    mOwnsBlock = true;
    mTaken = toRead;
    const AUD_RESULT result = file->read(mBlock, 1, toRead, nullptr);
    if (result != AUD_OK)
        return result == AUD_ERR_FILE_EOF ? AUD_ERR_FILE_BAD : result;
    if (!joined) {
        // The entry gets the full size read, names included, which is what later joiners see in
        // mTaken.
        giveSharedBankBlock(mShared, mBlock, toRead);
        mOwnsBlock = false;
    }
    return AUD_OK;
}

// Takes the bank through header, block, walk, limits and decoder set-up in that order, each step
// using what the one before it left in the bank. The shared entry is marked finished and the
// caller's record changed only when all of them have succeeded.
AUD_RESULT CodecSBK5::openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK5* bank = of(codec);
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result == AUD_OK)
        result = bank->readHeader(file);
    if (result != AUD_OK)
        return result;
    codec->mFlags |= MPEG_FLAG_SBK_FRAMES | MPEG_FLAG_PAD4;
    bank->mStored = static_cast<int>(readLE32(bank->mHeader + 8));
    auto* info = static_cast<AUD_SOUND_CREATEINFO*>(createinfo);
    // A list whose length differs from numsubsounds is ignored, and the whole bank is kept.
    const bool including =
        info && info->inclusionlist && info->inclusionlistnum > 0 && info->inclusionlistnum == info->numsubsounds;
    bank->mKept = including ? info->inclusionlistnum : bank->mStored;
    const unsigned int flags = readLE32(bank->mHeader + 32);
    if ((flags & FLAG_OUTPUT_CHECK) && (mode & (MODE_SOFTWARE | MODE_STREAM)))
        return AUD_ERR_FORMAT;
    bank->mMode = mode;
    bank->mCodecMode = static_cast<int>(readLE32(bank->mHeader + 24));
    // The format is set once for the bank, so an unknown one is refused here, before any memory is
    // taken.
    switch (bank->mCodecMode) {
    case BANK_PCM8:
    case BANK_PCM16:
    case BANK_FLOAT:
    case BANK_IMAADPCM:
    case BANK_MPEG: break;
    default: return AUD_ERR_FORMAT;
    }
    bank->mBlockSize = readLE32(bank->mHeader + 12);
    const unsigned int nameSize = readLE32(bank->mHeader + 16);
    // Each stored subsound needs at least its 8-byte word, which bounds mStored before an array is
    // sized by it.
    if (uint64_t(bank->mStored) * 8 > bank->mBlockSize)
        return AUD_ERR_FILE_BAD;
    bank->mStoredAt = allocBankArray<unsigned int>(bank->mStored);
    bank->mStoredIndex = allocBankArray<int>(bank->mKept);
    if (!bank->mStoredAt || !bank->mStoredIndex)
        return AUD_ERR_MEMORY;
    result = bank->takeBlock(file, bank->mBlockSize + ((mode & MODE_NO_NAMES) ? 0 : nameSize));
    if (result != AUD_OK)
        return result;
    // A bank that joined another opener's block has the names that one read.
    bank->mNameSize = (mode & MODE_NO_NAMES) ? 0 : bank->mTaken - bank->mBlockSize;
    // The name table starts with one offset per stored subsound.
    if (bank->mNameSize && uint64_t(bank->mStored) * 4 > bank->mNameSize)
        bank->mNameSize = 0;
    // Counts the name table by the header's size for it, because the table takes up room in the
    // file even when it was not read.
    codec->mDataStart = bank->mHeaderSize + bank->mBlockSize + nameSize;
    result = bank->walk(including ? info->inclusionlist : nullptr, including ? info->inclusionlistnum : 0);
    if (result != AUD_OK)
        return result;
    result = checkBankChannels(codec, mode, bank->mPlayer.widening);
    if (result == AUD_OK && (flags & FLAG_OUTPUT_CHECK))
        result = checkBankOutput(codec, mode);
    if (result != AUD_OK)
        return result;
    bank->mPlayer.bigEndian = (flags & FLAG_BIG_ENDIAN) != 0;
    const int kinds = bank->mCodecMode == BANK_IMAADPCM ? 1 : (bank->mCodecMode == BANK_MPEG ? 2 : 0);
    // Only IMA ADPCM and MPEG take the compressed path, and only when not streaming; the other
    // formats go to the ordinary player whatever the caller asked for.
    if ((mode & MODE_COMPRESSED) && !(mode & MODE_STREAM) && kinds)
        result = setUpCompressed(codec, bank->mPlayer.widening, kinds);
    else
        result = bank->mPlayer.prepare(codec, bank->mCodecMode, MPEG_FLAG_PAD4);
    if (result != AUD_OK)
        return result;
    finishSharedBankHeader(bank->mShared);
    state->numsubsounds = bank->mKept;
    // The header's count becomes the kept one, while mStored keeps the old value because
    // dataLength still looks at stored neighbours. The list is cleared on success only.
    if (including) {
        for (int i = 0; i < 4; ++i)
            bank->mHeader[8 + i] = static_cast<unsigned char>(static_cast<unsigned int>(bank->mKept) >> (8 * i));
        info->inclusionlist = nullptr;
        info->inclusionlistnum = 0;
    }
    return AUD_OK;
}

AUD_RESULT CodecSBK5::closeInternal(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK5* bank = of(codec);
    bank->mPlayer.release(codec);
    releaseBankHeader(
        SHARED_SBK5, bank->mShared, bank->mBlock, bank->mOwnsBlock, bank->mStoredAt, bank->mStoredIndex, bank->mSyncAt);
    // Both counts drop to 0, so later calls that name a subsound fail their range check.
    bank->mKept = bank->mStored = 0;
    return AUD_OK;
}

// Starts from the packed word, lets the chunks override it, and then mends the loop, length and
// channel mask. Also serves as the range check for setPositionInternal and soundCreateInternal.
AUD_RESULT CodecSBK5::getWaveFormatInternal(AUD_CODEC_STATE* state, int index, AUD_CODEC_WAVEFORMAT* wf)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !wf)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK5* bank = of(codec);
    if (index < 0 || index >= bank->mKept || !bank->mBlock)
        return AUD_ERR_INVALID_PARAM;
    *wf = AUD_CODEC_WAVEFORMAT {};
    wf->mode = 0x40;
    const int stored = bank->mStoredIndex[index];
    if (bank->mNameSize) {
        const unsigned char* names = bank->mBlock + bank->mBlockSize;
        // The table begins with one 32-bit offset per stored subsound, counted from the table's
        // start; stored subsound 2 has its offset at bytes 8 to 11.
        const unsigned int at = readLE32(names + static_cast<unsigned int>(stored) * 4);
        // An offset outside the table leaves the name empty, and a name without an end stops at
        // the table's last byte. The last byte of the field is not written, so the 0 from clearing
        // the record ends a name that is cut short.
        for (unsigned int i = 0; at < bank->mNameSize && i + 1 < sizeof wf->name && at + i < bank->mNameSize; ++i) {
            wf->name[i] = static_cast<char>(names[at + i]);
            if (!wf->name[i])
                break;
        }
    }
    const uint64_t packed = bank->packedOf(index);
    const unsigned int rateIndex = (packed >> 1) & 15;
    // Checked before the chunks are read, so a frequency chunk does not rescue a bad index.
    if (rateIndex > 10)
        return AUD_ERR_INTERNAL;
    wf->channels = CHANNELS[(packed >> 5) & 3];
    wf->frequency = RATES[rateIndex];
    unsigned int h = bank->mStoredAt[stored] + 8;
    // No bounds are tested here: walk has followed this same chain and checked the size of each
    // body.
    for (bool more = packed & 1; more;) {
        const Chunk chunk = chunkAt(bank->mBlock + h);
        const unsigned char* body = bank->mBlock + h + 4;
        if (chunk.type == 1)
            wf->channels = body[0];
        else if (chunk.type == 2)
            wf->frequency = static_cast<int>(readLE32(body));
        else if (chunk.type == 3) {
            wf->loopstart = static_cast<int>(readLE32(body));
            wf->loopend = static_cast<int>(readLE32(body + 4));
        } else if (chunk.type == 8)
            wf->channelmask = body[0] == 0 ? 0x10000000 : (body[0] == 1 ? 0x20000000 : (body[0] == 2 ? 0x40000000 : 0));
        more = chunk.more;
        h += 4 + chunk.size;
    }
    // The top 30 bits are the length in samples; the more bit, rate, channels and data offset use
    // up the lower 34.
    wf->lengthpcm = static_cast<unsigned int>(packed >> 34);
    wf->lengthbytes = bank->dataLength(stored);
    wf->format = compressedWaveFormat(bank->mCodecMode, bank->mMode, &wf->mode);
    // The sound layer sizes a compressed IMA ADPCM sample by its blocks: the
    // 32-byte padding after the last one is not the sound's.
    if (wf->format == FORMAT_IMAADPCM) {
        // Rounds up to whole blocks, so one sample beyond a full block costs another block in each
        // channel. The result can only shorten the length taken from the offsets.
        const uint64_t blocks = (uint64_t(wf->lengthpcm) + BANK_IMA_BLOCK_SAMPLES - 1) / BANK_IMA_BLOCK_SAMPLES;
        const uint64_t bytes = blocks * BANK_IMA_BLOCK_BYTES * static_cast<unsigned int>(wf->channels);
        if (bytes < wf->lengthbytes)
            wf->lengthbytes = static_cast<unsigned int>(bytes);
    }
    // An MPEG loop start moves back to a multiple of 576 samples, so 1000 becomes 576. Empty and
    // reversed loops are left for the test below.
    if (wf->format == FORMAT_MPEG && wf->loopstart > 0 && wf->loopstart < wf->loopend)
        wf->loopstart -= wf->loopstart % 576;
    wf->blockalign = codecBlockAlign(wf->format, wf->channels);
    // A subsound without a usable loop loops over its whole length; 1000 samples give 0 to 999.
    if (wf->loopstart >= wf->loopend) {
        wf->loopstart = 0;
        wf->loopend = static_cast<int>(wf->lengthpcm) - 1;
    }
    // Applies when no chunk chose a layout: all six low speaker bits for six channels, bits 0, 1,
    // 4 and 5 for four, and 0 for other counts.
    if (wf->channelmask == 0)
        wf->channelmask = wf->channels == 6 ? 0x3F : (wf->channels == 4 ? 0x33 : 0);
    return AUD_OK;
}

AUD_RESULT CodecSBK5::readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->mPlayer.read(codec, buffer, size, read) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecSBK5::setPositionInternal(
    AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK5* bank = of(codec);
    if (subsound < 0 || subsound >= bank->mKept)
        return AUD_ERR_INVALID_POSITION;
    AUD_CODEC_WAVEFORMAT wf;
    AUD_RESULT result = getWaveFormatInternal(state, subsound, &wf);
    if (result != AUD_OK)
        return result;
    // dataOffset counts from the start of the data, so the data's place in the file is added here.
    const unsigned int offset = codec->mDataStart + bank->dataOffset(bank->mStoredIndex[subsound]);
    // The format has no bit of its own for the stereo IMA ADPCM layout, so the flag the player
    // takes for it simply follows from having two channels.
    result = bank->mPlayer.seek(codec, wf, offset, wf.lengthbytes, bank->mCodecMode, wf.channels == 2, position, unit);
    // A failed seek leaves the previous subsound as the current one.
    if (result == AUD_OK)
        codec->mCurrentSubsound = subsound;
    return result;
}

AUD_RESULT CodecSBK5::getPositionInternal(AUD_CODEC_STATE* state, unsigned int*, unsigned int)
{
    return SoundBankPlayer::position(Codec::fromState(state));
}

// Sets the player's channel count and adds the subsound's sync points; unlike the SBK4 codec it
// passes no defaults to the sound. The wave format call must come first, as it rejects a bad
// subsound before mSyncAt is indexed.
AUD_RESULT CodecSBK5::soundCreateInternal(AUD_CODEC_STATE* state, int subsound, void* sound)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK5* bank = of(codec);
    AUD_CODEC_WAVEFORMAT wf;
    const AUD_RESULT result = getWaveFormatInternal(state, subsound, &wf);
    if (result != AUD_OK)
        return result;
    // Outside streams the bank's widest count gives way to this subsound's own, so the sound
    // created last decides.
    if (!(bank->mMode & MODE_STREAM))
        bank->mPlayer.widening = wf.channels;
    if (!bank->mSyncAt || !bank->mSyncAt[subsound])
        return AUD_OK;
    const unsigned char* at = bank->mBlock + bank->mSyncAt[subsound];
    const Chunk chunk = chunkAt(at);
    // Type 4 holds named entries of 260 bytes and type 5 bare ones of 4. The count comes from the
    // body size, so 520 bytes are two named points and 12 bytes three bare ones; a remainder is
    // dropped.
    const bool named = chunk.type == 4;
    const unsigned int stride = named ? SYNC_ENTRY_BYTES : 4;
    return addBankSyncPoints(sound, at + 4, chunk.size / stride, stride, named, subsound);
}

AUD_RESULT CodecSBK5::resetCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->mPlayer.reset(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecSBK5::getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecSBK5* bank = of(codec);
    // Every entry of the shared list counts its 92-byte record.
    const unsigned int shared = static_cast<unsigned int>(sharedBankHeaderCount(SHARED_SBK5)) * 92;
    // One array has an entry per stored subsound and the others one per kept subsound. 100 stored
    // and 10 kept take 440 bytes, or 480 with sync offsets.
    return bank->mPlayer.reportMemory(codec, tracker,
        bank->mBlockSize + bank->mNameSize + static_cast<unsigned int>(bank->mStored) * 4 +
            static_cast<unsigned int>(bank->mKept) * 4 * (bank->mSyncAt ? 2 : 1) + shared);
}

AUD_RESULT CodecSBK5::canPointCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->mPlayer.canPoint() : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecSBK5::getHeaderIdCallback(AUD_CODEC_STATE* state, uint64_t* id)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !id)
        return AUD_ERR_INVALID_PARAM;
    *id = readLE64(of(codec)->mHeader + 36);
    return AUD_OK;
}

// Refuses whatever it is asked; the output pointer is left untouched.
AUD_RESULT CodecSBK5::getCodecSetupCallback(AUD_CODEC_STATE*, int, void**)
{
    return AUD_ERR_FORMAT;
}

}  // namespace AUD
