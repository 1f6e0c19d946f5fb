/*
 * Passes a URL to the installed handler, or else runs xdg-open as a child process and waits for
 * its exit code.
 */
#include "platform/app/urlopener.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace pa {

namespace {

std::mutex s_mutex;
UrlOpener::Handler s_handler;

bool spawnOpener(const std::string& url)
{
    char program[] = "xdg-open";
    std::string copy = url;
    // argv needs writable strings, hence the copies; no shell is involved, so the URL arrives as
    // one argument.
    char* argv[] = {program, &copy[0], nullptr};
    pid_t child;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool UrlOpener::open(const std::string& url)
{
    // Called on a copy, outside the lock, so a handler may itself call setHandler.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        handler = s_handler;
    }
    if (handler) {
        handler(url);
        return true;
    }
    return !url.empty() && spawnOpener(url);
}

void UrlOpener::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_handler = std::move(handler);
}

}  // namespace pa
