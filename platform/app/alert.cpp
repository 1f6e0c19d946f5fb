#include "platform/app/alert.h"

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pa {

namespace {

struct State {
    std::mutex mutex;
    Alert::Handler handler;
};

State& state()
{
    static State* s = new State();  // alerts may come from threads running at exit
    return *s;
}

// The dialog waits for its button in a process of its own, so the caller goes
// on at once and no thread of ours outlives the program waiting for a click.
// The middle child ends at once, leaving the dialog to init.
void showDetached(const std::string& title, const std::string& message, const std::string& button)
{
    // Without a display, or drawing off screen, there is nowhere to show it.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if ((!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ||
        (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)))
        return;
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    if (fork() == 0) {
        SDL_MessageBoxButtonData ok = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, button.c_str()};
        SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, nullptr, title.c_str(), message.c_str(), 1, &ok, nullptr};
        int pressed = 0;
        SDL_ShowMessageBox(&box, &pressed);
    }
    _exit(0);
}

}  // namespace

void Alert::show(const std::string& title, const std::string& message, const std::string& button)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        handler = state().handler;
    }
    if (handler) {
        handler(title, message, button);
        return;
    }
    std::fprintf(
        stderr, "[alert] %s%s%s [%s]\n", title.c_str(), title.empty() ? "" : ": ", message.c_str(), button.c_str());
    std::fflush(stderr);
    showDetached(title, message, button);
}

void Alert::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().handler = std::move(handler);
}

}  // namespace pa
