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

// Over a screen with a title (a level's or a game's end), the strip moves up
// to the top edge rather than cover the title, all along its slide.
TEST_F(BadgeTest, OverAResultTheStripLeavesItsTitleInSight)
{
    GVFileIter* globals = memNew(MEM_GVF, GVFileIter)("data/scripts/interface/dialogs.gvf", GVFileIter::READ);
    ASSERT_EQ(1, globals->load(0));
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
        uiDialog* result = showDialog(screen.dialog);
        ASSERT_NE(nullptr, result) << screen.dialog;
        auto* title = static_cast<uiTextWidget*>(Object::find(result, &uiTextWidget::s_type, "Title", 0));
        ASSERT_NE(nullptr, title) << screen.dialog;
        if (screen.title)
            title->setTranslatedText(screen.title);
        for (int i = 0; i < 60; ++i)
            frame(1.0f / 30.0f);
        ASSERT_EQ(result, h->focusDialog()) << screen.dialog;
        gameAchievementBadges badges;
        for (int index = 0; index < 24 && !badges.pending(); ++index)
            badges.queue(index);
        ASSERT_EQ(1, badges.pending());
        badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT");
        const float own[4] = {0.0f, 0.0f, title->textWidth(), title->textHeight()};
        float m[16], r[4];
        title->getMatrixToAncestor(nullptr, m);
        uiTransformRect(r, own, m);
        const Rect named = {r[0], r[1], r[2], r[3]};
        ASSERT_LT(named.x0 + 100, named.x1) << screen.dialog << ": the title is laid out";
        int steps = 0;
        // The client runs the badges every frame.
        for (; steps < 300 && badge->countEffectTag("Achievement", 1); ++steps) {
            badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT");
            frame(1.0f / 60.0f);
            const Rect shown = strip();
            ASSERT_FALSE(shown.meets(named)) << screen.dialog << " step " << steps << ": the strip " << shown.text()
                                             << " covers the title " << named.text();
            ASSERT_GE(shown.y0, 0.0f) << screen.dialog << ": " << shown.text();
        }
        EXPECT_GT(steps, 60) << screen.dialog << ": the badge showed";
        badges.update(h, badge, "DIALOG_NEW_ACHIEVEMENT");
        h->hideDialog(screen.dialog);
        frame();
    }
    memDelete(MEM_GVF, globals);
}
