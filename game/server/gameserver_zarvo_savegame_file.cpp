#include "game/server/gameserver_zarvo_savegame_file.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "game/server/gamemessage.h"

namespace {

std::atomic<unsigned> g_saved{0};
std::atomic<unsigned> g_failed{0};
std::atomic<bool> g_diskFull{false};

// The write's own error says so, or the folder has no room for the file.
bool diskFull(const char* path, size_t size, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return true;
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash ? slash : 1);
    struct statvfs room;
    return ::statvfs(folder.c_str(), &room) == 0 &&
           static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < size + 65536ull;
}

}  // namespace

void gameSaveFile::s_setWriteFunction(WriteFunction write) { File::setWriteFunction(write); }

int gameSaveFile::s_replace(const char* path, const unsigned char* data, size_t size) {
    int notCreated = 0;
    errno = 0;
    if (File::writeAtomically(path, data, size, &notCreated)) {
        ++g_saved;
        return SAVE_OK;
    }
    const bool full = diskFull(path, size, errno);
    g_diskFull = full;
    ++g_failed;
    logError("gameSaveFile::s_replace(): The game was not saved to \"%s\"%s; the old save is kept.\f", path,
             full ? ": the disk is full" : "");
    return notCreated ? SAVE_OPEN_FAILED : SAVE_WRITE_FAILED;
}

gameSaveFile::Outcome gameSaveFile::s_outcome() { return Outcome{g_saved.load(), g_failed.load(), g_diskFull.load()}; }
