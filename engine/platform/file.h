#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class qzzFile;

// The engine's only road to file contents. Reads ask the mounted archives,
// newest mount first, then the file system; writes go to the file system.
// All operations are static over one process-wide state.
class File {
public:
    enum { PATH_SIZE = 260, WRITE_BUFFER_SIZE = 4096 };
    enum { FLAG_WHOLE_FILE = 1, FLAG_WRITE_PENDING = 1 };

    typedef void (*ReadCallback)(uint32_t bytes, void* user);

    // → 1, or 0 when the path table cannot be made. Shuts down first.
    static int initialize(int archiveOnly);
    static int shutdown();

    // → 1 when the archive mounted (it is then asked first), else 0.
    static int loadArchive(const char* path, int memoryResident);
    static void attachThread();
    static void detachThread();

    // → 1 when the probe path opens under the root (or alone), else 0.
    static int setRoot(const char* root, const char* probe);

    // → a handle, or null when the path opens nowhere.
    static File* open(const char* path, const char* mode, int wholeFile);
    // Frees the handle in every case. → 0 or the stdio close result; -1 on
    // failure, including pending bytes that could not be written.
    static int close(File* file);
    // → whole elements read, -1 in archive-only mode for a disk file.
    static int read(void* dest, size_t size, size_t count, File* file);
    // → whole elements written (or accepted into the write buffer).
    static int write(const void* src, size_t size, size_t count, File* file);
    // origin 0 start, 1 current, 2 end. → 0, or non-zero on failure.
    static int seek(File* file, long offset, int origin);
    // → size in bytes, or -1. A disk file is left positioned at its start.
    static long size(File* file);

    // → 1 with the path's id (-1 for an empty path) in *id, or 0.
    static int registerPath(const char* path, int* id);
    // → the path of a registered id, or null.
    static const char* getPath(int id);

    static void setReadCallback(ReadCallback callback, void* user);

    // Puts a file the player owns in place whole or not at all: the bytes go
    // to a temporary file of this write's own, "<path>.tmp.<process>.<n>" in
    // the same folder, are synced, then renamed over the old file. A failure
    // keeps the old file and logs one error. → 1 or 0; *notCreated (when
    // given) tells a temporary file that never opened from one that was not
    // written whole.
    static int writeAtomically(const char* path, const void* data, size_t size, int* notCreated = nullptr);
    // → true when the file on disk holds exactly these bytes: a save that
    // would write them again may be left out.
    static bool holdsBytes(const char* path, const void* data, size_t size);
    // A new file put in place as writeAtomically puts one, never over
    // anything already at the path. → 1, or 0 (logged) with nothing made.
    static int writeNew(const char* path, const void* data, size_t size);
    // fopen for a disk file, but whatever is not a regular file (a pipe, a
    // device, a folder) is refused at once: a pipe in the player's folder
    // would hold the start until something wrote into it. → the stream, or
    // null with errno (EINVAL, EISDIR for a refused one).
    static FILE* openDiskFile(const char* path, const char* mode);
    // A disk file's bytes, read whole into out (the archives are not asked).
    // → WHOLE_READ; WHOLE_MISSING when nothing is at the path; WHOLE_DAMAGED
    // when it is refused (not a regular file) or does not read whole within
    // maxSize bytes; WHOLE_UNREADABLE when a file is there that cannot be
    // read now (no permission, a failing disk): neither missing nor damaged,
    // it is to be left as it is. errno tells why for all but WHOLE_READ.
    enum { WHOLE_UNREADABLE = -2, WHOLE_DAMAGED = -1, WHOLE_MISSING = 0, WHOLE_READ = 1 };
    static int readWholeFile(const char* path, std::vector<uint8_t>* out, size_t maxSize);
    // → true when something at the path is not ours to read (errno EACCES or
    // EPERM), fails to open (EIO), or was told unreadable in this process:
    // it is neither replaced nor removed.
    static bool cannotBeRead(const char* path);
    // Removes the temporary files that writers of other processes left beside
    // the files named by files (paths under folder; "*" as a segment stands
    // for any one folder, "#" for a whole number), and the plain "<file>.tmp"
    // of older writers. Nothing else in folder is touched: it may be shared
    // with other programs. Only for a folder this process holds
    // (pf::FolderLock), where no other writer can be alive. → how many.
    static int removeStaleTemporaries(const char* folder, const char* const* files, size_t count);
    // An end that will not wait for the writes the disk holds: none of the
    // atomic writes begun and not ended puts its file in place any more, so
    // each file keeps what it had. → their resolved paths.
    static std::vector<std::string> stopWritesUnderway();
    // The program's end: from now on writeAtomically holds the thread that
    // calls it at most milliseconds in all (a tenth of it at least per
    // write); a write the disk holds longer is left behind, its file kept as
    // it was (logged by name). Only the first call sets the wait; 0 ends the
    // end (a process that starts another engine).
    static void endWritesWithin(int milliseconds);
    // What is left of that end's wait for the disk (a tenth of it at least;
    // 0 before the end), and what a wait on the disk used of it: the file
    // writer's queue waits out of the same budget as the end's own writes.
    static int endWaitLeft();
    static void endWaitUsed(int milliseconds);
    // One write(2) of the atomic writer; → bytes written or -1. Tests put a
    // failing one here; null restores the plain one.
    typedef long (*WriteFunction)(int fd, const void* data, size_t size);
    static void setWriteFunction(WriteFunction write);

    // Normalises separators, "." and ".." segments into out (PATH_SIZE bytes
    // or outSize when smaller). → 1, or 0 when the result had to be cut short.
    static int _resolvePath(const char* path, char* out, size_t outSize = PATH_SIZE);
    // The path whole from the root (a relative one taken from the working
    // folder), resolved as above: two names of one file compare equal.
    static std::string _wholePath(const char* path);

    // Handle fields; the archive reader fills the entry fields.
    FILE* m_stream;  // disk file, or the archive stream an entry is read from
    const unsigned char* m_image;  // entry data of a memory-resident archive
    int64_t m_entryPosition;  // 64-bit: absolute offsets of a plain entry in a large archive
    int32_t m_entryIndex;  // -1 for a disk file
    qzzFile* m_archive;
    uint8_t m_wholeFile;
    unsigned char* m_decoded;  // unpacked entry, owned by the archive's handling
    unsigned char* m_buffer;
    uint32_t m_size;
    uint32_t m_capacity;
    uint32_t m_position;
    uint8_t m_writePending;

    // A handle in its initial state: a disk file with no stream yet.
    static File* _allocHandle(int wholeFile);
    static int _archiveOnly();
    static void _freeHandle(File* file);
    // Puts start + offset (origin 0), current + offset (1) or end + offset (2)
    // into [start, end]. → 0; -1 for an unknown origin (position unchanged)
    // or a target before start (clamped to start).
    static int _clampSeek(int64_t* position, int64_t start, int64_t end, long offset, int origin);

private:
    static File* _openFile(const char* path, const char* mode, int wholeFile);
    static void _prepareBuffer(File* file, const char* mode);
    static int _readAll(File* file);
    static int _flush(File* file);
    static int _readWhole(void* dest, size_t size, size_t count, File* file);
    static int _writeBuffered(const unsigned char* src, size_t size, size_t count, File* file);
    static void _notifyRead(size_t bytes);
};
