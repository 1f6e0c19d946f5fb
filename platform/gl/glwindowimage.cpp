/*
 * Keeps an XImage whose pixels lie in a shared memory segment attached by both this process and
 * the X server, so showing a rectangle sends only a request. A first image is built once the
 * window's pixel layout is accepted; a new size replaces image and segment together. For each
 * frame the caller waits, writes through row, shows rectangles and flushes, with m_pending telling
 * the next wait whether the server may still be reading.
 */
#include "platform/gl/glwindowimage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace pg {

namespace {

// Xlib's error handler takes no caller data, so the refusal travels through this flag.
bool s_attachFailed = false;

int noteAttachError(Display*, XErrorEvent*)
{
    s_attachFailed = true;
    return 0;
}

// The first byte of 1 is 1 only on a little-endian machine, where native pixel words have the
// LSBFirst order resize() asks for.
bool littleEndian()
{
    const uint32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

GLWindowImage::~GLWindowImage()
{
    release();
    if (m_gc)
        XFreeGC(static_cast<Display*>(m_display), static_cast<GC>(m_gc));
}

std::unique_ptr<GLWindowImage> GLWindowImage::create(void* display, unsigned long window)
{
    Display* x11 = static_cast<Display*>(display);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!x11 || !window || !XShmQueryVersion(x11, &major, &minor, &pixmaps))
        return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x11, window, &attributes) || !attributes.visual)
        return nullptr;
    const Visual* visual = attributes.visual;
    // Pixels go as the GL surface's would: raw values, whatever colour map
    // a DirectColor window (SDL's, for gamma) has.
    if ((visual->c_class != TrueColor && visual->c_class != DirectColor) || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF || !littleEndian())
        return nullptr;
    std::unique_ptr<GLWindowImage> image(new GLWindowImage());
    image->m_display = x11;
    image->m_window = window;
    image->m_visual = attributes.visual;
    image->m_depth = attributes.depth;
    image->m_gc = XCreateGC(x11, window, 0, nullptr);
    if (!image->m_gc ||
        !image->resize(attributes.width > 0 ? attributes.width : 1, attributes.height > 0 ? attributes.height : 1))
        return nullptr;
    return image;
}

void GLWindowImage::release()
{
    Display* x11 = static_cast<Display*>(m_display);
    auto* segment = static_cast<XShmSegmentInfo*>(m_segment);
    auto* image = static_cast<XImage*>(m_image);
    // An address of -1, shmat's failure value, means nothing is mapped; a zero shmseg means the
    // server holds no attachment to undo.
    if (segment && segment->shmaddr != reinterpret_cast<char*>(-1)) {
        if (segment->shmseg) {
            XShmDetach(x11, segment);
            XSync(x11, False);
        }
        shmdt(segment->shmaddr);
    }
    if (image) {
        image->data = nullptr;  // the segment's, gone above
        XDestroyImage(image);
    }
    delete segment;
    m_segment = nullptr;
    m_image = nullptr;
    m_width = m_height = 0;
    m_pending = false;
}

bool GLWindowImage::resize(int width, int height)
{
    if (m_image && width == m_width && height == m_height)
        return true;
    release();
    if (width <= 0 || height <= 0)
        return false;
    Display* x11 = static_cast<Display*>(m_display);
    auto* segment = new XShmSegmentInfo();
    // Marks the segment as unmapped before any step can fail, since each failure below goes
    // through release().
    segment->shmaddr = reinterpret_cast<char*>(-1);
    m_segment = segment;
    XImage* image = XShmCreateImage(x11, static_cast<Visual*>(m_visual), static_cast<unsigned>(m_depth), ZPixmap,
        nullptr, segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    m_image = image;
    if (!image || image->bits_per_pixel != 32 || image->byte_order != LSBFirst || image->bytes_per_line < width * 4) {
        release();
        return false;
    }
    segment->shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height), IPC_CREAT | 0600);
    if (segment->shmid < 0) {
        release();
        return false;
    }
    segment->shmaddr = static_cast<char*>(shmat(segment->shmid, nullptr, 0));
    image->data = segment->shmaddr;
    segment->readOnly = True;
    // A display on another machine refuses the segment, and says so only
    // by an error event; ours is caught here rather than ending the program.
    bool attached = false;
    if (segment->shmaddr != reinterpret_cast<char*>(-1)) {
        // Delivers errors of earlier requests to the previous handler, so they are not taken for a
        // refused attach.
        XSync(x11, False);
        s_attachFailed = false;
        XErrorHandler previous = XSetErrorHandler(noteAttachError);
        attached = XShmAttach(x11, segment) != 0;
        // XShmAttach only queues the request; this round trip brings a refusal in while our
        // handler is still installed.
        XSync(x11, False);
        XSetErrorHandler(previous);
        attached = attached && !s_attachFailed;
    }
    // The segment goes when both sides have let go of it.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (!attached) {
        // XShmAttach may have filled in an id that the server refused; zero keeps release() from
        // detaching it.
        segment->shmseg = 0;
        release();
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

uint32_t* GLWindowImage::row(int y) const
{
    // Rows can be padded, so the stride is bytes_per_line: at 400 bytes a row, row 3 starts at
    // byte 1200. The caller keeps y within the picture.
    const auto* image = static_cast<const XImage*>(m_image);
    return reinterpret_cast<uint32_t*>(
        image->data + static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line));
}

void GLWindowImage::wait()
{
    if (!m_pending)
        return;
    // The server handles requests in order, so once this returns it has read every rectangle put
    // before.
    XSync(static_cast<Display*>(m_display), False);
    m_pending = false;
}

void GLWindowImage::show(int x, int y, int width, int height)
{
    if (!m_image || width <= 0 || height <= 0)
        return;
    XShmPutImage(static_cast<Display*>(m_display), m_window, static_cast<GC>(m_gc), static_cast<XImage*>(m_image), x, y,
        x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), False);
    m_pending = true;
}

void GLWindowImage::flush()
{
    // This does not wait for the server, so m_pending stays set.
    XFlush(static_cast<Display*>(m_display));
}

}  // namespace pg
