#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// With a window on a display the frames are drawn into the window's own
// surface, turned upright, and nothing is read back through the processor.
TEST(GLWindow, FramesGoStraightToTheWindowTurnedUpright)
{
    XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "No Xvfb to start on this machine";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    pw::Window window;
    ASSERT_TRUE(window.open("gl", 64, 96)) << window.error();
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

}  // namespace
