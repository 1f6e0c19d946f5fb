// Losses answered at once: every Level Lost dialog the player sees costs
// its life and is counted, however fast "Continue" or "Quit" comes.
#include "tests/game/client/gameclientfixture.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/writequeue.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uitextwidget.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvoprofile.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserver_zarvo_savegame_file.h"
#include "game/shared/gamemode.h"

namespace {

// Each test starts from play or the mode screen. The loss tests set the lives on the server's
// score, force a losing server state and wait for the client to follow. They then compare two
// separate records: the score held by the server and the loss count in the client's profile.
class LevelLostTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript(levelStates());
        // The adventure's stage map, whose presence decides the start position.
        write("vars.gvf",
            "global GAME_UI = ~data/scripts/interface/game.ui\n"
            "global DIALOG_LEVEL_COMPLETE = ~data/scripts/interface/levelcomplete.ui\n"
            "global DIALOG_STAGEMAP_ADVENTURE_ZARVO_2 = ~data/scripts/interface/stagemap_adventure.ui\n");
    }

    // Ends one frame after Client_Play is reached, and the callers set the lives after that. A
    // failed ASSERT_TRUE leaves this helper alone, not the test that called it.
    void toPlay()
    {
        enterAdventure("Easy");
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
        frame();
    }

    // The chain reached its end: the loss shows, and the player answers the
    // moment the dialog is there.
    void loseAndAnswer(const char* answer)
    {
        // Forces the server's state in place of playing a chain to its end; the client follows in
        // its own time, so its state has to be waited for.
        server()->_gotoState("Server_LevelFoul");
        ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
        // No frame runs between the dialog's state and the answer, which is what makes the answer
        // immediate.
        command(answer);
    }

    // Stage and level come from the server's progress at the time of the call, so this counts the
    // level just lost as long as the progress still stands there. -1 means the profile has another
    // type, which no expected count can match.
    int losses()
    {
        const Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(client()->getAppProfile());
        const gameProgress& p = server()->progress();
        return settings ? settings->getLevelLosses(p.gameMode, client()->difficulty, p.stage, p.level) : -1;
    }
};

}  // namespace

TEST_F(LevelLostTest, ThreeLossesAnsweredAtOnceCostThreeLivesAndCountThree)
{
    toPlay();
    server()->score().lives = 3;
    for (int loss = 1; loss <= 3; ++loss) {
        SCOPED_TRACE(loss);
        loseAndAnswer("Continue");
        ASSERT_TRUE(runUntil("Client_Play", 3000)) << clientState();
        // Lives go 3, 2, 1, 0 while deaths and the profile's count go 1, 2, 3. Zero lives is still
        // playable: the third loss returns to Client_Play too.
        EXPECT_EQ(3 - loss, server()->score().lives);
        EXPECT_EQ(loss, server()->score().deaths);
        EXPECT_EQ(loss, losses());
        frame();
    }
}

TEST_F(LevelLostTest, ContinueOnTheLastLifeEndsTheGameInsteadOfPlayingOn)
{
    toPlay();
    // Zero is the last life: this loss takes the count to -1, and below zero the game ends
    // although the answer was "Continue".
    server()->score().lives = 0;
    loseAndAnswer("Continue");
    ASSERT_TRUE(runUntil("Client_GameOver", 1200)) << clientState();
    EXPECT_EQ(-1, server()->score().lives);
    EXPECT_EQ(1, losses());
    EXPECT_EQ(1, server()->score().gameStats.fouls) << "the foul and the game over are one loss";
}

TEST_F(LevelLostTest, TheLastLossIsCountedOnceHoweverFastTheLevelHides)
{
    toPlay();
    server()->score().lives = 0;
    // Skips Server_LevelFoul and gives no answer, so the loss has to be counted on the way through
    // this state.
    server()->_gotoState("Server_HideLevel_Lose");
    ASSERT_TRUE(runUntil("Client_GameOver", 1200)) << clientState();
    EXPECT_EQ(1, losses());
    EXPECT_EQ(1, server()->score().gameStats.fouls);
}

TEST_F(LevelLostTest, QuitAtOnceStillCountsTheLossAndKeepsWhereThePlayerLeft)
{
    toPlay();
    server()->score().lives = 2;
    loseAndAnswer("Quit");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 1200)) << clientState();
    EXPECT_EQ(1, server()->score().lives);
    EXPECT_EQ(1, losses());
    const Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(client()->getAppProfile());
    const Zarvo1_Adventure* adventure = settings
        ? dynamic_cast<const Zarvo1_Adventure*>(settings->modeRecord(client()->levelSet(), Zarvo_Profile::RK_ADVENTURE))
        : nullptr;
    ASSERT_NE(nullptr, adventure);
    // The resume point is the level just lost: toPlay begins at stage 1, level 1, and quitting
    // stores that place with the flag set.
    EXPECT_TRUE(adventure->m_resume);
    EXPECT_EQ(1, adventure->m_lastPlayedStage);
    EXPECT_EQ(1, adventure->m_lastPlayedLevel);
}

TEST_F(LevelLostTest, ANewAdventureStartsAtTheLevelThePlayerLeftAndOnlyOnce)
{
    toModeScreen();
    Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(client()->getAppProfile());
    ASSERT_NE(nullptr, settings);
    // This is the profile's own record, changed in place: the next game reads the values set here,
    // and the same pointer later shows that the game cleared the flag.
    Zarvo1_Adventure* adventure =
        dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(client()->levelSet(), Zarvo_Profile::RK_ADVENTURE));
    ASSERT_NE(nullptr, adventure);
    adventure->m_resume = true;
    adventure->m_lastPlayedStage = 1;
    // Level 2 differs from the level 1 of an ordinary start, so a resumed game can be told from a
    // new one.
    adventure->m_lastPlayedLevel = 2;
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    command("Easy");
    ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
    ASSERT_TRUE(runUntilServer("Server_StageMapAdventure"));
    frame();
    EXPECT_EQ(1, server()->progress().stage);
    EXPECT_EQ(2, server()->progress().level);
    EXPECT_FALSE(adventure->m_resume) << "the point is used once";

    // The same way in once more, now with the flag used up, leads to level 1.
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    command("Easy");
    ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
    ASSERT_TRUE(runUntilServer("Server_StageMapAdventure"));
    frame();
    EXPECT_EQ(1, server()->progress().level) << "the next game starts where the records say";
}

namespace {

// A disk that keeps the writer's saves until the test lets them go; a wait
// for the writer on the main thread lets them go too, or it would never end.
class SlowDisk {
public:
    SlowDisk()
    {
        // Held before the function is installed, so the first write that comes through it already
        // waits.
        hold(true);
        gameSaveFile::s_setWriteFunction(write);
        WriteQueue::s_beforeWait = [] { hold(false); };
    }
    ~SlowDisk()
    {
        // The order matters: release the disk, let the writer finish, and then take the hook and
        // the function away, so neither changes under a save that is still being written.
        hold(false);
        gameServer_Zarvo::s_waitForWriter();
        WriteQueue::s_beforeWait = nullptr;
        gameSaveFile::s_setWriteFunction(nullptr);
    }
    static void hold(bool held)
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_held = held;
        }
        // Notified after the lock's scope has ended, so a woken writer does not run straight into
        // a mutex that is still taken.
        s_changed.notify_all();
    }

private:
    static long write(int fd, const void* data, size_t size)
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        // The wait gives up the mutex while asleep, so hold() can take it. The condition is tested
        // again at each wake-up and lets the write through at once when nothing is held.
        s_changed.wait(lock, [] { return !s_held; });
        // The leading colons pick the system's write, not this function of the same name.
        return static_cast<long>(::write(fd, data, size));
    }
    // Static because the write function is installed as a plain pointer without an object; one
    // SlowDisk at a time may therefore exist.
    static std::mutex s_mutex;
    static std::condition_variable s_changed;
    static bool s_held;
};
std::mutex SlowDisk::s_mutex;
std::condition_variable SlowDisk::s_changed;
bool SlowDisk::s_held = false;

}  // namespace

// The loss's save is still on its way when the player answers: the answer
// waits for it, however many frames that takes, and then goes on.
TEST_F(LevelLostTest, AnAnswerGivenWhileTheLossIsSavingGoesOnOnceItIsWritten)
{
    toPlay();
    server()->score().lives = 2;
    // Earlier saves are finished first, so that what the held disk keeps back is the save of this
    // loss.
    gameServer_Zarvo::s_waitForWriter();
    SlowDisk disk;
    loseAndAnswer("Continue");
    // 1200 frames, far more than an answer needs when the disk is free, and still neither side may
    // move on.
    for (int i = 0; i < 60 * 20; ++i)
        ASSERT_TRUE(frame());
    EXPECT_EQ("Client_LevelLost", clientState());
    EXPECT_TRUE(server()->isInState("Server_LevelFoul")) << "the loss is not kept before its save";
    SlowDisk::hold(false);
    ASSERT_TRUE(runUntil("Client_Play", 3000)) << clientState();
    EXPECT_EQ(1, server()->score().lives);
    EXPECT_EQ(1, losses());
}

namespace {

struct GameOverCase {
    int mode;
    const char* key;
};

class GameOverTextTest : public LevelLostTest, public ::testing::WithParamInterface<GameOverCase> { };

// Takes zero-terminated text of 32-bit characters; null gives an empty string.
std::string utf8(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

}  // namespace

// The game over tells what ended the game: in the adventure the last life
// lost; in the modes that give no lives, the chain that reached its end.
TEST_P(GameOverTextTest, TheGameOverSaysWhatEndedTheGame)
{
    writeDialog("gameover.ui", "GameOver", {"OK"}, "   uiTextWidget Text_GameOver\n   {\n   }\n");
    toPlay();
    // Set on the client after an ordinary adventure start, so all four cases take the same path
    // and differ in the client's mode alone.
    client()->gameMode = GetParam().mode;
    server()->score().lives = 0;
    server()->_gotoState("Server_HideLevel_Lose");
    ASSERT_TRUE(runUntil("Client_GameOver", 1200)) << clientState();
    State* state = client()->machine()->getCurrentState(1);
    // The current state comes as a plain State, so its type is checked before the cast; any other
    // state leaves the dialog null and fails the assertion below.
    uiDialog* dialog =
        state && state->isA(StateDialog::s_typeName) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
    auto* shown = dialog
        ? static_cast<uiTextWidget*>(Object::find(dialog, &uiTextWidget::s_type, "...Text_GameOver", 0))
        : nullptr;
    ASSERT_NE(nullptr, shown);
    StringTable* strings = Application::stringTable();
    const char* key = GetParam().key;
    // Without a string table the widget is expected to show the key itself.
    EXPECT_EQ(strings ? utf8(strings->translate(key)) : std::string(key), utf8(shown->displayText()));
}

INSTANTIATE_TEST_SUITE_P(Modes, GameOverTextTest,
    ::testing::Values(GameOverCase {GM_ADVENTURE_ZARVO_2, "GAMEOVER_TEXT"},
        GameOverCase {GM_GAUNTLET_ZARVO_2, "GAMEOVER_TEXT_RUN"},
        GameOverCase {GM_PRACTICE_ZARVO_2, "GAMEOVER_TEXT_RUN"},
        GameOverCase {GM_SURVIVAL_ZARVO_2, "GAMEOVER_TEXT_RUN"}));
