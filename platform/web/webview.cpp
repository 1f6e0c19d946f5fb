#include "platform/web/webview.h"

#include "platform/web/webbutton.h"
#include "platform/web/webtoolkit.h"
#include "platform/web/webviewimpl.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// Every live view, so pump() can keep each over its host window.
std::vector<WebView::Impl*>& liveViews()
{
    static std::vector<WebView::Impl*> views;
    return views;
}

GdkRGBA rgba(float r, float g, float b, float a)
{
    return GdkRGBA{r, g, b, a};
}

gboolean drawBackground(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* impl = static_cast<WebView::Impl*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_rgba(cr, &impl->background);
    cairo_paint(cr);
    if (impl->borderWidth > 0) {
        const double w = impl->borderWidth;
        gdk_cairo_set_source_rgba(cr, &impl->borderColor);
        cairo_set_line_width(cr, w);
        cairo_rectangle(cr, w / 2, w / 2, gtk_widget_get_allocated_width(widget) - w,
                        gtk_widget_get_allocated_height(widget) - w);
        cairo_stroke(cr);
    }
    return FALSE;  // the page draws over it
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* impl = static_cast<WebView::Impl*>(data);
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
    static_cast<WebView::Impl*>(data)->owner->focus();
    return FALSE;
}

}  // namespace

bool WebView::available()
{
    return web::startToolkit();
}

std::unique_ptr<WebView> WebView::create()
{
    if (!web::startToolkit())
        return nullptr;
    std::unique_ptr<WebView> result(new WebView);
    Impl* impl = result->m_impl.get();
    impl->owner = result.get();
    impl->cancellable = g_cancellable_new();

    impl->window = web::newFloatingWindow();
    // The game keeps the keyboard while a page shows; a click into the page
    // (or focus()) gives it the keys, for its text fields.
    gtk_window_set_focus_on_map(GTK_WINDOW(impl->window), FALSE);
    g_signal_connect(impl->window, "draw", G_CALLBACK(drawBackground), impl);
    g_signal_connect(impl->window, "key-press-event", G_CALLBACK(keyPressed), impl);

    WebKitSettings* settings = webkit_settings_new();
    // A small page needs no GPU, and a machine without one shows it alike.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web::sharedContext(),
                                              "settings", settings, nullptr));
    g_object_unref(settings);
    const GdkRGBA clear = rgba(0, 0, 0, 0);
    webkit_web_view_set_background_color(impl->view, &clear);
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    g_signal_connect(impl->view, "button-press-event", G_CALLBACK(pagePressed), impl);
    gtk_widget_realize(impl->window);
    impl->connectPage();
    liveViews().push_back(impl);
    return result;
}

void WebView::pump()
{
    web::pumpToolkit();
    for (Impl* impl : liveViews())
        impl->place();
    WebButton::followHosts();
}

bool WebView::pageHasKeyboard()
{
    if (!web::toolkitRunning() || liveViews().empty())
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
        for (Impl* impl : liveViews()) {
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

WebView::WebView() : m_impl(new Impl) {}

WebView::~WebView()
{
    Impl* impl = m_impl.get();
    *impl->alive = false;
    auto& views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), impl), views.end());
    g_cancellable_cancel(impl->cancellable);
    g_object_unref(impl->cancellable);
    g_signal_handlers_disconnect_by_data(impl->view, impl);
    g_signal_handlers_disconnect_by_data(impl->window, impl);
    webkit_web_view_stop_loading(impl->view);
    gtk_widget_destroy(impl->window);
    if (impl->hostWindow)
        g_object_unref(impl->hostWindow);
}

void WebView::setHostWindow(unsigned long x11Window)
{
    Impl* impl = m_impl.get();
    if (impl->hostWindow) {
        g_object_unref(impl->hostWindow);
        impl->hostWindow = nullptr;
    }
    impl->host = x11Window;
    impl->placement.forget();
    GdkDisplay* display = gtk_widget_get_display(impl->window);
    GdkWindow* own = gtk_widget_get_window(impl->window);
    if (x11Window) {
        gdk_x11_display_error_trap_push(display);
        impl->hostWindow = gdk_x11_window_foreign_new_for_display(display, x11Window);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    // A window manager keeps a transient window above its host; with no host
    // the frame is in screen coordinates and there is nothing to stay above.
    if (impl->hostWindow && own)
        gdk_window_set_transient_for(own, impl->hostWindow);
    impl->place();
}

void WebView::setFrame(Rect r)
{
    Impl* impl = m_impl.get();
    impl->frame = r;
    impl->resize();
}

void WebView::setScale(float scale)
{
    Impl* impl = m_impl.get();
    impl->scale = std::max(scale, 0.0f);
    webkit_web_view_set_zoom_level(impl->view, impl->scale > 0.0f ? impl->scale : 1.0f);
    impl->resize();
}

WebView::Rect WebView::frame() const
{
    return m_impl->frame;
}

void WebView::setBackground(float r, float g, float b, float a)
{
    Impl* impl = m_impl.get();
    impl->background = rgba(r, g, b, a);
    webkit_web_view_set_background_color(impl->view, &impl->background);
    gtk_widget_queue_draw(impl->window);
}

void WebView::setBorder(float width, float r, float g, float b, float a)
{
    Impl* impl = m_impl.get();
    impl->borderWidth = width > 0.0f ? int(std::ceil(width)) : 0;
    impl->borderColor = rgba(r, g, b, a);
    impl->applyBorder();
}

void WebView::setAlpha(float a)
{
    Impl* impl = m_impl.get();
    impl->alpha = std::clamp(a, 0.0f, 1.0f);
    gtk_widget_set_opacity(impl->window, impl->alpha);
    impl->updateMapped();
}

float WebView::alpha() const
{
    return m_impl->alpha;
}

void WebView::show()
{
    m_impl->shown = true;
    m_impl->updateMapped();
}

void WebView::hide()
{
    m_impl->shown = false;
    m_impl->updateMapped();
}

bool WebView::visible() const
{
    return m_impl->shown;
}

void WebView::focus()
{
    Impl* impl = m_impl.get();
    GdkWindow* own = gtk_widget_get_window(impl->window);
    if (!own || !gtk_widget_get_mapped(impl->window))
        return;
    GdkDisplay* display = gtk_widget_get_display(impl->window);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(own), RevertToParent,
                   gdk_x11_get_server_time(own));
    gdk_x11_display_error_trap_pop_ignored(display);
    gtk_widget_grab_focus(GTK_WIDGET(impl->view));
}

bool WebView::hasFocus() const
{
    return gtk_window_has_toplevel_focus(GTK_WINDOW(m_impl->window));
}

void WebView::loadHTML(const std::string& html, const std::string& baseURL)
{
    m_impl->ownLoadPending = true;
    webkit_web_view_load_html(m_impl->view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void WebView::loadURL(const std::string& url)
{
    m_impl->ownLoadPending = true;
    webkit_web_view_load_uri(m_impl->view, url.c_str());
}

void WebView::stopLoading()
{
    webkit_web_view_stop_loading(m_impl->view);
}

bool WebView::isLoading() const
{
    return webkit_web_view_is_loading(m_impl->view);
}

std::string WebView::url() const
{
    const char* uri = webkit_web_view_get_uri(m_impl->view);
    return uri ? uri : "";
}

void WebView::Impl::place()
{
    const Rect rect = shownRect();
    placement.place(window, host, rect.x, rect.y);
}

WebView::Rect WebView::Impl::shownRect() const
{
    if (scale == 1.0f)
        return frame;
    Rect rect;
    rect.w = int(std::lround(frame.w * scale));
    rect.h = int(std::lround(frame.h * scale));
    rect.x = frame.x + (frame.w - rect.w) / 2;
    rect.y = frame.y + (frame.h - rect.h) / 2;
    return rect;
}

void WebView::Impl::resize()
{
    const Rect rect = shownRect();
    placement.forget();
    if (rect.w > 0 && rect.h > 0)
        gtk_window_resize(GTK_WINDOW(window), rect.w, rect.h);
    place();
    updateMapped();
}

void WebView::Impl::updateMapped()
{
    const Rect rect = shownRect();
    const bool want = shown && alpha > 0.0f && rect.w > 0 && rect.h > 0;
    if (want == bool(gtk_widget_get_visible(window)))
        return;
    if (want) {
        place();
        gtk_widget_show_all(window);
        WebButton::raiseAll();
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

void WebView::Impl::applyBorder()
{
    GtkWidget* page = GTK_WIDGET(view);
    gtk_widget_set_margin_start(page, borderWidth);
    gtk_widget_set_margin_end(page, borderWidth);
    gtk_widget_set_margin_top(page, borderWidth);
    gtk_widget_set_margin_bottom(page, borderWidth);
    gtk_widget_queue_draw(window);
}

}  // namespace platform
