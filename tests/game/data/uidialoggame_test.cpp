/*
 * Drives the in-game dialog of game.ui frame by frame and compares its labels, icons and progress
 * bar with what the records hold. The fixture loads the dialog and fills the score record but
 * binds nothing, so each test decides when the dialog first sees its data. A test then changes a
 * record, runs a frame and reads the widgets; a changed record needs no new setGameData call. What
 * the dialog remembers between frames, such as the rolled score or the highest lives, makes the
 * order of the steps matter.
 */
#include "game/client/uidialoggame.h"

#include "engine/ui/uiprogressbar.h"

#include "tests/game/data/dialogfixture.h"

namespace {

class HudTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        hud = static_cast<uiDialogGame*>(showDialog("data/scripts/interface/game.ui"));
        ASSERT_NE(nullptr, hud);
        // static_cast checks nothing at run time, so the type is verified before a test calls a
        // uiDialogGame method through the pointer.
        ASSERT_TRUE(hud->getType()->isA(&uiDialogGame::s_type));
        r.score.score = 1234;
        r.score.lives = 3;
        r.score.coins = 5;
    }
    void bind()
    {
        hud->setGameData(DB_LEVEL_SCRIPT, &r.script);
        hud->setGameData(DB_PROGRESS, &r.progress);
        hud->setGameData(DB_SCORE, &r.score);
    }
    // One score step per frame.
    void step() { frame(uiDialogGame::ROLL_STEP * 1.01f); }
    std::string text(const char* name) { return shown(hud, name); }

    uiDialogGame* hud = nullptr;
    LevelRecords r;
};

}  // namespace

TEST_F(HudTest, ShowsTheRecordsOnceAllThreeAreBoundAndRollsTheScoreTowardsTheirs)
{
    hud->setGameData(DB_PROGRESS, &r.progress);
    hud->setGameData(DB_SCORE, &r.score);
    frame(0.1f);
    EXPECT_EQ("", text("...Text_Score")) << "nothing before the level script is bound";
    EXPECT_EQ("", text("...Text_Stage"));

    hud->setGameData(DB_LEVEL_SCRIPT, &r.script);
    frame(0.0f);
    EXPECT_EQ("1-2", text("...Text_Stage"));
    EXPECT_EQ("3", text("...Text_Lives"));
    EXPECT_EQ("5", text("...Text_Coins"));
    EXPECT_EQ("1,234", text("...Text_Score")) << "the first frame starts from the record's score";

    // 1234 + 5 is 1239: five steps of one reach it, and the sixth checks that the roll stops
    // there.
    r.score.score += 5;
    std::vector<std::string> rolled;
    for (int i = 0; i < 6; ++i) {
        step();
        rolled.push_back(text("...Text_Score"));
    }
    EXPECT_EQ((std::vector<std::string> {"1,235", "1,236", "1,237", "1,238", "1,239", "1,239"}), rolled)
        << "a small jump rolls in steps of one";

    // The gap is nearly two thousand million, so the limit decides: 1239 + 100000000 gives
    // 100001239, where the fall below starts.
    r.score.score = 2000000000;
    step();
    EXPECT_EQ(1239 + 100000000, hud->shownScore()) << "a step is at most a hundred million";
    r.score.score = 1000;
    step();
    // The gap of 100000239 divided by 10 in whole numbers is 10000023, which leaves 90001216.
    EXPECT_EQ(100001239 - (100001239 - 1000) / 10, hud->shownScore()) << "downwards by a tenth of the gap";

    r.score.coins = 12;
    r.score.lives = -1;
    step();
    EXPECT_EQ("12", text("...Text_Coins"));
    EXPECT_EQ("3", text("...Text_Lives")) << "negative lives leave the label";

    hud->setGameData(DB_SCORE, nullptr);
    r.score.coins = 99;
    step();
    EXPECT_EQ("12", text("...Text_Coins")) << "unbound: the labels keep their text";
}

TEST_F(HudTest, AWonLifePlaysNewLifeOnce)
{
    bind();
    frame(0.0f);
    EXPECT_EQ(0, hud->isEffectPlaying("NewLife", 1));
    r.score.lives = 4;
    step();
    EXPECT_EQ(1, hud->isEffectPlaying("NewLife", 1));
    EXPECT_EQ("4", text("...Text_Lives"));
    // Stopped by hand, so that an effect seen at the end could only come from a second start.
    hud->stopEffect("NewLife", 1);
    r.score.lives = 3;
    step();
    r.score.lives = 4;
    step();
    EXPECT_EQ(0, hud->isEffectPlaying("NewLife", 1)) << "only lives above the highest seen count";
}

TEST_F(HudTest, TheLivesShowOnlyWhereTheModeGivesLives)
{
    uiWidget* icon = find<uiWidget>(hud, "...Icon_Lives");
    uiWidget* lives = find<uiWidget>(hud, "...Text_Lives");
    ASSERT_NE(nullptr, icon);
    ASSERT_NE(nullptr, lives);
    bind();
    // Adventure of each level set, then gauntlet, survival and practice.
    const struct {
        // mode / 4 is the level set and mode % 4 the kind of game, 0 being adventure: 6 is
        // survival of the second set, 11 practice of the third. The closing 0 checks that hidden
        // widgets come back.
        int mode;
        bool shown;
    } cases[] = {
        {0, true}, {4, true}, {8, true}, {1, false}, {2, false}, {3, false}, {6, false}, {11, false}, {0, true}};
    for (const auto& c : cases) {
        r.progress.gameMode = c.mode;
        step();
        EXPECT_EQ(c.shown, icon->isVisible() != 0) << "mode " << c.mode;
        EXPECT_EQ(c.shown, lives->isVisible() != 0) << "mode " << c.mode;
    }
}

TEST_F(HudTest, TheStageLabelFollowsTheModeAndTheKindOfLevel)
{
    bind();
    frame(0.0f);
    r.progress.level = 3;
    step();
    EXPECT_EQ("1-2", text("...Text_Stage")) << "an adventure level's label is written once per level";
    // Lets the next frame write the label again from the record.
    hud->resetAnimation();
    step();
    EXPECT_EQ("1-3", text("...Text_Stage"));

    const struct {
        int mode, stage, level, counter, bonus;
        const char* shown;
    } cases[] = {
        // The word that also floats, as it is, over the points of a won
        // level's bonus run: it names no level, so it carries no number.
        {0, 2, 1, 1, 1, "Bonus"}, {5, 27, 1, 4, 0, "2-4"},  // gauntlet of the second level set
        {10, 53, 1, 7, 0, "3-7"},  // survival of the third
        {3, 1, 1, 2, 1, "1-2"},  // practice counts levels even on a bonus level
    };
    // No resetAnimation runs between the cases: a bonus level and the other modes must update the
    // label without it. Outside the adventure the second number is levelCounter, not level, so
    // stage 27 with counter 4 reads 2-4.
    for (const auto& c : cases) {
        r.progress.gameMode = c.mode;
        r.progress.stage = c.stage;
        r.progress.level = c.level;
        r.progress.levelCounter = c.counter;
        r.script.bonusLevel = static_cast<uint8_t>(c.bonus);
        step();
        EXPECT_EQ(c.shown, text("...Text_Stage")) << "mode " << c.mode << " stage " << c.stage;
    }
}

// A game continued on a level's result holds the label before any frame
// wrote it: the label still names that level. Once written, a hold keeps
// it, and the next game's records fill it again.
TEST_F(HudTest, AHeldLabelStillNamesTheLevelWhenNothingWroteIt)
{
    hud->holdStageLabel(true);
    bind();
    frame(0.0f);
    EXPECT_EQ("1-2", text("...Text_Stage")) << "a continued game standing on its result";

    r.progress.level = 3;
    hud->resetAnimation();
    step();
    EXPECT_EQ("1-2", text("...Text_Stage")) << "held: the level the player saw, not the next one";

    // Unbinding the progress record is what lets new records fill the label again; the hold itself
    // is still on.
    hud->setGameData(DB_PROGRESS, nullptr);
    r.progress.stage = 4;
    r.progress.level = 6;
    bind();
    step();
    EXPECT_EQ("4-6", text("...Text_Stage")) << "the next game, continued on its result too";
}

TEST_F(HudTest, TheProgressBarFollowsTheLevelUnlessFrozenOrInTransition)
{
    uiProgressBar* bar = find<uiProgressBar>(hud, "...Progress_Level");
    ASSERT_NE(nullptr, bar);
    r.score.levelStats.progress = 0.3f;
    bind();
    frame(0.0f);
    for (int i = 0; i < 40; ++i)
        frame(1.0f / 30.0f);
    EXPECT_NEAR(0.3f, bar->value(), 1e-4f) << "eased to the record's progress";

    hud->setProgressFrozen(true);
    r.score.levelStats.progress = 0.6f;
    for (int i = 0; i < 40; ++i)
        frame(1.0f / 30.0f);
    EXPECT_NEAR(0.3f, bar->value(), 1e-4f) << "frozen while the level is hidden";

    hud->setProgressFrozen(false);
    // While this effect plays, the bar must keep its 0.3 although the freeze is off. The 60 frames
    // further down, two seconds, leave time for the effect to end and for the bar to ease to 0.6.
    ASSERT_EQ(1, hud->playEffect("TransIn", "Transition"));
    frame(1.0f / 30.0f);
    frame(1.0f / 30.0f);
    EXPECT_NEAR(0.3f, bar->value(), 1e-4f) << "not moved during the dialog's transition";
    for (int i = 0; i < 60; ++i)
        frame(1.0f / 30.0f);
    EXPECT_NEAR(0.6f, bar->value(), 1e-4f);

    // A continued game: the full bar plays its own glow until a new level resets it.
    r.score.levelStats.progress = 1.0f;
    ASSERT_EQ(1, hud->playEffect("ContinueIn", nullptr));
    frame(1.0f / 30.0f);
    EXPECT_EQ(1, bar->isEffectPlaying("ContinueFinished", 0));
    hud->resetAnimation();
    EXPECT_EQ(0, bar->isEffectPlaying("ContinueFinished", 0));
}
