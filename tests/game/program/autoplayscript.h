// Autoplay scripts written by program tests, and what a run went through:
// the order of its screens, its pictures' frames, the end of its output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// One autoplay node: the state and its steps in order, each a trigger (a
// control's name) or a command, with the seconds to wait before it. A node
// goes on from the step it reached each time its state comes back; after a
// step marked nextVisit it goes on only once the state comes back.
struct Step {
    const char* kind;
    const char* text;
    double delay;
    bool nextVisit = false;
};

inline std::string node(const std::string& state, const std::vector<Step>& steps)
{
    std::string text = "StateNode " + state + "\n{\n";
    for (const Step& step : steps)
        text += std::string("   ") + step.kind + " \"" + step.text + "\"\n   {\n      Delay = [ " +
            std::to_string(step.delay) + ", " + std::to_string(step.delay) + " ]\n" +
            (step.nextVisit ? "      NextVisit = true\n" : "") + "   }\n";
    return text + "}\n";
}

// A step that does nothing (no screen has the control) and leaves the rest
// of its node to the state's next visit.
const Step kToTheNextVisit = {"Trigger", "NoSuchControl", 0.0, true};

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

// The whole number written at text[at] on; -1 when there is none.
inline long numberAt(const std::string& text, size_t at)
{
    size_t end = at;
    while (end < text.size() && end - at < 18 && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end > at ? std::stol(text.substr(at, end - at)) : -1;
}

// The frame of a picture "dialog_<frame>_<name>.png" or "frame_<frame>.png".
inline long pictureFrame(const std::filesystem::path& picture)
{
    const std::string name = picture.filename().string();
    for (const char* prefix : {"dialog_", "frame_"})
        if (name.rfind(prefix, 0) == 0)
            return numberAt(name, std::char_traits<char>::length(prefix));
    return -1;
}

// The frames a run ran, as its log's closing line tells; -1 when it does not.
inline long ranFrames(const std::string& log)
{
    static const std::string kLine = "iOS_ApplicationMain(): Ran ";
    for (size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1)) {
        const long frames = numberAt(log, at + kLine.size());
        const size_t after = at + kLine.size() + std::to_string(frames).size();
        if (frames >= 0 && log.compare(after, 7, " frames") == 0)
            return frames;
    }
    return -1;
}

// One of the shipped autoplay scripts, as text.
inline std::string shippedScript(const std::string& name)
{
    std::ifstream in(std::filesystem::path(ZARVO_SOURCE_DIR) / "data" / "scripts" / "autoplay" / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the state's node lies in the script: the offset of its "StateNode"
// word, of the first character inside its brace and of its own closing
// brace (its steps' braces nest inside it); npos when the script has none.
struct NodeSpan {
    size_t start = std::string::npos, open = std::string::npos, close = std::string::npos;
};

inline NodeSpan findNode(const std::string& script, const std::string& state)
{
    const std::string head = "StateNode " + state;
    NodeSpan span;
    for (size_t at = script.find(head); at != std::string::npos; at = script.find(head, at + 1)) {
        size_t brace = at + head.size();
        while (brace < script.size() && std::isspace(static_cast<unsigned char>(script[brace])))
            ++brace;
        // "StateNode Client_Play" is no node of "Client_P".
        if (brace >= script.size() || script[brace] != '{')
            continue;
        span.start = at;
        span.open = brace + 1;
        int depth = 1;
        for (span.close = span.open; span.close < script.size(); ++span.close) {
            depth += script[span.close] == '{' ? 1 : script[span.close] == '}' ? -1 : 0;
            if (depth == 0)
                break;
        }
        return span;
    }
    return span;
}

// The script with steps added at the end of the state's node (a node of its
// own when the script has none): a shipped script that ends its run where
// a test has seen what it looks for.
inline std::string withStepsAfter(const std::string& script, const std::string& state, const std::vector<Step>& steps)
{
    const NodeSpan span = findNode(script, state);
    if (span.start == std::string::npos)
        return script + node(state, steps);
    const std::string added = node(state, steps);
    const size_t open = added.find('{') + 2, close = added.rfind('}');
    return script.substr(0, span.close) + added.substr(open, close - open) + script.substr(span.close);
}

// The script with the state's node in place of the one it had (taken out
// when steps is empty).
inline std::string withNodeOf(const std::string& script, const std::string& state, const std::vector<Step>& steps)
{
    const NodeSpan span = findNode(script, state);
    const std::string added = steps.empty() ? std::string() : node(state, steps);
    if (span.start == std::string::npos)
        return script + added;
    size_t end = span.close + 1;
    while (end < script.size() && script[end] == '\n')
        ++end;
    return script.substr(0, span.start) + added + script.substr(end);
}

// The script ending the program as a closed window ends it once one of the
// states shows: a run stops where what a test looks for is reached, not at
// a count of frames far past it.
inline std::string closingAt(std::string script, const std::vector<std::string>& states, double delay = 0.5)
{
    for (const std::string& state : states)
        script = withNodeOf(script, state, {{"Command", "Close", delay}});
    return script;
}

// The same at the state's visit-th showing (its earlier ones left to the
// game): a state the script has no step for, as play.
inline std::string closingAtVisit(std::string script, const std::string& state, int visit, double delay)
{
    std::vector<Step> steps(static_cast<size_t>(visit > 1 ? visit - 1 : 0), kToTheNextVisit);
    steps.push_back({"Command", "Close", delay});
    return withNodeOf(script, state, steps);
}
