/*
 * Brings up a scratch folder, the file layer, an offscreen GL view and the driver, then on top of
 * them the graphics subsystem and its master renderer, and takes them down again around a test. A
 * test writes its images into the folder, acquires them as textures, draws, and reads single
 * pixels back. The node builders return descriptions that hold pointers rather than copies, so
 * what they point at must outlive their use.
 */
#include "tests/engine/gfx_gles1/glesfixture.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"

namespace {

// The engine sets its heaps up at start-up; the batch heap needs them.
const int s_heapsReady = memoryManager()->initialize();

}  // namespace

void GlesViewTest::SetUp()
{
    (void)s_heapsReady;
    std::string pattern = (std::filesystem::temp_directory_path() / "gles-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so dir takes the finished name only
    // after success. Until then it stays empty, and TearDown removes nothing.
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    dir = pattern;
    ASSERT_EQ(1, File::initialize(0));
    documents = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, documents->initialize());
    ps_setDevice(true, false);
    ps_setScreenRotation(0.0f);
    // The skip returns from this function alone, and TearDown still runs after it.
    if (!view.create(WIDTH, HEIGHT))
        GTEST_SKIP() << "No OpenGL ES 1.1 context can be made on this machine: " << view.error();
    view.setOrientation(pg::GLView::PORTRAIT);
    pg::GLView::s_setMain(&view);
    gfxDriverOGL_ES1_install();
}

void GlesViewTest::TearDown()
{
    pg::GLView::s_setMain(nullptr);
    ps_setScreenRotation(0.0f);
    view.destroy();
    memDelete(MEM_GVF, documents);
    documents = nullptr;
    File::shutdown();
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ec);
}

void GlesTest::SetUp()
{
    GlesViewTest::SetUp();
    // A skip or failed assertion in the base SetUp does not leave this one, so it is checked
    // before anything needs the GL view.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(1, gfx.initialize());
    // Set only once initialize has succeeded, so TearDown does not shut down a subsystem that
    // never started.
    started = true;
    ASSERT_EQ(1, control.createRenderer(nullptr, nullptr));
    renderer = static_cast<gfxRendererOGL_ES1_iOS*>(control.renderer());
}

void GlesTest::useSolidSprite(float width, float height)
{
    // White, so that the frame draws in its node's colour.
    const uint8_t white[4] = {255, 255, 255, 255};
    const std::string path = writeImage("solid.tga", static_cast<int>(width), static_cast<int>(height), white);
    ASSERT_EQ(0, solidSprite.load(path)) << "the first sprite loaded has handle 0";
}

void GlesTest::TearDown()
{
    // The sprite, the renderer and the subsystem go in that order, before the base class destroys
    // the GL view they were set up on.
    solidSprite.release();
    control.destroyRenderer();
    if (started)
        gfx.shutdown();
    GlesViewTest::TearDown();
}

void GlesTest::beginFrame()
{
    ASSERT_EQ(1, renderer->beginFrame());
    const float size[2] = {WIDTH, HEIGHT};
    const float rect[4] = {0, 0, WIDTH, HEIGHT};
    renderer->setViewport(size, rect, -1000.0f, 1000.0f);
}

std::array<int, 4> GlesViewTest::pixel(int x, int y)
{
    glFinish();
    uint8_t p[4] = {};
    // GL counts rows from the bottom: y = 0 reads row 479 and y = 479 reads row 0.
    glReadPixels(x, HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::string GlesViewTest::rgb(int x, int y)
{
    const std::array<int, 4> p = pixel(x, y);
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

std::string GlesViewTest::writeImage(
    const std::string& name, int width, int height, const std::vector<uint8_t>& rgba) const
{
    // One texel with alpha below 255 makes the whole file 32-bit. A 3 x 2 image takes 18 + 6 * 3 =
    // 36 bytes when opaque, otherwise 18 + 6 * 4 = 42.
    bool opaque = true;
    for (size_t i = 3; i < rgba.size(); i += 4)
        opaque = opaque && rgba[i] == 255;
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    // Sizes are stored low byte first: a width of 300 becomes 44, then 1.
    bytes[12] = static_cast<uint8_t>(width & 0xFF);
    bytes[13] = static_cast<uint8_t>(width >> 8);
    bytes[14] = static_cast<uint8_t>(height & 0xFF);
    bytes[15] = static_cast<uint8_t>(height >> 8);
    bytes[16] = opaque ? 24 : 32;
    bytes[17] = opaque ? 0x20 : 0x28;  // top-down rows, 8 alpha bits when any
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // TGA stores blue first, so red and blue change places.
        bytes.insert(bytes.end(), {rgba[i + 2], rgba[i + 1], rgba[i]});
        if (!opaque)
            bytes.push_back(rgba[i + 3]);
    }
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

std::string GlesViewTest::writeImage(const std::string& name, int width, int height, const uint8_t* rgba) const
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), rgba, rgba + 4);
    return writeImage(name, width, height, pixels);
}

std::string GlesViewTest::writeText(const std::string& name, const std::string& text) const
{
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fputs(text.c_str(), f);
        fclose(f);
    }
    return path;
}

gfxTexture2d_OGL_ES1* GlesTest::acquireTexture(const std::string& path, int filter, int mipmap)
{
    gfx.registerRenderThread();
    const int32_t index = gfx.resourceManager()->acquireTexture(path.c_str(), filter, mipmap);
    gfx.unregisterRenderThread();
    return textureAt(index);
}

gfxTexture2d_OGL_ES1* GlesTest::textureAt(int32_t index)
{
    // The cast is unchecked: the index must be that of a texture.
    return static_cast<gfxTexture2d_OGL_ES1*>(gfx.resourceManager()->getResource(index));
}

gfxSpriteNodeDesc GlesViewTest::spriteNode(const gfxSpriteRef* ref, float* transform, const float* colour)
{
    // Static because the returned node keeps its address; ref, transform and colour are likewise
    // the caller's to keep alive.
    static const uint32_t blend = 1;
    gfxSpriteNodeDesc sprite = {};
    sprite.type = GFX_NODE_SPRITE;
    sprite.transform = transform;
    sprite.vertexShader.resource = sprite.pixelShader.resource = -1;
    sprite.ref = ref;
    sprite.blendMode = &blend;
    sprite.colour = colour;
    for (int32_t& v : sprite.cachedRef)
        v = -1;
    return sprite;
}

void GlesViewTest::place(float* m, float x, float y)
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, kIdentity, sizeof(kIdentity));
    // The matrix is column-major, so the translation sits in elements 12 and 13.
    m[12] = x;
    m[13] = y;
}

gfxViewportNodeDesc GlesViewTest::screenViewport() const
{
    // Static, since the returned node points at both arrays after this call ends.
    static const float size[2] = {WIDTH, HEIGHT};
    static const float rect[4] = {0, 0, WIDTH, HEIGHT};
    gfxViewportNodeDesc viewport = {};
    viewport.type = GFX_NODE_VIEWPORT;
    viewport.size = size;
    viewport.rect = rect;
    return viewport;
}
