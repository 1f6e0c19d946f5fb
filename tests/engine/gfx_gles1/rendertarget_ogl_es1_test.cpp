// Render targets drawn through framebuffer objects: a node's subtree goes
// into the target's texture in a pass of its own, and the texture is
// composited into the pass of the node's parent over the target's
// viewport rectangle.
#include <cstring>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx_gles1/oglframebuffer.h"
#include "engine/gfx_gles1/oglutil.h"
#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

const float kRed[4] = {1, 0, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};

// The owner hangs at (100, 100); its target covers the owner's 60 x 40
// units from there, drawn into a texture of half that size. A red 30 x 20
// sprite sits in the owner's subtree.
class GlesTargets : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!gfxGetPrefs().caps.renderTargets)
            GTEST_SKIP() << "This OpenGL ES 1.1 driver has no framebuffer objects";
        useSolidSprite(30, 20);

        viewport = screenViewport();
        place(ownerAt, 100, 100);
        owner.type = GFX_NODE_LAYER;
        owner.transform = ownerAt;
        place(spriteAt, 100, 100);
        sprite = spriteNode(&ref, spriteAt, kRed);
        target.type = GFX_NODE_RENDER_TARGET;
        target.vertexShader.resource = target.pixelShader.resource = -1;
        target.name = "Glow";
        target.format = 1;
        target.targetRect[2] = 30;
        target.targetRect[3] = 20;
        target.clearColour = kBlue;
        target.flags = GFX_TARGET_CLEAR_COLOUR;
        target.viewportRect = targetArea;
        target.texture = -1;
    }
    void TearDown() override
    {
        if (started) {
            control.removeSceneRoot(root);
            for (int32_t id : {targetId, spriteId, ownerId, root})
                gfx.removeSceneNode(id);
        }
        oglRefuseFramebuffers(false);
        GlesTest::TearDown();
    }

    static void place(float* m, float x, float y)
    {
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(m, kIdentity, sizeof(kIdentity));
        m[12] = x;
        m[13] = y;
    }

    void build()
    {
        root = gfx.addSceneNode(-1, -1, &viewport);
        ownerId = gfx.addSceneNode(root, -1, &owner);
        spriteId = gfx.addSceneNode(ownerId, -1, &sprite);
        targetId = gfx.addSceneNode(ownerId, -1, &target);
        ASSERT_NE(-1, targetId);
        control.addSceneRoot(root);
    }

    void frame() { ASSERT_EQ(1, gfx.update()); }

    const gfxSpriteRef ref = {0, 0, 0, 0};
    const float targetArea[4] = {0, 0, 60, 40};
    float ownerAt[16];
    float spriteAt[16];
    gfxViewportNodeDesc viewport;
    gfxSceneNodeDesc owner = {};
    gfxSpriteNodeDesc sprite;
    gfxRenderTargetDesc target = {};
    int32_t root = -1, ownerId = -1, spriteId = -1, targetId = -1;
};

TEST_F(GlesTargets, SubtreeDrawsIntoTheTextureWhichCompositesOverTheViewportRectangle)
{
    build();
    ASSERT_NE(nullptr, target.textureObject);
    EXPECT_EQ(30, target.textureObject->textureDesc()->width);
    EXPECT_EQ(20, target.textureObject->textureDesc()->height);
    frame();
    // The sprite fills the top-left quarter of the target, the clear colour the rest.
    EXPECT_EQ("255 0 0", rgb(102, 102));
    EXPECT_EQ("255 0 0", rgb(127, 117));
    EXPECT_EQ("0 0 255", rgb(135, 102));
    EXPECT_EQ("0 0 255", rgb(102, 125));
    EXPECT_EQ("0 0 255", rgb(157, 137));
    // Nothing outside the rectangle; the owner's own content is not drawn
    // straight to the screen.
    EXPECT_EQ("0 0 0", rgb(98, 98));
    EXPECT_EQ("0 0 0", rgb(162, 120));
    EXPECT_EQ("0 0 0", rgb(120, 142));

    // Moved off the target's area, the sprite is not seen at all.
    place(spriteAt, 200, 300);
    frame();
    EXPECT_EQ("0 0 255", rgb(102, 102));
    EXPECT_EQ("0 0 0", rgb(210, 310));
}

TEST_F(GlesTargets, CompositeTakesTheBlendModeOfItsQuadParameter)
{
    target.quadParameter = GFX_BLEND_ADD;
    target.flags |= GFX_TARGET_DRAW_OWNER;
    const float dimBlue[4] = {0, 0, 0.5f, 1};
    target.clearColour = dimBlue;
    build();
    frame();
    // Red drawn and red added stays red; the clear colour is added to black.
    EXPECT_EQ("255 0 0", rgb(110, 110));
    const std::array<int, 4> added = pixel(140, 130);
    EXPECT_EQ(0, added[0]);
    EXPECT_NEAR(128, added[2], 2);
}

TEST_F(GlesTargets, DrawOwnerAlsoDrawsTheSubtreeInTheParentsPass)
{
    // Half the sprite lies right of the target's area.
    place(spriteAt, 145, 100);
    build();
    frame();
    EXPECT_EQ("0 0 0", rgb(170, 105)) << "without the flag the part outside is not drawn";
    EXPECT_EQ("255 0 0", rgb(150, 105));

    target.flags |= GFX_TARGET_DRAW_OWNER;
    frame();
    EXPECT_EQ("255 0 0", rgb(170, 105));
    EXPECT_EQ("255 0 0", rgb(150, 105)) << "the composite is drawn over it";
}

// Without a clear on each pass the texture keeps what earlier passes drew;
// a clear once, or making the texture again, wipes it.
TEST_F(GlesTargets, ClearsOnEachPassOnceOrWhenMadeAgain)
{
    build();
    frame();
    place(spriteAt, 130, 120);
    frame();
    EXPECT_EQ("0 0 255", rgb(105, 105)) << "cleared on each pass: no trail";
    EXPECT_EQ("255 0 0", rgb(135, 125));

    target.flags &= static_cast<uint8_t>(~GFX_TARGET_CLEAR_COLOUR);
    place(spriteAt, 100, 100);
    frame();
    place(spriteAt, 130, 120);
    frame();
    EXPECT_EQ("255 0 0", rgb(105, 105)) << "not cleared: the last place stays";
    EXPECT_EQ("255 0 0", rgb(135, 125));

    target.flags |= GFX_TARGET_CLEAR_ONCE;
    frame();
    EXPECT_EQ("0 0 255", rgb(105, 105));
    EXPECT_EQ("255 0 0", rgb(135, 125));
    EXPECT_EQ(0, target.flags & GFX_TARGET_CLEAR_ONCE);

    place(spriteAt, 100, 100);
    frame();
    ASSERT_EQ("255 0 0", rgb(105, 105));
    // A new size: the texture is made again at full size and starts cleared.
    place(spriteAt, 130, 120);
    target.targetRect[2] = 60;
    target.targetRect[3] = 40;
    target.flags |= GFX_TARGET_RECREATE;
    frame();
    EXPECT_EQ(0, target.flags & GFX_TARGET_RECREATE);
    ASSERT_NE(nullptr, target.textureObject);
    EXPECT_EQ(60, target.textureObject->textureDesc()->width);
    EXPECT_EQ("0 0 255", rgb(105, 105));
    EXPECT_EQ("255 0 0", rgb(135, 125));
}

TEST_F(GlesTargets, TargetsWithoutAViewportRectangleHaveNoTextureAndDrawNothing)
{
    target.viewportRect = nullptr;
    build();
    EXPECT_EQ(-1, target.texture);
    frame();
    EXPECT_EQ("0 0 0", rgb(110, 110));
}

TEST_F(GlesTargets, WithoutFramebufferObjectsTheSubtreeDrawsStraightIntoTheParentsPass)
{
    oglRefuseFramebuffers(true);
    {
        LogCapture log;
        renderer->checkCaps();
        EXPECT_NE(std::string::npos, log.plain.find("No framebuffer objects (GL_OES_framebuffer_object)"));
    }
    EXPECT_FALSE(gfxGetPrefs().caps.renderTargets);
    build();
    frame();
    EXPECT_EQ("255 0 0", rgb(102, 102));
    EXPECT_EQ("0 0 0", rgb(135, 102)) << "no clear colour, no composite";
}

}  // namespace
