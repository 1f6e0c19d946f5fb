/*
 * Makes the objects the engine asks for: a client for an id, and a server for a game mode only
 * once the mode passes the validity check, so a bad mode ends as a logged null.
 */
#include "game/client/gameapplication_zarvo.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/shared/gamemode.h"
#include "game/shared/gameservices.h"

enClientLocal* gameApplication_Zarvo::createClientObject(int clientId)
{
    return memNew(MEM_MAIN, gameClientLocal_Zarvo)(clientId);
}

enServer* gameApplication_Zarvo::createServer(int gameMode)
{
    if (!gameModeValid(gameMode)) {
        logError("gameApplication_Zarvo::createServer(): Unknown game mode %u.\f", static_cast<unsigned>(gameMode));
        return nullptr;
    }
    return gameServices::s_createServer(gameMode);
}
