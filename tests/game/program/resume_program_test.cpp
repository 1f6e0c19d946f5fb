// A saved game goes on where it was saved: one killed in the middle of a
// level, and ones the program saved as it ended (in a level, on the stage
// map, at and after a bonus level, in every mode), continued through the
// menus at the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

fs::path findSave(const std::string& home)
{
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home, ec))
        if (entry.path().extension() == ".sav")
            return entry.path();
    return fs::path();
}

// Starts the program with its output in a file; → its process id.
pid_t startProgram(const std::string& arguments, const std::string& home, const fs::path& log)
{
    const fs::path program(ZARVO2_PROGRAM);
    const std::string command = "cd '" + program.parent_path().string() +
        "' && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ZARVO2_HOME='" + home + "' ./" +
        program.filename().string() + " " + arguments + " > '" + log.string() + "' 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(ProgramResume, AGameKilledInTheMiddleOfALevelIsOfferedAndResumedWithItsChainsScoreAndPowerups)
{
    std::string home = (fs::temp_directory_path() / "resumehome-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&home[0]));
    const fs::path firstLog = fs::path(home) / "first.log";

    // Play saves as soon as it starts and every few seconds after; the kill
    // comes once the log shows play and a save holds balls on the paths (a
    // chain line with pieces), whatever the build's speed.
    const pid_t pid = startProgram("-iphone -autoplay -fixedstep -nodraw -frames 200000", home, firstLog);
    ASSERT_GT(pid, 0);
    const auto savedWithBalls = [&] {
        const fs::path save = findSave(home);
        std::string text;
        return readProgramFile(firstLog).find("gameClientLocal_Zarvo: Client_Play") != std::string::npos &&
            !save.empty() && gameServer_Zarvo::s_describeSaveGame(save.c_str(), &text) &&
            text.find("checkpoint Server_Play ") != std::string::npos && text.find(": ") != std::string::npos;
    };
    const auto start = std::chrono::steady_clock::now();
    bool playing = false;
    while (!playing && std::chrono::steady_clock::now() - start < std::chrono::seconds(kProgramTimeout)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        playing = savedWithBalls();
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(playing) << readProgramFile(firstLog);
    ASSERT_TRUE(WIFSIGNALED(status)) << "killed, not ended: " << readProgramFile(firstLog);

    const fs::path save = findSave(home);
    ASSERT_FALSE(save.empty()) << "the game in play was saved before the kill";
    std::string killed;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &killed)) << "the save is whole";
    EXPECT_NE(std::string::npos, readProgramFile(firstLog).find("gameClientLocal_Zarvo: Client_Play"));
    EXPECT_NE(std::string::npos, killed.find("checkpoint Server_Play")) << killed;
    EXPECT_NE(std::string::npos, killed.find("\nchain ")) << "chains on the paths: " << killed;

    // The second start offers the game; the script takes it and stops on the
    // resumed level, whose records the program writes again as it ends.
    const fs::path script = fs::path(home) / "resume.gvf";
    std::ofstream(script) << "StateNode Title\n{\n   Trigger \"Start\"\n   {\n      Delay = [ 0.5, 0.5 ]\n   }\n}\n"
                             "StateNode ContinueGame\n{\n   Trigger \"Continue\"\n   {\n      Delay = [ 0.5, 0.5 ]\n"
                             "   }\n}\n";
    const ProgramRun second =
        runProgram("-iphone -autoplay -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames 900", home);
    ASSERT_EQ(0, second.exitCode) << second.output;
    const std::string& log = second.output;
    const size_t offered = log.find("gameClientLocal_Zarvo: ContinueGame");
    ASSERT_NE(std::string::npos, offered) << "the start offers the game: " << log;
    EXPECT_NE(std::string::npos, log.find("gameClientLocal_Zarvo: GameResume", offered)) << log;
    EXPECT_EQ(std::string::npos, log.find("Failed to load saved game")) << log;

    std::string resumed;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &resumed));
    EXPECT_EQ(killed, resumed);
    std::error_code ec;
    fs::remove_all(home, ec);
}

// ---- continuing from the menu ----
//
// Each game below is saved by the program itself (autoplay for a number of
// frames on a documents folder of its own, or a script that leaves it on a
// map) and continued through the menus by the next start.

// What a save holds, as its description gives it.
struct SavedGame {
    bool whole = false;
    int stage = 0, level = 0, counter = 0, lives = 0;
    long long score = 0;
    std::string checkpoint;
    std::string text;
};

SavedGame savedGame(const fs::path& home)
{
    SavedGame game;
    const fs::path save = findSave(home.string());
    if (save.empty() || gameServer_Zarvo::s_describeSaveGame(save.c_str(), &game.text) != 1)
        return game;
    std::smatch head, record;
    const std::regex first("stage (\\d+) level (\\d+) attempts -?\\d+ score (-?\\d+) counter (-?\\d+)");
    // A save between two levels names no checkpoint.
    const std::regex second("checkpoint (\\S*) lives (-?\\d+)");
    if (!std::regex_search(game.text, head, first) || !std::regex_search(game.text, record, second))
        return game;
    game.whole = true;
    game.stage = std::stoi(head[1]);
    game.level = std::stoi(head[2]);
    game.score = std::stoll(head[3]);
    game.counter = std::stoi(head[4]);
    game.checkpoint = record[1];
    game.lives = std::stoi(record[2]);
    return game;
}

// The wins of each level of the first stages of Easy, from the player's file.
std::vector<std::vector<long>> stageWins(const fs::path& home, const fs::path& scratch, size_t stages)
{
    std::vector<std::vector<long>> wins;
    const std::string text = programProfileText(home, scratch);
    const std::regex line("\\bWins = \\[([^\\]]*)\\]");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end && wins.size() < stages; ++it) {
        wins.emplace_back();
        std::istringstream values((*it)[1].str());
        for (std::string value; std::getline(values, value, ',');)
            wins.back().push_back(std::strtol(value.c_str(), nullptr, 10));
    }
    return wins;
}

// The script with the named state's node replaced (or taken out when text
// is empty).
std::string withNode(const std::string& script, const std::string& state, const std::string& text)
{
    return std::regex_replace(script, std::regex("StateNode " + state + "\\s*\\{[^}]*\\}\\s*\\}"), text);
}

std::string node(const std::string& state, const char* kind, const char* control, double delay)
{
    const std::string wait = std::to_string(delay);
    return "StateNode " + state + "\n{\n   " + kind + " \"" + control + "\"\n   {\n      Delay = [ " + wait + ", " +
        wait + " ]\n   }\n}\n";
}

// The shipped adventure script, except that the stage map shown after the
// first level won is left by its Quit, as the program's end leaves it, and
// the program quits from the main menu.
std::string adventureHoldingOnTheMap()
{
    std::string script = withNode(shippedScript("adventure.gvf"), "StageMap_Adventure",
        node("StageMap_Adventure", "Trigger", "...Button_Quit", 1.0));
    return withNode(script, "MainMenu", node("MainMenu", "Trigger", "Quit", 0.5));
}

// The menus into the mode's saved game, then a second of the mode's own
// play.
std::string continuingMode(const std::string& shipped, const char* mode)
{
    std::string script = withNode(shippedScript(shipped), "ModeSelect", node("ModeSelect", "Trigger", mode, 0.8));
    // The map's browsing would change the map before the game goes on.
    const std::string map = std::string("StageMap_") + mode;
    script = withNode(script, map, node(map, "Trigger", "...Button_Start", 1.0));
    return script + node("ContinueGame", "Trigger", "Continue", 1.0) + node("GameResume", "Command", "Continue", 0.5) +
        node("Client_Play", "Command", "Close", 1.0);
}

// Frames no run below needs: a bound for one that went astray.
const int kAstray = 6000;

ProgramRun play(const ProgramScratch& scratch, const std::string& script, int frames, const std::string& extra = "",
    const std::string& program = ZARVO2_PROGRAM)
{
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file, std::ios::trunc) << script;
    return runProgram("-autoplay -autoplay-script '" + file.string() + "' -fixedstep -nodraw -frames " +
            std::to_string(frames) + " " + extra,
        scratch.home.string(), kProgramStallSeconds, program);
}

// A copy of the program whose first stage keeps its first three levels and
// whose first two stages play on their first maps: a game walks 1-2, 1-3,
// 2-1, the bonus level 2-2 and 2-3 at the pace these continues are timed
// by. → the program's path, empty when not packed.
std::string packThreeLevelFirstStage(const ProgramScratch& scratch)
{
    const fs::path data = scratch.root / "data", folder = scratch.root / "program";
    fs::copy(fs::path(ZARVO_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
    fs::remove_all(data / "locale");
    const fs::path levels = data / "levels" / "adventure_zarvo_2";
    for (int level = 4; fs::remove(levels / ("level_1_" + std::to_string(level) + ".lvl")); ++level) { }
    for (const char* level : {"level_1_2", "level_1_3", "level_2_2", "level_2_3"}) {
        const fs::path file = levels / (std::string(level) + ".lvl");
        const std::string text = std::regex_replace(readProgramFile(file),
            std::regex("MapPath = ~data/levels/maps/(temple|cavern)\\w*"), "MapPath = ~data/levels/maps/$1");
        std::ofstream(file, std::ios::trunc) << text;
    }
    return packProgramCopy(data, folder) ? (folder / "zarvo2").string() : std::string();
}

// The log from the continued game's question on.
std::string afterContinue(const std::string& log)
{
    const size_t at = log.find("gameClientLocal_Zarvo: ContinueGame");
    return at == std::string::npos ? std::string() : log.substr(at);
}

// The first map a log names after its continue question.
std::string firstMapAfterContinue(const std::string& log)
{
    std::smatch found;
    const std::string rest = afterContinue(log);
    return std::regex_search(rest, found, std::regex("Sound environment: (\\w+)")) ? found[1].str() : std::string();
}

// The script that plays on as the shipped one and closes the program a
// second into the state's visit-th showing.
std::string closingInPlay(const std::string& shipped, int visit)
{
    return closingAtVisit(shippedScript(shipped), "Client_Play", visit, 1.0);
}

TEST(ProgramContinueAdventure, ASaveInAnyLevelOrOnTheMapGoesOnThereAndCountsEachWinOnce)
{
    ProgramScratch scratch("continueadventure-" + std::to_string(getpid()));
    const std::string program = packThreeLevelFirstStage(scratch);
    ASSERT_FALSE(program.empty());
    // The saves and continues are what is looked at, not the levels' play:
    // each level ends at its first match.
    writeOnePlayer(scratch.home, kNoHelpAndLevelsEndAtTheFirstMatch);
    // The runs that check the map a continued game plays on read it from
    // the log's sound environment: they run with sound, the others without.
    writeSoundOff(scratch.home);

    // No run draws; each ends where what it checks is saved: in play (the
    // script closes the program), or on the map (the script quits there).
    // The frames only bound a run that went astray. Closed in play of 1-2,
    // level 1-1 won.
    ProgramRun run = play(scratch, closingInPlay("adventure.gvf", 2), kAstray, "", program);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_LT(ranFrames(run.output), kAstray) << "not closed in 1-2";
    SavedGame saved = savedGame(scratch.home);
    ASSERT_TRUE(saved.whole) << saved.text;
    ASSERT_EQ(1, saved.stage);
    ASSERT_EQ(2, saved.level);
    ASSERT_EQ("Server_Play", saved.checkpoint) << saved.text;
    std::vector<std::vector<long>> wins = stageWins(scratch.home, scratch.root, 2);
    ASSERT_EQ(2u, wins.size());
    ASSERT_EQ(1, wins[0][0]);
    ASSERT_EQ(0, wins[0][1]);

    // Continued, 1-2 is played on its own map and won once; the program
    // ends on the map before 1-3.
    writeSound(scratch.home, true);
    run = play(scratch, adventureHoldingOnTheMap(), kAstray, "", program);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_LT(ranFrames(run.output), kAstray) << "not ended from the map";
    EXPECT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: GameResume")) << tail(run.output);
    EXPECT_EQ("temple", firstMapAfterContinue(run.output)) << "1-2's map: " << tail(run.output);
    EXPECT_EQ(std::string::npos, afterContinue(run.output).find("gameClientLocal_Zarvo: StartGame"))
        << "no new game: " << tail(run.output);
    wins = stageWins(scratch.home, scratch.root, 2);
    ASSERT_EQ(2u, wins.size());
    EXPECT_EQ(1, wins[0][0]) << "1-1 counted once";
    EXPECT_EQ(1, wins[0][1]) << "1-2 won";
    saved = savedGame(scratch.home);
    ASSERT_TRUE(saved.whole) << saved.text;
    EXPECT_EQ(1, saved.stage);
    EXPECT_EQ(3, saved.level) << saved.text;
    EXPECT_EQ("", saved.checkpoint) << "saved on the map: " << saved.text;
    const long long score = saved.score;

    // Continued from the map, "Start" plays 1-3 with the score it had, then
    // 2-1; the program is closed in the bonus level 2-2, before its end.
    writeSoundOff(scratch.home);
    run = play(scratch, closingInPlay("adventure.gvf", 3), kAstray, "", program);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_LT(ranFrames(run.output), kAstray) << "not closed in 2-2";
    std::string continued = afterContinue(run.output);
    ASSERT_FALSE(continued.empty()) << tail(run.output);
    EXPECT_EQ(std::string::npos, continued.find("gameClientLocal_Zarvo: StartGame")) << tail(run.output);
    EXPECT_NE(std::string::npos, continued.find("gameClientLocal_Zarvo: PlayNextLevel")) << tail(run.output);
    EXPECT_EQ(std::string::npos, continued.find("gameClientLocal_Zarvo: Client_BonusComplete")) << tail(run.output);
    wins = stageWins(scratch.home, scratch.root, 2);
    ASSERT_EQ(2u, wins.size());
    EXPECT_EQ(std::vector<long>({1, 1, 1}), std::vector<long>(wins[0].begin(), wins[0].begin() + 3));
    EXPECT_EQ(1, wins[1][0]) << "2-1 won";
    saved = savedGame(scratch.home);
    ASSERT_TRUE(saved.whole) << saved.text;
    ASSERT_EQ(2, saved.stage) << saved.text;
    ASSERT_EQ(2, saved.level) << "in the bonus level 2-2: " << saved.text;
    ASSERT_EQ("Server_Play", saved.checkpoint) << saved.text;
    EXPECT_GT(saved.score, score);
    const SavedGame atBonus = saved;

    // Continued in the bonus level: it goes on with its score and lives to
    // its own result, once; the program ends on the map before 2-3.
    writeSound(scratch.home, true);
    run = play(scratch, adventureHoldingOnTheMap(), kAstray, "", program);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_LT(ranFrames(run.output), kAstray) << "not ended from the map";
    continued = afterContinue(run.output);
    EXPECT_EQ("cavern", firstMapAfterContinue(run.output)) << "2-2's map: " << tail(run.output);
    EXPECT_EQ(std::string::npos, continued.find("gameClientLocal_Zarvo: StartGame")) << tail(run.output);
    const size_t bonus = continued.find("gameClientLocal_Zarvo: Client_BonusComplete");
    ASSERT_NE(std::string::npos, bonus) << tail(run.output);
    EXPECT_EQ(std::string::npos, continued.find("gameClientLocal_Zarvo: Client_BonusComplete", bonus + 1))
        << "one bonus level: " << tail(run.output);
    EXPECT_EQ(std::string::npos, continued.find("gameClientLocal_Zarvo: Client_LevelComplete"))
        << "2-1 is not played again: " << tail(run.output);
    wins = stageWins(scratch.home, scratch.root, 2);
    ASSERT_EQ(2u, wins.size());
    EXPECT_EQ(1, wins[1][0]) << "2-1 counted once";
    saved = savedGame(scratch.home);
    ASSERT_TRUE(saved.whole) << saved.text;
    EXPECT_EQ(2, saved.stage);
    EXPECT_EQ(3, saved.level) << saved.text;
    EXPECT_EQ("", saved.checkpoint) << "saved on the map: " << saved.text;
    EXPECT_GT(saved.score, atBonus.score);
    EXPECT_EQ(atBonus.lives, saved.lives);
    const SavedGame afterBonus = saved;

    // Continued after the bonus level: the same game plays 2-3, closed in
    // its play.
    run = play(scratch, closingInPlay("adventure.gvf", 1), kAstray, "", program);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_LT(ranFrames(run.output), kAstray) << "not closed in 2-3";
    continued = afterContinue(run.output);
    ASSERT_FALSE(continued.empty()) << tail(run.output);
    EXPECT_EQ(std::string::npos, continued.find("gameClientLocal_Zarvo: StartGame"))
        << "no new game: " << tail(run.output);
    EXPECT_NE(std::string::npos, continued.find("gameClientLocal_Zarvo: PlayNextLevel")) << tail(run.output);
    EXPECT_EQ("cavern", firstMapAfterContinue(run.output)) << "2-3's map: " << tail(run.output);
    saved = savedGame(scratch.home);
    ASSERT_TRUE(saved.whole) << saved.text;
    EXPECT_EQ(2, saved.stage);
    EXPECT_EQ(3, saved.level) << saved.text;
    EXPECT_GE(saved.score, afterBonus.score);
    EXPECT_EQ(afterBonus.lives, saved.lives);
}

// The best score of the first practice map, as the player's file keeps it,
// and the level it was reached on; empty when the file keeps none.
std::vector<std::string> practiceBest(const ProgramScratch& scratch)
{
    std::smatch m;
    const std::string profile = programProfileText(scratch.home, scratch.root);
    const std::regex practice("Zarvo1_Practice_Zarvo2[\\s\\S]*?LevelRecords\\s*\\{\\s*Score = \\[ ([0-9]+),"
                              "[^\\]]*\\]\\s*Level = \\[ (-?[0-9]+),");
    if (!std::regex_search(profile, m, practice))
        return {};
    return {m[1].str(), m[2].str()};
}

// Survival, Gauntlet and Practice games saved in play go on on their map
// and at their level, with their score. A map game's best is the player's
// as soon as a level of it is won, before the game ends: the practice game
// left in its second level keeps its first level's score as the map's best.
struct ContinuedMode {
    const char* script;
    const char* mode;
    // The frames into the mode's second level; 0 where the script closes
    // the program a second into it (its second showing of play).
    int frames;
};

class ProgramContinueModes : public ::testing::TestWithParam<ContinuedMode> { };

TEST_P(ProgramContinueModes, ASavedGameOfTheModeGoesOnAtItsMapAndLevel)
{
    const ContinuedMode& mode = GetParam();
    ProgramScratch scratch(std::string("continuemode-") + mode.mode + "-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    ProgramRun run = mode.frames ? play(scratch, shippedScript(mode.script), mode.frames)
                                 : play(scratch, closingInPlay(mode.script, 2), kAstray);
    ASSERT_EQ(0, run.exitCode) << run.output;
    const SavedGame before = savedGame(scratch.home);
    ASSERT_TRUE(before.whole) << before.text;
    ASSERT_EQ("Server_Play", before.checkpoint) << before.text;
    ASSERT_GE(before.counter, 2) << "past the first level: " << before.text;
    if (std::string(mode.mode) == "Practice") {
        ASSERT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: Mode_PracticeComplete"))
            << tail(run.output);
        EXPECT_EQ(std::string::npos, run.output.find("gameClientLocal_Zarvo: Client_GameOver"));
        const std::vector<std::string> best = practiceBest(scratch);
        ASSERT_EQ(2u, best.size()) << programProfileText(scratch.home, scratch.root);
        EXPECT_GT(std::stoll(best[0]), 0) << "the first map's best score";
        EXPECT_EQ("1", best[1]) << "reached on its first level";
    }

    run = play(scratch, continuingMode(mode.script, mode.mode), kAstray);
    EXPECT_LT(ranFrames(run.output), kAstray) << "not closed in the continued game";
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::string continued = afterContinue(run.output);
    ASSERT_FALSE(continued.empty()) << tail(run.output);
    EXPECT_NE(std::string::npos, continued.find("gameClientLocal_Zarvo: GameResume")) << tail(run.output);
    EXPECT_EQ(std::string::npos, continued.find("gameClientLocal_Zarvo: StartGame")) << tail(run.output);
    const SavedGame after = savedGame(scratch.home);
    ASSERT_TRUE(after.whole) << after.text;
    EXPECT_EQ(before.stage, after.stage) << "the same map: " << after.text;
    EXPECT_GE(after.counter, before.counter) << after.text;
    EXPECT_GE(after.score, before.score) << after.text;
}

std::string modeName(const ::testing::TestParamInfo<ContinuedMode>& info)
{
    return info.param.mode;
}

// A suite each, which run beside each other.
INSTANTIATE_TEST_SUITE_P(
    Gauntlet, ProgramContinueModes, ::testing::Values(ContinuedMode {"gauntlet.gvf", "Gauntlet", 0}), modeName);
INSTANTIATE_TEST_SUITE_P(
    Survival, ProgramContinueModes, ::testing::Values(ContinuedMode {"survival.gvf", "Survival", 3000}), modeName);
INSTANTIATE_TEST_SUITE_P(
    Practice, ProgramContinueModes, ::testing::Values(ContinuedMode {"practice.gvf", "Practice", 0}), modeName);

}  // namespace
