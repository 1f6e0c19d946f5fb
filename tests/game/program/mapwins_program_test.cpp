// A level won on every map, at Easy and at Hard: the program, headless with
// a fixed seed and a new player whose levels end at their first match,
// plays the adventure of that difficulty through by autoplay. Each of the
// adventure's levels is on a map of its own, so every map has its level won
// (a bonus level, which has no win, played to its end). That no map's path
// leaves the view is MapViewTest's, and the level tools' map check is
// MapCheckTest's. Back on
// the main menu after the win the program quits; at Easy it first walks the
// map selection of Survival, Gauntlet and Practice from the first map to the
// last and on round to the first, and back the same way: every map the won
// adventure reached is open in each, and the map offered under each number
// is the map of that number.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/levelwins.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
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

const int kFirstMap = kFirstAdventureMap, kLastMap = kLastAdventureMap;

// The adventure at one difficulty from the title to its win; back on the
// main menu the program quits, at Easy after the map games' selections were
// walked and left.
std::string adventureScript(const char* difficulty, bool walkMaps)
{
    // Every screen is left at a glance: a button waits for its screen's
    // opening anyway, and a map's Next for its fade.
    const double glance = 0.1;
    std::string script = node("Title", {{"Trigger", "Start", glance}});
    if (walkMaps) {
        script += node("MainMenu",
            {{"Trigger", "Adventure", glance}, {"Trigger", "Adventure", glance}, {"Trigger", "Quit", glance}});
        script += node("ModeSelect",
            {{"Trigger", "Adventure", glance}, {"Trigger", "Survival", glance}, {"Trigger", "Gauntlet", glance},
                {"Trigger", "Practice", glance}, {"Trigger", "Back", glance}});
        std::vector<Step> walk;
        for (int map = kFirstMap; map <= kLastMap; ++map)
            walk.push_back({"Trigger", "...Button_Next", 0.05});
        for (int map = kFirstMap; map <= kLastMap; ++map)
            walk.push_back({"Trigger", "...Button_Back", 0.05});
        walk.push_back({"Trigger", "...Button_Leave", glance});
        for (const char* screen : {"StageMap_Survival", "StageMap_Gauntlet", "StageMap_Practice"})
            script += node(screen, walk);
    } else {
        script += node("MainMenu", {{"Trigger", "Adventure", glance}, {"Trigger", "Quit", glance}});
        script += node("ModeSelect", {{"Trigger", "Adventure", glance}});
    }
    script += node("DifficultySelect", {{"Trigger", difficulty, glance}});
    script += node("StageMap_Adventure", {{"Trigger", "...Button_Start", glance}});
    script += node("InstructionsNG", {{"Trigger", "Play", glance}});
    const char* const okScreens[] = {"Client_LevelComplete", "Client_BonusComplete", "Client_GameOver",
        "Client_GameWin_Challenge_Unlocked", "Client_GameWin_LivesBonus", "Client_RankUp", "Client_HighScoreNew",
        "Client_HighScores", "SaveGameError"};
    for (const char* screen : okScreens)
        script += node(screen, {{"Trigger", "OK", glance}});
    script += node("Client_LevelLost", {{"Trigger", "Continue", glance}});
    script += node("Client_GameWin", {{"Trigger", "Done", glance}});
    script += node("GamePaused", {{"Command", "Continue", glance}});
    script += node("Dialog_RateApp", {{"Trigger", "NoThanks", glance}});
    return script;
}

// One showing of a map in the selection, as its log line tells it.
struct Shown {
    int map;
    int mapId;
    std::string path;
    bool open;
};

// The maps each map-selection screen showed, in order, by the client state
// the log names before them.
std::map<std::string, std::vector<Shown>> shownByScreen(const std::string& log)
{
    std::map<std::string, std::vector<Shown>> shown;
    const std::regex line(
        "gameClientLocal_Zarvo: (\\S+)|uiMapSelect: map (\\d+) \\(MapId (-?\\d+), \"([^\"]*)\"\\) (open|locked)\\.");
    std::string screen;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        if (m[1].matched)
            screen = m[1].str();
        else
            shown[screen].push_back({std::stoi(m[2]), std::stoi(m[3]), m[4].str(), m[5] == "open"});
    }
    return shown;
}

// First to last, on round to the first, back round to the last and down to
// the first: the map numbers the walk must show, in order.
std::vector<int> walkOrder()
{
    std::vector<int> maps = {kFirstMap};
    for (int map = kFirstMap + 1; map <= kLastMap; ++map)
        maps.push_back(map);
    maps.push_back(kFirstMap);
    for (int map = kLastMap; map >= kFirstMap; --map)
        maps.push_back(map);
    return maps;
}

// The walk of each map game's selection, as the run's log shows it.
void expectEveryMapOpenInEveryMapGame(const std::string& log)
{
    const std::map<std::string, std::vector<Shown>> shown = shownByScreen(log);
    for (const char* screen : {"StageMap_Survival", "StageMap_Gauntlet", "StageMap_Practice"}) {
        SCOPED_TRACE(screen);
        const auto at = shown.find(screen);
        ASSERT_NE(shown.end(), at) << "no map shown";
        std::vector<int> order;
        std::string locked, otherMap;
        std::set<std::string> paths;
        for (const Shown& s : at->second) {
            order.push_back(s.map);
            if (!s.open)
                locked += " " + std::to_string(s.map);
            // The map a level loads is marked reached by its own id: the
            // selection's map N must be the map whose id is N.
            if (s.mapId != s.map)
                otherMap += " " + std::to_string(s.map) + " (MapId " + std::to_string(s.mapId) + ")";
            paths.insert(s.path);
        }
        EXPECT_EQ(walkOrder(), order) << "first to last and back, wrapping";
        EXPECT_EQ("", locked) << "maps that cannot be started";
        EXPECT_EQ("", otherMap) << "maps offered under another map's number";
        EXPECT_EQ(static_cast<size_t>(kLastMap - kFirstMap + 1), paths.size()) << "maps of their own";
    }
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

void winEveryMap(const char* difficulty, bool walkMaps)
{
    const std::vector<MapLevel> levels = adventureMapLevels();
    std::set<int> maps;
    for (const MapLevel& l : levels)
        maps.insert(l.mapId);
    ASSERT_EQ(25u, levels.size()) << "one adventure level a map";
    ASSERT_EQ(25u, maps.size()) << "maps of their own";
    ASSERT_EQ(51, *maps.begin());
    ASSERT_EQ(75, *maps.rbegin());

    const ProgramScratch scratch(std::string("zarvo2-mapwins-") + difficulty + "-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home, kLevelsEndAtTheFirstMatch);
    writeSoundOff(scratch.home);
    const fs::path script = scratch.root / "mapwins.gvf";
    writeText(script, adventureScript(difficulty, walkMaps));
    // The adventure's levels, made short, are won and the program quits from
    // the main menu after, by frame 33,900 at Easy (the map selections'
    // walks take some 6,800 of them) and 27,000 at Hard; the frames only
    // bound a run that went astray.
    const ProgramRun run =
        runProgram("-iphone -autoplay-script '" + script.string() + "' -seed 1 -fixedstep -nodraw -frames 42000",
            scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> screens = programScreens(run.output);
    std::vector<std::string> order = {"DifficultySelect", "Client_GameWin", "MainMenu"};
    if (walkMaps)
        order.insert(order.end(), {"StageMap_Survival", "StageMap_Gauntlet", "StageMap_Practice", "MainMenu"});
    ASSERT_TRUE(reachedInOrder(screens, order)) << tail(run.output);
    // Ended by the main menu's Quit, not by the frames: nothing after it.
    EXPECT_EQ("MainMenu", programScreens(run.output.substr(0, run.output.find("iOS_ApplicationMain(): Ran "))).back())
        << tail(run.output);
    EXPECT_EQ(screens.end(),
        std::find(std::find(screens.begin(), screens.end(), "Client_GameWin"), screens.end(), "DifficultySelect"))
        << "no adventure after the win";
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
    const auto won = std::find(screens.begin(), screens.end(), "Client_GameWin");
    EXPECT_EQ(bonusLevels, static_cast<size_t>(std::count(screens.begin(), won, "Client_BonusComplete")))
        << "every bonus level played to its end";
    EXPECT_EQ("", mapsNotReached(player)) << "maps not reached after the won adventure";
    if (walkMaps)
        expectEveryMapOpenInEveryMapGame(run.output);
}

// Two suites: CTest runs them side by side.
TEST(ProgramMapWinsEasy, AutoplayWinsALevelOnEveryMapAndTheWonAdventureOpensEveryMapOfEveryMapGame)
{
    winEveryMap("Easy", true);
}

TEST(ProgramMapWinsHard, AutoplayWinsALevelOnEveryMap)
{
    winEveryMap("Hard", false);
}

}  // namespace
