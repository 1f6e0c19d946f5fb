#include "platform/app/alert.h"

#include <cstdio>
#include <mutex>

namespace pa {

namespace {

struct State {
    std::mutex mutex;
    Alert::Handler handler;
};

State& state() {
    static State* s = new State();  // alerts may come from threads running at exit
    return *s;
}

}  // namespace

void Alert::show(const std::string& title, const std::string& message, const std::string& button) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        handler = state().handler;
    }
    if (handler) {
        handler(title, message, button);
        return;
    }
    std::fprintf(stderr, "[alert] %s%s%s [%s]\n", title.c_str(), title.empty() ? "" : ": ", message.c_str(),
                 button.c_str());
}

void Alert::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().handler = std::move(handler);
}

}  // namespace pa
