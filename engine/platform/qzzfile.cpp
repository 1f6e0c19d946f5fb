/*
 * Mounts an archive of named entries and serves them as File handles. open() checks the header,
 * the table and the packed headers before it builds the path index; the archive then either sits
 * in memory as one image or is read through one stream per thread. openEntry() unpacks an LZMA
 * entry whole into memory, while a plain one is read in place. read() and seek() work on the
 * unpacked copy, the image or the calling thread's stream, so a handle must not be used once its
 * archive is destroyed.
 */
#include "engine/platform/qzzfile.h"

#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/log.h"

const char qzzFile::MAGIC[4] = {'Q', 'Z', 'Z', '0'};

namespace {

// Caps what a packed entry's dictionary may make the decoder allocate.
const uint64_t kDecoderMemoryLimit = 128u << 20;

// Assembles a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters: 0x10 0x27 0x00 0x00 gives 10000.
uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}

// Leaves the stream just after the bytes read.
bool readAt(FILE* stream, uint64_t offset, void* dest, size_t bytes)
{
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(dest, 1, bytes, stream) == bytes;
}

// One positioned read of the whole range: no seek, and no stdio buffer
// between the file and the destination. The stream's own position and
// buffer are left alone.
bool preadAll(FILE* stream, uint64_t offset, void* dest, size_t bytes)
{
    const int fd = fileno(stream);
    unsigned char* at = static_cast<unsigned char*>(dest);
    while (bytes > 0) {
        const ssize_t got = pread(fd, at, bytes, static_cast<off_t>(offset));
        // A signal may interrupt the read before any byte arrives; the same range is simply asked
        // for again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file came before the range was full, which counts as failure;
        // a short read just goes round the loop again.
        if (got <= 0)
            return false;
        at += got;
        offset += static_cast<uint64_t>(got);
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

void freeReader(void* decoder, unsigned char* window)
{
    if (decoder) {
        // lzma_end() releases what liblzma allocated behind the stream, so it has to run before
        // the struct itself is freed.
        lzma_end(static_cast<lzma_stream*>(decoder));
        memFree(MEM_SYSTEM, decoder);
    }
    memFree(MEM_SYSTEM, window);
}

}  // namespace

qzzFile::qzzFile(int memoryResident)
    : m_memoryResident(memoryResident ? 1 : 0),
      m_version(VERSION),
      m_count(0),
      m_checksum(0),
      m_entries(nullptr),
      m_loadedEntries(0),
      m_stream(nullptr),
      m_mountedFd(-1),
      m_fileSize(0),
      m_index(nullptr),
      m_image(nullptr),
      m_streams(nullptr)
{
    memcpy(m_magic, MAGIC, sizeof(m_magic));
    m_path[0] = 0;
    m_error[0] = 0;
}

// Also cleans up after an open() that failed part way. m_stream is still set only if no thread
// record or image took over from it, so no stream is closed twice.
qzzFile::~qzzFile()
{
    memFree(MEM_MAIN, m_image);
    if (m_stream)
        fclose(m_stream);
    while (m_streams) {
        ThreadStream* next = m_streams->next;
        if (m_streams->stream)
            fclose(m_streams->stream);
        freeReader(m_streams->decoder, m_streams->window);
        memFree(MEM_SYSTEM, m_streams);
        m_streams = next;
    }
    memDelete(MEM_MAIN, m_index);
    // Counts by m_loadedEntries, not m_count: after a table cut short, the records beyond it were
    // never filled in.
    for (uint32_t i = 0; i < m_loadedEntries; ++i)
        memFree(MEM_MAIN, m_entries[i].path);
    memFree(MEM_MAIN, m_entries);
}

// Keeps the formatted reason in m_error, logs it and gives 0, so a failing step can return the
// call directly.
int qzzFile::_refuse(const char* reason, ...)
{
    va_list args;
    va_start(args, reason);
    vsnprintf(m_error, sizeof(m_error), reason, args);
    va_end(args);
    logError("qzzFile::open(^B%s^^): %s\f", m_path, m_error);
    return 0;
}

int qzzFile::open(const char* path)
{
    strncpy(m_path, path ? path : "", PATH_SIZE - 1);
    m_path[PATH_SIZE - 1] = 0;
    m_stream = fopen(m_path, "rb");
    if (!m_stream)
        return _refuse("cannot open the archive.");
    if (fseeko(m_stream, 0, SEEK_END) != 0)
        return _refuse("cannot find the archive's size.");
    // The size measured here bounds the table, the entries and later the read-ahead.
    const uint64_t fileSize = static_cast<uint64_t>(ftello(m_stream));
    m_fileSize = fileSize;

    unsigned char header[HEADER_SIZE];
    if (!readAt(m_stream, 0, header, sizeof(header)))
        return _refuse("truncated header.");
    if (memcmp(header, MAGIC, sizeof(MAGIC)) != 0)
        return _refuse("bad magic.");
    memcpy(m_magic, header, sizeof(m_magic));
    m_version = readU32(header + 4);
    m_count = readU32(header + 8);
    m_checksum = readU32(header + 12);

    // The order matters: the packed headers are read at offsets the table check has already held
    // against the file size, and the index takes paths already known to end in NUL.
    if (!_readTable(fileSize) || !_checkPackedHeaders() || !_buildIndex())
        return 0;
    if (m_memoryResident)
        return _loadImage(fileSize);
    // The descriptor stays valid because the stream behind it passes to a thread record, which the
    // destructor closes. Other threads reopen the mounted file through it.
    m_mountedFd = fileno(m_stream);
    _adoptStream(m_stream);
    m_stream = nullptr;
    return 1;
}

int qzzFile::_readTable(uint64_t fileSize)
{
    // Every record takes at least its fixed part and a NUL, so a count the file
    // cannot hold meets a short read by record `fit`: room for one record more
    // is all the table needs, whatever the header claims.
    const uint64_t fit = (fileSize - HEADER_SIZE) / (ENTRY_FIXED_SIZE + 1);
    // If 10 records could fit, a header claiming four billion gets room for 11.
    const uint32_t records = m_count > fit ? static_cast<uint32_t>(fit) + 1 : m_count;
    if (records)
        m_entries = static_cast<qzzEntry*>(memAlloc(MEM_MAIN, records * sizeof(qzzEntry)));
    for (uint32_t i = 0; i < m_count; ++i) {
        // Stops before m_entries[i] would run past the allocated room.
        if (i == records)
            return _refuse("%u entries cannot fit in %llu bytes.", m_count, static_cast<unsigned long long>(fileSize));
        unsigned char fixed[ENTRY_FIXED_SIZE];
        if (fread(fixed, 1, sizeof(fixed), m_stream) != sizeof(fixed)) {
            fprintf(stderr, "Failed to read entry: %d in %s\n", static_cast<int>(i), m_path);
            return _refuse("entry %u is cut short.", i);
        }
        qzzEntry& e = m_entries[i];
        e.flags = readU32(fixed);
        e.offset = readU32(fixed + 4);
        e.unpackedSize = readU32(fixed + 8);
        e.packedSize = readU32(fixed + 12);
        // The length is one byte and includes the NUL, so a stored path has at most 254
        // characters.
        e.pathLength = fixed[16];
        e.path = e.pathLength ? static_cast<char*>(memAlloc(MEM_MAIN, e.pathLength)) : nullptr;
        // Counted before the path is checked, so the destructor also frees a path whose read fell
        // short.
        ++m_loadedEntries;
        if (!e.path || fread(e.path, 1, e.pathLength, m_stream) != e.pathLength) {
            fprintf(stderr, "Failed to read path: %d in %s\n", static_cast<int>(i), m_path);
            return _refuse("the path of entry %u is missing or cut short.", i);
        }
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (!_checkEntry(static_cast<int>(i), m_entries[i], fileSize))
            return 0;
        // Unsigned 32-bit addition, so a large total wraps round before checksumOf() gets it.
        sum += m_entries[i].unpackedSize;
    }
    if (checksumOf(sum) != m_checksum)
        return _refuse("checksum %u does not match %u.", m_checksum, checksumOf(sum));
    return 1;
}

int qzzFile::_checkEntry(int index, const qzzEntry& e, uint64_t fileSize)
{
    // Comes first because the later messages print the path with %s. The length is at least 1
    // here, since _readTable() refuses a record without a path.
    if (e.path[e.pathLength - 1] != 0)
        return _refuse(
            "the path of entry %d (%.*s) has no terminating NUL.", index, static_cast<int>(e.pathLength), e.path);
    const bool packed = isPacked(e);
    if (packed && !(e.flags & FLAG_LZMA))
        return _refuse("entry %d (%s) is packed by an unknown method.", index, e.path);
    if (packed && e.packedSize < PACKED_HEADER_SIZE)
        return _refuse("entry %d (%s) is packed in %u bytes, under its header.", index, e.path, e.packedSize);
    if (packed && e.unpackedSize > MAX_PACKED_UNPACKED_SIZE)
        return _refuse("entry %d (%s) unpacks to %u bytes.", index, e.path, e.unpackedSize);
    const uint64_t stored = packed ? e.packedSize : e.unpackedSize;
    // Added in 64 bits: offset 4000000000 plus 500000000 would wrap to 205032704 in 32 bits and
    // pass. An entry ending exactly at the end of the file is accepted.
    if (static_cast<uint64_t>(e.offset) + stored > fileSize)
        return _refuse("entry %d (%s) lies past the end of the archive.", index, e.path);
    return 1;
}

// The packed header must agree with the table before any entry is trusted.
int qzzFile::_checkPackedHeaders()
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const qzzEntry& e = m_entries[i];
        if (!isPacked(e))
            continue;
        unsigned char header[PACKED_HEADER_SIZE];
        if (!readAt(m_stream, e.offset, header, sizeof(header)))
            return _refuse("cannot read the packed header of entry %u (%s).", i, e.path);
        // lc, lp and pb allow at most 9 * 5 * 5 - 1.
        if (header[0] >= 9 * 5 * 5)
            return _refuse("entry %u (%s) has invalid LZMA properties.", i, e.path);
        // The header holds a 64-bit size from byte 5 on. The table has 32 bits, so the upper half
        // must be zero, which also turns away the all-ones value that marks an unknown size.
        if (readU32(header + 5) != e.unpackedSize || readU32(header + 9) != 0)
            return _refuse("entry %u (%s): packed size field disagrees with the table.", i, e.path);
    }
    return 1;
}

int qzzFile::_buildIndex()
{
    m_index = memNew(MEM_MAIN, EntryIndex)(1217, 4096);
    if (!m_index) {
        fprintf(stderr, "Failed to create hash table for archive: %s\n", m_path);
        return _refuse("cannot create the entry index.");
    }
    // The index keeps pointers into m_entries, so the array must not be moved or reallocated from
    // here on.
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_index->insert(m_entries[i].path, &m_entries[i]) < 0)
            return _refuse("cannot index entry %u (%s).", i, m_entries[i].path);
    return 1;
}

// The image is the file byte for byte, so an entry's offset in the table is also its offset in the
// image.
int qzzFile::_loadImage(uint64_t fileSize)
{
    m_image = static_cast<unsigned char*>(memAlloc(MEM_MAIN, fileSize ? fileSize : 1));
    if (!readAt(m_stream, 0, m_image, fileSize))
        return _refuse("cannot read the archive into memory.");
    fclose(m_stream);
    m_stream = nullptr;
    return 1;
}

const qzzEntry* qzzFile::entry(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_loadedEntries)
        return nullptr;
    return &m_entries[index];
}

// Gives the position in the table, or -1 for a null path, an unknown one or an archive without an
// index. The path is resolved first and looked up in that form.
int qzzFile::findEntry(const char* path) const
{
    if (!m_index || !path)
        return -1;
    char resolved[PATH_SIZE];
    File::_resolvePath(path, resolved, sizeof(resolved));
    const qzzEntry* e = m_index->find(resolved);
    // The index gives back a pointer into the table; subtracting its start gives the position, so
    // the fourth entry becomes 3.
    return e ? static_cast<int>(e - m_entries) : -1;
}

// Hands the stream to a new record on the archive's list, which owns it until the destructor runs.
qzzFile::ThreadStream* qzzFile::_adoptStream(FILE* stream)
{
    ThreadStream* record = static_cast<ThreadStream*>(memAlloc(MEM_SYSTEM, sizeof(ThreadStream)));
    *record = ThreadStream {stream, nullptr, nullptr, 0, 0, 0, 0, nullptr};
    {
        // Several threads may add their records at once; the lock keeps the list head and the next
        // link consistent.
        MutexLock lock(m_streamsMutex);
        record->next = m_streams;
        m_streams = record;
    }
    m_threadKey.set(record);
    return record;
}

// The calling thread's record on the archive, made on first use; null when
// its stream cannot be opened. A memory-resident archive needs no stream.
qzzFile::ThreadStream* qzzFile::_threadRecord()
{
    if (ThreadStream* record = static_cast<ThreadStream*>(m_threadKey.get()))
        return record;
    // A resident archive still gets a record, with a null stream, because the record also holds
    // the thread's decoder.
    FILE* stream = nullptr;
    if (!m_memoryResident) {
        // The file mounted, even when a new archive has since been renamed
        // over its name: the entry table read at the mount is that file's.
        char mounted[48];
        // Opening the descriptor's /proc entry gives a stream with its own file position; a dup()
        // would share one position between threads.
        std::snprintf(mounted, sizeof(mounted), "/proc/self/fd/%d", m_mountedFd);
        stream = m_mountedFd >= 0 ? fopen(mounted, "rb") : nullptr;
        if (!stream)
            stream = fopen(m_path, "rb");
        if (!stream)
            return nullptr;
    }
    return _adoptStream(stream);
}

// The calling thread's own stream on the archive, opened on first use.
FILE* qzzFile::_threadStream()
{
    if (m_memoryResident)
        return nullptr;
    const ThreadStream* record = _threadRecord();
    return record ? record->stream : nullptr;
}

// Opens the stream ahead of the first read. A failure leaves no record behind, so the next use
// tries again.
void qzzFile::attachThread()
{
    _threadStream();
}

void qzzFile::detachThread()
{
    // The thread's stream stays open for its next use; the archive closes it.
}

int qzzFile::_decodeEntry(
    ThreadStream& reader, const unsigned char* packed, const qzzEntry& e, unsigned char* out) const
{
    // Each thread keeps its decoder, so its tables and dictionary are
    // allocated again only when an entry asks for a larger dictionary.
    if (!reader.decoder) {
        lzma_stream* made = static_cast<lzma_stream*>(memAlloc(MEM_SYSTEM, sizeof(lzma_stream)));
        *made = LZMA_STREAM_INIT;
        reader.decoder = made;
    }
    lzma_stream& stream = *static_cast<lzma_stream*>(reader.decoder);
    // Initialising a stream that was used before resets it for the new entry and lets liblzma
    // reuse its memory, so no lzma_end() is needed in between.
    if (lzma_alone_decoder(&stream, kDecoderMemoryLimit) != LZMA_OK)
        return 0;
    stream.next_in = packed;
    stream.avail_in = e.packedSize;
    stream.next_out = out;
    // out holds one byte more than the entry (its NUL): liblzma makes no
    // progress at all with an empty output buffer, even for an empty entry.
    stream.avail_out = static_cast<size_t>(e.unpackedSize) + 1;
    const uint64_t before = stream.total_out;
    // All input and all output room are there from the start, so one call with LZMA_FINISH has to
    // complete the entry.
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    // Reaching the end of the stream is not enough: the byte count must also equal the table's
    // size.
    const bool complete = result == LZMA_STREAM_END && stream.total_out - before == e.unpackedSize;
    if (!complete)
        logError("qzzFile::_decodeEntry(^B%s^^): entry %s: LZMA stream is damaged (%d).\f", m_path, e.path,
            static_cast<int>(result));
    return complete;
}

// → the entry's packed bytes in the thread's window, or null. A read that
// goes on from where the last one ended fetches what follows as well, so a
// run of entries read in archive order costs one read per window; any other
// read fetches the entry alone.
const unsigned char* qzzFile::_packedBytes(ThreadStream& reader, const qzzEntry& e) const
{
    // The pointer returned lies in the thread's window and holds until the next call for this
    // thread, which may refill or replace it.
    const uint64_t begin = e.offset;
    const uint64_t end = begin + e.packedSize;
    // The whole entry must lie inside the window; one that is only partly there is read again from
    // its beginning.
    const bool held =
        reader.windowLength && begin >= reader.windowStart && end <= reader.windowStart + reader.windowLength;
    if (!held) {
        // The first test keeps the unsigned subtraction from wrapping. With lastEnd at 5000, an
        // entry at 4900 is a step back and is fetched alone; one at 5100 leaves a gap of 100 to
        // compare with READ_AHEAD.
        const bool onward = begin >= reader.lastEnd && begin - reader.lastEnd < READ_AHEAD;
        size_t wanted = e.packedSize;
        // Cut to what is left of the file, because preadAll() fails if it meets the end before the
        // range is full.
        if (onward && wanted < READ_AHEAD)
            wanted = static_cast<size_t>(std::min<uint64_t>(READ_AHEAD, m_fileSize - begin));
        if (reader.windowCapacity < wanted || !reader.window) {
            const size_t capacity = wanted > 4096 ? wanted : 4096;
            unsigned char* grown = static_cast<unsigned char*>(memAlloc(MEM_SYSTEM, capacity));
            if (!grown)
                return nullptr;
            // The old bytes need no copying, as the window is refilled below; freeing them only
            // now keeps the old window if the allocation gives null.
            memFree(MEM_SYSTEM, reader.window);
            reader.window = grown;
            reader.windowCapacity = capacity;
        }
        // Emptied before the read, so a failed one cannot leave a window that claims to hold bytes
        // it has partly overwritten.
        reader.windowLength = 0;
        if (!reader.stream || !preadAll(reader.stream, begin, reader.window, wanted))
            return nullptr;
        reader.windowStart = begin;
        reader.windowLength = wanted;
    }
    // Set to the end of the entry, not of the window, and also when the entry was already held, so
    // a run in archive order keeps counting as onward.
    reader.lastEnd = end;
    // With a window starting at 8000, an entry at 8600 begins 600 bytes in.
    return reader.window + (begin - reader.windowStart);
}

// → the unpacked entry with a NUL after it, or null.
unsigned char* qzzFile::_unpack(const qzzEntry& e, ThreadStream& reader) const
{
    const unsigned char* source = m_image ? m_image + e.offset : _packedBytes(reader, e);
    if (!source) {
        logError("qzzFile::openEntry(^B%s^^): cannot read the packed bytes of entry %s.\f", m_path, e.path);
        return nullptr;
    }
    // The extra byte serves twice: as the spare output room _decodeEntry() counts on, and for the
    // closing NUL.
    unsigned char* decoded = static_cast<unsigned char*>(memAlloc(MEM_MAIN, e.unpackedSize + 1));
    if (!_decodeEntry(reader, source, e, decoded)) {
        memFree(MEM_MAIN, decoded);
        return nullptr;
    }
    decoded[e.unpackedSize] = 0;
    return decoded;
}

File* qzzFile::openEntry(const char* path, int wholeFile)
{
    const int index = findEntry(path);
    if (index < 0)
        return nullptr;
    const qzzEntry& e = m_entries[index];
    // Fetched for plain entries too, since the handle takes its stream from the record.
    ThreadStream* reader = _threadRecord();
    if (!reader)
        return nullptr;
    FILE* stream = reader->stream;
    unsigned char* decoded = nullptr;
    if (isPacked(e)) {
        // Unpacked before a handle is allocated, so a damaged entry leaves no handle to give back.
        decoded = _unpack(e, *reader);
        if (!decoded)
            return nullptr;
    }
    File* file = File::_allocHandle(wholeFile);
    file->m_entryIndex = index;
    file->m_decoded = decoded;
    file->m_stream = stream;
    if (m_memoryResident)
        file->m_image = m_image + e.offset;
    // Positions count from 0 in memory but from the start of the archive for a plain entry on
    // disk; read() and seek() rely on the same split.
    file->m_entryPosition = (m_memoryResident || decoded) ? 0 : e.offset;
    return file;
}

// Returns the number of whole items, as fread() does, and 0 for a bad handle, a zero item size or
// a position outside the entry.
int qzzFile::read(File* file, void* dest, size_t size, size_t count)
{
    if (!file || file->m_entryIndex < 0 || size == 0)
        return 0;
    const qzzEntry& e = m_entries[file->m_entryIndex];
    const bool inMemory = file->m_decoded || m_memoryResident;
    const int64_t start = inMemory ? 0 : e.offset;
    const int64_t end = start + e.unpackedSize;
    int64_t position = file->m_entryPosition;
    if (position < start || position > end)
        return 0;
    // Limits the read to whole items inside the entry: with 10 bytes left and items of 4, at most
    // 2 are read. This also keeps size * count from overflowing.
    const size_t whole = static_cast<size_t>(end - position) / size;
    if (count > whole)
        count = whole;
    if (inMemory) {
        // The unpacked copy goes first: for a packed entry of a resident archive, m_image points
        // at the packed bytes.
        const unsigned char* source = file->m_decoded ? file->m_decoded : file->m_image;
        if (count)
            memcpy(dest, source + position, size * count);
        file->m_entryPosition = position + static_cast<int64_t>(size * count);
        return static_cast<int>(count);
    }
    // Takes the calling thread's stream, not the one stored in the handle, and seeks each time
    // because other entries read on this thread move the same stream.
    FILE* stream = _threadStream();
    if (!stream || fseeko(stream, static_cast<off_t>(position), SEEK_SET) != 0)
        return 0;
    const size_t got = fread(dest, size, count, stream);
    // Taken from the stream, so a short read advances by the bytes really consumed.
    file->m_entryPosition = ftello(stream);
    return static_cast<int>(got);
}

int qzzFile::seek(File* file, long offset, int origin)
{
    if (!file || file->m_entryIndex < 0)
        return -1;
    const qzzEntry& e = m_entries[file->m_entryIndex];
    if (file->m_decoded || m_memoryResident)
        return File::_clampSeek(&file->m_entryPosition, 0, e.unpackedSize, offset, origin);
    FILE* stream = _threadStream();
    if (!stream)
        return -1;
    const int64_t start = e.offset;
    // The limits are archive offsets here, matching the position openEntry() gave the handle; the
    // clamp keeps it from reaching a neighbouring entry.
    const int result = File::_clampSeek(&file->m_entryPosition, start, start + e.unpackedSize, offset, origin);
    if (fseeko(stream, static_cast<off_t>(file->m_entryPosition), SEEK_SET) != 0)
        return -1;
    return result;
}

// The unpacked size, whichever way the entry is stored; -1 for a handle without an entry.
long qzzFile::size(const File* file) const
{
    if (!file || file->m_entryIndex < 0)
        return -1;
    return static_cast<long>(m_entries[file->m_entryIndex].unpackedSize);
}

int qzzFile::closeEntry(File* file)
{
    if (!file)
        return -1;
    // Read before the handle is released, as it is the return value.
    const int index = file->m_entryIndex;
    // A whole-file buffer may be the unpacked copy itself; the comparison keeps that block from
    // being freed twice.
    if (file->m_wholeFile && file->m_buffer != file->m_decoded)
        memFree(MEM_MAIN, file->m_buffer);
    memFree(MEM_MAIN, file->m_decoded);
    File::_freeHandle(file);
    return index;
}
