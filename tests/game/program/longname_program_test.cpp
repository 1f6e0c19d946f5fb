// A name of the longest length a player may give, accents and all, stays
// inside every box it is shown in, in English and in French: the same
// walk through the menus, or the same start with the same damaged files,
// is played with short names and with long ones, and wherever the two
// pictures differ must lie inside the name's boxes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/runtime/profilelisttext.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/failingdisk.h"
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

// A screen that shows the player's name, and the boxes (left, top, right,
// bottom of the 1024 x 768 interface) the name must keep inside, each of
// which shows it.
struct NameBox {
    const char* dialog;  // its pictures are "dialog_<frame>_<dialog>.png"
    std::vector<std::vector<int>> boxes;
};

// A screen's picture is taken half a second after it opens: each screen
// whose picture is compared stays up a quarter of a second past it. The
// others go on a quarter of a second after they stand still (a script's
// wait starts once its screen has moved in): their frames cost time and
// show nothing the tests look at.
const double kHold = 0.75;
const double kGoOn = 0.25;

const std::vector<NameBox>& nameBoxes()
{
    static const std::vector<NameBox> boxes = {
        {"mainmenu", {{284, 340, 740, 380}}},  // within the panel's gold frame
        {"profiles", {{334, 200, 690, 250}}},  // the first entry's bar
        {"profile_delete", {{276, 300, 748, 380}}},  // within the question's frame
        {"profile_stats", {{244, 182, 780, 224}}},  // within the statistics' frame
        {"mapselect", {{155, 580, 869, 622}}},  // the player's and the best's, within the frame
        {"highscores", {{316, 150, 592, 600}}},  // the names' column: the scores stand right of it
    };
    return boxes;
}

// Main menu: Players, its delete question and back; Statistics; the
// practice's map selection; then the adventure's last level, won, and the
// high scores, where the run ends.
std::string walkScript()
{
    return node("Title", {{"Trigger", "Start", kGoOn}}) +
        node("MainMenu",
            {{"Trigger", "Profiles", kHold}, {"Trigger", "Statistics", kGoOn}, {"Trigger", "Adventure", kGoOn}}) +
        node("Profile_Manage", {{"Trigger", "Delete", kHold}, {"Command", "Cancel", kGoOn}}) +
        node("Profile_Delete", {{"Command", "Cancel", kHold}}) + node("Statistics", {{"Command", "Back", kHold}}) +
        node("ModeSelect", {{"Trigger", "Practice", kGoOn}, {"Trigger", "Adventure", kGoOn}}) +
        node("StageMap_Practice", {{"Command", "Back", kHold}}) +
        node("DifficultySelect", {{"Trigger", "Easy", kGoOn}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", kGoOn}}) +
        node("InstructionsNG", {{"Trigger", "Play", kGoOn}}) +
        node("Client_LevelComplete", {{"Trigger", "OK", kGoOn}}) +
        node("Client_GameWin", {{"Trigger", "Done", kGoOn}}) +
        node("Client_GameWin_Challenge_Unlocked", {{"Trigger", "OK", kGoOn}}) +
        node("Client_GameWin_LivesBonus", {{"Trigger", "OK", kGoOn}}) +
        node("Client_RankUp", {{"Trigger", "OK", kGoOn}}) + node("Client_HighScoreNew", {{"Trigger", "OK", kGoOn}}) +
        node("Dialog_RateApp", {{"Trigger", "NoThanks", kGoOn}}) +
        node("GamePaused", {{"Command", "Continue", kGoOn}}) + node("Client_HighScores", {{"Command", "Close", kHold}});
}

// The practice's best on the first map (the map selection shows its
// holder), and the adventure on its last level: a win there puts the name
// into the high scores. The level ends at its first match: the way to the
// high scores need not play it whole.
std::string walkRecords()
{
    std::string scores = "12345", levels = "3";
    for (int map = 1; map < 25; ++map)
        scores += ", 0", levels += ", -1";
    return std::string(kLevelsEndAtTheFirstMatch) +
        "   Zarvo1_Practice_Zarvo2\n   {\n      LevelRecords\n      {\n         Score = [ " + scores +
        " ]\n         Level = [ " + levels + " ]\n      }\n   }\n" +
        adventureRecord("      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n"
                        "      }\n      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n"
                        "      Resume = true\n");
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
// script, taking pictures. Every run has the sound off: they look at
// pictures and the log, and mixing would cost a good share of their time.
struct NamedRun {
    NamedRun(const std::string& tag, const std::string& name, const char* language, const std::string& body,
        const std::string& script, bool deleted = false, const fs::path& walking = fs::path())
        : scratch(scratchName(tag))
    {
        writeOnePlayer(scratch.home, body);
        writeSoundOff(scratch.home);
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
        if (!program.empty())
            start(program, script, {{"LANGUAGE", language}});
    }

    // The built program on the documents folder files makes, signed in to
    // the local Game Center as login; the read of the player's file
    // failing (a name below the folder) fails on the disk, when given. The
    // damaged file's own error lines are expected.
    NamedRun(const std::string& tag, const char* language, const std::function<void(const fs::path&)>& files,
        const std::string& script, const std::string& login, const std::string& failing = "",
        const std::string& damaged = "")
        : scratch(scratchName(tag)), damagedFile(damaged.empty() ? "" : (scratch.home / damaged).string())
    {
        files(scratch.home);
        writeSoundOff(scratch.home);
        const fs::path program = failing.empty()
            ? fs::path(ZARVO2_PROGRAM)
            : programOnFailingDisk(scratch.root / "program", "FAILIO_READ='" + failing + "'");
        start(program.string(), script, {{"LANGUAGE", language}, {"USER", login}});
    }

    static std::string scratchName(const std::string& tag)
    {
        return "zarvo2-longname-" + tag + "-" + std::to_string(getpid());
    }

    // The program follows the script, with the variables set in the
    // environment it starts in.
    void start(const std::string& program, const std::string& script,
        const std::vector<std::pair<std::string, std::string>>& variables)
    {
        const fs::path file = scratch.root / "script.gvf";
        std::ofstream(file) << script;
        struct Kept {
            std::string name;
            bool had;
            std::string value;
        };
        std::vector<Kept> before;
        for (const auto& variable : variables) {
            const char* value = std::getenv(variable.first.c_str());
            before.push_back({variable.first, value != nullptr, value ? value : ""});
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        }
        // The frames only bound a run that went astray: the script ends it.
        process = std::make_unique<ProgramProcess>("-autoplay-script '" + file.string() +
                "' -fixedstep -nodraw -frames 12000 -screenshots '" + scratch.shots.string() + "'",
            scratch.home, scratch.root / "output.txt", program);
        for (const Kept& variable : before)
            if (variable.had)
                setenv(variable.name.c_str(), variable.value.c_str(), 1);
            else
                unsetenv(variable.name.c_str());
    }

    ProgramScratch scratch;
    std::string damagedFile;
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
        std::vector<std::string> errors = programErrorLines(run->process->log());
        if (!run->damagedFile.empty())
            errors.erase(std::remove_if(errors.begin(), errors.end(),
                             [&](const std::string& line) { return line.find(run->damagedFile) != std::string::npos; }),
                errors.end());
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
        const NameBoxDifferences d = nameBoxDifferences(shortPicture, longPicture, screen.boxes);
        // The long name shows in each box, and all of it within them.
        for (size_t box = 0; box < d.inside.size(); ++box)
            EXPECT_GT(d.inside[box], 200) << longShot << " does not show the long name in box " << box;
        EXPECT_EQ(0, d.outside) << longShot << ": the name runs out of its box within x " << d.left << "-" << d.right
                                << ", y " << d.top << "-" << d.bottom;
    }
}

// A short run and a long one, started side by side.
using RunPair = std::pair<std::unique_ptr<NamedRun>, std::unique_ptr<NamedRun>>;

const char* const kLanguages[] = {"en", "fr"};

// Every language's short and long runs (make(language, length, name)), all
// started side by side: the processor's idle moments in one run's start
// are another's. Then each language's pair compared in the boxes.
template <typename Make> void expectNamesInsideBoxesInEveryLanguage(Make make, const std::vector<NameBox>& boxes)
{
    std::vector<RunPair> runs;
    for (const char* language : kLanguages)
        runs.emplace_back(make(language, "short", kShortName), make(language, "long", kLongName));
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(kLanguages[i]);
        expectNamesInsideBoxes(*runs[i].first, *runs[i].second, boxes);
    }
}

TEST(LongNameProgram, ALongestNameStaysInsideEveryBoxInEnglishAndFrench)
{
    expectNamesInsideBoxesInEveryLanguage(
        [](const char* language, const char* length, const char* name) {
            return std::make_unique<NamedRun>(std::string(language) + "-" + length, name, language, walkRecords(),
                walkScript(), false, ZARVO2_PROGRAM);
        },
        nameBoxes());
}

// A player deleted and the same name given again: the game asks whether to
// bring the player back, the name inside the question. The name is given
// without typing: the first start without a player makes one under the
// default name, which these runs' strings make the deleted player's. A
// suite of its own, which runs beside the one above.
TEST(LongNameRestoreProgram, ALongestNameStaysInsideTheRestoreQuestionInEnglishAndFrench)
{
    const std::string script =
        node("Title", {{"Trigger", "Start", kGoOn}}) + node("Profile_Restore", {{"Command", "Close", kHold}});
    expectNamesInsideBoxesInEveryLanguage(
        [&](const char* language, const char* length, const char* name) {
            return std::make_unique<NamedRun>(
                std::string(language) + "-restore-" + length, name, language, "", script, true);
        },
        {{"profile_restore", {{276, 300, 748, 380}}}});
}

// The names of a notice's players: the first plays, the second is the
// other player (the one Game Center's name is, or the one linked to it).
struct NoticeNames {
    std::string first;
    std::string second;
};

// The strip of notices, inside its rim; Game Center's notice, inside its
// panel's frame and above its button; the main menu's player. The strip
// stays up over the first screens: their pictures show it once the game's
// loading, which runs on the clock, is over.
const std::vector<int> kStripBox = {56, 76, 936, 188};
const std::vector<int> kGameCenterBox = {294, 272, 730, 398};
const std::vector<int> kMainMenuBox = {284, 340, 740, 380};

// A player's own file in the text form, holding body.
std::string playerFile(const std::string& body = "")
{
    return "Zarvo1_Profile\n{\n   Enabled = true\n   LevelSet = 2\n" + body + "}\n";
}

// The first player (current) with the file first, the second with second.
void writeTwoPlayers(
    const fs::path& home, const NoticeNames& names, const std::string& first, const std::string& second)
{
    fs::create_directories(home / "profiles");
    writeText(home / "profiles.gvf", profileListText(1, {{names.first, 1}, {names.second, 2}}));
    writeText(home / "profiles" / "1.gvf", first);
    writeText(home / "profiles" / "2.gvf", second);
}

// A player's file in the binary form whose one group's value is under a
// name no longer a name: what else it holds is read, and kept.
std::string partlyReadableFile(const fs::path& scratch)
{
    writeText(scratch / "partly.txt", playerFile(adventureRecord("      ProgressStage_Easy = 2\n")));
    const std::string convert = std::string("'") + GVF_TOOL + "' binary '" + (scratch / "partly.txt").string() + "' '" +
        (scratch / "partly.gvf").string() + "' > /dev/null 2>&1";
    if (std::system(convert.c_str()) != 0)
        return {};
    return withTableName(readText(scratch / "partly.gvf"), "ProgressStage_Easy", std::string("ProgressStage_Eas\x01"));
}

// From the title to the main menu, which signs in to Game Center; the
// notice that follows (dialog) ends the run once its picture is taken.
std::string signingInScript(const char* question, const char* dialog)
{
    const Step stay = {"Command", "Stay", 100000.0};
    return node("Title", {{"Trigger", "Start", kGoOn}}) +
        node("MainMenu", {{"Command", "EnableGameCenter", kGoOn}, stay}) +
        (question ? node(question, {{"Command", "Link", kGoOn}}) : std::string()) +
        node(dialog, {{"Command", "Close", kHold}});
}

// A start that tells of the first player's file, and what its pictures
// show: the names' strip, and over the main menu Game Center's notice of
// who plays or the player's own name.
struct NoticeCase {
    const char* what;
    std::function<void(const fs::path& home, const NoticeNames& names)> files;
    std::string script;
    bool signedInAsTheSecond;  // else as "Gus", whom no player is called
    const char* failing;  // the file whose read fails on the disk
    const char* damaged;  // the file whose errors the log is expected to hold
    NameBox screen;
};

const std::vector<NoticeCase>& noticeCases()
{
    static const std::vector<NoticeCase> cases = {
        // Damaged through and through: the first player starts again. The
        // second, linked to Game Center, is welcomed as signing in makes
        // them the one who plays.
        {"damaged, then welcomed",
            [](const fs::path& home, const NoticeNames& names) {
                writeTwoPlayers(home, names, "}}} not a player {{\n",
                    playerFile("   GameCenter\n   {\n      IsEnabled = true\n      PlayerId = \"local.Gus\"\n   }\n"));
            },
            signingInScript(nullptr, "GameCenter_Welcome"), false, "", "profiles/1.gvf",
            {"gamecenter_named", {kGameCenterBox, kStripBox}}},
        // Partly read: the first player keeps what could be read, then
        // links to Game Center, whose name is the second player's.
        {"partly read, then named",
            [](const fs::path& home, const NoticeNames& names) {
                writeTwoPlayers(home, names, partlyReadableFile(home.parent_path()), playerFile());
            },
            signingInScript("GameCenter_Profile", "GameCenter_Named"), true, "", "profiles/1.gvf",
            {"gamecenter_named", {kGameCenterBox, kStripBox}}},
        // Unreadable on the disk: it comes back once it can be read.
        {"unreadable",
            [](const fs::path& home, const NoticeNames& names) {
                writeTwoPlayers(home, names, playerFile(), playerFile());
            },
            node("Title", {{"Trigger", "Start", kGoOn}}) + node("MainMenu", {{"Command", "Close", kHold}}), false,
            "profiles/1.gvf", "", {"mainmenu", {kStripBox, kMainMenuBox}}},
    };
    return cases;
}

// The notices that name players, with the longest names: a damaged or an
// unreadable player's file told on the strip, and who plays once Game
// Center signs in. A suite of its own, which runs beside the ones above.
TEST(LongNameNoticesProgram, ALongestNameStaysInsideEveryNoticeInEnglishAndFrench)
{
    const NoticeNames shortNames = {kShortName, "Léa"};
    const NoticeNames longNames = {kLongName, "Zoé Grandchamp-Lefèvre N"};
    for (const char* language : kLanguages) {
        // A language's cases side by side.
        const std::vector<NoticeCase>& cases = noticeCases();
        std::vector<RunPair> runs;
        for (size_t i = 0; i < cases.size(); ++i) {
            const NoticeCase& c = cases[i];
            const auto run = [&](const char* length, const NoticeNames& names) {
                return std::make_unique<NamedRun>(
                    std::string(language) + "-notice-" + std::to_string(i) + "-" + length, language,
                    [&](const fs::path& home) { c.files(home, names); }, c.script,
                    c.signedInAsTheSecond ? names.second : "Gus", c.failing, c.damaged);
            };
            runs.emplace_back(run("short", shortNames), run("long", longNames));
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(language) + ": " + cases[i].what);
            expectNamesInsideBoxes(*runs[i].first, *runs[i].second, {cases[i].screen});
            // The strip told of the first player by name.
            const NamedRun& longRun = *runs[i].second;
            const std::string log = longRun.process ? longRun.process->log() : "";
            const size_t told = log.find("the player is told: \"");
            ASSERT_NE(std::string::npos, told) << tail(log);
            EXPECT_NE(std::string::npos, log.substr(told, log.find('\n', told) - told).find(kLongName)) << tail(log);
        }
    }
}

}  // namespace longname
