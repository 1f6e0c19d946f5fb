#pragma once

#include <cstdint>
#include <memory>

namespace pg {

// A picture of an X11 window's size in memory the X server shares
// (MIT-SHM): the window is shown parts of it without the pixels going
// through the connection, and without a GL pass over the whole window.
// Pixels are 0xFFRRGGBB words.
class GLWindowImage {
public:
    ~GLWindowImage();

    // → the image, or null where the display shares no memory with us (a
    // remote one) or the window's visual takes other pixels than 8-bit RGB.
    static std::unique_ptr<GLWindowImage> create(void* display, unsigned long window);

    // Sizes the picture; its pixels are undefined afterwards. → false when
    // the memory could not be had (the image is then unusable).
    bool resize(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Row y (top row 0) of the picture, to be written only after wait().
    uint32_t* row(int y) const;

    // Waits until the server has read what was shown last, so that the
    // pixels can be written again.
    void wait();
    // Shows the rectangle of the picture at the same place in the window.
    void show(int x, int y, int width, int height);
    // Sends what was shown to the server.
    void flush();

private:
    GLWindowImage() = default;
    void release();

    void* m_display = nullptr;
    unsigned long m_window = 0;
    void* m_visual = nullptr;
    int m_depth = 0;
    void* m_gc = nullptr;
    void* m_image = nullptr;  // XImage
    void* m_segment = nullptr;  // XShmSegmentInfo
    int m_width = 0, m_height = 0;
    bool m_pending = false;
};

}  // namespace pg
