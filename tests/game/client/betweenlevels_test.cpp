// What is drawn between two levels, frame by frame: the play field and its
// heads-up display belong to a level that is loaded and shown, and never
// stand under the stage map, the help or the screens between levels, where
// the fades let them show through.
#include "tests/game/client/gameclientfixture.h"

#include <set>
#include <string>
#include <vector>

#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "game/server/gameserver_zarvo.h"
#include "game/shared/gamedatablock.h"

namespace {

// The client's screens on which no level is shown.
const std::set<std::string> kWithoutLevel = {
    "StageMap_Adventure", "PlayNextLevel", "StartGame", "InstructionsNG", "Client_LoadLevel"};

class BetweenLevelsTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript(levelStates());
        // Every frame is looked at: one with the heads-up display under the
        // stage map, or on a screen without a level, is kept in faults.
        onFrame = [this] { look(); };
    }

    // The dialog is on the screen and drawn.
    bool drawn(const char* dialog) const
    {
        Object* found = Object::find(hierarchy(), &uiDialog::s_type, (std::string("...") + dialog).c_str(), 0);
        return found && static_cast<uiDialog*>(found)->isVisible();
    }

    void look()
    {
        ++frames;
        if (!drawn("GameUI"))
            return;
        if (drawn("StageMapAdventure"))
            faults.push_back("frame " + std::to_string(frames) + ": under the stage map in " + clientState());
        else if (kWithoutLevel.count(clientState()))
            faults.push_back("frame " + std::to_string(frames) + ": without a level in " + clientState());
    }

    // A second on the stage map, then Play, into the level it offers.
    void fromTheStageMap()
    {
        ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(runUntil("StageMap_Adventure", 1)) << clientState();
        command("Start");
        inPlay();
    }

    void inPlay()
    {
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
        frame();
        EXPECT_TRUE(drawn("GameUI")) << "the level is shown, at level " << server()->progress().level;
    }

    std::string faultText() const
    {
        std::string text = std::to_string(faults.size()) + " frames:";
        for (size_t i = 0; i < faults.size() && i < 5; ++i)
            text += "\n  " + faults[i];
        return text;
    }

    int frames = 0;
    std::vector<std::string> faults;
};

}  // namespace

// Won, the next level after the stage map; lost, the level again; left from
// the in-game menu for the map, the level again from there.
TEST_F(BetweenLevelsTest, TheHeadsUpDisplayShowsOnlyWithALevelShown)
{
    enterAdventure("Easy");
    command("Start");
    ASSERT_NO_FATAL_FAILURE(inPlay());

    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    EXPECT_TRUE(drawn("GameUI")) << "the result stands over its level";
    command("OK");
    ASSERT_NO_FATAL_FAILURE(fromTheStageMap());
    EXPECT_EQ(2, server()->progress().level);

    server()->score().lives = 2;
    server()->_gotoState("Server_LevelFoul");
    ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
    command("Continue");
    ASSERT_TRUE(runUntil("Client_LoadLevel")) << clientState();
    ASSERT_NO_FATAL_FAILURE(inPlay());

    command("Menu");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    command("QuitLevel");
    ASSERT_NO_FATAL_FAILURE(fromTheStageMap());

    EXPECT_TRUE(faults.empty()) << faultText();
    onFrame = nullptr;
}
