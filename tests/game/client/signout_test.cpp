// A player signing out leaves the cheat pages as the other pages' sign-out
// commands do: out of a game three pages back, in a game to the main menu.
// No page of the game names these commands (their own "Back" and "Cancel"
// go one page back), so they run on a machine of pages of their own.
#include <string>

#include "engine/state/statemachine.h"
#include "tests/game/client/gameclientfixture.h"

namespace {

class SignOutTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript({});
        start();
    }

    // A menu with pages pushed over it; the last page signs out as soon as
    // it runs, as its command would.
    std::string writeMachine(const std::string& signOut)
    {
        std::string text;
        for (const char* name : {"Menu", "Options", "Cheats", "Page", "TransToMainMenu"}) {
            const std::string page(name);
            text += "State " + page + "\n{\n   Update = " +
                (page == "Page" ? "gameClientLocal_Zarvo::" + signOut : std::string("State::update_defaultCb")) + "\n" +
                (page == "Menu" ? "   EntryState = true\n" : "") + "}\n";
        }
        return write(signOut + ".sm", text);
    }
};

TEST_F(SignOutTest, TheCheatPagesSignOutThreePagesBackOrOutOfTheGame)
{
    for (const char* command : {"command_signOutCheats", "command_signOutEnableCheats"}) {
        const std::string file = writeMachine(command);
        for (const bool inGame : {false, true}) {
            SCOPED_TRACE(std::string(command) + (inGame ? " in a game" : " out of a game"));
            client()->inGame = inGame;
            StateMachine machine(static_cast<enClient*>(client()));
            ASSERT_EQ(1, machine.initialize(file.c_str()));
            machine.update();
            for (const char* page : {"Options", "Cheats", "Page"}) {
                ASSERT_EQ(1, machine.queuePushState(page, nullptr));
                machine.update();
            }
            ASSERT_EQ(3, machine.stackDepth());
            ASSERT_STREQ("Page", machine.getCurrentState(0)->name());
            // One queued transition a step.
            for (int i = 0; i < 6; ++i)
                machine.update();
            client()->inGame = false;
            ASSERT_NE(nullptr, machine.getCurrentState(0));
            EXPECT_STREQ(inGame ? "TransToMainMenu" : "Menu", machine.getCurrentState(0)->name());
            if (!inGame) {
                EXPECT_EQ(0, machine.stackDepth());
            }
        }
    }
}

}  // namespace
