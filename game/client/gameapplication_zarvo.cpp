#include "game/client/gameapplication_zarvo.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserver_zarvo_modes.h"
#include "game/shared/gamemode.h"

namespace {

typedef enServer* (*ServerCreate)();

template <class Server>
enServer* createServerOf()
{
    return memNew(MEM_MAIN, Server)();
}

struct ServerClass {
    const char* name;
    ServerCreate create;
};

// By the mode's kind: adventure (and challenge), gauntlet, survival, practice.
const ServerClass kServerClasses[GMK_COUNT] = {
    {"gameServer_Zarvo", createServerOf<gameServer_Zarvo>},
    {"gameServer_Zarvo_Gauntlet", createServerOf<gameServer_Zarvo_Gauntlet>},
    {"gameServer_Zarvo_Survival", createServerOf<gameServer_Zarvo_Survival>},
    {"gameServer_Zarvo_Practice", createServerOf<gameServer_Zarvo_Practice>},
};

// The engine hands the mode on as it came; a negative one is out of range too.
const ServerClass* serverClass(int gameMode)
{
    return gameModeValid(gameMode) ? &kServerClasses[gameModeKindOf(gameMode)] : nullptr;
}

}  // namespace

enClientLocal* gameApplication_Zarvo::createClientObject(int clientId)
{
    return memNew(MEM_MAIN, gameClientLocal_Zarvo)(clientId);
}

enServer* gameApplication_Zarvo::createServer(int gameMode)
{
    const ServerClass* type = serverClass(gameMode);
    if (!type) {
        logError("gameApplication_Zarvo::createServer(): Unknown game mode %u.\f", static_cast<unsigned>(gameMode));
        return nullptr;
    }
    if (!type->create) {
        logError("gameApplication_Zarvo::createServer(): No server class ^B%s^^ for game mode %d.\f", type->name,
                 gameMode);
        return nullptr;
    }
    return type->create();
}

const char* gameApplication_Zarvo::s_serverClassName(int gameMode)
{
    const ServerClass* type = serverClass(gameMode);
    return type ? type->name : nullptr;
}
