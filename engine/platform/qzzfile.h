#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/common/hashtable.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/mutex.h"
#include "engine/platform/threadkey.h"

class File;

// One entry of the table: the 17 bytes stored on disk, then the path.
struct qzzEntry {
    uint32_t flags;
    uint32_t offset;
    uint32_t unpackedSize;
    uint32_t packedSize;
    uint8_t pathLength;  // includes the NUL
    char* path;
};

// A mounted read-only data archive. Entries are plain or LZMA-packed; packed
// entries are unpacked whole when opened. Read on demand through one stdio
// stream per reading thread, or held whole in memory.
class qzzFile {
public:
    enum {
        FLAG_PACKED = 2,
        FLAG_LZMA = 4,
        HEADER_SIZE = 16,
        ENTRY_FIXED_SIZE = 17,
        PACKED_HEADER_SIZE = 13,  // 5 property bytes, 8-byte unpacked size
        CHECKSUM_MODULUS = 95429,
        PATH_SIZE = 256,
        VERSION = 2
    };
    static const char MAGIC[4];
    // Larger packed entries are refused rather than risk a huge allocation.
    static const uint32_t MAX_PACKED_UNPACKED_SIZE = 512u << 20;

    explicit qzzFile(int memoryResident);
    ~qzzFile();

    qzzFile(const qzzFile&) = delete;
    qzzFile& operator=(const qzzFile&) = delete;

    // → 1, or 0 for a missing, damaged or inconsistent archive (logged).
    int open(const char* path);
    // → entry index, or -1. Normalised and matched without regard to case.
    int findEntry(const char* path) const;
    File* openEntry(const char* path, int wholeFile);
    int read(File* file, void* dest, size_t size, size_t count);
    int seek(File* file, long offset, int origin);
    long size(const File* file) const;
    // Frees the handle. → its former entry index, -1 for a null handle.
    int closeEntry(File* file);
    void attachThread();
    void detachThread();

    uint32_t entryCount() const { return m_loadedEntries; }
    const qzzEntry* entry(int index) const;
    const char* path() const { return m_path; }
    // Why the last open failed; empty after a success.
    const char* error() const { return m_error; }

    // Checksum field of an archive whose unpacked sizes add up to sum (mod 2^32).
    static uint32_t checksumOf(uint32_t sum) { return sum % CHECKSUM_MODULUS; }
    static bool isPacked(const qzzEntry& entry) { return (entry.flags & FLAG_PACKED) != 0; }

private:
    // What one thread keeps for its reads of this archive: its stream, the
    // window of archive bytes packed entries are read into and its decoder,
    // all reused from entry to entry.
    struct ThreadStream {
        FILE* stream;
        ThreadStream* next;
        unsigned char* window;
        size_t windowCapacity;
        uint64_t windowStart;  // archive offset of window[0]
        size_t windowLength;  // bytes of the archive the window holds
        uint64_t lastEnd;  // where the last packed entry read ended
        void* decoder;  // lzma_stream, made on the first packed entry
    };
    // Packed entries read one after another in archive order come from one
    // read of this many bytes.
    enum : size_t { READ_AHEAD = 64 * 1024 };
    typedef HashTable<qzzEntry*, MEM_MAIN> EntryIndex;

    int _refuse(const char* reason, ...) __attribute__((format(printf, 2, 3)));
    int _readTable(uint64_t fileSize);
    int _checkEntry(int index, const qzzEntry& entry, uint64_t fileSize);
    int _checkPackedHeaders();
    int _buildIndex();
    int _loadImage(uint64_t fileSize);
    FILE* _threadStream();
    ThreadStream* _threadRecord();
    ThreadStream* _adoptStream(FILE* stream);
    const unsigned char* _packedBytes(ThreadStream& reader, const qzzEntry& entry) const;
    int _decodeEntry(
        ThreadStream& reader, const unsigned char* packed, const qzzEntry& entry, unsigned char* out) const;
    unsigned char* _unpack(const qzzEntry& entry, ThreadStream& reader) const;

    uint8_t m_memoryResident;
    char m_magic[4];
    uint32_t m_version;
    uint32_t m_count;
    uint32_t m_checksum;
    qzzEntry* m_entries;
    uint32_t m_loadedEntries;
    FILE* m_stream;
    int m_mountedFd;  // the mounting thread's stream's descriptor, open while the archive is; -1 if none
    uint64_t m_fileSize;
    char m_path[PATH_SIZE];
    char m_error[PATH_SIZE];
    EntryIndex* m_index;
    ThreadKey m_threadKey;
    unsigned char* m_image;
    // Every thread's stream, so the archive can close them all when deleted.
    Mutex m_streamsMutex;
    ThreadStream* m_streams;
};
