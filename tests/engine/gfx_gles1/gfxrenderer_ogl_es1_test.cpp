/*
 * Exercises the OpenGL ES 1 driver: resource creation, device limits, matrices, blending, texture
 * formats, scissoring, error logging and a presented frame. A typical test calls into the
 * fixture's renderer or a free helper, then reads GL state or pixels back, so that the driver's
 * effect on GL is checked and not just its return value. The capability record, the state cache
 * and the preferences are reached through global accessors, so a value planted there by a test is
 * what the driver sees next. The tests of viewport and scissor begin a frame first, because the
 * boxes and matrices they compare depend on it.
 */
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxdrawrecords.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/gfx_gles1/oglcaps.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

GLint glInt(GLenum name)
{
    // glGetIntegerv writes nothing when it rejects the name, so this odd start value makes a
    // refused query fail the comparison instead of passing as a plausible 0.
    GLint value = -12345;
    glGetIntegerv(name, &value);
    return value;
}

std::array<GLint, 4> glInts4(GLenum name)
{
    std::array<GLint, 4> value = {-1, -1, -1, -1};
    glGetIntegerv(name, value.data());
    return value;
}

std::array<float, 16> glMatrix(GLenum name)
{
    // GL hands the matrix back column by column: elements 12 to 14 are the translation, 0 and 5
    // the x and y scale.
    std::array<float, 16> m = {};
    glGetFloatv(name, m.data());
    return m;
}

// The tolerance is absolute. It absorbs rounding in entries that should be 0 or a small scale such
// as 2/320, but floats near 160 lie about 1.5e-5 apart, so a translation of that size has to match
// exactly.
void expectMatrix(const float* expected, const std::array<float, 16>& actual, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-5f) << what << " element " << i;
}

bool logged(const LogCapture& log, const std::string& text)
{
    return log.plain.find(text) != std::string::npos;
}

using GlesDriver = GlesTest;

TEST_F(GlesDriver, BindsThroughTheSubsystemWithItsEntryPoints)
{
    ASSERT_NE(nullptr, gfxGetDriverModule());
    EXPECT_STREQ("gfx_ogl_es1.dll", gfxGetDriverModule()->name());
    EXPECT_EQ(5, gfx.getDefaultDetailLevel());
    const gfxDriverEntryPoints& entries = gfxDriverOGL_ES1_entries();
    const float* z = entries.getProjectionTemplate();
    // An identity with z negated.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expected[i], z[i]) << i;
    // Buffers and textures exist; shaders and unknown types do not.
    for (int type : {0, 1, 2}) {
        gfxResource* resource = entries.createResource(type);
        ASSERT_NE(nullptr, resource) << type;
        EXPECT_EQ(type, resource->getType());
        // The caller owns what createResource returns and frees it under the graphics subsystem's
        // memory tag.
        memDelete(MEM_GFX3D_SUBSYSTEM, resource);
    }
    for (int type : {3, 4, 5, -1})
        EXPECT_EQ(nullptr, entries.createResource(type)) << type;

    ASSERT_NE(nullptr, renderer);
    EXPECT_TRUE(renderer->isMaster());
    EXPECT_EQ(0, renderer->zeroToOneDepth());
    EXPECT_EQ(1, renderer->registerThread());
    EXPECT_EQ(1, renderer->unregisterThread());
    EXPECT_NE(nullptr, renderer->geometry());

    // The fixed-function state every frame relies on.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(GL_CW, glInt(GL_FRONT_FACE));
    // With an alignment of 1, rows are tightly packed: three RGB pixels take 9 bytes, where GL's
    // default of 4 would expect 12.
    EXPECT_EQ(1, glInt(GL_UNPACK_ALIGNMENT));
    EXPECT_EQ(1, glInt(GL_PACK_ALIGNMENT));
    EXPECT_EQ(GL_SRC_ALPHA, glInt(GL_BLEND_SRC));
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, glInt(GL_BLEND_DST));
    // The cache has to agree with the blend factors read from GL above, since a mode equal to the
    // cached one is skipped when it is set later.
    EXPECT_EQ(static_cast<uint32_t>(GFX_BLEND_BLEND), oglGetStateCache().blendMode);
}

TEST_F(GlesDriver, InitializeFillsAnUnsetResolutionWithTheDefault)
{
    gfxPrefs& prefs = gfxGetPrefs();
    // The preferences are global, so the resolution is kept here and put back after the loop.
    const int32_t kept[2] = {prefs.resolution[0], prefs.resolution[1]};
    gfxSubsystem::setDefaultResolution(640, 960);
    // Each row holds the two sides asked for, then the two expected. One unset side replaces both:
    // {-1, 480} becomes 640 by 960, not 640 by 480.
    const int32_t cases[][4] = {{-1, 480, 640, 960}, {320, -1, 640, 960}, {320, 480, 320, 480}};
    for (const auto& c : cases) {
        prefs.resolution[0] = c[0];
        prefs.resolution[1] = c[1];
        EXPECT_EQ(1, gfxDriverOGL_ES1_entries().initialize());
        EXPECT_EQ(c[2], prefs.resolution[0]) << c[0] << " " << c[1];
        EXPECT_EQ(c[3], prefs.resolution[1]) << c[0] << " " << c[1];
    }
    prefs.resolution[0] = kept[0];
    prefs.resolution[1] = kept[1];
}

TEST_F(GlesDriver, MasterReportsTheDeviceCapabilitiesAndASlaveDoesNot)
{
    const oglCaps& caps = oglGetCaps();
    const gfxCaps& shared = gfxGetPrefs().caps;
    EXPECT_EQ(glInt(GL_MAX_PROJECTION_STACK_DEPTH), caps.matrixStackProjection);
    EXPECT_EQ(glInt(GL_MAX_MODELVIEW_STACK_DEPTH), caps.matrixStackModelView);
    EXPECT_EQ(glInt(GL_MAX_TEXTURE_STACK_DEPTH), caps.matrixStackTexture);
    // The driver caps the texture side at 1024 however much the device offers: a limit of 8192 is
    // recorded as 1024, one of 512 stays 512.
    EXPECT_EQ(std::min(glInt(GL_MAX_TEXTURE_SIZE), 1024), caps.textureMaxWidth);
    EXPECT_EQ(caps.textureMaxWidth, caps.textureMaxHeight);
    EXPECT_LE(caps.textureMaxWidth, 1024);
    EXPECT_EQ(glInt(GL_MAX_TEXTURE_UNITS), caps.textureMaxStages);
    EXPECT_EQ(std::min(glInt(GL_MAX_LIGHTS), 8), caps.maxLights);
    EXPECT_TRUE(caps.allow32BitInteger);
    EXPECT_TRUE(caps.allow16BitInteger);
    EXPECT_FALSE(caps.allow16BitFloat);
    EXPECT_TRUE(shared.floatVertexColours);
    EXPECT_TRUE(shared.indices16);
    EXPECT_TRUE(shared.powerOfTwo);
    EXPECT_FALSE(shared.squarePowerOfTwo);
    // Render targets need framebuffer objects, which Mesa's context lists.
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    EXPECT_EQ(extensions.find("GL_OES_framebuffer_object") != std::string::npos, shared.renderTargets);
    // Mesa lists no PVRTC format.
    EXPECT_FALSE(shared.pvrtc[2]);
    EXPECT_FALSE(shared.pvrtc[3]);
    EXPECT_EQ(36, renderer->geometry()->vertexStride());

    // A slave renderer says it is supported and leaves the record alone.
    oglGetCaps().maxLights = -7;
    // The capture has to exist before the second renderer is created, because the line looked for
    // is logged during creation.
    LogCapture log;
    gfxRenderControl second;
    ASSERT_EQ(1, second.createRenderer(nullptr, nullptr));
    EXPECT_FALSE(second.renderer()->isMaster());
    // No device reports -7 lights, so finding it again shows that creating the slave did not
    // refill the shared record.
    EXPECT_EQ(-7, oglGetCaps().maxLights);
    EXPECT_TRUE(logged(log, "Supported: \n")) << log.plain;
    EXPECT_FALSE(logged(log, "OpenGL ES Version"));
    second.destroyRenderer();
}

TEST_F(GlesDriver, CheckCapsLogsTheDevice)
{
    LogCapture log;
    // Planted before the check: the log below shows 2.50 although anisotropic filtering is
    // reported as false, so checkCaps prints the stored value with two decimals and does not reset
    // it.
    oglGetCaps().anisotropyMax = 2.5f;
    ASSERT_EQ(1, renderer->checkCaps());
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_TRUE(logged(log, "Supported: OpenGL ES Version " + version + "\n")) << log.plain;
    for (const char* line : {"Vendor:                 ", "Renderer:               ",
             "Texture Max Width:             1024", "Texture Mipmap Disable:        false",
             "Texture Allow 32 Bit Integer:  true", "Texture Anisotropic Filtering  false",
             "Texture Anisotropy Max:     2.50", "Max Lights:                    "})
        EXPECT_TRUE(logged(log, line)) << line << "\n" << log.plain;
}

TEST_F(GlesDriver, NoViewNoRenderer)
{
    // Without a main view there is no context to make current, and each of the calls below has to
    // answer 0 instead of going on.
    pg::GLView::s_setMain(nullptr);
    EXPECT_EQ(0, renderer->makeCurrent());
    EXPECT_EQ(0, renderer->beginFrame());
    EXPECT_EQ(0, renderer->_initializeRenderState());
    gfxRenderControl second;
    EXPECT_EQ(0, second.createRenderer(nullptr, nullptr));
}

TEST_F(GlesDriver, ClearsToTheClearColourOverTheScreen)
{
    const float blue[3] = {0.0f, 0.0f, 1.0f};
    renderer->setClearColor(blue);
    ASSERT_EQ(1, renderer->beginFrame());
    // The extra parentheses keep the commas of the braced lists from being read as separators
    // between macro arguments.
    EXPECT_EQ((std::array<int32_t, 4> {0, 0, WIDTH, HEIGHT}),
        (std::array<int32_t, 4> {renderer->screenBounds[0], renderer->screenBounds[1], renderer->screenBounds[2],
            renderer->screenBounds[3]}));
    // Two opposite corners are sampled, so a clear confined to part of the screen would be
    // noticed.
    EXPECT_EQ((std::array<int, 4> {0, 0, 255, 255}), pixel(0, 0));
    EXPECT_EQ((std::array<int, 4> {0, 0, 255, 255}), pixel(WIDTH - 1, HEIGHT - 1));
}

// The base's matrices, loaded as they are for each screen rotation; a
// full-screen viewport needs no compensation.
TEST_F(GlesDriver, ViewportLoadsProjectionAndViewForEachRotation)
{
    for (float rotation : {0.0f, 90.0f, -90.0f, 180.0f}) {
        ps_setScreenRotation(rotation);
        beginFrame();
        const float area[4] = {0, HEIGHT, WIDTH, 0};
        float projection[16], modelView[16];
        renderer->orthoProjection(projection, area, -1000.0f, 1000.0f);
        renderer->orthoView(modelView, area, -1000.0f, 1000.0f);
        const std::string what = "rotation " + std::to_string(rotation);
        expectMatrix(projection, glMatrix(GL_PROJECTION_MATRIX), what);
        expectMatrix(modelView, glMatrix(GL_MODELVIEW_MATRIX), what);
        // The view moves the middle of the screen to the origin: (0, 0) goes to (-160, -240) on a
        // 320 by 480 screen. It is the same for all four rotations, so the turn itself lies in the
        // projection.
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -WIDTH / 2.0f, -HEIGHT / 2.0f, 0, 1};
        expectMatrix(view, glMatrix(GL_MODELVIEW_MATRIX), what);
        EXPECT_EQ((std::array<GLint, 4> {0, 0, WIDTH, HEIGHT}), glInts4(GL_VIEWPORT)) << what;
        // The virtual width stays at WIDTH even for a quarter turn; it is not swapped with the
        // height.
        EXPECT_EQ(WIDTH, renderer->virtualSize()[0]);
    }
    // Unrotated, y points down: a scaled ortho with the y axis flipped.
    ps_setScreenRotation(0.0f);
    beginFrame();
    // For example, y = 0 becomes -240 in the view, and -240 * (-2/480) = 1, the top edge of GL's
    // clip space.
    const std::array<float, 16> p = glMatrix(GL_PROJECTION_MATRIX);
    EXPECT_FLOAT_EQ(2.0f / WIDTH, p[0]);
    EXPECT_FLOAT_EQ(-2.0f / HEIGHT, p[5]);
    // Half a turn: the same, both axes reversed.
    ps_setScreenRotation(180.0f);
    beginFrame();
    const std::array<float, 16> q = glMatrix(GL_PROJECTION_MATRIX);
    EXPECT_NEAR(-2.0f / WIDTH, q[0], 1e-6f);
    EXPECT_NEAR(2.0f / HEIGHT, q[5], 1e-6f);
}

TEST_F(GlesDriver, ViewportClampedToTheDeviceKeepsContentInPlace)
{
    ASSERT_EQ(1, renderer->beginFrame());
    const float size[2] = {WIDTH, HEIGHT};
    // The rectangle is 320 wide but starts 100 pixels left of the device, so the part left on
    // screen is 220 wide.
    const float rect[4] = {-100.0f, 0.0f, 220.0f, HEIGHT};
    renderer->setViewport(size, rect, -1000.0f, 1000.0f);
    EXPECT_EQ((std::array<GLint, 4> {0, 0, 220, HEIGHT}), glInts4(GL_VIEWPORT));
    // The stored rectangle keeps the requested -100; the clamping affects what GL is given.
    EXPECT_EQ(-100, renderer->viewportRect[0]);
    const std::array<float, 16> m = glMatrix(GL_MODELVIEW_MATRIX);
    // Squeezing the same view into 220 pixels would shrink it, so the model-view scales x by
    // 320/220 and shifts it to make up for that. Content at x = 100 becomes 145.45 - 305.45 =
    // -160, the left edge of the clamped viewport, and x = 320 becomes 160, its right edge. Both
    // land where the unclamped rectangle would have put them.
    EXPECT_FLOAT_EQ(320.0f / 220.0f, m[0]);
    EXPECT_FLOAT_EQ(-160.0f - 100.0f * 320.0f / 220.0f, m[12]);

    // Rounding: halves go away from zero.
    for (const auto& c : std::vector<std::pair<float, int>> {{2.5f, 3}, {-2.5f, -3}, {2.49f, 2}, {0.0f, 0}})
        EXPECT_EQ(c.second, oglRound(c.first)) << c.first;
}

TEST_F(GlesDriver, BlendModeCacheSkipsRepeatsAndRefusesUnknownModes)
{
    struct Case {
        uint32_t mode;
        GLint source, destination;
    };
    const Case cases[] = {{GFX_BLEND_NONE, GL_ONE, GL_ZERO}, {GFX_BLEND_BLEND, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {GFX_BLEND_ADD, GL_SRC_ALPHA, GL_ONE}, {GFX_BLEND_MUL, GL_ZERO, GL_SRC_COLOR}};
    for (const Case& c : cases) {
        EXPECT_EQ(1, oglSetBlendMode(c.mode));
        EXPECT_EQ(c.source, glInt(GL_BLEND_SRC)) << c.mode;
        EXPECT_EQ(c.destination, glInt(GL_BLEND_DST)) << c.mode;
        // The cached mode issues no GL call: GL keeps what was set behind its back.
        glBlendFunc(GL_ONE, GL_ONE);
        EXPECT_EQ(1, oglSetBlendMode(c.mode));
        EXPECT_EQ(GL_ONE, glInt(GL_BLEND_SRC)) << c.mode;
        // Brings GL back in step with the cache after the deliberate change above; otherwise a
        // later request for this mode would be skipped while GL held other factors.
        glBlendFunc(c.source, c.destination);
    }
    // A refused mode must leave the cache alone, so it still names MUL, the last mode accepted in
    // the loop.
    EXPECT_EQ(0, oglSetBlendMode(4));
    EXPECT_EQ(static_cast<uint32_t>(GFX_BLEND_MUL), oglGetStateCache().blendMode);
}

// Setting the state from scratch sets BLEND; a cache left at another mode
// would skip the next change to that mode.
TEST_F(GlesDriver, RenderStateResetsWhatTheCachesRemember)
{
    ASSERT_EQ(1, oglSetBlendMode(GFX_BLEND_ADD));
    oglGetStateCache().boundTextures[0] = 77;
    ASSERT_EQ(1, renderer->_initializeRenderState());
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, glInt(GL_BLEND_DST));
    // The planted name 77 has to be gone, or the cache would claim a texture that GL does not have
    // bound.
    EXPECT_EQ(0u, oglGetStateCache().boundTextures[0]);
    // ADD was the mode before the reset. Had the cache still said ADD, this call would be skipped
    // and the destination factor would stay GL_ONE_MINUS_SRC_ALPHA.
    ASSERT_EQ(1, oglSetBlendMode(GFX_BLEND_ADD));
    EXPECT_EQ(GL_ONE, glInt(GL_BLEND_DST));
}

TEST_F(GlesDriver, FrameEndUnbindsTheTextureAndPresents)
{
    const uint8_t green[4] = {0, 255, 0, 255};
    gfxTexture2d_OGL_ES1* texture = acquireTexture(writeImage("green.tga", 2, 2, green));
    ASSERT_NE(nullptr, texture);
    const uint32_t name = texture->glNames()[0];
    ASSERT_EQ(1, oglBindTexture(name));
    // oglBindTexture leaves the cache to its callers.
    EXPECT_EQ(0u, oglGetStateCache().boundTextures[0]);
    // Entered by hand so that both the cache and GL hold the texture, and the end of the frame has
    // something to clear in each.
    oglGetStateCache().boundTextures[0] = name;
    EXPECT_EQ(static_cast<GLint>(name), glInt(GL_TEXTURE_BINDING_2D));
    // The picture goes to a folder of the test's own.
    const std::filesystem::path shots =
        std::filesystem::temp_directory_path() / ("zarvo-frameend-" + std::to_string(getpid()));
    std::filesystem::create_directories(shots);
    gfxRendererOGL_ES1::s_setScreenshotFolder(shots.c_str());
    renderer->requestScreenshot();
    gfxGetPrefs().screenshots = true;
    renderer->requestScreenshot();
    gfxGetPrefs().screenshots = false;
    // The request outlives the preference: it is still pending although screenshots were switched
    // off again after it was made.
    ASSERT_TRUE(renderer->screenshotRequested());
    EXPECT_EQ(1, renderer->_frameRender());
    EXPECT_EQ(0, glInt(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(0u, oglGetStateCache().boundTextures[0]);
    EXPECT_FALSE(renderer->screenshotRequested());
    // The folder is static state of the class and would outlast this test, so it is unset before
    // the directory is deleted.
    gfxRendererOGL_ES1::s_setScreenshotFolder(nullptr);
    EXPECT_FALSE(std::filesystem::is_empty(shots)) << "the screenshot was written there";
    std::filesystem::remove_all(shots);

    const unsigned before = view.presentCount();
    EXPECT_EQ(1, gfx.update());
    EXPECT_EQ(before + 1, view.presentCount());
}

TEST_F(GlesDriver, GlErrorsAreLoggedByName)
{
    EXPECT_EQ(0, OGL_CHECK_ERROR("nothing"));
    LogCapture log;
    glEnable(0x1234);
    // The macro logs the line it stands on, so this statement must stay directly above the check;
    // anything inserted between the two makes the expected number wrong.
    const int line = __LINE__ + 1;
    EXPECT_EQ(1, OGL_CHECK_ERROR("glEnable(bad)"));
    EXPECT_TRUE(logged(
        log, std::string(__FILE__) + " [ " + std::to_string(line) + " ] glEnable(bad): glGetError() = GL_INVALID_ENUM"))
        << log.plain;
    // glGetError clears the error it returns, so the check above has used it up and a second one
    // finds nothing.
    EXPECT_EQ(0, OGL_CHECK_ERROR("cleared"));
}

TEST_F(GlesDriver, TextureNamesAndFormats)
{
    // Taken before the names are generated: oglGenTextures allocates the array it returns, and
    // oglDeleteTextures has to release that array along with the GL names for the count to come
    // back to this value.
    const size_t before = memoryManager()->counters(MEM_GFX3D_SUBSYSTEM).bytesInUse;
    uint32_t* names = oglGenTextures(3);
    ASSERT_NE(nullptr, names);
    EXPECT_NE(0u, names[0]);
    EXPECT_NE(names[0], names[1]);
    oglDeleteTextures(3, names);
    // A null array is accepted and must not disturb the memory count.
    oglDeleteTextures(3, nullptr);
    EXPECT_EQ(before, memoryManager()->counters(MEM_GFX3D_SUBSYSTEM).bytesInUse);

    struct Pixel {
        int32_t format;
        bool full;
        int32_t glFormat, glType;
    };
    // The flag stands for allow32BitInteger. Format 0 gives 8 bits per channel when it is set and
    // packed 5-6-5 when it is not. Formats 4 and -1 are unknown and share one fallback pair.
    const Pixel pixels[] = {{0, true, GL_RGB, GL_UNSIGNED_BYTE}, {0, false, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {1, true, GL_RGBA, GL_UNSIGNED_BYTE}, {3, false, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
        {4, true, 0x501, GL_UNSIGNED_BYTE}, {-1, true, 0x501, GL_UNSIGNED_BYTE}};
    for (const Pixel& p : pixels) {
        oglGetCaps().allow32BitInteger = p.full;
        int32_t format = 0, type = 0;
        oglGetPixelFormat(p.format, &format, &type);
        EXPECT_EQ(p.glFormat, format) << p.format << " " << p.full;
        EXPECT_EQ(p.glType, type) << p.format << " " << p.full;
    }
    // The record is shared, so the flag goes back to true, the value the capability test expects
    // from the device.
    oglGetCaps().allow32BitInteger = true;

    const int32_t compressed[][3] = {{1, GL_RGB, 0x8C01}, {2, GL_RGBA, 0x8C03}, {3, GL_RGB, 0x8C00},
        {4, GL_RGB, 0x8C02}, {5, 0x501, GL_UNSIGNED_BYTE}};
    for (const auto& c : compressed) {
        // Starts as an identity for each format, because oglGetCompressedFormat edits the matrix
        // in place and an earlier flip would otherwise carry over.
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        int32_t format = 0, internal = 0;
        oglGetCompressedFormat(c[0], m, &format, &internal);
        EXPECT_EQ(c[1], format) << c[0];
        EXPECT_EQ(c[2], internal) << c[0];
        // Formats 1 to 4 turn the texture upside down through the matrix: v becomes 1 - v, so 0.25
        // is read at 0.75. The unknown format 5 leaves the identity as it was.
        EXPECT_EQ(c[0] <= 4 ? -1.0f : 1.0f, m[5]) << c[0];
        EXPECT_EQ(c[0] <= 4 ? 1.0f : 0.0f, m[13]) << c[0];
    }

    EXPECT_EQ(0, oglHasCompressedFormat(0x8C00));
    if (glInt(GL_NUM_COMPRESSED_TEXTURE_FORMATS) > 0) {
        std::vector<GLint> listed(static_cast<size_t>(glInt(GL_NUM_COMPRESSED_TEXTURE_FORMATS)));
        glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, listed.data());
        // Asking for the last listed format shows that the search runs to the end of the list. The
        // count is tested first because back() on an empty vector is undefined.
        EXPECT_EQ(1, oglHasCompressedFormat(listed.back()));
    }
}

}  // namespace

namespace {

using GlesScissor = GlesTest;

TEST_F(GlesScissor, RectanglesBecomePixelBoxesInTheViewport)
{
    beginFrame();
    // The box set before each case. A rectangle whose ends are reversed is ignored, so this box
    // must survive it.
    const std::array<GLint, 4> untouched = {1, 2, 3, 4};
    struct Case {
        const char* what;
        float rect[4];
        std::array<GLint, 4> box;
    };
    // y runs down in the view and up in GL.
    const Case cases[] = {{"upper left quarter", {0, 0, 160, 240}, {0, 240, 160, 240}},
        {"lower right", {160, 240, 320, 480}, {160, 0, 160, 240}},
        {"larger than the view", {-50, -50, 900, 900}, {0, 0, WIDTH, HEIGHT}},
        {"x1 < x0", {200, 0, 100, 480}, untouched}, {"y1 < y0", {0, 300, 320, 100}, untouched}};
    for (const Case& c : cases) {
        glScissor(1, 2, 3, 4);
        // The qualified name calls this class's own version and bypasses the platform renderer's
        // override, which the next test covers.
        renderer->gfxRendererOGL_ES1::setScissor(c.rect);
        EXPECT_EQ(c.box, glInts4(GL_SCISSOR_BOX)) << c.what;
    }
}

TEST_F(GlesScissor, PlatformRendererTurnsTheRectangleInLandscape)
{
    beginFrame();
    // A quarter of the view's width and half its height: x and y trade places.
    const float rect[4] = {0, 0, 80, 240};
    struct Case {
        int orientation;
        std::array<GLint, 4> box;
    };
    // Half the view's height becomes half the screen's width, 160, and a quarter of its width
    // becomes a quarter of the screen's height, 120. Landscape left uses the opposite corner: 320
    // - 160 = 160 and 480 - 120 = 360. In both portrait orientations this override leaves the box
    // as it was.
    const Case cases[] = {{pg::GLView::LANDSCAPE_RIGHT, {0, 0, 160, 120}},
        {pg::GLView::LANDSCAPE_LEFT, {160, 360, 160, 120}}, {pg::GLView::PORTRAIT, {1, 2, 3, 4}},
        {pg::GLView::PORTRAIT_UPSIDE_DOWN, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        view.setOrientation(c.orientation);
        glScissor(1, 2, 3, 4);
        renderer->setScissor(rect);
        EXPECT_EQ(c.box, glInts4(GL_SCISSOR_BOX)) << c.orientation;
    }

    // A clipped full-screen quad colours only the box.
    view.setOrientation(pg::GLView::LANDSCAPE_RIGHT);
    // A single-pixel box, so the larger white area checked below can only come from setScissor.
    glScissor(0, 0, 1, 1);
    renderer->setScissor(rect);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(1, 1, 1, 1);
    // glClear obeys the scissor test, so it colours the box without any geometry or matrices being
    // involved.
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ("255 255 255", rgb(10, HEIGHT - 10));  // GL's lower left corner
    // The samples straddle the edges of the 160 by 120 box: x = 150 is inside and 170 outside, 115
    // rows up is inside and 130 outside.
    EXPECT_EQ("255 255 255", rgb(150, HEIGHT - 115));
    EXPECT_EQ("0 0 0", rgb(170, HEIGHT - 10));
    EXPECT_EQ("0 0 0", rgb(10, HEIGHT - 130));
    EXPECT_EQ("0 0 0", rgb(10, 10));
}

// A whole frame through the subsystem: a viewport root with a sprite and a
// line list under it, drawn, flushed and presented.
TEST_F(GlesScissor, SceneGraphFrameReachesTheFramebuffer)
{
    useSolidSprite(30, 20);

    gfxViewportNodeDesc viewport = screenViewport();
    // The translation puts the 30 by 20 sprite at x 40 to 70 and y 60 to 80. The samples at (45,
    // 65) and (68, 78) fall inside it, and (72, 65) just past its right edge.
    float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 60, 0, 1};
    const gfxSpriteRef ref = {0, 0, 0, 0};
    const float red[4] = {1, 0, 0, 1};
    gfxSpriteNodeDesc sprite = spriteNode(&ref, at, red);
    gfxLineSegment segment = {{0, 300, 0}, {WIDTH, 300, 0}, {0, 1, 0, 1}, {0, 1, 0, 1}};
    gfxLineListNodeDesc lines = {};
    lines.type = GFX_NODE_LINES;
    lines.vertexShader.resource = lines.pixelShader.resource = -1;
    lines.count = 1;
    lines.lines = &segment;

    const int32_t root = gfx.addSceneNode(-1, -1, &viewport);
    const int32_t spriteId = gfx.addSceneNode(root, -1, &sprite);
    const int32_t lineNode = gfx.addSceneNode(root, -1, &lines);
    ASSERT_NE(-1, spriteId);
    ASSERT_NE(-1, lineNode);
    // Adding the root to the scene graph does not yet draw it; the render control has to be given
    // it as a scene root before the update.
    control.addSceneRoot(root);
    const unsigned presents = view.presentCount();
    EXPECT_EQ(1, gfx.update());
    EXPECT_EQ(presents + 1, view.presentCount());
    EXPECT_EQ("255 0 0", rgb(45, 65));
    EXPECT_EQ("255 0 0", rgb(68, 78));
    EXPECT_EQ("0 0 0", rgb(72, 65));
    EXPECT_EQ("0 255 0", rgb(160, 300));
    const gfxRenderStats& stats = gfx.rendererItem(control.rendererItem()).stats;
    // The sprite's rectangle is counted as two triangles, and the line segment is counted
    // separately.
    EXPECT_EQ(2, stats.triangles);
    EXPECT_EQ(1, stats.lines);

    // Taken down in the reverse of the order it was built: the root leaves the render control
    // first, then the children go before their parent.
    control.removeSceneRoot(root);
    gfx.removeSceneNode(lineNode);
    gfx.removeSceneNode(spriteId);
    gfx.removeSceneNode(root);
}

}  // namespace
