/*
 * Starts GTK and WebKit for the process, runs their events in slices for a program with its own
 * loop, and makes and positions floating X11 windows. startToolkit() moves the shared state once
 * from UNTRIED to RUNNING or FAILED, and both pumps test it before touching the main context. The
 * web context is null until a start succeeds. Placement moves a window only when hostOrigin()
 * leads to a new point.
 */
#include "platform/web/gtk/webtoolkit.h"

#include <gdk/gdkx.h>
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
    // Set before the checks, so each early return leaves FAILED and later calls answer false
    // without trying or printing again.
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
        std::fprintf(
            stderr, "[web] the toolkit did not start on display %s: pages are not shown\n", std::getenv("DISPLAY"));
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
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) { }
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (!toolkitRunning())
        return done();
    bool timedOut = false;
    // The timer also wakes the blocking iteration below, which could otherwise sleep past the
    // limit; a negative limit becomes 0 ms.
    guint timer = g_timeout_add(
        timeoutMs > 0 ? guint(timeoutMs) : 0u,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut)
        g_main_context_iteration(nullptr, TRUE);
    // A fired timer has removed itself; a pending one must go, because it points at timedOut on
    // this stack frame.
    if (!timedOut)
        g_source_remove(timer);
    return done();
}

WebKitWebContext* sharedContext()
{
    return g_context;
}

GtkWidget* newFloatingWindow()
{
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
        gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
    return widget;
}

bool hostOrigin(GtkWidget* widget, unsigned long host, int* x, int* y)
{
    *x = 0;
    *y = 0;
    if (!host)
        return true;
    GdkDisplay* display = gtk_widget_get_display(widget);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    ::Window child = 0;
    // A destroyed host raises an X error, which would end the program without the trap. The pop
    // stands first in the final test so that it runs even when ok is false.
    gdk_x11_display_error_trap_push(display);
    const bool ok = XTranslateCoordinates(xdisplay, host, DefaultRootWindow(xdisplay), 0, 0, x, y, &child);
    return gdk_x11_display_error_trap_pop(display) == 0 && ok;
}

void Placement::place(GtkWidget* window, unsigned long host, int x, int y)
{
    int originX = 0, originY = 0;
    if (!hostOrigin(window, host, &originX, &originY))
        return;  // the host is gone; stay where we are
    x += originX;
    y += originY;
    // With the host at (100, 50) and (20, 30) asked for, the window goes to (120, 80); the same
    // sum next time sends no move.
    if (m_placed && x == m_x && y == m_y)
        return;
    gtk_window_move(GTK_WINDOW(window), x, y);
    m_x = x;
    m_y = y;
    m_placed = true;
}

}  // namespace web
}  // namespace platform
