// The main menu's More games and the rating prompt's Rate open one page:
// with no marketing service and no page of its own neither can act, and
// each is shown off.
#include <string>

#include "engine/client/statedialog.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uibutton.h"
#include "engine/ui/uidialog.h"
#include "game/profile/zarvo1profile.h"
#include "platform/app/bundle.h"
#include "tests/game/client/gameclientfixture.h"

namespace {

struct PageCase {
    const char* what;
    const char* thirdParty;  // the panel's file; null for none
    bool opens;
};

const PageCase kPageCases[] = {
    {"nothing to open", nullptr, false},
    {"the panel's page", "MoreGames\n{\n   Visible = true\n   URL = \"http://127.0.0.1/games\"\n}\n", true},
};

class MoreGamesTest : public GameClientTest, public ::testing::WithParamInterface<PageCase> {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeDialog("mainmenu.ui", "MainMenu", {"Adventure", "MoreGames", "Quit"});
        writeDialog("rateapp.ui", "RateApp", {"Rate", "NoThanks"});
        // The shipped bundle: the marketing keys blank.
        write("bundle/info.gvf",
            "QZ3_Marketing_Marquee_ApiToken = \"\"\nQZ3_Marketing_Marquee_Secret = \"\"\n"
            "QZ3_Marketing_Marquee_URL = \"\"\n");
        pa::Bundle::overridePath(dir + "/bundle");
        if (GetParam().thirdParty)
            write("3rdparty.gvf", GetParam().thirdParty);
    }

    void TearDown() override
    {
        pa::Bundle::overridePath("");
        GameClientTest::TearDown();
    }

    // A button of the current screen; null when that screen is not shown.
    uiButton* button(const char* name) const
    {
        State* state = client()->machine() ? client()->machine()->getCurrentState(1) : nullptr;
        uiDialog* dialog =
            state && state->isA(StateDialog::s_typeName) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
        return dialog ? static_cast<uiButton*>(Object::find(dialog, &uiButton::s_type, name, 0)) : nullptr;
    }

    // The screen, once it has come in and takes its commands.
    void settle(const char* state, const char* working)
    {
        ASSERT_TRUE(runUntil(state)) << clientState();
        for (int i = 0; i < 60; ++i)
            frame();
        uiButton* other = button(working);
        ASSERT_TRUE(other && other->isEnabled()) << state << " takes its commands";
    }
};

// The menu reached as a player first does, and again back from the mode
// screen (a screen pushed over it enables the menu's commands anew).
TEST_P(MoreGamesTest, TheMenusButtonIsOnOnlyWithAPageToOpen)
{
    const bool opens = GetParam().opens;
    toModeScreen();
    command("Back");
    settle("MainMenu", "Adventure");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(opens, button("MoreGames")->isEnabled() != 0);
    command("Adventure");
    ASSERT_TRUE(runUntil("ModeSelect")) << clientState();
    command("Back");
    settle("MainMenu", "Adventure");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(opens, button("MoreGames")->isEnabled() != 0) << "after the mode screen";
}

// Rating opens the same page: without one the prompt's Rate is off, and
// the other answer still closes the prompt.
TEST_P(MoreGamesTest, TheRatingPromptsRateIsOnOnlyWithAPageToOpen)
{
    const bool opens = GetParam().opens;
    toModeScreen();
    command("Back");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    auto* settings = dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile());
    ASSERT_NE(nullptr, settings);
    settings->m_stats.playTime = 20000.0f;
    settle("Dialog_RateApp", "NoThanks");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(opens, button("Rate")->isEnabled() != 0);
    command(opens ? "Rate" : "NoThanks");
    EXPECT_TRUE(runUntil("MainMenu")) << clientState();
}

INSTANTIATE_TEST_SUITE_P(Pages, MoreGamesTest, ::testing::ValuesIn(kPageCases),
    [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.opens ? "PageOwn" : "NoPage"; });

}  // namespace
