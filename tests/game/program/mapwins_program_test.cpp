// A level won on every map, at Easy and at Hard: the program, headless with
// a fixed seed and a new player whose levels end at their first match,
// plays the adventure of that difficulty through by autoplay. Each of the
// adventure's levels is on a map of its own, so every map has its level won
// (a bonus level, which has no win, played to its end) and no map's path
// leaves the view (the level tools' map check is MapCheckTest's).
#include <gtest/gtest.h>

#include "tests/game/data/mapview.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One level of the shipped adventure and the map it is played on.
struct MapLevel {
    int stage;
    int level;
    bool bonus;
    std::string mapDir;  // relative to the source tree
    int mapId;
};

std::vector<MapLevel> adventureMapLevels()
{
    const fs::path source(ZARVO_SOURCE_DIR);
    std::vector<MapLevel> out;
    const std::regex file("level_(\\d+)_(\\d+)\\.lvl");
    const std::regex mapPath("\\bMapPath\\s*=\\s*~(\\S+)");
    const std::regex mapId("\\bMapId\\s*=\\s*(-?\\d+)");
    for (const auto& entry : fs::directory_iterator(source / "data/levels/adventure_zarvo_2")) {
        std::smatch name, path, id;
        const std::string base = entry.path().filename().string();
        if (!std::regex_match(base, name, file))
            continue;
        const std::string level = readText(entry.path());
        if (!std::regex_search(level, path, mapPath))
            continue;
        const std::string rules = readText(source / path[1].str() / "rules.gvf");
        out.push_back(
            {std::stoi(name[1]), std::stoi(name[2]), std::regex_search(level, std::regex("\\bBonusLevel\\s*=\\s*true")),
                path[1].str(), std::regex_search(rules, id, mapId) ? std::stoi(id[1]) : -1});
    }
    return out;
}

// The adventure at one difficulty from the title to its win; the main menu
// after the win starts it again until the run's frames are spent.
std::string adventureScript(const char* difficulty)
{
    std::string script = node("Title", {{"Trigger", "Start", 1.0}});
    script += node("MainMenu", {{"Trigger", "Adventure", 0.8}});
    script += node("ModeSelect", {{"Trigger", "Adventure", 0.6}});
    script += node("DifficultySelect", {{"Trigger", difficulty, 0.6}});
    script += node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}});
    script += node("InstructionsNG", {{"Trigger", "Play", 0.6}});
    const char* const okScreens[] = {"Client_LevelComplete", "Client_BonusComplete", "Client_GameOver",
        "Client_GameWin_Challenge_Unlocked", "Client_GameWin_LivesBonus", "Client_RankUp", "Client_HighScoreNew",
        "Client_HighScores", "SaveGameError"};
    for (const char* screen : okScreens)
        script += node(screen, {{"Trigger", "OK", 1.5}});
    script += node("Client_LevelLost", {{"Trigger", "Continue", 1.5}});
    script += node("Client_GameWin", {{"Trigger", "Done", 1.5}});
    script += node("GamePaused", {{"Command", "Continue", 0.5}});
    script += node("Dialog_RateApp", {{"Trigger", "NoThanks", 1.0}});
    return script;
}

// A count ("W", "P") of a map's statistics in the player's file.
int mapCount(const std::string& player, int map, const char* key)
{
    std::smatch group, value;
    const std::regex stats("MapStats_" + std::to_string(map) + "\\s*\\{([^}]*)\\}");
    if (!std::regex_search(player, group, stats))
        return 0;
    const std::string body = group[1].str();
    return std::regex_search(body, value, std::regex(std::string("\\b") + key + "\\s*=\\s*(\\d+)"))
        ? std::stoi(value[1])
        : 0;
}

void winEveryMap(const char* difficulty)
{
    const std::vector<MapLevel> levels = adventureMapLevels();
    std::set<int> maps;
    for (const MapLevel& l : levels)
        maps.insert(l.mapId);
    ASSERT_EQ(25u, levels.size()) << "one adventure level a map";
    ASSERT_EQ(25u, maps.size()) << "maps of their own";
    ASSERT_EQ(51, *maps.begin());
    ASSERT_EQ(75, *maps.rbegin());

    for (const MapLevel& l : levels) {
        const std::vector<std::string> faults = mapViewFaults((fs::path(ZARVO_SOURCE_DIR) / l.mapDir).string());
        EXPECT_TRUE(faults.empty()) << l.mapDir << " leaves the view: " << faults.front();
    }

    const ProgramScratch scratch(std::string("zarvo2-mapwins-") + difficulty + "-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home, "   Cheats\n   {\n      SuperEasyMode = true\n   }\n");
    const fs::path script = scratch.root / "mapwins.gvf";
    writeText(script, adventureScript(difficulty));
    // The adventure's levels, made short, are won at frame 30,386 (Easy) and
    // 28,710 (Hard); the run ends at its frames whatever it plays then.
    const ProgramRun run =
        runProgram("-iphone -autoplay-script '" + script.string() + "' -seed 1 -fixedstep -nodraw -frames 42000",
            scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"DifficultySelect", "Client_GameWin"})) << tail(run.output);
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    EXPECT_NE(std::string::npos, run.output.find("autoplay: levels")) << tail(run.output);

    const std::string player = programProfileText(scratch.home, scratch.root);
    std::string notWon, notPlayed;
    for (const MapLevel& l : levels) {
        const std::string where =
            " " + std::to_string(l.mapId) + " (" + std::to_string(l.stage) + "-" + std::to_string(l.level) + ")";
        if (!l.bonus && mapCount(player, l.mapId, "W") < 1)
            notWon += where;
        if (mapCount(player, l.mapId, "P") < 1)
            notPlayed += where;
    }
    EXPECT_EQ("", notWon) << "maps without a level won";
    EXPECT_EQ("", notPlayed) << "maps not played";
    size_t bonusLevels = 0;
    for (const MapLevel& l : levels)
        bonusLevels += l.bonus ? 1 : 0;
    // Counted up to the win: the adventure started again after it plays on.
    const std::vector<std::string> screens = programScreens(run.output);
    const auto won = std::find(screens.begin(), screens.end(), "Client_GameWin");
    EXPECT_EQ(bonusLevels, static_cast<size_t>(std::count(screens.begin(), won, "Client_BonusComplete")))
        << "every bonus level played to its end";
}

// Two suites: CTest runs them side by side.
TEST(ProgramMapWinsEasy, AutoplayWinsALevelOnEveryMap)
{
    winEveryMap("Easy");
}

TEST(ProgramMapWinsHard, AutoplayWinsALevelOnEveryMap)
{
    winEveryMap("Hard");
}

}  // namespace
