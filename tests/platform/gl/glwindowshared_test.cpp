#include <gtest/gtest.h>

#include <GLES/gl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gl/glview.h"
#include "platform/window/window.h"
#include "tests/platform/xvfbserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const int kWidth = 64, kHeight = 96;

// What the window shows, top row first, as 0xRRGGBB.
std::vector<uint32_t> windowPixels(pw::Window& window, int width, int height)
{
    void* native = nullptr;
    unsigned long id = 0;
    std::vector<uint32_t> pixels;
    if (!window.nativeX11(&native, &id))
        return pixels;
    Display* display = static_cast<Display*>(native);
    XSync(display, False);
    // Not mapped yet, or not at its size yet: nothing to read.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, id, &attributes) || attributes.map_state != IsViewable ||
        attributes.width != width || attributes.height != height)
        return pixels;
    XImage* image = XGetImage(display, id, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

// The picture as the GL pass onto the window surface shows it.
std::vector<uint32_t> drawnPixels(pg::GLView& view)
{
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    if (!view.readWindowPicture(&rgba, &width, &height))
        return pixels;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        pixels.push_back(uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
    return pixels;
}

// Every pixel of the picture its own colour, through a texture drawn 1:1.
void drawPattern(unsigned seed)
{
    std::vector<uint8_t> texels(64 * 128 * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* t = &texels[(size_t(y) * 64 + size_t(x)) * 4];
            t[0] = uint8_t(x * 4 + seed), t[1] = uint8_t(y * 2), t[2] = uint8_t((x ^ y) * 3 + seed * 7), t[3] = 255;
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0.0f, float(kWidth), 0.0f, float(kHeight), -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat corners[] = {0, 0, kWidth, 0, 0, kHeight, kWidth, kHeight};
    const GLfloat v = float(kHeight) / 128.0f;
    const GLfloat texels2[] = {0, 0, 1, 0, 0, v, 1, v};
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glTexCoordPointer(2, GL_FLOAT, 0, texels2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
}

void fillRect(const pg::PictureRect& r, float red, float green, float blue)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    glClearColor(red, green, blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

int countDifferent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// A picture that fills the window pixel for pixel is shown through memory
// shared with the server, turned in software: the window must show what
// the GL pass onto its surface shows, at every quarter turn, and after a
// present of a few changed rectangles as much as after a whole one.
TEST(GLWindowShared, ShowsWhatTheGLPassShowsAtEveryQuarterTurnWholeAndInParts)
{
    XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "No Xvfb to start on this machine";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    pw::Window window;
    ASSERT_TRUE(window.open("gl", kWidth, kHeight)) << window.error();
    pg::GLView view;
    ASSERT_TRUE(view.createForWindow(kWidth, kHeight, &window)) << view.error();
    for (const int degrees : {90, 0, 270, 180}) {
        SCOPED_TRACE(degrees);
        const bool turned = degrees % 180 != 0;
        const int width = turned ? kHeight : kWidth, height = turned ? kWidth : kHeight;
        pw::Window::setResolution(width, height);
        view.setPresentRotation(float(degrees));
        // The window drops what comes before it is mapped, and the server
        // takes a new size when it gets to it.
        std::vector<uint32_t> expected, shown;
        for (int tries = 0; tries < 200; ++tries) {
            ASSERT_TRUE(view.setCurrentContext());
            drawPattern(0);
            ASSERT_TRUE(view.swapBuffers());
            expected = drawnPixels(view);
            shown = windowPixels(window, width, height);
            if (!expected.empty() && shown == expected)
                break;
            usleep(10000);
        }
        ASSERT_EQ(size_t(width * height), expected.size());
        ASSERT_EQ(expected, shown) << countDifferent(expected, shown) << " pixels differ";
        // The first picture at a size goes through the GL surface; the next through shared memory.
        drawPattern(1);
        ASSERT_TRUE(view.swapBuffers());
        expected = drawnPixels(view);
        shown = windowPixels(window, width, height);
        ASSERT_EQ(expected, shown) << countDifferent(expected, shown) << " pixels differ";

        // Changed in two rectangles, one reaching past the picture's corner.
        const std::vector<pg::PictureRect> changed = {{3, 5, 20, 11}, {50, 80, 70, 110}};
        fillRect({3, 5, 20, 11}, 1.0f, 0.0f, 0.0f);
        fillRect({50, 80, 64, 96}, 0.0f, 1.0f, 0.0f);
        ASSERT_TRUE(view.swapBuffers(true, &changed));
        const std::vector<uint32_t> before = shown;
        expected = drawnPixels(view);
        shown = windowPixels(window, width, height);
        EXPECT_EQ(expected, shown) << countDifferent(expected, shown) << " pixels differ";
        EXPECT_EQ(17 * 6 + 14 * 16, countDifferent(before, shown));

        // Only what is said to have changed is shown: a change elsewhere
        // waits for a present of all of it, which comes every
        // REFRESH_FRAMES presents, for a window the display drew over.
        fillRect({30, 40, 34, 44}, 0.0f, 0.0f, 1.0f);
        const std::vector<pg::PictureRect> elsewhere = {{0, 0, 1, 1}};
        ASSERT_TRUE(view.swapBuffers(true, &elsewhere));
        EXPECT_EQ(shown, windowPixels(window, width, height));
        expected = drawnPixels(view);
        int presents = 1;
        for (; presents <= pg::GLWindowTarget::REFRESH_FRAMES && shown != expected; ++presents) {
            ASSERT_TRUE(view.swapBuffers(true, &elsewhere));
            shown = windowPixels(window, width, height);
        }
        EXPECT_EQ(expected, shown) << countDifferent(expected, shown) << " pixels differ";
        EXPECT_GE(presents, pg::GLWindowTarget::REFRESH_FRAMES - 2);
        EXPECT_EQ(16, countDifferent(before, shown) - (17 * 6 + 14 * 16));
        // A present of all of it shows it at once.
        fillRect({30, 40, 34, 44}, 1.0f, 1.0f, 0.0f);
        ASSERT_TRUE(view.swapBuffers(true));
        expected = drawnPixels(view);
        shown = windowPixels(window, width, height);
        EXPECT_EQ(expected, shown) << countDifferent(expected, shown) << " pixels differ";
    }
    view.destroy();
    window.close();
}

}  // namespace
