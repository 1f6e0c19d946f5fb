// The whole road of the game, played by the program itself: title, main
// menu, Adventure, a level to its end and its result, headless with a fixed
// frame step, judged by its summary, its profile files, its log and the
// pictures it takes. Autoplay plays the Easy adventure's script: this run is
// that script's (the other modes' scripts are ProgramModes').
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The sum of every "name = [ a, b, ... ]" array of a GVF text.
long sumOfArrays(const std::string& text, const std::string& name)
{
    long sum = 0;
    const std::regex line("\\b" + name + " = \\[([^\\]]*)\\]");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        std::istringstream values((*it)[1].str());
        for (std::string value; std::getline(values, value, ',');)
            sum += std::strtol(value.c_str(), nullptr, 10);
    }
    return sum;
}

// The screen the picture of a dialog shows is drawn art.
void expectDrawn(const fs::path& shots, const std::vector<std::string>& dialogs)
{
    const fs::path shot = dialogShot(shots, dialogs);
    ASSERT_FALSE(shot.empty()) << "no picture of " << dialogs.front();
    ProgramPicture picture;
    ASSERT_TRUE(readProgramPicture(shot, &picture)) << shot;
    const PictureJudgement j = judgePicture(picture);
    EXPECT_GE(j.colours, 64u) << shot;
    EXPECT_LT(j.largestShare, 0.5) << shot << ": one colour covers " << j.largestShare * 100 << "%";
}

// The text form of the one profile in the documents folder.
std::string profileText(const fs::path& home, const fs::path& scratch)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(home / "profiles")) {
        const fs::path text = scratch / "profile.txt";
        const std::string convert = std::string("'") + GVF_TOOL + "' text '" + entry.path().string() + "' '" +
            text.string() + "' > /dev/null 2>&1";
        if (std::system(convert.c_str()) != 0)
            return {};
        return readText(text);
    }
    return {};
}

// The first value of "name = [ ... ]" or "name = value" in a GVF text; -1
// when it is not there.
long long firstValue(const std::string& text, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\\b" + name + " = \\[? *(-?\\d+)")))
        return -1;
    return std::stoll(m[1]);
}

TEST(ProgramRoad, AutoplayPlaysFromTheTitleThroughALevelToItsResult)
{
    const ProgramScratch scratch("zarvo2-road-" + std::to_string(getpid()));
    const fs::path& home = scratch.home;
    const fs::path& shots = scratch.shots;

    // The program closes at the first level's result (about frame 3600);
    // the frames only bound a run that went astray.
    const fs::path script = scratch.root / "adventure.gvf";
    writeText(script,
        closingAt(shippedScript("adventure.gvf"), {"Client_LevelComplete", "Client_LevelLost", "Client_GameOver"}));
    const ProgramRun run = runProgram("-iphone -autoplay -autoplay-script '" + script.string() +
            "' -fixedstep -nodraw -frames 6000 -screenshots '" + shots.string() + "'",
        home.string());
    ASSERT_EQ(0, run.exitCode) << run.output.substr(run.output.size() > 8000 ? run.output.size() - 8000 : 0);

    // The summary: levels played, an end reached, shots and a collapse.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.output, summary,
        std::regex("autoplay: levels (\\d+) won (\\d+) lost (\\d+) shots (\\d+) "
                   "collapses (\\d+) score (\\d+)")))
        << "no autoplay summary";
    const long levels = std::stol(summary[1]), won = std::stol(summary[2]), lost = std::stol(summary[3]);
    const long shotsFired = std::stol(summary[4]), collapses = std::stol(summary[5]);
    EXPECT_GE(levels, 1);
    EXPECT_GE(won + lost, 1) << "no level ended";
    EXPECT_GE(shotsFired, 1);
    EXPECT_GE(collapses, 1);

    // The profile folder keeps the results: the level records' wins and
    // losses, read through the text form of the profile files.
    long wins = 0, losses = 0;
    ASSERT_TRUE(fs::is_directory(home / "profiles"));
    for (const fs::directory_entry& entry : fs::directory_iterator(home / "profiles")) {
        const fs::path text = scratch.root / (entry.path().filename().string() + ".txt");
        const std::string convert = std::string("'") + GVF_TOOL + "' text '" + entry.path().string() + "' '" +
            text.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(0, std::system(convert.c_str())) << entry.path();
        wins += sumOfArrays(readText(text), "Wins");
        losses += sumOfArrays(readText(text), "Losses");
    }
    EXPECT_EQ(won, wins) << "won levels kept in the profile";
    EXPECT_EQ(lost, losses) << "lost levels kept in the profile";

    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    // Every text, rank and state the adventure's data names exists.
    for (const char* missing : {"not found", "missing update function"}) {
        const size_t at = run.output.find(missing);
        EXPECT_EQ(std::string::npos, at) << run.output.substr(at > 200 ? at - 200 : 0, 300);
    }

    // The title, the menus on the way, the stage map, the play field and a
    // result are drawn.
    for (const std::vector<std::string>& screen :
        std::vector<std::vector<std::string>> {{"splash"}, {"mainmenu"}, {"modeselect"}, {"difficulty"},
            {"stagemap_adventure"}, {"game"}, {"levelcomplete", "levellost", "gameover"}})
        expectDrawn(shots, screen);
}

// A copy of the program whose data archive holds a one-level adventure on
// Easy: a short first level and no further levels or stages, packed with the
// game's own art; the language archives are the game's.
bool packShortAdventure(const fs::path& scratch, const fs::path& folder)
{
    const fs::path data = scratch / "data";
    fs::copy(fs::path(ZARVO_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
    fs::remove_all(data / "locale");
    for (const char* level : {"level_1_2", "level_1_3", "level_1_4", "level_1_5", "level_1_6", "level_1_7", "level_2_1",
             "level_2_2", "level_2_3"})
        fs::remove(data / "levels" / "adventure_zarvo_2" / (std::string(level) + ".lvl"));
    std::string text = readText(data / "levels" / "adventure_zarvo_2" / "level_1_1.lvl");
    text = std::regex_replace(text, std::regex("WinCondition = \\d+"), "WinCondition = 12");
    std::ofstream(data / "levels" / "adventure_zarvo_2" / "level_1_1.lvl", std::ios::trunc) << text;
    text = readText(data / "levels" / "difficulty.gvf");
    // Easy's block comes first.
    text = std::regex_replace(
        text, std::regex("FinalStage = \\d+"), "FinalStage = 1", std::regex_constants::format_first_only);
    std::ofstream(data / "levels" / "difficulty.gvf", std::ios::trunc) << text;
    return packProgramCopy(data, folder);
}

// The last level won, the game is won: the ending, the lives bonus, the rank
// and the high scores, back to the main menu and into a new game; the won
// game is kept for the next start. A suite of its own, which runs beside
// the road's.
TEST(ProgramRoadToTheWin, AutoplayWinsTheGameAndComesBackToTheMenu)
{
    const ProgramScratch scratch("zarvo2-ending-" + std::to_string(getpid()));
    const fs::path& root = scratch.root;
    const fs::path& home = scratch.home;
    const fs::path& shots = scratch.shots;
    const fs::path folder = root / "run";
    ASSERT_TRUE(packShortAdventure(root, folder));

    // The default script, closed half a second into the second play: the
    // new game's, which plays from about frame 4400 (the fixed step plays the
    // same game on any machine). A run that lost a level on the way needed
    // about 5000 frames to be back in a new game: the frames, 1000 beyond,
    // only bound a run that went astray.
    const fs::path script = root / "adventure.gvf";
    writeText(script, closingAtVisit(shippedScript("adventure.gvf"), "Client_Play", 2, 0.5));
    ProgramRun run = runProgram("-iphone -autoplay -autoplay-script '" + script.string() +
            "' -fixedstep -nodraw -frames 6000 -screenshots '" + shots.string() + "'",
        home.string(), kProgramStallSeconds, (folder / "zarvo2").string());
    ASSERT_EQ(0, run.exitCode) << run.output.substr(run.output.size() > 8000 ? run.output.size() - 8000 : 0);
    EXPECT_LT(ranFrames(run.output), 6000) << "not closed in the new game";
    const std::vector<std::string> seen = programScreens(run.output);
    auto reached = [&](const std::string& screen, size_t from) {
        return static_cast<size_t>(
            std::find(seen.begin() + static_cast<long>(std::min(from, seen.size())), seen.end(), screen) -
            seen.begin());
    };
    const size_t won = reached("Client_GameWin", 0);
    std::string path;
    for (const std::string& screen : seen)
        path += screen + " ";
    ASSERT_LT(won, seen.size()) << "the game was not won: " << path;
    const size_t bonus = reached("Client_GameWin_LivesBonus", won);
    const size_t table = reached("Client_HighScores", bonus);
    const size_t menu = reached("MainMenu", table);
    EXPECT_LT(bonus, seen.size());
    EXPECT_LT(table, seen.size()) << "the first game's score places in the table";
    EXPECT_LT(menu, seen.size()) << "back to the main menu";
    EXPECT_LT(reached("Client_Play", menu), seen.size()) << "and into a new game";
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    for (const char* dialog : {"gamewon", "livesbonus", "highscores"})
        expectDrawn(shots, {dialog});

    // The next start finds the won game counted in the player's level set and
    // its score at the head of the player's own table.
    run = runProgram(
        "-iphone -fixedstep -nodraw -frames 300", home.string(), kProgramStallSeconds, (folder / "zarvo2").string());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::string text = profileText(home, root);
    const long long set = firstValue(text, "LevelSet");
    ASSERT_TRUE(set >= 0 && set <= 2) << set;
    // The new game may be won too before the run's last frame.
    const long long wins = std::count(seen.begin(), seen.end(), std::string("Client_GameWin"));
    EXPECT_EQ(wins, firstValue(text, "S" + std::to_string(3 + 4 * set))) << "games won on Easy";
    EXPECT_GT(firstValue(text, "Score"), 0) << "the best adventure score";
}

}  // namespace
