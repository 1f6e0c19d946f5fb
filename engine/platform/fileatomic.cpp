// The one way a file the player owns is replaced.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/log.h"

namespace {

long plainWrite(int fd, const void* data, size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

File::WriteFunction g_write = plainWrite;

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

}  // namespace

void File::setWriteFunction(WriteFunction write)
{
    g_write = write ? write : plainWrite;
}

int File::writeAtomically(const char* path, const void* data, size_t size, int* notCreated)
{
    char resolved[PATH_SIZE];
    char temporary[PATH_SIZE + 8];
    if (notCreated)
        *notCreated = 1;
    if (!path || _archiveOnly() || !_resolvePath(path, resolved) || !resolved[0]) {
        logError("File::writeAtomically(): Cannot write \"%s\".\f", path ? path : "");
        return 0;
    }
    snprintf(temporary, sizeof(temporary), "%s.tmp", resolved);
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        logError("File::writeAtomically(): Cannot create \"%s\"; the old file is kept.\f", temporary);
        return 0;
    }
    if (notCreated)
        *notCreated = 0;
    bool written = writeAll(fd, static_cast<const unsigned char*>(data), size);
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary, resolved) != 0) {
        std::remove(temporary);
        logError("File::writeAtomically(): Failed to write \"%s\"; the old file is kept.\f", resolved);
        return 0;
    }
    syncFolder(resolved);
    return 1;
}
