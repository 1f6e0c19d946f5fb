#include <string>
#include <vector>

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/platform/file.h"
#include "engine/ui/uilayout.h"
#include "tests/engine/ui/uifixture.h"

namespace {

// Creates the object by its registered class name and hands it to the parent. The cast is
// unchecked, so T has to match className or be a base of it. The parent may pass the child on, as
// a clip frame with a content frame does.
template <class T = uiWidget> T* make(const char* className, const char* name, Object* parent)
{
    return static_cast<T*>(Object::create(name, className, 0, 1, parent));
}

// Left at -1, width and height stay unset, and the widget's size is then not fixed by this call.
void place(uiWidget* w, float x, float y, float width = -1, float height = -1)
{
    const float p[3] = {x, y, 0};
    w->setPosition(p);
    w->setSize(width, height);
}

// A function-local static outlives a single test, which is why SetUp() clears it and tests clear
// it again before the calls they want to see alone.
std::vector<std::string>& hookTrace()
{
    static std::vector<std::string> trace;
    return trace;
}

// Counts its arrangements.
class tsLayout : public uiLayout {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    void arrange() override { hookTrace().push_back(std::string("arrange:") + getName()); }
};
// Registers the class under its name, with a factory, so that make() can create it from the
// string.
objType tsLayout::s_type("tsLayout", &uiLayout::s_type, objCreate<tsLayout>);

// Adds nothing but a type of its own, by which the hook table tells the frame which child is its
// tooltip.
class tsTip : public uiFrame {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};
objType tsTip::s_type("tsTip", &uiFrame::s_type, objCreate<tsTip>);

// A background with fixed insets "Inset" (horizontal, vertical) that lays
// itself around its frame's content rectangle.
class tsBack : public uiWidget {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // Keeps the frame's padding and origin offset out of this widget's matrix. The bounds are
    // already computed from the content rectangle, so a shift would count the padding twice.
    int usesFrameOffset() override { return 0; }
    // Does nothing, so that the rectangle written by layout() is not thrown away by an ordinary
    // invalidation.
    void invalidateBounds() override { }
    // Empties the rectangle so that an old one does not count while the frame measures its content
    // anew.
    void reset() { setEmpty(m_bounds); }
    // Grows the content rectangle by the insets on each side and reports the insets back through h
    // and v. The parent has to be a uiFrame, as the cast is unchecked. With content 4 4 18 18 and
    // insets 3 and 2 the result is 1 2 21 20.
    void layout(float* h, float* v)
    {
        const float* c = static_cast<uiFrame*>(getParent())->contentRect();
        m_bounds[0] = c[0] - inset[0];
        m_bounds[1] = c[1] - inset[1];
        m_bounds[2] = c[2] + inset[0];
        m_bounds[3] = c[3] + inset[1];
        *h = inset[0];
        *v = inset[1];
    }
    float inset[2] = {3, 2};
};
objType tsBack::s_type("tsBack", &uiWidget::s_type, objCreate<tsBack>);

// A dialog with its z-order, focus and input flags as plain properties.
class tsDialog : public uiFrame {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int32_t zOrder = uiView::ZORDER_TOP;
    bool takeFocus = true;
    // Not registered as a property below, so a test sets it in code and the deactivate hook clears
    // it.
    bool inputActive = false;
};
objType tsDialog::s_type("tsDialog", &uiFrame::s_type, objCreate<tsDialog>, [](objType* t) {
    t->addInt("ZOrder", OBJ_OFFSET(tsDialog, zOrder), 0);
    t->addBool("TakeFocus", OBJ_OFFSET(tsDialog, takeFocus), true);
});
// Derives from tsDialog so that the dialog hooks can read it like any other dialog, while its own
// type marks it as the transition.
class tsTransition : public tsDialog {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};
objType tsTransition::s_type("tsTransition", &tsDialog::s_type, objCreate<tsTransition>);

// Unchecked: the hooks may be given only widgets of type tsDialog or derived from it.
tsDialog* dialogOf(uiWidget* w)
{
    return static_cast<tsDialog*>(w);
}

// The lambdas capture nothing and so convert to plain function pointers. The tables have static
// storage, which keeps their addresses valid for as long as the hooks are installed.
const uiFrame::TooltipHooks kTipHooks = {&tsTip::s_type,
    [](uiWidget* tip, int shown) { hookTrace().push_back(std::string(tip->getName()) + ":" + std::to_string(shown)); }};
const uiFrame::BackgroundHooks kBackHooks = {&tsBack::s_type, [](uiWidget* b) { static_cast<tsBack*>(b)->reset(); },
    [](uiWidget* b, float* h, float* v) { static_cast<tsBack*>(b)->layout(h, v); }};
const uiView::DialogHooks kDialogHooks = {
    &tsDialog::s_type,
    &tsTransition::s_type,
    [](uiWidget* d) { return int(dialogOf(d)->zOrder); },
    [](uiWidget* d) { return dialogOf(d)->takeFocus ? 1 : 0; },
    [](uiWidget* d) { return dialogOf(d)->inputActive ? 1 : 0; },
    [](uiWidget* d) {
        dialogOf(d)->inputActive = false;
        hookTrace().push_back(std::string("deactivate:") + d->getName());
    },
};

class UiFrameTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        hookTrace().clear();
        // The hooks are static state of the classes and would reach into later tests if TearDown()
        // did not reset them.
        uiFrame::s_setTooltipHooks(&kTipHooks);
        uiFrame::s_setBackgroundHooks(&kBackHooks);
        uiView::s_setDialogHooks(&kDialogHooks);
    }
    void TearDown() override
    {
        uiFrame::s_setTooltipHooks(nullptr);
        uiFrame::s_setBackgroundHooks(nullptr);
        uiView::s_setDialogHooks(nullptr);
        UiTest::TearDown();
    }
};

// Joins the names in child order with commas. A node may have no child, and such nodes are
// skipped.
std::string childNames(const Object* o)
{
    std::string out;
    for (const ObjectNode* n = o->firstChildNode(); n; n = n->next)
        if (n->child)
            out += (out.empty() ? "" : ",") + std::string(n->child->getName());
    return out;
}

}  // namespace

TEST_F(UiFrameTest, PaddingAndOriginOffsetMoveChildrenAndGrowTheBounds)
{
    struct Case {
        const char* what;
        float padding;
        float offset[3];
        float width, height;
        const char* bounds;
        float childX, childY;
    };
    // With padding 5 the 10 x 10 child moves to 5 5 and ends at 15 15, and the padding on the far
    // side makes that 20 20. A sized frame keeps its origin at 0 0 and grows by the padding once,
    // from 100 to 105. With both, 2 + 3 and 2 + 4 give the start at 5 6.
    const Case cases[] = {
        {"padding", 5, {0, 0, 0}, -1, -1, "5 5 20 20", 5, 5},
        {"sized with padding", 5, {0, 0, 0}, 100, 40, "0 0 105 45", 5, 5},
        {"origin offset", 0, {3, 4, 0}, -1, -1, "3 4 13 14", 3, 4},
        {"both", 2, {3, 4, 0}, -1, -1, "5 6 17 18", 5, 6},
    };
    for (const Case& c : cases) {
        uiFrame frame;
        uiFrame* child = make<uiFrame>("uiFrame", "C", &frame);
        place(child, 0, 0, 10, 10);
        frame.setWidth(c.width);
        frame.setHeight(c.height);
        // A first update with neither padding nor offset, so that the second one shows that the
        // setters discard bounds and matrices already computed.
        frame.update(0.0f);
        frame.setPadding(c.padding);
        frame.setOriginOffset(c.offset);
        frame.update(0.0f);
        EXPECT_EQ(c.bounds, rectText(frame.bounds())) << c.what;
        // Elements 12 and 13 of the matrix hold the x and y translation.
        EXPECT_EQ(c.childX, child->localMatrix()[12]) << c.what;
        EXPECT_EQ(c.childY, child->localMatrix()[13]) << c.what;
        // A plain frame does not consume a control event and answers 0.
        uiControlListener* listener = &frame;
        uiControlEvent event = {UI_EVENT_ACTIVATED, child, {nullptr}};
        EXPECT_EQ(0, listener->onControlEvent(&event));
    }
}

TEST_F(UiFrameTest, BackgroundsAreLaidOutAroundTheContentAndShiftSizedFrames)
{
    uiFrame loose;
    loose.setPadding(4);
    place(make("uiFrame", "C", &loose), 0, 0, 10, 10);
    tsBack* back = make<tsBack>("tsBack", "Back", &loose);
    loose.update(0.0f);
    EXPECT_EQ("4 4 18 18", rectText(loose.contentRect())) << "the content with its padding";
    EXPECT_EQ("1 2 21 20", rectText(loose.bounds())) << "the background counts once laid out";
    EXPECT_EQ(0.0f, back->localMatrix()[12]) << "a background ignores the padding";

    uiFrame sized;
    sized.setSize(100, 40);
    make("tsBack", "Back", &sized);
    sized.update(0.0f);
    // The extent stays 100 x 40; only the origin moves, by 3 to the left and 2 up.
    EXPECT_EQ("-3 -2 97 38", rectText(sized.bounds())) << "moved back by the insets";
}

TEST_F(UiFrameTest, TheLastLayoutArrangesAndTheTooltipHearsHoverAndFocusChanges)
{
    uiFrame frame;
    frame.setName("F");
    make<tsLayout>("tsLayout", "L1", &frame);
    // The entry already carries the name, so the object is named before it joins the frame.
    EXPECT_EQ((std::vector<std::string> {"arrange:L1"}), hookTrace()) << "arranged when added";
    tsLayout* second = make<tsLayout>("tsLayout", "L2", &frame);
    EXPECT_EQ(second, frame.layout());
    hookTrace().clear();
    frame.update(0.0f);
    EXPECT_EQ((std::vector<std::string> {"arrange:L2"}), hookTrace()) << "before the bounds";
    // The layout can be deleted while attached; the frame must then drop its pointer instead of
    // arranging through it.
    delete second;
    EXPECT_EQ(nullptr, frame.layout()) << "the first is still a child but no longer the layout";

    tsTip* tip = make<tsTip>("tsTip", "Tip", &frame);
    EXPECT_EQ(tip, frame.tooltip());
    hookTrace().clear();
    // Of these five calls the repeated setHover(1) changes nothing and is not reported. Hover and
    // focus are reported separately, so the first Tip:0 comes while the frame still has the focus.
    frame.setHover(1);
    frame.setHover(1);
    frame.setFocus(1);
    frame.setHover(0);
    frame.setFocus(0);
    EXPECT_EQ((std::vector<std::string> {"Tip:1", "Tip:1", "Tip:0", "Tip:0"}), hookTrace());
    frame.removeChild(tip);
    EXPECT_EQ(nullptr, frame.tooltip());
    // Once removed, the tip no longer belongs to the frame and the test has to delete it.
    delete tip;
}

TEST_F(UiFrameTest, ViewsDrawAsViewportsOfTheirLogicalSize)
{
    uiContainer root;
    root.setName("Root");
    ASSERT_EQ(1, root.attachSceneNodes(-1));
    uiView* view = make<uiView>("uiView", "View", &root);
    place(view, 10, 20, 480, 320);
    // A logical width of -1 falls back to the view's 480, while the height is 240 although the
    // view covers 320 on screen.
    view->setLogicalSize(-1, 240);
    tsPanel* inside = make<tsPanel>("tsPanel", "In", view);
    place(inside, 5, 5, 10, 10);
    make<tsPanel>("tsPanel", "Out", &root);
    root.update(0.0f);
    root.update(0.0f);  // the viewport rectangle follows the view matrix of the frame before
    EXPECT_EQ("In [vp] Out", draw(&root));
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("viewport 480 240").size()) << "-1 takes the view's width";
    // The rectangle uses the placed size, not the logical one: 10 + 480 and 20 + 320.
    EXPECT_EQ("10 20 490 340", rectText(view->viewportRect()));
    EXPECT_EQ(10.0f, view->viewMatrix()[12]);
    EXPECT_EQ(5.0f, inside->worldMatrix()[12]) << "children are placed relative to the view";
    // The nodes go before the container leaves its scope.
    root.detachSceneNodes();
}

TEST_F(UiFrameTest, DialogsJoinTheViewByZOrderAndTheLastFocusTakerWins)
{
    uiView view;
    struct Shown {
        const char* name;
        int order;
        bool focus;
        bool active;
    };
    // A is inactive, C and D are active, and B does not take focus, so the picks and deactivations
    // below can be told apart.
    const Shown shown[] = {{"A", uiView::ZORDER_TOP, true, false}, {"B", uiView::ZORDER_TOPMOST, false, false},
        {"C", uiView::ZORDER_TOP, true, true}, {"D", uiView::ZORDER_BOTTOM, true, true}};
    std::vector<tsDialog*> dialogs;
    for (const Shown& s : shown) {
        tsDialog* d = new tsDialog();
        d->setName(s.name);
        d->zOrder = s.order;
        d->takeFocus = s.focus;
        d->inputActive = s.active;
        view.insertDialog(d);
        EXPECT_EQ(&view, d->getParent());
        dialogs.push_back(d);
    }
    EXPECT_EQ("D,A,C,B", childNames(&view));
    EXPECT_EQ(2, view.countOtherDialogs(dialogs[0])) << "D and C; B is topmost";
    // B is last in the list but takes no focus, so the pick falls to C, the last one that does.
    EXPECT_EQ(dialogs[2], view.pickFocusDialog());
    // The active dialogs are deactivated in child order, the picked one included. A was not active
    // and leaves no entry.
    EXPECT_EQ((std::vector<std::string> {"deactivate:D", "deactivate:C"}), hookTrace());
    EXPECT_EQ(nullptr, view.getTransitionDialog());

    tsTransition* t = new tsTransition();
    t->setName("T");
    t->zOrder = uiView::ZORDER_TOPMOST;
    view.insertDialog(t);
    EXPECT_EQ(t, view.getTransitionDialog());
    // A is still a child here, so inserting it again moves it rather than adding it twice.
    view.insertDialog(dialogs[0]);  // shown again: goes behind the last TOP
    EXPECT_EQ("D,C,A,B,T", childNames(&view));
    view.removeDialog(dialogs[1]);
    EXPECT_EQ("D,C,A,T", childNames(&view));
    // removeDialog() gives the dialog back without deleting it.
    delete dialogs[1];
}

TEST_F(UiFrameTest, ClipFramesHideWhatLiesOutsideFromTheFirstFrame)
{
    struct Case {
        float x;
        const char* drawn;
    };
    // The panel is 10 wide and the clip area runs from 0 to 100. At 100 and at -10 it just touches
    // an edge and is still drawn; half a unit further it is hidden.
    const Case cases[] = {{100.5f, ""}, {100.0f, "P"}, {50.0f, "P"}, {-10.0f, "P"}, {-10.5f, ""}};
    for (const Case& c : cases) {
        uiContainer root;
        ASSERT_EQ(1, root.attachSceneNodes(-1));
        uiClipFrame* clip = make<uiClipFrame>("uiClipFrame", "Clip", &root);
        place(clip, 0, 0, 100, 100);
        place(make("tsPanel", "P", clip), c.x, 0, 10, 10);
        // A single update has to be enough, otherwise a panel outside would show for one frame.
        root.update(0.0f);
        EXPECT_EQ("0 0 100 100", rectText(clip->getClipRect()));
        EXPECT_EQ(c.drawn, draw(&root)) << "panel at " << c.x;
        root.detachSceneNodes();
    }

    // Nested without overlap: nothing is left.
    uiContainer root;
    ASSERT_EQ(1, root.attachSceneNodes(-1));
    uiClipFrame* outer = make<uiClipFrame>("uiClipFrame", "Outer", &root);
    place(outer, 0, 0, 100, 100);
    uiClipFrame* inner = make<uiClipFrame>("uiClipFrame", "Inner", outer);
    // The inner frame spans 200 to 250 and the outer one ends at 100, so the intersection is empty
    // and is stored as zeros.
    place(inner, 200, 0, 50, 50);
    place(make("tsPanel", "Q", inner), 0, 0, 10, 10);
    root.update(0.0f);
    EXPECT_EQ(outer, inner->enclosingClipFrame());
    EXPECT_EQ("0 0 0 0", rectText(inner->getClipRect()));
    EXPECT_EQ("", draw(&root));

    // A hidden clip frame moved elsewhere stays hidden.
    place(inner, 0, 0, 50, 50);
    inner->setVisible(0);
    // Moving it to the root changes the enclosing clip frame, and the clip update that follows
    // must not make it visible again.
    root.addChild(inner, nullptr);
    root.update(0.0f);
    EXPECT_EQ(nullptr, inner->enclosingClipFrame());
    EXPECT_EQ("", draw(&root));
    inner->setVisible(1);
    // No further update is needed: the clip rectangle was kept current while the frame was hidden.
    EXPECT_EQ("Q", draw(&root));
    root.detachSceneNodes();
}

TEST_F(UiFrameTest, AClipFrameScrollsItsContentFrame)
{
    uiClipFrame clip;
    place(&clip, 0, 0, 100, 50);
    float size[2];
    clip.getContentSize(size);
    EXPECT_EQ(100.0f, size[0]) << "without content: its own size";
    clip.createContent();
    ASSERT_NE(nullptr, clip.content());
    uiWidget* item = make("uiFrame", "Item", &clip);
    place(item, 0, 0, 300, 20);
    EXPECT_EQ(clip.content(), item->getParent()) << "children go into the content";
    clip.setScrollOffset(30, 10);
    clip.update(0.0f);
    float offset[3] = {};
    clip.getScrollOffset(offset);
    EXPECT_EQ(30.0f, offset[0]);
    EXPECT_EQ(10.0f, offset[1]);
    // Scrolling moves the content the opposite way, so an offset of 30 puts it at -30.
    EXPECT_EQ(-30.0f, clip.content()->position()[0]);
    clip.getContentSize(size);
    // The size now comes from the item, not from the 100 x 50 of the clip frame.
    EXPECT_EQ(300.0f, size[0]);
    EXPECT_EQ(20.0f, size[1]);

    // The clip frame must forget a content frame deleted from outside, or the next child would go
    // into freed memory.
    delete clip.content();
    EXPECT_EQ(nullptr, clip.content());
    uiWidget* after = make("uiFrame", "After", &clip);
    EXPECT_EQ(&clip, after->getParent()) << "no content frame left to fill";
}

TEST_F(UiFrameTest, VisualWidgetsDrawWithTheShadersTheirFilesName)
{
    const std::string ui = writeFile("panel.ui",
        "uiContainer Root\n{\n   tsPanel P\n   {\n      VertexShader = ~" + m_dir + "/glow.vs\n      PixelShader = ~" +
            m_dir + "/glow.ps\n      Width = 10\n      Height = 10\n   }\n}\n");
    Object* root = load(ui);
    ASSERT_NE(nullptr, root);
    tsPanel* p = find<tsPanel>(root, "P");
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("shader create " + m_dir + "/glow.vs").size());
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("shader create " + m_dir + "/glow.ps").size());
    // An id of -1 means no shader, and the descriptor has to carry the same ids as the widget.
    ASSERT_NE(-1, p->vertexShader());
    ASSERT_NE(-1, p->pixelShader());
    EXPECT_EQ(p->vertexShader(), p->desc.vertexShader.resource);
    EXPECT_EQ(p->pixelShader(), p->desc.pixelShader.resource);

    uiContainer* top = static_cast<uiContainer*>(root);
    ASSERT_EQ(1, top->attachSceneNodes(-1));
    gfxResourceManager* resources = m_gfx->resourceManager();
    // With the scene nodes attached, the descriptor also points at the loaded shader behind the
    // id.
    EXPECT_EQ(resources->getResource(p->vertexShader()), p->desc.vertexShader.shader);
    EXPECT_EQ("P", draw(top));

    // Another shader on a live node: the old one goes, the node draws with the new one.
    int32_t other = -1;
    File::registerPath((m_dir + "/other.vs").c_str(), &other);
    // Earlier calls are cleared so that the counts below cover just the exchange.
    RecordingDriver::get().clearCalls();
    p->setVertexShader(other);
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("shader release " + m_dir + "/glow.vs").size());
    EXPECT_EQ(p->vertexShader(), p->desc.vertexShader.resource);
    EXPECT_EQ(resources->getResource(p->vertexShader()), p->desc.vertexShader.shader);
    EXPECT_EQ("P", draw(top));

    RecordingDriver::get().clearCalls();
    top->destroy();
    // One release for the new vertex shader and one for the pixel shader: the exchange left no
    // extra reference behind.
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("shader release " + m_dir + "/other.vs").size());
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("shader release " + m_dir + "/glow.ps").size());
}
