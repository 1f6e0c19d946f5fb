/*
 * Carries out the shared gameServices calls by passing them on to the server's classes. It picks
 * the server class from the mode's kind and copies save outcomes into the shared type. Lookups of
 * saved games first settle the client's files if that has not happened yet, while
 * s_refreshSaveGames() settles them again each time.
 */
#include "game/shared/gameservices.h"

#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserver_zarvo_modes.h"
#include "game/server/gameserver_zarvo_savegame_file.h"
#include "game/shared/gamemode.h"

// s_testSaveGame() passes the caller's header buffer straight to the server, so both sides must
// agree on its size.
static_assert(static_cast<int>(gameServices::SAVE_HEADER_SIZE) == static_cast<int>(gameServer_Zarvo::SAVE_HEADER_SIZE),
    "one save header size");

namespace {

template <class Server> enServer* createServerOf()
{
    // One instance per server class gives functions of the same signature, which is what lets them
    // sit in one table.
    return memNew(MEM_MAIN, Server)();
}

// By the mode's kind: adventure (and challenge), gauntlet, survival, practice.
enServer* (*const kCreate[GMK_COUNT])() = {
    createServerOf<gameServer_Zarvo>,
    createServerOf<gameServer_Zarvo_Gauntlet>,
    createServerOf<gameServer_Zarvo_Survival>,
    createServerOf<gameServer_Zarvo_Practice>,
};

}  // namespace

enServer* gameServices::s_createServer(int gameMode)
{
    // The validity test comes first because the kind is used as a table index.
    return gameModeValid(gameMode) ? kCreate[gameModeKindOf(gameMode)]() : nullptr;
}

namespace {

// The first read of a player's saves in this run settles them, whichever
// screen reads first; every later lookup only reads.
void settleFirst(int clientId)
{
    if (!gameServer_Zarvo::s_saveGamesSettled(clientId))
        gameServer_Zarvo::s_settleSaveGames(clientId);
}

}  // namespace

int gameServices::s_testSaveGame(int clientId, int gameMode, uint8_t* header)
{
    settleFirst(clientId);
    return gameServer_Zarvo::s_testSaveGame(clientId, gameMode, header);
}

int gameServices::s_saveGameExists(int clientId, int gameMode)
{
    settleFirst(clientId);
    return gameServer_Zarvo::s_saveGameExists(clientId, gameMode);
}

void gameServices::s_refreshSaveGames(int clientId)
{
    gameServer_Zarvo::s_settleSaveGames(clientId);
}

void gameServices::s_deleteSaveGamesOf(Profile* profile)
{
    gameServer_Zarvo::s_deleteSaveGamesOf(profile);
}

int gameServices::s_saveGameInPlay(int clientId, int gameMode)
{
    settleFirst(clientId);
    return gameServer_Zarvo::s_saveGameInPlay(clientId, gameMode);
}

gameServices::SaveOutcome gameServices::s_saveOutcome()
{
    const gameSaveFile::Outcome outcome = gameSaveFile::s_outcome();
    return SaveOutcome {outcome.saved, outcome.failed, outcome.diskFull};
}

int gameServices::s_saveGameUnreadable(int clientId, int gameMode)
{
    char path[gameServer_Zarvo::SAVE_PATH_SIZE];
    // The path is uninitialised until this call fills it, so its answer is tested before the path
    // is used. A file that can't be read and one that was kept both count as unreadable.
    return gameServer_Zarvo::s_getSaveGamePath(clientId, gameMode, path) &&
            (File::cannotBeRead(path) || gameServer_Zarvo::s_saveGameKept(clientId, gameMode))
        ? 1
        : 0;
}

bool gameServices::s_fixedSeed(uint32_t* seed)
{
    return gameServer_Zarvo::s_fixedSeedOf(seed);
}

const gameFieldView* gameServices::s_fieldView(enServer* server)
{
    const gameServer_Zarvo* game = dynamic_cast<gameServer_Zarvo*>(server);
    // A null server or one of another class gives null.
    return game ? &game->fieldView() : nullptr;
}
