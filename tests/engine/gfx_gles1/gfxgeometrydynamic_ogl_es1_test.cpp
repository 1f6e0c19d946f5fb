/*
 * Drives the dynamic geometry directly: node descriptions go in through the draw methods, become
 * vertices and batches in the current buffer, and flush() sends them to GL. The tests look at both
 * ends, the vertices and batch list before the flush and the framebuffer after it. The order
 * matters, because flush() empties the list and moves on to the other buffer, so vertices have to
 * be read before it. A draw that finds too little room flushes by itself, which CountingGeometry
 * makes visible by overriding flush(). Multi-frame art is built in memory by TestSprite, while
 * textures are loaded from image files the tests write.
 */
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxdrawrecords.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx_gles1/gfxbufferindex_ogl_es1.h"
#include "engine/gfx_gles1/gfxbuffervertex_ogl_va.h"
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Column-major: tests that move a sprite copy it and set elements 12 and 13.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kFullRect[4] = {0, 0, 1, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
// A named constant because the sprite, text and frame list descs take a pointer to the blend mode,
// not its value.
const uint32_t kBlend = GFX_BLEND_BLEND;

// Records the vertex counts of the batches each flush draws.
class CountingGeometry : public gfxGeometryDynamic_OGL_ES1 {
public:
    using gfxGeometryDynamic_OGL_ES1::gfxGeometryDynamic_OGL_ES1;

    // Also called by the draw methods when an element does not fit, so those flushes are recorded
    // along with the ones a test asks for.
    int flush() override
    {
        // The list is read before the base flush, which leaves it empty. It is kept only if
        // something was drawn, so a flush without batches adds no entry.
        std::string drawn;
        for (const gfxGeometryBatch* b = firstBatch(); b; b = b->next)
            drawn += (drawn.empty() ? "" : " ") + std::to_string(b->vertexCount);
        const int result = gfxGeometryDynamic_OGL_ES1::flush();
        if (result)
            flushes.push_back(drawn);
        return result;
    }

    // Leaves `left` vertices free in the current buffer with one recorded batch.
    void fill(int left)
    {
        // Works on an empty buffer: with left = 9 it takes 10000 - 9 = 9991 vertices in one go.
        // Any batch still pending would leave too little room for that.
        const int n = VERTEX_CAPACITY - left;
        ASSERT_EQ(1, reserve(n));
        // Zeroed because the filler is a real batch that the next flush draws as points.
        std::memset(writeCursor(), 0, static_cast<size_t>(n) * VERTEX_BYTES);
        addBatch(OGL_POINTS, n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // The batches still waiting for a flush, in the same form as an entry of `flushes`.
    std::string batches() const
    {
        std::string out;
        for (const gfxGeometryBatch* b = firstBatch(); b; b = b->next)
            out += (out.empty() ? "" : " ") + std::to_string(b->vertexCount);
        return out;
    }

    // Vertex v of the current buffer: x y z r g b a u v.
    const float* vertex(int v) const
    {
        // Valid for the current buffer only: after a flush the same index refers to the other
        // buffer.
        return static_cast<const float*>(currentVertexBuffer()->getData()) + v * VERTEX_FLOATS;
    }

    // One entry per successful flush, its vertex counts separated by spaces; fill() does not clear
    // it.
    std::vector<std::string> flushes;
};

// A sprite of one animation with three sub-animations of three frames,
// frame f of sub-animation s 8 high and 8 * (s + f + 1) wide.
struct TestSprite {
    TestSprite()
    {
        for (int s = 0; s < 3; ++s) {
            for (int f = 0; f < 3; ++f) {
                gfxSpriteFrame& frame = frames[s][f];
                frame = gfxSpriteFrame();
                frame.texture = 0;
                std::memcpy(frame.rect, kFullRect, sizeof(frame.rect));
                // Each width tells which frame was picked: sub-animation 2 at frame 0 is 24 wide,
                // sub-animation 0 at frame 1 is 16.
                frame.pixelSize[0] = 8.0f * (s + f + 1);
                frame.pixelSize[1] = 8.0f;
            }
            subs[s] = gfxSpriteSubAnim();
            subs[s].frameCount = 3;
            // subs points into frames, and anim into subs, so a copy of this struct would still
            // refer to the arrays of the original.
            subs[s].frames = frames[s];
        }
        anim = gfxSpriteAnim();
        anim.subAnimCount = 3;
        anim.subAnims = subs;
        sprite.animCount = 1;
        sprite.anims = &anim;
        sprite.loaded = true;
    }
    // The animation is a member here, not memory of the sprite's own, so the sprite lets go of it
    // before its own destructor runs.
    ~TestSprite() { sprite.anims = nullptr; }

    gfxSpriteFrame frames[3][3];
    gfxSpriteSubAnim subs[3];
    gfxSpriteAnim anim;
    gfxSprite sprite;
};

// Gives each test a geometry of its own on the fixture's renderer, apart from the one the renderer
// already has.
class GlesGeometry : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        // The base set-up may skip or fail; geometry then stays null, which TearDown() checks for.
        if (IsSkipped() || HasFatalFailure())
            return;
        geometry = memNew(MEM_MAIN, CountingGeometry)(renderer);
        geometry->initialize();
    }
    void TearDown() override
    {
        if (geometry) {
            // Shut down and deleted before the base class takes down the renderer it was built on.
            geometry->shutdown();
            memDelete(MEM_MAIN, geometry);
        }
        GlesTest::TearDown();
    }

    // Keeps the pointers it is given, so size, colour and transform must outlive the draw. Without
    // a transform the sprite sits with its top left corner at the origin.
    gfxSpriteNodeDesc sprite(const float* size, const float* colour, const float* transform = nullptr)
    {
        gfxSpriteNodeDesc d = {};
        d.type = GFX_NODE_SPRITE;
        d.transform = const_cast<float*>(transform);
        d.blendMode = &kBlend;
        d.colour = colour;
        d.framePixelSize = size;
        d.frameRect = kFullRect;
        return d;
    }

    gfxFrameListNodeDesc frameList(gfxFrameListEntry* entries, int count)
    {
        gfxFrameListNodeDesc d = {};
        d.type = GFX_NODE_FRAME_LIST;
        d.sprite = 0;
        d.anim = 0;
        d.frame = 0;
        // -1 matches no real index, so the first draw has to look everything up.
        d.cachedSprite = d.cachedAnim = d.cachedFrame = -1;
        d.blendMode = &kBlend;
        d.colour = kGreen;
        d.entryCount = count;
        d.entries = entries;
        d.resolvedSprite = &art.sprite;
        return d;
    }

    CountingGeometry* geometry = nullptr;
    TestSprite art;
};

// A cell at its natural size; a sub-animation of -1 makes it a hidden one.
gfxFrameListEntry entry(float x, float y, int subAnim)
{
    gfxFrameListEntry e = {};
    e.x = x;
    e.y = y;
    e.scaleX = e.scaleY = 1.0f;
    e.subAnim = subAnim;
    e.cachedSubAnim = -1;
    return e;
}

TEST_F(GlesGeometry, SpritesReachTheFramebufferWhereTheyArePlaced)
{
    beginFrame();
    const float size[2] = {20, 10};
    float moved[16];
    std::memcpy(moved, kIdentity, sizeof(moved));
    moved[12] = 100.0f;
    moved[13] = 200.0f;
    gfxSpriteNodeDesc topLeft = sprite(size, kRed);
    gfxSpriteNodeDesc centred = sprite(size, kBlue, moved);
    geometry->drawSprite(&topLeft);
    // Unlike drawSprite(), this one centres: 20 x 10 at (100, 200) covers x 90 to 110 and y 195 to
    // 205, and the pixels read below lie just inside and just outside that.
    geometry->drawSpriteAlt(&centred);
    EXPECT_EQ("4 4", geometry->batches());
    ASSERT_EQ(1, geometry->flush());
    EXPECT_EQ("255 0 0", rgb(1, 1));
    EXPECT_EQ("255 0 0", rgb(18, 8));
    EXPECT_EQ("0 0 0", rgb(22, 5));
    EXPECT_EQ("0 0 0", rgb(5, 12));
    // Centred on its transform's origin.
    EXPECT_EQ("0 0 255", rgb(91, 196));
    EXPECT_EQ("0 0 255", rgb(108, 203));
    EXPECT_EQ("0 0 0", rgb(112, 200));
    EXPECT_EQ("0 0 0", rgb(100, 207));
}

TEST_F(GlesGeometry, TexturedBatchesBindThroughTheCache)
{
    const uint8_t yellow[4] = {255, 255, 0, 255};
    gfxTexture2d_OGL_ES1* texture = acquireTexture(writeImage("yellow.tga", 2, 2, yellow));
    ASSERT_NE(nullptr, texture);
    beginFrame();
    const float size[2] = {10, 10};
    float at[2][16];
    for (int i = 0; i < 2; ++i) {
        std::memcpy(at[i], kIdentity, sizeof(at[i]));
        at[i][12] = 20.0f * i;
    }
    const float white[4] = {1, 1, 1, 1};
    gfxSpriteNodeDesc a = sprite(size, white, at[0]), b = sprite(size, white, at[1]);
    a.texture = b.texture = texture;
    geometry->drawSprite(&a);
    geometry->drawSprite(&b);
    ASSERT_EQ(1, geometry->flush());
    // Asked of both the cache and GL, since a cache that disagreed with GL would make a later bind
    // go wrong.
    EXPECT_EQ(texture->glNames()[0], oglGetStateCache().boundTextures[0]);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(texture->glNames()[0]), bound);
    EXPECT_EQ("255 255 0", rgb(5, 5));
    EXPECT_EQ("255 255 0", rgb(25, 5));

    // An untextured batch unbinds and forgets.
    gfxSpriteNodeDesc plain = sprite(size, white, at[1]);
    geometry->drawSprite(&plain);
    ASSERT_EQ(1, geometry->flush());
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    EXPECT_EQ(0u, oglGetStateCache().boundTextures[0]);
}

TEST_F(GlesGeometry, FrameListWritesOneStripOfItsVisibleCells)
{
    gfxFrameListEntry entries[5] = {
        entry(0, 0, 0), entry(0, 20, -1), entry(30, 0, 2), entry(60, 0, -1), entry(100, 40, 1)};
    gfxFrameListNodeDesc desc = frameList(entries, 5);
    beginFrame();
    geometry->drawFrameList(&desc);
    // Two of the five cells are hidden. The three left take 3 x 4 vertices plus 2 for each of the
    // two joins, 12 + 4 = 16.
    EXPECT_EQ("16", geometry->batches());
    // Cells joined by repeating the last vertex of one and the first of the next.
    const float* v = geometry->vertex(0);
    EXPECT_EQ(0.0f, v[0]);
    EXPECT_EQ(8.0f, v[1]);  // A: left bottom
    // 36 bytes are the nine floats of a whole vertex. Repeating both ends gives triangles without
    // area, so nothing shows between the cells.
    EXPECT_EQ(0, std::memcmp(geometry->vertex(3), geometry->vertex(4), 36));  // D repeated
    EXPECT_EQ(0, std::memcmp(geometry->vertex(5), geometry->vertex(6), 36));  // A repeated
    EXPECT_EQ(30.0f, geometry->vertex(5)[0]);
    EXPECT_EQ(30.0f + 24.0f, geometry->vertex(9)[0]);  // sub-animation 2 is 24 pixels wide
    // The draw writes the sub-animation it resolved back into the entry, so entries must be
    // writable.
    EXPECT_EQ(2, entries[2].cachedSubAnim);
    ASSERT_EQ(1, geometry->flush());
    EXPECT_EQ("0 255 0", rgb(4, 4));
    EXPECT_EQ("0 255 0", rgb(52, 4));
    EXPECT_EQ("0 0 0", rgb(4, 24));  // the hidden cell
    EXPECT_EQ("0 255 0", rgb(114, 44));

    // A new frame of the node refreshes every cell: all share its clock.
    art.frames[0][1].pixelSize[0] = 40.0f;
    // Set by hand so that sprite and animation match and only the frame differs: that alone has to
    // refresh the cells.
    desc.cachedSprite = desc.sprite;
    desc.cachedAnim = desc.anim;
    desc.cachedFrame = desc.frame;
    desc.frame = 1;
    geometry->drawFrameList(&desc);
    EXPECT_EQ(40.0f, geometry->vertex(2)[0]);
}

TEST_F(GlesGeometry, ElementsThatDoNotFitGoToTheNextFlush)
{
    gfxFrameListEntry entries[3] = {entry(0, 0, 0), entry(10, 0, 0), entry(20, 0, 0)};
    gfxFrameListNodeDesc desc = frameList(entries, 3);
    geometry->fill(9);
    geometry->drawFrameList(&desc);
    // One quad in 9, one more in the 5 left, then a flush and the third.
    ASSERT_EQ(1u, geometry->flushes.size());
    // Two cells joined need 4 + 2 + 4 = 10 vertices, one more than the 9 free, so the first goes
    // alone. The 5 left take the second, and the last 1 is too few for the third.
    EXPECT_EQ("9991 4 4", geometry->flushes[0]);
    EXPECT_EQ("4", geometry->batches());
    EXPECT_EQ(0, geometry->firstBatch()->firstVertex);
    ASSERT_EQ(1, geometry->flush());

    struct Case {
        const char* what;
        int left;
    };
    gfxLineSegment segment = {};
    gfxLineListNodeDesc lines = {};
    lines.type = GFX_NODE_LINES;
    lines.count = 1;
    lines.lines = &segment;
    gfxCircle circle = {10, 10, 0, 5};
    gfxCircleListNodeDesc circles = {};
    circles.type = GFX_NODE_CIRCLES;
    circles.count = 1;
    circles.circles = &circle;
    gfxFrameListEntry one = entry(0, 0, 0);
    gfxFrameListNodeDesc quad = frameList(&one, 1);
    const float size[2] = {4, 4};
    gfxSpriteNodeDesc single = sprite(size, kRed);
    // Each count is one short of what the element needs: 4 for a quad or sprite, 2 for a line, 32
    // for a circle. The early flush must therefore hold the filler alone, and the element must
    // start at vertex 0 of the next buffer.
    for (const Case& c : {Case {"quad", 3}, Case {"sprite", 3}, Case {"line", 1}, Case {"circle", 31}}) {
        geometry->flushes.clear();
        geometry->fill(c.left);
        const std::string what = c.what;
        if (what == "quad")
            geometry->drawFrameList(&quad);
        else if (what == "sprite")
            geometry->drawSprite(&single);
        else if (what == "line")
            geometry->drawLines(&lines);
        else
            geometry->drawCircles(&circles);
        ASSERT_EQ(1u, geometry->flushes.size()) << c.what;
        EXPECT_EQ(std::to_string(10000 - c.left), geometry->flushes[0]) << c.what;
        ASSERT_NE(nullptr, geometry->firstBatch()) << c.what;
        EXPECT_EQ(0, geometry->firstBatch()->firstVertex) << c.what;
        // Empties the buffer again, which the fill() of the next round relies on.
        ASSERT_EQ(1, geometry->flush());
    }
}

TEST_F(GlesGeometry, FlushWithoutBatchesKeepsTheBuffer)
{
    const int current = geometry->currentBuffer();
    EXPECT_EQ(0, geometry->flush());
    EXPECT_EQ(current, geometry->currentBuffer());
    const float size[2] = {4, 4};
    gfxSpriteNodeDesc single = sprite(size, kRed);
    geometry->drawSprite(&single);
    EXPECT_EQ(1, geometry->flush());
    // The two buffers take turns, 0 and 1, but only when something was flushed.
    EXPECT_EQ(current ^ 1, geometry->currentBuffer());
    EXPECT_EQ(nullptr, geometry->firstBatch());
    EXPECT_EQ(gfxGeometryDynamic::VERTEX_CAPACITY, geometry->freeVertices());
}

TEST_F(GlesGeometry, TextDrawsEachRunWithItsGlyphColoursAndSlant)
{
    const float glyphSize[2] = {10, 20};
    gfxGlyphRecord glyphs[3] = {};
    const float* colours[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        glyphs[i].x = 10.0f + 40.0f * i;
        glyphs[i].y = 100.0f;
        std::memcpy(glyphs[i].colour, colours[i], sizeof(glyphs[i].colour));
        glyphs[i].scale = 1.0f;
        glyphs[i].framePixelSize = glyphSize;
        glyphs[i].frameRect = kFullRect;
    }
    // Runs: {0, 1} and {2}; the second glyph is slanted.
    glyphs[0].groupCount = 2;
    // The links run through all three glyphs; groupCount in the first glyph of a run says where
    // that run ends and the next begins.
    glyphs[0].groupLink = &glyphs[1];
    glyphs[1].groupLink = &glyphs[2];
    glyphs[1].flags = 1;
    glyphs[2].groupCount = 1;
    gfxTextNodeDesc desc = {};
    desc.type = GFX_NODE_TEXT;
    desc.blendMode = &kBlend;
    desc.groups = glyphs;
    beginFrame();
    geometry->drawText(&desc);
    // Each run is a batch of its own: two glyphs joined make 4 + 2 + 4 = 10 vertices, the single
    // one 4.
    EXPECT_EQ("10 4", geometry->batches());
    // Glyph 1: vertices 6..9 are A B C D; its top corners lean 0.33 x 20 to the right.
    EXPECT_FLOAT_EQ(50.0f, geometry->vertex(6)[0]);
    EXPECT_FLOAT_EQ(50.0f + 6.6f, geometry->vertex(7)[0]);
    EXPECT_FLOAT_EQ(60.0f, geometry->vertex(8)[0]);
    EXPECT_FLOAT_EQ(60.0f + 6.6f, geometry->vertex(9)[0]);
    ASSERT_EQ(1, geometry->flush());
    EXPECT_EQ("255 0 0", rgb(15, 110));
    EXPECT_EQ("0 255 0", rgb(59, 102));  // only the slant reaches here at the top
    // Two rows below the top the lean is 0.33 x 18, about 5.9, so the left edge is near 56 and
    // pixel 52 is bare, though an upright glyph would cover it.
    EXPECT_EQ("0 0 0", rgb(52, 102));
    EXPECT_EQ("0 0 255", rgb(95, 110));

    // A run head that counts no glyph ends the text instead of spinning on it.
    glyphs[0].groupCount = 0;
    geometry->drawText(&desc);
    // The text ends at the empty head, so the run of glyph 2 is not drawn either.
    EXPECT_EQ(nullptr, geometry->firstBatch());
}

TEST_F(GlesGeometry, ParticlesTurnAboutTheirCentres)
{
    gfxParticleRecord particles[2] = {};
    for (gfxParticleRecord& p : particles) {
        p.scale = 2.0f;
        p.subAnim = 0;
        p.frame = 1;  // 16 x 8 pixels
        p.cachedSubAnim = p.cachedFrame = -1;
        std::memcpy(p.colour, kBlue, sizeof(p.colour));
    }
    particles[0].position[0] = 50.0f;
    particles[0].position[1] = 50.0f;
    particles[1].position[0] = 150.0f;
    particles[1].position[1] = 50.0f;
    particles[1].rotation[2] = static_cast<float>(M_PI / 2);
    particles[0].next = &particles[1];
    gfxParticleNodeDesc desc = {};
    desc.type = GFX_NODE_PARTICLES;
    desc.sprite = 0;
    desc.anim = 0;
    desc.cachedSprite = desc.cachedAnim = -1;
    desc.blendMode = GFX_BLEND_BLEND;
    desc.firstParticle = particles;
    desc.resolvedSprite = &art.sprite;
    // The node's position is added to each particle's: (50, 50) becomes (50, 150).
    desc.relative = 1;
    desc.position[1] = 100.0f;
    beginFrame();
    geometry->drawParticles(&desc);
    EXPECT_EQ("10", geometry->batches());
    // Angle 0: 32 x 16 centred on (50, 150); A is left bottom.
    EXPECT_FLOAT_EQ(34.0f, geometry->vertex(0)[0]);
    EXPECT_FLOAT_EQ(158.0f, geometry->vertex(0)[1]);
    EXPECT_FLOAT_EQ(66.0f, geometry->vertex(3)[0]);
    EXPECT_FLOAT_EQ(142.0f, geometry->vertex(3)[1]);
    // A quarter turn: A = p + (hy, hx).
    EXPECT_NEAR(158.0f, geometry->vertex(6)[0], 1e-4f);
    EXPECT_NEAR(166.0f, geometry->vertex(6)[1], 1e-4f);
    ASSERT_EQ(1, geometry->flush());
    EXPECT_EQ("0 0 255", rgb(36, 150));
    EXPECT_EQ("0 0 0", rgb(50, 162));
    EXPECT_EQ("0 0 255", rgb(150, 164));  // taller than wide once turned
    EXPECT_EQ("0 0 0", rgb(136, 150));
}

TEST_F(GlesGeometry, LinesAndCirclesDrawTintedLineBatches)
{
    gfxLineSegment segments[2] = {{{10, 20, 0}, {200, 20, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {{10, 60, 0}, {200, 60, 0}, {1, 0.5f, 1, 1}, {1, 0.5f, 1, 1}}};
    const float tint[4] = {0, 1, 1, 1};
    gfxLineListNodeDesc lines = {};
    lines.type = GFX_NODE_LINES;
    lines.count = 2;
    lines.lines = segments;
    lines.tint = tint;
    gfxCircle circles[1] = {{100, 200, 0, 50}};
    gfxCircleListNodeDesc circleList = {};
    circleList.type = GFX_NODE_CIRCLES;
    circleList.count = 1;
    circleList.circles = circles;
    circleList.colour = kRed;
    beginFrame();
    geometry->drawLines(&lines);
    geometry->drawCircles(&circleList);
    // Two segments make 4 vertices, and a circle is 16 segments of 2, so 32. Lines are not joined
    // into strips.
    EXPECT_EQ("4 32", geometry->batches());
    EXPECT_EQ(OGL_LINES, geometry->firstBatch()->primitive);
    EXPECT_EQ(nullptr, geometry->firstBatch()->blendMode);
    EXPECT_FLOAT_EQ(0.5f, geometry->vertex(2)[4]);  // green 0.5 x tint 1
    EXPECT_FLOAT_EQ(0.0f, geometry->vertex(2)[3]);  // red 1 x tint 0
    // Segment 1 starts at angle 0, segment 4 ends at a quarter turn.
    EXPECT_FLOAT_EQ(150.0f, geometry->vertex(4)[0]);
    EXPECT_FLOAT_EQ(200.0f, geometry->vertex(4)[1]);
    // Each segment spans 22.5 degrees, so the fourth ends at 90, which is straight down at (100,
    // 250) as y grows downwards.
    EXPECT_NEAR(100.0f, geometry->vertex(4 + 7)[0], 1e-3f);
    EXPECT_NEAR(250.0f, geometry->vertex(4 + 7)[1], 1e-3f);
    EXPECT_EQ(0, std::memcmp(geometry->vertex(5), geometry->vertex(6), 36));  // segments meet
    gfxRenderStats stats = {};
    renderer->setStats(&stats);
    ASSERT_EQ(1, geometry->flush());
    // stats is a local, so the renderer must let go of it before the test returns.
    renderer->setStats(nullptr);
    // 2 segments and 16 from the circle; the vertices are 4 + 32 = 36.
    EXPECT_EQ(18, stats.lines);
    EXPECT_EQ(36, stats.vertices);
    EXPECT_EQ("0 255 255", rgb(100, 20));
    const std::array<int, 4> half = pixel(100, 60);
    EXPECT_EQ(0, half[0]);
    EXPECT_NEAR(128, half[1], 1);
    EXPECT_EQ(255, half[2]);
    // The rightmost point of the circle lies on a pixel edge.
    EXPECT_TRUE(rgb(150, 200) == "255 0 0" || rgb(149, 200) == "255 0 0") << rgb(149, 200);
    EXPECT_EQ("0 0 0", rgb(100, 200));  // circles are outlines
}

TEST_F(GlesGeometry, ConsecutiveClippedBatchesKeepTheScissorTest)
{
    view.setOrientation(pg::GLView::LANDSCAPE_RIGHT);
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
    gfxTexture2d_OGL_ES1* t1 = acquireTexture(writeImage("red.tga", 2, 2, red));
    gfxTexture2d_OGL_ES1* t2 = acquireTexture(writeImage("green.tga", 2, 2, green));
    gfxTexture2d_OGL_ES1* t3 = acquireTexture(writeImage("blue.tga", 2, 2, blue));
    ASSERT_TRUE(t1 && t2 && t3);
    const float size[2] = {WIDTH, HEIGHT};
    const float clip[4] = {0, 0, WIDTH, HEIGHT / 2.0f};
    const float colour[4] = {1, 1, 1, 1};
    const uint32_t add = GFX_BLEND_ADD;
    gfxSpriteNodeDesc a = sprite(size, colour), b = sprite(size, colour), c = sprite(size, colour);
    a.texture = t1;
    b.texture = t2;
    c.texture = t3;
    a.clipRect = b.clipRect = clip;
    // Adding makes each layer show in the sum, and an added draw over the whole view does not hide
    // the ones before it.
    b.blendMode = c.blendMode = &add;
    beginFrame();
    geometry->drawSprite(&a);
    geometry->drawSprite(&b);
    geometry->drawSprite(&c);
    ASSERT_EQ(1, geometry->flush());
    // The clipped batches cover the top half of the turned view (the left
    // of the portrait framebuffer); the last one, unclipped, all of it.
    EXPECT_EQ("255 255 255", rgb(10, 240));
    // Had the second clipped batch lost the scissor, green would show here as well; had the third
    // kept it, this would be black.
    EXPECT_EQ("0 0 255", rgb(300, 240));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

}  // namespace
