// The game's own hook tables, handed to the shell, which installs them with
// the engine's at start-up (iOS_installHooks).
#include "engine/client/enautoplay.h"
#include "engine/platform/ios/ios_analytics.h"
#include "game/marketingview.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserverprofile_zarvo.h"
#include "shell/ios_apphooks.h"

namespace {

// The server's events ("Play Level", the game modes, a won game) go to the
// application's analytics.
const iOS_AppHooks kAnalyticsRoute = {
    "analytics route",
    [] { gameServer_Zarvo::s_setAnalyticsRoute(ps_reportAnalytics); },
    [] { return gameServer_Zarvo::s_analyticsRoute() != nullptr; },
};

// The marketing content view over the game window, and the memory warning
// that empties its idle pool.
bool s_contentViewInstalled = false;
const iOS_AppHooks kContentView = {
    "marketing content view",
    [] {
        if (!s_contentViewInstalled)
            installMarketingContentView();
        s_contentViewInstalled = true;
    },
    [] { return s_contentViewInstalled; },
};

// The program's autoplay prints the server's tally when it ends.
const iOS_AppHooks kAutoplaySummary = {
    "autoplay summary",
    [] { enAutoplay::s_setSummary(gameRunTally::s_format); },
    [] { return enAutoplay::s_summary() == gameRunTally::s_format; },
};

const bool s_registered =
    iOS_addAppHooks(kAnalyticsRoute) && iOS_addAppHooks(kContentView) && iOS_addAppHooks(kAutoplaySummary);

}  // namespace
