// Survival and Gauntlet games stopped at each write of their end, as a kill,
// a crash or a power cut would stop them, from a game saved a little before
// its loss on a copy whose chains run faster: started again, the game is
// played on to its end, and the player's file holds the map's record, the
// loss and the lifetime score as a run without a stop leaves them, each
// counted once whatever write the stop came at.
#include <gtest/gtest.h>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/fastchains.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"
#include "tests/game/program/stopsweep.h"

#include <unistd.h>

#include <algorithm>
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

struct EndedMode {
    const char* mode;  // the mode screen's button, the map screen's suffix
    const char* end;  // the screen that ends its game
    const char* folder;  // its saves
    const char* records;  // its group in the player's file
    const char* pace;  // of the chains: the autoplay scores, and loses soon
    int inPlay;  // frames of the first run, which leaves the game in play
};

// Survival's game saved after its points, Gauntlet's before them.
const EndedMode kEndedModes[] = {
    {"Survival", "Mode_SurvivalComplete", "survival_zarvo_2", "Zarvo1_Survival_Zarvo2", "3.0", 1100},
    {"Gauntlet", "Client_GameOver", "gauntlet_zarvo_2", "Zarvo1_Gauntlet_Zarvo2", "5.0", 900},
};

// From the title to the mode; its saved game continued when one is offered,
// or, with play, a game started on its map once. Every screen of an end
// answered. Without play, the map is left and the program quits: a game
// played to its end takes frames that no count bounds, as the game's clock
// waits for the disk on every result's save.
std::string endingModeScript(const EndedMode& c, bool play)
{
    std::string script = node("Title", {{"Trigger", "Start", 0.5}}) +
        node("MainMenu", {{"Trigger", "Adventure", 0.5}, {"Trigger", "Quit", 0.5}}) +
        node("ModeSelect", {{"Trigger", c.mode, 0.5}, {"Trigger", "Back", 0.5}}) +
        node("ContinueGame", {{"Trigger", "Continue", 0.5}}) + node("GameResume", {{"Command", "Continue", 0.5}}) +
        node("GamePaused", {{"Command", "Continue", 0.5}}) + node(c.end, {{"Trigger", "OK", 0.5}}) +
        node("Mode_PracticeComplete", {{"Trigger", "OK", 0.5}}) +
        node("Client_LevelComplete", {{"Trigger", "OK", 0.5}}) + node("Client_RankUp", {{"Trigger", "OK", 0.5}}) +
        node("Client_HighScoreNew", {{"Trigger", "OK", 0.5}}) + node("Client_HighScores", {{"Trigger", "OK", 0.5}}) +
        node("Dialog_RateApp", {{"Trigger", "NoThanks", 0.5}}) + node("SaveGameError", {{"Trigger", "OK", 0.5}});
    // Its second step never comes: the map's start is pressed once.
    if (play)
        script += node(std::string("StageMap_") + c.mode,
            {{"Trigger", "...Button_Start", 0.5}, {"Trigger", "...Button_Back", 1000.0}});
    else
        script += node(std::string("StageMap_") + c.mode, {{"Trigger", "...Button_Leave", 0.5}});
    return script;
}

// What the player's file holds of the game's end.
struct EndKept {
    long long record = -1;  // the first map's best score in the mode
    long level = -1;  // the level it was reached at
    long long lifetime = -1;  // the lifetime score
    long losses = -1;  // lives lost
};

long long numberIn(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::stoll(m[1]) : -1;
}

EndKept endKeptOf(const ProgramScratch& scratch, const fs::path& home, const EndedMode& c)
{
    const std::string player = programProfileText(home, scratch.root);
    EndKept kept;
    const std::string group = std::string(c.records) + "[\\s\\S]*?LevelRecords";
    kept.record = numberIn(player, group + "\\s*\\{\\s*Score = \\[ (\\d+)");
    kept.level =
        static_cast<long>(numberIn(player, group + "\\s*\\{\\s*Score = \\[[^\\]]*\\]\\s*Level = \\[ (-?\\d+)"));
    kept.lifetime = numberIn(player, "General\\s*\\{[^}]*\\bS1 = (\\d+)");
    kept.losses = numberIn(player, "Lives\\s*\\{[^}]*\\bS2 = (\\d+)");
    return kept;
}

fs::path modeSaveOf(const fs::path& home, const EndedMode& c)
{
    return home / "savegames" / c.folder / "1.sav";
}

// What a saved game holds of its game's points.
struct SavedPoints {
    bool saved = false;
    bool over = false;  // it only holds the game's loss
    long long score = 0;  // the game's points when it was saved
    long long lifetime = -1;  // the lifetime score it carries, -1: none
};

SavedPoints savedPointsOf(const fs::path& save)
{
    SavedPoints points;
    std::string text;
    if (!fs::exists(save) || gameServer_Zarvo::s_describeSaveGame(save.c_str(), &text) != 1)
        return points;
    points.saved = true;
    points.over = text.find("game over") != std::string::npos;
    points.score = numberIn(text, "attempts -?\\d+ score (\\d+)");
    points.lifetime = numberIn(text, "\\blifetime (\\d+)");
    return points;
}

// The points a run of the program made in play (its autoplay's tally).
long long pointsMadeIn(const ProgramRun& run)
{
    return numberIn(run.output, "autoplay: levels [^\\n]* score (\\d+)");
}

// What the player's file must hold once the game continued from start ends
// with score points: the map's record beaten or kept, the points since the
// save added to the lifetime score once, one loss more. level: that of a
// beaten record.
EndKept endOfGame(const EndKept& before, const SavedPoints& start, long long score, long level)
{
    EndKept kept = before;
    kept.record = std::max(before.record, 0LL);
    if (score > kept.record) {
        kept.record = score;
        kept.level = level;
    }
    kept.lifetime = std::max({before.lifetime, start.lifetime, 0LL}) + score - start.score;
    kept.losses = std::max(before.losses, 0L) + 1;
    return kept;
}

void expectKept(const EndKept& expected, const EndKept& kept)
{
    EXPECT_EQ(expected.record, kept.record);
    EXPECT_EQ(expected.level, kept.level);
    EXPECT_EQ(expected.losses, kept.losses) << "the loss counted once";
    EXPECT_EQ(expected.lifetime, kept.lifetime) << "the game's points counted once";
}

ProgramRun runModeScript(
    const fs::path& program, const fs::path& home, const fs::path& script, int frames, int write = 0)
{
    return stoppingAt(write, [&] {
        return runProgram("-iphone -autoplay -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames " +
                std::to_string(frames),
            home.string(), kProgramStallSeconds, (program / "zarvo2").string());
    });
}

void copyDocuments(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// At most, for a run that quits by itself once back from its mode.
const int kFramesToQuit = 6000;

// The game made once, then stopped at each write from the first of its end
// until a run goes through: that run is the one the others must match.
void expectEveryStopOfTheEndCountedOnce(const EndedMode& c)
{
    const ProgramScratch scratch(std::string("zarvo2-modeend-stops-") + c.mode + "-" + std::to_string(getpid()));
    const fs::path program = scratch.root / "program";
    ASSERT_TRUE(packFastChains(scratch.root, program, c.pace));
    const fs::path starting = scratch.root / "starting.gvf", ending = scratch.root / "ending.gvf";
    std::ofstream(starting) << endingModeScript(c, true);
    std::ofstream(ending) << endingModeScript(c, false);

    // The game in play a little before its loss, saved as the program ends.
    const fs::path inPlay = scratch.root / "in-play";
    writeOnePlayer(inPlay, "   DontShowHelp = true\n");
    writeSoundOff(inPlay);
    const ProgramRun run = runModeScript(program, inPlay, starting, c.inPlay);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    const EndKept before = endKeptOf(scratch, inPlay, c);
    const SavedPoints start = savedPointsOf(modeSaveOf(inPlay, c));
    ASSERT_TRUE(start.saved && !start.over) << tail(run.output);

    // The autoplay's shots hang on how soon play resumes, which the disk
    // moves: a game played again, even from the same save, may score
    // otherwise than the run without a stop. Each stop is held to the points
    // of its own game, as its save and its second run show them.
    struct Stop {
        int write;
        long long score;  // of its game; -1 when no save told it
        EndKept kept;
    };
    std::vector<Stop> stops;
    EndKept expected;
    long long score = -1;
    for (int write = 1;; ++write) {
        SCOPED_TRACE("stopped at write " + std::to_string(write));
        const fs::path home = scratch.root / ("run-" + std::to_string(write));
        copyDocuments(inPlay, home);
        const ProgramRun stopped = runModeScript(program, home, ending, kFramesToQuit, write);
        const bool killed = stoppedAtAWrite(stopped);
        ASSERT_EQ(killed ? 137 : 0, stopped.exitCode) << tail(stopped.output);
        const std::vector<std::string> screens = programScreens(stopped.output);
        if (!killed) {
            // No write left to stop at: the end as it should be kept.
            ASSERT_TRUE(reachedInOrder(screens, {"GameResume", "Client_HideLevel", c.end})) << tail(stopped.output);
            EXPECT_FALSE(fs::exists(modeSaveOf(home, c))) << "the game ended";
            expected = endKeptOf(scratch, home, c);
            score = start.score + pointsMadeIn(stopped);
            break;
        }
        // The writes of the continue come before the end.
        if (!reachedInOrder(screens, {"GameResume", "Client_HideLevel"}))
            continue;
        // Started again: a game left to play is played to its end; one whose
        // loss was saved is not offered.
        const SavedPoints left = savedPointsOf(modeSaveOf(home, c));
        const ProgramRun again = runModeScript(program, home, ending, kFramesToQuit);
        ASSERT_EQ(0, again.exitCode) << tail(again.output);
        EXPECT_TRUE(!left.saved || left.over || reachedInOrder(programScreens(again.output), {"GameResume", c.end}))
            << tail(again.output);
        EXPECT_FALSE(fs::exists(modeSaveOf(home, c))) << "the game ended";
        stops.push_back(Stop {write, left.saved ? left.score + pointsMadeIn(again) : -1, endKeptOf(scratch, home, c)});
        fs::remove_all(home);
    }
    ASSERT_GT(expected.record, 0) << "a record to keep";
    ASSERT_GT(expected.lifetime, 0);
    ASSERT_EQ(1, expected.losses);
    expectKept(endOfGame(before, start, score, expected.level), expected);
    EXPECT_GE(stops.size(), 3u) << "every write of the end was a stop";
    for (const Stop& stop : stops) {
        SCOPED_TRACE("stopped at write " + std::to_string(stop.write) + ", started again");
        // No save left by the stop: the player's file held the end before it,
        // and nothing else tells its game's points apart from that file.
        expectKept(stop.score < 0 ? expected : endOfGame(before, start, stop.score, expected.level), stop.kept);
    }
}

TEST(ProgramSurvivalEndStops, AStopAtAnyWriteOfTheEndCountsTheRecordTheLossAndThePointsOnce)
{
    expectEveryStopOfTheEndCountedOnce(kEndedModes[0]);
}

TEST(ProgramGauntletEndStops, AStopAtAnyWriteOfTheEndCountsTheRecordTheLossAndThePointsOnce)
{
    expectEveryStopOfTheEndCountedOnce(kEndedModes[1]);
}

}  // namespace
