/*
 * Writes a save through the file layer's atomic writer, turns the outcome into a save result and
 * tallies it for the whole process. Saves and s_outcome() share only the three atomics, which lets
 * another thread read the tallies while a save runs.
 */
#include "game/server/gameserver_zarvo_savegame_file.h"

#include <atomic>
#include <cerrno>

#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/log.h"
#include "engine/runtime/profilefile.h"
#include "game/server/gamemessage.h"

namespace {

std::atomic<unsigned> g_saved {0};
std::atomic<unsigned> g_failed {0};
std::atomic<bool> g_diskFull {false};

}  // namespace

void gameSaveFile::s_setWriteFunction(WriteFunction write)
{
    File::setWriteFunction(write);
}

int gameSaveFile::s_replace(const char* path, const unsigned char* data, size_t size)
{
    // A save that cannot be read is no failed write: the player was told of
    // it once, and each autosave would only say it again.
    if (File::cannotBeRead(path)) {
        fileTellUnreadable(path, errno, "gameSaveFile::s_replace()");
        return SAVE_UNREADABLE;
    }
    int notCreated = 0;
    // Cleared so that an error left by an earlier call is not taken for this write's when the
    // disk-full test reads errno.
    errno = 0;
    if (File::writeAtomically(path, data, size, &notCreated)) {
        ++g_saved;
        return SAVE_OK;
    }
    const bool full = ProfileFile::s_isDiskFull(path, size, errno);
    // Stored before the count goes up: s_outcome() loads the count first, so a reader that sees
    // this failure sees its reason too, or a later one's.
    g_diskFull = full;
    ++g_failed;
    logError("gameSaveFile::s_replace(): The game was not saved to \"%s\"%s; the old save is kept.\f", path,
        full ? ": the disk is full" : "");
    return notCreated ? SAVE_OPEN_FAILED : SAVE_WRITE_FAILED;
}

gameSaveFile::Outcome gameSaveFile::s_outcome()
{
    return Outcome {g_saved.load(), g_failed.load(), g_diskFull.load()};
}
