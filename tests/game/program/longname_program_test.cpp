// A name of the longest length a player may give, accents and all, stays
// inside every box it is shown in, in English and in French: the same
// walk through the menus is played with a short name and with the long
// one, and wherever the two pictures differ must lie inside the name's box.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/namebox.h"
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

// Each screen stays up this long: the periodic pictures (one every 600
// frames of 1/60 s) catch each of them at least once after its fade.
const double kHold = 14.0;
const int kFade = 120;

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
// practice's map selection; then the adventure's last level, played to the
// high scores.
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
        node("GamePaused", {{"Command", "Continue", 1.0}}) +
        node("Client_HighScores", {{"Command", "Nothing", 100000.0}});
}

// Past the last screen's picture.
const char* const kFrames = "12000";

// A run of the walk for one player's name in one language.
struct NamedRun {
    NamedRun(const std::string& tag, const std::string& name, const char* language)
        : scratch("zarvo2-longname-" + tag + "-" + std::to_string(getpid()))
    {
        // A practice best on the first map: the map selection shows its
        // holder. The adventure stands on its last level: a win there puts
        // the name into the high scores.
        std::string scores = "12345", levels = "3";
        for (int map = 1; map < 25; ++map)
            scores += ", 0", levels += ", -1";
        writeOnePlayer(scratch.home,
            "   Zarvo1_Practice_Zarvo2\n   {\n      LevelRecords\n      {\n         Score = [ " + scores +
                " ]\n         Level = [ " + levels + " ]\n      }\n   }\n" +
                adventureRecord(
                    "      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n"
                    "      }\n      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n"
                    "      Resume = true\n"));
        // The player's name as the file holds it.
        std::string list = readText(scratch.home / "profiles.gvf");
        const std::string stock = "T( \"Player\" )";
        list.replace(list.find(stock), stock.size(), "T( \"" + name + "\" )");
        writeText(scratch.home / "profiles.gvf", list);
        const fs::path script = scratch.root / "script.gvf";
        std::ofstream(script) << walkScript();
        // The language comes from the environment the program starts in.
        const char* before = std::getenv("LANGUAGE");
        const std::string kept = before ? before : "";
        setenv("LANGUAGE", language, 1);
        process = std::make_unique<ProgramProcess>("-autoplay-script '" + script.string() +
                "' -fixedstep -nodraw -frames " + kFrames + " -screenshots '" + scratch.shots.string() + "'",
            scratch.home, scratch.root / "output.txt");
        if (before)
            setenv("LANGUAGE", kept.c_str(), 1);
        else
            unsetenv("LANGUAGE");
    }

    ProgramScratch scratch;
    std::unique_ptr<ProgramProcess> process;
};

// The frames at which dialogs opened, in order.
std::vector<std::pair<long, std::string>> openings(const fs::path& shots)
{
    std::vector<std::pair<long, std::string>> opened;
    for (const fs::directory_entry& entry : fs::directory_iterator(shots)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("dialog_", 0) != 0 || file.size() < 12)
            continue;
        const size_t name = file.find('_', 7);
        opened.emplace_back(pictureFrame(entry.path()), file.substr(name + 1, file.size() - name - 5));
    }
    std::sort(opened.begin(), opened.end());
    return opened;
}

// The periodic picture taken while the dialog had stood, its fade over,
// the first time it opened; empty when none was.
fs::path steadyShot(const fs::path& shots, const std::string& dialog)
{
    const std::vector<std::pair<long, std::string>> opened = openings(shots);
    for (size_t i = 0; i < opened.size(); ++i) {
        if (opened[i].second != dialog)
            continue;
        const long until = i + 1 < opened.size() ? opened[i + 1].first : 1L << 30;
        for (long frame = (opened[i].first + kFade + 599) / 600 * 600; frame < until; frame += 600) {
            char file[32];
            std::snprintf(file, sizeof(file), "frame_%06ld.png", frame);
            if (fs::exists(shots / file))
                return shots / file;
        }
        return {};
    }
    return {};
}

TEST(LongNameProgram, ALongestNameStaysInsideEveryBoxInEnglishAndFrench)
{
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        NamedRun shortRun(std::string(language) + "-short", kShortName, language);
        NamedRun longRun(std::string(language) + "-long", kLongName, language);
        for (NamedRun* run : {&shortRun, &longRun}) {
            ASSERT_EQ(0, run->process->waitForEnd()) << tail(run->process->log());
            const std::vector<std::string> errors = programErrorLines(run->process->log());
            EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
        }
        for (const NameBox& screen : nameBoxes()) {
            SCOPED_TRACE(screen.dialog);
            const fs::path shortShot = steadyShot(shortRun.scratch.shots, screen.dialog);
            const fs::path longShot = steadyShot(longRun.scratch.shots, screen.dialog);
            ASSERT_FALSE(shortShot.empty()) << "no steady picture of the screen\n" << tail(shortRun.process->log());
            // The same walk: the same frames, the same moment of every animation.
            ASSERT_EQ(shortShot.filename(), longShot.filename());
            ProgramPicture shortPicture, longPicture;
            ASSERT_TRUE(readProgramPicture(shortShot, &shortPicture)) << shortShot;
            ASSERT_TRUE(readProgramPicture(longShot, &longPicture)) << longShot;
            ASSERT_EQ(shortPicture.pixels.size(), longPicture.pixels.size());
            const NameBoxDifferences d = nameBoxDifferences(shortPicture, longPicture, screen.box);
            // The long name shows, and all of it within the box.
            EXPECT_GT(d.inside, 200) << longShot << " does not show the long name";
            EXPECT_EQ(0, d.outside) << longShot << ": the name runs out of its box within x " << d.left << "-"
                                    << d.right << ", y " << d.top << "-" << d.bottom;
        }
    }
}

}  // namespace longname
