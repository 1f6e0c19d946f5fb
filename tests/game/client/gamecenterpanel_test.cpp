// The main menu's Game Center panel over the local Game Center, whose
// reports are kept in a file of the documents folder.
#include <filesystem>
#include <string>

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/gamecenterplatform.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilenames.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uitextwidget.h"
#include "platform/foundation/runloop.h"
#include "tests/game/client/gameclientfixture.h"

namespace fs = std::filesystem;

namespace {

const char kPanel[] = "   uiFrame GameCenter\n   {\n"
                      "      uiFrame Login\n      {\n      }\n"
                      "      uiFrame LoggedOut\n      {\n      }\n"
                      "      uiFrame LoggingIn\n      {\n      }\n"
                      "      uiFrame LoggedIn\n      {\n"
                      "         uiFrame Syncing\n         {\n         }\n"
                      "         uiFrame SyncComplete\n         {\n         }\n"
                      "         uiFrame SyncFailed\n         {\n         }\n"
                      "      }\n   }\n";

class GameCenterPanelTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeDialog("mainmenu.ui", "MainMenu", {"Adventure", "Quit"}, kPanel);
        ps_initGameCenter();
        GameCenterPlatform::s_install(ps_getGameCenterManager());
    }

    void TearDown() override
    {
        GameClientTest::TearDown();
        GameCenterPlatform::s_install(nullptr);
        std::error_code ec;
        fs::remove_all(gameCenterFile(), ec);
    }

    static fs::path gameCenterFile() { return fs::path(ps_getDocumentsFolder()) / "gamecenter.txt"; }

    // One frame, then the answers Game Center sends back on the main loop.
    void turn()
    {
        frame();
        pf::RunLoop::main().pump();
    }

    // The main menu's part of the signed-in panel that shows, "" for none,
    // "+" between several.
    std::string syncShown() const
    {
        StateMachine* machine = client()->machine();
        State* state = machine ? machine->getCurrentState(1) : nullptr;
        uiDialog* menu =
            state && state->isA(StateDialog::s_typeName) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
        if (!menu)
            return "no menu";
        std::string out;
        for (const char* part : {"Syncing", "SyncComplete", "SyncFailed"}) {
            const std::string path = std::string("...GameCenter.LoggedIn.") + part;
            uiWidget* widget = static_cast<uiWidget*>(Object::find(menu, &uiWidget::s_type, path.c_str(), 0));
            if (!widget)
                return std::string("no ") + part;
            if (widget->isVisible())
                out += (out.empty() ? "" : "+") + std::string(part);
        }
        return out;
    }

    // Turns until the panel shows that part; false when it does not come within the limit.
    bool turnUntilShown(const std::string& part, int limit = 120)
    {
        for (int i = 0; i < limit && syncShown() != part; ++i)
            turn();
        return syncShown() == part;
    }
};

// A report Game Center could not keep is owed, not on its way: the panel
// says it failed instead of "Syncing" for good, and the next binding's good
// report clears it.
TEST_F(GameCenterPanelTest, AFailedReportShowsAsFailedUntilALaterSyncGoesThrough)
{
    toModeScreen();
    command("Back");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    Profile* player = client()->getProfile();
    ASSERT_NE(nullptr, player);

    ps_authenticateGameCenter();
    for (int i = 0; i < 10 && !ps_isGameCenterAuthenticated(); ++i)
        turn();
    ASSERT_TRUE(ps_isGameCenterAuthenticated());
    ASSERT_EQ(player, ps_linkGameCenterProfile(player));
    ASSERT_TRUE(turnUntilShown("SyncComplete")) << syncShown();

    // A folder where the file goes: the report cannot be kept.
    fs::create_directories(gameCenterFile() / "blocked");
    player->submitScore("001", 1234);
    EXPECT_TRUE(turnUntilShown("Syncing", 5)) << "the report is on its way: " << syncShown();
    ASSERT_TRUE(turnUntilShown("SyncFailed")) << syncShown();
    for (int i = 0; i < 30; ++i)
        turn();
    EXPECT_EQ("SyncFailed", syncShown()) << "a failed report is not retried within the same binding";

    fs::remove_all(gameCenterFile());
    player->setClient(client()->index());
    EXPECT_TRUE(turnUntilShown("SyncComplete")) << syncShown();
    EXPECT_EQ(1234, ps_getGameCenterManager()->heldScore(GameCenterLocal::s_leaderboardIdentifier("001")))
        << "the report went through the second time";
}

std::string utf8(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// The question of a signed-in player with no Game Center player yet offers
// a new player only where its button can make one: a player who has Game
// Center's name already is asked whether to use it, the button dull.
TEST_F(GameCenterPanelTest, TheProfileQuestionOffersANewPlayerOnlyWhenItsButtonWorks)
{
    writeDialog("gamecenter_profile.ui", "GameCenterProfile", {"Create", "Link", "Cancel"},
        "   uiTextWidget Text_Question\n   {\n      Text = \"GAMECENTER_PROFILE_QUESTION\"\n   }\n");
    toModeScreen();
    command("Back");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    const std::string name = ProfileNames::s_utf8(client()->getProfile());
    ASSERT_FALSE(name.empty());
    StringTable* strings = Application::stringTable();
    auto translated = [&](const char* key) { return strings ? utf8(strings->translate(key)) : std::string(key); };

    struct Case {
        std::string alias;
        bool create;
        const char* question;
    };
    for (const Case& c : {Case {name + " the second", true, "GAMECENTER_PROFILE_QUESTION"},
             Case {name, false, "GAMECENTER_PROFILE_QUESTION_LINK"},
             Case {"Somebody", true, "GAMECENTER_PROFILE_QUESTION"}}) {
        SCOPED_TRACE(c.alias);
        ps_getGameCenterManager()->setLocalPlayer("local.test", c.alias);
        // Each sign-in asks, the player being linked to no one.
        ps_authenticateGameCenter();
        for (int i = 0; i < 40 && clientState().find("GameCenter_Profile") == std::string::npos; ++i)
            turn();
        ASSERT_TRUE(runUntil("GameCenter_Profile")) << clientState();
        for (int i = 0; i < 40; ++i)
            turn();
        State* state = client()->machine()->getCurrentState(1);
        uiDialog* dialog =
            state && state->isA(StateDialog::s_typeName) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
        ASSERT_NE(nullptr, dialog);
        auto* question = static_cast<uiTextWidget*>(Object::find(dialog, &uiTextWidget::s_type, "...Text_Question", 0));
        ASSERT_NE(nullptr, question);
        EXPECT_EQ(c.create, dialog->isCommandEnabled("Create") == 1);
        EXPECT_EQ(translated(c.question), utf8(question->displayText()));
        command("Cancel");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    }
}

}  // namespace
