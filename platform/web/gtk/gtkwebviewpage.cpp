// The page side of a WebView: navigation questions, load events, scripts,
// snapshots and synthesised clicks.
#include "platform/web/gtk/gtkwebview.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace platform {
namespace web {

namespace {

// What an asynchronous toolkit call hands back. Shared with its callback,
// which may run after the caller stopped waiting (or the view is gone).
struct Pending {
    bool done = false;
    bool ok = false;
    std::string text;
};

// The callback's user data: its own reference to the shared state.
using PendingRef = std::shared_ptr<Pending>;

PendingRef* newRef(const PendingRef& pending)
{
    return new PendingRef(pending);
}

std::string navigationURL(WebKitPolicyDecision* decision)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri ? uri : "";
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* impl = static_cast<GtkWebView*>(data);
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!newWindow && impl->ownLoadPending) {
        impl->ownLoadPending = false;
        return FALSE;
    }
    const std::string url = navigationURL(decision);
    // A copy: the callback may destroy the view and with it the member.
    auto ask = impl->owner->onNavigation;
    auto alive = impl->alive;
    const bool allow = !ask || ask(url);
    if (allow && newWindow && *alive) {
        // No second window: the page goes where it asked, in this view.
        impl->ownLoadPending = true;
        webkit_web_view_load_uri(impl->view, url.c_str());
    }
    if (allow && !newWindow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

void pageLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* impl = static_cast<GtkWebView*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        impl->loadFailed = false;
        impl->ownLoadPending = false;  // asked or not, its question is past
    } else if (event == WEBKIT_LOAD_FINISHED && !impl->loadFailed) {
        auto finished = impl->owner->onLoadFinished;
        if (finished)
            finished();
    }
}

void reportFailure(GtkWebView* impl, const std::string& message)
{
    auto failed = impl->owner->onLoadFailed;
    if (failed)
        failed(message);
}

gboolean pageLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
{
    auto* impl = static_cast<GtkWebView*>(data);
    impl->loadFailed = true;
    impl->ownLoadPending = false;
    // A load that was stopped, or replaced by another, did not fail.
    const bool stopped = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!stopped)
        reportFailure(impl, error->message);
    return TRUE;  // no error page of the toolkit's own
}

void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    auto* impl = static_cast<GtkWebView*>(data);
    impl->loadFailed = true;
    reportFailure(impl, "the page's process ended");
}

void scriptFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingRef> ref(static_cast<PendingRef*>(data));
    Pending& pending = **ref;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    pending.done = true;
    if (!value) {
        pending.text = error ? error->message : "";
        g_clear_error(&error);
        return;
    }
    char* text = nullptr;
    if (!jsc_value_is_string(value))
        text = jsc_value_to_json(value, 0);
    if (!text)  // a string, or a value without JSON (undefined, a function)
        text = jsc_value_to_string(value);
    pending.text = text ? text : "";
    pending.ok = true;
    g_free(text);
    g_object_unref(value);
}

void snapshotFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingRef> ref(static_cast<PendingRef*>(data));
    Pending& pending = **ref;
    pending.done = true;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (!surface)
        return;
    pending.ok = cairo_surface_write_to_png(surface, pending.text.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
}

}  // namespace

void GtkWebView::connectPage()
{
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(pageLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(pageLoadFailed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(processTerminated), this);
}

bool GtkWebView::evaluateScript(const std::string& js, std::string* result, int timeoutMs)
{
    auto pending = std::make_shared<Pending>();
    webkit_web_view_evaluate_javascript(
        view, js.c_str(), gssize(js.size()), nullptr, nullptr, cancellable, scriptFinished, newRef(pending));
    pumpUntil([&] { return pending->done; }, timeoutMs);
    if (result)
        *result = pending->done ? pending->text : std::string();
    return pending->ok;
}

bool GtkWebView::snapshotPNG(const std::string& path)
{
    auto pending = std::make_shared<Pending>();
    pending->text = path;
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable,
        snapshotFinished, newRef(pending));
    pumpUntil([&] { return pending->done; }, 5000);
    return pending->ok;
}

bool GtkWebView::clickAt(int x, int y)
{
    GtkWidget* page = GTK_WIDGET(view);
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(page));
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    // A real press through the X server: it lands on whatever window is on
    // top there, as a player's would.
    if (!pumpUntil([&] { return gtk_widget_get_mapped(page) && gtk_widget_get_window(page); }, 2000))
        return false;
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(page), &originX, &originY);
    XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return true;
}

}  // namespace web
}  // namespace platform
