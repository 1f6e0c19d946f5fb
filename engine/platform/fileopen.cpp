#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/log.h"

namespace {

// The open(2) flags of an fopen mode; -1 for one it does not know.
int openFlags(const char* mode)
{
    int flags;
    switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return -1;
    }
    const bool both = std::strchr(mode + 1, '+') != nullptr;
    flags |= both ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (std::strchr(mode + 1, 'x'))
        flags |= O_EXCL;
    return flags | O_CLOEXEC;
}

}  // namespace

FILE* File::openDiskFile(const char* path, const char* mode)
{
    const int flags = path && mode ? openFlags(mode) : -1;
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    // Without O_NONBLOCK a pipe would hold the open until a writer came.
    const int fd = ::open(path, flags | O_NONBLOCK, 0644);
    struct stat st;
    if (fd < 0) {
        // A socket (or a device with nothing behind it) never opens: it is no
        // file either, and no missing one to be written over.
        const int error = errno;
        const bool special = error == ENXIO && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        if (special)
            logWarning("File: \"%s\" is not a regular file (a socket or a device); it is not opened.\f", path);
        errno = special ? EINVAL : error;
        return nullptr;
    }
    const bool looked = ::fstat(fd, &st) == 0;
    // Writing into a character device (/dev/null, /dev/full) holds nothing up
    // and is what tools ask for; reading one could.
    const bool writeOnly = (flags & O_ACCMODE) == O_WRONLY;
    if (!looked || !(S_ISREG(st.st_mode) || (writeOnly && S_ISCHR(st.st_mode)))) {
        const bool folder = looked && S_ISDIR(st.st_mode);
        ::close(fd);
        // A folder is looked for in many places (a path that is not there
        // yet); anything else in its place is the player's to hear of.
        if (!folder)
            logWarning("File: \"%s\" is not a regular file (a pipe or a device); it is not opened.\f", path);
        errno = folder ? EISDIR : EINVAL;
        return nullptr;
    }
    FILE* stream = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? ::fdopen(fd, mode) : nullptr;
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}
