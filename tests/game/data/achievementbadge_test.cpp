// Where an earned achievement's badge lies on the screen, against the
// heads-up display it shows over in play.
#include <string>

#include "engine/platform/gvfileiter.h"
#include "engine/platform/memorymanager.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameachievementbadges.h"
#include "game/client/uidialoggame.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/game/data/dialogfixture.h"

namespace {

struct Rect {
    float x0, y0, x1, y1;
    bool meets(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool inside(const Rect& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
    std::string text() const
    {
        return "(" + std::to_string(int(x0)) + ", " + std::to_string(int(y0)) + ") - (" + std::to_string(int(x1)) +
            ", " + std::to_string(int(y1)) + ")";
    }
};

// What a widget and its children take of the screen, as laid out now.
Rect onScreen(Object* root, const char* path)
{
    auto* widget = static_cast<uiWidget*>(Object::find(root, &uiWidget::s_type, path, 0));
    EXPECT_NE(nullptr, widget) << path;
    if (!widget)
        return {0, 0, 0, 0};
    float matrix[16], local[4], r[4];
    widget->getMatrixToAncestor(nullptr, matrix);
    const float* b = widget->bounds();
    local[0] = b[0], local[1] = b[1], local[2] = b[2], local[3] = b[3];
    uiTransformRect(r, local, matrix);
    return {r[0], r[1], r[2], r[3]};
}

// The play screen's heads-up display with a level's records, and the badge
// of an achievement over it, as the client shows them.
class BadgeTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        // Sprites take their frames' sizes from the images.
        RecordingDriver::get().imageTextures = true;
        hud = static_cast<uiDialogGame*>(showDialog("data/scripts/interface/game.ui"));
        ASSERT_NE(nullptr, hud);
        r.score.score = 1234567;
        r.score.lives = 12;
        r.score.coins = 345;
        hud->setGameData(DB_LEVEL_SCRIPT, &r.script);
        hud->setGameData(DB_PROGRESS, &r.progress);
        hud->setGameData(DB_SCORE, &r.score);
        frame(0.1f);
        badge = showDialog("data/scripts/interface/achievement.ui");
        ASSERT_NE(nullptr, badge);
    }
    void TearDown() override
    {
        DataTest::TearDown();
        RecordingDriver::get().imageTextures = false;
    }

    // The badge's strip as drawn (frames lay out where their art is).
    Rect strip() { return onScreen(badge, "...Panel"); }
    bool badgeShown() { return Object::find(h, &uiDialog::s_type, "...Achievement", 0) != nullptr; }

    uiDialogGame* hud = nullptr;
    uiDialog* badge = nullptr;
    LevelRecords r;
};

}  // namespace

// Along its whole slide, the badge hides neither the lives nor the score
// and, at rest, holds the longest badge name whole on the screen.
TEST_F(BadgeTest, TheBadgeCoversNeitherLivesNorScoreAndHoldsItsNameOnTheScreen)
{
    auto* name = static_cast<uiTextWidget*>(Object::find(badge, &uiTextWidget::s_type, "...Text_Achievement", 0));
    ASSERT_NE(nullptr, name);
    name->showText(reinterpret_cast<const uint32_t*>(U"Challenge Conquered"));
    const char* const hudParts[] = {"...Icon_Lives", "...Text_Lives", "...Caption_Score", "...Text_Score"};
    for (const char* part : hudParts) {
        const Rect hudPart = onScreen(hud, part);
        ASSERT_LT(hudPart.x0, hudPart.x1) << part << " has no size: " << hudPart.text();
    }

    badge->playEffect("Effect", "Achievement");
    const Rect screen = {0, 0, 1024, 768};
    bool rested = false;
    for (int step = 0; step < 200 && badge->countEffectTag("Achievement", 1); ++step) {
        frame(1.0f / 60.0f);
        const Rect shown = strip();
        for (const char* part : hudParts)
            ASSERT_FALSE(shown.meets(onScreen(hud, part))) << "step " << step << ": the strip " << shown.text()
                                                           << " covers " << part << " " << onScreen(hud, part).text();
        if (step == 90) {
            rested = true;
            EXPECT_TRUE(shown.inside(screen)) << shown.text();
            const Rect caption = onScreen(badge, "...Caption");
            const Rect text = onScreen(badge, "...Text_Achievement");
            ASSERT_LT(text.x0 + 300, text.x1) << "the name is laid out: " << text.text();
            EXPECT_TRUE(caption.inside(shown) && text.inside(shown))
                << caption.text() << " and " << text.text() << " in " << shown.text();
            EXPECT_LT(caption.x1 + 12, text.x0) << "apart: " << caption.text() << " and " << text.text();
        }
    }
    EXPECT_TRUE(rested) << "the badge's effect ended before it came to rest";
    EXPECT_EQ(0, badge->countEffectTag("Achievement", 1)) << "the badge goes away by itself";
}

// Over a screen with a title (a level's or a game's end) the badge keeps
// off the heads-up bar and off the title: where it would cover the title it
// waits for that screen to go, and one that slides as it comes leaves, to
// play again whole afterwards.
TEST_F(BadgeTest, OverAResultTheBadgeWaitsAndKeepsOffTheBar)
{
    GVFileIter* globals = memNew(MEM_GVF, GVFileIter)("data/scripts/interface/dialogs.gvf", GVFileIter::READ);
    ASSERT_EQ(1, globals->load(0));
    const char* const hudParts[] = {"...Icon_Lives", "...Text_Lives", "...Caption_Score", "...Text_Score"};
    const struct {
        const char* dialog;
        const char* title;  // the title the game puts in, or null for the file's
    } screens[] = {
        {"data/scripts/interface/levelcomplete.ui", "GAUNTLET_TITLE"},
        {"data/scripts/interface/practicecomplete.ui", "PRACTICE_TITLE"},
        {"data/scripts/interface/bonuscomplete.ui", nullptr},
        {"data/scripts/interface/survivalcomplete.ui", nullptr},
        {"data/scripts/interface/rankup.ui", nullptr},
    };
    for (const auto& screen : screens) {
        for (const bool sliding : {false, true}) {
            // A level's result is the one that comes up over a level's badges.
            if (sliding && &screen != &screens[0])
                continue;
            SCOPED_TRACE(std::string(screen.dialog) + (sliding ? ", badge sliding" : ", badge earned"));
            // Off the screen until a badge is earned, as in the game.
            h->hideDialog("data/scripts/interface/achievement.ui");
            frame();
            gameAchievementBadges badges;
            badges.queue(0);
            ASSERT_EQ(1, badges.pending());
            if (sliding) {
                badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT", hud);
                for (int i = 0; i < 20; ++i)
                    frame(1.0f / 60.0f);
                ASSERT_TRUE(badgeShown());
                ASSERT_EQ(0, badges.pending());
            }
            uiDialog* result = showDialog(screen.dialog);
            ASSERT_NE(nullptr, result);
            auto* title = static_cast<uiTextWidget*>(Object::find(result, &uiTextWidget::s_type, "Title", 0));
            ASSERT_NE(nullptr, title);
            if (screen.title)
                title->setTranslatedText(screen.title);
            for (int i = 0; i < 60; ++i)
                frame(1.0f / 30.0f);
            ASSERT_EQ(result, h->focusDialog());
            const float own[4] = {0.0f, 0.0f, title->textWidth(), title->textHeight()};
            float m[16], r[4];
            title->getMatrixToAncestor(nullptr, m);
            uiTransformRect(r, own, m);
            const Rect named = {r[0], r[1], r[2], r[3]};
            ASSERT_LT(named.x0 + 100, named.x1) << "the title is laid out";
            // The client runs the badges every frame: over the result and
            // once it has gone, the strip is off the bar and off the title.
            int shown = 0;
            for (int step = 0; step < 700 && (step < 300 || badges.pending() || badgeShown()); ++step) {
                if (step == 300) {
                    h->hideDialog(screen.dialog);
                    frame();
                }
                badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT", hud);
                frame(1.0f / 60.0f);
                if (!badgeShown())
                    continue;
                ++shown;
                const Rect at = strip();
                if (step < 300) {
                    ASSERT_FALSE(at.meets(named))
                        << "step " << step << ": the strip " << at.text() << " covers the title " << named.text();
                }
                for (const char* part : hudParts)
                    ASSERT_FALSE(at.meets(onScreen(hud, part)))
                        << "step " << step << ": the strip " << at.text() << " covers " << part;
            }
            EXPECT_GT(shown, 120) << "the badge played whole";
            EXPECT_EQ(0, badges.pending());
            // The result's way out ends before it comes again.
            for (int i = 0; i < 60; ++i)
                frame(1.0f / 30.0f);
            EXPECT_FALSE(badgeShown());
        }
    }
    memDelete(MEM_GVF, globals);
}

// Over a level the badge dims with the play field, down to black as the
// level ends, and stays dark once the field has gone; the next one, over a
// menu, shows in full.
TEST_F(BadgeTest, TheBadgeFadesWithThePlayField)
{
    GVFileIter* globals = memNew(MEM_GVF, GVFileIter)("data/scripts/interface/dialogs.gvf", GVFileIter::READ);
    ASSERT_EQ(1, globals->load(0));
    h->hideDialog("data/scripts/interface/achievement.ui");
    frame();
    gameAchievementBadges badges;
    badges.queue(0);
    badges.queue(1);
    badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT", hud);
    ASSERT_TRUE(badgeShown());
    EXPECT_EQ(1.0f, badge->colour()[3]);
    for (const float fade : {0.6f, 0.2f, 0.0f}) {
        const float shade[4] = {1.0f, 1.0f, 1.0f, fade};
        hud->setColour(shade);
        badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT", hud);
        frame(1.0f / 60.0f);
        EXPECT_EQ(fade, badge->colour()[3]);
    }
    hud->setVisible(0);
    int steps = 0;
    for (; steps < 400 && badges.pending() == 1; ++steps) {
        badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT", hud);
        frame(1.0f / 60.0f);
        if (badges.pending() == 1) {
            ASSERT_EQ(0.0f, badge->colour()[3]) << "step " << steps << ": lit over a black screen";
        }
    }
    ASSERT_EQ(0, badges.pending()) << "the next badge came";
    EXPECT_TRUE(badgeShown());
    EXPECT_EQ(1.0f, badge->colour()[3]) << "over no field a badge shows in full";
    memDelete(MEM_GVF, globals);
}
