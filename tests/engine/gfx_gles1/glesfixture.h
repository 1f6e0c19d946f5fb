#pragma once

#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx_gles1/gfxrenderer_ogl_es1_ios.h"
#include "engine/gfx_gles1/gfxtexture2d_ogl_es1.h"
#include "platform/gl/glview.h"
#include "tests/engine/gfx/spriteart.h"

class gvFileFactory;

// A headless 320 x 480 phone screen: an offscreen OpenGL ES 1.1 view with
// the driver installed, the file layer and a scratch folder; skips with the
// reason when no OpenGL ES 1.1 context can be made. Who draws into the
// view is the deriving fixture's choice.
class GlesViewTest : public ::testing::Test {
protected:
    enum { WIDTH = 320, HEIGHT = 480 };

    void SetUp() override;
    void TearDown() override;

    // The pixel at view point (x, y): the view's y axis points down.
    std::array<int, 4> pixel(int x, int y);
    // → "r g b" of the pixel, for readable failures.
    std::string rgb(int x, int y);

    // Writes a TGA of rgba (rows top-down; 24-bit when every pixel is opaque)
    // into the test's folder; → its path.
    std::string writeImage(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba) const;
    // Writes the text as a file in the test's folder; → its path.
    std::string writeText(const std::string& name, const std::string& text) const;
    // A width x height image of one colour.
    std::string writeImage(const std::string& name, int width, int height, const uint8_t* rgba) const;
    // m becomes the identity moved to (x, y).
    static void place(float* m, float x, float y);
    // A viewport node over the whole screen, view units = pixels.
    gfxViewportNodeDesc screenViewport() const;
    // A sprite node of the reference, drawn blended at the transform.
    static gfxSpriteNodeDesc spriteNode(const gfxSpriteRef* ref, float* transform, const float* colour);

    pg::GLView view;
    std::string dir;
    gvFileFactory* documents = nullptr;
};

// The driver bound through the test's graphics subsystem, with the master
// renderer ready.
class GlesTest : public GlesViewTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // beginFrame and a full-screen viewport in view units = pixels.
    void beginFrame();
    // Acquires the image through the resource manager on this, the render
    // thread (so it is uploaded at once); → the texture, or null.
    gfxTexture2d_OGL_ES1* acquireTexture(const std::string& path, int filter = 0, int mipmap = 0);
    gfxTexture2d_OGL_ES1* textureAt(int32_t index);
    // Until TearDown sprite handle 0 is a loaded image of width x height
    // that draws in its node's colour.
    void useSolidSprite(float width, float height);

    gfxSubsystem gfx;
    gfxRenderControl control;
    gfxRendererOGL_ES1_iOS* renderer = nullptr;
    tsSpriteArt solidSprite;
    bool started = false;
};
