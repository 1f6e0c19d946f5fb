// Every map the game offers is opened by play: the program, headless with a
// new player, wins the whole Easy adventure by itself (its levels made
// short), then in Survival, Gauntlet and Practice walks the map selection
// from its first map to its last and on round to the first, and back the
// same way. Every map reached in the player's file, every map shown open
// (its Play can be pressed) and the map the selection offers under each
// number is the map of that number.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int kFirstMap = 51, kLastMap = 75;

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

// The maps of the level set a player's file (its text form) does not mark
// reached, each with a space before it.
std::string mapsNotReached(const std::string& player)
{
    std::string missing;
    for (int map = kFirstMap; map <= kLastMap; ++map) {
        std::smatch group;
        const std::regex stats("MapStats_" + std::to_string(map) + "\\s*\\{([^}]*)\\}");
        if (!std::regex_search(player, group, stats) || group[1].str().find("U = true") == std::string::npos)
            missing += " " + std::to_string(map);
    }
    return missing;
}

// The adventure as the shipped script plays it, then each map game's
// selection walked and left, and the program quit from the main menu.
std::string walkEveryMapScript()
{
    std::stringstream shipped;
    shipped << readText(fs::path(ZARVO_SOURCE_DIR) / "data/scripts/autoplay/adventure.gvf");
    // The menus are the walk's own.
    const std::regex menus("StateNode (MainMenu|ModeSelect)\\s*\\{[^}]*\\}[^}]*\\}");
    std::string script = std::regex_replace(shipped.str(), menus, "");
    EXPECT_EQ(std::string::npos, script.find("StateNode MainMenu"));
    EXPECT_EQ(std::string::npos, script.find("StateNode ModeSelect"));
    std::vector<Step> walk;
    for (int map = kFirstMap; map <= kLastMap; ++map)
        walk.push_back({"Trigger", "...Button_Next", 0.2});
    for (int map = kFirstMap; map <= kLastMap; ++map)
        walk.push_back({"Trigger", "...Button_Back", 0.2});
    walk.push_back({"Trigger", "...Button_Leave", 0.3});
    script +=
        node("MainMenu", {{"Trigger", "Adventure", 0.8}, {"Trigger", "Adventure", 0.8}, {"Trigger", "Quit", 0.8}});
    script += node("ModeSelect",
        {{"Trigger", "Adventure", 0.6}, {"Trigger", "Survival", 0.6}, {"Trigger", "Gauntlet", 0.6},
            {"Trigger", "Practice", 0.6}, {"Trigger", "Back", 0.6}});
    for (const char* screen : {"StageMap_Survival", "StageMap_Gauntlet", "StageMap_Practice"})
        script += node(screen, walk);
    return script;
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

TEST(ProgramEveryMap, TheWonAdventureOpensEveryMapOfEveryMapGame)
{
    const ProgramScratch scratch("zarvo2-everymap-" + std::to_string(getpid()));
    // A new player whose levels end at their first match: the adventure is
    // played through the same levels, in a fraction of the time.
    writeOnePlayer(scratch.home, "   Cheats\n   {\n      SuperEasyMode = true\n   }\n");
    const fs::path script = scratch.root / "everymap.gvf";
    writeText(script, walkEveryMapScript());
    // The walk quits the program from the main menu; the frames only bound a
    // run that went astray.
    const ProgramRun run =
        runProgram("-iphone -autoplay -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames 400000",
            scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> screens = programScreens(run.output);
    ASSERT_TRUE(reachedInOrder(screens,
        {"Client_GameWin", "MainMenu", "StageMap_Survival", "StageMap_Gauntlet", "StageMap_Practice", "MainMenu"}))
        << tail(run.output);
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    EXPECT_EQ("", mapsNotReached(programProfileText(scratch.home, scratch.root)))
        << "maps not reached after the won adventure";

    const std::map<std::string, std::vector<Shown>> shown = shownByScreen(run.output);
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

// A player of the build before, whose Easy adventure was won while its levels
// marked no map beyond the first few: the next start marks every map its
// progress passed, and the start after that finds nothing to write.
TEST(ProgramEveryMap, AnEarlierBuildsWonAdventureReachesEveryMapAtTheNextStart)
{
    const ProgramScratch scratch("zarvo2-everymap-earlier-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home,
        "   General\n   {\n      S11 = 1\n   }\n" +
            adventureRecord("      ProgressStage_Easy = 1\n      MaxUnlockedStage_Easy = 4\n"));
    const fs::path file = scratch.home / "profiles" / "1.gvf";
    ASSERT_EQ(0, runProgram("-iphone -fixedstep -nodraw -frames 60", scratch.home.string()).exitCode);
    EXPECT_EQ("", mapsNotReached(programProfileText(scratch.home, scratch.root)));

    const fs::file_time_type old = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, old);
    const std::string written = readText(file);
    ASSERT_EQ(0, runProgram("-iphone -fixedstep -nodraw -frames 60", scratch.home.string()).exitCode);
    EXPECT_TRUE(written == readText(file));
    EXPECT_TRUE(old == fs::last_write_time(file)) << "written again with nothing changed";
}

}  // namespace
