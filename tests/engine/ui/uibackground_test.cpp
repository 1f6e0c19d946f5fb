/*
 * Checks how a background widget arranges the pieces of a sprite around a stretched centre, and
 * how it handles sizes, hits, missing art and copying. The tests build dialogs from script text,
 * find the widgets by name and compare their cells and bounds as formatted text. Coordinates start
 * at the centre piece's top left corner, so pieces to the left of it or above it have negative
 * positions.
 */
#include <string>

#include "engine/gfx/gfxresourcemanager.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uispritefixture.h"

namespace {

class uiBackgroundTest : public SpriteWidgetTest {
protected:
    static std::string cellText(const uiBackground* b, int cell)
    {
        // %g prints whole floats without decimals, which keeps the expected texts short. Returning
        // a std::string makes EXPECT_EQ compare characters, not pointers, against a literal.
        const gfxFrameListEntry& e = b->cells()[cell];
        char text[96];
        snprintf(text, sizeof(text), "(%g, %g) x(%g, %g)", e.x, e.y, e.scaleX, e.scaleY);
        return text;
    }
};

TEST_F(uiBackgroundTest, CellsAreLaidOutAroundTheCentre)
{
    struct Expect {
        int cell;
        const char* placed;
    };
    struct Case {
        const char* name;
        const char* properties;
        const char* bounds;
        float insetH, insetV;
        std::vector<Expect> cells;
    };
    // Nine is 100 by 60 with 10-unit borders, so the centre covers 80 by 40 and its 10 by 10 art
    // is scaled by 8 and 4; the right column starts at 90 - 10 = 80. Strip is 20 high, twice its
    // art, so its ends double to 40 wide and leave 100 - 40 - 40 = 20 for the centre.
    const Case cases[] = {
        {"Nine", "Width = 100.0\n      Height = 60.0\n", "-10 -10 90 50", 10, 10,
            {{uiBackground::TOP_LEFT, "(-10, -10) x(1, 1)"}, {uiBackground::TOP_RIGHT, "(80, -10) x(1, 1)"},
                {uiBackground::BOT_RIGHT, "(80, 40) x(1, 1)"}, {uiBackground::TOP, "(0, -10) x(8, 1)"},
                {uiBackground::LEFT, "(-10, 0) x(1, 4)"}, {uiBackground::CENTER, "(0, 0) x(8, 4)"}}},
        // A middle row alone scales its ends with the centre's height.
        {"Strip", "Width = 100.0\n      Height = 20.0\n", "-40 0 60 20", 40, 0,
            {{uiBackground::LEFT, "(-40, 0) x(2, 2)"}, {uiBackground::RIGHT, "(20, 0) x(2, 2)"},
                {uiBackground::CENTER, "(0, 0) x(2, 2)"}}},
        {"CenterOnly", "Width = 50.0\n      Height = 30.0\n", "0 0 50 30", 0, 0,
            {{uiBackground::CENTER, "(0, 0) x(5, 3)"}}},
        // Position and Scale never move a background.
        {"Nine",
            "Width = 100.0\n      Height = 60.0\n      Position = [ 50.0, 50.0, 0.0 ]\n"
            "      Scale = [ 2.0, 2.0, 1.0 ]\n",
            "-10 -10 90 50", 10, 10, {{uiBackground::TOP_LEFT, "(-10, -10) x(1, 1)"}}},
    };
    // Widgets are named by index because two cases share the animation Nine.
    std::string body;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        body += "   uiBackground B" + std::to_string(i) + "\n   {\n      Sprite = ~" + m_panel + "\n      Anim = \"" +
            cases[i].name + "\"\n      " + cases[i].properties + "   }\n";
    uiDialog* d = show(body);
    ASSERT_NE(nullptr, d);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        const uiBackground* b = find<uiBackground>(d, ("B" + std::to_string(i)).c_str());
        ASSERT_NE(nullptr, b) << i;
        EXPECT_EQ(c.bounds, rectText(b->bounds())) << i << " " << c.name;
        EXPECT_EQ(c.insetH, b->horizontalInset()) << i;
        EXPECT_EQ(c.insetV, b->verticalInset()) << i;
        for (const Expect& e : c.cells)
            EXPECT_EQ(e.placed, cellText(b, e.cell)) << i << " " << c.name << " cell " << e.cell;
        float r[4];
        const_cast<uiBackground*>(b)->getBounds(r);
        EXPECT_EQ(c.bounds, rectText(r)) << i << ": placed at the parent's origin, unscaled";
    }
    // B1 is the Strip case, which has only a middle row, so its TOP cell holds no piece.
    const uiBackground* strip = find<uiBackground>(d, "B1");
    EXPECT_EQ(-1, strip->cells()[uiBackground::TOP].subAnim) << "missing pieces are skipped";
}

TEST_F(uiBackgroundTest, WithoutASizeItFillsItsParent)
{
    uiDialog* d = show("   uiFrame Panel\n   {\n      Width = 120.0\n      Height = 80.0\n"
                       "      uiBackground Bg\n      {\n         Sprite = ~" +
        m_panel +
        "\n         Anim = \"Nine\"\n      }\n   }\n"
        "   uiBackground Lone\n   {\n      Sprite = ~" +
        m_panel + "\n      Anim = \"Plain\"\n      Width = 30.0\n      Height = 20.0\n   }\n");
    ASSERT_NE(nullptr, d);
    const uiBackground* bg = find<uiBackground>(d, "Panel.Bg");
    ASSERT_NE(nullptr, bg);
    // Panel's 120 by 80 less the 10-unit borders leaves 100 by 60, which is 10 and 6 times the
    // centre art.
    EXPECT_EQ("(0, 0) x(10, 6)", cellText(bg, uiBackground::CENTER));
    EXPECT_EQ("-10 -10 110 70", rectText(bg->bounds()));
    // No Center piece: the first sub-animation stands in for it.
    const uiBackground* lone = find<uiBackground>(d, "Lone");
    EXPECT_EQ(0, lone->cells()[uiBackground::CENTER].subAnim);
    EXPECT_EQ("(0, 0) x(3, 2)", cellText(lone, uiBackground::CENTER));
    EXPECT_EQ("frames:Bg frames:Lone", drawn());
}

TEST_F(uiBackgroundTest, HitsOnlyOpaquePiecesAndLogsMissingArt)
{
    // Opened before show(), because the missing sprite is reported while the dialog is being
    // built. That failure does not keep the dialog from loading.
    LogCapture log;
    const std::string missing = m_dir + "/gone.spr";
    uiDialog* d = show("   uiBackground Bg\n   {\n      Sprite = ~" + m_panel +
        "\n      Anim = \"Nine\"\n      Width = 100.0\n      Height = 60.0\n   }\n"
        "   uiBackground Gone\n   {\n      Sprite = ~" +
        missing + "\n   }\n");
    ASSERT_NE(nullptr, d);
    m_gfx->resourceManager()->uploadPending();
    uiBackground* bg = find<uiBackground>(d, "Bg");
    // The centre piece, 8 x 4 times its size, has one transparent texel at (5, 5).
    EXPECT_EQ(0, bg->containsPoint(40.5f, 20.5f));
    // Divided by the scale of 8 and 4, the point above falls at about (5.06, 5.13), inside the
    // transparent texel, while (10, 10) falls at (1.25, 2.5), on an opaque one.
    EXPECT_EQ(1, bg->containsPoint(10.0f, 10.0f));
    EXPECT_EQ(1, bg->containsPoint(-5.0f, -5.0f)) << "a corner";
    EXPECT_EQ(0, bg->containsPoint(95.0f, 20.0f)) << "outside the bounds";
    EXPECT_NE(
        std::string::npos, log.plain.find("uiBackground::setSpriteName(" + missing + "): Failed to create sprite."))
        << log.plain;
    EXPECT_EQ("frames:Bg", drawn());
}

// A background with no art asked for is no failure, also when it is copied
// (a pull-down shows its chosen entry as a copy, highlight and all); one
// with art keeps it in the copy.
TEST_F(uiBackgroundTest, ACopyOfABackgroundWithoutArtLogsNothing)
{
    uiDialog* d = show("   uiBackground Bare\n   {\n   }\n   uiBackground Bg\n   {\n      Sprite = ~" + m_panel +
        "\n      Anim = \"Nine\"\n   }\n");
    ASSERT_NE(nullptr, d);
    // Opened only after the dialog is up, so that the messages of the clone() calls are judged and
    // not those of loading.
    LogCapture log;
    Object* bare = find<uiBackground>(d, "Bare")->clone();
    Object* bg = find<uiBackground>(d, "Bg")->clone();
    ASSERT_TRUE(bare && bg);
    // Both casts rely on the object being a uiBackground, whose scene node description is a frame
    // list. A sprite of -1 means none is set.
    auto sprite = [](Object* o) {
        return static_cast<gfxFrameListNodeDesc*>(static_cast<uiBackground*>(o)->getSceneNodeDesc())->sprite;
    };
    EXPECT_EQ(-1, sprite(bare));
    EXPECT_NE(-1, sprite(bg));
    EXPECT_EQ(std::string::npos, log.plain.find("Failed to create sprite")) << log.plain;
    // The copies were never added to a parent, so the test deletes them itself.
    delete bare;
    delete bg;
}

}  // namespace
