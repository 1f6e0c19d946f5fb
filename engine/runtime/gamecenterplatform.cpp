#include "engine/runtime/gamecenterplatform.h"

#include <atomic>

#include "engine/runtime/gamecenterstandin.h"

namespace {

std::atomic<GameCenterPlatform*> s_installed {nullptr};

GameCenterPlatform* builtIn()
{
    // Never destroyed: profiles deleted late at exit still tell it.
    static GameCenterStandIn* standIn = new GameCenterStandIn();
    return standIn;
}

}  // namespace

GameCenterPlatform::~GameCenterPlatform() = default;

GameCenterPlatform* GameCenterPlatform::s_get()
{
    // Loaded once into a local, so an s_install() between the test and the return cannot yield
    // null.
    GameCenterPlatform* platform = s_installed.load();
    return platform ? platform : builtIn();
}

void GameCenterPlatform::s_install(GameCenterPlatform* platform)
{
    s_installed.store(platform);
}
