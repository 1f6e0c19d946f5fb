// A won adventure stopped at each write of its end, and at writes of its
// last level's play before it, as a kill, a crash or a power cut would stop
// it, from a game saved at the start of that level and from one closed on
// its Victory: started again, the game is played on to its end, and the
// player's file counts the game's win, its lives bonus and its high-score
// entry once each, whatever write the stop came at. (A stop in a level's
// play and at its win is ProgramKill's own; here a few stand for them.)
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A saved game continued, played, and its end's screens each answered after
// a look (the Victory after victoryDelay seconds): the game is finished, not
// played on at Medium.
std::string gameNodes(double victoryDelay)
{
    return node("ContinueGame", {{"Trigger", "Continue", 0.5}}) + node("GameResume", {{"Command", "Continue", 0.5}}) +
        node("GamePaused", {{"Command", "Continue", 0.5}}) + node("Client_LevelComplete", {{"Trigger", "OK", 0.5}}) +
        node("Client_LevelLost", {{"Trigger", "Continue", 0.5}}) +
        node("Client_GameWin", {{"Trigger", "Done", victoryDelay}}) +
        node("Client_GameWin_LivesBonus", {{"Trigger", "OK", 0.5}}) + node("Client_RankUp", {{"Trigger", "OK", 0.5}}) +
        node("Client_HighScoreNew", {{"Trigger", "OK", 0.5}}) + node("Client_HighScores", {{"Trigger", "OK", 0.5}}) +
        node("Dialog_RateApp", {{"Trigger", "NoThanks", 0.5}}) + node("SaveGameError", {{"Trigger", "OK", 0.5}});
}

// The saved game from the title to its end. Nothing starts a new game: back
// on the main menu, the program quits, as the end of its frames would.
std::string endingScript(double victoryDelay)
{
    return node("Title", {{"Trigger", "Start", 0.5}}) + gameNodes(victoryDelay) +
        node("MainMenu", {{"Trigger", "Quit", 0.5}});
}

// The same from the title into the Easy adventure, which stands on its last
// level.
std::string startingScript()
{
    return node("Title", {{"Trigger", "Start", 0.5}}) + node("MainMenu", {{"Trigger", "Adventure", 0.5}}) +
        node("ModeSelect", {{"Trigger", "Adventure", 0.5}}) + node("DifficultySelect", {{"Trigger", "Easy", 0.5}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", 0.5}}) + gameNodes(0.5);
}

// What the player's file holds of the won game.
struct WonGame {
    long won = -1;  // games won at Easy in the second level set
    long bonusTaken = 0;  // the won game's lives bonus went into the total
    long total = -1;  // the player's total score
    std::vector<long long> entries;  // the adventure's own high scores, not 0
};

WonGame wonGameOf(const fs::path& scratch, const fs::path& home)
{
    WonGame game;
    const std::string player = programProfileText(home, scratch);
    std::smatch m;
    if (std::regex_search(player, m, std::regex("General\\s*\\{[^}]*S11 = (\\d+)")))
        game.won = std::stol(m[1]);
    if (std::regex_search(player, m, std::regex("General\\s*\\{[^}]*S1 = (\\d+)")))
        game.total = std::stol(m[1]);
    game.bonusTaken = std::regex_search(player, std::regex("WonGameBonus = true")) ? 1 : 0;
    if (std::regex_search(player, m, std::regex("Zarvo1_Adventure_Zarvo2[^}]*Score = \\[([^\\]]*)\\]"))) {
        const std::string scores = m[1];
        const std::regex number("(\\d+)i64");
        for (std::sregex_iterator it(scores.begin(), scores.end(), number), end; it != end; ++it)
            if (std::stoll((*it)[1]) != 0)
                game.entries.push_back(std::stoll((*it)[1]));
    }
    return game;
}

fs::path adventureSaveOf(const fs::path& home)
{
    return home / "savegames" / "adventure_zarvo_2" / "1.sav";
}

// The program from a documents folder with the script, headless, for the
// frames; stopped at the write-th write of the player's files when asked.
ProgramRun runScript(const fs::path& home, const fs::path& script, int frames, int write = 0)
{
    if (write > 0)
        setenv("ZARVO2_STOP_AT_WRITE", std::to_string(write).c_str(), 1);
    ProgramRun run = runProgram(
        "-iphone -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames " + std::to_string(frames),
        home.string());
    unsetenv("ZARVO2_STOP_AT_WRITE");
    return run;
}

// Whether the game's end had begun before the stop: its win's screens.
bool pastTheWin(const ProgramRun& run)
{
    return run.output.find("gameClientLocal_Zarvo: Client_GameOverWin") != std::string::npos;
}

bool stoppedAtAWrite(const ProgramRun& run)
{
    return run.output.find("stopped at a write (ZARVO2_STOP_AT_WRITE)") != std::string::npos;
}

// The two games the stops start from, made once for the suites below:
// "at-start", the player left the last level of Easy for the stage map
// (levels end at their first match) and the game went on to that level and
// was quit in its intro, a save at its start; "on-victory", the same game
// played on and closed on its Victory. "end-begins" holds the first write
// from "at-start" that comes after the game's win: the level's play, its
// win and its result come before it.
fs::path wonGameStarts()
{
    return madeOnce("wongame-starts", [](const fs::path& folder) {
        const fs::path starting = folder / "starting.gvf", onVictory = folder / "victory.gvf",
                       ending = folder / "ending.gvf";
        writeText(starting, startingScript());
        writeText(onVictory, endingScript(100.0));
        writeText(ending, endingScript(0.5));
        const fs::path atStart = folder / "at-start";
        writeOnePlayer(atStart,
            "   DontShowHelp = true\n   Cheats\n   {\n      SuperEasyMode = true\n   }\n" +
                adventureRecord(
                    "      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n"
                    "      }\n      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n"
                    "      Resume = true\n"));
        ProgramRun run = runScript(atStart, starting, 500);
        EXPECT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_NE(std::string::npos, run.output.find("level 4-6.")) << tail(run.output);
        EXPECT_TRUE(fs::exists(adventureSaveOf(atStart))) << tail(run.output);
        const fs::path onItsVictory = folder / "on-victory";
        copyOfFolder(atStart, onItsVictory);
        run = runScript(onItsVictory, onVictory, 2500);
        EXPECT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_TRUE(reachedInOrder(programScreens(run.output), {"Client_GameOverWin", "Client_GameWin"}))
            << tail(run.output);
        EXPECT_EQ(std::string::npos, run.output.find("Client_GameWin_LivesBonus")) << tail(run.output);

        // The first write past the win: stops at 8, 16, 32... until one is
        // past it (or the writes run out), then halving the stretch.
        const auto past = [&](int write) {
            const fs::path home = folder / "probe";
            fs::remove_all(home);
            copyOfFolder(atStart, home);
            const ProgramRun stopped = runScript(home, ending, 2000, write);
            fs::remove_all(home);
            return pastTheWin(stopped) || !stoppedAtAWrite(stopped);
        };
        int before = 0, after = 8;
        while (after < 256 && !past(after))
            before = after, after *= 2;
        while (after - before > 1) {
            const int middle = (before + after) / 2;
            (past(middle) ? after : before) = middle;
        }
        EXPECT_GT(before, 0) << "the level's play writes";
        writeText(folder / "end-begins", std::to_string(after));
        fs::remove(ending);
        return !::testing::Test::HasFailure();
    });
}

// Easy's lives bonus for the five lives a game of levels won at their first
// match keeps: more than the level's own points, so a bonus counted twice
// cannot hide in a total that lost the points of play replayed after a stop.
const long kLivesBonus = 5 * 50000;

class ProgramWonGameStopsBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        starts = wonGameStarts();
        ASSERT_FALSE(starts.empty()) << "the games to start from were not made";
        endBegins = std::atoi(readText(starts / "end-begins").c_str());
        ASSERT_GT(endBegins, 1);
        writeText(ending, endingScript(0.5));
    }

    // A copy of the start stopped at the write (and started again when the
    // stop came), then what the player's file holds. → whether the stop
    // came, and in *past whether the game's win had come before it.
    bool stopAt(const std::string& start, int write, bool* past)
    {
        SCOPED_TRACE(start + ", stopped at write " + std::to_string(write));
        const fs::path home = scratch.root / "run";
        fs::remove_all(home);
        copyOfFolder(starts / start, home);
        const ProgramRun stopped = runScript(home, ending, 2000, write);
        const bool killed = stoppedAtAWrite(stopped);
        EXPECT_EQ(killed ? 137 : 0, stopped.exitCode) << tail(stopped.output);
        *past = pastTheWin(stopped);
        if (killed) {
            // Started again, a game left to play is played to its end.
            const ProgramRun again = runScript(home, ending, 2000);
            EXPECT_EQ(0, again.exitCode) << tail(again.output);
        }
        EXPECT_FALSE(fs::exists(adventureSaveOf(home))) << "the game ended";
        const WonGame game = wonGameOf(scratch.root, home);
        EXPECT_EQ(1, game.won);
        EXPECT_EQ(1u, game.entries.size()) << ::testing::PrintToString(game.entries);
        EXPECT_EQ(1, game.bonusTaken);
        EXPECT_GE(game.total, kLivesBonus) << "the bonus is in the total";
        if (!game.entries.empty()) {
            EXPECT_LE(game.total, game.entries[0]) << "nothing counted twice in the total";
            EXPECT_LT(game.entries[0], 2 * kLivesBonus);
        }
        return killed;
    }

    ProgramScratch scratch {"zarvo2-wongame-stops-" + std::to_string(getpid())};
    fs::path starts;
    int endBegins = 0;
    const fs::path ending = scratch.root / "ending.gvf";
};

// From the save at the start of the last level, stops in its play, at its
// win and on its result, before the game's end: the first, the middle and
// the last of those writes.
class ProgramWonGameStopsBeforeTheEnd : public ProgramWonGameStopsBase { };

TEST_F(ProgramWonGameStopsBeforeTheEnd, CountTheWinTheBonusAndTheEntryOnce)
{
    for (int write : {1, endBegins / 2, endBegins - 1}) {
        bool past = true;
        EXPECT_TRUE(stopAt("at-start", write, &past)) << write;
        EXPECT_FALSE(past) << write;
        if (HasFailure())
            return;
    }
}

// Every write of the end, from the save at the start of the last level (its
// first write is the first after the win) and from the game closed on its
// Victory (every write of it), in stretches that run beside each other:
// writes first to last counted from the end's first, or on until the
// writes run out when last is 0.
struct EndWrites {
    const char* start;
    int first, last;
};

class ProgramWonGameStops : public ProgramWonGameStopsBase, public ::testing::WithParamInterface<EndWrites> { };

TEST_P(ProgramWonGameStops, AStopAtAnyWriteOfTheEndCountsTheWinTheBonusAndTheEntryOnce)
{
    const EndWrites& writes = GetParam();
    const bool fromTheLevel = std::string(writes.start) == "at-start";
    const int end = fromTheLevel ? endBegins : 1;
    int stops = 0;
    for (int write = end + writes.first - 1; writes.last == 0 || write <= end + writes.last - 1; ++write) {
        bool past = false;
        const bool killed = stopAt(writes.start, write, &past);
        EXPECT_TRUE(past || !fromTheLevel) << write << ": the game's end had begun";
        if (HasFailure() || !killed)
            break;
        ++stops;
    }
    // Every write of the stretch was a stop, and the end has as many
    // writes as a won game's end has.
    if (writes.last != 0)
        EXPECT_EQ(writes.last - writes.first + 1, stops);
    else
        EXPECT_GE(writes.first - 1 + stops, fromTheLevel ? 8 : 10) << "writes of the end";
}

INSTANTIATE_TEST_SUITE_P(FromTheLevelsStart, ProgramWonGameStops, ::testing::Values(EndWrites {"at-start", 1, 4}));
INSTANTIATE_TEST_SUITE_P(FromTheLevelsStartOn, ProgramWonGameStops, ::testing::Values(EndWrites {"at-start", 5, 0}));
INSTANTIATE_TEST_SUITE_P(FromTheVictory, ProgramWonGameStops, ::testing::Values(EndWrites {"on-victory", 1, 6}));
INSTANTIATE_TEST_SUITE_P(FromTheVictoryOn, ProgramWonGameStops, ::testing::Values(EndWrites {"on-victory", 7, 0}));

}  // namespace
