// The road from the mode screen into the games other than the adventure:
// the map games choose their map and tell the server, the challenge on the
// difficulty screen opens only once unlocked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/state/statemachine.h"
#include "game/client/gameclientlocal_zarvo_modes.h"
#include "game/client/uimapselect.h"
#include "game/server/gameserver_zarvo.h"
#include "tests/game/client/gameclientfixture.h"

namespace {

class ModesRoadTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        copyData("data/scripts/state/gsvgauntlet.sm");
        writeDialog("mapselect.ui", "MapSelect", {"Start", "Back"},
            "   uiMapSelect SelectMap\n   {\n"
            "      uiFrame Level_Preview\n      {\n         uiFrame Thumbnail\n         {\n         }\n      }\n"
            "      uiButton Button_Back\n      {\n      }\n      uiButton Button_Next\n      {\n      }\n"
            "      uiButton Button_Start\n      {\n         Command = \"Start\"\n      }\n   }\n");
        writeDialog("stagemap_challenge.ui", "StageMapChallenge", {"Start", "Quit"});
    }
};

}  // namespace

TEST_F(ModesRoadTest, TheGauntletGoesToItsMapSelectionWhichTellsTheServerTheMap)
{
    toModeScreen();
    command("Gauntlet");
    ASSERT_TRUE(runUntil("StageMap_Gauntlet")) << clientState();
    ASSERT_NE(nullptr, server());
    EXPECT_EQ(client()->modeOfKind(1), server()->getGameMode());
    EXPECT_TRUE(runUntilServer("Server_StageMapGauntlet"));
    uiMapSelect* select = gameModeScreens::s_mapSelect();
    ASSERT_NE(nullptr, select);
    // The profile's last map of the level set is the first one: its level
    // header reaches the server, and the map's start is open.
    const int first = uiMapSelect::s_firstMapOfMode(server()->getGameMode());
    EXPECT_EQ(first, select->currentMap());
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(first, server()->progress().stage);
    EXPECT_EQ(1, server()->progress().level);
    EXPECT_EQ(uiMapSelect::IDLE, select->transition());
    EXPECT_FALSE(select->isLocked());
    // The next map has not been reached: it shows, but cannot be started.
    select->nextMap();
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(first + 1, server()->progress().stage);
    EXPECT_TRUE(select->isLocked());

    // Back leads to the choice of game, the menu beneath it.
    command("Back");
    ASSERT_TRUE(runUntil("ModeSelect")) << clientState();
    EXPECT_EQ(nullptr, server());
    EXPECT_EQ(nullptr, gameModeScreens::s_mapSelect());
    command("Back");
    EXPECT_TRUE(runUntil("MainMenu")) << clientState();
}

TEST_F(ModesRoadTest, TheChallengeOpensOnlyOnceUnlocked)
{
    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    EXPECT_FALSE(gameModeScreens::s_challengeOpen(client()));
    command("Challenge");
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ("DifficultySelect", clientState()) << "a locked challenge does not start";
    command("UnlockChallenge");
    frame();
    EXPECT_TRUE(gameModeScreens::s_challengeOpen(client()));
    command("Challenge");
    ASSERT_TRUE(runUntil("StageMap_Challenge")) << clientState();
    EXPECT_EQ(3, client()->difficulty);
    ASSERT_NE(nullptr, server());
    EXPECT_EQ(client()->modeOfKind(0), server()->getGameMode());
    EXPECT_EQ(3, server()->levelScript().difficulty.difficulty);

    // After a level the server asks for the stage map: the challenge's, not
    // the adventure's.
    command("Start");
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    frame();
    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    command("OK");
    bool adventureShown = false;
    for (int i = 0; i < 900 && clientState() != "StageMap_Challenge"; ++i) {
        frame();
        adventureShown = adventureShown || clientState() == "StageMap_Adventure";
    }
    EXPECT_EQ("StageMap_Challenge", clientState());
    EXPECT_FALSE(adventureShown);
    EXPECT_EQ(3, client()->difficulty);
}
