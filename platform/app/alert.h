#pragma once

#include <functional>
#include <string>

namespace pa {

// A notice with one button: written to standard error and, with a display,
// shown as a dialog; it never blocks the caller.
class Alert {
public:
    typedef std::function<void(const std::string& title, const std::string& message, const std::string& button)>
        Handler;

    static void show(const std::string& title, const std::string& message, const std::string& button);
    // Tests catch the alerts instead; an empty handler restores the default.
    static void setHandler(Handler handler);
};

}  // namespace pa
