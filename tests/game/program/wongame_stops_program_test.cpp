// A won adventure stopped at each write of its last level and its end, as a
// kill, a crash or a power cut would stop it, from a game saved at the start
// of that level: started again, the game is played on to its end, and the
// player's file counts the game's win, its lives bonus and its high-score
// entry once each, whatever write the stop came at.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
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

// A saved game continued at the start, played, and its end's screens each
// answered after a look (the Victory after victoryDelay seconds): the game
// is finished, not played on at Medium. Nothing starts a new game.
std::string endingScript(double victoryDelay)
{
    return node("Title", {{"Trigger", "Start", 0.5}}) + node("ContinueGame", {{"Trigger", "Continue", 0.5}}) +
        node("GameResume", {{"Command", "Continue", 0.5}}) + node("GamePaused", {{"Command", "Continue", 0.5}}) +
        node("Client_LevelComplete", {{"Trigger", "OK", 0.5}}) +
        node("Client_LevelLost", {{"Trigger", "Continue", 0.5}}) +
        node("Client_GameWin", {{"Trigger", "Done", victoryDelay}}) +
        node("Client_GameWin_LivesBonus", {{"Trigger", "OK", 0.5}}) + node("Client_RankUp", {{"Trigger", "OK", 0.5}}) +
        node("Client_HighScoreNew", {{"Trigger", "OK", 0.5}}) + node("Client_HighScores", {{"Trigger", "OK", 0.5}}) +
        node("Dialog_RateApp", {{"Trigger", "NoThanks", 0.5}}) + node("SaveGameError", {{"Trigger", "OK", 0.5}});
}

// The same from the title into the Easy adventure, which stands on its last
// level.
std::string startingScript()
{
    return node("MainMenu", {{"Trigger", "Adventure", 0.5}}) + node("ModeSelect", {{"Trigger", "Adventure", 0.5}}) +
        node("DifficultySelect", {{"Trigger", "Easy", 0.5}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", 0.5}}) + endingScript(0.5);
}

// What the player's file holds of the won game.
struct WonGame {
    long won = -1;  // games won at Easy in the second level set
    long bonusTaken = 0;  // the won game's lives bonus went into the total
    long total = -1;  // the player's total score
    std::vector<long long> entries;  // the adventure's own high scores, not 0
};

WonGame wonGameOf(const ProgramScratch& scratch, const fs::path& home)
{
    WonGame game;
    const std::string player = programProfileText(home, scratch.root);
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
ProgramRun runEndingScript(const fs::path& home, const fs::path& script, int frames, int write = 0)
{
    if (write > 0)
        setenv("ZARVO2_STOP_AT_WRITE", std::to_string(write).c_str(), 1);
    ProgramRun run = runProgram(
        "-iphone -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames " + std::to_string(frames),
        home.string());
    unsetenv("ZARVO2_STOP_AT_WRITE");
    return run;
}

void copyFolder(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// Easy's lives bonus for the five lives a game of levels won at their first
// match keeps: more than the level's own points, so a bonus counted twice
// cannot hide in a total that lost the points of play replayed after a stop.
const long kLivesBonus = 5 * 50000;

TEST(ProgramWonGameStops, AStopAtAnyWriteOfTheEndCountsTheWinTheBonusAndTheEntryOnce)
{
    const ProgramScratch scratch("zarvo2-wongame-stops-" + std::to_string(getpid()));
    const fs::path ending = scratch.root / "ending.gvf", starting = scratch.root / "starting.gvf",
                   onVictory = scratch.root / "victory.gvf";
    std::ofstream(ending) << endingScript(0.5);
    std::ofstream(starting) << startingScript();
    std::ofstream(onVictory) << endingScript(100.0);

    // The player left the last level of Easy for the stage map; levels end at
    // their first match. The game goes on from its map to that level and is
    // quit in the level's intro: a save at its start.
    const fs::path atStart = scratch.root / "at-start";
    writeOnePlayer(atStart,
        "   DontShowHelp = true\n   Cheats\n   {\n      SuperEasyMode = true\n   }\n" +
            adventureRecord("      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n"
                            "      }\n      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n"
                            "      Resume = true\n"));
    ProgramRun run = runEndingScript(atStart, starting, 500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_NE(std::string::npos, run.output.find("level 4-6.")) << tail(run.output);
    ASSERT_TRUE(fs::exists(adventureSaveOf(atStart))) << tail(run.output);
    // The same game played on and closed on its Victory.
    const fs::path onItsVictory = scratch.root / "on-victory";
    copyFolder(atStart, onItsVictory);
    run = runEndingScript(onItsVictory, onVictory, 2500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"Client_GameOverWin", "Client_GameWin"}))
        << tail(run.output);
    ASSERT_EQ(std::string::npos, run.output.find("Client_GameWin_LivesBonus")) << tail(run.output);

    const struct {
        const char* from;
        fs::path home;
    } starts[] = {{"a save at the start of the last level", atStart}, {"a game closed on its Victory", onItsVictory}};
    for (const auto& start : starts) {
        int stops = 0;
        for (int write = 1;; ++write) {
            SCOPED_TRACE(std::string(start.from) + ", stopped at write " + std::to_string(write));
            const fs::path home = scratch.root / "run";
            copyFolder(start.home, home);
            const ProgramRun stopped = runEndingScript(home, ending, 2000, write);
            const bool killed = stopped.output.find("stopped at a write (ZARVO2_STOP_AT_WRITE)") != std::string::npos;
            ASSERT_EQ(killed ? 137 : 0, stopped.exitCode) << tail(stopped.output);
            if (killed) {
                ++stops;
                // Started again, a game left to play is played to its end.
                const ProgramRun again = runEndingScript(home, ending, 2000);
                ASSERT_EQ(0, again.exitCode) << tail(again.output);
            }
            EXPECT_FALSE(fs::exists(adventureSaveOf(home))) << "the game ended";
            const WonGame game = wonGameOf(scratch, home);
            EXPECT_EQ(1, game.won);
            ASSERT_EQ(1u, game.entries.size()) << ::testing::PrintToString(game.entries);
            EXPECT_EQ(1, game.bonusTaken);
            EXPECT_GE(game.total, kLivesBonus) << "the bonus is in the total";
            EXPECT_LE(game.total, game.entries[0]) << "nothing counted twice in the total";
            EXPECT_LT(game.entries[0], 2 * kLivesBonus);
            if (!killed)
                break;
        }
        EXPECT_GE(stops, 10) << start.from << ": every write of the end was a stop";
    }
}

}  // namespace
