/*
 * Opens, reads and writes files that live either in mounted archives or on disk, behind one handle
 * type. Opening tries the root folder first and then the bare path, and at each of them asks the
 * archives before the disk. A handle then works in one of three ways: from a whole-file buffer,
 * through its archive, or through a C stream; read, seek and the rest pick the branch from the
 * handle's fields. Mounts, root and path table sit in one shared state under a mutex, while the
 * read callback is kept under a thread key.
 */
#include "engine/platform/file.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/mutex.h"
#include "engine/platform/qzzfile.h"
#include "engine/platform/threadkey.h"

namespace {

// The list owns its archives: shutdown deletes each one along with its node.
struct MountNode {
    qzzFile* archive;
    MountNode* next;
};

struct ReadProgress {
    File::ReadCallback callback;
    void* user;
};

typedef HashTable<const char*, MEM_SYSTEM> PathTable;

// The path table's value only marks a node as taken; the id is the node's index.
const char kRegistered[] = "";

// Cleanup function of the thread key; it frees the record that setReadCallback allocated from the
// same category.
void freeReadProgress(void* record)
{
    memFree(MEM_SYSTEM, record);
}

struct FileState {
    FileState() : readKey(freeReadProgress), mounts(nullptr), paths(nullptr), archiveOnly(0) { root[0] = 0; }

    Mutex mutex;
    ThreadKey readKey;
    MountNode* mounts;
    PathTable* paths;
    char root[File::PATH_SIZE];
    uint8_t archiveOnly;
};

// Built on first use, so a call from another file's static initialiser finds it ready.
FileState& state()
{
    static FileState s;
    return s;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Opens root + "/" + path; false when the joined path does not fit.
bool joinRoot(const char* root, const char* path, char* out)
{
    const int n = snprintf(out, File::PATH_SIZE, "%s/%s", root, path);
    return n >= 0 && n < File::PATH_SIZE;
}

}  // namespace

// Copies path while resolving "." and ".." segments by text alone, without asking the disk, and
// turns backslashes into slashes. For "a/b/../c" the output has reached "a/b/" when ".." is met;
// it is cut back to "a/" and "c" follows, giving "a/c". Returns 0 when the result was cut to fit,
// with out still terminated; a null path gives an empty string and 1.
int File::_resolvePath(const char* path, char* out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    const size_t limit = outSize - 1;
    size_t n = 0;
    size_t i = 0;
    while (path && path[i] && n < limit) {
        const bool afterSlash = i > 0 && isSeparator(path[i - 1]);
        if (afterSlash && path[i] == '.' && path[i + 1] == '.' && (isSeparator(path[i + 2]) || !path[i + 2])) {
            // Drop the segment before "..": back to the previous slash or the start.
            if (n > 1 || (n == 1 && out[0] != '/')) {
                // Step over the trailing slash first, or the scan would stop at once and drop
                // nothing. A lone "/" is excluded above, so "/.." stays "/".
                --n;
                while (n > 0 && out[n - 1] != '/')
                    --n;
            }
            // A final ".." also loses the slash left before it: "a/b/.." becomes "a", not "a/".
            if (!path[i + 2]) {
                if (n > 1 && out[n - 1] == '/')
                    --n;
                i += 2;
                break;
            }
            i += 3;
            continue;
        }
        if (afterSlash && path[i] == '.' && isSeparator(path[i + 1])) {
            i += 2;
            continue;
        }
        out[n++] = path[i] == '\\' ? '/' : path[i];
        ++i;
    }
    out[n] = 0;
    // Input left over means the loop ended for lack of room.
    return !(path && path[i]);
}

// Makes a relative path absolute with the current folder, then resolves it. If the resolved form
// does not fit, the unresolved one is returned rather than a cut path.
std::string File::_wholePath(const char* path)
{
    std::string whole = path ? path : "";
    char folder[PATH_SIZE];
    if (whole[0] != '/' && ::getcwd(folder, sizeof(folder)))
        whole = std::string(folder) + "/" + whole;
    char resolved[PATH_SIZE];
    return _resolvePath(whole.c_str(), resolved) ? std::string(resolved) : whole;
}

File* File::_allocHandle(int wholeFile)
{
    File* file = static_cast<File*>(memAlloc(MEM_MAIN, sizeof(File)));
    // The handle is zero-filled, not constructed. An entry index of -1 marks it as no archive
    // entry, which close, read, seek and size test.
    memset(static_cast<void*>(file), 0, sizeof(File));
    file->m_entryIndex = -1;
    file->m_wholeFile = wholeFile ? FLAG_WHOLE_FILE : 0;
    return file;
}

void File::_freeHandle(File* file)
{
    memFree(MEM_MAIN, file);
}

// Moves position within start to end, both allowed. With a range of 0 to 100 and position 90,
// moving by 20 from the current position stops at 100 and returns 0, while moving by -95 stops at
// 0 and returns -1. An unknown origin returns -1 and leaves position alone.
int File::_clampSeek(int64_t* position, int64_t start, int64_t end, long offset, int origin)
{
    int64_t base;
    switch (origin) {
    case 0: base = start; break;
    case 1: base = *position; break;
    case 2: base = end; break;
    default: return -1;
    }
    int64_t target;
    // A sum too large for 64 bits saturates in the direction of the offset, so the clamping below
    // still picks the right end.
    if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &target))
        target = offset < 0 ? INT64_MIN : INT64_MAX;
    if (target < start) {
        *position = start;
        return -1;
    }
    *position = target > end ? end : target;
    return 0;
}

int File::_archiveOnly()
{
    FileState& s = state();
    MutexLock lock(s.mutex);
    return s.archiveOnly;
}

int File::initialize(int archiveOnly)
{
    // Drops earlier mounts and path ids, so a repeated call starts afresh. It runs before the lock
    // is taken because shutdown locks the same mutex.
    shutdown();
    FileState& s = state();
    MutexLock lock(s.mutex);
    s.archiveOnly = archiveOnly ? 1 : 0;
    s.paths = memNew(MEM_SYSTEM, PathTable)(383, 512);
    return s.paths ? 1 : 0;
}

// Handles opened from an archive keep a pointer to it, so close them before this deletes the
// archives. The root and the archive-only switch keep their values.
int File::shutdown()
{
    FileState& s = state();
    MutexLock lock(s.mutex);
    while (s.mounts) {
        MountNode* next = s.mounts->next;
        memDelete(MEM_MAIN, s.mounts->archive);
        memFree(MEM_MAIN, s.mounts);
        s.mounts = next;
    }
    memDelete(MEM_SYSTEM, s.paths);
    s.paths = nullptr;
    return 0;
}

int File::loadArchive(const char* path, int memoryResident)
{
    FileState& s = state();
    MutexLock lock(s.mutex);
    qzzFile* archive = memNew(MEM_MAIN, qzzFile)(memoryResident);
    char resolved[PATH_SIZE];
    _resolvePath(path, resolved);
    if (!archive->open(resolved)) {
        memDelete(MEM_MAIN, archive);
        return 0;
    }
    MountNode* node = static_cast<MountNode*>(memAlloc(MEM_MAIN, sizeof(MountNode)));
    node->archive = archive;
    // New mounts go to the head and _openFile searches from there, so an entry in a later archive
    // hides one of the same path in an earlier one.
    node->next = s.mounts;
    s.mounts = node;
    return 1;
}

void File::attachThread()
{
    FileState& s = state();
    MutexLock lock(s.mutex);
    // Reaches only the archives mounted by now.
    for (MountNode* n = s.mounts; n; n = n->next)
        n->archive->attachThread();
}

void File::detachThread()
{
    FileState& s = state();
    MutexLock lock(s.mutex);
    for (MountNode* n = s.mounts; n; n = n->next)
        n->archive->detachThread();
}

// Stores the root, then tests whether probe opens under it or as a bare path. The root stays set
// even when both fail and 0 is returned.
int File::setRoot(const char* root, const char* probe)
{
    if (!root || !root[0])
        return 0;
    FileState& s = state();
    {
        // The lock ends with this block because _openFile takes the same mutex.
        MutexLock lock(s.mutex);
        strncpy(s.root, root, PATH_SIZE - 1);
        s.root[PATH_SIZE - 1] = 0;
    }
    char joined[PATH_SIZE];
    const char* candidates[2] = {joinRoot(root, probe ? probe : "", joined) ? joined : nullptr, probe};
    for (const char* candidate : candidates) {
        if (!candidate)
            continue;
        File* file = _openFile(candidate, "rb", 0);
        if (file) {
            close(file);
            return 1;
        }
    }
    return 0;
}

File* File::open(const char* path, const char* mode, int wholeFile)
{
    if (!path || !mode)
        return nullptr;
    char root[PATH_SIZE];
    {
        FileState& s = state();
        MutexLock lock(s.mutex);
        // Working on a copy lets the lock go before the opens below and keeps the root steady
        // between them.
        memcpy(root, s.root, PATH_SIZE);
    }
    char joined[PATH_SIZE];
    // With root "data", "a/b.txt" is tried as "data/a/b.txt" and then as given. Modes starting
    // with 'w' skip the root, so new files land at the path itself.
    if (root[0] && mode[0] != 'w' && joinRoot(root, path, joined)) {
        File* file = _openFile(joined, mode, wholeFile);
        if (file)
            return file;
    }
    return _openFile(path, mode, wholeFile);
}

File* File::_openFile(const char* path, const char* mode, int wholeFile)
{
    FileState& s = state();
    File* file = nullptr;
    {
        MutexLock lock(s.mutex);
        for (MountNode* n = s.mounts; n && !file; n = n->next) {
            file = n->archive->openEntry(path, wholeFile);
            if (file)
                file->m_archive = n->archive;
        }
        // In archive-only mode a path no archive holds fails here and never reaches the disk.
        if (!file && s.archiveOnly)
            return nullptr;
    }
    if (!file) {
        // A path cut to fit would name another file.
        char resolved[PATH_SIZE];
        if (!_resolvePath(path, resolved) || !resolved[0])
            return nullptr;
        // Linux opens a folder for reading (its "size" would be taken for a
        // file's), and a pipe blocks: only a regular file opens.
        FILE* stream = openDiskFile(resolved, mode);
        if (!stream)
            return nullptr;
        file = _allocHandle(wholeFile);
        file->m_stream = stream;
    }
    if (file->m_wholeFile)
        _prepareBuffer(file, mode);
    return file;
}

void File::_prepareBuffer(File* file, const char* mode)
{
    file->m_buffer = nullptr;
    file->m_size = file->m_capacity = file->m_position = 0;
    // Any mode starting with 'r' loads the content now; the others get an empty buffer that
    // collects writes.
    if (mode[0] == 'r') {
        file->m_writePending = 0;
        _readAll(file);
        return;
    }
    file->m_buffer = static_cast<unsigned char*>(memAlloc(MEM_MAIN, WRITE_BUFFER_SIZE));
    file->m_capacity = WRITE_BUFFER_SIZE;
    file->m_writePending = FLAG_WRITE_PENDING;
}

// Fills the whole-file buffer; on failure the handle stays in streaming mode.
int File::_readAll(File* file)
{
    const long total = size(file);
    if (total < 0 || static_cast<unsigned long>(total) >= UINT32_MAX) {
        file->m_wholeFile = 0;
        return 0;
    }
    file->m_size = file->m_capacity = static_cast<uint32_t>(total);
    // An empty file needs no buffer: size 0 keeps _readWhole from touching the null pointer.
    if (total == 0)
        return 1;
    // One extra byte holds the terminating zero set below, so text can be parsed in place.
    file->m_capacity = file->m_size + 1;
    if (file->m_archive && file->m_decoded) {
        // The archive has already decoded the entry, so its buffer is taken over without a copy.
        file->m_buffer = file->m_decoded;
        return 1;
    }
    file->m_buffer = static_cast<unsigned char*>(memAlloc(MEM_MAIN, file->m_capacity));
    // With the flag still set, read would copy from this unfilled buffer; clearing it sends the
    // call to the archive or the stream. It is set again only once everything has arrived.
    file->m_wholeFile = 0;
    if (read(file->m_buffer, file->m_size, 1, file) == 1) {
        file->m_wholeFile = FLAG_WHOLE_FILE;
        file->m_buffer[file->m_size] = 0;
        return 1;
    }
    memFree(MEM_MAIN, file->m_buffer);
    file->m_buffer = nullptr;
    file->m_size = file->m_capacity = 0;
    return 0;
}

int File::close(File* file)
{
    if (!file)
        return -1;
    // An archive entry is handed back whole to its archive; the flushing and freeing below serve
    // the other handles.
    if (file->m_archive && file->m_entryIndex != -1)
        return file->m_archive->closeEntry(file) == -1 ? -1 : 0;
    FileState& s = state();
    int flushed = 1;
    int result = -1;
    if (!s.archiveOnly) {
        // Pending bytes must go out while the stream is still open. If that fails, close returns
        // -1 even when fclose succeeds.
        if (file->m_wholeFile && file->m_writePending)
            flushed = _flush(file);
        if (file->m_stream)
            result = fclose(file->m_stream);
    } else if (file->m_stream) {
        fclose(file->m_stream);
    }
    if (file->m_wholeFile && file->m_buffer)
        memFree(MEM_MAIN, file->m_buffer);
    _freeHandle(file);
    return flushed ? result : -1;
}

void File::_notifyRead(size_t bytes)
{
    const ReadProgress* progress = static_cast<const ReadProgress*>(state().readKey.get());
    if (progress && progress->callback)
        progress->callback(static_cast<uint32_t>(bytes), progress->user);
}

int File::_readWhole(void* dest, size_t size, size_t count, File* file)
{
    const size_t remaining = file->m_position < file->m_size ? file->m_size - file->m_position : 0;
    // Only whole items are copied: with 10 bytes left and items of 4, two are read and the
    // position moves by 8.
    if (count > remaining / size)
        count = remaining / size;
    if (count)
        memcpy(dest, file->m_buffer + file->m_position, size * count);
    file->m_position += static_cast<uint32_t>(size * count);
    return static_cast<int>(count);
}

int File::read(void* dest, size_t size, size_t count, File* file)
{
    if (!file || !dest || size == 0)
        return 0;
    // Keeps size times count, and the returned count, within an int: items of 8 bytes are limited
    // to 268435455 a call.
    if (count > INT_MAX / size)
        count = INT_MAX / size;
    int n;
    if (file->m_wholeFile)
        n = _readWhole(dest, size, count, file);
    else if (file->m_archive && file->m_entryIndex != -1)
        n = file->m_archive->read(file, dest, size, count);
    else if (state().archiveOnly)
        return -1;
    else
        n = file->m_stream ? static_cast<int>(fread(dest, size, count, file->m_stream)) : 0;
    _notifyRead(size * static_cast<size_t>(n));
    return n;
}

// Writes the pending bytes out. → 1, or 0 on a short write or a read-only
// archive entry; the pending bytes are dropped either way.
int File::_flush(File* file)
{
    const size_t pending = file->m_size;
    // In a write buffer m_size counts the pending bytes, so zeroing it empties the buffer.
    file->m_size = 0;
    if (pending == 0)
        return 1;
    if (file->m_archive || !file->m_stream)
        return 0;
    return fwrite(file->m_buffer, 1, pending, file->m_stream) == pending;
}

int File::_writeBuffered(const unsigned char* src, size_t size, size_t count, File* file)
{
    size_t n = size * count;
    // Data larger than the buffer goes out in whole buffer lengths and only the rest is buffered:
    // two and a half lengths write two directly and keep a half. Older pending bytes are flushed
    // first to preserve their order.
    if (n > WRITE_BUFFER_SIZE) {
        if (file->m_size && !_flush(file))
            return 0;
        const size_t direct = n / WRITE_BUFFER_SIZE * WRITE_BUFFER_SIZE;
        const size_t written = file->m_archive ? 0 : fwrite(src, 1, direct, file->m_stream);
        if (written < direct) {
            file->m_size = 0;
            // A short write reports just the items that went out completely.
            return static_cast<int>(written / size);
        }
        src += direct;
        n -= direct;
    }
    // The rest is at most one buffer long, so it fits once the flush has emptied the buffer.
    if (n > file->m_capacity - file->m_size && !_flush(file))
        return 0;
    memcpy(file->m_buffer + file->m_size, src, n);
    file->m_size += static_cast<uint32_t>(n);
    return static_cast<int>(count);
}

int File::write(const void* src, size_t size, size_t count, File* file)
{
    if (!file || !src || size == 0)
        return 0;
    if (count > INT_MAX / size)
        count = INT_MAX / size;
    if (file->m_wholeFile) {
        // A handle opened for reading has no write buffer.
        if (!file->m_writePending)
            return 0;
        return _writeBuffered(static_cast<const unsigned char*>(src), size, count, file);
    }
    if (file->m_archive || !file->m_stream)
        return 0;
    return static_cast<int>(fwrite(src, size, count, file->m_stream));
}

int File::seek(File* file, long offset, int origin)
{
    if (!file)
        return -1;
    if (file->m_wholeFile) {
        int64_t position = file->m_position;
        const int result = _clampSeek(&position, 0, file->m_size, offset, origin);
        file->m_position = static_cast<uint32_t>(position);
        return result;
    }
    // An archive entry never falls back to its stream: a memory-resident
    // entry has none, and a shared archive stream must stay inside the entry.
    if (file->m_archive && file->m_entryIndex != -1)
        return file->m_archive->seek(file, offset, origin);
    if (state().archiveOnly || !file->m_stream)
        return -1;
    return fseek(file->m_stream, offset, origin);
}

long File::size(File* file)
{
    if (!file)
        return -1;
    if (file->m_archive && file->m_entryIndex != -1)
        return file->m_archive->size(file);
    if (state().archiveOnly || !file->m_stream)
        return -1;
    if (fseek(file->m_stream, 0, SEEK_END) != 0)
        return -1;
    const long total = ftell(file->m_stream);
    // Leaves the stream at its start wherever it stood before; _readAll relies on this to read
    // from the first byte.
    fseek(file->m_stream, 0, SEEK_SET);
    return total;
}

int File::registerPath(const char* path, int* id)
{
    if (!id)
        return 0;
    *id = -1;
    // An absent path is no error: it succeeds with id -1, for which getPath returns null.
    if (!path || !path[0])
        return 1;
    // Cut to what a table key holds, so a long path finds its own id again.
    char resolved[PathTable::Node::KEY_SIZE];
    _resolvePath(path, resolved, sizeof(resolved));
    if (!resolved[0])
        return 1;
    FileState& s = state();
    MutexLock lock(s.mutex);
    if (!s.paths)
        return 0;
    // Looking up first gives equal paths one id; "a/./b" and "a/b" resolve alike and share it.
    const PathTable::Node* node = s.paths->findNode(resolved);
    *id = node ? node->poolIndex : s.paths->insert(resolved, kRegistered);
    return *id != -1;
}

// The returned string belongs to the path table, so do not keep it across shutdown or initialize,
// which delete the table.
const char* File::getPath(int id)
{
    FileState& s = state();
    MutexLock lock(s.mutex);
    if (!s.paths || id < 0)
        return nullptr;
    const PathTable::Node* node = s.paths->nodeAt(id);
    return node ? node->key : nullptr;
}

void File::setReadCallback(ReadCallback callback, void* user)
{
    ThreadKey& key = state().readKey;
    // The old record is released before a new one replaces it. A null callback stores null, which
    // _notifyRead takes as nothing to call.
    memFree(MEM_SYSTEM, key.get());
    ReadProgress* progress = nullptr;
    if (callback) {
        progress = static_cast<ReadProgress*>(memAlloc(MEM_SYSTEM, sizeof(ReadProgress)));
        progress->callback = callback;
        progress->user = user;
    }
    key.set(progress);
}
