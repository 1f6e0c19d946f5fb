/*
 * Reads a DLS bank from a RIFF file into tables of instruments, regions, connections and waves,
 * and plays each wave as one subsound. Opening walks the chunks recursively: parseChunk finds
 * them, readChunk stores them, and a LIST leads back into parseChunk. Cursors for the current
 * instrument, region and wave tell readChunk where a chunk belongs, so the count chunks must come
 * before the lists they describe. Positioning then seeks to a wave's data, reading passes the
 * bytes on, and closing releases every table.
 */
#include "audio/codecs/dls_codec.h"

#include <algorithm>
#include <cstring>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {

const unsigned int WSMP_BYTES = 36;
// Also the size of readChunk's scratch buffer, so no fixed-size read there may be larger than
// this.
const unsigned int FMT_BYTES = 40;
const unsigned int CONNECTION_BYTES = 12;
// Lists nest a few levels deep in real banks; a deeper nest is damage.
const int MAX_DEPTH = 16;

// Takes all 36 bytes of p whatever the chunk held, so a caller with a shorter chunk has to pass a
// zeroed buffer. Only the first loop is kept, even if loopCount is higher.
void readWaveSample(const unsigned char* p, CodecDLSWaveSample* ws)
{
    ws->size = readLE32(p);
    ws->unityNote = static_cast<uint16_t>(readLE16(p + 4));
    ws->fineTune = static_cast<int16_t>(readLE16(p + 6));
    ws->attenuation = static_cast<int32_t>(readLE32(p + 8));
    ws->options = readLE32(p + 12);
    ws->loopCount = readLE32(p + 16);
    ws->loopSize = readLE32(p + 20);
    ws->loopType = readLE32(p + 24);
    ws->loopStart = readLE32(p + 28);
    ws->loopLength = readLE32(p + 32);
}

// Gives 0 for formats without a fixed sample width. lengthOf divides by the result and therefore
// asks only for formats 1 to 5.
int bitsOfFormat(int format)
{
    static const int bits[] = {0, 8, 16, 24, 32, 32};
    return format >= 0 && format <= 5 ? bits[format] : 0;
}

// The bit depth decides first: 8, 16 and 24 bits are accepted under any tag, while 4 and 32 bits
// need a known one. Everything else becomes format 0.
int formatOf(unsigned int tag, unsigned int bits)
{
    if (bits == 4 && tag == 0x7777)
        return 6;
    if (bits == 4 && tag == 0x6666)
        return 8;
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return tag == 3 ? 5 : tag == 1 ? 4 : 0;
    default: return 0;
    }
}

// Converts a byte count to samples per channel; channels must not be 0. Example: 1000 bytes of
// format 2 are 500 samples, or 250 for two channels. Block formats count whole blocks' worth: in
// format 6 each 8 bytes hold 14 samples, so 80 bytes give 140. Formats 10 to 12 report the byte
// count itself.
unsigned int lengthOf(int format, unsigned int bytes, unsigned int channels)
{
    uint64_t samples = 0;
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: samples = uint64_t(bytes) * 8 / static_cast<unsigned int>(bitsOfFormat(format)); break;
    case 6: samples = static_cast<uint32_t>(bytes * 14u) / 8; break;
    case 7: samples = static_cast<uint32_t>(bytes * 64u) / 36; break;
    case 8:
    case 9: samples = static_cast<uint32_t>(bytes * 28u) / 16; break;
    case 10:
    case 11:
    case 12: return bytes;
    default: return 0;
    }
    return static_cast<unsigned int>(samples / channels);
}

// Null also stands for a count of 0, so callers test for 0 first and treat null as out of memory.
// The entries have to start zeroed: closeInternal follows their pointers and frees what is not
// null.
template <class T> T* allocTable(uint64_t count)
{
    // A count no file could back is refused before it reaches the pool.
    if (count == 0 || count > 0x00FFFFFFu)
        return nullptr;
    return static_cast<T*>(AUD_Calloc(static_cast<unsigned int>(count * sizeof(T))));
}

// Clears the caller's pointer and count as well, so the table can be freed again or replaced
// without a stale pointer.
void freeConnections(uint32_t* count, CodecDLSConnection** table)
{
    if (*table)
        AUD_Free(*table);
    *table = nullptr;
    *count = 0;
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecDLS::getDescriptionEx()
{
    // Filled on the first call and kept for the rest of the program, so the returned pointer stays
    // valid.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(&d, "AUD DLS Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecDLS>());
        d.open = openCallback;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        return d;
    }();
    return &description;
}

CodecDLS* CodecDLS::ofBank(Codec* codec)
{
    // The address of the open callback identifies the codec type; without this check the cast in
    // of() could be applied to another codec's object.
    if (!codec || codec->mDescription.open != openCallback)
        return nullptr;
    return of(codec);
}

AUD_RESULT CodecDLS::openCallback(AUD_CODEC_STATE* state, unsigned int, void*)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->openInternal(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecDLS::closeCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->closeInternal(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecDLS::setPositionCallback(AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->setPositionInternal(codec, subsound, position) : AUD_ERR_INVALID_PARAM;
}

// On failure the tables built so far stay in the members, where closeInternal finds them; nothing
// is freed here.
AUD_RESULT CodecDLS::openInternal(Codec* codec)
{
    // The members are reset before the first step that can fail, so closeInternal never meets
    // undefined pointers.
    mNumInstruments = mNumWaves = 0;
    mInstruments = nullptr;
    mWaves = nullptr;
    mCurrentInstrument = mCurrentRegion = mCurrentWave = mCurrentSubsound = 0;
    codec->mDataStart = 0;
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    unsigned char header[12];
    result = readContainerHead(file, "RIFF", header);
    if (result != AUD_OK)
        return result;
    if (!isId(header + 8, "DLS "))
        return AUD_ERR_FORMAT;
    unsigned int fileSize = 0;
    // With an unknown size the largest 32-bit value stands in, which leaves the later count checks
    // working but very loose.
    if (file->getSize(&fileSize) != AUD_OK || fileSize == File::LENGTH_UNKNOWN)
        fileSize = 0xFFFFFFFFu;
    mFileSize = fileSize;
    const uint32_t riffSize = readLE32(header + 4);
    // Starts at 12, behind the id, size and form type. The RIFF size does not count its own 8-byte
    // head, so a size of 1000 ends at 1008, or earlier if the file is shorter.
    result = parseChunk(codec, file, "DLS ", 12, std::min<uint64_t>(8 + uint64_t(riffSize), mFileSize), 0);
    if (result != AUD_OK)
        return result;
    // A bank needs at least one instrument, while one without waves opens with 0 subsounds.
    if (mNumInstruments <= 0)
        return AUD_ERR_FORMAT;
    codec->mState.numsubsounds = mNumWaves;
    return AUD_OK;
}

// Null means the chunk at hand belongs to no region: no region table yet, or a cursor past the
// last instrument or region. Callers use that to skip the chunk or to fall back to the instrument.
CodecDLSRegion* CodecDLS::currentRegion()
{
    if (mCurrentInstrument < 0 || mCurrentInstrument >= mNumInstruments)
        return nullptr;
    CodecDLSInstrument& instrument = mInstruments[mCurrentInstrument];
    if (!instrument.regions || mCurrentRegion < 0 || static_cast<uint32_t>(mCurrentRegion) >= instrument.numRegions)
        return nullptr;
    return &instrument.regions[mCurrentRegion];
}

// Walks the chunks in [start, end) and stops at the first error. Fewer than 8 bytes left at the
// end cannot hold a chunk head and are ignored.
AUD_RESULT CodecDLS::parseChunk(Codec* codec, File* file, const char* listType, uint64_t start, uint64_t end, int depth)
{
    // Each LIST adds one level of recursion, so this also bounds the stack a nested file can use.
    if (depth > MAX_DEPTH)
        return AUD_ERR_FILE_BAD;
    for (uint64_t position = start; position + 8 <= end;) {
        // Seeks for every chunk, so readChunk may leave the file position anywhere, even in the
        // middle of a body.
        AUD_RESULT result = file->seek(static_cast<int>(position), 0);
        if (result != AUD_OK)
            return result;
        unsigned char chunk[8];
        result = file->read(chunk, 1, 8, nullptr);
        if (result != AUD_OK)
            return result;
        const uint32_t size = readLE32(chunk + 4);
        // A body is never taken past the list (or the file) that holds it.
        const uint32_t bounded = static_cast<uint32_t>(std::min<uint64_t>(size, end - position - 8));
        result = readChunk(codec, file, listType, chunk, position + 8, bounded, depth);
        if (result != AUD_OK)
            return result;
        // The step uses the stated size, not the bounded one, plus a pad byte after odd sizes:
        // size 5 advances by 14. An oversized chunk thus moves past end and finishes the loop;
        // 64-bit arithmetic keeps the sum from wrapping.
        position += 8 + uint64_t(size) + (size & 1);
    }
    return AUD_OK;
}

// Expects the file at the start of the body and size already cut to the enclosing list. Unknown
// ids and chunks without a current owner return AUD_OK and are skipped; errors are kept for failed
// reads, failed allocations and contradictory table data.
AUD_RESULT CodecDLS::readChunk(
    Codec* codec, File* file, const char* listType, const unsigned char* id, uint64_t body, uint32_t size, int depth)
{
    AUD_RESULT result = AUD_OK;
    const bool inWave = std::strcmp(listType, "wave") == 0;
    const bool inRegion = std::strcmp(listType, "rgn ") == 0;
    const bool waveValid = mCurrentWave >= 0 && mCurrentWave < mNumWaves;
    // Zeroed so that a short "fmt " or "wsmp" chunk reads its missing fields as 0.
    unsigned char bytes[FMT_BYTES] = {};

    if (isId(id, "colh")) {
        // A second table would overwrite the pointer to the first and lose it.
        if (mInstruments || size < 4)
            return AUD_ERR_FILE_BAD;
        if ((result = file->read(bytes, 1, 4, nullptr)) != AUD_OK)
            return result;
        const uint32_t count = readLE32(bytes);
        // An instrument's list head alone takes 12 bytes, so a 1200-byte file can hold at most
        // 100. This stops a damaged count before memory is requested.
        if (count > mFileSize / 12)
            return AUD_ERR_FILE_BAD;
        if (count) {
            mInstruments = allocTable<CodecDLSInstrument>(count);
            if (!mInstruments)
                return AUD_ERR_MEMORY;
        }
        // Set only after the allocation succeeded: any index below mNumInstruments can then be
        // used without a null check.
        mNumInstruments = static_cast<int>(count);
    } else if (isId(id, "ptbl")) {
        if (mWaves || size < 8)
            return AUD_ERR_FILE_BAD;
        if ((result = file->read(bytes, 1, 8, nullptr)) != AUD_OK)
            return result;
        // Only the count at offset 4 is used. The offsets that follow are not read; waves are
        // numbered in the order their lists appear.
        const uint32_t count = readLE32(bytes + 4);
        if (count > mFileSize / 8)
            return AUD_ERR_FILE_BAD;
        if (count) {
            AUD_CODEC_WAVEFORMAT* formats = allocTable<AUD_CODEC_WAVEFORMAT>(count);
            if (!formats)
                return AUD_ERR_MEMORY;
            // Handed to the codec before the next allocation, so closeInternal frees it even if
            // that one fails.
            codec->mOwnWaveFormats = formats;
            codec->mState.waveformat = formats;
            mWaves = allocTable<CodecDLSWave>(count);
            if (!mWaves)
                return AUD_ERR_MEMORY;
        }
        mNumWaves = static_cast<int>(count);
    } else if (isId(id, "LIST")) {
        char type[5] = {};
        if (size < 4)
            return AUD_OK;
        if ((result = file->read(type, 1, 4, nullptr)) != AUD_OK)
            return result;
        // The list's children start behind its 4-byte type, and that type becomes their listType.
        result = parseChunk(codec, file, type, body + 4, body + size, depth + 1);
        if (result != AUD_OK)
            return result;
        // The cursor moves only after the whole list is read, so every chunk inside it saw the
        // same index. It moves even if the contents were skipped, which keeps the index equal to
        // the list's place in the file.
        if (std::strcmp(type, "wave") == 0)
            mCurrentWave++;
        else if (std::strcmp(type, "ins ") == 0)
            mCurrentInstrument++;
        else if (std::strcmp(type, "rgn ") == 0)
            mCurrentRegion++;
    } else if (isId(id, "insh")) {
        if (mCurrentInstrument < 0 || mCurrentInstrument >= mNumInstruments || size < 12)
            return AUD_OK;
        if ((result = file->read(bytes, 1, 12, nullptr)) != AUD_OK)
            return result;
        CodecDLSInstrument& instrument = mInstruments[mCurrentInstrument];
        // One header per instrument: a second would drop the region table and everything its
        // regions own.
        if (instrument.regions)
            return AUD_ERR_FILE_BAD;
        const uint32_t regions = readLE32(bytes);
        if (regions > mFileSize / 12)
            return AUD_ERR_FILE_BAD;
        instrument.bank = readLE32(bytes + 4);
        instrument.program = readLE32(bytes + 8);
        if (regions) {
            instrument.regions = allocTable<CodecDLSRegion>(regions);
            if (!instrument.regions)
                return AUD_ERR_MEMORY;
        }
        instrument.numRegions = regions;
        // Regions are counted per instrument, so the cursor restarts here. Region lists that come
        // before this header find no table and are skipped.
        mCurrentRegion = 0;
    } else if (isId(id, "rgnh")) {
        CodecDLSRegion* region = currentRegion();
        if (!region || size < 12)
            return AUD_OK;
        if ((result = file->read(bytes, 1, 12, nullptr)) != AUD_OK)
            return result;
        // Six 16-bit fields in file order; the order of this array is the file layout.
        uint16_t* fields[] = {&region->keyLow, &region->keyHigh, &region->velocityLow, &region->velocityHigh,
            &region->options, &region->keyGroup};
        for (int i = 0; i < 6; i++)
            *fields[i] = static_cast<uint16_t>(readLE16(bytes + 2 * i));
    } else if (isId(id, "wsmp")) {
        // The chunk occurs in both kinds of list, so the enclosing list type decides whether it
        // describes a region or a wave.
        CodecDLSRegion* region = inRegion ? currentRegion() : nullptr;
        if (!(inWave && waveValid) && !region)
            return AUD_OK;
        if ((result = file->read(bytes, 1, std::min(size, WSMP_BYTES), nullptr)) != AUD_OK)
            return result;
        if (region) {
            readWaveSample(bytes, &region->waveSample);
            return AUD_OK;
        }
        CodecDLSWaveSample& ws = mWaves[mCurrentWave].waveSample;
        readWaveSample(bytes, &ws);
        // Only a wave's own loop reaches the wave format; a region's loop is just stored. The end
        // is inclusive: start 100 and length 50 give 149.
        if (ws.loopCount) {
            AUD_CODEC_WAVEFORMAT& wf = codec->mState.waveformat[mCurrentWave];
            wf.mode = 2;
            wf.loopstart = static_cast<int>(ws.loopStart);
            wf.loopend = static_cast<int>(ws.loopStart + ws.loopLength - 1);
        }
    } else if (isId(id, "wlnk")) {
        CodecDLSRegion* region = currentRegion();
        if (!region || size < 12)
            return AUD_OK;
        if ((result = file->read(bytes, 1, 12, nullptr)) != AUD_OK)
            return result;
        region->linkOptions = static_cast<uint16_t>(readLE16(bytes));
        region->phaseGroup = static_cast<uint16_t>(readLE16(bytes + 2));
        region->linkChannel = readLE32(bytes + 4);
        region->tableIndex = readLE32(bytes + 8);
    } else if (isId(id, "art1")) {
        if (mCurrentInstrument < 0 || mCurrentInstrument >= mNumInstruments || size < 8)
            return AUD_OK;
        if ((result = file->read(bytes, 1, 8, nullptr)) != AUD_OK)
            return result;
        // The chunk states its own header size; a value below 8 is raised to the 8 bytes just
        // read, and a larger header is skipped by the seek below.
        const uint32_t headerSize = std::max<uint32_t>(readLE32(bytes), 8);
        uint32_t count = readLE32(bytes + 4);
        if (headerSize > size)
            return AUD_ERR_FILE_BAD;
        // Blocks the chunk does not hold are not read.
        count = std::min<uint32_t>(count, (size - headerSize) / CONNECTION_BYTES);
        CodecDLSInstrument& instrument = mInstruments[mCurrentInstrument];
        CodecDLSRegion* region = currentRegion();
        // Connections go to the current region if there is one, else to the instrument as a whole.
        uint32_t* target = region ? &region->numConnections : &instrument.numConnections;
        CodecDLSConnection** table = region ? &region->connections : &instrument.connections;
        // A later chunk for the same target replaces the earlier connections, and one with no
        // connections leaves the target empty.
        freeConnections(target, table);
        if (!count)
            return AUD_OK;
        if (headerSize > 8 && (result = file->seek(static_cast<int>(body + headerSize), 0)) != AUD_OK)
            return result;
        *table = allocTable<CodecDLSConnection>(count);
        if (!*table)
            return AUD_ERR_MEMORY;
        *target = count;
        for (uint32_t i = 0; i < count; i++) {
            if ((result = file->read(bytes, 1, CONNECTION_BYTES, nullptr)) != AUD_OK)
                return result;
            CodecDLSConnection& c = (*table)[i];
            c.source = static_cast<uint16_t>(readLE16(bytes));
            c.control = static_cast<uint16_t>(readLE16(bytes + 2));
            c.destination = static_cast<uint16_t>(readLE16(bytes + 4));
            c.transform = static_cast<uint16_t>(readLE16(bytes + 6));
            c.scale = static_cast<int32_t>(readLE32(bytes + 8));
        }
    } else if (isId(id, "fmt ")) {
        if (!waveValid)
            return AUD_OK;
        if ((result = file->read(bytes, 1, std::min(size, FMT_BYTES), nullptr)) != AUD_OK)
            return result;
        AUD_CODEC_WAVEFORMAT& wf = codec->mState.waveformat[mCurrentWave];
        // The bit depth at offset 14 is needed with the tag at offset 0 to choose the format.
        wf.format = formatOf(readLE16(bytes), readLE16(bytes + 14));
        wf.channels = static_cast<int>(readLE16(bytes + 2));
        wf.frequency = static_cast<int>(readLE32(bytes + 4));
        wf.blockalign = static_cast<int>(readLE16(bytes + 12));
    } else if (isId(id, "data")) {
        if (!waveValid)
            return AUD_OK;
        AUD_CODEC_WAVEFORMAT& wf = codec->mState.waveformat[mCurrentWave];
        // Uses what "fmt " stored, so that chunk has to come first within the wave. Otherwise
        // channels is still 0 and both lengths stay 0; the check also guards the division in
        // lengthOf.
        if (wf.channels > 0 && wf.format <= 12) {
            wf.lengthbytes = size;
            wf.lengthpcm = lengthOf(wf.format, size, static_cast<unsigned int>(wf.channels));
        }
        // Nothing of the body has been read yet, so the current position is the first byte of the
        // wave's data.
        unsigned int at = 0;
        if ((result = file->tell(&at)) != AUD_OK)
            return result;
        mWaves[mCurrentWave].dataOffset = at;
    } else if (isId(id, "INAM")) {
        char* name = nullptr;
        bool waveName = false;
        // An instrument takes the name as long as the instrument cursor is in range; waves get
        // theirs once all instruments have been passed.
        if (mCurrentInstrument >= 0 && mCurrentInstrument < mNumInstruments)
            name = mInstruments[mCurrentInstrument].name;
        else if (waveValid) {
            name = mWaves[mCurrentWave].name;
            waveName = true;
        }
        if (!name)
            return AUD_OK;
        // Longer names are cut so the text always ends inside its field.
        std::memset(name, 0, 256);
        if ((result = file->read(name, 1, std::min<uint32_t>(size, 255), nullptr)) != AUD_OK)
            return result;
        // The wave format carries its own copy of the name, with the terminator inside the 256
        // bytes.
        if (waveName)
            std::memcpy(codec->mState.waveformat[mCurrentWave].name, name, 256);
    }
    return AUD_OK;
}

// Frees from the inside out, since connection tables are reachable only through their regions and
// regions only through their instrument. Pointers and counts are cleared, so a second call finds
// nothing to free, and a partly opened bank is handled too.
AUD_RESULT CodecDLS::closeInternal(Codec* codec)
{
    if (codec->mOwnWaveFormats)
        AUD_Free(codec->mOwnWaveFormats);
    codec->mOwnWaveFormats = nullptr;
    // Pointed to the array just freed.
    codec->mState.waveformat = nullptr;
    for (int i = 0; mInstruments && i < mNumInstruments; i++) {
        CodecDLSInstrument& instrument = mInstruments[i];
        for (uint32_t r = 0; instrument.regions && r < instrument.numRegions; r++)
            freeConnections(&instrument.regions[r].numConnections, &instrument.regions[r].connections);
        if (instrument.regions)
            AUD_Free(instrument.regions);
        freeConnections(&instrument.numConnections, &instrument.connections);
    }
    if (mInstruments)
        AUD_Free(mInstruments);
    if (mWaves)
        AUD_Free(mWaves);
    mInstruments = nullptr;
    mWaves = nullptr;
    mNumInstruments = mNumWaves = 0;
    return AUD_OK;
}

// Reads from wherever setPositionInternal left the file.
AUD_RESULT CodecDLS::readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !buffer)
        return AUD_ERR_INVALID_PARAM;
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    File* file = codecFile(codec);
    if (!file)
        return AUD_ERR_INTERNAL;
    const AUD_RESULT result = file->read(buffer, 1, size, read);
    CodecDLS* dls = of(codec);
    const int current = dls->mCurrentSubsound;
    // Format 1 is stored unsigned, and flipping the top bit makes it signed: 0x80 becomes 0 and
    // 0x00 becomes -128. End of file is included because a short last read still delivered bytes,
    // and only those *read bytes are changed.
    if ((result == AUD_OK || result == AUD_ERR_FILE_EOF) && state->waveformat && current >= 0 &&
        current < dls->mNumWaves && state->waveformat[current].format == 1) {
        unsigned char* bytes = static_cast<unsigned char*>(buffer);
        for (unsigned int i = 0; i < *read; i++)
            bytes[i] ^= 0x80;
    }
    return result;
}

// Turns a position in samples into a byte offset within the wave. Example: position 100 in format
// 2 is 200 bytes, or 400 for two channels.
AUD_RESULT CodecDLS::setPositionInternal(Codec* codec, int subsound, unsigned int position)
{
    const int count = codec->mState.numsubsounds;
    if (subsound < 0 || (count != 0 && subsound >= count) || subsound >= mNumWaves)
        return AUD_ERR_INVALID_POSITION;
    File* file = codecFile(codec);
    if (!file)
        return AUD_ERR_INTERNAL;
    if (!(file->getFlags() & File::FLAG_SEEKABLE))
        return AUD_OK;
    // Remembered for readCallback, which looks up this wave's format to decide about the sign
    // flip.
    mCurrentSubsound = subsound;
    const AUD_CODEC_WAVEFORMAT& wf = codec->mState.waveformat[subsound];
    uint64_t offset = 0;
    switch (wf.format) {
    case 0: break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: offset = uint64_t(position) * static_cast<unsigned int>(bitsOfFormat(wf.format)) / 8; break;
    // Block formats can be entered only at a block start, so the position is rounded up: in format
    // 6, 14 gives one block of 8 bytes, and 20 gives two, 16 bytes.
    case 6: offset = (uint64_t(position) + 13) / 14 * 8; break;
    case 7: offset = (uint64_t(position) + 63) / 64 * 36; break;
    case 8:
    case 9: offset = (uint64_t(position) + 27) / 28 * 16; break;
    case 10:
    case 11:
    case 12: break;
    default: return AUD_ERR_FORMAT;
    }
    // Offsets so far are for one channel. Formats 10 to 12 take the position as a byte offset,
    // matching lengthOf, and format 0 always goes to the start of the data.
    if (wf.format >= 1 && wf.format <= 9)
        offset *= static_cast<unsigned int>(std::max(wf.channels, 0));
    else if (wf.format >= 10)
        offset = position;
    const uint64_t target = mWaves[subsound].dataOffset + offset;
    // File::seek is given an int, so a target above 2^31 - 1 would turn negative.
    if (target > 0x7FFFFFFFu)
        return AUD_ERR_INVALID_POSITION;
    return file->seek(static_cast<int>(target), 0);
}

}  // namespace AUD
