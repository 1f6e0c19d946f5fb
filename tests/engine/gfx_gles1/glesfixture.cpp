#include "tests/engine/gfx_gles1/glesfixture.h"

#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"

namespace {

// The engine sets its heaps up at start-up; the batch heap needs them.
const int s_heapsReady = memoryManager()->initialize();

void bindColourTexture(gfxTexture* texture, int index)
{
    (void)index;
    ColourTexture* colour = static_cast<ColourTexture*>(texture);
    oglStateCache& cache = oglGetStateCache();
    if (colour->name == 0 || colour->name == cache.boundTextures[cache.textureUnit])
        return;
    ++ColourTexture::binds;
    ColourTexture::scissorAtBind.push_back(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, colour->name);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    cache.boundTextures[cache.textureUnit] = colour->name;
}

const oglTextureHooks kHooks = {nullptr, bindColourTexture};

}  // namespace

int ColourTexture::binds = 0;
std::vector<bool> ColourTexture::scissorAtBind;

void GlesTest::SetUp()
{
    (void)s_heapsReady;
    ps_setDevice(true, false);
    ps_setScreenRotation(0.0f);
    if (!view.create(WIDTH, HEIGHT))
        GTEST_SKIP() << "No OpenGL ES 1.1 context can be made on this machine: " << view.error();
    view.setOrientation(pg::GLView::PORTRAIT);
    pg::GLView::s_setMain(&view);
    gfxDriverOGL_ES1_install();
    ASSERT_EQ(1, gfx.initialize());
    started = true;
    ASSERT_EQ(1, control.createRenderer(nullptr, nullptr));
    renderer = static_cast<gfxRendererOGL_ES1_iOS*>(control.renderer());
}

void GlesTest::TearDown()
{
    oglSetTextureHooks(nullptr);
    control.destroyRenderer();
    if (started)
        gfx.shutdown();
    pg::GLView::s_setMain(nullptr);
    ps_setScreenRotation(0.0f);
    view.destroy();
}

void GlesTest::beginFrame()
{
    ASSERT_EQ(1, renderer->beginFrame());
    const float size[2] = {WIDTH, HEIGHT};
    const float rect[4] = {0, 0, WIDTH, HEIGHT};
    renderer->setViewport(size, rect, -1000.0f, 1000.0f);
}

std::array<int, 4> GlesTest::pixel(int x, int y)
{
    glFinish();
    uint8_t p[4] = {};
    glReadPixels(x, HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::string GlesTest::rgb(int x, int y)
{
    const std::array<int, 4> p = pixel(x, y);
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

ColourTexture::ColourTexture(const uint8_t* rgba)
{
    uint8_t texels[16];
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            texels[4 * i + c] = rgba[c];
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    oglClearBoundTexture();
}

ColourTexture::~ColourTexture()
{
    if (name)
        glDeleteTextures(1, &name);
}

void ColourTexture::installHooks()
{
    binds = 0;
    scissorAtBind.clear();
    oglSetTextureHooks(&kHooks);
}
