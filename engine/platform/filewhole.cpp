#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"

namespace {

// What an open that failed says of the file: only a path that leads nowhere
// is missing; a refused pipe, device or folder reads as damaged; anything
// else (no permission, too many open files, a loop of links) leaves a file
// that is there, to be read when it can be.
int openFailure(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return File::WHOLE_MISSING;
    return error == EINVAL || error == EISDIR ? File::WHOLE_DAMAGED : File::WHOLE_UNREADABLE;
}

}  // namespace

int File::readWholeFile(const char* path, std::vector<uint8_t>* out, size_t maxSize)
{
    out->clear();
    if (!path) {
        errno = ENOENT;
        return WHOLE_MISSING;
    }
    FILE* file = openDiskFile(path, "rb");
    if (!file)
        return openFailure(errno);
    int result = WHOLE_DAMAGED;
    int error = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && static_cast<unsigned long>(size) <= maxSize && std::fseek(file, 0, SEEK_SET) == 0) {
            out->resize(static_cast<size_t>(size));
            if (size == 0 || std::fread(out->data(), static_cast<size_t>(size), 1, file) == 1)
                result = WHOLE_READ;
            else if (std::ferror(file))
                result = WHOLE_UNREADABLE;  // the disk failed it, not its bytes
        }
    }
    error = errno;
    std::fclose(file);
    if (result != WHOLE_READ)
        out->clear();
    errno = error;
    return result;
}

bool File::cannotBeRead(const char* path)
{
    // Told once in this process, it stays so whatever the disk does next.
    int told = 0;
    if (fileToldUnreadable(path, &told)) {
        errno = told;
        return true;
    }
    const int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM || errno == EIO;
}
