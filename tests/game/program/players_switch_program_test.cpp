// Two players in the running program: a player made on the players screen
// is offered their own game, not the previous player's; a player linked to
// Game Center under a name another player holds keeps a name of their own,
// is told it, and the next start finds nothing damaged. The next start plays
// as the player who played last, whatever renamed them, and a restored or
// fresh player is what the player chose, even after a kill.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// A script's nodes start again after their last step: this one holds the
// screen for the rest of the run.
const Step kStay = {"Command", "Stay", 100000.0};
// Ends the run as a closed window does, once what a test looks at is
// reached: the frames only bound a run that went astray.
const Step kClose = {"Command", "Close", 1.0};

ProgramRun runScript(const ProgramScratch& scratch, const std::string& script, int frames)
{
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file, std::ios::trunc) << script;
    return runProgram("-autoplay-script '" + file.string() + "' -fixedstep -nodraw -frames " + std::to_string(frames),
        scratch.home.string());
}

// The screens the client went through, in order.
std::vector<std::string> screens(const std::string& log)
{
    std::vector<std::string> seen;
    const std::regex line("gameClientLocal_Zarvo: ([A-Za-z_]+)\n");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        seen.push_back((*it)[1]);
    return seen;
}

// The first of the two screens that comes after the screen named after.
std::string firstOf(
    const std::vector<std::string>& seen, const std::string& after, const std::string& a, const std::string& b)
{
    auto at = std::find(seen.begin(), seen.end(), after);
    for (; at != seen.end(); ++at)
        if (*at == a || *at == b)
            return *at;
    return "neither";
}

// The players' names in the list file, in order.
std::vector<std::string> listedNames(const fs::path& home, const fs::path& scratch)
{
    const fs::path text = scratch / "profiles.txt";
    const std::string convert = std::string("'") + GVF_TOOL + "' text '" + (home / "profiles.gvf").string() + "' '" +
        text.string() + "' > /dev/null 2>&1";
    std::vector<std::string> names;
    if (std::system(convert.c_str()) != 0)
        return names;
    const std::string all = readText(text);
    const std::regex name("Name = (?:T\\( )?\"([^\"]*)\"");
    for (std::sregex_iterator it(all.begin(), all.end(), name), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

// Frames of an adventure autoplayed from the title: its first level's play,
// and with it the game's first save, begins about 710 frames in.
const int kAdventureFrames = 1200;

// Such an adventure from an empty documents folder, in the tablet's layout,
// left in play: "Player"'s save and file are written. Made once and copied
// into the scratch's documents folder.
bool withPlayedAdventure(const ProgramScratch& scratch)
{
    return !copyOfPlayedHome(kAdventureFrames, scratch.home, false).empty();
}

TEST(ProgramPlayersSwitch, APlayerMadeOnThePlayersScreenIsOfferedTheirOwnGame)
{
    ProgramScratch scratch("zarvo2-players-" + std::to_string(getpid()));
    // "Player" leaves an adventure in play.
    ASSERT_TRUE(withPlayedAdventure(scratch));
    writeSoundOff(scratch.home);
    const fs::path firstSave = scratch.home / "savegames" / "adventure_zarvo_2" / "1.sav";
    ASSERT_TRUE(fs::exists(firstSave));
    const std::string firstSaveBytes = readText(firstSave);

    // Back out of the start's offer, make a player (Create, Confirm,
    // Confirm), then Adventure.
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("ContinueGame", {{"Command", "Back", 1.0}, {"Command", "Back", 1.0}}) +
        node("MainMenu", {{"Trigger", "Profiles", 1.0}, {"Trigger", "Adventure", 1.0}, kStay}) +
        node("Profile_Manage", {{"Command", "Create", 1.0}, {"Command", "Confirm", 1.0}}) +
        node("Profile_Create", {{"Command", "Confirm", 1.0}}) + node("ModeSelect", {{"Trigger", "Adventure", 1.0}}) +
        node("DifficultySelect", {kClose});
    const ProgramRun run = runScript(scratch, script, 1500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> seen = screens(run.output);
    ASSERT_TRUE(reachedInOrder(seen,
        {"ContinueGame", "MainMenu", "Profile_Manage", "Profile_Create", "Profile_Manage", "MainMenu", "ModeSelect"}));
    EXPECT_EQ("DifficultySelect", firstOf(seen, "Profile_Create", "DifficultySelect", "ContinueGame"))
        << "the new player was offered the first player's game";
    EXPECT_EQ(firstSaveBytes, readText(firstSave));
    EXPECT_TRUE(fs::exists(scratch.home / "profiles" / "2.gvf"));
}

TEST(ProgramPlayersSwitch, LinkingGameCenterUnderAnotherPlayersNameKeepsTheOwnNameAndTellsIt)
{
    ProgramScratch scratch("zarvo2-gclink-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    // The local Game Center's player is called after the login name.
    const char* const user = getenv("USER");
    const std::string savedUser = user ? user : "";
    setenv("USER", "Player", 1);
    // The first start makes "Player"; a second player is made and linked.
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu", {{"Trigger", "Profiles", 1.0}, {"Command", "EnableGameCenter", 1.0}, kClose}) +
        node("Profile_Manage", {{"Command", "Create", 1.0}, {"Command", "Confirm", 1.0}}) +
        node("Profile_Create", {{"Command", "Confirm", 1.0}}) + node("GameCenter_Profile", {{"Command", "Link", 1.0}}) +
        node("GameCenter_Named", {{"Command", "OK", 1.5}});
    const ProgramRun run = runScript(scratch, script, 1500);
    const std::vector<std::string> named = listedNames(scratch.home, scratch.root);
    const ProgramRun again = runProgram("-fixedstep -nodraw -frames 200", scratch.home.string());
    if (user)
        setenv("USER", savedUser.c_str(), 1);
    else
        unsetenv("USER");
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    EXPECT_TRUE(reachedInOrder(screens(run.output), {"Profile_Create", "GameCenter_Profile", "GameCenter_Named"}));
    EXPECT_NE(std::string::npos, run.output.find("this one plays as \"Player 2\"")) << tail(run.output);
    EXPECT_EQ((std::vector<std::string> {"Player", "Player 2"}), named);
    EXPECT_NE(std::string::npos, readText(scratch.home / "profiles" / "2.gvf").find("local.Player"))
        << "the second player is not linked";

    ASSERT_EQ(0, again.exitCode) << tail(again.output);
    EXPECT_EQ(std::string::npos, again.output.find("of an earlier player")) << tail(again.output);
    EXPECT_EQ(std::string::npos, again.output.find("the player is told")) << tail(again.output);
    EXPECT_EQ((std::vector<std::string> {"Player", "Player 2"}), listedNames(scratch.home, scratch.root));
}

// The login name the local Game Center calls its player after, for the
// test's runs, and the one before it back afterwards.
class LoginName {
public:
    explicit LoginName(const char* name)
    {
        const char* before = getenv("USER");
        m_had = before != nullptr;
        m_before = before ? before : "";
        setenv("USER", name, 1);
    }
    ~LoginName()
    {
        if (m_had)
            setenv("USER", m_before.c_str(), 1);
        else
            unsetenv("USER");
    }
    void set(const char* name) { setenv("USER", name, 1); }

private:
    bool m_had;
    std::string m_before;
};

// The files renamed into place in a folder while it watches: every save of
// a player's file ends so (a temporary file, then a rename).
class RenamesIn {
public:
    explicit RenamesIn(const fs::path& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            // The temporary names moving out keep two renames of one file
            // apart: the kernel folds an event into an equal one before it.
            inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~RenamesIn()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RenamesIn(const RenamesIn&) = delete;
    RenamesIn& operator=(const RenamesIn&) = delete;
    bool watching() const { return m_fd >= 0; }
    // How often each name was renamed into place so far.
    std::map<std::string, int> counts()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = read(m_fd, buffer, sizeof(buffer))) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len && (event->mask & IN_MOVED_TO))
                    ++m_counts[event->name];
                at += sizeof(inotify_event) + event->len;
            }
        return m_counts;
    }

private:
    int m_fd;
    std::map<std::string, int> m_counts;
};

fs::path adventureSave(const fs::path& home, int id)
{
    return home / "savegames" / "adventure_zarvo_2" / (std::to_string(id) + ".sav");
}

// Every save of the player's Id, in any mode's folder.
std::vector<std::string> savesOf(const fs::path& home, int id)
{
    std::vector<std::string> found;
    std::error_code ec;
    const std::string name = std::to_string(id) + ".sav";
    for (fs::recursive_directory_iterator it(home / "savegames", ec), end; it != end; it.increment(ec))
        if (it->path().filename() == name)
            found.push_back(it->path().string());
    return found;
}

// An adventure played by autoplay from the title, closed in its first
// level's play: the current player's save and file are written.
ProgramRun playAdventure(const ProgramScratch& scratch)
{
    const fs::path file = scratch.root / "adventure.gvf";
    writeText(file, closingAtVisit(shippedScript("adventure.gvf"), "Client_Play", 1, 1.0));
    return runProgram("-autoplay -autoplay-script '" + file.string() + "' -fixedstep -nodraw -frames " +
            std::to_string(kAdventureFrames),
        scratch.home.string());
}

// "Player" made by the first start, then deleted on the players screen.
void makeAndDeleteThePlayer(const ProgramScratch& scratch)
{
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("ContinueGame", {{"Command", "Back", 1.0}, {"Command", "Back", 1.0}}) +
        node("MainMenu", {{"Trigger", "Profiles", 1.0}, kStay}) +
        node("Profile_Manage", {{"Command", "Delete", 1.0}, kClose}) +
        node("Profile_Delete", {{"Command", "Confirm", 1.0}});
    const ProgramRun run = runScript(scratch, script, 900);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(screens(run.output), {"MainMenu", "Profile_Manage", "Profile_Delete", "Profile_Manage"}))
        << tail(run.output);
}

// The start after a deletion offers the default name, which is the deleted
// player's: "Bring this player back?" answered with the button.
std::string restoreScript(const char* button)
{
    return node("Title", {{"Trigger", "Start", 1.0}}) + node("Profile_Restore", {{"Command", button, 1.0}}) +
        node("Profile_Manage", {{"Command", "Cancel", 1.0}}) +
        node("MainMenu", {{"Trigger", "Adventure", 1.0}, kStay}) +
        node("ModeSelect", {{"Trigger", "Adventure", 1.0}, kStay}) + node("DifficultySelect", {kClose}) +
        node("ContinueGame", {{"Command", "Back", 1.0}, {"Command", "Back", 1.0}, kStay});
}

}  // namespace

// Linked to Game Center under a name nobody holds, the second player is
// renamed; the next start still plays as them, by their Id even where the
// remembered name is another player's, and the first player's files stay as
// they were.
TEST(ProgramPlayersSwitch, APlayerRenamedByGameCentersLinkIsTheOneTheNextStartPlays)
{
    ProgramScratch scratch("zarvo2-gcrename-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    LoginName login("Gus");
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu", {{"Trigger", "Profiles", 1.0}, {"Command", "EnableGameCenter", 1.0}, kClose}) +
        node("Profile_Manage", {{"Command", "Create", 1.0}, {"Command", "Confirm", 1.0}}) +
        node("Profile_Create", {{"Command", "Confirm", 1.0}}) + node("GameCenter_Profile", {{"Command", "Link", 1.0}});
    const ProgramRun run = runScript(scratch, script, 1500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(screens(run.output), {"Profile_Create", "GameCenter_Profile", "MainMenu"}));
    ASSERT_EQ((std::vector<std::string> {"Player", "Gus"}), listedNames(scratch.home, scratch.root));
    const std::string firstFile = readText(scratch.home / "profiles" / "1.gvf");
    ASSERT_FALSE(firstFile.empty());
    // The link's new name is remembered; a stop before that write would
    // leave the name from before it, here the first player's: only the Id
    // finds Gus then.
    fs::path prefs;
    for (const auto& entry : fs::directory_iterator(scratch.home))
        if (entry.path().filename().string().find(".prefs.gvf") != std::string::npos)
            prefs = entry.path();
    std::string remembered = readText(prefs);
    const size_t name = remembered.find("Profile = \"Gus\"");
    ASSERT_NE(std::string::npos, name) << remembered;
    ASSERT_NE(std::string::npos, remembered.find("ProfileId = 2")) << remembered;
    writeText(prefs, remembered.replace(name, 15, "Profile = \"Player\""));

    const ProgramRun again = playAdventure(scratch);
    ASSERT_EQ(0, again.exitCode) << tail(again.output);
    EXPECT_TRUE(fs::exists(adventureSave(scratch.home, 2))) << "Gus's adventure was not saved";
    EXPECT_FALSE(fs::exists(adventureSave(scratch.home, 1))) << "Gus's adventure went into the first player's save";
    EXPECT_TRUE(firstFile == readText(scratch.home / "profiles" / "1.gvf")) << "the first player's file was written";
}

// ProgramPlayersStart and ProgramPlayersRestored: what a start plays as and
// writes, in suites of their own that run beside the one above.

// The list cut short is rebuilt from the players' files under new names;
// the start still plays as the player who played last (by their file), and
// the first player's save and file stay as they were.
TEST(ProgramPlayersStart, ARebuiltListStartsOnThePlayerWhoPlayedLast)
{
    ProgramScratch scratch("zarvo2-cutlist-" + std::to_string(getpid()));
    LoginName login("Gus");
    ASSERT_TRUE(withPlayedAdventure(scratch));
    writeSoundOff(scratch.home);
    ASSERT_TRUE(fs::exists(adventureSave(scratch.home, 1)));
    // Game Center's new player, "Gus", is the one who plays last.
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("ContinueGame", {{"Command", "Back", 1.0}, {"Command", "Back", 1.0}}) +
        node("MainMenu", {{"Command", "EnableGameCenter", 1.0}, kClose}) +
        node("GameCenter_Profile", {{"Command", "Create", 1.0}});
    const ProgramRun run = runScript(scratch, script, 1200);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_EQ((std::vector<std::string> {"Player", "Gus"}), listedNames(scratch.home, scratch.root));
    const std::string firstSave = readText(adventureSave(scratch.home, 1));
    const std::string firstFile = readText(scratch.home / "profiles" / "1.gvf");

    const fs::path list = scratch.home / "profiles.gvf";
    fs::resize_file(list, fs::file_size(list) - 20);
    // Signed in as someone else, Game Center does not choose Gus itself.
    login.set("Other");
    const ProgramRun again = playAdventure(scratch);
    ASSERT_EQ(0, again.exitCode) << tail(again.output);
    EXPECT_NE(std::string::npos, again.output.find("the list was rebuilt")) << tail(again.output);
    EXPECT_TRUE(fs::exists(adventureSave(scratch.home, 2))) << "the player who played last did not play";
    EXPECT_TRUE(firstSave == readText(adventureSave(scratch.home, 1))) << "the first player's save was written";
    EXPECT_TRUE(firstFile == readText(scratch.home / "profiles" / "1.gvf")) << "the first player's file was written";
}

// A restored player is kept at once: killed right after, the program starts
// on them again and does not ask to bring them back.
TEST(ProgramPlayersRestored, ARestoredPlayerKilledAtOnceIsListedAndCurrentAtTheNextStart)
{
    ProgramScratch scratch("zarvo2-restore-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    makeAndDeleteThePlayer(scratch);
    if (HasFatalFailure())
        return;
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file, std::ios::trunc) << restoreScript("Confirm");
    ProgramProcess restore(
        "-autoplay-script '" + file.string() + "' -fixedstep -nodraw", scratch.home, scratch.root / "run.log");
    ASSERT_TRUE(restore.waitFor([&] {
        const std::vector<std::string> seen = screens(restore.log());
        return bool(reachedInOrder(seen, {"Profile_Restore", "Profile_Manage"}));
    })) << tail(restore.log());
    ASSERT_TRUE(restore.killWith(SIGKILL));

    const ProgramRun again =
        runScript(scratch, node("Title", {{"Trigger", "Start", 1.0}}) + node("MainMenu", {kClose}), 600);
    ASSERT_EQ(0, again.exitCode) << tail(again.output);
    const std::vector<std::string> seen = screens(again.output);
    EXPECT_TRUE(reachedInOrder(seen, {"MainMenu"})) << tail(again.output);
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), "Profile_Restore") == seen.end())
        << "the restored player was hidden again";
    EXPECT_EQ((std::vector<std::string> {"Player"}), listedNames(scratch.home, scratch.root));
}

// "Start afresh" leaves no game of the earlier settings: nothing of the
// player's Id is saved in any mode, and the adventure starts anew.
TEST(ProgramPlayersRestored, StartingAfreshLeavesNoSavedGameOfTheEarlierSettings)
{
    ProgramScratch scratch("zarvo2-afresh-" + std::to_string(getpid()));
    ASSERT_TRUE(withPlayedAdventure(scratch));
    writeSoundOff(scratch.home);
    ASSERT_TRUE(fs::exists(adventureSave(scratch.home, 1)));
    makeAndDeleteThePlayer(scratch);
    if (HasFatalFailure())
        return;

    const ProgramRun run = runScript(scratch, restoreScript("Reset"), 1500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> seen = screens(run.output);
    ASSERT_TRUE(reachedInOrder(seen, {"Profile_Restore", "Profile_Manage", "MainMenu", "ModeSelect"}))
        << tail(run.output);
    EXPECT_EQ("DifficultySelect", firstOf(seen, "ModeSelect", "DifficultySelect", "ContinueGame"))
        << "the fresh player was offered the earlier settings' game";
    EXPECT_EQ(std::vector<std::string>(), savesOf(scratch.home, 1));
}

// The preferences and the list are written when what they hold changes, not
// at every choice of player and at the end again: the first start writes the
// list once (the new player) and the preferences for the new file and the
// new player, whose save keeps the input bindings too, so the end has
// nothing to write; the next start, which changes nothing, writes neither.
TEST(ProgramPlayersStart, AStartWritesThePreferencesAndTheListOnlyForWhatChanged)
{
    ProgramScratch scratch("zarvo2-startwrites-" + std::to_string(getpid()));
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) + node("MainMenu", {kClose});
    std::map<std::string, int> first, next;
    {
        RenamesIn renames(scratch.home);
        ASSERT_TRUE(renames.watching());
        const ProgramRun run = runScript(scratch, script, 600);
        ASSERT_EQ(0, run.exitCode) << tail(run.output);
        ASSERT_TRUE(reachedInOrder(screens(run.output), {"Profile_Empty", "MainMenu"})) << tail(run.output);
        first = renames.counts();
    }
    {
        RenamesIn renames(scratch.home);
        const ProgramRun run = runScript(scratch, script, 600);
        ASSERT_EQ(0, run.exitCode) << tail(run.output);
        next = renames.counts();
    }
    EXPECT_EQ(1, first["profiles.gvf"]);
    EXPECT_EQ(2, first["game.prefs.gvf"]);
    EXPECT_EQ(0, next["profiles.gvf"]);
    EXPECT_EQ(0, next["game.prefs.gvf"]);
}
