/*
 * Plays post-effect items on a widget in a scene graph and reads the render target nodes they add
 * below the widget's node: size, flags, blending, shaders, variables and lifetime. A test writes
 * an effect file, plays it and runs frames by hand. A pass takes its size from the widget, or from
 * the pass around it, so a frame is run after a resize before the size is read. A pass's node and
 * descriptor are read only while its effect lasts; what must be checked afterwards is kept as an
 * id or a count.
 */
#include "engine/scene/eiposteffect.h"

#include <cstring>
#include <string>

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/scene/objvariable.h"
#include "engine/ui/uiwidget.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/passcount.h"
#include "tests/engine/scene/scenegraphfixture.h"

namespace {

// A widget whose bounds the test sets; layout keeps them.
class tsRectWidget : public uiWidget {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // Puts the test's rectangle back whenever the bounds are computed, so a layout pass cannot
    // replace it.
    void computeBounds() override { std::memcpy(m_bounds, rect, sizeof(rect)); }
    void setRect(float l, float t, float r, float b)
    {
        const float next[4] = {l, t, r, b};
        std::memcpy(rect, next, sizeof(rect));
        // Copies the new rectangle into the bounds at once, so the next frame already works with
        // it.
        computeBounds();
    }

    float rect[4] = {0, 0, 0, 0};
};

// The name must be registered for Object::create in SetUp, and for the .ui text in the idle test,
// to make this class.
objType tsRectWidget::s_type("tsRectWidget", &uiWidget::s_type, objCreate<tsRectWidget>, nullptr);

// A block with a single word before its brace, unlike item(), which writes a type and a name. It
// is used for settings such as RenderTarget inside an item.
std::string group(const std::string& name, const std::string& values)
{
    return name + "\n{\n" + values + "}\n";
}

// Each test starts with a widget of 480 by 320 that already has its scene nodes; the expected pass
// sizes are worked out from that.
class PostEffectTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        widget = static_cast<tsRectWidget*>(Object::create("Screen", "tsRectWidget", 0, 1, nullptr));
        widget->setRect(0, 0, 480, 320);
        ASSERT_EQ(1, widget->attachSceneNodes(-1));
    }
    void TearDown() override
    {
        // Effects go first, while the nodes their passes hang on still exist, then the nodes, then
        // the widget. The base class comes last because those nodes live in its scene graph.
        widget->stopAllEffects(0, 1, 1);
        widget->detachSceneNodes();
        delete widget;
        SceneGraphTest::TearDown();
    }

    // Plays the effect file text on the widget and runs one frame.
    void play(const std::string& text)
    {
        const std::string path = writeFile("pass" + std::to_string(++files) + ".ofx", text);
        ASSERT_EQ(1, widget->playEffect(path.c_str(), nullptr));
        // One frame of 0 s updates the pass without letting any time go by.
        frames(widget, 1, 0.0f);
    }

    const gfxSceneNode* firstChild(int32_t node) const
    {
        // Gives null for an id the graph does not know as well as for a node without children, so
        // a test can use it to show that a pass is gone.
        const gfxSceneNode* record = m_gfx.sceneGraph()->node(node);
        return record ? record->firstChild : nullptr;
    }
    static const gfxRenderTargetDesc* target(const gfxSceneNode* node)
    {
        // Null unless the node is a render target, so a test that checks for null checks the
        // node's presence and its type together.
        return node && node->type == GFX_NODE_RENDER_TARGET ? static_cast<const gfxRenderTargetDesc*>(node->desc)
                                                            : nullptr;
    }
    static std::string size(const gfxRenderTargetDesc* t)
    {
        if (!t)
            return "none";
        // Elements 2 and 3 of the rectangle are read as width and height and cut to whole numbers,
        // giving text such as "240x160".
        return std::to_string(static_cast<int>(t->targetRect[2])) + "x" +
            std::to_string(static_cast<int>(t->targetRect[3]));
    }

    tsRectWidget* widget = nullptr;
    int files = 0;
};

TEST_F(PostEffectTest, StepsSizeAfterTheirWidgetAndFollowItsResize)
{
    struct Case {
        const char* values;
        const char* before;
        const char* after;  // once the widget is 1024 × 768
    };
    // A plain value is a share of the widget: 0.5 of 480 x 320 gives 240x160, and of 1024 x 768
    // gives 512x384. An absolute value is a fixed size that ignores the resize. A side left out
    // takes the widget's full length, so a fixed height of 64 alone gives 480x64 and then 1024x64.
    const Case cases[] = {
        {"Width = 0.5\nHeight = 0.5\n", "240x160", "512x384"},
        {"AbsoluteWidth = true\nWidth = 256.0\nAbsoluteHeight = true\nHeight = 128.0\n", "256x128", "256x128"},
        {"AbsoluteHeight = true\nHeight = 64.0\n", "480x64", "1024x64"},
        {"AbsoluteWidth = true\nWidth = 100.0\n", "100x320", "100x768"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // The round before left the widget at 1024 x 768.
        widget->setRect(0, 0, 480, 320);
        play(effect(item("eiPostEffectStep", "Blur", group("RenderTarget", c.values))));
        const gfxRenderTargetDesc* t = target(firstChild(widget->getSceneNode()));
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(c.before, size(t));
        EXPECT_STREQ("Blur", t->name);
        // The texture comes with the node, to be cleared once when first drawn.
        EXPECT_NE(-1, t->texture);
        EXPECT_FALSE(t->flags & GFX_TARGET_RECREATE);
        EXPECT_TRUE(t->flags & GFX_TARGET_CLEAR_ONCE);
        widget->setRect(0, 0, 1024, 768);
        frames(widget, 1, 0.1f);
        EXPECT_EQ(c.after, size(t));
        // A new size asks the next draw for a new texture.
        EXPECT_EQ(std::string(c.before) != c.after, (t->flags & GFX_TARGET_RECREATE) != 0);
        // The pass must be gone before the next round, which takes the widget's first child for
        // its own pass.
        widget->stopAllEffects(0, 1, 1);
        EXPECT_EQ(nullptr, firstChild(widget->getSceneNode())) << "the pass leaves with its effect";
    }
}

TEST_F(PostEffectTest, ANestedStepRendersInsideItsParentAndSizesFromIt)
{
    play(effect(item("eiPostEffectStep", "Outer",
        group("RenderTarget", "Width = 0.5\nHeight = 0.5\n") +
            item("eiPostEffectStep", "Inner", group("RenderTarget", "Width = 0.5\n")))));
    const gfxSceneNode* outer = firstChild(widget->getSceneNode());
    ASSERT_NE(nullptr, target(outer));
    // Only the outer pass hangs on the widget itself; the inner one must be found below it.
    EXPECT_EQ(nullptr, outer->nextSibling);
    const gfxSceneNode* inner = outer->firstChild;
    ASSERT_NE(nullptr, target(inner));
    EXPECT_STREQ("Inner", target(inner)->name);
    // Half of the outer pass's 240 and, with no height given, all of its 160.
    EXPECT_EQ("120x160", size(target(inner)));

    widget->setRect(0, 0, 1000, 600);
    // Two frames leave room for the inner pass to pick up a size its parent took on only in the
    // first. 1000 x 600 gives 500x300 outside and 250x300 inside.
    frames(widget, 2, 0.1f);
    EXPECT_EQ("500x300", size(target(outer)));
    EXPECT_EQ("250x300", size(target(inner)));

    // Rebuilding the widget's nodes keeps the nesting.
    ASSERT_EQ(1, widget->attachSceneNodes(-1));
    // Looked up afresh, because the pointers from above belong to the nodes before the rebuild.
    outer = firstChild(widget->getSceneNode());
    ASSERT_NE(nullptr, target(outer));
    ASSERT_NE(nullptr, target(outer->firstChild));
    EXPECT_STREQ("Inner", target(outer->firstChild)->name);
}

TEST_F(PostEffectTest, APostEffectRendersTheSceneAndAddsItBackByDefault)
{
    play(effect(item("eiPostEffect", "Bloom")));
    const gfxRenderTargetDesc* t = target(firstChild(widget->getSceneNode()));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ("480x320", size(t));
    // Its texture was made with the node: cleared once when first drawn.
    EXPECT_EQ(GFX_TARGET_DRAW_OWNER | GFX_TARGET_CLEAR_ONCE | GFX_TARGET_CLEAR_COLOUR, t->flags);
    EXPECT_EQ(static_cast<int32_t>(UI_BLEND_ADD), t->quadParameter);
    ASSERT_NE(nullptr, t->clearColour);
    EXPECT_EQ(0.0f, t->clearColour[0]);
    EXPECT_EQ(1.0f, t->clearColour[3]);
    // Removed so that the first child found next is the Tint pass.
    widget->stopAllEffects(0, 1, 1);

    play(effect(item("eiPostEffect", "Tint",
        "RenderScene = false\nBlendMode = MUL\n" +
            group("RenderTarget", "ClearColor = false\nClearDepth = true\nClearStencil = true\n"))));
    t = target(firstChild(widget->getSceneNode()));
    ASSERT_NE(nullptr, t);
    // The flags are compared as a whole, so one too many fails as well. RenderScene = false takes
    // away the owner's drawing and ClearColor = false the colour clear, while depth and stencil
    // are added on request.
    EXPECT_EQ(GFX_TARGET_CLEAR_ONCE | GFX_TARGET_CLEAR_DEPTH | GFX_TARGET_CLEAR_STENCIL, t->flags);
    EXPECT_EQ(static_cast<int32_t>(UI_BLEND_MUL), t->quadParameter);
}

TEST_F(PostEffectTest, TheItemsAndTheTargetsVariablesGoOnThePassNode)
{
    Object::create("Tint", "objVarFloat", 1, 1, widget);
    // The widget was attached in SetUp, before Tint existed; attaching it again puts the variable
    // on its node.
    ASSERT_EQ(1, widget->attachSceneNodes(-1));
    play(effect(item("eiPostEffectStep", "Glow",
        item("objVarFloat", "Amount", "Data = 0.5\n") + item("objVarFloat", "Radius", "Data = 4.0\n"))));
    const gfxSceneNode* pass = firstChild(widget->getSceneNode());
    ASSERT_NE(nullptr, target(pass));
    std::string names;
    // Walking from the oldest to the newer ones gives the order in which the variables were put on
    // the node.
    for (const gfxSceneVariableNode* v = pass->oldestVariable; v; v = v->newer)
        names += std::string(names.empty() ? "" : " ") + v->desc->name;
    EXPECT_EQ("Amount Radius Tint", names) << "the item's first, then the target's";

    // The id is kept because the node's pointer must not be followed once the effect is removed.
    const int32_t passNode = pass->id;
    widget->stopAllEffects(0, 1, 1);
    EXPECT_EQ(nullptr, m_gfx.sceneGraph()->node(passNode));
    // The target's own registration on its node stays.
    const gfxSceneNode* own = m_gfx.sceneGraph()->node(widget->getSceneNode());
    ASSERT_NE(nullptr, own->newestVariable);
    EXPECT_STREQ("Tint", own->newestVariable->desc->name);
    // The newest being the oldest as well means that exactly one variable is left.
    EXPECT_EQ(own->newestVariable, own->oldestVariable);
}

}  // namespace

namespace {

TEST_F(PostEffectTest, ShaderReferencesGoBackWithTheInstanceAndTheItem)
{
    RecordingDriver::get().shaders = true;
    // Counted before the files are played, so that only what this effect creates shows up in the
    // difference: two shaders and one texture.
    const int before = RecordingDriver::get().liveResources;
    const std::string vs = writeFile("pass.vs", "vs");
    const std::string ps = writeFile("pass.ps", "ps");
    const std::string path = writeFile("shaded.ofx",
        effect(item("eiPostEffectStep", "Shaded", "VertexShader = ~" + vs + "\nPixelShader = ~" + ps + "\n")));
    ASSERT_EQ(1, widget->playEffect(path.c_str(), nullptr));
    const gfxRenderTargetDesc* t = target(firstChild(widget->getSceneNode()));
    ASSERT_NE(nullptr, t);
    EXPECT_NE(-1, t->vertexShader.resource);
    EXPECT_NE(-1, t->pixelShader.resource);
    EXPECT_EQ(before + 3, RecordingDriver::get().liveResources)
        << "the item and its instance share each shader; the pass has its texture";

    widget->stopAllEffects(0, 1, 1);
    // Stopping the effect gives back the instance's references only. The item in the loaded effect
    // keeps its own until the effect is collected.
    m_effects->garbageCollect(1);
    EXPECT_EQ(before, RecordingDriver::get().liveResources);
}

// A pass never ends by itself, so neither does an effect holding one, even
// one that is ending: only removing the effect takes the pass away.
TEST_F(PostEffectTest, APassHoldsItsEffectUntilTheEffectIsRemoved)
{
    // One pass inside another, which is why two passes are expected below the widget in each case.
    const std::string glow = item("eiPostEffect", "Glow",
        group("RenderTarget", "Width = 0.5\nHeight = 0.5\n") + item("eiPostEffectStep", "Inner"));
    // A fade that is over after 0.5 s, to show that other items coming to an end do not take the
    // pass with them.
    const auto fade = [](const char* more = "") {
        return item("eiBezierLerp", "Fade",
            std::string("Target = \"Color\"\nDuration = [ 0.5, 0.5 ]\nEnable4 = true\nVal4 = [ 0.5, 0.5 ]\n") + more);
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"pass before a fade", effect(glow + fade())},
        {"pass after a fade", effect(fade() + glow)},
        {"in a nested effect", effect(fade() + effect(glow + fade(), "", "Inner"))},
        {"beside a looping fade", effect(glow + fade("Loop = true\n"))},
        {"passes alone", effect(glow)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("held" + std::to_string(++files) + ".ofx", c.text);
        ASSERT_EQ(1, widget->playEffect(path.c_str(), nullptr));
        frames(widget, 30, 0.1f);  // six times the fade
        EXPECT_EQ(2, passesUnder(m_gfx.sceneGraph()->node(widget->getSceneNode())));
        EXPECT_EQ(1, widget->isEffectPlaying(path.c_str(), 0));

        // A soft stop ends the loops, but the pass keeps the effect going.
        ASSERT_EQ(1, widget->stopEffect(path.c_str(), 0));
        frames(widget, 30, 0.1f);
        // With 0 the question leaves out an effect that is already ending, and with 1 it counts
        // it. After the soft stop the two answers therefore differ.
        EXPECT_EQ(0, widget->isEffectPlaying(path.c_str(), 0));
        EXPECT_EQ(1, widget->isEffectPlaying(path.c_str(), 1));
        EXPECT_EQ(2, passesUnder(m_gfx.sceneGraph()->node(widget->getSceneNode())));

        // A stop with 1 removes the effect at once, so the checks below need no frame in between.
        ASSERT_EQ(1, widget->stopEffect(path.c_str(), 1));
        EXPECT_EQ(0, widget->isEffectPlaying(path.c_str(), 1));
        EXPECT_EQ(0, passesUnder(m_gfx.sceneGraph()->node(widget->getSceneNode())));
    }
}

// The place for a pass that must not hold anything open: an "Idle" effect,
// which plays while the object's nodes exist and goes with them.
TEST_F(PostEffectTest, AnIdlePassComesAndGoesWithItsObjectsNodes)
{
    const std::string fx = writeFile(
        "idle.ofx", effect(item("eiPostEffect", "Glow", group("RenderTarget", "Width = 0.5\nHeight = 0.5\n"))));
    const std::string ui = writeFile(
        "titled.ui", "tsRectWidget Title\n{\n   objEffectMap Idle\n   {\n      Effect = ~" + fx + "\n   }\n}\n");
    Object* loaded = Object::load(ui.c_str(), nullptr, 0, nullptr);
    ASSERT_NE(nullptr, loaded);
    tsRectWidget* title = static_cast<tsRectWidget*>(loaded);
    title->setRect(0, 0, 200, 60);
    // Taken after loading but before the first attach, so the count after the detach must match
    // it.
    const int nodesBefore = liveNodes();
    int32_t texture = -1;
    // The second round attaches again without detaching first. That must replace the old pass and
    // not add one, so a single pass and a single texture reference are expected both times.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "attached again" : "first attach");
        ASSERT_EQ(1, title->attachSceneNodes(-1));
        frames(title, 20, 0.1f);
        // The test never calls playEffect: attaching the nodes starts the effect, which is asked
        // for by the map's name and not by its file.
        EXPECT_EQ(1, title->isEffectPlaying("Idle", 0));
        const gfxRenderTargetDesc* t = target(firstChild(title->getSceneNode()));
        ASSERT_NE(nullptr, t);
        EXPECT_EQ("100x30", size(t));
        EXPECT_EQ(1, passesUnder(m_gfx.sceneGraph()->node(title->getSceneNode())));
        // The id outlives the pass, so the texture's references can still be counted after the
        // detach.
        texture = t->texture;
        ASSERT_NE(-1, texture);
        EXPECT_EQ(1, m_gfx.resourceManager()->getReferenceCount(texture));
    }
    title->detachSceneNodes();
    EXPECT_EQ(nodesBefore, liveNodes());
    EXPECT_EQ(0, title->isEffectPlaying("Idle", 1));
    EXPECT_EQ(nullptr, title->firstInstance()) << "nothing waits to be let go";
    EXPECT_EQ(0, m_gfx.resourceManager()->getReferenceCount(texture)) << "the pass's texture went with it";
    // The title was loaded by this test and is not the fixture's widget, so TearDown would not
    // remove it.
    title->destroy();
}

}  // namespace
