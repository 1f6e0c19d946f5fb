// The main menu's More games: with no marketing service and no page of its
// own it cannot act, and is shown off.
#include <string>

#include "engine/client/statedialog.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uibutton.h"
#include "engine/ui/uidialog.h"
#include "platform/app/bundle.h"
#include "tests/game/client/gameclientfixture.h"

namespace {

class MoreGamesTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeDialog("mainmenu.ui", "MainMenu", {"Adventure", "MoreGames", "Quit"});
        // The shipped bundle: the marketing keys blank.
        write("bundle/info.gvf",
            "QZ3_Marketing_Marquee_ApiToken = \"\"\nQZ3_Marketing_Marquee_Secret = \"\"\n"
            "QZ3_Marketing_Marquee_URL = \"\"\n");
        pa::Bundle::overridePath(dir + "/bundle");
    }

    void TearDown() override
    {
        pa::Bundle::overridePath("");
        GameClientTest::TearDown();
    }

    // The main menu's More games button; null when the menu is not shown.
    uiButton* moreGames() const
    {
        State* state = client()->machine() ? client()->machine()->getCurrentState(1) : nullptr;
        uiDialog* menu =
            state && state->isA(StateDialog::s_typeName) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
        return menu ? static_cast<uiButton*>(Object::find(menu, &uiButton::s_type, "MoreGames", 0)) : nullptr;
    }

    // The menu, once it has come in and takes its commands.
    void toMenu()
    {
        command("Back");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        for (int i = 0; i < 60; ++i)
            frame();
        ASSERT_NE(nullptr, moreGames());
        auto* adventure =
            static_cast<uiButton*>(Object::find(moreGames()->getParent(), &uiButton::s_type, "Adventure", 0));
        ASSERT_TRUE(adventure && adventure->isEnabled()) << "the menu takes its commands";
    }

    // The menu reached as a player first does, and again back from the
    // mode screen (a screen pushed over it enables the menu's commands anew).
    void visitMenuTwice(const char* what, bool expected)
    {
        SCOPED_TRACE(what);
        toModeScreen();
        toMenu();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(expected, moreGames()->isEnabled() != 0);
        command("Adventure");
        ASSERT_TRUE(runUntil("ModeSelect")) << clientState();
        toMenu();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(expected, moreGames()->isEnabled() != 0) << "after the mode screen";
    }
};

TEST_F(MoreGamesTest, WithMarketingOffAndNoPageOfItsOwnTheButtonIsOff)
{
    visitMenuTwice("nothing to open", false);
}

TEST_F(MoreGamesTest, APageOfItsOwnKeepsTheButtonOn)
{
    write("3rdparty.gvf", "MoreGames\n{\n   Visible = true\n   URL = \"http://127.0.0.1/games\"\n}\n");
    visitMenuTwice("the panel's page", true);
}

}  // namespace
