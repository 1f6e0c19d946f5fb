#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pw {
class Window;
}

namespace pg {

class GLWindowImage;

// Pixels of the picture, rows from the bottom, x1 and y1 past the end.
struct PictureRect {
    int x0, y0, x1, y1;
};

// Drawing for a window: the program draws into a framebuffer object of the
// portrait screen's size. Presenting hands the parts of that picture that
// changed, turned upright, to the X server in shared memory where it fills
// the window pixel for pixel; otherwise it draws the picture, turned and
// fitted, onto the window's own EGL surface with a second context that
// shares its texture. X11 only.
class GLWindowTarget {
public:
    enum { ERROR_SIZE = 256 };

    ~GLWindowTarget();

    // → the target, or null with the reason in error (at least ERROR_SIZE bytes).
    static std::unique_ptr<GLWindowTarget> create(pw::Window* window, int width, int height, char* error);

    // Makes the drawing context current with the picture's framebuffer bound.
    bool makeCurrent();
    // Shows the picture turned by degrees clockwise, with grey at coverAlpha
    // laid over it; the drawing context is current again afterwards.
    // pictureChanged false: the picture is the one shown last, and so is the
    // window when nothing else changed either: it is shown again only every
    // REFRESH_FRAMES presents, for a window the display has drawn over.
    // changed: where the picture differs from the one presented before
    // (null: anywhere). A picture that fills the window unscaled is shown
    // through memory shared with the X server, only where it changed (and
    // whole every REFRESH_FRAMES presents).
    bool present(float degrees, float coverGrey = 0.0f, float coverAlpha = 0.0f, bool pictureChanged = true,
        const std::vector<PictureRect>* changed = nullptr);
    enum { REFRESH_FRAMES = 30 };
    // The picture as present() shows it, without a cover, read back at the
    // window surface's own size, top row first; nothing is swapped. The
    // drawing context is current again afterwards. → false when the
    // window surface could not be drawn.
    bool readPicture(float degrees, std::vector<uint8_t>* rgba, int* width, int* height);
    // The window shows what the surface holds; the same display and context.
    void* display() const { return m_display; }

private:
    GLWindowTarget();
    bool build(pw::Window* window, int width, int height, char* error);
    bool drawPicture(float degrees, float coverGrey, float coverAlpha, int* surfaceWidth, int* surfaceHeight);
    // → true when the picture turned by degrees lands on whole pixels of a
    // width x height surface unscaled; quarter: the quarter turns.
    bool exactTurn(float degrees, int width, int height, int* quarter) const;
    // Shows the picture through the shared image, reading back only the
    // changed rectangles (null: all of it). → false: not shown that way.
    bool showShared(int quarter, int width, int height, const std::vector<PictureRect>* changed);

    pw::Window* m_window;
    void* m_display;
    void* m_drawContext;
    void* m_drawSurface;  // a small pbuffer: the drawing goes to the framebuffer object
    void* m_showContext;
    void* m_windowSurface;
    unsigned m_texture;
    unsigned m_framebuffer;
    int m_width, m_height;  // the picture
    int m_textureWidth, m_textureHeight;  // powers of two holding it
    // What the window was last shown with; stillPresents: presents since.
    struct Shown {
        float degrees, coverGrey, coverAlpha;
        int width, height;
        bool operator==(const Shown& o) const
        {
            return degrees == o.degrees && coverGrey == o.coverGrey && coverAlpha == o.coverAlpha && width == o.width &&
                height == o.height;
        }
    } m_shown = {};
    bool m_hasShown = false;
    int m_stillPresents = 0;
    // The window shows the shared image as it is; null: no shared memory.
    std::unique_ptr<GLWindowImage> m_image;
    bool m_imageShown = false;
    int m_partPresents = 0;  // shared presents of parts since one of all
    int m_swappedWidth = 0, m_swappedHeight = 0;  // the GL surface's size at its last swap
    int m_imageQuarter = 0;
    std::unique_ptr<uint32_t[]> m_readBack;
    size_t m_readBackSize = 0;
};

}  // namespace pg
