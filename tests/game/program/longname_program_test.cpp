// A name of the longest length a player may give, accents and all, stays
// inside every box it is shown in, in English and in French: the same
// walk through the menus is played with a short name and with the long
// one, and wherever the two pictures differ must lie inside the name's box.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/namebox.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

// Named: the folder's tests build as one unit.
namespace longname {

namespace fs = std::filesystem;

// 24 characters, the most a name may hold, two of them accented.
const char* const kLongName = "Zoé Grandchamp-Lefèvre M";
const char* const kShortName = "Zoé";

// A screen that shows the player's name, and the box (left, top, right,
// bottom of the 1024 x 768 interface) the name must keep inside.
struct NameBox {
    const char* dialog;  // its pictures are "dialog_<frame>_<dialog>.png"
    std::vector<int> box;
};

// Each screen stays up past its picture, which is taken once its fade is
// over.
const double kHold = 1.5;

const std::vector<NameBox>& nameBoxes()
{
    static const std::vector<NameBox> boxes = {
        {"mainmenu", {284, 340, 740, 380}},  // within the panel's gold frame
        {"profiles", {334, 200, 690, 250}},  // the first entry's bar
        {"profile_delete", {276, 300, 748, 380}},  // within the question's frame
        {"profile_stats", {244, 182, 780, 224}},  // within the statistics' frame
        {"mapselect", {155, 580, 869, 622}},  // the player's and the best's, within the frame
        {"highscores", {316, 150, 592, 600}},  // the names' column: the scores stand right of it
    };
    return boxes;
}

// Main menu: Players, its delete question and back; Statistics; the
// practice's map selection; then the adventure's last level, won, and the
// high scores, where the run ends.
std::string walkScript()
{
    return node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu",
            {{"Trigger", "Profiles", kHold}, {"Trigger", "Statistics", 1.0}, {"Trigger", "Adventure", 1.0}}) +
        node("Profile_Manage", {{"Trigger", "Delete", kHold}, {"Command", "Cancel", 1.0}}) +
        node("Profile_Delete", {{"Command", "Cancel", kHold}}) + node("Statistics", {{"Command", "Back", kHold}}) +
        node("ModeSelect", {{"Trigger", "Practice", 1.0}, {"Trigger", "Adventure", 1.0}}) +
        node("StageMap_Practice", {{"Command", "Back", kHold}}) + node("DifficultySelect", {{"Trigger", "Easy", 1.0}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}}) +
        node("InstructionsNG", {{"Trigger", "Play", 1.0}}) + node("Client_LevelComplete", {{"Trigger", "OK", 1.0}}) +
        node("Client_GameWin", {{"Trigger", "Done", 1.0}}) +
        node("Client_GameWin_Challenge_Unlocked", {{"Trigger", "OK", 1.0}}) +
        node("Client_GameWin_LivesBonus", {{"Trigger", "OK", 1.0}}) + node("Client_RankUp", {{"Trigger", "OK", 1.0}}) +
        node("Client_HighScoreNew", {{"Trigger", "OK", 1.0}}) + node("Dialog_RateApp", {{"Trigger", "NoThanks", 1.0}}) +
        node("GamePaused", {{"Command", "Continue", 1.0}}) + node("Client_HighScores", {{"Command", "Close", kHold}});
}

// The practice's best on the first map (the map selection shows its
// holder), and the adventure on its last level: a win there puts the name
// into the high scores.
std::string walkRecords()
{
    std::string scores = "12345", levels = "3";
    for (int map = 1; map < 25; ++map)
        scores += ", 0", levels += ", -1";
    return "   Zarvo1_Practice_Zarvo2\n   {\n      LevelRecords\n      {\n         Score = [ " + scores +
        " ]\n         Level = [ " + levels + " ]\n      }\n   }\n" +
        adventureRecord("      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n"
                        "      }\n      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n"
                        "      Resume = true\n");
}

// The program whose last adventure level is won after a few balls: the way
// to the high scores need not play it whole. Packed once for every run.
fs::path quickLastLevelProgram()
{
    const fs::path packed = madeOnce("quick-last-level", [](const fs::path& folder) {
        const fs::path data = folder / "data";
        fs::copy(fs::path(ZARVO_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
        fs::remove_all(data / "locale");
        const fs::path level = data / "levels" / "adventure_zarvo_2" / "level_4_6.lvl";
        std::string text = readText(level);
        const std::string key = "WinCondition = ";
        const size_t at = text.find(key);
        if (at == std::string::npos)
            return false;
        text.replace(at + key.size(), text.find('\n', at) - at - key.size(), "8");
        writeText(level, text);
        const bool made = packProgramCopy(data, folder / "run");
        std::error_code ec;
        fs::remove_all(data, ec);
        return made;
    });
    return packed.empty() ? fs::path() : packed / "run" / "zarvo2";
}

// The folder of each language's strings: "en" → "english".
const char* languageFolder(const std::string& language)
{
    return language == "fr" ? "french" : "english";
}

// The built program in folder, with the built data and languages but the
// language's default player name made name: the game offers that name as a
// first player is made. → the program's path there, empty when not made.
fs::path programNamingPlayers(const fs::path& folder, const std::string& name, const std::string& language)
{
    const fs::path built = fs::path(ZARVO2_PROGRAM).parent_path();
    fs::create_directories(folder / "locale");
    // The program finds its data and languages beside itself: a link to the
    // built file, or a copy where no link can be made.
    std::error_code linked;
    fs::create_hard_link(ZARVO2_PROGRAM, folder / "zarvo2", linked);
    if (linked)
        fs::copy_file(ZARVO2_PROGRAM, folder / "zarvo2");
    fs::copy_file(built / "info.gvf", folder / "info.gvf");
    fs::create_symlink(built / "data.qzz", folder / "data.qzz");
    const std::string own = languageFolder(language);
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "locale"))
        if (entry.path().extension() == ".qzz" && entry.path().stem() != own)
            fs::create_symlink(entry.path(), folder / "locale" / entry.path().filename());
    const fs::path strings = folder / "strings" / own;
    fs::create_directories(strings);
    std::string text = readText(fs::path(ZARVO_SOURCE_DIR) / "data" / "locale" / own / "strings.gvf");
    const std::string key = "String \"DEFAULT_PROFILE\" \"";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size();
    text.replace(from, text.find('"', from) - from, name);
    writeText(strings / "strings.gvf", text);
    const std::string pack = std::string("'") + QZZ_TOOL + "' pack '" + strings.string() + "' '" +
        (folder / "locale" / (own + ".qzz")).string() + "' > /dev/null 2>&1";
    return std::system(pack.c_str()) == 0 ? folder / "zarvo2" : fs::path();
}

// A run for one player's name in one language: the player's file holds body
// (deleted: the player was deleted, its file kept), and the run follows the
// script, taking pictures.
struct NamedRun {
    NamedRun(const std::string& tag, const std::string& name, const char* language, const std::string& body,
        const std::string& script, bool deleted = false, const fs::path& walking = fs::path())
        : scratch("zarvo2-longname-" + tag + "-" + std::to_string(getpid()))
    {
        writeOnePlayer(scratch.home, body);
        // The player's name as the file holds it.
        std::string list = readText(scratch.home / "profiles.gvf");
        const std::string stock = "T( \"Player\" )";
        list.replace(list.find(stock), stock.size(), "T( \"" + name + "\" )");
        writeText(scratch.home / "profiles.gvf", list);
        if (deleted) {
            const fs::path file = scratch.home / "profiles" / "1.gvf";
            std::string player = readText(file);
            const std::string enabled = "Enabled = true";
            player.replace(player.find(enabled), enabled.size(), "Enabled = false");
            writeText(file, player);
        }
        // The program to walk with, or else the built one naming the players.
        const std::string program =
            walking.empty() ? programNamingPlayers(scratch.root / "run", name, language).string() : walking.string();
        if (program.empty())
            return;
        const fs::path file = scratch.root / "script.gvf";
        std::ofstream(file) << script;
        // The language comes from the environment the program starts in.
        const char* before = std::getenv("LANGUAGE");
        const std::string kept = before ? before : "";
        setenv("LANGUAGE", language, 1);
        // The frames only bound a run that went astray: the script ends it.
        process = std::make_unique<ProgramProcess>("-autoplay-script '" + file.string() +
                "' -fixedstep -nodraw -frames 12000 -screenshots '" + scratch.shots.string() + "'",
            scratch.home, scratch.root / "output.txt", program);
        if (before)
            setenv("LANGUAGE", kept.c_str(), 1);
        else
            unsetenv("LANGUAGE");
    }

    ProgramScratch scratch;
    std::unique_ptr<ProgramProcess> process;
};

// A short name's run and a long one's, ended cleanly, their pictures of
// each screen compared: the same frames, the same moment of every
// animation, so wherever they differ is the name, all of it inside its box.
void expectNamesInsideBoxes(NamedRun& shortRun, NamedRun& longRun, const std::vector<NameBox>& boxes)
{
    for (NamedRun* run : {&shortRun, &longRun}) {
        ASSERT_TRUE(run->process) << "the program was not set up";
        ASSERT_EQ(0, run->process->waitForEnd()) << tail(run->process->log());
        const std::vector<std::string> errors = programErrorLines(run->process->log());
        EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
        const long ran = ranFrames(run->process->log());
        EXPECT_TRUE(ran > 0 && ran < 12000) << "not ended by its script\n" << tail(run->process->log());
    }
    for (const NameBox& screen : boxes) {
        SCOPED_TRACE(screen.dialog);
        const fs::path shortShot = dialogShot(shortRun.scratch.shots, {screen.dialog});
        const fs::path longShot = dialogShot(longRun.scratch.shots, {screen.dialog});
        ASSERT_FALSE(shortShot.empty()) << "no picture of the screen\n" << tail(shortRun.process->log());
        // Each taken as long after its own screen opened: the moment of every
        // animation alike, though a level's saves may move the frame itself.
        ASSERT_FALSE(longShot.empty()) << "no picture of the screen\n" << tail(longRun.process->log());
        ProgramPicture shortPicture, longPicture;
        ASSERT_TRUE(readProgramPicture(shortShot, &shortPicture)) << shortShot;
        ASSERT_TRUE(readProgramPicture(longShot, &longPicture)) << longShot;
        ASSERT_EQ(shortPicture.pixels.size(), longPicture.pixels.size());
        const NameBoxDifferences d = nameBoxDifferences(shortPicture, longPicture, screen.box);
        // The long name shows, and all of it within the box.
        EXPECT_GT(d.inside, 200) << longShot << " does not show the long name";
        EXPECT_EQ(0, d.outside) << longShot << ": the name runs out of its box within x " << d.left << "-" << d.right
                                << ", y " << d.top << "-" << d.bottom;
    }
}

TEST(LongNameProgram, ALongestNameStaysInsideEveryBoxInEnglishAndFrench)
{
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        const fs::path program = quickLastLevelProgram();
        ASSERT_FALSE(program.empty());
        NamedRun shortRun(
            std::string(language) + "-short", kShortName, language, walkRecords(), walkScript(), false, program);
        NamedRun longRun(
            std::string(language) + "-long", kLongName, language, walkRecords(), walkScript(), false, program);
        expectNamesInsideBoxes(shortRun, longRun, nameBoxes());
    }
}

// A player deleted and the same name given again: the game asks whether to
// bring the player back, the name inside the question. The name is given
// without typing: the first start without a player makes one under the
// default name, which these runs' strings make the deleted player's. A
// suite of its own, which runs beside the one above.
TEST(LongNameRestoreProgram, ALongestNameStaysInsideTheRestoreQuestionInEnglishAndFrench)
{
    const std::string script =
        node("Title", {{"Trigger", "Start", 1.0}}) + node("Profile_Restore", {{"Command", "Close", kHold}});
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        NamedRun shortRun(std::string(language) + "-restore-short", kShortName, language, "", script, true);
        NamedRun longRun(std::string(language) + "-restore-long", kLongName, language, "", script, true);
        expectNamesInsideBoxes(shortRun, longRun, {{"profile_restore", {276, 300, 748, 380}}});
    }
}

}  // namespace longname
