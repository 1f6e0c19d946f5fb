/*
 * Tests what widgets share, through frames, containers and a view: value converters, state bits,
 * loading and saving, matrices, bounds, hit tests, reports to ancestors and scene nodes. The
 * layout tests build a small tree with child() and place(), call update() on its root and then
 * read the settled values. That update has to follow a change of position, size or rotation,
 * because the setters just mark the widget dirty. Elements 12 and 13 of a matrix are its x and y
 * translation.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/mat4.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uifixture.h"

namespace {

// Creates an object by class name under parent. The cast is unchecked, so className has to name a
// widget class. Siblings are made in the order of the calls, and the hit tests and drawing tests
// depend on that order.
uiWidget* child(const char* className, const char* name, Object* parent)
{
    return static_cast<uiWidget*>(Object::create(name, className, 0, 1, parent));
}

// The default of -1 is the unset size a new widget starts with, so a call with a position alone
// leaves the widget without a fixed width or height.
void place(uiWidget* w, float x, float y, float width = -1, float height = -1)
{
    const float p[3] = {x, y, 0};
    w->setPosition(p);
    w->setSize(width, height);
}

// Keeps the order of the list, head first, so a comparison checks the order of hits and not just
// which widgets were hit.
std::vector<std::string> names(const uiWidgetList& list)
{
    std::vector<std::string> out;
    for (const ListNode<uiWidget*>* n = list.head(); n; n = n->next)
        out.push_back(n->value->getName());
    return out;
}

}  // namespace

TEST_F(UiTest, ConvertersReadTheirWordsInAnyCaseAndWriteThemBack)
{
    struct Case {
        const gvCustomType* type;
        const char* word;
        int value;  // -1: refused
        const char* message;
    };
    // Both anchor tables draw on one numbering: 0 and 1 are common, 2 and 3 are horizontal, 4 and
    // 5 vertical. That is why TOP is refused as a horizontal anchor and LEFT as a vertical one.
    const Case cases[] = {
        {&uiWidget::s_anchorHorzType, "ZERO", 0, nullptr},
        {&uiWidget::s_anchorHorzType, "center", 1, nullptr},
        {&uiWidget::s_anchorHorzType, "Center", 1, nullptr},
        {&uiWidget::s_anchorHorzType, "LEFT", 2, nullptr},
        {&uiWidget::s_anchorHorzType, "right", 3, nullptr},
        {&uiWidget::s_anchorHorzType, "TOP", -1, "uiWidget::s_gvcAnchorHorz_Read(): Unknown AnchorHorz value: TOP!"},
        {&uiWidget::s_anchorVertType, "CENTER", 1, nullptr},
        {&uiWidget::s_anchorVertType, "top", 4, nullptr},
        {&uiWidget::s_anchorVertType, "Bottom", 5, nullptr},
        {&uiWidget::s_anchorVertType, "LEFT", -1, "uiWidget::s_gvcAnchorVert_Read(): Unknown AnchorVert value: LEFT!"},
        {&uiWidget::s_blendModeType, "none", 0, nullptr},
        {&uiWidget::s_blendModeType, "BLEND", 1, nullptr},
        {&uiWidget::s_blendModeType, "Add", 2, nullptr},
        {&uiWidget::s_blendModeType, "mul", 3, nullptr},
        {&uiWidget::s_blendModeType, "ALPHA", -1, "uiWidget::s_gvcBlendMode_Read(): Unknown Type value: ALPHA!"},
        {&uiWidget::s_texFormatType, "rgb", 0, nullptr},
        {&uiWidget::s_texFormatType, "RGBA", 1, nullptr},
        {&uiWidget::s_texFormatType, "rgba_float16", 2, nullptr},
        {&uiWidget::s_texFormatType, "RGBA_FLOAT32", 3, nullptr},
        {&uiWidget::s_texFormatType, "RGBA16", -1, "uiWidget::s_gvcTexFormat_Read(): Unknown Type value: RGBA16!"},
    };
    for (const Case& c : cases) {
        // The anchor converters use one byte of the slot, the blend mode and texture format
        // converters the whole 32 bits.
        const bool byte = c.type == &uiWidget::s_anchorHorzType || c.type == &uiWidget::s_anchorVertType;
        int32_t* slot = static_cast<int32_t*>(c.type->alloc(MEM_MAIN));
        // A known pattern in all four bytes shows whether a refused word has touched any of them.
        // It also means that an anchor must be read back as a byte, since the other three bytes
        // keep 0x55.
        memset(slot, 0x55, sizeof(*slot));
        LogCapture log;
        const int read = c.type->read(slot, c.word);
        const int value = byte ? *reinterpret_cast<int8_t*>(slot) : *slot;
        if (c.value < 0) {
            EXPECT_EQ(0, read) << c.word;
            EXPECT_EQ(0x55555555, *slot) << c.word << ": a refused word leaves the value";
            EXPECT_NE(std::string::npos, log.plain.find(c.message)) << log.plain;
        } else {
            EXPECT_EQ(1, read) << c.word;
            EXPECT_EQ(c.value, value) << c.word;
            // The word is a new string that the caller owns and gives back to MEM_MAIN below.
            char* word = c.type->write(slot);
            ASSERT_NE(nullptr, word) << c.word;
            EXPECT_EQ(0, strcasecmp(c.word, word)) << c.word;
            // The word has to equal its own upper-case copy, so "center" and "Center" are both
            // written as "CENTER".
            EXPECT_EQ(std::string(word), [&] {
                std::string u = word;
                for (char& ch : u)
                    ch = toupper(ch);
                return u;
            }());
            memFree(MEM_MAIN, word);
        }
        c.type->free(MEM_MAIN, slot);
    }

    // Values outside a table have no word: nothing is written.
    struct Bad {
        const gvCustomType* type;
        int32_t value;
        const char* message;
    };
    // 4 and 2 are valid numbers in the other anchor table, TOP and LEFT, but have no word in their
    // own.
    const Bad bad[] = {
        {&uiWidget::s_anchorHorzType, 4, "uiWidget::s_gvcAnchorHorz_Write(): Unknown AnchorHorz value: 4!"},
        {&uiWidget::s_anchorVertType, 2, "uiWidget::s_gvcAnchorVert_Write(): Unknown AnchorVert value: 2!"},
        {&uiWidget::s_blendModeType, 7, "uiWidget::s_gvcBlendMode_Write(): Unknown Type value: 7!"},
        {&uiWidget::s_texFormatType, -1, "uiWidget::s_gvcTexFormat_Write(): Unknown Type value: -1!"},
    };
    for (const Bad& b : bad) {
        // Starting from 0 gives the three bytes an anchor does not use a defined value.
        int32_t slot = 0;
        if (b.type == &uiWidget::s_anchorHorzType || b.type == &uiWidget::s_anchorVertType)
            *reinterpret_cast<int8_t*>(&slot) = static_cast<int8_t>(b.value);
        else
            slot = b.value;
        LogCapture log;
        EXPECT_EQ(nullptr, b.type->write(&slot)) << b.message;
        EXPECT_NE(std::string::npos, log.plain.find(b.message)) << log.plain;
    }

    // Support operations: a missing value is 0 and orders first.
    const int8_t one = 1, two = 2;
    const int32_t big = 300, small = -4;
    int8_t b = 9;
    // b starts at 9, so the 0 below has to come from the copy.
    uiWidget::s_gvcCopyByte(&b, nullptr);
    EXPECT_EQ(0, b);
    EXPECT_EQ(-1, uiWidget::s_gvcCompareByte(nullptr, &one));
    EXPECT_EQ(1, uiWidget::s_gvcCompareByte(&two, nullptr));
    EXPECT_EQ(0, uiWidget::s_gvcCompareByte(nullptr, nullptr));
    EXPECT_EQ(-1, uiWidget::s_gvcCompareByte(&one, &two));
    // The result is 1, the sign of the comparison, and not the difference of 304.
    EXPECT_EQ(1, uiWidget::s_gvcCompareWord(&big, &small));
    EXPECT_EQ(0, uiWidget::s_gvcCompareWord(&big, &big));
}

TEST_F(UiTest, ANewWidgetStartsUnsetVisibleAndDirtyAndSettersMarkOnlyChanges)
{
    uiFrame w;
    EXPECT_EQ(-1.0f, w.width());
    EXPECT_EQ(-1.0f, w.height());
    EXPECT_FALSE(uiRectValid(w.bounds()));
    // Empty bounds are stored inside out, with the minimum at the largest float and the maximum at
    // its negative. A minimum above the maximum marks a rectangle that holds nothing yet.
    EXPECT_EQ(3.4028235e38f, w.bounds()[0]);
    EXPECT_EQ(-3.4028235e38f, w.bounds()[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1.0f, w.scale()[i]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(1.0f, w.colour()[i]);
        EXPECT_EQ(1.0f, w.currentColour()[i]);
    }
    EXPECT_EQ(0, w.anchorHorz());
    EXPECT_EQ(0, w.anchorVert());
    EXPECT_EQ(1, w.isVisible());
    // The low four bits record what is out of date. All of them start set, so the first update
    // works out everything.
    EXPECT_EQ(0x0F, w.stateBits());

    ASSERT_EQ(1, w.update(0.0f));
    EXPECT_EQ(uiWidget::STATE_SIZE_CHANGED, w.stateBits() & 0x0F)
        << "the first update settles everything; the size bit is for subclasses to clear";

    struct Case {
        const char* what;
        void (*change)(uiWidget&);
        uint8_t dirty;
    };
    // Each row makes one change to a settled widget and gives the exact low four bits expected
    // afterwards. Setting the stored value again marks nothing, a width marks bounds and size but
    // not the matrix, an anchor marks the matrix alone, and a colour leaves these bits as they
    // are.
    const Case cases[] = {
        {"same position",
            [](uiWidget& x) {
                const float p[3] = {0, 0, 0};
                x.setPosition(p);
            },
            0},
        {"new position",
            [](uiWidget& x) {
                const float p[3] = {0, 2, 0};
                x.setPosition(p);
            },
            uiWidget::STATE_LOCAL_DIRTY},
        {"NaN rotation",
            [](uiWidget& x) {
                // NaN is unequal to every number, so it counts as a change from the stored 0.
                const float r[3] = {0, 0, NAN};
                x.setRotation(r);
            },
            uiWidget::STATE_LOCAL_DIRTY},
        {"colour",
            [](uiWidget& x) {
                const float c[4] = {1, 0, 0, 1};
                x.setColour(c);
            },
            0},
        {"same width", [](uiWidget& x) { x.setWidth(-1); }, 0},
        {"width", [](uiWidget& x) { x.setWidth(20); }, uiWidget::STATE_BOUNDS_DIRTY | uiWidget::STATE_SIZE_CHANGED},
        {"anchor", [](uiWidget& x) { x.setAnchorVert(UI_ANCHOR_TOP); }, uiWidget::STATE_LOCAL_DIRTY},
    };
    for (const Case& c : cases) {
        // Undoes the change of the row before, the NaN rotation included, so that the rows do not
        // depend on their order.
        const float zero[3] = {0, 0, 0};
        w.setPosition(zero);
        w.setRotation(zero);
        w.setWidth(-1);
        w.setAnchorVert(UI_ANCHOR_ZERO);
        w.update(0.0f);
        // update() leaves the size bit set, so it is cleared by hand; otherwise it would turn up
        // in the result of every row.
        w.setStateBits(uiWidget::STATE_SIZE_CHANGED, 0);
        c.change(w);
        EXPECT_EQ(c.dirty, w.stateBits() & 0x0F) << c.what;
    }
}

TEST_F(UiTest, InterfaceFilesGiveWidgetsTheirPlaceSizeAnchorsColourAndStyle)
{
    // The dialog names the style map and the map names the style file. The innermost file is
    // written first, because its path goes into the text of the next.
    const std::string style = writeFile("big.uis", "Height = 30\nAnchorHorz = RIGHT\nColor = [ 1, 0, 0, 1 ]\n");
    const std::string map = writeFile("map.osm", "objStyle Big\n{\n   Type = uiFrame\n   File = ~" + style + "\n}\n");
    // Box takes height, horizontal anchor and colour from the style and adds its own width,
    // vertical anchor and scale. Odd uses the same style but gives an anchor word that does not
    // exist.
    const std::string ui = writeFile("dialog.ui",
        "uiContainer Root\n{\n   StyleMap = ~" + map +
            "\n   uiFrame Box\n   {\n      Style = \"Big\"\n      Position = [ 10, 20, 0 ]\n"
            "      Width = 100\n      AnchorVert = bottom\n      CurrentColor = [ 0, 0, 0, 0 ]\n"
            "      Rotation = [ 0, 0, 0 ]\n      Scale = [ 2, 2, 1 ]\n   }\n"
            "   uiFrame Odd\n   {\n      Style = \"Big\"\n      AnchorHorz = SIDEWAYS\n   }\n}\n");
    LogCapture log;
    Object* root = load(ui);
    ASSERT_NE(nullptr, root);
    uiFrame* box = find<uiFrame>(root, "Box");
    uiFrame* odd = find<uiFrame>(root, "Odd");
    ASSERT_NE(nullptr, box);
    ASSERT_NE(nullptr, odd);
    EXPECT_EQ(10.0f, box->position()[0]);
    EXPECT_EQ(20.0f, box->position()[1]);
    EXPECT_EQ(2.0f, box->scale()[0]);
    EXPECT_EQ(100.0f, box->width());
    EXPECT_EQ(30.0f, box->height()) << "from the style";
    EXPECT_EQ(UI_ANCHOR_RIGHT, box->anchorHorz()) << "from the style";
    EXPECT_EQ(UI_ANCHOR_BOTTOM, box->anchorVert());
    EXPECT_STREQ("Big", box->styleName());
    // Green is 1 on a new widget, so the 0 shows that the style's colour was applied.
    EXPECT_EQ(0.0f, box->colour()[1]);
    EXPECT_EQ(1.0f, box->currentColour()[3]) << "CurrentColor is never read from files";
    EXPECT_EQ(UI_ANCHOR_RIGHT, odd->anchorHorz()) << "an unknown word keeps the styled value";
    EXPECT_NE(std::string::npos, log.plain.find("Unknown AnchorHorz value: SIDEWAYS!"));
    // The load's update settled the matrix: scale 2, right/bottom anchors.
    EXPECT_EQ(10.0f - 200.0f, box->localMatrix()[12]);
    // The height of 30 times the scale of 2 is the 60 taken off here, as 100 times 2 is the 200
    // taken off x.
    EXPECT_EQ(20.0f - 60.0f, box->localMatrix()[13]);

    const std::string saved = m_dir + "/saved.ui";
    ASSERT_EQ(1, Object::save(root, saved.c_str(), 1, 0));
    const std::string text = readFile(saved);
    EXPECT_EQ(std::string::npos, text.find("CurrentColor")) << text;
    // The file said "bottom"; the converter writes the word back in upper case.
    EXPECT_NE(std::string::npos, text.find("BOTTOM")) << text;
    static_cast<uiWidget*>(root)->destroy();

    // uiWidget itself is never made from a file; its children still are.
    const std::string bare = writeFile("bare.ui", "uiWidget Bare\n{\n}\n");
    EXPECT_EQ(nullptr, load(bare));
    const std::string frame =
        writeFile("frame.ui", "uiFrame F\n{\n   uiWidget W\n   {\n   }\n   uiFrame G\n   {\n   }\n}\n");
    Object* f = load(frame);
    ASSERT_NE(nullptr, f);
    // W gives no object, so of the two children in the file G alone is counted.
    EXPECT_EQ(1, f->childCount());
    delete f;

    // Damaged files are refused whole.
    const std::string damaged[] = {
        "uiFrame F\n{\n   Style = \"Big\n}\n",
        "uiFrame F\n{\n   Position = [ 1, \"a\", 3 ]\n}\n",
        "uiFrame F\n{\n   = 4\n}\n",
        std::string("\x01GVF002\x05\xff\xff\xff\x7f", 12),
    };
    // Numbers the files, so that each case is loaded from a path of its own.
    int i = 0;
    for (const std::string& bytes : damaged) {
        const std::string path = writeFile("damaged" + std::to_string(i++) + ".ui", bytes);
        Object* o = load(path);
        EXPECT_EQ(nullptr, o) << bytes;
        // o is null when the file was refused, which delete accepts; an object that was loaded
        // after all is freed here.
        delete o;
    }
}

TEST_F(UiTest, AnchorsScaleAndPositionMakeTheLocalMatrix)
{
    struct Case {
        int8_t horz, vert;
        float scale;
        float width, height;
        float x, y;
    };
    // CENTER moves the widget back by half its scaled size, RIGHT and BOTTOM by all of it, LEFT
    // and TOP not at all. From (10, 10) with 100 by 50, the centre gives 10 - 50 = -40 and 10 - 25
    // = -15; at scale 2 it gives 10 - 100 = -90 and 10 - 50 = -40.
    const Case cases[] = {
        {UI_ANCHOR_CENTER, UI_ANCHOR_CENTER, 1, 100, 50, -40, -15},
        {UI_ANCHOR_RIGHT, UI_ANCHOR_BOTTOM, 1, 100, 50, -90, -40}, {UI_ANCHOR_LEFT, UI_ANCHOR_TOP, 1, 100, 50, 10, 10},
        {UI_ANCHOR_CENTER, UI_ANCHOR_CENTER, 2, 100, 50, -90, -40},
        {UI_ANCHOR_RIGHT, UI_ANCHOR_BOTTOM, 1, 100, -1, 10, 10},  // no height: no anchor offset at all
    };
    for (const Case& c : cases) {
        uiContainer parent;
        uiFrame* f = static_cast<uiFrame*>(child("uiFrame", "F", &parent));
        place(f, 10, 10, c.width, c.height);
        const float s[3] = {c.scale, c.scale, 1};
        f->setScale(s);
        f->setAnchorHorz(c.horz);
        f->setAnchorVert(c.vert);
        parent.update(0.0f);
        EXPECT_FLOAT_EQ(c.x, f->localMatrix()[12]) << int(c.horz) << " scale " << c.scale;
        EXPECT_FLOAT_EQ(c.y, f->localMatrix()[13]) << int(c.vert) << " scale " << c.scale;
    }
}

TEST_F(UiTest, RotationsHaveExactInversesAndPointsConvertDownTheTree)
{
    uiFrame w;
    const float quarter[3] = {0, 0, 90};
    w.setRotation(quarter);
    // Works out the matrix directly, without a frame update.
    w.updateLocalMatrix();
    // Elements 0 and 1 hold where the x axis goes, 4 and 5 where the y axis goes. For 90 degrees
    // these are (0, 1) and (-1, 0).
    EXPECT_NEAR(0.0f, w.localMatrix()[0], 1e-5);
    EXPECT_NEAR(1.0f, w.localMatrix()[1], 1e-5) << "the x axis maps onto +y";
    EXPECT_NEAR(-1.0f, w.localMatrix()[4], 1e-5);

    // About several axes, with scale, anchors and position, I · L is the identity.
    uiFrame r;
    place(&r, 7, -3, 40, 20);
    const float angles[3] = {30, 45, 60}, s[3] = {2, 0.5f, 1};
    r.setRotation(angles);
    r.setScale(s);
    r.setAnchorHorz(UI_ANCHOR_CENTER);
    r.update(0.0f);
    float product[16];
    mat4Multiply(product, r.inverseLocalMatrix(), r.localMatrix());
    // i % 5 == 0 picks the diagonal, elements 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((i % 5 == 0) ? 1.0f : 0.0f, product[i], 1e-5) << "element " << i;

    // A view scales normalised points to its logical size; widgets below take their inverses.
    uiView view;
    view.setSize(480, 320);
    // -1 leaves the logical width unset, so the view's 480 stands while the height becomes 160.
    // The point (0.5, 0.5) is therefore (240, 80) in the view.
    view.setLogicalSize(-1, 160);
    uiFrame* frame = static_cast<uiFrame*>(child("uiFrame", "Frame", &view));
    place(frame, 100, 20, 200, 100);
    // Padding shifts the children of the frame, which accounts for the 5 in each of the sums
    // below.
    frame->setPadding(5);
    uiFrame* inner = static_cast<uiFrame*>(child("uiFrame", "Inner", frame));
    place(inner, 10, 10, 50, 50);
    view.update(0.0f);
    float p[3] = {0.5f, 0.5f, 0};
    view.screenToLocal(p);
    EXPECT_FLOAT_EQ(240.0f, p[0]);
    EXPECT_FLOAT_EQ(80.0f, p[1]);
    float q[3] = {0.5f, 0.5f, 0};
    // Each level on the way down takes off its own offset, so the point ends at (125, 45) in
    // Inner.
    inner->screenToLocal(q);
    EXPECT_FLOAT_EQ(240.0f - 100 - 5 - 10, q[0]);
    EXPECT_FLOAT_EQ(80.0f - 20 - 5 - 10, q[1]);
    // Unlike the point, the vector is not taken as a fraction of the view: 3 does not become 3 *
    // 480. No widget on the way is turned or scaled, so it arrives unchanged.
    float v[3] = {3, 4, 0};
    inner->screenToLocalVector(v);
    EXPECT_FLOAT_EQ(3.0f, v[0]) << "vectors are not moved";
    float m[16];
    // The ancestor's own matrix is part of the result: the 100 is the position of Frame itself.
    // The matrix thus leads into the space of Frame's parent, the view, and not into the space
    // inside Frame.
    inner->getMatrixToAncestor(frame, m);
    EXPECT_FLOAT_EQ(100.0f + 5 + 10, m[12]);
    inner->getInverseMatrixToAncestor(frame, m);
    EXPECT_FLOAT_EQ(-100.0f - 5 - 10, m[12]);
}

// A point of a rotated, scaled widget under a rotated, scaled parent taken
// up to the view and given back as the view's fraction comes down to where
// it started, also when the widget is tilted out of the screen's plane; the
// matrices down the tree are the exact inverses of those up.
TEST_F(UiTest, ScreenToLocalInvertsRotationScaleAndParents)
{
    uiView view;
    view.setSize(480, 320);
    view.setLogicalSize(-1, 160);
    uiFrame* outer = static_cast<uiFrame*>(child("uiFrame", "Outer", &view));
    place(outer, 200, 60, 120, 80);
    outer->setPadding(4);
    const float outerTurn[3] = {0, 0, 30}, outerScale[3] = {2, 0.5f, 1};
    outer->setRotation(outerTurn);
    outer->setScale(outerScale);
    outer->setAnchorHorz(UI_ANCHOR_CENTER);
    uiFrame* inner = static_cast<uiFrame*>(child("uiFrame", "Inner", outer));
    place(inner, 30, -10, 40, 20);
    const float innerTurn[3] = {20, 10, -75}, innerScale[3] = {1.5f, 3, 1};
    inner->setRotation(innerTurn);
    inner->setScale(innerScale);
    inner->setAnchorVert(UI_ANCHOR_BOTTOM);
    view.update(0.0f);

    const float viewSize[2] = {480, 160};
    // Two opposite corners of Inner's 40 by 20 and two points beyond it, since the conversion is
    // not limited to the widget's area.
    const float points[][2] = {{0, 0}, {40, 20}, {-13.5f, 7.25f}, {100, -60}};
    for (const auto& local : points) {
        float up[16];
        // This includes Outer's own matrix, and Outer sits directly in the view, so the result is
        // in the view's logical units.
        inner->getMatrixToAncestor(outer, up);
        // The homogeneous w of the point, which is 1 as long as the matrix has no perspective. The
        // local z is 0, so elements 8 to 11 play no part here or in the sums below.
        const float w = up[3] * local[0] + up[7] * local[1] + up[15];
        // Dividing by 480 and 160 gives the fraction of the view that screenToLocal() takes. Inner
        // is tilted, so the point has a depth of its own, but p[2] is passed as 0: the local point
        // has to be found from x and y alone.
        float p[3] = {(up[0] * local[0] + up[4] * local[1] + up[12]) / w / viewSize[0],
            (up[1] * local[0] + up[5] * local[1] + up[13]) / w / viewSize[1], 0};
        inner->screenToLocal(p);
        EXPECT_NEAR(local[0], p[0], 1e-3) << local[0] << ", " << local[1];
        EXPECT_NEAR(local[1], p[1], 1e-3) << local[0] << ", " << local[1];
    }
    float up[16], down[16], product[16];
    inner->getMatrixToAncestor(outer, up);
    inner->getInverseMatrixToAncestor(outer, down);
    mat4Multiply(product, down, up);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((i % 5 == 0) ? 1.0f : 0.0f, product[i], 1e-4) << "element " << i;

    // Known points: a quarter turn and a double scale about the widget's
    // place, under an unturned parent.
    uiFrame* turned = static_cast<uiFrame*>(child("uiFrame", "Turned", &view));
    place(turned, 100, 40, 10, 10);
    const float quarter[3] = {0, 0, 90}, twice[3] = {2, 2, 1};
    turned->setRotation(quarter);
    turned->setScale(twice);
    // Turned was added after the first update, so its matrices need another one.
    view.update(0.0f);
    struct Known {
        float view[2], local[2];
    };
    // The turn and the scale take a local (x, y) to (100 - 2y, 40 + 2x) in the view. For (4, 2)
    // that is (96, 48), and for (0, 5) it is (90, 40).
    const Known known[] = {{{100, 40}, {0, 0}}, {{100, 50}, {5, 0}}, {{90, 40}, {0, 5}}, {{96, 48}, {4, 2}}};
    for (const Known& k : known) {
        float p[3] = {k.view[0] / viewSize[0], k.view[1] / viewSize[1], 0};
        turned->screenToLocal(p);
        EXPECT_NEAR(k.local[0], p[0], 1e-3) << k.view[0] << ", " << k.view[1];
        EXPECT_NEAR(k.local[1], p[1], 1e-3) << k.view[0] << ", " << k.view[1];
    }
}

TEST_F(UiTest, BoundsMatricesAndColoursSettleInTheSameFrame)
{
    uiContainer root;
    root.setName("Root");
    uiContainer* group = static_cast<uiContainer*>(child("uiContainer", "Group", &root));
    uiFrame* a = static_cast<uiFrame*>(child("uiFrame", "A", group));
    place(a, 10, 20, 30, 40);
    const float half[4] = {1, 0.5f, 1, 0.5f};
    group->setColour(half);
    const float blue[4] = {0, 0, 1, 1};
    a->setColour(blue);
    a->setVisible(0);
    root.update(0.0f);
    EXPECT_FALSE(uiRectValid(group->bounds())) << "only a hidden child: empty";

    a->setVisible(1);
    root.update(0.0f);
    // The text reads left, top, right, bottom: position (10, 20) plus the size of 30 by 40 ends at
    // (40, 60).
    EXPECT_EQ("10 20 40 60", rectText(group->bounds())) << "shown: recomputed in one frame";
    EXPECT_EQ("10 20 40 60", rectText(root.bounds()));
    // The current colour is the product of the colours down the tree: alpha is 1 * 0.5, and green
    // is 0 * 0.5 because A is blue.
    EXPECT_FLOAT_EQ(0.5f, a->currentColour()[3]);
    EXPECT_FLOAT_EQ(0.0f, a->currentColour()[1]);

    // A move deep down reaches every ancestor and the world matrices in one frame.
    const float far[3] = {100, 20, 0};
    const float shift[3] = {5, 5, 0};
    group->setPosition(shift);
    a->setPosition(far);
    root.update(0.0f);
    // Bounds are kept in the widget's own space. Group's shift of 5 is therefore missing from its
    // own rectangle and appears in Root's, where 100 becomes 105.
    EXPECT_EQ("100 20 130 60", rectText(group->bounds()));
    EXPECT_EQ("105 25 135 65", rectText(root.bounds()));
    EXPECT_FLOAT_EQ(105.0f, a->worldMatrix()[12]);
    EXPECT_FLOAT_EQ(25.0f, a->worldMatrix()[13]);

    // A width alone fixes x; y still follows the children.
    root.setWidth(50);
    root.update(0.0f);
    EXPECT_EQ("0 25 50 65", rectText(root.bounds()));
}

TEST_F(UiTest, HitTestsReportDeepestFirstAndControlAtTakesTheLastChild)
{
    uiFrame root;
    root.setName("Root");
    place(&root, 0, 0, 100, 100);
    uiFrame* a = static_cast<uiFrame*>(child("uiFrame", "A", &root));
    place(a, 10, 10, 50, 50);
    uiFrame* a1 = static_cast<uiFrame*>(child("uiFrame", "A1", a));
    place(a1, 20, 20, 20, 20);
    uiFrame* b = static_cast<uiFrame*>(child("uiFrame", "B", &root));
    place(b, 30, 30, 50, 50);
    uiFrame* outside = static_cast<uiFrame*>(child("uiFrame", "Outside", a));
    place(outside, 80, 80, 10, 10);  // beyond A's fixed size
    root.update(0.0f);

    uiWidgetList hits;
    root.hitTest(&hits, 35, 35);
    // (35, 35) in Root is (25, 25) in A, which lies within A1's 20 to 40, and B covers 30 to 80.
    // The children of a widget come before the widget itself, and an earlier sibling's subtree
    // before a later sibling.
    EXPECT_EQ((std::vector<std::string> {"A1", "A", "B", "Root"}), names(hits));
    // Outside covers 90 to 100 in Root, so (95, 95) does lie on it. A ends at 60, though, and a
    // miss on A ends the search below it.
    uiWidgetList far;
    root.hitTest(&far, 95, 95);
    EXPECT_EQ((std::vector<std::string> {"Root"}), names(far)) << "a child outside its parent is not reached";
    EXPECT_EQ(b, root.getControlAt(35, 35, 1, 0)) << "the later of two overlapping children";
    EXPECT_EQ(a, root.getControlAt(25, 25, 1, 0));
    EXPECT_EQ(&root, root.getControlAt(35, 35, 0, 0)) << "without descending";
    // The last argument has the point converted from the parent's space: (5, 5) less A's position
    // is (-5, -5). Taken as it stands, (5, 5) would be inside A.
    EXPECT_EQ(nullptr, a->getControlAt(5, 5, 1, 1)) << "converted: outside A";

    // Transparent widgets are not hit; a faded parent hides its subtree.
    const float clear[4] = {1, 1, 1, 0};
    b->setColour(clear);
    root.update(0.0f);
    // (10, 10) lies within B's 50 by 50, so it is the zero alpha that refuses the point.
    EXPECT_EQ(0, b->containsPoint(10, 10));
    const float opaque[4] = {1, 1, 1, 1};
    b->setColour(opaque);
    root.setColour(clear);
    root.update(0.0f);
    uiWidgetList none;
    a->hitTest(&none, 25, 25);  // A itself is opaque; its current colour is not
    EXPECT_EQ(0, none.count());
}

TEST_F(UiTest, FocusHoverVisibilityAndDestructionReportUpTheTree)
{
    // Collects in trace, in order, what the widgets below it report.
    tsRoot root;
    root.setName("Root");
    uiFrame* f = static_cast<uiFrame*>(child("uiFrame", "F", &root));
    f->setFocus(1);
    f->setSelectHeld(1);
    EXPECT_TRUE(f->stateBits() & uiWidget::STATE_SELECT_HELD);
    f->setOnCursorPath(1);
    // Losing the focus also releases the widget and clears the held select bit, with no
    // setSelectHeld(0) in between.
    f->setFocus(0);
    EXPECT_EQ((std::vector<std::string> {"focusGained:F", "focusLost:F", "release:F"}), root.trace)
        << "a frame reports losing the focus";
    EXPECT_FALSE(f->stateBits() & uiWidget::STATE_SELECT_HELD);
    root.trace.clear();

    // No setHeld(0) follows: the release in the trace comes without it.
    f->setHeld(1);
    f->setVisible(0);
    EXPECT_EQ((std::vector<std::string> {"enter:F", "release:F"}), root.trace);
    root.trace.clear();

    // Destroying a focused, hovered widget reports before its nodes go.
    ASSERT_EQ(1, root.attachSceneNodes(-1));
    f->setVisible(1);
    f->setFocus(1);
    f->setHover(1);
    uiFrame* g = static_cast<uiFrame*>(child("uiFrame", "G", f));
    g->setFocus(1);
    // Drops the reports of gaining focus and hover; the trace below is that of the destruction
    // alone.
    root.trace.clear();
    EXPECT_NE(-1, g->getSceneNode());
    f->destroy();
    // F reports before its child G, and it is released twice, once after the hover ends and once
    // after the focus is lost.
    EXPECT_EQ(
        (std::vector<std::string> {"leave:F", "release:F", "focusLost:F", "release:F", "focusLost:G"}), root.trace);
    // The node that is left is Root's own.
    EXPECT_EQ(1, liveNodes());
    root.detachSceneNodes();
}

TEST_F(UiTest, ChildrenAttachTheirNodesAfterEarlierSiblingsAndHidingTogglesTheNode)
{
    uiContainer root;
    root.setName("Root");
    // Attached while Root is still empty, so each child made below has to attach its node when it
    // is added.
    ASSERT_EQ(1, root.attachSceneNodes(-1));
    tsPanel* a = static_cast<tsPanel*>(child("tsPanel", "A", &root));
    tsPanel* b = static_cast<tsPanel*>(child("tsPanel", "B", &root));
    uiContainer* box = static_cast<uiContainer*>(child("uiContainer", "Box", &root));
    tsPanel* c = static_cast<tsPanel*>(child("tsPanel", "C", box));
    // Box has no entry of its own in the result, but the panel inside it does.
    EXPECT_EQ("A B C", draw(&root));
    // B is already a child, so addChild() moves it instead of adding it twice. Passing the parent
    // itself as the second argument puts it before all the others.
    root.addChild(b, &root);  // moved to the front
    EXPECT_EQ("B A C", draw(&root));
    a->setVisible(0);
    EXPECT_EQ("B C", draw(&root));
    box->setVisible(0);
    // C was not hidden itself; it goes because the node of Box above it is switched off.
    EXPECT_EQ("B", draw(&root));
    (void)c;
    root.detachSceneNodes();
}

TEST_F(UiTest, RevealingARectangleClimbsUntilAParentTakesIt)
{
    tsRoot root;
    uiFrame* mid = static_cast<uiFrame*>(child("uiFrame", "Mid", &root));
    place(mid, 10, 0);
    uiFrame* leaf = static_cast<uiFrame*>(child("uiFrame", "Leaf", mid));
    place(leaf, 5, 5, 10, 10);
    root.update(0.0f);
    // With reveal set, Root accepts the request and records the rectangle in revealed. Mid does
    // not take it, so the climb passes through.
    root.reveal = true;
    leaf->ensureVisible();
    ASSERT_EQ(1u, root.revealed.size());
    // Leaf's 10 by 10 at (5, 5) is moved by Mid's (10, 0), which gives 15 to 25 in x and 5 to 15
    // in y.
    EXPECT_EQ("15 5 25 15", rectText(root.revealed[0].data())) << "in the root's space";
    root.setVisible(0);
    leaf->ensureVisible();
    // The count stays at the one entry of the first call, although reveal is still set.
    EXPECT_EQ(1u, root.revealed.size()) << "a hidden parent stops the climb";
}
