#include "game/server/gameserver_zarvo_savegame_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/log.h"
#include "game/server/gamemessage.h"

namespace {

long plainWrite(int fd, const void* data, size_t size) { return static_cast<long>(::write(fd, data, size)); }

gameSaveFile::WriteFunction g_write = plainWrite;

// Chunks small enough that a stop midway leaves a partial temporary file.
const size_t kChunk = 4096;

bool writeAll(int fd, const unsigned char* data, size_t size) {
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

} // namespace

void gameSaveFile::s_setWriteFunction(WriteFunction write) { g_write = write ? write : plainWrite; }

int gameSaveFile::s_replace(const char* path, const unsigned char* data, size_t size) {
    char temporary[300];
    if (snprintf(temporary, sizeof(temporary), "%s.tmp", path) >= static_cast<int>(sizeof(temporary)))
        return SAVE_OPEN_FAILED;
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        logError("gameSaveFile::s_replace(): Cannot create \"%s\"; the previous save is kept.\f", temporary);
        return SAVE_OPEN_FAILED;
    }
    bool written = writeAll(fd, data, size);
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary, path) != 0) {
        std::remove(temporary);
        logError("gameSaveFile::s_replace(): Failed to write \"%s\"; the previous save is kept.\f", path);
        return SAVE_WRITE_FAILED;
    }
    // The rename itself reaches the disk with the folder.
    char folder[300];
    snprintf(folder, sizeof(folder), "%s", path);
    if (char* slash = strrchr(folder, '/')) {
        *slash = 0;
        const int dir = ::open(folder[0] ? folder : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return SAVE_OK;
}
