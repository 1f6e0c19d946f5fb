// The main menu under the players' screens shows whoever those screens
// made current as soon as the player comes back to it.
#include "tests/game/client/gameclientfixture.h"

#include <string>

#include "engine/runtime/profile.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uitextwidget.h"

namespace {

// Holds the steps between the main menu and the players' screens. toMainMenu() has to run first;
// createPlayer() starts on the main menu but stops on Profile_Manage, so the caller still sends
// Cancel to get back.
class PlayersMenuTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        // The widget's name must match the path greeted() looks up, or greeted() returns "(none)".
        writeDialog("mainmenu.ui", "MainMenu", {"Adventure", "Profiles", "Quit"},
            "   uiTextWidget Text_Player_Name_E\n   {\n   }\n");
    }

    // A missing widget and a widget without text both give "(none)", so a failed comparison prints
    // something readable and no null pointer is followed.
    std::u32string greeted()
    {
        Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, "...MainMenu.Text_Player_Name_E", 0);
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        return shown ? std::u32string(reinterpret_cast<const char32_t*>(shown)) : U"(none)";
    }

    void toMainMenu()
    {
        toModeScreen();
        command("Back");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        frame();
    }

    void createPlayer(const char* name)
    {
        command("Profiles");
        ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
        command("Create");
        ASSERT_TRUE(runUntil("Profile_Create")) << clientState();
        auto* entry = static_cast<uiTextEntry*>(Object::find(hierarchy(), &uiTextEntry::s_type, "...NameEntry", 0));
        ASSERT_NE(nullptr, entry);
        // The name goes straight into the entry, without key events; Confirm then works on that
        // text.
        entry->setTextUtf8(name);
        command("Confirm");
        ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    }
};

TEST_F(PlayersMenuTest, BackFromThePlayersAfterANewOneGreetsTheNewPlayer)
{
    toMainMenu();
    // The greeting before any player is made, so the later "Ada" can only come from the new
    // player.
    ASSERT_EQ(U"Player", greeted());
    createPlayer("Ada");
    command("Cancel");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    frame();
    EXPECT_EQ(U"Ada", greeted()) << "no other screen visited in between";

    // A deleted player is restored by typing the name again: back on the
    // menu, which greeted the remaining player meanwhile, it is greeted.
    command("Profiles");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    // No player is picked first: Delete takes the current one, Ada, which is why the menu greets
    // "Player" afterwards.
    command("Delete");
    ASSERT_TRUE(runUntil("Profile_Delete")) << clientState();
    command("Confirm");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    command("Cancel");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    frame();
    ASSERT_EQ(U"Player", greeted());
    command("Profiles");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    command("Create");
    ASSERT_TRUE(runUntil("Profile_Create")) << clientState();
    static_cast<uiTextEntry*>(Object::find(hierarchy(), &uiTextEntry::s_type, "...NameEntry", 0))->setTextUtf8("Ada");
    command("Confirm");
    // Confirming a deleted player's name leads here and not to Profile_Manage, so createPlayer(),
    // which waits for Profile_Manage, cannot be used for this step.
    ASSERT_TRUE(runUntil("Profile_Restore")) << clientState();
    command("Confirm");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    command("Cancel");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    frame();
    EXPECT_EQ(U"Ada", greeted());
}

}  // namespace
