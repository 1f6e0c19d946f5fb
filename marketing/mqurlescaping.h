#pragma once

#include <optional>
#include <string>

// Percent escaping in UTF-8 as URLs need it.
class MQUrlEscaping {
public:
    enum Mode {
        // Only what may never stand in a URL: blanks, controls, non-ASCII and
        // "\"#%<>[\\]^`{|}".
        kEscapeIllegal,
        // That and, in addition, "!*'();:@&=+$,/?".
        kEscapeReserved,
    };

    static std::string escape(const std::string& text, Mode mode);
    // Nothing when an escape is malformed or the result is no UTF-8.
    static std::optional<std::string> unescape(const std::string& text);

private:
    static bool isAllowed(unsigned char ch, Mode mode);
};
