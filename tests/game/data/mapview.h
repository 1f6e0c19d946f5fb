#pragma once

// Where the balls of a map's chains would leave the screen or run under the
// heads-up bar, read from the map's folder as the server reads it: the
// rules file names the paths and their scales, each path file is loaded by
// the game's own path reader and walked by distance as the balls are.
//
// The rule (the view, the layouts' piece scales, the bar, the ball) is the
// level tools' own file: play-field units become view units by the layout's
// piece scale, so the bar covers more of the field on the phone and the
// screen's edges less.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "game/server/gamepath.h"
#include "game/shared/devicemetrics.h"
#include "tests/game/program/filebytes.h"

namespace mapview {

struct Layout {
    std::string name;
    float pieceScale;
    float field[2];  // the play field it shows, in field units
};

// The view rule the level tools check the maps by (tools/levels/viewrule.txt):
// the view's size, the layouts' piece scales and fields, the bar as laid out (view
// units), a ball's radius at scale 1 and the entry's length (field units).
struct Rule {
    float view[2] = {0.0f, 0.0f};
    std::vector<Layout> layouts;
    float bar[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float ballRadius = 0.0f;
    float entry = 0.0f;
};

inline Rule readRule(const std::string& text)
{
    Rule rule;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string key;
        if (!(words >> key))
            continue;
        if (key == "view")
            words >> rule.view[0] >> rule.view[1];
        else if (key == "layout") {
            Layout layout {};
            if (words >> layout.name >> layout.pieceScale >> layout.field[0] >> layout.field[1])
                rule.layouts.push_back(layout);
        } else if (key == "bar")
            words >> rule.bar[0] >> rule.bar[1] >> rule.bar[2] >> rule.bar[3];
        else if (key == "ball")
            words >> rule.ballRadius;
        else if (key == "entry")
            words >> rule.entry;
    }
    return rule;
}

inline const Rule& rule()
{
    static const Rule shipped = readRule(readFileBytes(std::string(ZARVO_SOURCE_DIR) + "/tools/levels/viewrule.txt"));
    return shipped;
}

struct PathFile {
    std::string file;
    float scale = 1.0f;  // the largest of the ball's scales on the path
};

// The paths a rules file names, in order, with their balls' largest scale.
inline std::vector<PathFile> rulesPaths(const std::string& rules)
{
    std::vector<PathFile> out;
    std::istringstream lines(rules);
    std::string line;
    bool inPath = false;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line = line.substr(start);
        if (line.rfind("Path_", 0) == 0) {
            out.push_back({});
            inPath = true;
        } else if (inPath && line.rfind("File", 0) == 0) {
            const size_t open = line.find('"');
            const size_t close = line.find('"', open + 1);
            if (open != std::string::npos && close != std::string::npos)
                out.back().file = line.substr(open + 1, close - open - 1);
        } else if (inPath && (line.rfind("MinScale", 0) == 0 || line.rfind("MaxScale", 0) == 0)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                out.back().scale = std::max(out.back().scale, std::strtof(line.c_str() + eq + 1, nullptr));
        }
    }
    return out;
}

inline std::string describe(
    const char* format, const std::string& where, const std::string& layout, float d, float x, float y)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, where.c_str(), layout.c_str(), d, x, y);
    return text;
}

// Every fault of one path in one layout, the first of each kind.
inline void pathFaults(const gamePath& path, const std::string& where, float radius, const Layout& layout,
    std::vector<std::string>& faults)
{
    const Rule& r = rule();
    const float w = r.view[0] / layout.pieceScale;
    const float h = r.view[1] / layout.pieceScale;
    const float bar[4] = {r.bar[0] / layout.pieceScale, r.bar[1] / layout.pieceScale, r.bar[2] / layout.pieceScale,
        r.bar[3] / layout.pieceScale};
    auto whole = [&](const gamePathPoint& p) {
        return p.x >= radius && p.x <= w - radius && p.y >= radius && p.y <= h - radius;
    };
    auto meetsBar = [&](const gamePathPoint& p) {
        const float dx = std::max({bar[0] - p.x, 0.0f, p.x - bar[2]});
        const float dy = std::max({bar[1] - p.y, 0.0f, p.y - bar[3]});
        return dx * dx + dy * dy < radius * radius;
    };
    float firstOnScreen = -1.0f;
    bool inside = false;
    const float length = path.getTotalLength();
    for (float d = 0.0f; d <= length; d += 1.0f) {
        gamePathPoint p;
        path.getPointAtDistance(p, d);
        if (firstOnScreen < 0.0f && p.x >= 0.0f && p.x <= w && p.y >= 0.0f && p.y <= h)
            firstOnScreen = d;
        if (!inside) {
            if (whole(p) && !meetsBar(p)) {
                inside = true;
                if (d - firstOnScreen > r.entry)
                    faults.push_back(describe("%s (%s): its chain runs %.0f units on the screen before its balls "
                                              "are whole and clear of the bar, at (%.0f, %.0f)",
                        where, layout.name, d - firstOnScreen, p.x, p.y));
            }
            continue;
        }
        if (!whole(p) || meetsBar(p)) {
            faults.push_back(
                describe(!whole(p) ? "%s (%s): a ball at %.0f units, centre (%.0f, %.0f), leaves the screen"
                                   : "%s (%s): a ball at %.0f units, centre (%.0f, %.0f), meets the bar",
                    where, layout.name, d, p.x, p.y));
            return;
        }
    }
    if (!inside)
        faults.push_back(where + " (" + layout.name + "): its balls are never whole on the screen");
}

}  // namespace mapview

// Every place where a ball of the map's paths (mapDir like
// "<source>/data/levels/maps/cavern"), once its chain has come into the
// field, leaves the screen or touches the heads-up bar in either layout;
// empty when there is none. A folder whose rules or paths do not load is a
// fault too.
inline std::vector<std::string> mapViewFaults(const std::string& mapDir)
{
    using namespace mapview;
    std::vector<std::string> faults;
    const std::string rules = readFileBytes(mapDir + "/rules.gvf");
    const std::vector<PathFile> paths = rulesPaths(rules);
    if (paths.empty())
        faults.push_back(mapDir + "/rules.gvf names no path");
    if (rule().layouts.empty() || rule().ballRadius <= 0.0f)
        faults.push_back("the view rule names no layout or no ball");
    // Paths are read in field units, whatever layout a test set before.
    const float pieceScale = devicePieceScale;
    devicePieceScale = 1.0f;
    for (const PathFile& entry : paths) {
        const std::string name = mapDir + "/" + entry.file;
        const std::string text = readFileBytes(name);
        gamePath path;
        if (text.empty() || !path.loadFromText(0, name.c_str(), text.data(), text.size())) {
            faults.push_back(name + " does not load");
            continue;
        }
        for (const Layout& layout : rule().layouts)
            pathFaults(path, name, rule().ballRadius * entry.scale, layout, faults);
    }
    devicePieceScale = pieceScale;
    return faults;
}
