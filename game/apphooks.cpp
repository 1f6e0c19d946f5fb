// The game's own hook tables, handed to the shell, which installs them with
// the engine's at start-up (iOS_installHooks).
#include "engine/platform/ios/ios_analytics.h"
#include "engine/platform/ios/shell/ios_apphooks.h"
#include "game/server/gameserver_zarvo.h"

namespace {

// The server's events ("Play Level", the game modes, a won game) go to the
// application's analytics.
const iOS_AppHooks kAnalyticsRoute = {
    "analytics route",
    [] { gameServer_Zarvo::s_setAnalyticsRoute(ps_reportAnalytics); },
    [] { return gameServer_Zarvo::s_analyticsRoute() != nullptr; },
};

const bool s_registered = iOS_addAppHooks(kAnalyticsRoute);

}  // namespace
