// Autoplay scripts written by program tests, and what a run went through:
// the order of its screens, its pictures' frames, the end of its output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

// One autoplay node: the state and its steps in order, each a trigger (a
// control's name) or a command, with the seconds to wait before it. A node
// goes on from the step it reached each time its state comes back.
struct Step {
    const char* kind;
    const char* text;
    double delay;
};

inline std::string node(const std::string& state, const std::vector<Step>& steps)
{
    std::string text = "StateNode " + state + "\n{\n";
    for (const Step& step : steps)
        text += std::string("   ") + step.kind + " \"" + step.text + "\"\n   {\n      Delay = [ " +
            std::to_string(step.delay) + ", " + std::to_string(step.delay) + " ]\n   }\n";
    return text + "}\n";
}

// Whether the screens hold each of the names in this order (others between).
inline ::testing::AssertionResult reachedInOrder(
    const std::vector<std::string>& seen, const std::vector<std::string>& order)
{
    auto at = seen.begin();
    for (const std::string& name : order) {
        at = std::find(at, seen.end(), name);
        if (at == seen.end()) {
            std::string path;
            for (const std::string& screen : seen)
                path += screen + " ";
            return ::testing::AssertionFailure() << name << " not reached in order; the screens: " << path;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

inline std::string tail(const std::string& text)
{
    return text.substr(text.size() > 8000 ? text.size() - 8000 : 0);
}

// The frame of a picture "dialog_<frame>_<name>.png" or "frame_<frame>.png".
inline long pictureFrame(const std::filesystem::path& picture)
{
    std::smatch m;
    const std::string name = picture.filename().string();
    return std::regex_search(name, m, std::regex("^(?:dialog|frame)_(\\d+)")) ? std::stol(m[1]) : -1;
}
