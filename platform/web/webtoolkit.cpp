#include "platform/web/webtoolkit.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace web {

namespace {

enum class Toolkit { UNTRIED, RUNNING, FAILED };
Toolkit g_toolkit = Toolkit::UNTRIED;
WebKitWebContext* g_context = nullptr;

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

}  // namespace

bool startToolkit()
{
    if (g_toolkit != Toolkit::UNTRIED)
        return g_toolkit == Toolkit::RUNNING;
    g_toolkit = Toolkit::FAILED;
    if (!hasDisplay()) {
        std::fprintf(stderr, "[web] no display: pages are not shown\n");
        return false;
    }
    // The views float over an X11 window; the game's number parsing must
    // keep the C locale; the accessibility bus is not there in a game.
    gdk_set_allowed_backends("x11");
    gtk_disable_setlocale();
    setenv("NO_AT_BRIDGE", "1", 0);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "[web] the toolkit did not start on display %s: pages are not shown\n", std::getenv("DISPLAY"));
        return false;
    }
    g_context = webkit_web_context_new_ephemeral();
    g_toolkit = Toolkit::RUNNING;
    return true;
}

bool toolkitRunning()
{
    return g_toolkit == Toolkit::RUNNING;
}

void pumpToolkit()
{
    if (!toolkitRunning())
        return;
    // Bounded, so a source that keeps rearming cannot hold the game's frame.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (!toolkitRunning())
        return done();
    bool timedOut = false;
    guint timer = g_timeout_add(
        timeoutMs > 0 ? guint(timeoutMs) : 0u,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut)
        g_main_context_iteration(nullptr, TRUE);
    if (!timedOut)
        g_source_remove(timer);
    return done();
}

WebKitWebContext* sharedContext()
{
    return g_context;
}

}  // namespace web
}  // namespace platform
