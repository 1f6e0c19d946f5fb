/*
 * Builds sprites from dialog text over a shared sheet and checks which animation, sub-animation
 * and frame they select, how large they are, what they draw and where they can be hit. Names are
 * turned into indices, with -1 for nothing selected, and a sprite without a valid selection
 * neither draws nor takes hits. A sub-animation's name is resolved only when a frame runs, so the
 * tests call frame() before they read its index. Drawing is checked through a recording driver and
 * the fields of the sprite's scene node.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/platform/file.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uispritefixture.h"

namespace {

class uiSpriteTest : public SpriteWidgetTest { };

TEST_F(uiSpriteTest, DialogFilesMakeSpritesThatDrawTheirFrame)
{
    // Has to exist before the dialog is shown, because the missing sheet is logged during loading.
    LogCapture log;
    const std::string missing = m_dir + "/nothing.spr";
    uiDialog* d = show("   uiSprite Ball\n   {\n      Sprite = ~" + m_sheet +
        "\n      Anim = \"run\"\n      FPS = 0.0\n      Frame = 2\n"
        "      BlendMode = ADD\n      Position = [ 10.0, 20.0, 0.0 ]\n   }\n"
        "   uiSprite Missing\n   {\n      Sprite = ~" +
        missing + "\n   }\n");
    ASSERT_NE(nullptr, d);
    uiSprite* ball = find<uiSprite>(d, "Ball");
    ASSERT_NE(nullptr, ball);
    EXPECT_NE(-1, ball->spriteRef().sprite);
    EXPECT_EQ(1, ball->spriteRef().anim) << "names match ignoring case";
    EXPECT_EQ(0, ball->spriteRef().subAnim);
    EXPECT_EQ(2, ball->spriteRef().frame);
    EXPECT_EQ(4, ball->frameCount());
    EXPECT_EQ("0 0 16 8", rectText(ball->bounds()));
    // The node holds a pointer to the blend mode, not a copy, so it is read through that pointer.
    EXPECT_EQ(UI_BLEND_ADD, *static_cast<gfxSpriteNodeDesc*>(ball->getSceneNodeDesc())->blendMode);
    EXPECT_NE(std::string::npos, log.plain.find("uiSprite::setSpriteName(" + missing + "): Failed to create sprite."))
        << log.plain;
    EXPECT_EQ(-1, find<uiSprite>(d, "Missing")->spriteRef().sprite);

    // Only Ball is listed, although Missing is in the same dialog.
    EXPECT_EQ("sprite:Ball", drawn()) << "a sprite without art draws nothing";
    // The node drew the widget's frame: Run's third frame, 16 x 8, from the sheet.
    const gfxSpriteNodeDesc* node = static_cast<gfxSpriteNodeDesc*>(ball->getSceneNodeDesc());
    ASSERT_NE(nullptr, node->framePixelSize);
    EXPECT_EQ(16.0f, node->framePixelSize[0]);
    EXPECT_EQ(8.0f, node->framePixelSize[1]);
    EXPECT_FLOAT_EQ(0.5f, node->frameRect[0]);
    EXPECT_NE(std::string::npos, recordedTextureName(node->texture).find("sheet.tga"));
    // Elements 12 and 13 of the matrix are the translation, here the Position from the dialog
    // text.
    EXPECT_EQ(10.0f, node->transform[12]);
    EXPECT_EQ(20.0f, node->transform[13]);

    // The widget's own fields drive the node: a new frame needs no call into the graph.
    ball->setFrame(0);
    frame();
    drawn();
    EXPECT_FLOAT_EQ(0.0f, node->frameRect[0]);
}

TEST_F(uiSpriteTest, TheFrameClockStepsWrapsAndClamps)
{
    struct Case {
        const char* what;
        const char* anim;  // Idle has 5 frames, Run 4
        float fps;
        bool loop, reverse;
        int start;
        std::vector<float> steps;
        int frame;
    };
    // The clock moves by whole frames: 0.05 s at 30 fps is one and a half, so one step is made.
    // From frame 4 of Idle that leads to 0, and backwards from 0 of Run to 3. In 0.1 s three steps
    // would fit on paper, but float rounding leaves the last one short. At 0 fps frame 7 is only
    // cut to Idle's last, 4.
    const Case cases[] = {
        {"a 30 fps frame and a half", "Idle", 30, true, false, 0, {0.05f}, 1},
        {"0.1 s is two frames in floats", "Idle", 30, true, false, 0, {0.1f}, 2},
        {"forwards past the end wraps", "Idle", 30, true, false, 4, {0.05f}, 0},
        {"backwards below 0 wraps", "Run", 30, true, true, 0, {0.05f}, 3},
        {"backwards without looping stops at 0", "Idle", 30, false, true, 2, {0.1f, 0.1f}, 0},
        {"forwards without looping stops at the last", "Run", 30, false, false, 2, {0.2f}, 3},
        {"a stopped clock only clamps", "Idle", 0, true, false, 7, {0.5f}, 4},
    };
    std::string body;
    // One dialog holds a sprite for each row, named C0, C1 and so on, and the loop below finds
    // them again by the same index.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        body += "   uiSprite C" + std::to_string(i) + "\n   {\n      Sprite = ~" + m_sheet + "\n      Anim = \"" +
            c.anim + "\"\n      FPS = " + std::to_string(c.fps) + "\n      Loop = " + (c.loop ? "true" : "false") +
            "\n      Reverse = " + (c.reverse ? "true" : "false") + "\n   }\n";
    }
    uiDialog* d = show(body);
    ASSERT_NE(nullptr, d);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        uiSprite* s = find<uiSprite>(d, ("C" + std::to_string(i)).c_str());
        ASSERT_NE(nullptr, s) << c.what;
        s->setFrame(c.start);
        // The clock is driven directly rather than through frame(), so it gets exactly the times
        // in the row.
        for (float dt : c.steps)
            s->preUpdate(dt);
        EXPECT_EQ(c.frame, s->spriteRef().frame) << c.what;
    }
}

TEST_F(uiSpriteTest, AnimationsAndSubAnimationsByName)
{
    uiDialog* d = show("   uiSprite S\n   {\n      Sprite = ~" + m_sheet +
        "\n      Anim = \"Run\"\n      FPS = 0.0\n   }\n"
        "   uiSprite None\n   {\n      Sprite = ~" +
        m_sheet + "\n      Anim = \"\"\n   }\n");
    ASSERT_NE(nullptr, d);
    uiSprite* s = find<uiSprite>(d, "S");
    uiSprite* none = find<uiSprite>(d, "None");
    EXPECT_EQ(-1, none->spriteRef().anim) << "an empty name selects nothing";

    s->setAnim("Default");
    EXPECT_EQ(0, s->spriteRef().anim) << "Default is the first animation, whatever its name";
    s->setAnim("Nope");
    EXPECT_EQ(0, s->spriteRef().anim) << "an unknown name keeps the animation";

    s->setAnim("Idle");
    s->setSubAnim("blink");
    s->setFrame(1);
    frame();
    // The index is right only after the frame above; setSubAnim alone stores the name.
    EXPECT_EQ(1, s->spriteRef().subAnim);
    EXPECT_EQ(2, s->frameCount());
    EXPECT_EQ("0 0 8 8", rectText(s->bounds()));

    // Run has no Blink: the name falls back to Default and resolves there.
    s->setAnim("Run");
    // The name falls back at once and the frame goes from 1 to 0, but the index needs the next
    // frame() to follow.
    EXPECT_STREQ("Default", s->subAnimName());
    EXPECT_EQ(0, s->spriteRef().frame);
    frame();
    EXPECT_EQ(0, s->spriteRef().subAnim);

    s->setSubAnim("Nope");
    frame();
    // An unknown sub-animation clears the selection, whereas an unknown animation above kept the
    // old one.
    EXPECT_EQ(-1, s->spriteRef().subAnim);
    EXPECT_EQ("", drawn()) << "neither an unknown sub-animation nor no animation draws";
}

TEST_F(uiSpriteTest, ASetSizeStretchesTheFrame)
{
    uiDialog* d = show("   uiSprite Wide\n   {\n      Sprite = ~" + m_sheet +
        "\n      Width = 16.0\n   }\n"
        "   uiSprite Natural\n   {\n      Sprite = ~" +
        m_sheet + "\n   }\n");
    ASSERT_NE(nullptr, d);
    uiSprite* wide = find<uiSprite>(d, "Wide");
    // The frame is 8 by 16 pixels, so a Width of 16 stretches it by 2. No Height is given, so that
    // axis stays at 1.
    EXPECT_EQ(2.0f, wide->sizeScale()[0]);
    EXPECT_EQ(1.0f, wide->sizeScale()[1]);
    EXPECT_EQ("0 0 8 16", rectText(wide->bounds())) << "bounds in frame pixels";
    float r[4];
    // getBounds includes the stretch and bounds() does not: 8 pixels times 2 gives 16.
    wide->getBounds(r);
    EXPECT_EQ("0 0 16 16", rectText(r)) << "drawn twice as wide";
    EXPECT_EQ(1.0f, find<uiSprite>(d, "Natural")->sizeScale()[0]);
}

TEST_F(uiSpriteTest, AlphaHitTestsLookAtThePixels)
{
    uiDialog* d = show("   uiSprite Exact\n   {\n      Sprite = ~" + m_sheet +
        "\n      FPS = 0.0\n      AlphaHitTest = true\n   }\n"
        "   uiSprite Box\n   {\n      Sprite = ~" +
        m_sheet + "\n      FPS = 0.0\n   }\n");
    ASSERT_NE(nullptr, d);
    // The exact test reads the sheet's pixels, so the waiting uploads are finished first.
    m_gfx->resourceManager()->uploadPending();
    uiSprite* exact = find<uiSprite>(d, "Exact");
    uiSprite* box = find<uiSprite>(d, "Box");
    // Frame 0 covers texels 0..7, of which 4..7 are transparent.
    EXPECT_EQ(1, exact->containsPoint(2, 5));
    EXPECT_EQ(0, exact->containsPoint(6, 5));
    EXPECT_EQ(0, exact->containsPoint(9, 5)) << "outside the bounds";
    // The same transparent texel that Exact rejects is a hit here, since without AlphaHitTest only
    // the bounds count.
    EXPECT_EQ(1, box->containsPoint(6, 5));
    exact->setSubAnim("Nope");
    frame();
    EXPECT_EQ(0, exact->containsPoint(2, 5)) << "no frame, no hit";
}

// A sprite hidden before its node exists stays hidden once the node is made.
TEST_F(uiSpriteTest, VisibilityReachesANodeMadeLater)
{
    // Made without a dialog, so that the test decides when the node appears; it must also destroy
    // the sprite itself at the end.
    uiSprite* s = static_cast<uiSprite*>(Object::create("Late", "uiSprite", 0, 1, nullptr));
    ASSERT_NE(nullptr, s);
    int32_t file = -1;
    // setSpriteName takes the number under which the path is registered, not the path.
    File::registerPath(m_sheet.c_str(), &file);
    s->setSpriteName(file);
    s->setVisible(0);
    // The order matters: the sprite is hidden first and the node is made afterwards, so the node
    // has to pick up the state on its own.
    ASSERT_EQ(1, s->attachSceneNodes(-1));
    s->update(0.0f);
    // Forgets earlier calls, so that an empty list means this render drew nothing.
    RecordingDriver::get().calls.clear();
    RecordingRenderer renderer;
    RecordingGeometry geometry(&renderer);
    m_gfx->sceneGraph()->render(s->getSceneNode(), &renderer, &geometry);
    EXPECT_TRUE(RecordingDriver::get().callsWith("draw ").empty());
    // With the node in place the change reaches it at once; no update is needed before the next
    // render.
    s->setVisible(1);
    m_gfx->sceneGraph()->render(s->getSceneNode(), &renderer, &geometry);
    // The list was not cleared between the two renders, so exactly one draw also confirms that the
    // hidden one added none.
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("draw sprite").size());
    s->destroy();
}

}  // namespace
