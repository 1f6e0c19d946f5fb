// Which dialogs are on the screen while the game changes screens: nothing
// of a level before it loads.
#include "tests/game/client/gameclientfixture.h"

#include <string>

#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"

namespace {

class ScreenOrderTest : public GameClientTest {
protected:
    bool onScreen(const char* dialog) const
    {
        return Object::find(hierarchy(), &uiDialog::s_type, (std::string("...") + dialog).c_str(), 0) != nullptr;
    }
};

}  // namespace

// The heads-up display belongs to the level: neither the map nor the help
// that follows it may have it underneath, where their fades show it.
TEST_F(ScreenOrderTest, TheHeadsUpDisplayComesWithTheLevelNotUnderTheMapOrTheHelp)
{
    enterAdventure("Easy");
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_TRUE(onScreen("StageMapAdventure"));
    EXPECT_FALSE(onScreen("GameUI")) << "under the stage map";

    command("Start");
    for (int i = 0; i < 600 && clientState() != "InstructionsNG"; ++i)
        frame();
    ASSERT_EQ("InstructionsNG", clientState());
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(onScreen("GameUI")) << "under the help, frame " << i;
        frame();
    }
    ASSERT_TRUE(onScreen("Help"));

    // It comes as the level is shown, under the level's intro.
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    EXPECT_TRUE(onScreen("GameUI"));
}
