/*
 * Checks where a text widget puts its glyphs, how it scales to a set or a most width, and which
 * records the scene graph then draws. Each test sets properties, shows a text and runs one update
 * through settle() before it reads positions, bounds and scale; render() comes after that where
 * glyph lookup and grouping by texture matter. Positions are in unscaled text units, since the
 * scale sits in the widget's matrix. Most of the expected numbers follow from the glyph widths of
 * the fixture's font and its line height of 16.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/gfxscenegraph.h"
#include "tests/engine/ui/uitextfixture.h"

namespace {

std::string floats(const std::vector<float>& values)
{
    std::string out;
    for (float v : values) {
        char text[32];
        // %g prints 10.0 as "10", which keeps the expected lists short and lets them be compared
        // as strings.
        snprintf(text, sizeof(text), "%g", v);
        out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
}

}  // namespace

// Widths: A 10, B 20, space 10, i 5, ? none; every line 16 high.
TEST_F(UiTextTest, LinesBreakKernLeanAndJustifyAsTheirCasesSay)
{
    // Some cases worked out. Wrap at 70, "AAAA AA !": the second word ends at 70, but the space
    // before the mark takes the line to 80, so "AA !" moves down as one. Kerning 2, "AB": B starts
    // at 10 + 2 and the line is 12 + 20 = 32 wide. Centre, "A\nB": the first line is 10 of 20 wide
    // and moves by 5. Right in a box of 60: lines of 50 and 30 start at 10 and 30.
    const struct {
        const char* what;
        const char32_t* text;
        // A width of -1 means none is set; lines are then aligned to the widest line instead of
        // the wrap width.
        float width;
        bool wrap;
        float kerning;
        int8_t justify;
        bool italic;
        // One position per character, with newlines, carriage returns and unknown characters
        // counted too, since each has a record even when it takes no room.
        const char* xs;
        const char* ys;
        // The space that breaks a line is not counted: "AAAAA AAAAA" wrapped at 50 gives 50, not
        // 60. An italic line of 10 gives 10 + 0.33 * 16 = 15.28.
        float maxLine;
        float height;
    } cases[] = {
        {"wrap: the space stays last on the first line", U"AAAAA AAAAA", 50, true, 0, UI_ANCHOR_LEFT, false,
            "0 10 20 30 40 50 0 10 20 30 40", "0 0 0 0 0 0 16 16 16 16 16", 50, 32},
        {"a closing mark keeps to its word: the line breaks before the word", U"AAAA AA !", 70, true, 0, UI_ANCHOR_LEFT,
            false, "0 10 20 30 40 0 10 20 30", "0 0 0 0 0 16 16 16 16", 40, 32},
        {"... and stays with it where the line has no other space", U"AAAAAA !", 60, true, 0, UI_ANCHOR_LEFT, false,
            "0 10 20 30 40 50 60 70", "0 0 0 0 0 0 0 0", 70, 16},
        {"a word wider than the limit stays whole", U"AAAAAAA", 50, true, 0, UI_ANCHOR_LEFT, false,
            "0 10 20 30 40 50 60", "0 0 0 0 0 0 0", 70, 16},
        {"no wrap without a width", U"AAAAA AAAAA", -1, true, 0, UI_ANCHOR_LEFT, false,
            "0 10 20 30 40 50 60 70 80 90 100", "0 0 0 0 0 0 0 0 0 0 0", 110, 16},
        {"kerning between letters", U"AB", -1, false, 2, UI_ANCHOR_LEFT, false, "0 12", "0 0", 32, 16},
        {"no kerning around a space", U"A B", -1, false, 2, UI_ANCHOR_LEFT, false, "0 10 20", "0 0 0", 40, 16},
        {"no kerning before a newline", U"A\nB", -1, false, 2, UI_ANCHOR_LEFT, false, "0 10 0", "0 0 16", 20, 32},
        {"centre: a wider later line moves the first", U"A\nB", -1, false, 0, UI_ANCHOR_CENTER, false, "5 15 0",
            "0 0 16", 20, 32},
        {"right", U"A\nB", -1, false, 0, UI_ANCHOR_RIGHT, false, "10 20 0", "0 0 16", 20, 32},
        {"zero aligns right too", U"B\nA", -1, false, 0, UI_ANCHOR_ZERO, false, "0 20 10", "0 0 16", 20, 32},
        {"left", U"A\nB", -1, false, 0, UI_ANCHOR_LEFT, false, "0 10 0", "0 0 16", 20, 32},
        {"wrapped lines align to the wrap width", U"AAAAA AAAAA", 100, true, 0, UI_ANCHOR_RIGHT, false,
            "50 60 70 80 90 100 50 60 70 80 90", "0 0 0 0 0 0 16 16 16 16 16", 50, 32},
        {"wrapped and right-aligned", U"AAAAA AAA", 60, true, 0, UI_ANCHOR_RIGHT, false, "10 20 30 40 50 60 30 40 50",
            "0 0 0 0 0 0 16 16 16", 50, 32},
        {"italic widens each line by a third of its height", U"A\nA", -1, false, 0, UI_ANCHOR_LEFT, true, "0 10 0",
            "0 0 16", 10 + 0.33f * 16, 32},
        {"a carriage return takes no room", U"A\rB", -1, false, 0, UI_ANCHOR_LEFT, false, "0 10 10", "0 0 0", 30, 16},
        {"CR LF ends one line", U"A\r\nB", -1, false, 0, UI_ANCHOR_LEFT, false, "0 10 10 0", "0 0 0 16", 20, 32},
        {"a last carriage return still ends its line", U"AB\r", -1, false, 0, UI_ANCHOR_LEFT, false, "0 10 30", "0 0 0",
            30, 16},
        {"unknown glyphs take no room", U"A?B", -1, false, 0, UI_ANCHOR_LEFT, false, "0 10 10", "0 0 0", 30, 16},
    };
    for (const auto& c : cases) {
        uiTextWidget* w = makeText("T");
        w->setSize(c.width, -1);
        w->setWordWrap(c.wrap);
        w->setKerning(c.kerning);
        w->setJustify(c.justify);
        w->setItalic(c.italic);
        w->showText(reinterpret_cast<const uint32_t*>(c.text));
        settle();
        EXPECT_EQ(c.xs, floats(xsOf(w))) << c.what;
        EXPECT_EQ(c.ys, floats(ysOf(w))) << c.what;
        EXPECT_FLOAT_EQ(c.maxLine, w->maxLineWidth()) << c.what;
        EXPECT_EQ(c.height, w->textHeight()) << c.what;
        EXPECT_EQ(float(LINE), w->lineHeight()) << c.what;
        // Nothing has been rendered yet, so the glyph index must still be unset; the widget's own
        // part is the italic flag on each record.
        for (int32_t i = 0; i < w->glyphCount(); ++i) {
            EXPECT_EQ(c.italic ? 1u : 0u, w->glyphs()[i].flags) << c.what;
            EXPECT_EQ(-1, w->glyphs()[i].glyphSubAnim) << c.what << ": looked up by the scene graph";
        }
        // Every case makes its own "T" under the root, so the last one goes before the next is
        // made.
        w->destroy();
    }
}

// With a layer on, the records hold two passes of the same text: the layer in 0 to 3 and the text
// itself in 4 to 7. The order matters because what comes first is drawn behind.
TEST_F(UiTextTest, TheLayerIsTheTextMovedByItsOffsetInTheParentsTintAndDrawsFirst)
{
    const float tint[4] = {0.5f, 1, 1, 1};
    m_root->setColour(tint);
    uiTextWidget* w = makeText("T");
    const float own[4] = {0, 1, 0, 0.5f};
    w->setColour(own);
    const float layer[4] = {0, 0, 1, 0.8f};
    w->setLayerColour(layer);
    const float offset[2] = {2, 2};
    w->setLayerOffset(offset);
    w->setLayerScale(1.5f);
    w->showText(reinterpret_cast<const uint32_t*>(U"AZ\nB"));
    w->setLayered(true);
    settle();
    ASSERT_EQ(2, w->passCount());
    const gfxGlyphRecord* g = w->glyphs();
    for (int32_t i = 0; i < 4; ++i) {
        const gfxGlyphRecord& back = g[i];
        const gfxGlyphRecord& front = g[4 + i];
        EXPECT_EQ(front.x + 2, back.x) << i;
        EXPECT_EQ(front.y + 2, back.y) << i;
        EXPECT_EQ(1.5f, back.scale) << i;
        EXPECT_EQ(1.0f, front.scale) << i;
        // The layer's alpha is multiplied by the widget's own: 0.8 * 0.5 = 0.4. The text in front
        // keeps the widget's colour as it was set.
        const float backColour[4] = {0, 0, 1, 0.8f * 0.5f};
        const float frontColour[4] = {0, 1, 0, 0.5f};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(backColour[k], back.colour[k]) << i << "," << k << ": parent tint x layer, own alpha";
            EXPECT_FLOAT_EQ(frontColour[k], front.colour[k]) << i << "," << k << ": the current colour";
        }
    }
    EXPECT_EQ("0 10 20 0", floats(xsOf(w, 1)));

    // The scene graph groups each pass by texture; the layer's runs come first.
    render();
    gfxTextNodeDesc* node = w->textNode();
    EXPECT_EQ(0, node->relayout) << "the scene graph took the records";
    // The newline has a record but is not drawn, so 3 glyphs in 2 passes make 6, with one line
    // break in each pass. A and B share a texture and form one run although Z stands between them.
    EXPECT_EQ("glyphs=6 lines=2 runs=glyphsx2,secondx1,glyphsx2,secondx1", runsOf(node));
    // The first run has to start in the first four records, which are the layer's.
    EXPECT_TRUE(node->groups >= g && node->groups < g + 4) << "the layer is drawn behind";
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("draw text").size());

    // Colours follow every frame without a new layout.
    const float fade[4] = {0, 1, 0, 0.25f};
    // The new alpha is written into the records already laid out, so g stays valid: 0.8 * 0.25 =
    // 0.2 for the layer and 0.25 for the text.
    w->setColour(fade);
    settle();
    EXPECT_EQ(0, node->relayout);
    EXPECT_FLOAT_EQ(0.8f * 0.25f, g[0].colour[3]);
    EXPECT_FLOAT_EQ(0.25f, g[4].colour[3]);
}

TEST_F(UiTextTest, ASetWidthOrHeightScalesTheTextAndTheBoundsFollowIt)
{
    // The text is 50 x 16 before scaling. A single given size sets both axes: height 32 gives 32 /
    // 16 = 2, width 100 gives 100 / 50 = 2. With both given and no wrap each axis has its own: 150
    // / 50 = 3 and 32 / 16 = 2.
    const struct {
        float width, height;
        bool wrap;
        float sx, sy;
    } cases[] = {
        {-1, 32, false, 2, 2},  // one line's height on screen
        {100, -1, false, 2, 2},
        {150, 32, false, 3, 2},  // stretched on each axis
        {150, 32, true, 2, 2},  // wrapped: the height decides
        {-1, -1, false, 1, 1},
    };
    for (const auto& c : cases) {
        uiTextWidget* w = makeText("T");
        w->setSize(c.width, c.height);
        w->setWordWrap(c.wrap);
        w->showText(reinterpret_cast<const uint32_t*>(U"AAAAA"));
        settle();
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(c.sx, w->sizeScale()[0]) << what;
        EXPECT_EQ(c.sy, w->sizeScale()[1]) << what;
        float scale[3];
        w->getScale(scale);
        EXPECT_EQ(c.sx, scale[0]) << what;
        EXPECT_EQ(c.sx, w->localMatrix()[0]) << what;
        // Elements 0 and 5 are the x and y scale on the matrix diagonal.
        EXPECT_EQ(c.sy, w->localMatrix()[5]) << what;
        // Bounds are measured before the scale is applied. A wrapped text reports its box, 150 / 2
        // = 75 units, and an unwrapped one its line of 50.
        const float textWidth = c.wrap ? c.width / c.sx : 50;
        EXPECT_EQ(0.0f, w->bounds()[0]) << what;
        EXPECT_EQ(0.0f, w->bounds()[1]) << what;
        EXPECT_EQ(textWidth, w->bounds()[2]) << what;
        EXPECT_EQ(16.0f, w->bounds()[3]) << what;
        w->destroy();
    }
}

// A most width shrinks a line that would run past it, keeping its shape,
// and never stretches a shorter one; a new text is measured again.
TEST_F(UiTextTest, AMostWidthShrinksALongLineAndLeavesAShortOne)
{
    // The limit applies to the scaled width. Five A's are 50 wide, so a limit of 25 halves them.
    // With height 32 the scale would be 2 and the width 100; the limit of 50 brings both axes back
    // to 1.
    const struct {
        float maxWidth, height;
        const char32_t* text;
        float sx, sy;
    } cases[] = {
        {0, -1, U"AAAAA", 1, 1},  // no limit
        {100, -1, U"AAAAA", 1, 1},  // 50 wide: not stretched
        {25, -1, U"AAAAA", 0.5f, 0.5f}, {50, 32, U"AAAAA", 1, 1},  // twice as high and wide would be 100
        {25, -1, U"AA", 1, 1},  // 20 wide
    };
    for (const auto& c : cases) {
        uiTextWidget* w = makeText("T");
        w->setSize(-1, c.height);
        w->setMaxWidth(c.maxWidth);
        // A text of 100 goes first. Under the limit of 25 it needs a scale of 0.25, so the checks
        // fail if the next text keeps the scale of the one before.
        w->showText(reinterpret_cast<const uint32_t*>(U"AAAAAAAAAA"));
        settle();
        w->showText(reinterpret_cast<const uint32_t*>(c.text));
        settle();
        const std::string what = std::to_string(c.maxWidth) + " x " + std::to_string(c.height);
        EXPECT_FLOAT_EQ(c.sx, w->sizeScale()[0]) << what;
        EXPECT_FLOAT_EQ(c.sy, w->sizeScale()[1]) << what;
        EXPECT_FLOAT_EQ(c.sx, w->localMatrix()[0]) << what;
        w->destroy();
    }
}

// A wrapped text with a most width shrinks as a whole when a word is wider
// than its box, and wraps again at that size; its words that fit leave it
// as it is, and a new text is measured again.
TEST_F(UiTextTest, AWrappedTextShrinksUntilItsWidestWordFitsAndWrapsAgainAtThatSize)
{
    // The widest word sets the scale and the wrap width grows to match. Ten A's are 100 wide in a
    // box of 50: the scale is 0.5 and a line holds 50 / 0.5 = 100 units, so "AA AA AA" with its 80
    // fits on one line and is centred at (100 - 80) / 2 = 10. In "AAAAAAAA !" the word, the space
    // and the mark without width make 90, hence 50 / 90.
    const struct {
        float maxWidth;
        const char32_t* text;
        int8_t justify;
        float scale;
        const char* xs;
        const char* ys;
    } cases[] = {
        // 100 wide: half the size, and 100 a line again, not 50.
        {50, U"AAAAAAAAAA AA AA AA", UI_ANCHOR_LEFT, 0.5f, "0 10 20 30 40 50 60 70 80 90 100 0 10 20 30 40 50 60 70",
            "0 0 0 0 0 0 0 0 0 0 0 16 16 16 16 16 16 16 16"},
        // ... centred within those 100.
        {50, U"AAAAAAAAAA AA AA AA", UI_ANCHOR_CENTER, 0.5f, "0 10 20 30 40 50 60 70 80 90 100 10 20 30 40 50 60 70 80",
            "0 0 0 0 0 0 0 0 0 0 0 16 16 16 16 16 16 16 16"},
        // A closing mark counts with its word: the mark never starts a line.
        {50, U"AA AAAAAAAA !", UI_ANCHOR_LEFT, 50.0f / 90, "0 10 20 0 10 20 30 40 50 60 70 80 90",
            "0 0 0 16 16 16 16 16 16 16 16 16 16"},
        {50, U"AA AA AA", UI_ANCHOR_LEFT, 1, "0 10 20 30 40 50 0 10", "0 0 0 0 0 0 16 16"},  // every word fits
        // No limit: the word runs over.
        {0, U"AAAAAAAAAA AA", UI_ANCHOR_LEFT, 1, "0 10 20 30 40 50 60 70 80 90 100 0 10",
            "0 0 0 0 0 0 0 0 0 0 0 16 16"},
    };
    for (const auto& c : cases) {
        uiTextWidget* w = makeText("T");
        w->setSize(50, -1);
        w->setWordWrap(true);
        w->setJustify(c.justify);
        w->setMaxWidth(c.maxWidth);
        // Twenty A's need a scale of 50 / 200 = 0.25 where the limit is 50, which must not carry
        // over to the text under test.
        w->showText(reinterpret_cast<const uint32_t*>(U"AAAAAAAAAAAAAAAAAAAA"));
        settle();
        w->showText(reinterpret_cast<const uint32_t*>(c.text));
        settle();
        const std::string what = std::to_string(c.maxWidth) + " " + std::to_string(c.justify);
        EXPECT_FLOAT_EQ(c.scale, w->sizeScale()[0]) << what;
        EXPECT_FLOAT_EQ(c.scale, w->sizeScale()[1]) << what;
        EXPECT_EQ(c.xs, floats(xsOf(w))) << what;
        EXPECT_EQ(c.ys, floats(ysOf(w))) << what;
        w->destroy();
    }
}

TEST_F(UiTextTest, TheSceneGraphDrawsKnownGlyphsOnlyAndRegroupsAfterEveryLayout)
{
    uiTextWidget* w = makeText("T");
    // Six characters of which three are drawn: '?' and U+FFFF are not in the font, and the newline
    // only breaks the line.
    w->showText(reinterpret_cast<const uint32_t*>(U"A?Z\nB\xFFFF"));
    settle();
    render();
    gfxTextNodeDesc* node = w->textNode();
    EXPECT_EQ("glyphs=3 lines=1 runs=glyphsx2,secondx1", runsOf(node));
    const gfxGlyphRecord* g = w->glyphs();
    EXPECT_EQ(0, g[0].glyphSubAnim);
    EXPECT_EQ(-1, g[1].glyphSubAnim) << "'?' is not in the font";
    ASSERT_NE(nullptr, g[0].framePixelSize);
    EXPECT_EQ(10.0f, g[0].framePixelSize[0]);

    // Another animation of the font: other widths, the same line height.
    w->setAnim("small");
    settle();
    EXPECT_EQ(1, w->fontRef().anim);
    EXPECT_EQ("0 4 4 4 0 8", floats(xsOf(w)));
    EXPECT_EQ(16.0f, w->lineHeight());
    render();
    EXPECT_EQ("glyphs=2 lines=1 runs=glyphsx2", runsOf(node));
    // Record 4 is the 'B': 8 of the texture's 128 pixels wide and half of its 16 high.
    ASSERT_NE(nullptr, g[4].framePixelSize);
    EXPECT_EQ(8.0f, g[4].framePixelSize[0]) << "'B' of the small face";
    EXPECT_EQ(8.0f, g[4].framePixelSize[1]);

    // An unknown name keeps the face; an empty one selects none and nothing draws.
    w->setAnim("Bold");
    settle();
    EXPECT_EQ(1, w->fontRef().anim);
    w->setAnim("");
    settle();
    EXPECT_EQ(-1, w->fontRef().anim);
    EXPECT_FALSE(uiRectValid(w->bounds())) << "no face, no bounds";

    // Empty text after a long one: the size stays, nothing is drawn.
    w->setAnim("Default");
    w->showText(reinterpret_cast<const uint32_t*>(U"ABABAB"));
    settle();
    render();
    const std::string before = rectText(w->bounds());
    EXPECT_EQ("0 0 90 16", before);
    w->showText(reinterpret_cast<const uint32_t*>(U""));
    settle();
    render();
    EXPECT_EQ(before, rectText(w->bounds()));
    EXPECT_EQ("glyphs=0 lines=0 runs=", runsOf(node));
}

TEST_F(UiTextTest, VeryLongTextStaysInsideItsBuffersAndItsWrapWidth)
{
    // Each full word is six letters, and any six in a row hold two B's and four A's, so it is 80
    // wide. One fits into 100 but two with a space need 170, which makes the text wrap thousands
    // of times.
    std::u32string text;
    for (int i = 0; i < 20000; ++i)
        text += (i % 7 == 6) ? U' ' : (i % 3 ? U'A' : U'B');
    uiTextWidget* w = makeText("T");
    w->setSize(100, -1);
    w->setWordWrap(true);
    w->setLayered(true);
    w->showText(reinterpret_cast<const uint32_t*>(text.c_str()));
    settle();
    ASSERT_EQ(20000, w->glyphCount());
    float lastY = 0;
    for (int32_t i = 0; i < w->glyphCount(); ++i) {
        // Reads the second pass, the text in front of the layer, whose records start after all
        // 20000 of the first.
        const gfxGlyphRecord& r = w->glyphs()[w->glyphCount() + i];
        const float width = text[i] == U'B' ? 20 : 10;
        // A line may end in the space that broke it.
        if (text[i] != U' ') {
            ASSERT_LE(r.x + width, 100.0f) << i;
        }
        ASSERT_GE(r.x, 0.0f) << i;
        // Glyphs follow reading order, so y may stay or grow but not go back. This leaves lastY on
        // the last line, one line height above the end of the text.
        ASSERT_GE(r.y, lastY) << i;
        lastY = r.y;
    }
    EXPECT_EQ(lastY + LINE, w->textHeight());
    EXPECT_EQ(100.0f, w->bounds()[2]);
    render();
    EXPECT_EQ(0, w->textNode()->relayout);
}
