// Two difficulty commands in one frame (one click reaching two buttons):
// the first one leads on, the second must not pop the screen once more.
#include <gtest/gtest.h>

#include "game/client/gameclientlocal_zarvo.h"
#include "tests/game/client/gameclientfixture.h"

namespace {

class DifficultyTest : public GameClientTest { };

TEST_F(DifficultyTest, ASecondCommandInTheSameFrameIsIgnored)
{
    const struct {
        const char* first;
        const char* second;
        int difficulty;
    } cases[] = {{"Hard", "Easy", 2}, {"Easy", "Easy", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        toModeScreen();
        command("Adventure");
        ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
        command(c.first);
        command(c.second);
        ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
        for (int i = 0; i < 60; ++i)
            frame();
        EXPECT_EQ("StageMap_Adventure", clientState());
        EXPECT_EQ(c.difficulty, client()->difficulty);
        command("Quit");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    }
}

}  // namespace
