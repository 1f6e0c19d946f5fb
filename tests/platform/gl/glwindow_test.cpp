#include <gtest/gtest.h>

#include <GLES/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gl/glview.h"
#include "platform/window/window.h"

// The desktop's message bus library, which SDL's X11 video loads, keeps a
// buffer until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

// A private X server for the test, when the machine has one to start.
class Xvfb {
public:
    Xvfb()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        // A busy machine may fail a start; a second try usually makes it.
        for (int attempt = 0; attempt < 3 && m_display.empty(); ++attempt)
            start();
    }
    ~Xvfb() { stop(); }
    const std::string& display() const { return m_display; }

private:
    void start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number once it takes clients; a signal may
        // interrupt the wait, which must not close the pipe under it.
        std::string number;
        char c = 0;
        pollfd wait = {fds[0], POLLIN, 0};
        while (m_pid > 0 && poll(&wait, 1, 10000) > 0) {
            const ssize_t got = read(fds[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty() && c == '\n')
            m_display = ":" + number;
        else
            stop();
    }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::string m_display;
};

// What the window shows at (x, y), as "r g b".
std::string windowPixel(pw::Window& window, int x, int y)
{
    void* native = nullptr;
    unsigned long id = 0;
    if (!window.nativeX11(&native, &id))
        return "no X11 window";
    Display* display = static_cast<Display*>(native);
    XSync(display, False);
    XImage* image = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return "no image";
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return std::to_string((pixel >> 16) & 0xFF) + " " + std::to_string((pixel >> 8) & 0xFF) + " " +
           std::to_string(pixel & 0xFF);
}

// With a window on a display the frames are drawn into the window's own
// surface, turned upright, and nothing is read back through the processor.
TEST(GLWindow, FramesGoStraightToTheWindowTurnedUpright)
{
    Xvfb server;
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
    view.destroy();
    window.close();
}

}  // namespace
