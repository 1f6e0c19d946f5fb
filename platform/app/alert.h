#pragma once

#include <functional>
#include <string>

namespace pa {

// A modal notice with one button. The desktop has no alert view of the
// phone's kind, so the notice goes to standard error; it never blocks.
class Alert {
public:
    typedef std::function<void(const std::string& title, const std::string& message,
                               const std::string& button)>
        Handler;

    static void show(const std::string& title, const std::string& message, const std::string& button);
    // Tests catch the alerts instead; an empty handler restores the default.
    static void setHandler(Handler handler);
};

}  // namespace pa
