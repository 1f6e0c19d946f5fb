#pragma once

#include <cstdio>
#include <string>

// A block of the shipped game dialog, as its text stands: from the line
// that starts with header to its closing brace; empty when it is not there.
inline std::string shippedGameDialogBlock(const std::string& header)
{
    const std::string path = std::string(ZARVO_TEST_SOURCE_DIR) + "/data/scripts/interface/game.ui";
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
        text.append(buffer, n);
    fclose(f);
    const size_t start = text.find(header);
    size_t at = start == std::string::npos ? start : text.find('{', start);
    for (int depth = 0; at != std::string::npos && at < text.size(); ++at) {
        depth += text[at] == '{' ? 1 : text[at] == '}' ? -1 : 0;
        if (depth == 0)
            return text.substr(start, at + 1 - start) + "\n";
    }
    return "";
}
