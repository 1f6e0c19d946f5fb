// Autoplay scripts written by program tests, and what a run went through:
// the order of its screens, its pictures' frames, the end of its output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The frames a run ran, as its log's closing line tells; -1 when it does not.
inline long ranFrames(const std::string& log)
{
    std::smatch m;
    return std::regex_search(log, m, std::regex("iOS_ApplicationMain\\(\\): Ran (\\d+) frames")) ? std::stol(m[1]) : -1;
}

// One of the shipped autoplay scripts, as text.
inline std::string shippedScript(const std::string& name)
{
    std::ifstream in(std::filesystem::path(ZARVO_SOURCE_DIR) / "data" / "scripts" / "autoplay" / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The script with steps added at the end of the state's node (a node of its
// own when the script has none): a shipped script that ends its run where
// a test has seen what it looks for.
inline std::string withStepsAfter(const std::string& script, const std::string& state, const std::vector<Step>& steps)
{
    std::smatch m;
    if (!std::regex_search(script, m, std::regex("StateNode " + state + "\\s*\\{")))
        return script + node(state, steps);
    // The node's own closing brace: its steps' braces nest inside it.
    size_t at = static_cast<size_t>(m.position(0) + m.length(0));
    for (int depth = 1; at < script.size(); ++at) {
        depth += script[at] == '{' ? 1 : script[at] == '}' ? -1 : 0;
        if (depth == 0)
            break;
    }
    const std::string added = node(state, steps);
    const size_t open = added.find('{') + 2, close = added.rfind('}');
    return script.substr(0, at) + added.substr(open, close - open) + script.substr(at);
}
