#include "platform/web/webbutton.h"

#include "platform/web/webtoolkit.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace platform {

struct WebButton::Impl {
    WebButton* owner = nullptr;
    GtkWidget* window = nullptr;
    unsigned long host = 0;
    WebView::Rect frame;
    cairo_surface_t* images[2] = {nullptr, nullptr};
    int imageW = 0, imageH = 0;
    bool shown = false;
    bool pressed = false;    // a press began on the button
    bool inside = false;     // the pointer is over it
    web::Placement placement;

    void place();
    void reshape();
    void updateMapped();
};

namespace {

std::vector<WebButton::Impl*>& liveButtons()
{
    static std::vector<WebButton::Impl*> buttons;
    return buttons;
}

// Cairo keeps premultiplied pixels in native-endian words, alpha on top.
cairo_surface_t* surfaceOf(const WebButton::Image& image)
{
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < size_t(image.width) * image.height * 4)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        const uint8_t* from = &image.rgba[size_t(y) * image.width * 4];
        for (int x = 0; x < image.width; ++x, from += 4)
            row[x] = uint32_t(from[3]) << 24 | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The image of the state shown, centred in a w x h area.
void paintImage(WebButton::Impl* impl, cairo_t* cr, int w, int h)
{
    cairo_surface_t* image = impl->images[impl->pressed && impl->inside && impl->images[1] ? 1 : 0];
    if (!image || impl->imageW <= 0 || impl->imageH <= 0)
        return;
    const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    cairo_save(cr);
    // Whole pixels, so an image at its own size stays sharp.
    cairo_translate(cr, (w - impl->imageW) / 2, (h - impl->imageH) / 2);
    cairo_scale(cr, double(impl->imageW) / iw, double(impl->imageH) / ih);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    paintImage(static_cast<WebButton::Impl*>(data), cr, gtk_widget_get_allocated_width(widget),
               gtk_widget_get_allocated_height(widget));
    return TRUE;
}

bool over(WebButton::Impl* impl, double x, double y)
{
    return x >= 0 && y >= 0 && x < impl->frame.w && y < impl->frame.h;
}

gboolean pressed(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* impl = static_cast<WebButton::Impl*>(data);
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS)
        return TRUE;
    impl->pressed = true;
    impl->inside = true;
    gtk_widget_queue_draw(widget);
    return TRUE;
}

gboolean moved(GtkWidget* widget, GdkEventMotion* event, gpointer data)
{
    auto* impl = static_cast<WebButton::Impl*>(data);
    const bool inside = over(impl, event->x, event->y);
    if (impl->pressed && inside != impl->inside)
        gtk_widget_queue_draw(widget);
    impl->inside = inside;
    return TRUE;
}

gboolean released(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* impl = static_cast<WebButton::Impl*>(data);
    if (event->button != 1 || !impl->pressed)
        return TRUE;
    const bool fire = over(impl, event->x, event->y);
    impl->pressed = false;
    impl->inside = fire;
    gtk_widget_queue_draw(widget);
    // A copy: the handler may destroy the button.
    auto clicked = impl->owner->onClicked;
    if (fire && clicked)
        clicked();
    return TRUE;
}

bool fakeButton(GtkWidget* window, int x, int y, bool down)
{
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(window));
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

}  // namespace

void WebButton::Impl::place()
{
    placement.place(window, host, frame.x, frame.y);
}

// The window keeps only the image's opaque part, so that without a
// compositing window manager nothing but the image covers the game.
void WebButton::Impl::reshape()
{
    if (frame.w <= 0 || frame.h <= 0)
        return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.w, frame.h);
    cairo_t* cr = cairo_create(mask);
    const bool wasPressed = pressed;
    pressed = false;
    paintImage(this, cr, frame.w, frame.h);
    pressed = wasPressed;
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(window, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
}

void WebButton::Impl::updateMapped()
{
    const bool want = shown && frame.w > 0 && frame.h > 0;
    if (want == bool(gtk_widget_get_visible(window))) {
        if (want)
            gdk_window_raise(gtk_widget_get_window(window));
        return;
    }
    if (want) {
        place();
        gtk_widget_show_all(window);
        gdk_window_raise(gtk_widget_get_window(window));
    } else {
        pressed = false;
        gtk_widget_hide(window);
    }
}

std::unique_ptr<WebButton> WebButton::create()
{
    if (!web::startToolkit())
        return nullptr;
    std::unique_ptr<WebButton> result(new WebButton);
    Impl* impl = result->m_impl.get();
    impl->owner = result.get();
    impl->window = web::newFloatingWindow();
    // A click on the button leaves the keyboard where it was.
    gtk_window_set_accept_focus(GTK_WINDOW(impl->window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(impl->window), FALSE);
    gtk_widget_add_events(impl->window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(impl->window, "draw", G_CALLBACK(draw), impl);
    g_signal_connect(impl->window, "button-press-event", G_CALLBACK(pressed), impl);
    g_signal_connect(impl->window, "button-release-event", G_CALLBACK(released), impl);
    g_signal_connect(impl->window, "motion-notify-event", G_CALLBACK(moved), impl);
    gtk_widget_realize(impl->window);
    liveButtons().push_back(impl);
    return result;
}

void WebButton::raiseAll()
{
    for (Impl* impl : liveButtons())
        if (gtk_widget_get_visible(impl->window))
            gdk_window_raise(gtk_widget_get_window(impl->window));
}

void WebButton::followHosts()
{
    for (Impl* impl : liveButtons())
        impl->place();
}

WebButton::WebButton() : m_impl(new Impl) {}

WebButton::~WebButton()
{
    Impl* impl = m_impl.get();
    auto& buttons = liveButtons();
    buttons.erase(std::remove(buttons.begin(), buttons.end(), impl), buttons.end());
    g_signal_handlers_disconnect_by_data(impl->window, impl);
    gtk_widget_destroy(impl->window);
    for (cairo_surface_t* image : impl->images)
        if (image)
            cairo_surface_destroy(image);
}

void WebButton::setHostWindow(unsigned long x11Window)
{
    Impl* impl = m_impl.get();
    impl->host = x11Window;
    impl->placement.forget();
    GdkWindow* own = gtk_widget_get_window(impl->window);
    GdkDisplay* display = gtk_widget_get_display(impl->window);
    if (x11Window && own) {
        gdk_x11_display_error_trap_push(display);
        if (GdkWindow* host = gdk_x11_window_foreign_new_for_display(display, x11Window)) {
            gdk_window_set_transient_for(own, host);
            g_object_unref(host);
        }
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    impl->place();
}

void WebButton::setFrame(WebView::Rect r)
{
    Impl* impl = m_impl.get();
    const bool resized = r.w != impl->frame.w || r.h != impl->frame.h;
    impl->frame = r;
    if (resized && r.w > 0 && r.h > 0) {
        gtk_widget_set_size_request(impl->window, r.w, r.h);
        gtk_window_resize(GTK_WINDOW(impl->window), r.w, r.h);
        impl->reshape();
    }
    impl->place();
    impl->updateMapped();
}

WebView::Rect WebButton::frame() const
{
    return m_impl->frame;
}

void WebButton::setImages(Image normal, Image highlighted, int imageW, int imageH)
{
    Impl* impl = m_impl.get();
    for (cairo_surface_t*& image : impl->images) {
        if (image)
            cairo_surface_destroy(image);
        image = nullptr;
    }
    impl->images[0] = surfaceOf(normal);
    impl->images[1] = surfaceOf(highlighted);
    impl->imageW = imageW;
    impl->imageH = imageH;
    impl->reshape();
    gtk_widget_queue_draw(impl->window);
}

void WebButton::setTitle(const std::string& title)
{
    gtk_window_set_title(GTK_WINDOW(m_impl->window), title.c_str());
}

void WebButton::show()
{
    m_impl->shown = true;
    m_impl->updateMapped();
}

void WebButton::hide()
{
    m_impl->shown = false;
    m_impl->updateMapped();
}

bool WebButton::visible() const
{
    return m_impl->shown;
}

bool WebButton::highlighted() const
{
    return m_impl->pressed && m_impl->inside;
}

bool WebButton::clickAt(int x, int y)
{
    return dragFromTo(x, y, x, y, nullptr);
}

bool WebButton::dragFromTo(int x0, int y0, int x1, int y1, const std::function<void()>& between)
{
    GtkWidget* window = m_impl->window;
    if (!web::pumpUntil([&] { return gtk_widget_get_mapped(window) != 0; }, 2000))
        return false;
    if (!fakeButton(window, x0, y0, true))
        return false;
    if (between) {
        web::pumpUntil([&] { return m_impl->pressed; }, 2000);
        between();
    }
    // Gone with its window when the press already dismissed it.
    return fakeButton(window, x1, y1, false);
}

}  // namespace platform
