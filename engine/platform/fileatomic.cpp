// The one way a file the player owns is replaced.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/endwait.h"
#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/log.h"
#include "engine/platform/thread.h"
#include "platform/foundation/folderlock.h"

namespace {

long plainWrite(int fd, const void* data, size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

File::WriteFunction g_write = plainWrite;

// The files whose atomic write has begun and not ended. An end that will
// not wait for them stops them: none is put in place after it.
struct UnderwayWrite {
    unsigned id;
    std::string path;
    bool stopped;
};
std::mutex g_underwayLock;
std::vector<UnderwayWrite> g_underway;
unsigned g_underwayIds = 0;

class Underway {
public:
    explicit Underway(const char* path)
    {
        std::lock_guard<std::mutex> lock(g_underwayLock);
        m_id = ++g_underwayIds;
        g_underway.push_back({m_id, path, false});
    }
    ~Underway()
    {
        std::lock_guard<std::mutex> lock(g_underwayLock);
        for (auto at = g_underway.begin(); at != g_underway.end(); ++at) {
            if (at->id == m_id) {
                g_underway.erase(at);
                break;
            }
        }
    }
    Underway(const Underway&) = delete;
    Underway& operator=(const Underway&) = delete;
    // Given up: the file is not put in place, whenever the write ends.
    void stop() const
    {
        std::lock_guard<std::mutex> lock(g_underwayLock);
        for (UnderwayWrite& w : g_underway)
            if (w.id == m_id)
                w.stopped = true;
    }
    bool stopped() const
    {
        std::lock_guard<std::mutex> lock(g_underwayLock);
        for (const UnderwayWrite& w : g_underway)
            if (w.id == m_id)
                return w.stopped;
        return false;
    }

private:
    unsigned m_id = 0;
};

// Pieces small enough that a stop midway leaves a partial temporary file,
// never a partial player file.
const size_t kChunk = 4096;

bool writeAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const long n = g_write(fd, data, size < kChunk ? size : kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The rename reaches the disk only with its folder.
void syncFolder(const char* path)
{
    char folder[File::PATH_SIZE];
    snprintf(folder, sizeof(folder), "%s", path);
    char* slash = strrchr(folder, '/');
    if (!slash)
        snprintf(folder, sizeof(folder), ".");
    else if (slash == folder)
        folder[1] = 0;
    else
        *slash = 0;
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Each write has a temporary name of its own: "<file>.tmp.<process>.<n>".
// Two writers (threads, or a copy of the game that got past the lock) never
// write into one another's bytes, and a name left by a killed writer says
// whose it was.
std::atomic<unsigned> g_writeNumber(0);

const char kTemporaryMark[] = ".tmp.";

// The length of the written file's name when name is one of our temporary
// names, "<file>.tmp.<process>.<n>", with *writer set to the process; else 0.
size_t temporaryOf(const char* name, long* writer)
{
    const char* mark = strstr(name, kTemporaryMark);
    for (const char* next = mark; next; next = strstr(next + 1, kTemporaryMark))
        mark = next;
    if (!mark || mark == name)
        return 0;
    char* end = nullptr;
    const char* digits = mark + sizeof(kTemporaryMark) - 1;
    if (*digits < '1' || *digits > '9')
        return 0;
    const long pid = strtol(digits, &end, 10);
    if (*end != '.' || end[1] < '0' || end[1] > '9')
        return 0;
    strtoul(end + 1, &end, 10);
    if (*end != 0)
        return 0;
    *writer = pid;
    return static_cast<size_t>(mark - name);
}

// The plain "<file>.tmp" the writer used before names were its own, left by
// a kill. → the length of the written file's name, or 0.
size_t oldTemporaryOf(const char* name)
{
    const size_t length = strlen(name);
    return length > 4 && strcmp(name + length - 4, ".tmp") == 0 ? length - 4 : 0;
}

// Whether the n bytes of name fit the pattern segment [p, end): "#" stands
// for a whole number (one digit or more), any other byte for itself.
bool fits(const char* p, const char* end, const char* name, size_t n)
{
    const char* stop = name + n;
    for (; p < end; ++p) {
        if (*p != '#') {
            if (name == stop || *name++ != *p)
                return false;
            continue;
        }
        if (name == stop || *name < '0' || *name > '9')
            return false;
        while (name < stop && *name >= '0' && *name <= '9')
            ++name;
    }
    return name == stop;
}

bool isFolder(const std::string& path, bool followLink)
{
    struct stat st;
    return (followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0 && S_ISDIR(st.st_mode);
}

// Removes in folder the stale temporaries of the files that the pattern
// (the rest of it, from the segment at p) names.
int removeStale(const std::string& folder, const char* p, long self)
{
    const char* slash = strchr(p, '/');
    if (slash) {
        const std::string segment(p, slash);
        if (segment != "*")
            return isFolder(folder + "/" + segment, true) ? removeStale(folder + "/" + segment, slash + 1, self) : 0;
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return 0;
        int removed = 0;
        while (const dirent* entry = readdir(dir)) {
            const std::string path = folder + "/" + entry->d_name;
            if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..") && isFolder(path, false))
                removed += removeStale(path, slash + 1, self);
        }
        closedir(dir);
        return removed;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    const char* end = p + strlen(p);
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        long writer = 0;
        size_t stem = temporaryOf(name, &writer);
        if (!stem)
            stem = oldTemporaryOf(name);
        // A write of this process may be under way.
        if (!stem || writer == self || !fits(p, end, name, stem))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (std::remove(path.c_str()) == 0) {
            logInfo("File::removeStaleTemporaries(): removed \"%s\", left by a writer that is gone.\f", path.c_str());
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

}  // namespace

int File::removeStaleTemporaries(const char* folder, const char* const* files, size_t count)
{
    if (!folder || !folder[0] || !files)
        return 0;
    std::string root(folder);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    int removed = 0;
    for (size_t i = 0; i < count; ++i)
        if (files[i] && files[i][0])
            removed += removeStale(root, files[i], pf::FolderLock::processId());
    return removed;
}

void File::setWriteFunction(WriteFunction write)
{
    g_write = write ? write : plainWrite;
}

bool File::holdsBytes(const char* path, const void* data, size_t size)
{
    char resolved[PATH_SIZE];
    struct stat info;
    if (!path || !_resolvePath(path, resolved) || ::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) != size)
        return false;
    std::vector<uint8_t> held;
    return readWholeFile(resolved, &held, size) == 1 && held.size() == size &&
        (size == 0 || std::memcmp(held.data(), data, size) == 0);
}

namespace {

// The bytes in a temporary file of this write's own beside resolved, synced
// and closed. → 1 written whole, 0 not written whole (the caller removes
// it), -1 not created (logged).
int writeTemporary(
    const char* resolved, const void* data, size_t size, char* temporary, size_t temporarySize, const char* who)
{
    snprintf(temporary, temporarySize, "%s%s%ld.%u", resolved, kTemporaryMark, pf::FolderLock::processId(),
        g_writeNumber.fetch_add(1) + 1);
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        logError("%s: Cannot create \"%s\" (%s); the old file is kept.\f", who, temporary, strerror(error));
        errno = error;
        return -1;
    }
    // The first failure is the reason the caller logs.
    bool written = writeAll(fd, static_cast<const unsigned char*>(data), size);
    int error = written ? 0 : errno;
    if (::fsync(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (::close(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (written)
        return 1;
    errno = error ? error : EIO;
    return 0;
}

// rename(2) that never replaces: a folder whose file system cannot refuse
// a replacement has the name claimed first, so another file there is never
// written over.
bool renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    const int claim = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0)
        return false;
    ::close(claim);
    if (std::rename(from, to) == 0)
        return true;
    std::remove(to);
    return false;
}

// The bytes put in place of resolved through a temporary file of their own.
// → 1 or 0 (logged); *notCreated as writeAtomically gives it.
int place(const char* resolved, const void* data, size_t size, int* notCreated, const Underway& underway)
{
    char temporary[File::PATH_SIZE + 48];
    const int written = writeTemporary(resolved, data, size, temporary, sizeof(temporary), "File::writeAtomically()");
    if (written < 0)
        return 0;
    if (notCreated)
        *notCreated = 0;
    const bool stopped = written && underway.stopped();
    if (!written || stopped || std::rename(temporary, resolved) != 0) {
        // A write given up at the program's end has no error of its own.
        const int error = stopped ? ECANCELED : errno;
        std::remove(temporary);
        logError(
            "File::writeAtomically(): Failed to write \"%s\" (%s); the old file is kept.\f", resolved, strerror(error));
        errno = error;
        return 0;
    }
    syncFolder(resolved);
    return 1;
}

// The program's end: how long a write may hold the thread that asked for
// it (0: for ever), and how much of that the disk has not used yet.
std::atomic<int> g_endWaitMs(0);
std::atomic<int> g_endWaitLeftMs(0);

// A write at the end, on a thread of its own with its own copy of the bytes:
// the thread that asked may leave it behind.
struct EndWrite {
    EndWrite(const char* resolved, const void* data, size_t size)
        : underway(resolved),
          path(resolved),
          bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
    {
    }
    const Underway underway;
    const std::string path;
    const std::vector<uint8_t> bytes;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    int result = 0;
    int notCreated = 1;
    int error = 0;
};

int runEndWrite(void* user)
{
    EndWrite* w = static_cast<EndWrite*>(user);
    int notCreated = 1;
    const int result = place(w->path.c_str(), w->bytes.data(), w->bytes.size(), &notCreated, w->underway);
    const int error = errno;
    std::lock_guard<std::mutex> lock(w->lock);
    w->result = result;
    w->notCreated = notCreated;
    w->error = error;
    w->done = true;
    w->ended.notify_all();
    return result;
}

// Writes the disk held past the end's wait, and their threads: never
// joined, never freed, kept where they stay reachable.
std::mutex g_leftLock;
std::vector<std::pair<Thread*, EndWrite*>> g_leftBehind;

// At the end, a write waits for the disk at most what is left of the end's
// wait, and never less than a tenth of it: a disk that held one write
// likely holds the next, which must not add a whole wait of its own.
int placeWithin(const char* resolved, const void* data, size_t size, int* notCreated)
{
    EndWrite* w = new EndWrite(resolved, data, size);
    Thread* thread = new Thread(runEndWrite, w);
    if (!thread->start()) {
        // No thread to leave behind: written here, as before the end.
        delete thread;
        const int result = place(resolved, data, size, notCreated, w->underway);
        delete w;
        return result;
    }
    std::unique_lock<std::mutex> lock(w->lock);
    const auto written = [w] { return w->done; };
    int waited = 0;
    if (waitWithinEnd(w->ended, lock, written, &waited)) {
        const int result = w->result, error = w->error;
        if (notCreated)
            *notCreated = w->notCreated;
        lock.unlock();
        delete thread;
        delete w;
        errno = error;
        return result;
    }
    w->underway.stop();
    lock.unlock();
    {
        std::lock_guard<std::mutex> keep(g_leftLock);
        g_leftBehind.emplace_back(thread, w);
    }
    logError("File::writeAtomically(): \"%s\" was not written: the disk held its write for %d ms; it is kept as it "
             "was.\f",
        resolved, waited);
    if (notCreated)
        *notCreated = 0;
    errno = ECANCELED;
    return 0;
}

}  // namespace

int File::writeAtomically(const char* path, const void* data, size_t size, int* notCreated)
{
    char resolved[PATH_SIZE];
    if (notCreated)
        *notCreated = 1;
    if (!path || _archiveOnly() || !_resolvePath(path, resolved) || !resolved[0]) {
        logError("File::writeAtomically(): Cannot write \"%s\".\f", path ? path : "");
        return 0;
    }
    // Another user's file is no file of ours to replace, whatever its reader
    // made of it: it stays to be read when it can be.
    if (cannotBeRead(resolved)) {
        const int error = errno;
        fileTellUnreadable(resolved, error, "File::writeAtomically()");
        errno = error;
        return 0;
    }
    if (g_endWaitMs.load() > 0)
        return placeWithin(resolved, data, size, notCreated);
    const Underway underway(resolved);
    return place(resolved, data, size, notCreated, underway);
}

void File::endWritesWithin(int milliseconds)
{
    if (milliseconds <= 0) {
        g_endWaitMs = 0;
        g_endWaitLeftMs = 0;
        return;
    }
    // Asked again as more of the end begins: what the disk used stays used.
    if (g_endWaitMs.load() > 0)
        return;
    g_endWaitLeftMs = milliseconds;
    g_endWaitMs = milliseconds;
}

int File::endWaitLeft()
{
    const int full = g_endWaitMs.load();
    const int left = g_endWaitLeftMs.load();
    return left > full / 10 ? left : full / 10;
}

void File::endWaitUsed(int milliseconds)
{
    const int left = g_endWaitLeftMs.load();
    g_endWaitLeftMs = left > milliseconds ? left - milliseconds : 0;
}

int File::writeNew(const char* path, const void* data, size_t size)
{
    char resolved[PATH_SIZE];
    char temporary[PATH_SIZE + 48];
    if (!path || _archiveOnly() || !_resolvePath(path, resolved) || !resolved[0]) {
        logError("File::writeNew(): Cannot write \"%s\".\f", path ? path : "");
        return 0;
    }
    const int written = writeTemporary(resolved, data, size, temporary, sizeof(temporary), "File::writeNew()");
    if (written < 0)
        return 0;
    if (!written || !renameNoReplace(temporary, resolved)) {
        const int error = errno;
        std::remove(temporary);
        logError("File::writeNew(): Failed to write \"%s\" (%s).\f", resolved, strerror(error));
        errno = error;
        return 0;
    }
    syncFolder(resolved);
    return 1;
}

std::vector<std::string> File::stopWritesUnderway()
{
    std::lock_guard<std::mutex> lock(g_underwayLock);
    std::vector<std::string> paths;
    for (UnderwayWrite& w : g_underway) {
        w.stopped = true;
        paths.push_back(w.path);
    }
    return paths;
}
