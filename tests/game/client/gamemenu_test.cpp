// The in-game menu's leaving button says what it does: a player's game is
// saved first, a visitor's game is not kept, so for a visitor it only quits.
#include "tests/game/client/gameclientfixture.h"

#include <string>

#include "engine/runtime/profile.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"

namespace {

class GameMenuTest : public GameClientTest {
protected:
    std::u32string caption()
    {
        Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, "...GameMenu.SaveQuit.Caption", 0);
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        return shown ? std::u32string(reinterpret_cast<const char32_t*>(shown)) : U"(none)";
    }
};

}  // namespace

TEST_F(GameMenuTest, TheLeavingButtonSavesForAPlayerAndOnlyQuitsForAVisitor)
{
    writeServerScript({"Server_HudExit_LevelComplete=StageMap_Adventure", "Server_LoseContinue=StageMap_Adventure",
        "Server_LoadLevel=Client_LoadLevel", "Server_LevelIntro=Client_LevelIntro", "Server_Play=Client_Play",
        "Server_LevelComplete=Client_LevelComplete", "Server_AdvanceLevel=Client_TestRank",
        "Server_HideLevel_LevelComplete=Client_HideLevel", "Server_LevelFoul=Client_LevelLost",
        "Server_HideLevel_Retry=Client_HideLevel", "Server_HideLevel_Lose=Client_HideLevel",
        "Server_GameOverLose=Client_GameOver"});
    copyData("data/scripts/interface/gamemenu.ui");
    enterAdventure("Easy");
    command("Start");
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    // Its first step takes the dialog in.
    frame();
    Profile* player = client()->getProfile();
    ASSERT_NE(nullptr, player);

    const struct {
        bool visitor;
        const char32_t* caption;
    } cases[] = {{false, U"Save and quit"}, {true, U"Quit"}, {false, U"Save and quit"}};
    for (const auto& c : cases) {
        player->m_temporary = c.visitor;
        command("Menu");
        ASSERT_TRUE(runUntil("GameMenu")) << clientState();
        frame();
        EXPECT_EQ(std::u32string(c.caption), caption()) << (c.visitor ? "a visitor" : "a player");
        command("Continue");
        ASSERT_TRUE(runUntil("Client_Play", 600)) << clientState();
        // The game takes a moment to resume before its menu opens again.
        for (int i = 0; i < 120; ++i)
            frame();
    }
    player->m_temporary = false;
}
