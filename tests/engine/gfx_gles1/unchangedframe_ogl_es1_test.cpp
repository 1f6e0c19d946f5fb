// A frame that would draw exactly what the last one drew is left undrawn:
// the view's buffer still holds the picture. Anything that changes a
// pixel must draw the frame again.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/gfx/gfxdrawrecords.h"
#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/gfx_gles1/oglutil.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

class GlesUnchanged : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        useSolidSprite(30, 20);
        viewport = screenViewport();
        place(spriteAt, 100, 100);
        sprite = spriteNode(&ref, spriteAt, colour);
        root = gfx.addSceneNode(-1, -1, &viewport);
        spriteId = gfx.addSceneNode(root, -1, &sprite);
        ASSERT_NE(-1, spriteId);
        control.addSceneRoot(root);
    }
    void TearDown() override
    {
        if (started && root != -1) {
            control.removeSceneRoot(root);
            gfx.removeSceneNode(spriteId);
            gfx.removeSceneNode(root);
        }
        GlesTest::TearDown();
    }

    // Draws a frame; → whether it was drawn rather than kept.
    bool frame()
    {
        EXPECT_EQ(1, gfx.update());
        return renderer->frameRedrawn();
    }
    // The sprite stretched over most of the screen, half see-through.
    void stretchSprite()
    {
        spriteAt[0] = 9.0f, spriteAt[5] = 20.0f, spriteAt[12] = 10.0f, spriteAt[13] = 10.0f;
        colour[3] = 0.5f;
    }
    // Draws the next frame (where it changed, when it can) and the same
    // frame whole: the two pictures must be the same. rects: how many
    // rectangles the first was drawn in (0: whole).
    void expectFrameMatchesWhole(size_t* rects = nullptr)
    {
        const auto picture = [] {
            std::vector<uint8_t> rgba(WIDTH * HEIGHT * 4);
            glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            return rgba;
        };
        ASSERT_TRUE(frame());
        if (rects) {
            const auto* batcher = static_cast<const gfxGeometryDynamic_OGL_ES1*>(renderer->geometry());
            *rects = batcher->damage().rects().size();
        }
        const std::vector<uint8_t> part = picture();
        renderer->forgetLastFrame();
        ASSERT_TRUE(frame());
        ASSERT_TRUE(part == picture()) << "a frame drawn where it changed differs from the whole frame";
    }

    const gfxSpriteRef ref = {0, 0, 0, 0};
    float colour[4] = {1, 0, 0, 1};
    float spriteAt[16];
    gfxViewportNodeDesc viewport;
    gfxSpriteNodeDesc sprite;
    int32_t root = -1, spriteId = -1;
};

TEST_F(GlesUnchanged, AStillFrameIsPresentedWithoutBeingDrawnAndKeepsItsPicture)
{
    EXPECT_TRUE(frame());
    EXPECT_EQ("255 0 0", rgb(110, 110));
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    EXPECT_EQ("255 0 0", rgb(110, 110));
    EXPECT_EQ("0 0 0", rgb(140, 110));
    EXPECT_EQ(3u, view.presentCount());
}

TEST_F(GlesUnchanged, AnyChangeToWhatIsDrawnDrawsTheFrameAgain)
{
    static const uint32_t kAdd = GFX_BLEND_ADD;
    static const float kClip[4] = {0, 0, 105, 480};
    struct Case {
        const char* change;
        std::function<void()> apply;
        int x, y;
        const char* seen;
    };
    const std::vector<Case> cases = {
        {"colour", [&] { colour[1] = 1; }, 110, 110, "255 255 0"},
        {"place", [&] { place(spriteAt, 140, 100); }, 110, 110, "0 0 0"},
        {"clear colour", [&] { std::fill(gfx.sceneGraph()->clearColour, gfx.sceneGraph()->clearColour + 3, 0.5f); },
            200, 200, "128 128 128"},
        {"blend mode", [&] { sprite.blendMode = &kAdd; }, 150, 110, "255 255 128"},
        {"clip", [&] { sprite.clipRect = kClip; }, 150, 110, "128 128 128"},
    };
    ASSERT_TRUE(frame());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        EXPECT_TRUE(frame());
        EXPECT_EQ(c.seen, rgb(c.x, c.y));
        EXPECT_FALSE(frame());
        EXPECT_EQ(c.seen, rgb(c.x, c.y));
    }
}

TEST_F(GlesUnchanged, NewTexelsDrawTheFrameAgain)
{
    const gfxSprite* art = solidSprite.sprite();
    ASSERT_NE(nullptr, art);
    auto* texture = static_cast<gfxTexture2d_OGL_ES1*>(art->frameTexture(art->frame(0, 0, 0)));
    ASSERT_NE(nullptr, texture);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(frame());
    // Blue texels over the whole device texture, drawn in magenta: blue.
    const int32_t rect[4] = {0, 0, 31, 31};
    const size_t bytes = texture->glFormat() == GL_RGB ? 3 : 4;
    std::vector<uint8_t> texels(32 * 32 * bytes, 255);
    for (size_t i = 0; i < texels.size(); i += bytes)
        texels[i] = texels[i + 1] = 0;
    ASSERT_EQ(1, texture->write(0, 0, rect, texels.data()));
    colour[2] = 1;
    EXPECT_TRUE(frame());
    EXPECT_EQ("0 0 255", rgb(110, 110));
}

TEST_F(GlesUnchanged, SignaturesTellBatchesApartAndAProbeDrawsNothing)
{
    gfxGeometryDynamic* geometry = renderer->geometry();
    ASSERT_NE(nullptr, geometry);
    ASSERT_TRUE(frame());
    static const uint32_t kOpaque = GFX_BLEND_NONE;
    // A green strip over the whole screen: x y z r g b a u v.
    const auto sign = [&](bool probe, float green, uint64_t state) {
        geometry->beginSignature(probe);
        EXPECT_EQ(1, geometry->reserve(4));
        float* v = reinterpret_cast<float*>(geometry->writeCursor());
        const float corners[4][2] = {{0, 0}, {0, HEIGHT}, {WIDTH, 0}, {WIDTH, HEIGHT}};
        for (const auto& c : corners) {
            const float vertex[9] = {c[0], c[1], 0, 0, green, 0, 1, 0, 0};
            std::memcpy(v, vertex, sizeof(vertex));
            v += 9;
        }
        geometry->addBatch(OGL_TRIANGLE_STRIP, 4, &kOpaque, nullptr, nullptr, nullptr, nullptr, nullptr);
        geometry->flush();
        return geometry->endSignature(state);
    };
    const uint64_t first = sign(true, 1.0f, 7);
    EXPECT_NE(0u, first);
    EXPECT_EQ("255 0 0", rgb(110, 110)) << "a probe draws nothing";
    EXPECT_EQ(first, sign(true, 1.0f, 7));
    EXPECT_NE(first, sign(true, 0.5f, 7));
    EXPECT_NE(first, sign(true, 1.0f, 8)) << "the renderer's state counts";
    EXPECT_EQ(first, sign(false, 1.0f, 7)) << "drawing signs as probing does";
    EXPECT_EQ("0 255 0", rgb(110, 110));

    geometry->beginSignature(true);
    geometry->spoilSignature();
    EXPECT_EQ(0u, geometry->endSignature(7)) << "a spoilt frame has no signature";
}

// Frames limited to what changed look exactly as frames drawn whole: small
// sprites moving over a see-through one, blended and added, clipped or not.
TEST_F(GlesUnchanged, FramesDrawnWhereTheyChangedMatchFramesDrawnWhole)
{
    static const uint32_t kAdd = GFX_BLEND_ADD;
    static const float kClip[4] = {0, 0, 200, 300};
    const int kSprites = 6;
    float at[kSprites][16];
    float colours[kSprites][4];
    std::vector<gfxSpriteNodeDesc> nodes;
    std::vector<int32_t> ids;
    for (int i = 0; i < kSprites; ++i) {
        place(at[i], 20.0f + 40 * i, 30.0f + 50 * i);
        colours[i][0] = 0.2f * i, colours[i][1] = 1.0f - 0.15f * i, colours[i][2] = 0.5f, colours[i][3] = 0.6f;
        nodes.push_back(spriteNode(&ref, at[i], colours[i]));
        if (i % 2)
            nodes.back().blendMode = &kAdd;
        if (i % 3 == 0)
            nodes.back().clipRect = kClip;
    }
    for (gfxSpriteNodeDesc& node : nodes)
        ids.push_back(gfx.addSceneNode(root, -1, &node));
    stretchSprite();
    std::fill(gfx.sceneGraph()->clearColour, gfx.sceneGraph()->clearColour + 3, 0.3f);
    ASSERT_TRUE(frame());
    const auto* batcher = static_cast<const gfxGeometryDynamic_OGL_ES1*>(renderer->geometry());
    const unsigned limitedBefore = batcher->damage().limitedPlans();
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        for (int i = 0; i < kSprites; ++i) {
            if ((step + i) % 3 == 0)
                continue;
            at[i][12] += static_cast<float>((step * 7 + i * 13) % 23) - 11.0f;
            at[i][13] += static_cast<float>((step * 5 + i * 11) % 19) - 9.0f;
        }
        colours[step % kSprites][1] = 0.1f * static_cast<float>(step % 10);
        expectFrameMatchesWhole();
        if (HasFatalFailure())
            return;
    }
    EXPECT_GE(batcher->damage().limitedPlans() - limitedBefore, 6u) << "most frames changed only in places";
    for (int32_t id : ids)
        gfx.removeSceneNode(id);
}

// Particles spread over the screen, drawn as one long strip, a few of
// them moving or fading: each changed place is drawn again by only the
// particles reaching it, and the frame still matches one drawn whole.
TEST_F(GlesUnchanged, ScatteredChangesInOneLongBatchMatchFramesDrawnWhole)
{
    const int kParticles = 48;
    std::vector<gfxParticleRecord> particles(kParticles);
    for (int i = 0; i < kParticles; ++i) {
        gfxParticleRecord& p = particles[i];
        p = {};
        p.position[0] = float(20 + i * 53 % (WIDTH - 40));
        p.position[1] = float(15 + i * 97 % (HEIGHT - 30));
        p.scale = 0.3f + 0.01f * float(i);
        p.rotation[2] = 0.1f * float(i % 4);
        p.colour[0] = 0.02f * float(i), p.colour[1] = 0.5f, p.colour[2] = 1.0f - 0.02f * float(i);
        p.colour[3] = 0.7f;
        p.cachedSubAnim = p.cachedFrame = -1;
        p.next = i + 1 < kParticles ? &particles[i + 1] : nullptr;
    }
    gfxParticleNodeDesc desc = {};
    desc.type = GFX_NODE_PARTICLES;
    desc.vertexShader.resource = desc.pixelShader.resource = -1;
    desc.cachedSprite = desc.cachedAnim = -1;
    desc.blendMode = GFX_BLEND_ADD;
    desc.firstParticle = particles.data();
    desc.resolvedSprite = solidSprite.sprite();
    ASSERT_NE(nullptr, desc.resolvedSprite);
    const int32_t id = gfx.addSceneNode(root, -1, &desc);
    ASSERT_NE(-1, id);
    stretchSprite();
    ASSERT_TRUE(frame());
    const auto* batcher = static_cast<const gfxGeometryDynamic_OGL_ES1*>(renderer->geometry());
    const unsigned limitedBefore = batcher->damage().limitedPlans();
    size_t mostRects = 0;
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        // Every fifth particle moves by a pixel or a half, or fades; one
        // in the middle goes, and comes back, and so do the last and the first.
        for (int i = step % 5; i < kParticles; i += 5) {
            particles[i].position[0] += float(step % 3) - 1.0f + 0.5f * float(i % 2);
            particles[i].position[1] += float((step + i) % 3) - 1.0f;
            particles[i].colour[3] = 0.3f + 0.05f * float((step + i) % 8);
        }
        particles[19].next = step == 3 ? &particles[21] : &particles[20];
        particles[kParticles - 2].next = step == 5 ? nullptr : &particles[kParticles - 1];
        desc.firstParticle = &particles[step == 7 ? 1 : 0];
        size_t rects = 0;
        expectFrameMatchesWhole(&rects);
        if (HasFatalFailure())
            return;
        mostRects = std::max(mostRects, rects);
    }
    // Each step's first frame was drawn where it changed, the second whole.
    EXPECT_EQ(8u, batcher->damage().limitedPlans() - limitedBefore) << "every frame changed only in places";
    EXPECT_GT(mostRects, 4u) << "scattered changes make many small rectangles";
    gfx.removeSceneNode(id);
}

}  // namespace
