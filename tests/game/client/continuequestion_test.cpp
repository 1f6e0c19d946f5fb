// The saved game's question names the game it offers: a saved challenge is
// asked about as the challenge, not as the adventure it is played in. The
// texts the level flow formats come from every language's strings.
#include "tests/game/client/gameclientfixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "tests/game/data/stringentries.h"

namespace fs = std::filesystem;

namespace {

class ContinueQuestionTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript({"Server_LoseContinue=StageMap_Adventure", "Server_LoadLevel=Client_LoadLevel",
            "Server_LevelIntro=Client_LevelIntro", "Server_Play=Client_Play"});
        writeDialog("continue.ui", "ContinueGame", {"Continue", "NewGame", "Back"},
            "   uiTextWidget Title\n   {\n   }\n   uiTextWidget Text_Level_Name\n   {\n   }\n"
            "   uiTextWidget Text_Score\n   {\n   }\n");
    }

    std::u32string textOf(const char* path)
    {
        Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, path, 0);
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        return shown ? std::u32string(reinterpret_cast<const char32_t*>(shown)) : U"(none)";
    }
};

}  // namespace

TEST_F(ContinueQuestionTest, ASavedChallengeIsAskedAboutAsTheChallengeAndAnAdventureAsTheAdventure)
{
    writeDialog("stagemap_challenge.ui", "StageMapChallenge", {"Start", "Quit"});
    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    command("UnlockChallenge");
    frame();
    playAndLeave("Challenge", "StageMap_Challenge");

    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("ContinueGame")) << clientState();
    EXPECT_EQ(U"Continue your challenge?", textOf("...ContinueGame.Title"));
    // A new adventure at Easy in its place is asked about as the adventure.
    command("NewGame");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    playAndLeave("Easy", "StageMap_Adventure");
    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("ContinueGame")) << clientState();
    EXPECT_EQ(U"Continue your adventure?", textOf("...ContinueGame.Title"));
}

// The question and the perfect bonus level's points are in every language;
// the points are formatted into the text, once, as a string.
TEST(ContinueQuestionStrings, EveryLanguageHasTheChallengesQuestionAndThePointBonus)
{
    int languages = 0;
    for (const fs::directory_entry& folder : fs::directory_iterator(fs::path(ZARVO_SOURCE_DIR) / "data" / "locale")) {
        if (!folder.is_directory())
            continue;
        ++languages;
        std::ifstream in(folder.path() / "strings.gvf");
        std::stringstream text;
        text << in.rdbuf();
        int found = 0;
        for (const auto& entry : stringEntries(text.str())) {
            if (entry.first != "CONTINUE_TITLE_CHALLENGE" && entry.first != "PHRASE_POINT_BONUS")
                continue;
            ++found;
            const std::string& value = entry.second;
            EXPECT_FALSE(value.empty()) << folder.path() << " " << entry.first;
            if (entry.first == "PHRASE_POINT_BONUS") {
                // one conversion, and that a string
                EXPECT_TRUE(std::count(value.begin(), value.end(), '%') == 1 && value.find("%s") != std::string::npos)
                    << folder.path() << ": " << value;
            }
        }
        EXPECT_EQ(2, found) << folder.path();
    }
    EXPECT_GE(languages, 2);
}
