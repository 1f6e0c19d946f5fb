// The main menu's one-time request for a rating, asked by play time and
// remembered in the player's file.
#include "tests/game/client/gameclientfixture.h"

#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "game/profile/zarvo1profile.h"

namespace {

class RateAppTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeDialog("rateapp.ui", "RateApp", {"Rate", "NoThanks"});
    }

    // The main menu with its first player made and chosen.
    void toMainMenu()
    {
        toModeScreen();
        command("Back");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    }

    Zarvo1_Profile* settings() const { return dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile()); }

    // Whether the menu stays itself for a second of frames.
    bool menuStays()
    {
        for (int i = 0; i < 60; ++i) {
            frame();
            if (clientState() != "MainMenu")
                return false;
        }
        return true;
    }

    // The flag as the next start reads it from the player's file.
    bool savedFlag()
    {
        ProfileList list;
        list.setSettingsType(&Zarvo1_Profile::s_type);
        list.load();
        Profile* player = list.findProfile(reinterpret_cast<const uint32_t*>(U"Player"));
        Zarvo1_Profile* saved = player ? dynamic_cast<Zarvo1_Profile*>(player->getSettings()) : nullptr;
        return saved && saved->m_rateAppShown;
    }
};

TEST_F(RateAppTest, ThreeHoursOfPlayAskOnceAndTheAnswerIsKeptInThePlayersFile)
{
    toMainMenu();
    ASSERT_NE(nullptr, settings());
    settings()->m_stats.playTime = 10799.0f;
    EXPECT_TRUE(menuStays()) << clientState();
    EXPECT_FALSE(settings()->m_rateAppShown);

    settings()->m_stats.playTime = 10800.0f;
    ASSERT_TRUE(runUntil("Dialog_RateApp", 5)) << clientState();
    EXPECT_TRUE(settings()->m_rateAppShown);
    EXPECT_TRUE(savedFlag()) << "saved as it is asked";
    command("NoThanks");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    EXPECT_TRUE(menuStays()) << "asked once: " << clientState();

    // The player's file read again, as the next start reads it.
    ASSERT_EQ(1, client()->getProfile()->loadSettings());
    ASSERT_NE(nullptr, settings());
    EXPECT_TRUE(settings()->m_rateAppShown);
    EXPECT_EQ(10800.0f, settings()->m_stats.playTime);
    EXPECT_TRUE(menuStays()) << clientState();
}

TEST_F(RateAppTest, RatingClosesThePromptToo)
{
    toMainMenu();
    settings()->m_stats.playTime = 20000.0f;
    ASSERT_TRUE(runUntil("Dialog_RateApp", 5)) << clientState();
    command("Rate");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    EXPECT_TRUE(menuStays()) << clientState();
}

}  // namespace
