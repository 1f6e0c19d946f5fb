#include "platform/web/gtk/gtkwebview.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {
namespace web {

// Never destroyed: views held by static pools elsewhere are destroyed at
// exit after this file's statics would be, and still take themselves off.
std::vector<GtkWebView*>& liveViews()
{
    static auto* views = new std::vector<GtkWebView*>();
    return *views;
}

namespace {

// The activity spinner's side in pixels.
const int kSpinnerSize = 32;

GdkRGBA rgba(float r, float g, float b, float a)
{
    return GdkRGBA {r, g, b, a};
}

gboolean drawBackground(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* impl = static_cast<GtkWebView*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_rgba(cr, &impl->background);
    cairo_paint(cr);
    if (impl->borderWidth > 0) {
        const double w = impl->borderWidth;
        gdk_cairo_set_source_rgba(cr, &impl->borderColor);
        cairo_set_line_width(cr, w);
        cairo_rectangle(
            cr, w / 2, w / 2, gtk_widget_get_allocated_width(widget) - w, gtk_widget_get_allocated_height(widget) - w);
        cairo_stroke(cr);
    }
    return FALSE;  // the page draws over it
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* impl = static_cast<GtkWebView*>(data);
    auto escape = impl->owner->onEscape;  // a copy: it may destroy the view
    if (event->keyval != GDK_KEY_Escape || !escape)
        return FALSE;
    escape();
    return TRUE;
}

// Without a window manager a click does not move the keyboard (or moves it
// only while the pointer stays): the page takes it itself, as a
// click-to-focus manager would give it.
gboolean pagePressed(GtkWidget*, GdkEventButton*, gpointer data)
{
    static_cast<GtkWebView*>(data)->focus();
    return FALSE;
}

}  // namespace

GtkWebView::GtkWebView(WebView* owner_) : owner(owner_)
{
    cancellable = g_cancellable_new();
    window = newFloatingWindow();
    // The game keeps the keyboard while a page shows; a click into the page
    // (or focus()) gives it the keys, for its text fields.
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "draw", G_CALLBACK(drawBackground), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), this);

    WebKitSettings* settings = webkit_settings_new();
    // A small page needs no GPU, and a machine without one shows it alike.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "settings", settings, nullptr));
    g_object_unref(settings);
    const GdkRGBA clear = rgba(0, 0, 0, 0);
    webkit_web_view_set_background_color(view, &clear);
    // The activity spinner sits over the page's centre while it loads.
    overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    spinner = gtk_spinner_new();
    gtk_widget_set_size_request(spinner, kSpinnerSize, kSpinnerSize);
    gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_no_show_all(spinner, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), spinner);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    g_signal_connect(view, "button-press-event", G_CALLBACK(pagePressed), this);
    gtk_widget_realize(window);
    connectPage();
    liveViews().push_back(this);
}

GtkWebView::~GtkWebView()
{
    *alive = false;
    auto& views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(window, this);
    webkit_web_view_stop_loading(view);
    gtk_widget_destroy(window);
    if (hostWindow)
        g_object_unref(hostWindow);
}

bool pageHasKeyboard()
{
    if (!toolkitRunning() || liveViews().empty())
        return false;
    GdkDisplay* display = gdk_display_get_default();
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    ::Window focus = 0;
    int revert = 0;
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(xdisplay, &focus, &revert);
    if (focus == PointerRoot) {
        // The keys follow the pointer: to the window under it.
        ::Window root = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &focus, &rootX, &rootY, &x, &y, &mask);
    }
    // The toolkit may give the keys to a small child of its window.
    for (int depth = 0; focus > PointerRoot && depth < 4; ++depth) {
        for (GtkWebView* impl : liveViews()) {
            GdkWindow* own = gtk_widget_get_window(impl->window);
            if (own && gdk_x11_window_get_xid(own) == focus) {
                gdk_x11_display_error_trap_pop_ignored(display);
                return true;
            }
        }
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(xdisplay, focus, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        focus = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return false;
}

void GtkWebView::setHostWindow(unsigned long x11Window)
{
    if (hostWindow) {
        g_object_unref(hostWindow);
        hostWindow = nullptr;
    }
    host = x11Window;
    placement.forget();
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* own = gtk_widget_get_window(window);
    if (x11Window) {
        gdk_x11_display_error_trap_push(display);
        hostWindow = gdk_x11_window_foreign_new_for_display(display, x11Window);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    // A window manager keeps a transient window above its host; with no host
    // the frame is in screen coordinates and there is nothing to stay above.
    if (hostWindow && own)
        gdk_window_set_transient_for(own, hostWindow);
    place();
}

void GtkWebView::setFrame(WebView::Rect r)
{
    rect = r;
    resize();
}

void GtkWebView::setScale(float s)
{
    scale = std::max(s, 0.0f);
    webkit_web_view_set_zoom_level(view, scale > 0.0f ? scale : 1.0f);
    resize();
}

void GtkWebView::setBackground(float r, float g, float b, float a)
{
    background = rgba(r, g, b, a);
    webkit_web_view_set_background_color(view, &background);
    gtk_widget_queue_draw(window);
}

void GtkWebView::setBorder(float width, float r, float g, float b, float a)
{
    borderWidth = width > 0.0f ? int(std::ceil(width)) : 0;
    borderColor = rgba(r, g, b, a);
    applyBorder();
}

void GtkWebView::setAlpha(float a)
{
    opacity = std::clamp(a, 0.0f, 1.0f);
    gtk_widget_set_opacity(window, opacity);
    updateMapped();
}

void GtkWebView::setShown(bool on)
{
    isShown = on;
    updateMapped();
}

void GtkWebView::setSpinner(bool spinning)
{
    if (spinning) {
        gtk_widget_show(spinner);
        gtk_spinner_start(GTK_SPINNER(spinner));
    } else {
        gtk_spinner_stop(GTK_SPINNER(spinner));
        gtk_widget_hide(spinner);
    }
}

bool GtkWebView::spinnerShown() const
{
    gboolean active = FALSE;
    g_object_get(spinner, "active", &active, nullptr);
    return active && gtk_widget_get_visible(spinner);
}

void GtkWebView::focus()
{
    GdkWindow* own = gtk_widget_get_window(window);
    if (!own || !gtk_widget_get_mapped(window))
        return;
    GdkDisplay* display = gtk_widget_get_display(window);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(own), RevertToParent,
        gdk_x11_get_server_time(own));
    gdk_x11_display_error_trap_pop_ignored(display);
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

bool GtkWebView::hasFocus() const
{
    return gtk_window_has_toplevel_focus(GTK_WINDOW(window));
}

void GtkWebView::loadHTML(const std::string& html, const std::string& baseURL)
{
    ownLoadPending = true;
    webkit_web_view_load_html(view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void GtkWebView::loadURL(const std::string& url)
{
    ownLoadPending = true;
    webkit_web_view_load_uri(view, url.c_str());
}

void GtkWebView::stopLoading()
{
    webkit_web_view_stop_loading(view);
}

bool GtkWebView::isLoading() const
{
    return webkit_web_view_is_loading(view);
}

std::string GtkWebView::url() const
{
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

void GtkWebView::place()
{
    const WebView::Rect shown = shownRect();
    placement.place(window, host, shown.x, shown.y);
}

WebView::Rect GtkWebView::shownRect() const
{
    if (scale == 1.0f)
        return rect;
    WebView::Rect shown;
    shown.w = int(std::lround(rect.w * scale));
    shown.h = int(std::lround(rect.h * scale));
    shown.x = rect.x + (rect.w - shown.w) / 2;
    shown.y = rect.y + (rect.h - shown.h) / 2;
    return shown;
}

void GtkWebView::resize()
{
    const WebView::Rect shown = shownRect();
    placement.forget();
    if (shown.w > 0 && shown.h > 0)
        gtk_window_resize(GTK_WINDOW(window), shown.w, shown.h);
    place();
    updateMapped();
}

void GtkWebView::updateMapped()
{
    const WebView::Rect shown = shownRect();
    const bool want = isShown && opacity > 0.0f && shown.w > 0 && shown.h > 0;
    if (want == bool(gtk_widget_get_visible(window)))
        return;
    if (want) {
        place();
        gtk_widget_show_all(window);
        raiseButtons();
        return;
    }
    const bool hadKeys = gtk_window_has_toplevel_focus(GTK_WINDOW(window));
    gtk_widget_hide(window);
    if (hadKeys && host) {
        // The keys go back to the game, not to the screen's root.
        GdkDisplay* display = gtk_widget_get_display(window);
        gdk_x11_display_error_trap_push(display);
        XSetInputFocus(gdk_x11_display_get_xdisplay(display), host, RevertToParent, CurrentTime);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
}

void GtkWebView::applyBorder()
{
    GtkWidget* page = GTK_WIDGET(view);
    gtk_widget_set_margin_start(page, borderWidth);
    gtk_widget_set_margin_end(page, borderWidth);
    gtk_widget_set_margin_top(page, borderWidth);
    gtk_widget_set_margin_bottom(page, borderWidth);
    gtk_widget_queue_draw(window);
}

}  // namespace web
}  // namespace platform
