// The fixed-function state each draw takes from its material, and the draws
// the flush leaves out because nothing of them could show.
#include <GLES/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx_gles1/oglutil.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

// Has static storage because each desc keeps only a pointer to it.
const float kFullRect[4] = {0, 0, 1, 1};

// Each test describes its nodes with sprite(), hands them to draw(), then asks GL what state the
// flush left behind or reads pixels back. The descs point into the fixture's own nodes, so size,
// colour and transform stay alive through the flush.
class GlesDrawState : public GlesTest {
protected:
    // An untextured sprite node of size w x h at (x, y) in one colour.
    gfxSpriteNodeDesc& sprite(float x, float y, float w, float h, const float* colour, uint32_t mode = GFX_BLEND_BLEND,
        gfxTexture* texture = nullptr)
    {
        // Takes the next of the eight slots. draw() gives none back, so a test sets `used` to 0
        // before it would run past the eighth; descs handed out before that reset are then
        // overwritten.
        Node& n = nodes[used++];
        n.size[0] = w;
        n.size[1] = h;
        std::memcpy(n.colour, colour, sizeof(n.colour));
        n.mode = mode;
        std::memset(n.at, 0, sizeof(n.at));
        // A column-major identity; the position goes into elements 12 and 13.
        n.at[0] = n.at[5] = n.at[10] = n.at[15] = 1.0f;
        n.at[12] = x;
        n.at[13] = y;
        n.desc = gfxSpriteNodeDesc();
        n.desc.type = GFX_NODE_SPRITE;
        n.desc.transform = n.at;
        n.desc.blendMode = &n.mode;
        n.desc.colour = n.colour;
        n.desc.framePixelSize = n.size;
        n.desc.frameRect = kFullRect;
        n.desc.texture = texture;
        return n.desc;
    }

    // Draws the nodes in one flush; → the triangles that reached GL.
    int draw(std::initializer_list<gfxSpriteNodeDesc*> list)
    {
        beginFrame();
        // Counted from zero on each call, so the result covers this flush alone. One quad is two
        // triangles.
        renderer->stats()->triangles = 0;
        for (gfxSpriteNodeDesc* d : list)
            renderer->geometry()->drawSprite(d);
        // A draw that is left out is still a recorded one: flush() has to return 1 even where the
        // triangle count comes back 0.
        EXPECT_EQ(1, renderer->geometry()->flush());
        return renderer->stats()->triangles;
    }

    // desc points at the other members of its own Node, so a Node must not be copied or moved
    // while its desc is in use.
    struct Node {
        gfxSpriteNodeDesc desc;
        float at[16];
        float size[2];
        float colour[4];
        uint32_t mode;
    } nodes[8];
    int used = 0;
};

TEST_F(GlesDrawState, BlendingAlphaTestAndTexturingFollowTheMaterial)
{
    const uint8_t white[4] = {255, 255, 255, 255}, clear[4] = {255, 255, 255, 0};
    gfxTexture* opaque = acquireTexture(writeImage("opaque.tga", 4, 4, white));
    gfxTexture* alpha = acquireTexture(writeImage("alpha.tga", 4, 4, clear));
    ASSERT_NE(nullptr, opaque);
    ASSERT_NE(nullptr, alpha);
    const float solid[4] = {1, 0, 0, 1}, half[4] = {1, 0, 0, 0.5f};
    // Colour, blend mode and texture decide the state together. Half red turns blending on, but
    // not under GFX_BLEND_NONE; the alpha test needs a texture with alpha under GFX_BLEND_BLEND or
    // GFX_BLEND_ADD, so the multiplied case goes without it.
    struct Case {
        const char* what;
        const float* colour;
        uint32_t mode;
        gfxTexture* texture;
        bool blending, alphaTest, texturing;
    } cases[] = {
        {"opaque colour", solid, GFX_BLEND_BLEND, nullptr, false, false, false},
        {"translucent colour", half, GFX_BLEND_BLEND, nullptr, true, false, false},
        {"opaque texture", solid, GFX_BLEND_BLEND, opaque, false, false, true},
        {"texture with alpha", solid, GFX_BLEND_BLEND, alpha, true, true, true},
        {"added", solid, GFX_BLEND_ADD, opaque, true, false, true},
        {"added with alpha", solid, GFX_BLEND_ADD, alpha, true, true, true},
        {"multiplied", solid, GFX_BLEND_MUL, alpha, true, false, true},
        {"replaced", half, GFX_BLEND_NONE, alpha, false, false, true},
    };
    for (const Case& c : cases) {
        used = 0;
        // The alpha texture is fully see-through, yet its draws still count 2 triangles: a colour
        // of alpha 0 gets a draw left out, texels of alpha 0 do not.
        EXPECT_EQ(2, draw({&sprite(10, 10, 20, 20, c.colour, c.mode, c.texture)})) << c.what;
        EXPECT_EQ(c.blending, glIsEnabled(GL_BLEND) == GL_TRUE) << c.what;
        EXPECT_EQ(c.alphaTest, glIsEnabled(GL_ALPHA_TEST) == GL_TRUE) << c.what;
        EXPECT_EQ(c.texturing, glIsEnabled(GL_TEXTURE_2D) == GL_TRUE) << c.what;
        // The cached flag has to agree with what GL itself reports.
        EXPECT_EQ(c.blending, oglGetStateCache().blending) << c.what;
    }
    // White colours leave the texels as they are: the texture replaces them.
    const auto environment = [] {
        GLint mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        return mode;
    };
    EXPECT_EQ(GL_MODULATE, environment()) << "the last case was half red";
    used = 0;
    const float plain[4] = {1, 1, 1, 1};
    draw({&sprite(10, 10, 20, 20, plain, GFX_BLEND_BLEND, opaque)});
    EXPECT_EQ(GL_REPLACE, environment());
    EXPECT_EQ("255 255 255", rgb(15, 15));
    used = 0;
    draw({&sprite(10, 10, 20, 20, solid, GFX_BLEND_BLEND, opaque)});
    EXPECT_EQ(GL_MODULATE, environment());
    EXPECT_EQ("255 0 0", rgb(15, 15));

    // Translucent red over opaque blue: blended half and half.
    used = 0;
    const float blue[4] = {0, 0, 1, 1};
    draw({&sprite(0, 0, 40, 40, blue), &sprite(0, 0, 40, 40, half)});
    const std::array<int, 4> mixed = pixel(20, 20);
    // Half of 255 is 127.5, which may round either way, hence the tolerance of 1.
    EXPECT_NEAR(128, mixed[0], 1);
    EXPECT_EQ(0, mixed[1]);
    EXPECT_NEAR(128, mixed[2], 1);
}

TEST_F(GlesDrawState, DrawsThatCannotShowAreLeftOut)
{
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, gone[4] = {0, 0, 1, 0};
    // Off the view, wholly see-through, or clipped away: nothing drawn.
    EXPECT_EQ(0, draw({&sprite(WIDTH + 5, 10, 20, 20, red)}));
    EXPECT_EQ(0, draw({&sprite(-30, -30, 20, 20, red)}));
    EXPECT_EQ(0, draw({&sprite(10, 10, 20, 20, gone)}));
    EXPECT_EQ(0, draw({&sprite(10, 10, 20, 20, gone, GFX_BLEND_ADD)}));
    // The sprite spans 10 to 30 on both axes and the clip begins at 100, so the two never meet.
    const float clip[4] = {100, 100, 200, 200};
    gfxSpriteNodeDesc& clipped = sprite(10, 10, 20, 20, red);
    clipped.clipRect = clip;
    EXPECT_EQ(0, draw({&clipped}));
    // Replaced, a see-through colour still writes.
    EXPECT_EQ(2, draw({&sprite(10, 10, 20, 20, gone, GFX_BLEND_NONE)}));
    // Partly on the view: drawn.
    EXPECT_EQ(2, draw({&sprite(WIDTH - 5, 10, 20, 20, red)}));

    // An opaque draw over the whole view hides what came before it in the flush.
    used = 0;
    EXPECT_EQ(2, draw({&sprite(10, 10, 20, 20, red), &sprite(0, 0, WIDTH, HEIGHT, green)}));
    EXPECT_EQ("0 255 0", rgb(15, 15));
    used = 0;
    const float halfGreen[4] = {0, 1, 0, 0.5f};
    EXPECT_EQ(4, draw({&sprite(10, 10, 20, 20, red), &sprite(0, 0, WIDTH, HEIGHT, halfGreen)}))
        << "a translucent one hides nothing";
    // Four quads go in and three come out, 3 x 2 = 6: only the first red one lies before the
    // cover.
    EXPECT_EQ(6,
        draw({&sprite(10, 10, 20, 20, red), &sprite(0, 0, WIDTH, HEIGHT, green), &sprite(30, 30, 20, 20, red),
            &sprite(60, 60, 20, 20, red)}))
        << "what follows the cover is drawn";
    EXPECT_EQ("255 0 0", rgb(35, 35));
    EXPECT_EQ("0 255 0", rgb(15, 15));
}

// A filtered texture drawn texel for pixel reads the same through the
// nearest filter, which the draw then takes; drawn scaled, it filters again.
TEST_F(GlesDrawState, TexelForPixelDrawsTakeTheNearestFilter)
{
    std::vector<uint8_t> stripes;
    // A row is 16 texels, an even number, so each row starts black and the stripes run down the
    // image: even columns black, odd ones white. Drawn at x = 10, pixel 10 is black and pixel 11
    // white.
    for (int i = 0; i < 16 * 16; ++i) {
        const uint8_t v = (i % 2) ? 255 : 0;
        stripes.insert(stripes.end(), {v, v, v, 255});
    }
    gfxTexture2d_OGL_ES1* texture = acquireTexture(writeImage("stripes.tga", 16, 16, stripes), 1);
    ASSERT_NE(nullptr, texture);
    const float white[4] = {1, 1, 1, 1};
    // Reads the filter of the texture still bound, which is the one the last draw left there.
    const auto filter = [] {
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        return value;
    };
    draw({&sprite(10, 10, 16, 16, white, GFX_BLEND_BLEND, texture)});
    EXPECT_EQ(GL_NEAREST, filter());
    EXPECT_EQ("0 0 0", rgb(10, 12));
    EXPECT_EQ("255 255 255", rgb(11, 12));
    used = 0;
    draw({&sprite(10, 10, 32, 32, white, GFX_BLEND_BLEND, texture)});
    EXPECT_EQ(GL_LINEAR, filter());
    used = 0;
    // Still 16 pixels for 16 texels, but half a pixel off, so size alone must not select the
    // nearest filter.
    draw({&sprite(10.5f, 10, 16, 16, white, GFX_BLEND_BLEND, texture)});
    EXPECT_EQ(GL_LINEAR, filter()) << "between pixels";
}

}  // namespace
