// Post-effect passes under this driver, which has no render targets: the
// passes keep their nodes, and the picture is the one without them.
#include <cstdio>
#include <string>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/runtime/objsubsystem.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uiview.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

const uint8_t kYellow[4] = {255, 255, 0, 255};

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
        if (root)
            root->destroy();
        root = nullptr;
        if (objects) {
            objects->shutdown();
            memDelete(MEM_OBJECT, objects);
        }
        GlesTest::TearDown();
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

TEST_F(GlesPostEffects, PassesLeaveThePictureAsItWasWithoutRenderTargets)
{
    const std::string ballSpr =
        writeText("ball.spr", "Material_0 = ~" + writeImage("ball.tga", 16, 16, kYellow) +
                                  "\nAnim Main\n{\nSubAnim Still\n{\nFrame\n{\nMaterial = 0\n}\n}\n}\n");
    // A blurred bloom added back, with a pass inside it that reads the one before.
    const std::string fx = writeText(
        "bloom.ofx", "objEffect Fx\n{\n   eiPostEffect Bloom\n   {\n      BlendMode = ADD\n"
                     "      RenderTarget\n      {\n         Width = 0.5\n         Height = 0.5\n"
                     "         ClearColorValue = [ 1.0, 1.0, 1.0, 1.0 ]\n      }\n"
                     "      eiPostEffectStep Blur\n      {\n         RenderTarget\n         {\n"
                     "            Width = 0.5\n         }\n      }\n   }\n}\n");
    const std::string ui = writeText("screen.ui", "uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n"
                                                  "   LogicalWidth = -1.0\n   LogicalHeight = -1.0\n"
                                                  "   uiSprite Ball\n   {\n      Sprite = ~" + ballSpr +
                                                  "\n      Position = [ 200.0, 40.0, 0.0 ]\n   }\n}\n");
    root = static_cast<uiView*>(Object::load(ui.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, root);
    ASSERT_EQ(1, root->attachSceneNodes(-1));
    const int32_t top = root->getSceneNode();
    control.addSceneRoot(top);
    uiSprite* ball = static_cast<uiSprite*>(Object::find(root, &uiSprite::s_type, "Ball", 1));
    ASSERT_NE(nullptr, ball);
    run(2);
    ASSERT_EQ("255 255 0", rgb(208, 48));

    ASSERT_EQ(1, root->playEffect(fx.c_str(), nullptr));
    ASSERT_EQ(1, ball->playEffect(fx.c_str(), nullptr));
    run(3);
    const gfxSceneGraph* graph = gfx.sceneGraph();
    EXPECT_EQ(4, passes(graph->node(top))) << "two passes, each with its inner pass";
    // No white clear, no added copy: the screen is drawn once, as before.
    EXPECT_EQ("255 255 0", rgb(208, 48));
    EXPECT_EQ("0 0 0", rgb(100, 300));
    EXPECT_EQ("0 0 0", rgb(230, 48));

    root->stopAllEffects(0, 1, 1);
    ball->stopAllEffects(0, 1, 1);
    run(1);
    EXPECT_EQ(0, passes(graph->node(top)));
    EXPECT_EQ("255 255 0", rgb(208, 48));
    control.removeSceneRoot(top);
}

}  // namespace
