#pragma once

// Where the balls of a map's chains would leave the screen or run under the
// heads-up bar, read from the map's folder as the server reads it: the
// rules file names the paths and their scales, each path file is loaded by
// the game's own path reader and walked by distance as the balls are.
//
// The interface is laid out on a 1024 x 768 view. Play-field units become
// view units by the layout's piece scale (1.28 on the tablet, 1.06 on the
// phone, whose view is then stretched to its 3:2 screen), so the bar covers
// more of the field on the phone and the screen's edges less.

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
    const char* name;
    float pieceScale;
};
constexpr Layout kLayouts[] = {{"tablet", 1.28f}, {"phone", 1.06f}};
constexpr float kViewWidth = 1024.0f;
constexpr float kViewHeight = 768.0f;
// The heads-up bar as laid out, in view units.
constexpr float kHudBar[4] = {0.0f, 0.0f, 1024.0f, 76.0f};
constexpr float kBallRadius = 16.0f;
// A chain comes into the field across the screen's edge or the bar, never
// along them: from where a ball's centre first lies on the screen to where
// the ball is first whole and clear it goes at most this far.
constexpr float kEntry = 120.0f;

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

inline std::string describe(const char* format, const std::string& where, const char* layout, float d, float x, float y)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, where.c_str(), layout, d, x, y);
    return text;
}

// Every fault of one path in one layout, the first of each kind.
inline void pathFaults(const gamePath& path, const std::string& where, float radius, const Layout& layout,
    std::vector<std::string>& faults)
{
    const float w = kViewWidth / layout.pieceScale;
    const float h = kViewHeight / layout.pieceScale;
    const float bar[4] = {kHudBar[0] / layout.pieceScale, kHudBar[1] / layout.pieceScale,
        kHudBar[2] / layout.pieceScale, kHudBar[3] / layout.pieceScale};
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
                if (d - firstOnScreen > kEntry)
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
        for (const Layout& layout : kLayouts)
            pathFaults(path, name, kBallRadius * entry.scale, layout, faults);
    }
    devicePieceScale = pieceScale;
    return faults;
}
