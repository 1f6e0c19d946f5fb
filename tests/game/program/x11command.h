// A command run against a test's own X server, as the program tests that
// drive a window use it (xdotool above all).
#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>

// Runs a command with the X server's display; → its standard output.
inline std::string x11(const std::string& display, const std::string& command)
{
    const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[512];
        for (size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// Puts the characters (Latin-1 key symbols, such as 0xE9 for "é") on spare
// keys of the server for good. xdotool types a character missing from the
// keyboard by putting it on a key for the moment of the press only, and a
// program slow to read its keys then reads the key as it is again: nothing.
// → whether every one found a key.
inline bool keepCharactersOnKeys(const std::string& display, const std::vector<unsigned long>& characters)
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(x, &first, &last);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(first), last - first + 1, &perKey);
    size_t placed = 0;
    // From the top: xdotool takes the lowest empty key for its own moments.
    for (int code = last; map && code >= first && placed < characters.size(); --code) {
        bool empty = true;
        for (int i = 0; i < perKey; ++i)
            empty = empty && map[(code - first) * perKey + i] == NoSymbol;
        if (!empty)
            continue;
        KeySym both[2] = {characters[placed], characters[placed]};
        XChangeKeyboardMapping(x, code, 2, both, 1);
        ++placed;
    }
    if (map)
        XFree(map);
    XSync(x, 0);
    XCloseDisplay(x);
    return placed == characters.size();
}

// Xlib's short names would clash with the tests' own.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
#undef Above
#undef Below
