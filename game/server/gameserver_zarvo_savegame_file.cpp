#include "game/server/gameserver_zarvo_savegame_file.h"

#include "engine/platform/file.h"
#include "game/server/gamemessage.h"

void gameSaveFile::s_setWriteFunction(WriteFunction write) { File::setWriteFunction(write); }

int gameSaveFile::s_replace(const char* path, const unsigned char* data, size_t size) {
    int notCreated = 0;
    if (File::writeAtomically(path, data, size, &notCreated))
        return SAVE_OK;
    return notCreated ? SAVE_OPEN_FAILED : SAVE_WRITE_FAILED;
}
