// The screens at the end of a game, reached headless by the program playing
// itself: a won adventure (Victory, the lives bonus, a new high score and
// the table with its row lit) from a player who stands on the last level,
// a lost challenge (Game Over) and the end of a survival game. Each run is judged by the
// screens its log names, the pictures it takes and the player's file.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/fastchains.h"
#include "tests/game/program/levelwins.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

ProgramPicture drawnPicture(const fs::path& shot)
{
    ProgramPicture picture;
    EXPECT_TRUE(readProgramPicture(shot, &picture)) << shot;
    const PictureJudgement j = judgePicture(picture);
    EXPECT_GE(j.colours, 64u) << shot;
    EXPECT_LT(j.largestShare, 0.5) << shot << ": one colour covers " << j.largestShare * 100 << "%";
    return picture;
}

// The periodic pictures taken while a dialog stood open: after its opening
// and its figures' reveal, before the next dialog opened.
std::vector<fs::path> picturesWhileOpen(const fs::path& shots, const std::string& dialog)
{
    std::vector<fs::path> pictures;
    const fs::path opened = dialogShot(shots, {dialog});
    if (opened.empty())
        return pictures;
    const long from = pictureFrame(opened);
    long until = -1;
    for (const fs::directory_entry& entry : fs::directory_iterator(shots)) {
        const long frame = pictureFrame(entry.path());
        if (entry.path().filename().string().rfind("dialog_", 0) == 0 && frame > from && (until < 0 || frame < until))
            until = frame;
    }
    // A second and a half after the opening every figure is out.
    for (long frame = (from + 90 + 599) / 600 * 600; until < 0 || frame < until; frame += 600) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%06ld.png", frame);
        if (fs::exists(shots / name))
            pictures.push_back(shots / name);
        if (until < 0)
            break;
    }
    return pictures;
}

fs::path pictureWhileOpen(const fs::path& shots, const std::string& dialog)
{
    const std::vector<fs::path> pictures = picturesWhileOpen(shots, dialog);
    return pictures.empty() ? fs::path() : pictures.front();
}

// The share of pixels that differ between two pictures of one size.
double changedShare(const ProgramPicture& a, const ProgramPicture& b)
{
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 0.0;
    size_t changed = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        changed += a.pixels[i] != b.pixels[i];
    return static_cast<double>(changed) / a.pixels.size();
}

// A result dialog opens with its figures hidden and reveals them one by one:
// the picture taken while it stood open shows more than the one at its
// opening.
void expectFiguresRevealed(const fs::path& shots, const std::string& dialog)
{
    const fs::path opened = dialogShot(shots, {dialog});
    const fs::path shown = pictureWhileOpen(shots, dialog);
    ASSERT_FALSE(opened.empty()) << "no picture of " << dialog;
    ASSERT_FALSE(shown.empty()) << "no picture of " << dialog << " with its figures";
    EXPECT_GT(changedShare(drawnPicture(opened), drawnPicture(shown)), 0.005)
        << shown << " shows no more than " << opened;
}

// Bands of rows lit across most of the middle of the picture, each at least
// min rows high: a table row drawn on its gold glow, not a gold border.
int litBands(const ProgramPicture& picture, int minRows)
{
    int bands = 0, run = 0;
    for (int y = 0; y <= picture.height; ++y) {
        int lit = 0;
        for (int x = picture.width / 5; y < picture.height && x < picture.width * 4 / 5; ++x) {
            const uint32_t c = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            const int r = c >> 16, g = (c >> 8) & 0xff, b = c & 0xff;
            lit += r >= 120 && r > b + 50 && g > b + 20;
        }
        if (y < picture.height && lit * 2 > picture.width * 3 / 5) {
            ++run;
            continue;
        }
        bands += run >= minRows;
        run = 0;
    }
    return bands;
}

// The program plays an autoplay script (a path from the program's folder)
// from the title, taking its pictures.
ProgramRun playScriptFile(
    const ProgramScratch& scratch, const std::string& script, int frames, const std::string& program = ZARVO2_PROGRAM)
{
    return runProgram("-iphone -autoplay-script '" + script + "' -fixedstep -nodraw -frames " + std::to_string(frames) +
            " -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string(), kProgramStallSeconds, program);
}

// One of the shipped scripts.
ProgramRun playScript(const ProgramScratch& scratch, const std::string& script, int frames)
{
    return playScriptFile(scratch, "data/scripts/autoplay/" + script, frames);
}

// The same, the program closed once the mode's map comes back after the
// game: the map's one step starts the game, the next closes (the challenge's
// map is left as its Start is pressed).
ProgramRun playScriptBackToTheMap(const ProgramScratch& scratch, const std::string& script, const std::string& map,
    int frames, const std::string& program)
{
    const fs::path file = scratch.root / script;
    writeText(file, withStepsAfter(shippedScript(script), map, {{"Command", "Close", 0.5}}));
    return playScriptFile(scratch, file.string(), frames, program);
}

void expectNoErrors(const std::string& output)
{
    const std::vector<std::string> errors = programErrorLines(output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
}

const std::regex kSummary("autoplay: levels (\\d+) won (\\d+) lost (\\d+) shots (\\d+) collapses (\\d+) score (\\d+)");

// The player left the last level of Easy for the stage map: the next
// adventure starts on it. The screens after it are what is looked at, not
// how the level is played: its levels end at their first match.
void writePlayerOnTheLastLevel(const ProgramScratch& scratch)
{
    writeOnePlayer(scratch.home,
        adventureRecord("      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n"
                        "      }\n"
                        "      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n      Resume = true\n") +
            kLevelsEndAtTheFirstMatch);
}

TEST(ProgramEndScreens, AnAdventureWonOnItsLastLevelShowsVictoryTheLivesBonusAndTheNewHighScore)
{
    const ProgramScratch scratch("zarvo2-ending-won-" + std::to_string(getpid()));
    writePlayerOnTheLastLevel(scratch);
    writeSoundOff(scratch.home);
    // The next game's first level loads about frame 5400 (a fixed step plays
    // the same game on any machine), where the program closes as its intro
    // shows; the frames, 600 beyond, only bound a run that went astray.
    // The table stays 12.5 s, so the last picture taken while it shows
    // (frame 4800) comes before it starts to leave.
    const fs::path script = scratch.root / "ending.gvf";
    writeText(script,
        withNodeOf(closingAtVisit(shippedScript("ending.gvf"), "Client_LevelIntro", 2, 0.0), "Client_HighScores",
            {{"Trigger", "OK", 12.5}}));
    const ProgramRun run = playScriptFile(scratch, script.string(), 6000);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    EXPECT_LT(ranFrames(run.output), 6000) << "not closed in the next game";

    EXPECT_TRUE(reachedInOrder(programScreens(run.output),
        {"Client_Play", "Client_LevelComplete", "Client_GameOverWin", "Client_GameWin", "Client_GameWin_LivesBonus",
            "Client_HighScoreNew", "Client_HighScores", "MainMenu"}));
    expectNoErrors(run.output);

    for (const char* dialog : {"gamewon", "highscorenew"}) {
        const fs::path shot = dialogShot(scratch.shots, {dialog});
        ASSERT_FALSE(shot.empty()) << "no picture of " << dialog;
        drawnPicture(shot);
    }
    expectFiguresRevealed(scratch.shots, "livesbonus");

    // The table: the new entry's row alone glows, as it opens and still
    // in every picture taken while it shows (the first comes 1.5 s or more
    // after the opening, when a single fade would long be over).
    const fs::path table = dialogShot(scratch.shots, {"highscores"});
    ASSERT_FALSE(table.empty()) << "no picture of the high scores";
    const std::vector<fs::path> later = picturesWhileOpen(scratch.shots, "highscores");
    ASSERT_FALSE(later.empty()) << "no picture of the high scores after their opening";
    std::vector<fs::path> shots = later;
    shots.insert(shots.begin(), table);
    for (const fs::path& shot : shots) {
        const ProgramPicture picture = drawnPicture(shot);
        EXPECT_EQ(1, litBands(picture, picture.height / 40)) << shot;
    }

    // The game's score heads the player's own table.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.output, summary, kSummary)) << "no autoplay summary";
    EXPECT_GE(std::stol(summary[2]), 1) << "no level won";
    const std::string player = programProfileText(scratch.home, scratch.root);
    std::smatch best;
    ASSERT_TRUE(std::regex_search(player, best, std::regex("Zarvo1_Adventure_Zarvo2[^}]*Score = \\[ (\\d+)i64")))
        << player.substr(0, 2000);
    // The run's summary counts the next game begun after the menu too.
    EXPECT_GT(std::stoll(best[1]), 0);
    EXPECT_LE(std::stoll(best[1]), std::stoll(summary[6]));

    // The won game left no place to resume: the next one, begun from the
    // menu, starts at the first level, not on the level just won.
    std::vector<std::string> loaded;
    const std::regex level("init_loadLevelCb\\(\\): level (\\d+-\\d+)\\.");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), level), end; it != end; ++it)
        loaded.push_back((*it)[1].str());
    ASSERT_GE(loaded.size(), 2u) << tail(run.output);
    EXPECT_EQ("4-6", loaded.front());
    EXPECT_EQ("1-1", loaded.back());
}

// The games the player won at Easy in the second level set, as the player's
// file counts them; -1 when it does not say.
long wonAtEasy(const ProgramScratch& scratch)
{
    std::smatch won;
    const std::string player = programProfileText(scratch.home, scratch.root);
    return std::regex_search(player, won, std::regex("General\\s*\\{[^}]*S11 = (\\d+)")) ? std::stol(won[1]) : -1;
}

TEST(ProgramClosedVictory, AWonGameClosedOnItsVictoryEndsAtOnceAndCountsOnceWhenContinued)
{
    const ProgramScratch scratch("zarvo2-ending-closed-" + std::to_string(getpid()));
    writePlayerOnTheLastLevel(scratch);
    // Closed on the Victory screen, shown from about frame 1850 to 2550: the
    // screen has no menu to save from, and the program ends without waiting.
    ProgramRun run = playScript(scratch, "ending.gvf", 2200);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"Client_GameOverWin", "Client_GameWin"}))
        << tail(run.output);
    EXPECT_EQ(std::string::npos, run.output.find("did not end within")) << tail(run.output);
    EXPECT_EQ(1, wonAtEasy(scratch));

    // Continued twice, the game comes back to its victory each time; the
    // second time it finishes with the lives bonus and the high scores.
    for (const int frames : {900, 1700}) {
        SCOPED_TRACE(frames);
        run =
            runProgram("-iphone -autoplay -fixedstep -nodraw -frames " + std::to_string(frames), scratch.home.string());
        ASSERT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_TRUE(reachedInOrder(programScreens(run.output), {"GameResume", "Client_GameOverWin", "Client_GameWin"}))
            << tail(run.output);
        EXPECT_EQ(std::string::npos, run.output.find("did not end within")) << tail(run.output);
        EXPECT_EQ(1, wonAtEasy(scratch));
    }
    EXPECT_TRUE(reachedInOrder(programScreens(run.output), {"Client_GameWin_LivesBonus", "Client_HighScoreNew"}))
        << tail(run.output);
    const std::string player = programProfileText(scratch.home, scratch.root);
    std::smatch best;
    ASSERT_TRUE(std::regex_search(player, best, std::regex("Zarvo1_Adventure_Zarvo2[^}]*Score = \\[ (\\d+)i64, 0i64")))
        << player.substr(0, 2000);
    EXPECT_GT(std::stoll(best[1]), 0) << "one entry in the table";
}

// ProgramClosedVictory above, ProgramOtherEndScreens and ProgramSurvivalEnd:
// the closed game and the ends of the other modes, suites of their own that
// run beside the adventure's.
TEST(ProgramOtherEndScreens, AChallengeLostEndsInTheGameOverAndGoesBackToItsMap)
{
    const ProgramScratch scratch("zarvo2-ending-lost-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    // The lost levels are what leads there, not how they are played: the
    // chains rush to their ends. Back on the map about frame 3700; the
    // frames only bound a run that went astray.
    const fs::path program = fastChainsProgram();
    ASSERT_FALSE(program.empty());
    const ProgramRun run =
        playScriptBackToTheMap(scratch, "challenge_ending.gvf", "StageMap_Challenge", 6500, program.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    // Every life lost: the Game Over, the high-score test (a score below the
    // table's sixth place is not entered) and the challenge's map again.
    EXPECT_TRUE(reachedInOrder(programScreens(run.output),
        {"StageMap_Challenge", "Client_LevelLost", "Client_GameOver", "Client_HighScoreTest", "StageMap_Challenge"}));
    expectNoErrors(run.output);
    const fs::path shot = pictureWhileOpen(scratch.shots, "gameover");
    ASSERT_FALSE(shot.empty()) << "no picture of the Game Over after its opening";
    drawnPicture(shot);
}

TEST(ProgramSurvivalEnd, ASurvivalGameEndsInItsResults)
{
    const ProgramScratch scratch("zarvo2-ending-survival-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    const ProgramRun run = playScript(scratch, "survival_ending.gvf", 5500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    // The game ends with the results and the high-score test, back on the
    // map selection for the next.
    EXPECT_TRUE(reachedInOrder(programScreens(run.output),
        {"StageMap_Survival", "Client_Play", "Mode_SurvivalComplete", "Client_HighScoreTest", "StageMap_Survival"}));
    expectNoErrors(run.output);
    expectFiguresRevealed(scratch.shots, "survivalcomplete");
}

}  // namespace
