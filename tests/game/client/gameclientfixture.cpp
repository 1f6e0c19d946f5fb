/*
 * Boots the engine in the test process inside a scratch working directory, then plays it by
 * sending UI commands and stepping frames. SetUp lays out scripts and small dialogs there,
 * installs the engine hooks and initializes the app; start() must follow before frames are run.
 * The navigation helpers alternate command() with runUntil(), which watches the client's state
 * name between frames, so a walk through the menus is a chain of waits. TearDown undoes the
 * process-wide changes, chiefly the frame timer and the working directory, so the next test begins
 * from the same place.
 */
#include "tests/game/client/gameclientfixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/client/enclientlocalfull.h"
#include "engine/input/inpsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/logsink.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enserver.h"
#include "engine/runtime/enstartup.h"
#include "engine/runtime/objstate.h"
#include "engine/runtime/profilelist.h"
#include "engine/scene/objsubsystem.h"
#include "engine/state/state.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "game/server/gameserver_zarvo.h"
#include "tests/engine/gfx/recordingdriver.h"

namespace fs = std::filesystem;

namespace {

// The game clock: every reading is one frame of 1/60 s later.
int64_t g_ticks = 0;
// Multiplies before dividing, so the truncation does not add up over a run: successive readings
// give 0, 16666, 33333 and then exactly 50000 microseconds.
int64_t stepClock()
{
    return (g_ticks++ * 1000000) / 60;
}
// Handed to the frame timer as its wait, so frames follow each other without real delay.
void noSleep(int) { }

// A file that cannot be opened gives an empty string, which copyData takes as its sign of failure.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The platform's folders are taken once per process: one documents folder
// for every test, emptied between them.
const std::string& homeFolder()
{
    // The lambda runs on the first call only, and its result is kept even when it is empty, so one
    // failed attempt fails SetUp for the later tests of the process too.
    static const std::string home = [] {
        std::string pattern = (fs::temp_directory_path() / "zarvo2-client-XXXXXX").string();
        // mkdtemp writes the final name over the XXXXXX in the string's own buffer, so pattern
        // holds the real path afterwards.
        if (!mkdtemp(&pattern[0]))
            return std::string();
        // Set before ps_initPlatform, because the folders are taken during that one call and a
        // later change would come too late.
        setenv("ZARVO2_HOME", pattern.c_str(), 1);
        ps_initPlatform();
        return pattern;
    }();
    return home;
}

// Laid out like main's argv: one argument, then the closing null that is not counted in the argc
// of 1.
const char* const kArgv[] = {"zarvo2", nullptr};

// GAMECLIENT_LOG=1 shows the engine's log while a test runs.
void attachLogWhenAsked()
{
    // The static makes one sink at most, however many tests run, and it is kept until the process
    // ends. Only the variable's presence is tested, so an empty value turns the log on as well.
    static LogFileSink* sink = getenv("GAMECLIENT_LOG") ? new LogFileSink(stderr, true) : nullptr;
    (void)sink;
}

}  // namespace

void GameClientTest::SetUp()
{
    const std::string& home = homeFolder();
    ASSERT_FALSE(home.empty());
    attachLogWhenAsked();
    // Removes what is inside the folder but keeps the folder itself, since its path stays in use
    // for the whole process.
    for (const fs::directory_entry& entry : fs::directory_iterator(home))
        fs::remove_all(entry.path());

    // Unlike the home folder, this directory is new for each test and is deleted in TearDown.
    std::string pattern = (fs::temp_directory_path() / "gameclient-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    dir = pattern;
    // Must be read before the change of directory below, as TearDown returns to it.
    m_previous = fs::current_path().string();
    fs::current_path(dir);

    copyData("data/scripts/state/startup.sm");
    copyData("data/scripts/state/mainmenu.sm");
    copyData("data/shooter_path.obj");
    // A recursive copy creates data/levels but not its missing parents. The copyData calls above
    // have already made data, so they have to come first.
    fs::copy(std::string(ZARVO_SOURCE_DIR) + "/data/levels", dir + "/data/levels", fs::copy_options::recursive);
    write("root.ui",
        "uiHierarchy Root\n{\n   uiView Content\n   {\n      Width = 1024.0\n      Height = 768.0\n"
        "   }\n}\n");
    write("vars.gvf",
        "global GAME_UI = ~data/scripts/interface/game.ui\n"
        "global DIALOG_LEVEL_COMPLETE = ~data/scripts/interface/levelcomplete.ui\n");
    writeDialog("splash.ui", "Splash", {"Start"});
    writeDialog("mainmenu.ui", "MainMenu", {"Adventure", "Quit"});
    writeDialog("modeselect.ui", "ModeSelect", {"Adventure", "Survival", "Gauntlet", "Practice", "Back"});
    writeDialog(
        "difficulty.ui", "DifficultySelect", {"Easy", "Medium", "Hard", "Challenge", "UnlockChallenge", "Back"});
    writeDialog("stagemap_adventure.ui", "StageMapAdventure", {"Start", "Quit"});
    writeGameDialog();
    writeDialog("levelintro.ui", "LevelIntro", {},
        "   uiTextWidget Text_Stage\n   {\n   }\n   uiFrame Frame_Stats\n   {\n"
        "      uiTextWidget Value_Wins\n      {\n      }\n      uiTextWidget Value_Losses\n      {\n      }\n   }\n");
    writeDialog("levelcomplete.ui", "LevelComplete", {"OK"});
    writeDialog("levellost.ui", "LevelLost", {"Continue", "Quit"});
    writeDialog("gameover.ui", "GameOver", {"OK"});
    writeDialog("pause.ui", "Pause", {"Continue", "QuitLevel"});
    writeDialog("resume.ui", "GameResume", {"Continue", "QuitLevel"});
    writeDialog("continue.ui", "ContinueGame", {"Continue", "NewGame", "Back"},
        "   uiTextWidget Text_Level_Name\n   {\n   }\n   uiTextWidget Text_Score\n   {\n   }\n");
    writeDialog(
        "profile_create.ui", "ProfileCreate", {"Confirm", "Cancel"}, "   uiProfileEntry NameEntry\n   {\n   }\n");
    writeDialog("profiles.ui", "Profiles", {"Confirm", "Create", "Delete", "Cancel"},
        "   uiFrame Profiles\n   {\n      uiList List\n      {\n      }\n   }\n");
    writeDialog(
        "profile_delete.ui", "ProfileDelete", {"Confirm", "Cancel"}, "   uiTextWidget ProfileName\n   {\n   }\n");
    writeDialog(
        "profile_restore.ui", "ProfileRestore", {"Confirm", "Cancel"}, "   uiTextWidget ProfileName\n   {\n   }\n");
    writeDialog("profile_duplicate.ui", "ProfileDuplicate", {"OK"});
    writeDialog("options.ui", "Options", {"Windowed", "Back"},
        "   uiScrollBar Music\n   {\n      Range = [ 0.0, 1.0 ]\n   }\n"
        "   uiRadioGroup AimMode\n   {\n      uiRadioButton Drag\n      {\n         Value = 0\n      }\n"
        "      uiRadioButton Tap\n      {\n         Value = 1\n      }\n   }\n"
        "   uiTextWidget Text_Version\n   {\n   }\n"
        "   uiToggleButton Fullscreen\n   {\n   }\n"
        "   uiPulldownMenu Resolution\n   {\n   }\n");
    writeDialog("profile_stats.ui", "Statistics", {"Back"},
        "   uiTextWidget Value_Score\n   {\n   }\n   uiTextWidget Value_Accuracy\n   {\n   }\n");
    writeDialog("gamemenu.ui", "GameMenu", {"Continue", "QuitLevel"});
    writeDialog("help.ui", "Help", {"Play", "DoNotShow", "Controls", "Credits", "Back"});
    // With no pairs the server script is written out just as it stands in the source tree. A test
    // that wants client states calls writeServerScript again, which replaces the file.
    writeServerScript({});

    // These hooks go in before the app is created, so enStartup and initialize() already run with
    // them in place.
    RecordingDriver::install();
    inpSubsystem::s_linkEngine();
    objSubsystem::s_link();
    ProfileList::s_link();
    objState::s_link();
    uiHierarchy::s_linkEngine();
    uiDialog::s_installViewHooks();
    enServer::s_link();
    AppProfile::s_setAutoplaySwitch(enClientLocalFull::s_autoplaySwitch);
    enEngineLink::s_setRoutes(Engine::s_routes());

    app = std::make_unique<GameClientTestApp>();
    // enStartup takes a mutable char**, hence the cast, but the array holds string literals that
    // must not be written to.
    enStartup(app.get(), 1, const_cast<char**>(kArgv));
    ASSERT_EQ(1, app->initialize());
    // Reset before the timer is built on stepClock, so a test's times do not depend on how many
    // readings earlier tests made.
    g_ticks = 0;
    frameTimer() = FrameTimer(stepClock, noSleep);
}

void GameClientTest::TearDown()
{
    // TearDown also runs after a fatal failure in SetUp, when the app may not exist yet.
    if (app) {
        // m_started is set only once startup() has succeeded, so terminate() is skipped for an app
        // that was initialized but not started.
        if (m_started)
            app->terminate();
        app->shutdown();
        app.reset();
    }
    State::s_terminate();
    // The timer is shared by the process; a default one replaces the stepped clock before other
    // code uses it.
    frameTimer() = FrameTimer();
    // Leaves the scratch directory before it is deleted, so the process is not left in a folder
    // that no longer exists.
    fs::current_path(m_previous);
    // The error code overload does not throw, so a file that cannot be removed does not fail the
    // test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Takes a path relative to the scratch directory, makes missing parent folders and replaces an
// existing file. The stream is a temporary, closed at the end of its statement, so the text can be
// read back at once.
std::string GameClientTest::write(const std::string& path, const std::string& text) const
{
    const fs::path full = fs::path(dir) / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full) << text;
    return full.string();
}

void GameClientTest::copyData(const std::string& path) const
{
    const std::string text = readText(std::string(ZARVO_SOURCE_DIR) + "/" + path);
    // A fatal assertion leaves only this function: the test is marked as failed, but the caller
    // carries on with its next line.
    ASSERT_FALSE(text.empty()) << path;
    write(path, text);
}

// Gives each button the same text as name and Command, so command("OK") matches the button OK. For
// livesbonus.ui the result is a uiDialogLivesBonus block named LivesBonus holding one such button.
// The extra text goes in unchanged before the closing brace, so its own braces must balance.
void GameClientTest::writeDialog(const std::string& file, const std::string& name,
    const std::vector<std::string>& commands, const std::string& extra, const std::string& type) const
{
    std::string text = type + " " + name + "\n{\n";
    for (const std::string& command : commands)
        text += "   uiButton " + command + "\n   {\n      Command = \"" + command + "\"\n   }\n";
    write("data/scripts/interface/" + file, text + extra + "}\n");
}

void GameClientTest::writeGameDialog(const std::string& extra) const
{
    // The extra widgets land after the Menu button and before the game frame. Both Menu and
    // Button_Menu carry the command Menu.
    writeDialog("game.ui", "GameUI", {"Menu"},
        extra +
            "   uiGameFrame GameFrame\n   {\n      uiFrame GameComponents\n      {\n"
            "         objScene Root\n         {\n            objScene GameBalls\n            {\n            }\n"
            "            objScene GameShooter\n            {\n            }\n"
            "            objScene GameCollapses\n            {\n            }\n"
            "            objScene GamePowerups\n            {\n            }\n"
            "            objScene GameScores\n            {\n            }\n         }\n      }\n   }\n"
            // The shipped heads-up display's button, named apart from its command.
            "   uiButton Button_Menu\n   {\n      Command = \"Menu\"\n   }\n",
        "uiDialogGame");
}

void GameClientTest::writeGameWonDialogs() const
{
    // write() replaces the whole file, so the two globals from SetUp are repeated here beside the
    // new one.
    write("vars.gvf",
        "global GAME_UI = ~data/scripts/interface/game.ui\n"
        "global DIALOG_LEVEL_COMPLETE = ~data/scripts/interface/levelcomplete.ui\n"
        "global DIALOG_LIVES_BONUS = ~data/scripts/interface/livesbonus.ui\n");
    writeDialog("gamewon.ui", "GameWon", {"Continue", "Done"}, "   uiTextWidget Text_Next\n   {\n   }\n");
    writeDialog("livesbonus.ui", "LivesBonus", {"OK"}, "", "uiDialogLivesBonus");
    writeDialog("challengeunlocked.ui", "ChallengeUnlocked", {"OK"});
}

// Starts from the source script on each call, so the pairs of an earlier call are not kept.
void GameClientTest::writeServerScript(const std::vector<std::string>& clientStates) const
{
    std::string text = readText(std::string(ZARVO_SOURCE_DIR) + "/data/scripts/state/gsvadventure.sm");
    for (const std::string& pair : clientStates) {
        const size_t eq = pair.find('=');
        // For "Server_Play=Client_Play" the split is at index 11, and the line ClientState =
        // "Client_Play" becomes the first one inside the Server_Play block. The line break and
        // brace in the header keep a longer name that begins the same way from matching.
        const std::string header = "StateServer_Zarvo " + pair.substr(0, eq) + "\n{\n";
        const size_t at = text.find(header);
        // A state missing from the script stops here, before the write, so the file on disk stays
        // as it was.
        ASSERT_NE(std::string::npos, at) << pair;
        text.insert(at + header.size(), "   ClientState = \"" + pair.substr(eq + 1) + "\"\n");
    }
    write("data/scripts/state/gsvadventure.sm", text);
}

// Pairs in the server=client form that writeServerScript takes. Several server states may share a
// client state, as the three Server_HideLevel ones do.
const std::vector<std::string>& GameClientTest::levelStates()
{
    static const std::vector<std::string> pairs = {
        "Server_HudExit_LevelComplete=StageMap_Adventure",
        "Server_LoseContinue=StageMap_Adventure",
        "Server_LoadLevel=Client_LoadLevel",
        "Server_LevelIntro=Client_LevelIntro",
        "Server_Play=Client_Play",
        "Server_LevelComplete=Client_LevelComplete",
        "Server_AdvanceLevel=Client_TestRank",
        "Server_HideLevel_LevelComplete=Client_HideLevel",
        "Server_LevelFoul=Client_LevelLost",
        "Server_HideLevel_Retry=Client_HideLevel",
        "Server_HideLevel_Lose=Client_HideLevel",
        "Server_GameOverLose=Client_GameOver",
    };
    return pairs;
}

void GameClientTest::start()
{
    ASSERT_EQ(1, app->startup());
    m_started = true;
}

// Runs one engine update and returns false once the engine reports anything but 1, which makes the
// waiting loops stop early.
bool GameClientTest::frame()
{
    const bool ok = app->update() == 1;
    if (!ok && getenv("GAMECLIENT_LOG"))
        fprintf(stderr, "engine frame ended: client %p, state %s, machine mode %d\n", (void*)client(),
            clientState().c_str(), client() && client()->machine() ? client()->machine()->getMode() : -1);
    return ok;
}

std::string GameClientTest::clientState() const
{
    // A missing client, machine or state gives "-", so callers can compare and print the name
    // without checking for null.
    StateMachine* machine = client() ? client()->machine() : nullptr;
    State* state = machine ? machine->getCurrentState(1) : nullptr;
    return state ? state->name() : "-";
}

// The state is tested before each frame, so a state already reached costs no frame, and once more
// after the last one. onFrame runs ahead of each test, the final one included.
bool GameClientTest::runUntil(const std::string& state, int limit)
{
    // Frames while the game's clock is held count for nothing: a loader
    // thread at work, or the file writer with a level's result the game
    // waits for, takes wall time (a busy disk's sync), frames take none.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < limit; ++i) {
        if (onFrame)
            onFrame();
        if (clientState() == state)
            return true;
        // The help before a game waits for its answer.
        if (clientState() == "InstructionsNG")
            command("Play");
        if (!frame())
            return false;
        // The decrement cancels the loop's increment: a held frame at i = 5 is followed by another
        // at i = 5. The 60 seconds are real time, not stepClock's; after them held frames count
        // again, so a hold that never ends still uses up the limit.
        if (engine() && engine()->gameClockHeld() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
            --i;
        }
    }
    if (onFrame)
        onFrame();
    return clientState() == state;
}

// Simpler than runUntil: it calls no onFrame, does not answer the help screen and counts held
// frames against the limit. Having no server yet just means waiting on.
bool GameClientTest::runUntilServer(const std::string& state, int limit)
{
    for (int i = 0; i < limit; ++i) {
        if (server() && server()->isInState(state.c_str()))
            return true;
        if (!frame())
            return false;
    }
    return server() && server()->isInState(state.c_str());
}

void GameClientTest::toModeScreen()
{
    // Only the first call starts the app and passes the title; a later call in the same test
    // expects to be on its way to the main menu.
    if (!m_started) {
        start();
        // The path is built from the source tree because the working directory is the scratch one,
        // which has no locale data.
        Application::stringTable()->load((std::string(ZARVO_SOURCE_DIR) + "/data/locale/english/strings.gvf").c_str());
        ASSERT_TRUE(runUntil("Title")) << clientState();
        command("Start");
    }
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    // The first start makes a profile before the menu takes commands.
    for (int i = 0; i < 60 && !(client()->getProfile() && clientState() == "MainMenu"); ++i)
        frame();
    // The loop above gives up quietly after 60 frames, leaving the next assertion to show whether
    // the menu answered.
    command("Adventure");
    ASSERT_TRUE(runUntil("ModeSelect")) << clientState();
}

// Adventure is sent twice on this path: in toModeScreen it opens the mode list from the main menu,
// and here it picks the mode. The difficulty must be a command of the difficulty screen, such as
// "Easy".
void GameClientTest::enterAdventure(const char* difficulty)
{
    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    command(difficulty);
    ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
}

// The difficulty screen must already be open, since the first command goes out without a wait. The
// level is abandoned rather than finished.
void GameClientTest::playAndLeave(const char* difficulty, const char* stageMap)
{
    command(difficulty);
    ASSERT_TRUE(runUntil(stageMap)) << clientState();
    command("Start");
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    frame();
    command("Menu");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    command("QuitLevel");
    // Quitting the level leads back to the stage map, so a second command is needed to reach the
    // main menu.
    ASSERT_TRUE(runUntil(stageMap, 600)) << clientState();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
}

// Each pass looks at the state once and then runs ten frames, so the bound is 30000 frames. Only
// the three named screens are answered; other states are left to pass by themselves.
void GameClientTest::resultsToMenu()
{
    for (int i = 0; i < 3000 && clientState() != "MainMenu"; ++i) {
        const std::string state = clientState();
        if (state == "Client_RankUp" || state == "Client_HighScoreNew" || state == "Client_HighScores")
            command("OK");
        for (int k = 0; k < 10; ++k)
            frame();
    }
    ASSERT_EQ("MainMenu", clientState());
}

// Sends the text to the app's own client as a Command event. The engine pointer is used unchecked,
// so the app must be up.
void GameClientTest::command(const char* text)
{
    engine()->sendClientEvent(app->clientId(), "Command", text);
}

Engine* GameClientTest::engine() const
{
    return app ? app->engine() : nullptr;
}

// The cast gives null for a client of another type as well as for none, so one null check covers
// both.
gameClientLocal_Zarvo* GameClientTest::client() const
{
    Engine* e = engine();
    return e ? dynamic_cast<gameClientLocal_Zarvo*>(e->getClient(app->clientId())) : nullptr;
}

gameServer_Zarvo* GameClientTest::server() const
{
    Engine* e = engine();
    return e ? dynamic_cast<gameServer_Zarvo*>(e->server()) : nullptr;
}

uiHierarchy* GameClientTest::hierarchy() const
{
    return client() ? client()->hierarchy() : nullptr;
}
