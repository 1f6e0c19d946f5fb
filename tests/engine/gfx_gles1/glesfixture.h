#pragma once

#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/gfx_gles1/gfxrenderer_ogl_es1_ios.h"
#include "platform/gl/glview.h"

// The driver bound through the graphics subsystem on a headless 320 x 480
// phone screen, with the master renderer ready; skips with the reason when
// no OpenGL ES 1.1 context can be made.
class GlesTest : public ::testing::Test {
protected:
    enum { WIDTH = 320, HEIGHT = 480 };

    void SetUp() override;
    void TearDown() override;

    // beginFrame and a full-screen viewport in view units = pixels.
    void beginFrame();
    // The pixel at view point (x, y): the view's y axis points down.
    std::array<int, 4> pixel(int x, int y);
    // → "r g b" of the pixel, for readable failures.
    std::string rgb(int x, int y);

    pg::GLView view;
    gfxSubsystem gfx;
    gfxRenderControl control;
    gfxRendererOGL_ES1_iOS* renderer = nullptr;
    bool started = false;
};

// A texture of one GL name and one colour, bound as the module's textures
// are: through the binding cache, skipped when already bound.
class ColourTexture : public gfxTexture {
public:
    // Makes a 2 x 2 texture of the colour; current context only.
    explicit ColourTexture(const uint8_t* rgba);
    ~ColourTexture() override;

    void release(int force) override { (void)force; }
    int create(const void* description) override { return (void)description, 1; }
    const void* getDescription() const override { return nullptr; }
    int uploadPending() override { return 1; }

    uint32_t name = 0;

    // Installs the binding hook; binds made through it are counted here.
    static void installHooks();
    static int binds;
    static std::vector<bool> scissorAtBind;  // GL_SCISSOR_TEST when each bind came
};
