// How far a player is: the completion of each difficulty on the difficulty
// screen, the challenge offered only once open, and the rank on the menu.
#include "tests/game/client/gameclientfixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidget.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"

namespace {

// Shared setup for both tests: it puts dialogs with the named labels in place, then gives the
// tests two ways in. They write records straight into the profile's tables, and they read back
// what the hierarchy's widgets show.
class CompletionTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        copyData("data/scripts/game/ranks.gvf");
        std::string labels;
        // textOf looks for widgets of type uiTextWidget by these names, so each label is written
        // as its own block of that type.
        for (const char* name : {"Completed_Easy", "Completed_Medium", "Completed_Hard", "Completed_Challenge"})
            labels += std::string("   uiTextWidget ") + name + "\n   {\n   }\n";
        writeDialog("difficulty.ui", "DifficultySelect",
            {"Easy", "Medium", "Hard", "Challenge", "UnlockChallenge", "Back"}, labels);
        writeDialog("mainmenu.ui", "MainMenu", {"Adventure", "Quit"}, "   uiTextWidget Text_Rank\n   {\n   }\n");
    }

    // Null if the profile is of another type. The callers dereference the result at once, so use
    // it only when a Zarvo1_Profile is current.
    Zarvo1_Profile* settings() const { return dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile()); }

    // Gives the table itself, not a copy, so a cell written through it changes the player's
    // record. The record is picked by the client's current level set, so set that first. Null
    // means the mode has no staged record.
    Z1_Adventure_Difficulty* table(int kind) const
    {
        auto* record = dynamic_cast<Zarvo_StagedRecord*>(settings()->modeRecord(client()->levelSet(), kind));
        if (!record)
            return nullptr;
        record->ensureStageTable();
        return record->stageTable();
    }

    // The level files of a folder, as (stage, level), counted from the disk.
    std::vector<std::pair<int, int>> levelFiles(const char* folder, int stages) const
    {
        std::vector<std::pair<int, int>> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/data/levels/" + folder)) {
            // level_<stage>_<level>.lvl, both in digits
            const std::string file = entry.path().filename().string();
            const std::string head = "level_", tail = ".lvl";
            // The name must be longer than prefix and suffix together (10 characters), which also
            // keeps the subtraction for the suffix from wrapping below zero.
            if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
                file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            const std::string numbers = file.substr(head.size(), file.size() - head.size() - tail.size());
            const size_t cut = numbers.find('_');
            // Exactly one underscore with digits on both sides passes: "3_7" does, while "3",
            // "_7", "3_" and "1_2_3" do not. This leaves std::stoi digits to read on each side, as
            // it throws when it finds none.
            if (cut == 0 || cut == std::string::npos || cut + 1 == numbers.size() ||
                numbers.find('_', cut + 1) != std::string::npos ||
                numbers.find_first_not_of("0123456789_") != std::string::npos)
                continue;
            const int stage = std::stoi(numbers.substr(0, cut)), level = std::stoi(numbers.substr(cut + 1));
            if (stage <= stages && level <= 11)
                found.emplace_back(stage, level);
        }
        // The order is whatever the directory iterator gives, so callers may use the first entries
        // but must not expect particular levels.
        return found;
    }

    // A missing widget and a widget without text both give "(none)", so a failed lookup shows up
    // as a text mismatch instead of a null read.
    std::u32string textOf(const char* path) const
    {
        Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, path, 0);
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        return shown ? std::u32string(reinterpret_cast<const char32_t*>(shown)) : U"(none)";
    }

    // A missing button also counts as not shown. The check after the unlock command is what proves
    // that the button is there.
    bool challengeShown() const
    {
        Object* button = Object::find(hierarchy(), &uiWidget::s_type, "...DifficultySelect.Challenge", 0);
        return button && static_cast<uiWidget*>(button)->isVisible();
    }
};

}  // namespace

TEST_F(CompletionTest, EachDifficultyCountsItsWonLevelsAndAWonGameIsWhole)
{
    toModeScreen();
    const auto adventure = levelFiles("adventure_zarvo_2", Z1_Adventure_Difficulty::STAGES);
    const auto challenge = levelFiles("challenge_zarvo_2", 5);
    // Three levels get won below, so a fourth keeps the result under 100; with four files it is
    // 75.
    ASSERT_GE(adventure.size(), 4u);
    ASSERT_GE(challenge.size(), 2u);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(0.0f, client()->getCompletionPercent(d)) << d;

    // Three adventure levels won count for all three difficulties alike.
    Z1_Adventure_Difficulty* records = table(Zarvo_Profile::RK_ADVENTURE);
    ASSERT_NE(nullptr, records);
    for (int i = 0; i < 3; ++i)
        *records->cell(&Z1_Adventure_Difficulty::Stage::record, adventure[i].first, adventure[i].second) = 1000;
    // A record for a level with no file counts for nothing.
    *records->cell(&Z1_Adventure_Difficulty::Stage::record, 14, 11) = 1000;
    // The percentage is cut, not rounded: with 7 files, 300 / 7 = 42.86 gives 42. The extra record
    // at 14, 11 is left out of the 300, which holds only while the folder has no file for that
    // level.
    const float adventurePercent = std::trunc(300.0f / static_cast<float>(adventure.size()));
    for (int d = 0; d < 3; ++d)
        EXPECT_EQ(adventurePercent, client()->getCompletionPercent(d)) << d;
    Z1_Adventure_Difficulty* challengeRecords = table(Zarvo_Profile::RK_CHALLENGE);
    ASSERT_NE(nullptr, challengeRecords);
    *challengeRecords->cell(&Z1_Adventure_Difficulty::Stage::record, challenge[0].first, challenge[0].second) = 1;
    // Difficulty 3 is counted from the challenge's own table and files, and a score of 1 is enough
    // for a win.
    EXPECT_EQ(std::trunc(100.0f / static_cast<float>(challenge.size())), client()->getCompletionPercent(3));

    // Hard won as a game (level set 2) is complete whatever its records say.
    settings()->m_achievements[22] = true;
    EXPECT_EQ(100.0f, client()->getCompletionPercent(2));
    // Medium keeps its counted value, so the flag lifts Hard alone.
    EXPECT_EQ(adventurePercent, client()->getCompletionPercent(1));

    // Each level set has folders of its own; one without level files is at 0.
    ASSERT_EQ(1, client()->setProfileInt("LevelSet", 0));
    // Hard is at 0 here too, although its flag is still set: that win belongs to level set 2.
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(0.0f, client()->getCompletionPercent(d)) << d;
    // The labels checked below expect the percentages of level set 2, so it must be current again
    // before the screen opens.
    ASSERT_EQ(1, client()->setProfileInt("LevelSet", 2));

    // The difficulty screen shows them; the challenge is not offered while locked.
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    frame();
    char easy[32];
    snprintf(easy, sizeof(easy), "%d%% complete", static_cast<int>(adventurePercent));
    // The text is plain ASCII, so widening it character by character gives the same UTF-32 string.
    EXPECT_EQ(std::u32string(easy, easy + strlen(easy)), textOf("...Completed_Easy"));
    EXPECT_EQ(U"100% complete", textOf("...Completed_Hard"));
    EXPECT_FALSE(challengeShown());
    command("UnlockChallenge");
    frame();
    EXPECT_TRUE(challengeShown());
}

TEST_F(CompletionTest, TheMainMenuNamesThePlayersAnnouncedRank)
{
    toModeScreen();
    settings()->m_rankScore = 80000;
    command("Back");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    // Selects the profile already in use again, after the score was changed and before the label
    // is read.
    ASSERT_EQ(1, client()->setProfile(client()->getProfile(), 1));
    frame();
    EXPECT_EQ(U"Stone Setter", textOf("...Text_Rank"));
}
