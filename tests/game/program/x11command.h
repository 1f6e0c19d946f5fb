// A command run against a test's own X server, as the program tests that
// drive a window use it (xdotool above all).
#pragma once

#include <cstdio>
#include <string>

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
