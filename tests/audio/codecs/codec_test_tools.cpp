/*
 * Gives the codec tests instances, files and byte builders, and a host that records what codecs
 * ask of it. Instances and files are placed in zeroed memory from the audio allocator, so they
 * must go back through release and freeFile and not through delete. createSound offers one file to
 * a list of codecs in turn, with the tag reader first, and carries its tags over to the codec that
 * opens. The recording host works through one global pointer, so a single recorder can be active
 * at a time.
 */
#include "codec_test_tools.h"

#include <cstring>
#include <new>

#include "audio/codecs/aud_codecaiff.h"
#include "audio/codecs/aud_codecflac.h"
#include "audio/codecs/aud_codecmpeg.h"
#include "audio/codecs/aud_codecoggvorbis.h"
#include "audio/codecs/aud_codectag.h"
#include "audio/codecs/aud_codecwav.h"
#include "audio/core/aud_file_disk.h"
#include "audio/core/aud_file_memory.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_metadata.h"

namespace codectest {

// Only the base constructor runs, so the fields of a larger codec start out as the allocator's
// zeros. A description whose size is 0 or too small still gets room for the base. The description
// is copied, so the default put in below does not alter the shared one.
AUD::Codec* makeInstance(const AUD_CODEC_DESCRIPTION_EX* description)
{
    const size_t bytes = std::max<size_t>(static_cast<size_t>(description->size), sizeof(AUD::Codec));
    void* memory = AUD_Calloc(static_cast<unsigned int>(bytes));
    AUD::Codec* codec = new (memory) AUD::Codec();
    codec->mDescription = *description;
    if (!codec->mDescription.getwaveformat)
        codec->mDescription.getwaveformat = AUD::Codec::defaultGetWaveFormat;
    return codec;
}

// Both references must be cleared first, so that the release does not reach a file that the caller
// still needs for the next codec or for freeFile.
void releaseKeepingFile(AUD::Codec* codec)
{
    codec->mFile = nullptr;
    codec->mState.filehandle = nullptr;
    codec->release();
}

namespace {

// A memory file that keeps its own copy of the bytes.
class OwnedMemoryFile : public AUD::MemoryFile {
public:
    Bytes bytes;
};

void attach(AUD::Codec* codec, AUD::File* file, unsigned int mode)
{
    codec->mFile = file;
    codec->mState.filehandle = file;
    unsigned int size = 0;
    file->getSize(&size);
    codec->mState.filesize = size;
    codec->mMode = codec->mCallerMode = mode;
    codec->mFlags |= AUD::CODEC_FLAG_OPENED;
}

}  // namespace

AUD::File* memoryFile(const Bytes& bytes, bool seekable)
{
    void* memory = AUD_Calloc(sizeof(OwnedMemoryFile));
    OwnedMemoryFile* file = new (memory) OwnedMemoryFile();
    file->bytes = bytes;
    // An empty file gets one byte so that open receives a real pointer; the size passed on is
    // taken from the argument and stays 0.
    if (file->bytes.empty())
        file->bytes.push_back(0);
    const unsigned int size = static_cast<unsigned int>(bytes.size());
    // A file that cannot seek reads through its block buffer.
    file->init(nullptr, size, seekable ? 0 : 2048);
    file->open(file->bytes.data(), size, 0, nullptr);
    // Cleared after open, so nothing open does to the flags can bring it back.
    if (!seekable)
        file->clearFlags(AUD::File::FLAG_SEEKABLE);
    return file;
}

AUD::File* diskFile(const std::string& path)
{
    void* memory = AUD_Calloc(sizeof(AUD::DiskFile));
    AUD::DiskFile* file = new (memory) AUD::DiskFile();
    file->init(nullptr, 0, 2048);
    if (file->open(path.c_str(), 0, 0, nullptr) != AUD_OK) {
        // The file never opened, so it is destroyed and freed here without the close that freeFile
        // would do.
        file->~DiskFile();
        AUD_Free(file);
        return nullptr;
    }
    return file;
}

// The destructor does not return the memory, so the order is close, destroy, free. A null file is
// accepted.
void freeFile(AUD::File* file)
{
    if (!file)
        return;
    file->close();
    file->~File();
    AUD_Free(file);
}

// When open fails the file stays with the caller, who must free it; createSound frees it instead.
// The system is set before open, so the codec can use it there.
AUD::Codec* openWith(const AUD_CODEC_DESCRIPTION_EX* description, AUD::File* file, unsigned int mode,
    AUD_RESULT* result, AUD::SystemI* system)
{
    AUD::Codec* codec = makeInstance(description);
    attach(codec, file, mode);
    codec->mSystem = system;
    *result = codec->mDescription.open(&codec->mState, mode, nullptr);
    if (*result == AUD_OK)
        return codec;
    releaseKeepingFile(codec);
    return nullptr;
}

// The codecs share one file object, so a start offset moved by the tag reader also holds for those
// after it. Returns null with the last error when none opens, and the file is then freed.
AUD::Codec* createSound(AUD::File* file, unsigned int mode, AUD_RESULT* result)
{
    const AUD_CODEC_DESCRIPTION_EX* order[] = {AUD::CodecTag::getDescriptionEx(), AUD::CodecWav::getDescriptionEx(),
        AUD::CodecOggVorbis::getDescriptionEx(), AUD::CodecAIFF::getDescriptionEx(), AUD::CodecFLAC::getDescriptionEx(),
        AUD::CodecMPEG::getDescriptionEx()};
    AUD::Metadata* kept = nullptr;
    *result = AUD_ERR_FORMAT;
    for (const AUD_CODEC_DESCRIPTION_EX* description : order) {
        AUD::Codec* codec = makeInstance(description);
        attach(codec, file, mode);
        *result = codec->mDescription.open(&codec->mState, mode, nullptr);
        if (*result == AUD_OK) {
            // Without tags of its own the codec takes over the kept list as it is. Otherwise the
            // kept list is added to the codec's and then released, as nothing else holds it.
            if (kept && !codec->mTagList) {
                codec->mTagList = kept;
            } else if (kept) {
                codec->mTagList->add(kept);
                kept->release();
            }
            return codec;
        }
        if (codec->mSoundType == AUD::CodecTag::SOUND_TYPE && !kept) {
            kept = codec->mTagList;
            // Takes the list away from the tag reader, whose release just below would otherwise
            // take the tags with it.
            codec->mTagList = nullptr;
        }
        releaseKeepingFile(codec);
        // A wrong format or an early end only means that this codec does not fit; any other error
        // stops the search.
        if (*result != AUD_ERR_FORMAT && *result != AUD_ERR_FILE_EOF)
            break;
    }
    if (kept)
        kept->release();
    freeFile(file);
    return nullptr;
}

// Bytes that come with an error or the end are kept before the result is looked at. A successful
// read of 0 bytes also ends the loop, and the guard turns an endless source into an internal
// error.
AUD_RESULT readAll(AUD::Codec* codec, unsigned int piece, Bytes* out)
{
    out->clear();
    Bytes buffer(piece);
    for (int guard = 0; guard < 1000000; ++guard) {
        unsigned int got = 0;
        const AUD_RESULT r = codec->read(buffer.data(), piece, &got);
        out->insert(out->end(), buffer.begin(), buffer.begin() + got);
        if (r != AUD_OK)
            return r;
        if (got == 0)
            return AUD_OK;
    }
    return AUD_ERR_INTERNAL;
}

// Joins little-endian pairs: 0x34, 0x12 becomes 0x1234, and 0xFF, 0xFF becomes -1. An odd last
// byte is dropped.
std::vector<int16_t> asSamples(const Bytes& bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

// Copies names and data, so the result stays valid after the codec is released.
std::vector<Tag> tagsOf(AUD::Codec* codec)
{
    std::vector<Tag> tags;
    if (!codec->mTagList)
        return tags;
    int count = 0, updated = 0;
    codec->mTagList->getNumTags(&count, &updated);
    for (int i = 0; i < count; ++i) {
        AUD_TAG t {};
        if (codec->mTagList->getTag(nullptr, i, &t) != AUD_OK)
            break;
        const uint8_t* d = static_cast<const uint8_t*>(t.data);
        tags.push_back({t.type, t.datatype, t.name ? t.name : "", Bytes(d, d + t.datalen)});
    }
    return tags;
}

void putLE16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void putLE32(Bytes& b, uint32_t v)
{
    putLE16(b, v & 0xFFFF);
    putLE16(b, v >> 16);
}

// The stored size leaves out the pad byte: 5 bytes of data are written as size 5 but take 8 + 5 +
// 1 = 14 bytes.
void putChunk(Bytes& b, const char* id, const Bytes& data)
{
    b.insert(b.end(), id, id + 4);
    putLE32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0);
}

Bytes riff(const char* form, const Bytes& chunks)
{
    Bytes b = {'R', 'I', 'F', 'F'};
    // The size counts the four bytes of the form but not the first eight: 232 bytes of chunks give
    // 236.
    putLE32(b, static_cast<uint32_t>(chunks.size() + 4));
    b.insert(b.end(), form, form + 4);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits)
{
    Bytes b;
    putLE16(b, tag);
    putLE16(b, channels);
    putLE32(b, rate);
    // The bytes per second, for example 8000 * 2 = 16000 for 16-bit mono.
    putLE32(b, rate * blockAlign);
    putLE16(b, blockAlign);
    putLE16(b, bits);
    return b;
}

// Starts after the 12 bytes of RIFF header and steps by header, data and pad byte. The size handed
// back is the one stored in the chunk and is not checked against the file's end.
bool findChunk(const Bytes& file, const char* id, size_t* offset, uint32_t* size)
{
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t len = file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16 | uint32_t(file[pos + 7]) << 24;
        if (std::memcmp(&file[pos], id, 4) == 0) {
            *offset = pos + 8;
            *size = len;
            return true;
        }
        pos += 8 + uint64_t(len) + (len & 1);
    }
    return false;
}

namespace {

// The host's callbacks are plain functions without an object, so they reach the active recorder
// through this pointer.
RecordingHost* gRecorder = nullptr;

AUD_RESULT recAdd(void*, unsigned int offset, unsigned int unit, const char* name, AUD::CodecSyncPoint* record, int)
{
    // Keeps only whether a record was supplied, not the pointer.
    gRecorder->points.push_back({offset, unit, name ? name : "", record != nullptr});
    return AUD_OK;
}
AUD_RESULT recRenumber(void*)
{
    gRecorder->renumbered++;
    return AUD_OK;
}
AUD_RESULT recAdopt(void*, AUD::CodecSyncPoint* array)
{
    gRecorder->adopted.push_back(array);
    return AUD_OK;
}
int recCount(AUD::SystemI*, int kind)
{
    return static_cast<int>(gRecorder->units[kind].size());
}
AUD::Codec* recCodec(AUD::SystemI*, int kind, int index)
{
    return gRecorder->units[kind][static_cast<size_t>(index)];
}
AUD_RESULT recInit(AUD::SystemI*, int kind, int blockSamples, int count)
{
    // Each call appends three numbers, so tests compare one flat list and divide its size by
    // three.
    gRecorder->initCalls.insert(gRecorder->initCalls.end(), {kind, blockSamples, count});
    const AUD_CODEC_DESCRIPTION_EX* d =
        kind == AUD::CODEC_POOL_MPEG ? AUD::CodecMPEG::getDescriptionEx() : AUD::CodecWav::getDescriptionEx();
    for (int i = 0; i < count; ++i)
        gRecorder->units[kind].push_back(makeInstance(d));
    return AUD_OK;
}
int recMax(AUD::SystemI*, int)
{
    return gRecorder->maxCodecs;
}
void* recShared(AUD::SystemI*)
{
    return gRecorder->sharedBlock;
}

// Filled by position, so the order must follow the fields of the struct.
const AUD::CodecHost kRecordingHost = {
    recAdd, recRenumber, recAdopt, nullptr, nullptr, recCount, recCodec, recInit, recMax, recShared};

}  // namespace

void RecordingHost::install()
{
    // Set before the host becomes visible, because the callbacks use the pointer without a check.
    gRecorder = this;
    AUD::CodecHost_Set(&kRecordingHost);
}

void RecordingHost::uninstall()
{
    AUD::CodecHost_Set(nullptr);
    gRecorder = nullptr;
}

RecordingHost::~RecordingHost()
{
    // Uninstalls only if this recorder is still the active one, so a later one is left in place.
    // The adopted arrays and the units belong to the recorder and are freed here, so sounds that
    // use them must be released earlier.
    if (gRecorder == this)
        uninstall();
    for (void* array : adopted)
        AUD_Free(array);
    for (auto& kind : units)
        for (AUD::Codec* unit : kind)
            unit->release();
}

}  // namespace codectest
