// Balls go under a map's covers: the program, headless with a fixed seed,
// plays the Challenge's level on Crystal Cavern (its tunnel) and on Jade
// Lagoon (its bridge) while the chains run through the hidden stretch, with
// pictures. In a picture where balls lie on the open path at both mouths of
// the hidden stretch (the chain runs through it), the cover over the
// stretch's middle shows as its art has it, not a ball over it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// Field units to the tablet's 1024 x 768 pixels.
const double kScale = 1024.0 / 800.0;
// Pixels: farther from a ball's centre than this, nothing of the ball shows.
const double kBallReach = 24.0;

struct Point {
    double x, y;
};

double distance(const Point& a, const Point& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A path of the map in pixels, and which nodes start a hidden segment.
struct MapPath {
    std::vector<Point> nodes;
    std::vector<bool> hidden;
};

std::vector<MapPath> readPaths(const fs::path& folder)
{
    std::vector<MapPath> paths;
    const std::string rules = readText(folder / "rules.gvf");
    const std::regex group("Path_\\d+\\s*\\{([^}]*)\\}");
    for (std::sregex_iterator it(rules.begin(), rules.end(), group), end; it != end; ++it) {
        const std::string body = (*it)[1].str();
        std::smatch file;
        if (!std::regex_search(body, file, std::regex("File\\s*=\\s*\"([^\"]+)\"")))
            continue;
        MapPath path;
        const std::string obj = readText(folder / file[1].str());
        const std::regex vertex("v (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)");
        for (std::sregex_iterator v(obj.begin(), obj.end(), vertex); v != end; ++v)
            path.nodes.push_back({std::stod((*v)[1]) * kScale, -std::stod((*v)[2]) * kScale});
        path.hidden.assign(path.nodes.size(), false);
        const std::regex hiddenNode("Node n(\\d+) 1 0");
        for (std::sregex_iterator n(body.begin(), body.end(), hiddenNode); n != end; ++n)
            path.hidden.at(std::stoul((*n)[1])) = true;
        paths.push_back(path);
    }
    return paths;
}

// Where to look on one map: the middle of each hidden stretch (pixels of
// the opaque cover a hidden ball would lie under, away from the mouths and
// from any open path), the cover's edge beyond any ball's reach (it tells
// that the map is in play at full brightness), and a spot on the open path
// just outside each mouth.
struct Looks {
    std::vector<Point> middle, edge, mouths;
};

Looks looksOf(const std::vector<MapPath>& paths, const PictureBytes& covers)
{
    std::vector<Point> open, hidden;
    for (const MapPath& p : paths)
        for (size_t i = 0; i < p.nodes.size(); ++i)
            (p.hidden[i] ? hidden : open).push_back(p.nodes[i]);
    auto nearest = [](const Point& q, const std::vector<Point>& set) {
        double best = 1e9;
        for (const Point& s : set)
            best = std::min(best, distance(q, s));
        return best;
    };
    Looks looks;
    for (const MapPath& p : paths)
        for (size_t i = 1; i < p.nodes.size(); ++i) {
            if (p.hidden[i] == p.hidden[i - 1])
                continue;
            // A mouth at node i: the open node 45 pixels out along the path.
            const bool in = p.hidden[i];
            size_t k = in ? i - 1 : i;
            while (distance(p.nodes[k], p.nodes[i]) < 45 && (in ? k > 0 : k + 1 < p.nodes.size()))
                k = in ? k - 1 : k + 1;
            looks.mouths.push_back(p.nodes[k]);
        }
    for (int y = 0; y < 768; y += 2)
        for (int x = 0; x < 1024; x += 2) {
            if (covers.at(x, y)[3] != 255)
                continue;
            // No ball in the open reaches these pixels; the opaque cover
            // leaves out the dark inside of the mouths.
            const Point q {double(x), double(y)};
            const double toHidden = nearest(q, hidden), toOpen = nearest(q, open);
            if (toOpen < kBallReach + 6)
                continue;
            if (toHidden < 10)
                looks.middle.push_back(q);
            else if (toHidden > kBallReach + 6)
                looks.edge.push_back(q);
        }
    return looks;
}

bool likeCover(uint32_t pixel, const unsigned char* cover)
{
    const int rgb[3] = {int(pixel >> 16), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
    for (int c = 0; c < 3; ++c)
        if (std::abs(rgb[c] - cover[c]) > 24)
            return false;
    return true;
}

// The share of the points whose pixel shows the cover.
double coverShown(const ProgramPicture& picture, const PictureBytes& covers, const std::vector<Point>& points)
{
    int shown = 0;
    for (const Point& p : points) {
        const int x = int(p.x), y = int(p.y);
        shown += likeCover(picture.pixels[static_cast<size_t>(y) * picture.width + x], covers.at(x, y));
    }
    return points.empty() ? 0.0 : double(shown) / points.size();
}

// Whether a ball lies round the point: pixels of a ball's strong colour.
bool ballAt(const ProgramPicture& picture, const Point& at)
{
    int strong = 0;
    for (int dy = -10; dy <= 10; dy += 2)
        for (int dx = -10; dx <= 10; dx += 2) {
            const int x = int(at.x) + dx, y = int(at.y) + dy;
            if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
                continue;
            const uint32_t c = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            const int r = c >> 16, g = (c >> 8) & 0xff, b = c & 0xff;
            const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
            strong += hi > 110 && hi - lo > 100;
        }
    return strong >= 12;
}

struct CoveredMap {
    const char* folder;
    int stage;
};

void playUnderTheCovers(const CoveredMap& map)
{
    SCOPED_TRACE(map.folder);
    const std::vector<MapPath> paths = readPaths(fs::path(ZARVO_SOURCE_DIR) / "data/levels/maps" / map.folder);
    PictureBytes covers;
    const fs::path art =
        fs::path(ZARVO_BINARY_DIR) / "data_gen/data/images" / ("bg_" + std::string(map.folder) + "_covers.png");
    ASSERT_TRUE(readPictureBytes(art, PNG_FORMAT_RGBA, &covers)) << art;
    ASSERT_GE(covers.height, 768);
    const Looks looks = looksOf(paths, covers);
    ASSERT_GT(looks.middle.size(), 100u);
    ASSERT_GT(looks.edge.size(), 300u);
    ASSERT_EQ(2u, looks.mouths.size()) << "one hidden stretch";

    const ProgramScratch scratch("zarvo2-covers-" + std::string(map.folder) + "-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    // The Challenge open to the player up to the stage, who left its first
    // level for the stage map: the game starts on it. Autoplay loses it.
    const std::string stage = std::to_string(map.stage);
    writeOnePlayer(scratch.home,
        "   Zarvo1_Challenge_Zarvo2\n   {\n      Unlock = true\n      HighScores\n      {\n         LastPlayedStage "
        "= " +
            stage + "\n         LastPlayedLevel = 1\n      }\n      ProgressStage = " + stage +
            "\n      MaxUnlockedStage = " + stage + "\n   }\n");
    const fs::path script = scratch.root / "covers.gvf";
    writeText(script,
        node("Title", {{"Trigger", "Start", 1.0}}) + node("MainMenu", {{"Trigger", "Adventure", 0.8}}) +
            node("ModeSelect", {{"Trigger", "Adventure", 0.8}}) +
            node("DifficultySelect", {{"Trigger", "Challenge", 0.6}}) +
            node("StageMap_Challenge", {{"Trigger", "...Button_Start", 1.0}}) +
            node("InstructionsNG", {{"Trigger", "Play", 0.6}}) +
            node("Client_LevelLost", {{"Trigger", "Continue", 1.0}}));
    // A picture every 600 frames. On both maps the chain runs under the
    // cover in the picture of frame 1200 (the fixed step plays the same
    // game on any machine); the two after it are the margin.
    const ProgramRun run = runProgram("-autoplay-script '" + script.string() +
            "' -seed 1 -fixedstep -nodraw -frames 2400 -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_NE(std::string::npos, run.output.find("level " + stage + "-1.")) << tail(run.output);
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    int through = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.shots)) {
        if (entry.path().filename().string().rfind("frame_", 0) != 0)
            continue;
        ProgramPicture picture;
        ASSERT_TRUE(readProgramPicture(entry.path(), &picture)) << entry.path();
        ASSERT_EQ(1024, picture.width);
        // The map in play, not fading: its covers' edges show as drawn.
        if (coverShown(picture, covers, looks.edge) < 0.9)
            continue;
        bool bothMouths = true;
        for (const Point& mouth : looks.mouths)
            bothMouths = bothMouths && ballAt(picture, mouth);
        if (!bothMouths)
            continue;
        ++through;
        // A chain drawn over the cover fills its middle; a shot, or the
        // burst of balls in the open beside it, covers a part at most.
        EXPECT_GT(coverShown(picture, covers, looks.middle), 0.3)
            << entry.path().filename() << ": balls over the cover";
    }
    EXPECT_GT(through, 0) << "no picture of the chain running under the cover";
}

class ProgramCovers : public ::testing::TestWithParam<CoveredMap> { };

TEST_P(ProgramCovers, BallsOnAHiddenStretchAreDrawnUnderTheMapsCover)
{
    playUnderTheCovers(GetParam());
}

std::string mapName(const ::testing::TestParamInfo<CoveredMap>& info)
{
    return info.param.folder;
}

// A suite a map, which run beside each other.
INSTANTIATE_TEST_SUITE_P(Tunnel, ProgramCovers, ::testing::Values(CoveredMap {"cavern", 1}), mapName);
INSTANTIATE_TEST_SUITE_P(Bridge, ProgramCovers, ::testing::Values(CoveredMap {"lagoon", 3}), mapName);

}  // namespace
