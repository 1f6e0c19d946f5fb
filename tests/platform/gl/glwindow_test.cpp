#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gl/glview.h"
#include "platform/window/window.h"
#include "tests/platform/x11pixel.h"
#include "tests/platform/xvfbserver.h"

// The desktop's message bus library, which SDL's X11 video loads, keeps a
// buffer until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

// What the window shows at (x, y), as "r g b".
std::string windowPixel(pw::Window& window, int x, int y)
{
    void* native = nullptr;
    unsigned long id = 0;
    if (!window.nativeX11(&native, &id))
        return "no X11 window";
    return x11Pixel(static_cast<Display*>(native), id, x, y);
}

// A 64 x 96 window on a private X server.
class GLWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (server.display().empty())
            GTEST_SKIP() << "No Xvfb to start on this machine";
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_TRUE(window.open("gl", 64, 96)) << window.error();
    }

    XvfbServer server;
    pw::Window window;
};

// With a window on a display the frames are drawn into the window's own
// surface, turned upright, and nothing is read back through the processor.
TEST_F(GLWindow, FramesGoStraightToTheWindowTurnedUpright)
{
    ASSERT_TRUE(window.isShown()) << window.error();
    pg::GLView view;
    ASSERT_TRUE(view.createForWindow(64, 96, &window)) << view.error();
    EXPECT_TRUE(view.drawsIntoWindow());
    view.setPresentRotation(90.0f);
    // A window that is not mapped yet drops what is drawn into it: frames
    // go on until the picture shows (a loaded machine maps it late).
    unsigned frames = 0;
    for (; frames < 200; ++frames) {
        ASSERT_TRUE(view.setCurrentContext());
        glViewport(0, 0, 64, 96);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The portrait picture's top-left corner in red.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 96 - 24, 16, 24);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        ASSERT_TRUE(view.swapBuffers());
        if (frames >= 1 && windowPixel(window, 4, 4) == "0 0 255")
            break;
        usleep(10000);
    }
    EXPECT_EQ(frames + 1, view.presentCount());
    EXPECT_EQ(0u, window.presentCount()) << "no picture went through the processor";
    // Turned a quarter clockwise: the red corner is now the top right of
    // the 96 x 64 window.
    EXPECT_EQ("255 0 0", windowPixel(window, 90, 4));
    EXPECT_EQ("0 0 255", windowPixel(window, 4, 4));
    EXPECT_EQ("0 0 255", windowPixel(window, 90, 60));
    // Unscaled, each pixel is one texel: the corner's edges stay sharp.
    EXPECT_EQ("255 0 0", windowPixel(window, 72, 0));
    EXPECT_EQ("0 0 255", windowPixel(window, 71, 0));
    EXPECT_EQ("255 0 0", windowPixel(window, 95, 15));
    EXPECT_EQ("0 0 255", windowPixel(window, 95, 16));
    // Drawing goes on in the program's context, on the picture.
    ASSERT_TRUE(view.setCurrentContext());
    uint8_t pixel[4] = {};
    glReadPixels(2, 94, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(255, pixel[0]);
    EXPECT_EQ(0, pixel[2]);
    // A cover of black at half opacity dims what the window shows, not the
    // picture drawn; taken off, the window shows the picture again.
    view.setCover(0.0f, 0.5f);
    ASSERT_TRUE(view.swapBuffers());
    // Half of 255, rounded either way by the driver.
    const std::string red = windowPixel(window, 90, 4), blue = windowPixel(window, 4, 4);
    EXPECT_TRUE(red == "127 0 0" || red == "128 0 0") << red;
    EXPECT_TRUE(blue == "0 0 127" || blue == "0 0 128") << blue;
    glReadPixels(2, 94, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(255, pixel[0]);
    view.setCover(0.0f, 0.0f);
    ASSERT_TRUE(view.swapBuffers());
    EXPECT_EQ("255 0 0", windowPixel(window, 90, 4));
    view.destroy();
    window.close();
}

// A picture the program says it did not redraw is not shown again while
// nothing else changed, but a new cover is, and so is the picture now and
// then, for a window the display drew over.
TEST_F(GLWindow, AnUnchangedPictureIsShownAgainOnlyWhenSomethingElseChanged)
{
    ASSERT_TRUE(window.isShown()) << window.error();
    pg::GLView view;
    ASSERT_TRUE(view.createForWindow(64, 96, &window)) << view.error();
    // Turned, the picture fills the 96 x 64 window.
    view.setPresentRotation(90.0f);
    const auto fill = [&](float r, float b) {
        ASSERT_TRUE(view.setCurrentContext());
        glViewport(0, 0, 64, 96);
        glClearColor(r, 0.0f, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    for (unsigned frames = 0; frames < 200 && windowPixel(window, 4, 4) != "0 0 255"; ++frames) {
        fill(0.0f, 1.0f);
        ASSERT_TRUE(view.swapBuffers());
        usleep(10000);
    }
    ASSERT_EQ("0 0 255", windowPixel(window, 4, 4));
    // Red drawn, but presented as unchanged: the window keeps blue.
    fill(1.0f, 0.0f);
    ASSERT_TRUE(view.swapBuffers(false));
    EXPECT_EQ("0 0 255", windowPixel(window, 4, 4));
    // A cover is something else: the picture is shown with it.
    view.setCover(0.0f, 0.5f);
    ASSERT_TRUE(view.swapBuffers(false));
    const std::string dimmed = windowPixel(window, 4, 4);
    EXPECT_TRUE(dimmed == "127 0 0" || dimmed == "128 0 0") << dimmed;
    view.setCover(0.0f, 0.0f);
    ASSERT_TRUE(view.swapBuffers(false));
    EXPECT_EQ("255 0 0", windowPixel(window, 4, 4));
    // Green presented as unchanged shows within the refresh period.
    ASSERT_TRUE(view.setCurrentContext());
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(view.swapBuffers(false));
    EXPECT_EQ("255 0 0", windowPixel(window, 4, 4));
    for (int i = 1; i < pg::GLWindowTarget::REFRESH_FRAMES; ++i)
        ASSERT_TRUE(view.swapBuffers(false));
    EXPECT_EQ("0 255 0", windowPixel(window, 4, 4));
    view.destroy();
    window.close();
}

// A screenshot of a resized window is what the window shows, at the
// window's own size: the picture scaled up, not the picture's own pixels.
TEST_F(GLWindow, ThePictureReadBackHasTheResizedWindowsSize)
{
    pg::GLView view;
    ASSERT_TRUE(view.createForWindow(64, 96, &window)) << view.error();
    // A 64 x 96 picture: blue with a red top-left quarter, upright.
    const auto draw = [&] {
        ASSERT_TRUE(view.setCurrentContext());
        glViewport(0, 0, 64, 96);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 48, 32, 48);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    pw::Window::setResolution(128, 192);
    // The server applies the new size when it gets to it.
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    for (int tries = 0; tries < 200 && width != 128; ++tries) {
        draw();
        ASSERT_TRUE(view.swapBuffers());
        ASSERT_TRUE(view.readWindowPicture(&rgba, &width, &height));
        usleep(10000);
    }
    ASSERT_EQ(128, width);
    ASSERT_EQ(192, height);
    ASSERT_EQ(size_t(128 * 192 * 4), rgba.size());
    const auto at = [&](int x, int y) {
        const uint8_t* p = rgba.data() + (size_t(y) * 128 + size_t(x)) * 4;
        return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
    };
    // The red quarter is now 64 x 96 pixels of the window, top row first.
    EXPECT_EQ("255 0 0", at(4, 4));
    EXPECT_EQ("255 0 0", at(60, 90));
    EXPECT_EQ("0 0 255", at(68, 4));
    EXPECT_EQ("0 0 255", at(4, 100));
    EXPECT_EQ("0 0 255", at(124, 188));
    // Drawing goes on in the program's context, on the picture.
    EXPECT_NE(nullptr, eglGetCurrentContext());
    uint8_t pixel[4] = {};
    glReadPixels(2, 94, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(255, pixel[0]);
    // Headless there is no window to read.
    pg::GLView offscreen;
    ASSERT_TRUE(offscreen.create(8, 8)) << offscreen.error();
    EXPECT_FALSE(offscreen.readWindowPicture(&rgba, &width, &height));
    view.destroy();
    window.close();
}

// EGL finds a display by its X connection's address, which a connection
// opened later may be given once this one closes: the display goes with the
// last view on the connection, and a new view brings it back and draws.
TEST_F(GLWindow, TheConnectionsDisplayLivesAsLongAsAViewOnIt)
{
    void* native = nullptr;
    unsigned long id = 0;
    ASSERT_TRUE(window.nativeX11(&native, &id));
    const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, native, nullptr);
    const auto initialised = [&] { return eglQueryString(display, EGL_VENDOR) != nullptr; };
    const char* colours[] = {"255 0 0", "0 255 0"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            pg::GLView view;
            ASSERT_TRUE(view.createForWindow(64, 96, &window)) << view.error();
            EXPECT_TRUE(initialised());
            view.setPresentRotation(90.0f);  // filling the 96 x 64 window
            for (int frames = 0; frames < 200 && windowPixel(window, 4, 4) != colours[round]; ++frames) {
                ASSERT_TRUE(view.setCurrentContext());
                glClearColor(round == 0, round == 1, 0.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ASSERT_TRUE(view.swapBuffers());
                usleep(10000);
            }
            EXPECT_EQ(colours[round], windowPixel(window, 4, 4));
        }
        EXPECT_FALSE(initialised()) << "the last view gone leaves the display initialised";
        EXPECT_EQ(nullptr, eglGetCurrentContext());
    }
    window.close();
}

}  // namespace
