#pragma once

// A private X server for a test, started with -displayfd on a display
// number the server picks itself, so tests running side by side never
// collide. Stopped (and waited for) when it goes, and killed by the kernel
// when the test process dies first: a server left behind would hold the
// test runner's output pipe open, and the runner would wait for it.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

class XvfbServer {
public:
    // screen: "WIDTHxHEIGHTxDEPTH". display() stays empty when the machine
    // has no Xvfb or it would not start.
    // fonts: a folder of core fonts (with its fonts.dir) the server uses
    // before its built-in ones; empty: the server's own font path.
    explicit XvfbServer(const char* screen = "320x240x24", const std::string& fonts = "")
        : m_screen(screen), m_fonts(fonts.empty() ? fonts : fonts + ",built-ins")
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        // A busy machine may fail a start; a second try usually makes it.
        for (int attempt = 0; attempt < 3 && m_display.empty(); ++attempt)
            start();
    }
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return m_display; }

private:
    void start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            // The signal follows the forking thread: servers are started
            // on the thread that runs the tests.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(127);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (m_fonts.empty())
                execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", m_screen.c_str(), "-nolisten",
                    "tcp", static_cast<char*>(nullptr));
            else
                execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", m_screen.c_str(), "-nolisten",
                    "tcp", "-fp", m_fonts.c_str(), static_cast<char*>(nullptr));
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

    std::string m_screen;
    std::string m_fonts;
    pid_t m_pid = -1;
    std::string m_display;
};
