/*
 * Shows an image button in a small floating X11 window of its own, shaped to the image. Frame and
 * image changes rebuild that shape, while the shown flag and the frame's size together decide
 * whether the window is mapped. GTK signals feed handlers that keep two flags, pressed and inside,
 * which painting and highlighted() read; a release over the button then calls the owner's handler.
 * A list of live buttons lets a page view raise the visible ones and lets them be placed again
 * together. dragFromTo() reaches the same handlers through synthetic X events.
 */
#include "platform/web/gtk/gtkwebview.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace platform {
namespace web {

namespace {

struct GtkWebButton : WebButton::Impl {
    explicit GtkWebButton(WebButton* owner);
    ~GtkWebButton() override;

    void setHostWindow(unsigned long x11Window) override;
    void setFrame(WebView::Rect r) override;
    WebView::Rect frame() const override { return rect; }
    void setImages(WebButton::Image normal, WebButton::Image highlighted, int imageW, int imageH) override;
    void setTitle(const std::string& title) override;
    void setShown(bool on) override;
    bool shown() const override { return isShown; }
    bool highlighted() const override { return pressed && inside; }
    bool dragFromTo(int x0, int y0, int x1, int y1, const std::function<void()>& between) override;

    // Not owned; read when a click ends, so it must still exist then.
    WebButton* owner = nullptr;
    GtkWidget* window = nullptr;
    unsigned long host = 0;
    WebView::Rect rect;
    // Owned here: the normal image, then the highlighted one. Either may be null.
    cairo_surface_t* images[2] = {nullptr, nullptr};
    // The size to draw at, which may differ from the surfaces' own pixel size.
    int imageW = 0, imageH = 0;
    bool isShown = false;
    bool pressed = false;  // a press began on the button
    bool inside = false;  // the pointer is over it
    Placement placement;

    void place();
    void reshape();
    void updateMapped();
};

std::vector<GtkWebButton*>& liveButtons()
{
    static std::vector<GtkWebButton*> buttons;
    return buttons;
}

// Cairo keeps premultiplied pixels in native-endian words, alpha on top.
cairo_surface_t* surfaceOf(const WebButton::Image& image)
{
    // Four bytes a pixel: a 10 x 5 image needs at least 200. Too few bytes or an empty size gives
    // null, which painting takes as no image.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < size_t(image.width) * image.height * 4)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        // Rows start a stride apart, which cairo chooses and which may exceed width * 4.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        const uint8_t* from = &image.rgba[size_t(y) * image.width * 4];
        // The bytes 10 20 30 FF (hex) become the word FF102030. Colours are not multiplied by
        // alpha here, so translucent pixels must arrive premultiplied.
        for (int x = 0; x < image.width; ++x, from += 4)
            row[x] = uint32_t(from[3]) << 24 | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The image of the state shown, centred in a w x h area.
void paintImage(GtkWebButton* impl, cairo_t* cr, int w, int h)
{
    // The highlighted image shows while a held press is over the button; the normal one stands in
    // when there is none.
    cairo_surface_t* image = impl->images[impl->pressed && impl->inside && impl->images[1] ? 1 : 0];
    if (!image || impl->imageW <= 0 || impl->imageH <= 0)
        return;
    const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    cairo_save(cr);
    // Whole pixels, so an image at its own size stays sharp.
    cairo_translate(cr, (w - impl->imageW) / 2, (h - impl->imageH) / 2);
    // Scaled after the move, so the offset stays in window pixels. A surface 64 pixels wide drawn
    // 32 wide gets a factor of 0.5.
    cairo_scale(cr, double(impl->imageW) / iw, double(impl->imageH) / ih);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

gboolean drawButton(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    // SOURCE replaces the old pixels with transparent ones; painting a clear colour with OVER
    // would change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    paintImage(static_cast<GtkWebButton*>(data), cr, gtk_widget_get_allocated_width(widget),
        gtk_widget_get_allocated_height(widget));
    return TRUE;
}

bool over(GtkWebButton* impl, double x, double y)
{
    // The right and bottom edges are outside: with w = 40, x = 39.5 counts and x = 40 does not.
    return x >= 0 && y >= 0 && x < impl->rect.w && y < impl->rect.h;
}

gboolean buttonPressed(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* impl = static_cast<GtkWebButton*>(data);
    // GTK reports a double click as an extra event besides the two plain presses; that extra one
    // is dropped here.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS)
        return TRUE;
    impl->pressed = true;
    impl->inside = true;
    gtk_widget_queue_draw(widget);
    return TRUE;
}

gboolean pointerMoved(GtkWidget* widget, GdkEventMotion* event, gpointer data)
{
    auto* impl = static_cast<GtkWebButton*>(data);
    // While the mouse button is held the pointer is grabbed, so positions outside the window still
    // arrive, negative ones included.
    const bool inside = over(impl, event->x, event->y);
    if (impl->pressed && inside != impl->inside)
        gtk_widget_queue_draw(widget);
    impl->inside = inside;
    return TRUE;
}

gboolean buttonReleased(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* impl = static_cast<GtkWebButton*>(data);
    // A release whose press was forgotten, as when the button was hidden meanwhile, is no click.
    if (event->button != 1 || !impl->pressed)
        return TRUE;
    const bool fire = over(impl, event->x, event->y);
    // The state is settled before the handler runs, because impl may be gone afterwards.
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
    // XTest moves the real pointer and takes root coordinates, hence the added window origin.
    XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    // Returns once the server has processed the requests; the GTK handlers still need the loop
    // pumped to see them.
    XSync(display, False);
    return true;
}

void GtkWebButton::place()
{
    placement.place(window, host, rect.x, rect.y);
}

// The window keeps only the image's opaque part, so that without a
// compositing window manager nothing but the image covers the game.
void GtkWebButton::reshape()
{
    if (rect.w <= 0 || rect.h <= 0)
        return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rect.w, rect.h);
    cairo_t* cr = cairo_create(mask);
    const bool wasPressed = pressed;
    // The outline comes from the normal image even when rebuilt in mid-press. With no normal image
    // it is empty.
    pressed = false;
    paintImage(this, cr, rect.w, rect.h);
    pressed = wasPressed;
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(window, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
}

void GtkWebButton::updateMapped()
{
    const bool want = isShown && rect.w > 0 && rect.h > 0;
    // Visibility stays as it is, but a shown button is raised again in case another window covers
    // it.
    if (want == bool(gtk_widget_get_visible(window))) {
        if (want)
            gdk_window_raise(gtk_widget_get_window(window));
        return;
    }
    if (want) {
        // Moved before it is shown, so that it does not first appear at its old position.
        place();
        gtk_widget_show_all(window);
        gdk_window_raise(gtk_widget_get_window(window));
    } else {
        // A press cut short by hiding must not pair with a later release.
        pressed = false;
        gtk_widget_hide(window);
    }
}

GtkWebButton::GtkWebButton(WebButton* owner_) : owner(owner_)
{
    window = newFloatingWindow();
    // A click on the button leaves the keyboard where it was.
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(drawButton), this);
    g_signal_connect(window, "button-press-event", G_CALLBACK(buttonPressed), this);
    g_signal_connect(window, "button-release-event", G_CALLBACK(buttonReleased), this);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(pointerMoved), this);
    // Creates the GdkWindow now, since setHostWindow() uses it before the button is first shown.
    gtk_widget_realize(window);
    liveButtons().push_back(this);
}

GtkWebButton::~GtkWebButton()
{
    auto& buttons = liveButtons();
    buttons.erase(std::remove(buttons.begin(), buttons.end(), this), buttons.end());
    // Disconnected first, so that destroying the window cannot call back into this object.
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(window);
    for (cairo_surface_t* image : images)
        if (image)
            cairo_surface_destroy(image);
}

void GtkWebButton::setHostWindow(unsigned long x11Window)
{
    host = x11Window;
    placement.forget();
    GdkWindow* own = gtk_widget_get_window(window);
    GdkDisplay* display = gtk_widget_get_display(window);
    if (x11Window && own) {
        // The host window may vanish at any moment; untrapped, the resulting X error would end the
        // process.
        gdk_x11_display_error_trap_push(display);
        if (GdkWindow* hostWindow = gdk_x11_window_foreign_new_for_display(display, x11Window)) {
            gdk_window_set_transient_for(own, hostWindow);
            g_object_unref(hostWindow);
        }
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    place();
}

void GtkWebButton::setFrame(WebView::Rect r)
{
    // Compared before rect is overwritten, so a mere move skips the resizing and reshaping.
    const bool resized = r.w != rect.w || r.h != rect.h;
    rect = r;
    if (resized && r.w > 0 && r.h > 0) {
        gtk_widget_set_size_request(window, r.w, r.h);
        gtk_window_resize(GTK_WINDOW(window), r.w, r.h);
        reshape();
    }
    place();
    updateMapped();
}

void GtkWebButton::setImages(WebButton::Image normal, WebButton::Image highlighted, int w, int h)
{
    for (cairo_surface_t*& image : images) {
        if (image)
            cairo_surface_destroy(image);
        image = nullptr;
    }
    images[0] = surfaceOf(normal);
    images[1] = surfaceOf(highlighted);
    imageW = w;
    imageH = h;
    // Without a frame size yet this returns at once, and setFrame() builds the shape later.
    reshape();
    gtk_widget_queue_draw(window);
}

void GtkWebButton::setTitle(const std::string& title)
{
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

void GtkWebButton::setShown(bool on)
{
    isShown = on;
    updateMapped();
}

bool GtkWebButton::dragFromTo(int x0, int y0, int x1, int y1, const std::function<void()>& between)
{
    // The window must be mapped before a synthetic press can land on it.
    if (!pumpUntil([&] { return gtk_widget_get_mapped(window) != 0; }, 2000))
        return false;
    if (!fakeButton(window, x0, y0, true))
        return false;
    if (between) {
        // Waits for the press handler, so that between() can observe the held state. It runs even
        // if the wait times out.
        pumpUntil([&] { return pressed; }, 2000);
        between();
    }
    // Gone with its window when the press already dismissed it.
    return fakeButton(window, x1, y1, false);
}

}  // namespace

// The caller owns the result, which keeps a plain pointer back to owner.
std::unique_ptr<WebButton::Impl> newButton(WebButton* owner)
{
    return std::unique_ptr<WebButton::Impl>(new GtkWebButton(owner));
}

void raiseButtons()
{
    // Called after a page view is shown, which would otherwise cover the buttons. Hidden ones are
    // skipped.
    for (GtkWebButton* impl : liveButtons())
        if (gtk_widget_get_visible(impl->window))
            gdk_window_raise(gtk_widget_get_window(impl->window));
}

void followButtonHosts()
{
    for (GtkWebButton* impl : liveButtons())
        impl->place();
}

}  // namespace web
}  // namespace platform
