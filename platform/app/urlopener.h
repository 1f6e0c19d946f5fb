#pragma once

#include <functional>
#include <string>

namespace pa {

// Hands a URL to the desktop's opener (xdg-open), which returns once it has
// passed the URL on.
class UrlOpener {
public:
    typedef std::function<void(const std::string&)> Handler;

    // → true when the URL was handed on.
    static bool open(const std::string& url);
    // Tests catch the URLs instead; an empty handler restores the opener.
    static void setHandler(Handler handler);
};

}  // namespace pa
