/*
 * Checks where uiFlowLayout puts a frame's children in rows or columns and what size the frame
 * ends up with. showFlow() turns a table row into dialog text, shows it, hides the marked children
 * and runs a frame, so that positions and bounds are read after an update. Children are named C0,
 * C1 and so on and the layout L, and the tests find them again by those names. The second test
 * keeps one such frame alive while it changes the layout and the children.
 */
#include "engine/ui/uiflowlayout.h"

#include "engine/platform/log.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

struct Child {
    float w, h;
    const char* anchorVert;
    bool hidden;
};

struct FlowCase {
    const char* name;
    const char* type;
    // A width or height of -1 leaves that side to the children: three 40 wide boxes in the
    // Unlimited row give a frame 120 wide.
    float width, height, spacing, padding;
    std::vector<Child> children;
    // One x, y pair per child, by its index. The Live frame passes none, since its test makes its
    // own checks.
    std::vector<std::vector<float>> positions;
    std::vector<float> frameSize;  // the frame's bounds extent after the update
};

class FlowLayoutTest : public ControlTest {
protected:
    uiFrame* showFlow(const FlowCase& c)
    {
        std::string body = "   uiFrame F\n   {\n      Width = " + std::to_string(c.width) +
            "\n      Height = " + std::to_string(c.height) + "\n      Padding = " + std::to_string(c.padding) + "\n";
        for (size_t i = 0; i < c.children.size(); ++i) {
            const Child& ch = c.children[i];
            body += "      uiFrame C" + std::to_string(i) + "\n      {\n         Width = " + std::to_string(ch.w) +
                "\n         Height = " + std::to_string(ch.h) + "\n" +
                (ch.anchorVert ? std::string("         AnchorVert = ") + ch.anchorVert + "\n" : std::string()) +
                "      }\n";
        }
        body += std::string("      uiFlowLayout L\n      {\n         Type = ") + c.type +
            "\n         Spacing = " + std::to_string(c.spacing) + "\n      }\n   }\n";
        uiDialog* d = showDialog(std::string("D") + c.name, body);
        uiFrame* f = d ? find<uiFrame>(d, "F") : nullptr;
        // Hiding comes before frame(), so the update that follows arranges without these children.
        // If the dialog or F is missing, f is null and the caller's assertion reports it.
        for (size_t i = 0; f && i < c.children.size(); ++i)
            if (c.children[i].hidden)
                find<uiWidget>(f, ("C" + std::to_string(i)).c_str())->setVisible(0);
        frame();
        return f;
    }
};

}  // namespace

TEST_F(FlowLayoutTest, ChildrenFlowAndWrapAtTheFrameEdge)
{
    const Child box = {40, 10, nullptr, false};
    // Rows wraps because 40 + 40 + 40 exceeds 100, while Exact keeps 40 + 40 in a width of 80.
    // Spacing also separates the lines: 10 + 5 puts the third box at 15. Padding adds 4 to the
    // frame's extent but does not show in the positions. The centred child sits at 15, half of the
    // line's height of 30. A hidden child takes no room, so the third box gets 45 and the width is
    // 40 + 5 + 40.
    const FlowCase cases[] = {
        {"Rows", "HORZ", 100, -1, 0, 0, {box, box, box}, {{0, 0}, {40, 0}, {0, 10}}, {100, 20}},
        {"Spaced", "HORZ", 100, -1, 5, 0, {box, box, box}, {{0, 0}, {45, 0}, {0, 15}}, {100, 25}},
        {"Unlimited", "HORZ", -1, -1, 0, 0, {box, box, box}, {{0, 0}, {40, 0}, {80, 0}}, {120, 10}},
        {"Exact", "HORZ", 80, -1, 0, 0, {box, box}, {{0, 0}, {40, 0}}, {80, 10}},
        {"Columns", "VERT", -1, 25, 0, 0, {box, box, box}, {{0, 0}, {0, 10}, {40, 0}}, {80, 25}},
        {"Padded", "HORZ", 100, -1, 0, 4, {box, box, box}, {{0, 0}, {40, 0}, {0, 10}}, {104, 24}},
        {"Centred", "HORZ", -1, -1, 0, 0, {{10, 10, "CENTER", false}, {10, 30, nullptr, false}}, {{0, 15}, {10, 0}},
            {20, 30}},
        {"Hidden", "HORZ", -1, -1, 5, 0, {box, {40, 10, nullptr, true}, box}, {{0, 0}, {45, 0}, {45, 0}}, {85, 10}},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        uiFrame* f = showFlow(c);
        ASSERT_NE(nullptr, f);
        for (size_t i = 0; i < c.positions.size(); ++i) {
            uiWidget* child = find<uiWidget>(f, ("C" + std::to_string(i)).c_str());
            ASSERT_NE(nullptr, child);
            EXPECT_FLOAT_EQ(c.positions[i][0], child->position()[0]) << "child " << i;
            EXPECT_FLOAT_EQ(c.positions[i][1], child->position()[1]) << "child " << i;
        }
        EXPECT_FLOAT_EQ(c.frameSize[0], f->bounds()[2] - f->bounds()[0]);
        EXPECT_FLOAT_EQ(c.frameSize[1], f->bounds()[3] - f->bounds()[1]);
    }
}

TEST_F(FlowLayoutTest, ChangesRearrangeAndBadWordsAreRefused)
{
    const Child box = {40, 10, nullptr, false};
    uiFrame* f = showFlow({"Live", "HORZ", -1, -1, 0, 0, {box, box}, {}, {}});
    ASSERT_NE(nullptr, f);
    uiFlowLayout* layout = find<uiFlowLayout>(f, "L");
    ASSERT_NE(nullptr, layout);
    uiWidget* second = find<uiWidget>(f, "C1");

    layout->setSpacing(6);
    EXPECT_FLOAT_EQ(40, second->position()[0]) << "spacing waits for the frame's next update";
    frame();
    EXPECT_FLOAT_EQ(46, second->position()[0]);
    EXPECT_FLOAT_EQ(86, f->bounds()[2] - f->bounds()[0]);

    // Through the property system, as a state function or effect sets it.
    const objProperty* type = objType::findProperty(layout->getType(), "Type");
    ASSERT_NE(nullptr, type);
    // The property is set through a pointer to the value, so vert has to outlive the call.
    int32_t vert = uiFlowLayout::FLOW_VERT;
    objValue set = {};
    set.ptr = &vert;
    ASSERT_EQ(1, objType::s_setValue(type, layout, &set));
    EXPECT_FLOAT_EQ(0, second->position()[0]) << "a new type arranges at once";
    // The first child's height of 10 plus the spacing of 6.
    EXPECT_FLOAT_EQ(16, second->position()[1]);
    int32_t horz = uiFlowLayout::FLOW_HORZ;
    layout->setFlowType(&horz);
    EXPECT_FLOAT_EQ(46, second->position()[0]);
    layout->setFlowType(&vert);
    EXPECT_FLOAT_EQ(16, second->position()[1]);

    // A child's own height and a sibling added behind it must not move its top, so 16 still holds
    // after both updates.
    second->setHeight(20);
    frame();
    f->addChild(new uiFrame(), nullptr);
    frame();
    EXPECT_FLOAT_EQ(16, second->position()[1]);

    // A refused word must leave the target as it was; the 7 would show a stray write.
    int32_t value = 7;
    EXPECT_EQ(0, uiFlowLayout::s_gvcFlowType_Read(&value, "DIAGONAL"));
    EXPECT_EQ(7, value);
    // Words are matched without regard to case.
    EXPECT_EQ(1, uiFlowLayout::s_gvcFlowType_Read(&value, "horz"));
    EXPECT_EQ(1, value);
    value = 2;
    EXPECT_EQ(nullptr, uiFlowLayout::s_gvcFlowType_Write(&value));
    value = 0;
    char* word = uiFlowLayout::s_gvcFlowType_Write(&value);
    ASSERT_NE(nullptr, word);
    EXPECT_STREQ("VERT", word);
    // The word is allocated for the caller, who has to free it from the same heap.
    memFree(MEM_MAIN, word);

    // Removed, the layout lets its frame be.
    delete layout;
    EXPECT_EQ(nullptr, f->layout());
    layout = new uiFlowLayout();
    // Without a parent frame there is nothing to arrange, and the call has to cope with that.
    layout->arrange();
    delete layout;
}
