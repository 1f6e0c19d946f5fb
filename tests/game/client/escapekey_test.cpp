// Escape on a desktop's keyboard pauses a level, opening the in-game menu as
// the heads-up display's Menu does, and Escape again lets the level go on;
// on the other screens it is not the game's.
#include "tests/game/client/gameclientfixture.h"

#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inpkeyboard.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"
#include "game/server/gameserver_zarvo.h"

namespace {

const int kEscape = 1;  // the keyboard's number for Escape

inpDeviceInstance* g_keys = nullptr;

// The platform's keyboard, as a desktop has one: offered to the client as
// it starts.
int createKeyboard()
{
    inpKeyboard* keyboard = new inpKeyboard();
    if (inpSubsystem::s_running()->registerDevice(keyboard) == -1) {
        delete keyboard;
        return 0;
    }
    g_keys = keyboard->createInstance(1);
    return 1;
}

class EscapeKeyTest : public GameClientTest {
protected:
    void SetUp() override
    {
        m_previous = inpSubsystem::s_getCreateDevices();
        inpSubsystem::s_setCreateDevices(createKeyboard);
        GameClientTest::SetUp();
        writeServerScript({"Server_LoadLevel=Client_LoadLevel", "Server_LevelIntro=Client_LevelIntro",
            "Server_Play=Client_Play", "Server_LevelFoul=Client_LevelLost"});
    }
    void TearDown() override
    {
        GameClientTest::TearDown();
        inpSubsystem::s_setCreateDevices(m_previous);
        g_keys = nullptr;
    }

    // Pressed and let go, the way the window reports a key.
    void escape()
    {
        inpManager* input = client()->getInputManager();
        ASSERT_NE(nullptr, g_keys);
        bool given = false;
        for (auto* node = input->instances().head(); node; node = node->next)
            given = given || node->value == g_keys;
        ASSERT_TRUE(given) << "the client has the keyboard";
        input->postEvent(g_keys, kEscape, 1);
        frame();
        input->postEvent(g_keys, kEscape, 0);
        frame();
    }

    // Frames enough for a screen to settle: it stays.
    void settle()
    {
        for (int i = 0; i < 30; ++i)
            frame();
    }

private:
    inpSubsystem::CreateDevices m_previous = nullptr;
};

}  // namespace

TEST_F(EscapeKeyTest, EscapePausesALevelAndEscapeAgainGoesOn)
{
    enterAdventure("Easy");
    // Outside a level Escape is nobody's here: the map stays.
    escape();
    settle();
    ASSERT_EQ("StageMap_Adventure", clientState());

    command("Start");
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    frame();
    for (int round = 0; round < 2; ++round) {
        escape();
        ASSERT_TRUE(runUntil("GameMenu")) << "round " << round << ": " << clientState();
        settle();
        ASSERT_EQ("GameMenu", clientState()) << "round " << round << ": the menu stays open";
        EXPECT_TRUE(server()->isInState("Server_GamePaused")) << "round " << round;

        escape();
        ASSERT_TRUE(runUntil("Client_Play")) << "round " << round << ": " << clientState();
        settle();
        ASSERT_EQ("Client_Play", clientState()) << "round " << round << ": play goes on";
        EXPECT_FALSE(client()->menuOpen);
        EXPECT_FALSE(client()->suspended);
    }

    // A lost level's question is not a pause: Escape neither answers it
    // nor opens the menu over it.
    server()->score().lives = 2;
    server()->_gotoState("Server_LevelFoul");
    ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
    escape();
    settle();
    EXPECT_EQ("Client_LevelLost", clientState());
}
