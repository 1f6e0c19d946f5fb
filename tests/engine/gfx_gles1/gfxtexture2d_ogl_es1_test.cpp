#include <GLES/gl.h>
#include <GLES/glext.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx_gles1/oglcaps.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/file.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kGreen[4] = {0, 255, 0, 255};
const uint8_t kBlue[4] = {0, 0, 255, 255};
const uint32_t kBlend = GFX_BLEND_BLEND;
const float kWhite[4] = {1, 1, 1, 1};
const float kWholeFrame[4] = {0, 0, 1, 1};

// Columns of colours, the same in every row.
std::vector<uint8_t> columns(int height, const std::vector<const uint8_t*>& colours)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        for (const uint8_t* c : colours)
            out.insert(out.end(), c, c + 4);
    return out;
}

GLint texParameter(GLuint name, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    oglClearBoundTexture();
    return value;
}

class GlesTexture : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        savedCaps = oglGetCaps();
        savedShared = gfxGetPrefs().caps;
    }
    void TearDown() override
    {
        oglGetCaps() = savedCaps;
        gfxGetPrefs().caps = savedShared;
        GlesTest::TearDown();
    }

    // Draws the texture's whole frame as a w x h quad at the view's origin.
    void drawQuad(gfxTexture* texture, float w, float h)
    {
        const float size[2] = {w, h};
        gfxSpriteNodeDesc d = {};
        d.type = GFX_NODE_SPRITE;
        d.blendMode = &kBlend;
        d.colour = kWhite;
        d.framePixelSize = size;
        d.frameRect = kWholeFrame;
        d.texture = texture;
        beginFrame();
        renderer->geometry()->drawSprite(&d);
        ASSERT_EQ(1, renderer->geometry()->flush());
    }

    oglCaps savedCaps;
    gfxCaps savedShared;
};

// The texture matrix shows only the image's own texels of a grown texture.
TEST_F(GlesTexture, AnImageReachesTheScreenInItsOwnColours)
{
    const std::string path = writeImage("stripes.tga", 3, 2, columns(2, {kRed, kGreen, kBlue}));
    gfxTexture2d_OGL_ES1* texture = acquireTexture(path);
    ASSERT_NE(nullptr, texture);
    EXPECT_TRUE(texture->uploaded);
    EXPECT_EQ(4, texture->deviceWidth());
    EXPECT_EQ(2, texture->deviceHeight());
    ASSERT_NE(nullptr, texture->textureMatrix());
    EXPECT_FLOAT_EQ(0.75f, texture->textureMatrix()[0]);
    EXPECT_FLOAT_EQ(1.0f, texture->textureMatrix()[5]);
    EXPECT_EQ(GL_NEAREST, texParameter(texture->glNames()[0], GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_CLAMP_TO_EDGE, texParameter(texture->glNames()[0], GL_TEXTURE_WRAP_S));

    drawQuad(texture, 300, 100);
    EXPECT_EQ("255 0 0", rgb(50, 50));
    EXPECT_EQ("0 255 0", rgb(150, 50));
    EXPECT_EQ("0 0 255", rgb(250, 50));
    EXPECT_EQ("0 0 0", rgb(310, 50));

    // A rectangle away from the origin replaces only its texels (RGB: 3 bytes each).
    const uint8_t white[6] = {255, 255, 255, 255, 255, 255};
    const int32_t rect[4] = {1, 0, 1, 1};
    ASSERT_EQ(1, texture->write(0, 0, rect, white));
    drawQuad(texture, 300, 100);
    EXPECT_EQ("255 0 0", rgb(50, 50));
    EXPECT_EQ("255 255 255", rgb(150, 50));

    // A rectangle at the origin redefines the level at its own size (one 16-bit texel).
    const uint32_t before = texture->uploadedBytes();
    const int32_t corner[4] = {0, 0, 0, 0};
    const uint8_t green[3] = {0, 255, 0};
    ASSERT_EQ(1, texture->write(0, 0, corner, green));
    EXPECT_EQ(before + 2, texture->uploadedBytes());
    drawQuad(texture, 300, 100);
    EXPECT_EQ("0 255 0", rgb(50, 50));
    EXPECT_EQ("0 255 0", rgb(250, 50));
}

// A sprite file's frame drawn by the scene graph from the sprite factory.
TEST_F(GlesTexture, ASpriteFromItsFileIsDrawnThroughTheSceneGraph)
{
    const std::string sheet = writeImage("sheet.tga", 4, 1, columns(1, {kRed, kRed, kBlue, kBlue}));
    const std::string spr = dir + "/ball.spr";
    FILE* f = fopen(spr.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fprintf(f,
        "Material_0 = ~%s\nAnim Main\n{\nSubAnim Blue\n{\nFrame\n{\nMaterial = 0\n"
        "Rect = [ 0.5, 0, 1, 1 ]\n}\n}\n}\n",
        sheet.c_str());
    fclose(f);
    gfx.registerRenderThread();
    const int32_t handle = gfx.spriteFactory()->acquire(spr.c_str());
    gfx.unregisterRenderThread();
    ASSERT_NE(-1, handle);

    gfxViewportNodeDesc viewport = screenViewport();
    float at[16] = {20, 0, 0, 0, 0, 40, 0, 0, 0, 0, 1, 0, 10, 30, 0, 1};  // 2 x 1 texels, 40 x 40 pixels
    const gfxSpriteRef ref = {handle, 0, 0, 0};
    gfxSpriteNodeDesc sprite = spriteNode(&ref, at, kWhite);
    const int32_t root = gfx.addSceneNode(-1, -1, &viewport);
    const int32_t node = gfx.addSceneNode(root, -1, &sprite);
    ASSERT_NE(-1, node);
    control.addSceneRoot(root);
    EXPECT_EQ(1, gfx.update());
    // Filtered: sampled away from where the red half would blend in.
    EXPECT_EQ("0 0 255", rgb(30, 50));
    EXPECT_EQ("0 0 255", rgb(45, 65));
    EXPECT_EQ("0 0 0", rgb(55, 35));
    control.removeSceneRoot(root);
    gfx.removeSceneNode(node);
    gfx.removeSceneNode(root);
    gfx.spriteFactory()->release(handle);
}

TEST_F(GlesTexture, DeviceSizesMatricesAndSkippedLevels)
{
    const struct {
        int width, height, limit;
        int deviceWidth, deviceHeight, firstLevel;
        float su, sv;
    } cases[] = {
        {300, 200, 1024, 512, 256, 0, 0.5859375f, 0.78125f},
        {300, 200, 256, 256, 128, 1, 0.5859375f, 0.78125f},
        {128, 128, 32, 32, 32, 2, 1.0f, 1.0f},
        {64, 32, 64, 64, 32, 0, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        oglGetCaps().textureMaxWidth = oglGetCaps().textureMaxHeight = c.limit;
        const std::string name =
            std::to_string(c.width) + "x" + std::to_string(c.height) + "-" + std::to_string(c.limit) + ".tga";
        gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage(name, c.width, c.height, kGreen));
        ASSERT_NE(nullptr, t) << name;
        EXPECT_TRUE(t->uploaded) << name;
        EXPECT_EQ(c.deviceWidth, t->deviceWidth()) << name;
        EXPECT_EQ(c.deviceHeight, t->deviceHeight()) << name;
        EXPECT_EQ(c.firstLevel, t->desc().firstLevel) << name;
        const float* m = t->textureMatrix();
        EXPECT_FLOAT_EQ(c.su, m ? m[0] : 1.0f) << name;
        EXPECT_FLOAT_EQ(c.sv, m ? m[5] : 1.0f) << name;
        // A skipped level is still drawn: the level uploaded is complete.
        drawQuad(t, 20, 20);
        EXPECT_EQ("0 255 0", rgb(10, 10)) << name;
    }
}

// Opaque pictures are always packed to 16 bits; pictures with alpha keep 8-bit
// channels when the device takes them.
TEST_F(GlesTexture, FormatsAndTheMemoryTheyCount)
{
    const uint8_t halfRed[4] = {255, 0, 0, 128};
    const struct {
        const char* name;
        bool full;
        const uint8_t* colour;
        int32_t format, type;
        uint32_t bytes;
        int red, alpha;
    } cases[] = {
        {"rgb.tga", true, kRed, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16 * 16 * 2, 255, 255},
        {"rgba8888.tga", true, halfRed, GL_RGBA, GL_UNSIGNED_BYTE, 16 * 16 * 4, 128, 128},
        {"rgb565.tga", false, kRed, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16 * 16 * 2, 255, 255},
        {"rgba4444.tga", false, halfRed, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16 * 16 * 2, 128, 128},
    };
    for (const auto& c : cases) {
        oglGetCaps().allow32BitInteger = c.full;
        // Opaque images load without alpha: they upload as RGB.
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 256; ++i)
            pixels.insert(pixels.end(), c.colour, c.colour + 4);
        const uint32_t before = oglGetStateCache().textureMemory;
        gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage(c.name, 16, 16, pixels));
        ASSERT_NE(nullptr, t) << c.name;
        EXPECT_EQ(c.format, t->glFormat()) << c.name;
        EXPECT_EQ(c.type, t->glType()) << c.name;
        EXPECT_EQ(c.bytes, t->uploadedBytes()) << c.name;
        EXPECT_EQ(before + c.bytes, oglGetStateCache().textureMemory) << c.name;
        drawQuad(t, 16, 16);
        const std::array<int, 4> p = pixel(8, 8);
        // Blended over black: red times alpha.
        EXPECT_NEAR(c.red, p[0], 9) << c.name;
        EXPECT_EQ(0, p[1]) << c.name;

        const int32_t index = gfx.resourceManager()->acquireTexture((dir + "/" + c.name).c_str(), 0, 0);
        gfx.resourceManager()->release(index);
        gfx.resourceManager()->release(index);
        EXPECT_EQ(before, oglGetStateCache().textureMemory) << c.name << ": release gives the bytes back";
    }
}

// Packed opaque texels draw within a 5-6-5 step of their source, rounded rather
// than truncated.
TEST_F(GlesTexture, OpaqueTexelsDrawWithinAStepOfTheirSource)
{
    oglGetCaps().allow32BitInteger = true;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Low bits 7 (red) and 3 (green) are where truncating falls most short.
            const uint8_t texel[4] = {static_cast<uint8_t>(x * 16 + 7), static_cast<uint8_t>(x * 16 + 3),
                static_cast<uint8_t>(255 - x * 16), 255};
            pixels.insert(pixels.end(), texel, texel + 4);
        }
    gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage("ramp.tga", 16, 16, pixels));
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(GL_UNSIGNED_SHORT_5_6_5, t->glType());
    drawQuad(t, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* source = &pixels[(y * 16 + x) * 4];
            const std::array<int, 4> p = pixel(x, y);
            // Half a step of 255/31 (or 255/63), and the expansion back to 8 bits.
            EXPECT_NEAR(source[0], p[0], 5) << x << "," << y;
            EXPECT_NEAR(source[1], p[1], 2) << x << "," << y;
            EXPECT_NEAR(source[2], p[2], 5) << x << "," << y;
        }
}

// Gray files draw as luminance, with their own alpha when they have it.
TEST_F(GlesTexture, GrayImagesDrawAsLuminance)
{
    const struct {
        const char* name;
        int colourType;
        Bytes pixels;  // 2 x 1
        int32_t format;
        int left, right;
    } cases[] = {
        {"l.png", PNG_COLOR_TYPE_GRAY, {200, 50}, GL_RGB, 200, 50},
        {"la.png", PNG_COLOR_TYPE_GRAY_ALPHA, {200, 255, 200, 0}, GL_RGBA, 200, 0},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(writeFile(path, makePng(2, 1, c.colourType, 8, c.pixels))) << c.name;
        gfxTexture2d_OGL_ES1* t = acquireTexture(path);
        ASSERT_NE(nullptr, t) << c.name;
        EXPECT_EQ(c.format, t->glFormat()) << c.name;
        drawQuad(t, 40, 10);
        // Opaque gray is packed to 5-6-5 like any opaque picture: within a step.
        for (const auto& [x, level] : {std::pair {10, c.left}, std::pair {30, c.right}}) {
            const std::array<int, 4> p = pixel(x, 5);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(level, p[i], 2) << c.name << " at " << x << ": " << rgb(x, 5);
        }
    }
}

TEST_F(GlesTexture, MipLevelsAndFilters)
{
    gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage("mip.tga", 64, 32, kBlue), 1, 1);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(7, t->desc().levelCount);
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, texParameter(t->glNames()[0], GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_LINEAR, texParameter(t->glNames()[0], GL_TEXTURE_MAG_FILTER));
    // 64 x 32 + 32 x 16 + ... + 1 x 1, two bytes a texel.
    EXPECT_EQ(2u * (2048 + 512 + 128 + 32 + 8 + 2 + 1), t->uploadedBytes());
    // Drawn small, the texture samples its smaller levels: an incomplete
    // chain would draw the vertex colour, white.
    drawQuad(t, 4, 2);
    EXPECT_EQ("0 0 255", rgb(1, 0));
}

// Binding what is bound costs no GL call: a binding changed behind the
// cache's back stays changed.
TEST_F(GlesTexture, BindingTheBoundTextureIsSkipped)
{
    gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage("bind.tga", 8, 8, kRed));
    ASSERT_NE(nullptr, t);
    const GLuint name = t->glNames()[0];
    t->bind(0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(name), bound);
    glBindTexture(GL_TEXTURE_2D, 0);
    t->bind(0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    oglClearBoundTexture();
    t->bind(0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(name), bound);

    // A released texture leaves no stale name in the cache for GL to hand out again.
    const int32_t index = gfx.resourceManager()->acquireTexture((dir + "/bind.tga").c_str(), 0, 0);
    gfx.resourceManager()->release(index);
    gfx.resourceManager()->release(index);
    EXPECT_EQ(0u, oglGetStateCache().boundTextures[0]);
}

// A loader thread loads; the GL work waits for the main thread's next frame.
TEST_F(GlesTexture, LoaderThreadTexturesUploadOnTheNextFrame)
{
    const std::string path = writeImage("loaded.tga", 8, 8, kGreen);
    int32_t index = -1;
    std::thread loader([&] { index = gfx.resourceManager()->acquireTexture(path.c_str(), 0, 0); });
    loader.join();
    gfxTexture2d_OGL_ES1* t = textureAt(index);
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(t->loaded);
    EXPECT_FALSE(t->uploaded);
    EXPECT_EQ(nullptr, t->glNames());
    EXPECT_EQ(1, gfx.update());
    EXPECT_TRUE(t->uploaded);
    ASSERT_NE(nullptr, t->glNames());
    drawQuad(t, 8, 8);
    EXPECT_EQ("0 255 0", rgb(4, 4));
}

// PVRTC the device lacks is decoded in software and uploaded as pixels; a
// variant the device has keeps its blocks, flipped through the matrix.
TEST_F(GlesTexture, PvrtcImages)
{
    const std::string path = dir + "/ball.pvr";
    ASSERT_TRUE(writeFile(path, makePvr(8, 8, 0, 0x19, true, 32)));
    gfxGetPrefs().caps.pvrtc[3] = false;
    gfxTexture2d_OGL_ES1* decoded = acquireTexture(path);
    ASSERT_NE(nullptr, decoded);
    EXPECT_TRUE(decoded->uploaded);
    EXPECT_FALSE(decoded->compressed());
    EXPECT_EQ(GL_RGBA, decoded->glFormat());
    EXPECT_EQ(8u * 8u * 4u, decoded->uploadedBytes());

    const std::string kept = dir + "/kept.pvr";
    ASSERT_TRUE(writeFile(kept, makePvr(8, 8, 0, 0x19, true, 32)));
    gfxGetPrefs().caps.pvrtc[3] = true;
    LogCapture log;  // this GL has no PVRTC: its upload is refused and logged
    gfxTexture2d_OGL_ES1* compressed = acquireTexture(kept);
    ASSERT_NE(nullptr, compressed);
    EXPECT_TRUE(compressed->compressed());
    EXPECT_EQ(0x8C02, compressed->glType());
    ASSERT_NE(nullptr, compressed->textureMatrix());
    EXPECT_FLOAT_EQ(-1.0f, compressed->textureMatrix()[5]);
    EXPECT_FLOAT_EQ(1.0f, compressed->textureMatrix()[13]);
    if (!oglHasCompressedFormat(GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG)) {
        EXPECT_FALSE(compressed->uploaded);
        EXPECT_NE(std::string::npos, log.plain.find("gfxTexture2d_OGL_ES1::write()")) << log.plain;
    }
}

TEST_F(GlesTexture, UnsupportedUploadsAreRefused)
{
    gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage("refused.tga", 4, 4, kRed));
    ASSERT_NE(nullptr, t);
    LogCapture log;
    gfxGetPrefs().caps.rgbToBgr = true;
    const uint8_t pixels[4 * 4 * 4] = {};
    const int32_t rect[4] = {0, 0, 3, 3};
    EXPECT_EQ(0, t->write(0, 0, rect, pixels));
    EXPECT_NE(std::string::npos, log.plain.find("gfxTexture2d_OGL_ES1::write(): Texture format not supported."));
    EXPECT_EQ(0, t->write(1, 0, rect, pixels)) << "a texture index it does not have";
}

}  // namespace

// Frames of the graphics subsystem in which nothing draws with the textures.
class GlesTextureEviction : public GlesTexture {
protected:
    void SetUp() override
    {
        GlesTexture::SetUp();
        gfx.resourceManager()->setEviction(kIdle, 0);
    }
    void idle(uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i)
            ASSERT_EQ(1, gfx.update());
    }
    static const uint32_t kIdle = 3;
};

// A texture left undrawn gives the driver's memory back and keeps its hit
// mask; drawn again, it is read from its file and looks as it did.
TEST_F(GlesTextureEviction, UndrawnTexturesGoAndComeBackAsTheyWere)
{
    const uint8_t clear[4] = {0, 0, 0, 0};
    gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage("away.tga", 3, 2, columns(2, {kRed, clear, kBlue})), 1);
    ASSERT_NE(nullptr, t);
    const uint32_t bytes = t->uploadedBytes();
    const uint32_t before = oglGetStateCache().textureMemory;
    drawQuad(t, 300, 100);
    idle(kIdle);
    EXPECT_FALSE(t->evicted) << "the frame it was drawn in is not an idle one";

    idle(1);
    EXPECT_TRUE(t->evicted);
    EXPECT_EQ(nullptr, t->glNames());
    EXPECT_EQ(0u, t->uploadedBytes());
    EXPECT_EQ(before - bytes, oglGetStateCache().textureMemory);
    EXPECT_EQ(bytes, gfx.resourceManager()->evictedBytes());
    EXPECT_TRUE(t->loaded && t->uploaded) << "to its holders it is still there";
    EXPECT_EQ(1, t->testAlphaMask(0, 0));
    EXPECT_EQ(0, t->testAlphaMask(1, 0));

    drawQuad(t, 300, 100);
    EXPECT_FALSE(t->evicted);
    ASSERT_NE(nullptr, t->glNames());
    EXPECT_EQ(bytes, t->uploadedBytes());
    EXPECT_EQ(before, oglGetStateCache().textureMemory);
    ASSERT_NE(nullptr, t->textureMatrix()) << "the grown texture is addressed as before";
    EXPECT_FLOAT_EQ(0.75f, t->textureMatrix()[0]);
    EXPECT_EQ(GL_LINEAR, texParameter(t->glNames()[0], GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ("255 0 0", rgb(30, 50));
    EXPECT_EQ("0 0 0", rgb(150, 50));
    EXPECT_EQ("0 0 255", rgb(270, 50));
    EXPECT_EQ(0, t->testAlphaMask(1, 0));
}

// Only a texture its files can give again goes, only when it is big enough,
// and never while the policy is off.
TEST_F(GlesTextureEviction, WhatStays)
{
    gfxTexture2d_OGL_ES1* drawn = acquireTexture(writeImage("drawn.tga", 8, 8, kGreen));
    gfxTexture2d_OGL_ES1* small = acquireTexture(writeImage("small.tga", 4, 4, kGreen));
    const int32_t target = gfx.resourceManager()->acquireRenderTexture("target", 3, 1, 8, 8, 3);
    gfxTexture2d_OGL_ES1* rendered = textureAt(target);
    ASSERT_TRUE(drawn && small && rendered);
    gfx.resourceManager()->setEviction(kIdle, 8 * 8 * 2);
    for (uint32_t i = 0; i <= kIdle; ++i) {
        drawQuad(drawn, 8, 8);
        idle(1);
    }
    EXPECT_FALSE(drawn->evicted) << "drawn every frame";
    EXPECT_FALSE(small->evicted) << "smaller than the policy's least";
    EXPECT_FALSE(rendered->evicted) << "nothing could give a render target's texels again";

    gfx.resourceManager()->setEviction(0, 0);
    idle(2 * kIdle);
    EXPECT_FALSE(drawn->evicted);
    EXPECT_FALSE(small->evicted);
    gfx.resourceManager()->release(target);
}

// Each time a texture comes back it waits twice as long before it goes again.
TEST_F(GlesTextureEviction, TexturesThatKeepComingBackWaitLonger)
{
    gfxTexture2d_OGL_ES1* t = acquireTexture(writeImage("burst.tga", 8, 8, kBlue));
    ASSERT_NE(nullptr, t);
    idle(kIdle);
    ASSERT_TRUE(t->evicted);
    for (uint32_t wait : {2 * kIdle, 4 * kIdle}) {
        idle(8 * kIdle);
        drawQuad(t, 8, 8);
        idle(wait);
        EXPECT_FALSE(t->evicted) << wait;
        idle(1);
        EXPECT_TRUE(t->evicted) << wait;
    }
}

// A file gone meanwhile: the draw goes on untextured rather than with
// whichever texture was bound before, and the texture stays away.
TEST_F(GlesTextureEviction, AFileThatCannotBeReadAgainDrawsNothingOfIt)
{
    const std::string path = writeImage("gone.tga", 8, 8, kRed);
    gfxTexture2d_OGL_ES1* t = acquireTexture(path);
    gfxTexture2d_OGL_ES1* other = acquireTexture(writeImage("other.tga", 8, 8, kBlue));
    ASSERT_TRUE(t && other);
    idle(kIdle);
    ASSERT_TRUE(t->evicted);
    ASSERT_EQ(0, std::remove(path.c_str()));
    drawQuad(other, 8, 8);
    LogCapture log;
    drawQuad(t, 8, 8);
    EXPECT_TRUE(t->evicted);
    EXPECT_EQ(nullptr, t->glNames());
    EXPECT_EQ("255 255 255", rgb(4, 4)) << "the quad's own colour, not the blue texture drawn before";
    EXPECT_NE(std::string::npos, log.plain.find("gone.tga"));
}
