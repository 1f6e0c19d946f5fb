// Post-effect items drawn through render targets: the passes of a played
// effect change the picture, and without framebuffer objects they do not.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx_gles1/oglframebuffer.h"
#include "engine/platform/file.h"
#include "engine/scene/objeffect.h"
#include "engine/scene/objsubsystem.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uiview.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

const uint8_t kOlive[4] = {100, 100, 0, 255};

// The olive ball as drawn: opaque images are packed to 5-6-5, so within a step.
::testing::AssertionResult isOlive(const std::array<int, 4>& p)
{
    if (std::abs(p[0] - 100) <= 2 && std::abs(p[1] - 100) <= 2 && p[2] == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << p[0] << " " << p[1] << " " << p[2] << " is not olive";
}

// A view file of the whole screen around the children's text.
std::string screen(const std::string& children)
{
    return "uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n   LogicalWidth = -1.0\n   LogicalHeight = -1.0\n" +
        children + "}\n";
}

class GlesPostEffects : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        objects = memNew(MEM_OBJECT, objSubsystem)();
        ASSERT_EQ(1, objects->initialize());
    }
    void TearDown() override
    {
        oglRefuseFramebuffers(false);
        if (root)
            root->destroy();
        root = nullptr;
        if (objects) {
            objects->shutdown();
            memDelete(MEM_OBJECT, objects);
        }
        GlesTest::TearDown();
    }

    // Loads the view file and puts it on the screen; → its top node, or -1.
    int32_t show(const std::string& path)
    {
        root = static_cast<uiView*>(Object::load(path.c_str(), nullptr, 0, nullptr));
        if (!root || root->attachSceneNodes(-1) != 1)
            return -1;
        control.addSceneRoot(root->getSceneNode());
        return root->getSceneNode();
    }

    void run(int count)
    {
        for (int i = 0; i < count; ++i) {
            root->update(1.0f / 60.0f);
            ASSERT_EQ(1, gfx.update());
        }
    }

    // Nodes of the pass kind anywhere under the node.
    int passes(const gfxSceneNode* node) const
    {
        int n = node->type == GFX_NODE_RENDER_TARGET ? 1 : 0;
        for (const gfxSceneNode* c = node->firstChild; c; c = c->nextSibling)
            n += passes(c);
        return n;
    }

    objSubsystem* objects = nullptr;
    uiView* root = nullptr;
};

// A bloom played on the screen's view: the scene goes into a half-size
// target cleared to a dim blue and is added back over the whole view. The
// step inside it reads the bloom's target; without shaders its pass is
// drawn but nothing shows it.
TEST_F(GlesPostEffects, BloomAddsTheSceneDrawnIntoItsTargetBackOverTheView)
{
    const std::string ballSpr = writeText("ball.spr",
        "Material_0 = ~" + writeImage("ball.tga", 16, 16, kOlive) +
            "\nAnim Main\n{\nSubAnim Still\n{\nFrame\n{\nMaterial = 0\n}\n}\n}\n");
    const std::string fx = writeText("bloom.ofx",
        "objEffect Fx\n{\n   eiPostEffect Bloom\n   {\n      BlendMode = ADD\n"
        "      RenderTarget\n      {\n         Width = 0.5\n         Height = 0.5\n"
        "         ClearColorValue = [ 0.0, 0.0, 0.25, 1.0 ]\n      }\n"
        "      eiPostEffectStep Blur\n      {\n         RenderTarget\n         {\n"
        "            Width = 0.5\n         }\n      }\n   }\n}\n");
    const std::string ui = writeText("screen.ui",
        screen(
            "   uiSprite Ball\n   {\n      Sprite = ~" + ballSpr + "\n      Position = [ 200.0, 40.0, 0.0 ]\n   }\n"));
    const int32_t top = show(ui);
    ASSERT_NE(-1, top);
    run(2);
    ASSERT_TRUE(isOlive(pixel(208, 48)));
    ASSERT_EQ("0 0 0", rgb(100, 300));

    ASSERT_EQ(1, root->playEffect(fx.c_str(), nullptr));
    run(3);
    const gfxSceneGraph* graph = gfx.sceneGraph();
    EXPECT_EQ(2, passes(graph->node(top))) << "the bloom and the step inside it";
    // The ball drawn and the ball added; the dim blue added where nothing was.
    const std::array<int, 4> ball = pixel(208, 48);
    EXPECT_NEAR(200, ball[0], 2);
    EXPECT_NEAR(200, ball[1], 2);
    EXPECT_NEAR(0, ball[2], 2);
    const std::array<int, 4> empty = pixel(100, 300);
    EXPECT_EQ(0, empty[0]);
    EXPECT_NEAR(64, empty[2], 2);

    root->stopAllEffects(0, 1, 1);
    run(1);
    EXPECT_EQ(0, passes(graph->node(top)));
    EXPECT_TRUE(isOlive(pixel(208, 48)));
    EXPECT_EQ("0 0 0", rgb(100, 300));

    // Without framebuffer objects the passes stay in the scene graph and the
    // picture is the one without them.
    oglRefuseFramebuffers(true);
    renderer->checkCaps();
    ASSERT_EQ(1, root->playEffect(fx.c_str(), nullptr));
    run(3);
    EXPECT_EQ(2, passes(graph->node(top)));
    EXPECT_TRUE(isOlive(pixel(208, 48)));
    EXPECT_EQ("0 0 0", rgb(100, 300));
    root->stopAllEffects(0, 1, 1);
    run(1);
    control.removeSceneRoot(top);
}

// A title glow: the title drawn into a target of half its size and added
// back over itself. With render targets switched off the same frame shows the
// title as it is.
TEST_F(GlesPostEffects, ATitleGlowsUnlessRenderTargetsAreSwitchedOff)
{
    const std::string ballSpr = writeText("ball.spr",
        "Material_0 = ~" + writeImage("ball.tga", 16, 16, kOlive) +
            "\nAnim Main\n{\nSubAnim Still\n{\nFrame\n{\nMaterial = 0\n}\n}\n}\n");
    const std::string ui = writeText("won.ui",
        screen("   uiSprite Title\n   {\n      Sprite = ~" + ballSpr +
            "\n      Position = [ 200.0, 40.0, 0.0 ]\n   }\n"
            "   uiSprite Other\n   {\n      Sprite = ~" +
            ballSpr + "\n      Position = [ 40.0, 300.0, 0.0 ]\n   }\n"));
    const std::string fx = writeText("glow.ofx",
        "objEffect Fx\n{\n   objEffect TitleGlow\n   {\n"
        "      ObjectOffset = \"Title\"\n      eiPostEffect Glow\n      {\n"
        "         BlendMode = ADD\n         RenderTarget\n         {\n"
        "            Width = 0.5\n            Height = 0.5\n"
        "         }\n      }\n   }\n}\n");
    const int32_t top = show(ui);
    ASSERT_NE(-1, top);
    const struct {
        const char* switchedTo;
        int titleRed;
        int passes;
    } cases[] = {{nullptr, 200, 1}, {"1", 200, 1}, {"0", 100, 1}};
    for (const auto& c : cases) {
        oglRefuseFramebuffers(false);  // as a program starts
        if (c.switchedTo)
            setenv("ZARVO2_RENDER_TARGETS", c.switchedTo, 1);
        else
            unsetenv("ZARVO2_RENDER_TARGETS");
        renderer->checkCaps();
        ASSERT_EQ(1, root->playEffect(fx.c_str(), nullptr)) << fx;
        run(30);  // past the fade
        EXPECT_EQ(c.passes, passes(gfx.sceneGraph()->node(top)));
        const std::array<int, 4> title = pixel(208, 48);
        EXPECT_NEAR(c.titleRed, title[0], 2) << (c.switchedTo ? c.switchedTo : "unset");
        EXPECT_NEAR(c.titleRed, title[1], 2) << (c.switchedTo ? c.switchedTo : "unset");
        EXPECT_TRUE(isOlive(pixel(48, 308))) << "the glow stays on the title";
        EXPECT_EQ("0 0 0", rgb(100, 200));
        root->stopAllEffects(0, 1, 1);
        run(1);
        EXPECT_EQ(0, passes(gfx.sceneGraph()->node(top)));
    }
    unsetenv("ZARVO2_RENDER_TARGETS");
    oglRefuseFramebuffers(false);
    renderer->checkCaps();
    control.removeSceneRoot(top);
}

// The result dialogs' title glow as shipped, the title's idle effect: while
// the title shows it is brighter than its plain twin, breathing; with render
// targets switched off it only breathes. Its pass and texture go with the
// title's nodes.
TEST_F(GlesPostEffects, TheShippedTitleGlowBreathesWhileTheTitleShowsAndGoesWithIt)
{
    ASSERT_EQ(1, File::loadArchive(ZARVO_BINARY_DIR "/game/data.qzz", 0));
    const std::string ball = "      Sprite = ~data/sprites/balls/ball_3.spr\n"
                             "      Anim = \"Ball\"\n      SubAnim = \"Roll\"\n      FPS = 0.0\n";
    const std::string ui = writeText("won.ui",
        screen("   uiSprite Title\n   {\n" + ball + "      Position = [ 120.0, 100.0, 0.0 ]\n" +
            "      objEffectMap Idle\n      {\n         Effect = ~data/effects/title_glow.ofx\n      }\n" +
            "   }\n   uiSprite Plain\n   {\n" + ball + "      Position = [ 120.0, 300.0, 0.0 ]\n   }\n"));
    int w = 0, h = 0;
    // Summed channels over the middle of the sprite whose corner is at y.
    const auto brightness = [&](int top) {
        int sum = 0;
        for (int y = top + h / 4; y < top + 3 * h / 4; y += 2)
            for (int x = 120 + w / 4; x < 120 + 3 * w / 4; x += 2) {
                const std::array<int, 4> p = pixel(x, y);
                sum += p[0] + p[1] + p[2];
            }
        return sum;
    };
    const gfxSceneNode* everything = gfx.sceneGraph()->rootRecord();
    const struct {
        const char* switchedTo;
        bool glows;
    } cases[] = {{nullptr, true}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switchedTo ? c.switchedTo : "unset");
        oglRefuseFramebuffers(false);
        if (c.switchedTo)
            setenv("ZARVO2_RENDER_TARGETS", c.switchedTo, 1);
        else
            unsetenv("ZARVO2_RENDER_TARGETS");
        renderer->checkCaps();
        const int32_t shown = show(ui);
        ASSERT_NE(-1, shown);
        const uiSprite* title = static_cast<uiSprite*>(Object::find(root, &uiSprite::s_type, "Title", 1));
        ASSERT_NE(nullptr, title);
        w = static_cast<int>(title->frameSize()[0]);
        h = static_cast<int>(title->frameSize()[1]);
        ASSERT_GT(w, 8);
        run(2);
        const int plain = brightness(300);
        ASSERT_GT(plain, 0);
        int brightest = 0, dimmest = 1 << 30;
        for (int frame = 0; frame < 150; ++frame) {  // a breath and a half
            run(1);
            brightest = std::max(brightest, brightness(100));
            dimmest = std::min(dimmest, brightness(100));
        }
        EXPECT_EQ(1, passes(everything));
        EXPECT_EQ(1, title->isEffectPlaying("Idle", 0));
        std::printf("plain %d, title from %d to %d\n", plain, dimmest, brightest);
        EXPECT_LT(dimmest, brightest * 9 / 10) << "it breathes";
        if (c.glows)
            EXPECT_GT(dimmest, plain * 5 / 4) << "brighter than plain even at its dimmest";
        else
            EXPECT_LE(brightest, plain + plain / 100) << "no brighter than plain without render targets";
        EXPECT_NEAR(plain, brightness(300), plain / 100) << "the twin stays plain";

        const gfxSceneNode* pass = gfx.sceneGraph()->node(title->getSceneNode())->firstChild;
        ASSERT_NE(nullptr, pass);
        ASSERT_EQ(GFX_NODE_RENDER_TARGET, pass->type);
        const int32_t texture = static_cast<const gfxRenderTargetDesc*>(pass->desc)->texture;
        EXPECT_TRUE(texture != -1 || !c.glows);
        control.removeSceneRoot(shown);
        root->detachSceneNodes();
        EXPECT_EQ(0, passes(everything));
        EXPECT_EQ(nullptr, everything->firstChild) << "no node is left behind";
        EXPECT_EQ(nullptr, title->firstInstance()) << "the glow went with the title's nodes";
        if (texture != -1) {
            EXPECT_EQ(0, gfx.resourceManager()->getReferenceCount(texture)) << "the target's texture is let go";
        }
        root->destroy();
        root = nullptr;
    }
    unsetenv("ZARVO2_RENDER_TARGETS");
    oglRefuseFramebuffers(false);
    renderer->checkCaps();
}

}  // namespace
