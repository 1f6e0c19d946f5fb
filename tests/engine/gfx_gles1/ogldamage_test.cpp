// Which pixels of a frame can differ from the frame before: the boxes of
// what changed, as few disjoint rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/gfx_gles1/ogldamage.h"
#include "engine/gfx_gles1/oglutil.h"

namespace {

typedef oglFrameDamage::Rect Rect;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Pixels as view units: x and y from 0..100 onto clip space.
const float kView[16] = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
const int32_t kViewport[4] = {0, 0, 100, 100};
const uint32_t kBlend = GFX_BLEND_BLEND;

bool overlaps(const Rect& a, const Rect& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool covers(const std::vector<Rect>& rects, int x, int y)
{
    for (const Rect& r : rects)
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
            return true;
    return false;
}

// One frame's batches: strips of quads of 10 x 10 pixels at the corners given.
struct Frame {
    void quads(const std::vector<std::pair<float, float>>& corners, const float* colour)
    {
        gfxGeometryBatch batch = {};
        batch.primitive = OGL_TRIANGLE_STRIP;
        batch.firstVertex = static_cast<int32_t>(vertices.size() / 9);
        batch.blendMode = &kBlend;
        for (size_t q = 0; q < corners.size(); ++q) {
            const float x = corners[q].first, y = corners[q].second;
            const float at[4][2] = {{x, y}, {x, y + 10}, {x + 10, y}, {x + 10, y + 10}};
            // Quads after the first are joined by repeating a vertex of each.
            if (q > 0) {
                put(vertices.data() + vertices.size() - 9);
                put(at[0][0], at[0][1], colour);
            }
            for (const auto& p : at)
                put(p[0], p[1], colour);
        }
        batch.vertexCount = static_cast<int32_t>(vertices.size() / 9) - batch.firstVertex;
        batches.push_back(batch);
    }
    void put(float x, float y, const float* colour)
    {
        const float v[9] = {x, y, 0, colour[0], colour[1], colour[2], colour[3], 0, 0};
        vertices.insert(vertices.end(), v, v + 9);
    }
    void put(const float* v)
    {
        const std::vector<float> copy(v, v + 9);
        vertices.insert(vertices.end(), copy.begin(), copy.end());
    }
    void recordInto(oglFrameDamage& damage)
    {
        for (size_t i = 0; i + 1 < batches.size(); ++i)
            batches[i].next = &batches[i + 1];
        damage.begin(GFX_BLEND_BLEND);
        const int32_t viewRect[4] = {0, 0, 100, 100};
        damage.record(batches.empty() ? nullptr : batches.data(), vertices.data(), kView, kViewport, viewRect);
    }
    std::vector<gfxGeometryBatch> batches;
    std::vector<float> vertices;
};

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};

TEST(oglFrameDamage, CoverMakesFewDisjointRectanglesInsideTheScreen)
{
    std::vector<Rect> boxes;
    for (int i = 0; i < 40; ++i)
        boxes.push_back({i * 23 % 500, i * 37 % 300, i * 23 % 500 + 5 + i % 7, i * 37 % 300 + 9});
    boxes.push_back({-20, -20, 3, 3});
    boxes.push_back({590, 390, 700, 700});
    const std::vector<Rect> rects = oglFrameDamage::cover(boxes, 600, 400, 16);
    ASSERT_FALSE(rects.empty());
    EXPECT_LE(rects.size(), size_t(oglFrameDamage::MAX_RECTS));
    for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_GE(rects[i].x0, 0);
        EXPECT_GE(rects[i].y0, 0);
        EXPECT_LE(rects[i].x1, 600);
        EXPECT_LE(rects[i].y1, 400);
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(overlaps(rects[i], rects[j])) << i << " and " << j;
    }
    // Every pixel of every box (with its rim) on the screen is covered.
    for (const Rect& b : boxes)
        for (int y = std::max(0, b.y0 - 1); y < std::min(400, b.y1 + 1); ++y)
            for (int x = std::max(0, b.x0 - 1); x < std::min(600, b.x1 + 1); ++x)
                ASSERT_TRUE(covers(rects, x, y)) << x << "," << y;
}

// Small changes spread over the screen (sparkles) stay small: a cell or
// two each, not the rectangles around groups of them; so many that their
// passes would cost more are covered by coarser cells, still every pixel.
TEST(oglFrameDamage, ScatteredBoxesStaySmallAndTooManyAreCoarsened)
{
    struct Case {
        int boxes;
        int64_t mostArea;  // of the rectangles together
    };
    for (const Case& c : {Case {30, 30 * 32 * 32}, Case {3000, int64_t(1024) * 1024}}) {
        SCOPED_TRACE(c.boxes);
        std::vector<Rect> boxes;
        for (int i = 0; i < c.boxes; ++i) {
            const int x = 8 + i * 211 % 1000, y = 8 + i * 379 % 1000;
            boxes.push_back({x, y, x + 4, y + 4});
        }
        const std::vector<Rect> rects = oglFrameDamage::cover(boxes, 1024, 1024, 16);
        ASSERT_LE(rects.size(), size_t(oglFrameDamage::MAX_RECTS));
        int64_t total = 0;
        for (size_t i = 0; i < rects.size(); ++i) {
            total += int64_t(rects[i].x1 - rects[i].x0) * (rects[i].y1 - rects[i].y0);
            for (size_t j = i + 1; j < rects.size(); ++j)
                ASSERT_FALSE(overlaps(rects[i], rects[j])) << i << " and " << j;
        }
        EXPECT_LE(total, c.mostArea);
        for (const Rect& b : boxes)
            for (int y = b.y0 - 1; y < b.y1 + 1; ++y)
                for (int x = b.x0 - 1; x < b.x1 + 1; ++x)
                    ASSERT_TRUE(covers(rects, x, y)) << x << "," << y;
    }
}

TEST(oglFrameDamage, OnlyWhatMovedOrChangedIsDrawnAgain)
{
    oglFrameDamage damage;
    Frame before;
    before.quads({{10, 10}, {50, 50}, {80, 20}}, kRed);
    before.recordInto(damage);
    EXPECT_FALSE(damage.plan(true, 100, 100)) << "the first frame has nothing to compare with";

    // The middle quad moves: its old and new places, not the others.
    Frame moved;
    moved.quads({{10, 10}, {50, 70}, {80, 20}}, kRed);
    moved.recordInto(damage);
    ASSERT_TRUE(damage.plan(true, 100, 100));
    const std::vector<Rect>& rects = damage.rects();
    EXPECT_TRUE(covers(rects, 55, 55));
    EXPECT_TRUE(covers(rects, 55, 75));
    EXPECT_FALSE(covers(rects, 15, 15));
    EXPECT_FALSE(covers(rects, 85, 25));

    // Nothing changed: nothing to draw.
    Frame same = moved;
    same.recordInto(damage);
    ASSERT_TRUE(damage.plan(true, 100, 100));
    EXPECT_TRUE(damage.rects().empty());

    // A new colour for the last quad only.
    Frame recoloured = moved;
    for (size_t v = recoloured.vertices.size() - 4 * 9; v < recoloured.vertices.size(); v += 9)
        std::memcpy(&recoloured.vertices[v + 3], kGreen, sizeof(kGreen));
    recoloured.recordInto(damage);
    ASSERT_TRUE(damage.plan(true, 100, 100));
    EXPECT_TRUE(covers(damage.rects(), 85, 25));
    EXPECT_FALSE(covers(damage.rects(), 15, 15));
}

// A strip that gains or loses quads (particles born or gone) is still
// compared quad by quad: the place of a quad that went or came is drawn
// again, a quad that stayed where it was is not.
TEST(oglFrameDamage, AQuadThatGoesOrComesIsDrawnAgainOnlyWhereItWas)
{
    typedef std::vector<std::pair<float, float>> Quads;
    struct Case {
        const char* what;
        Quads before, now;
        int changedX, changedY;  // where it went or came
        int keptX, keptY;  // a quad that stayed
    };
    const std::vector<Case> cases = {
        {"the last goes", {{10, 10}, {50, 50}, {80, 20}}, {{10, 10}, {50, 50}}, 85, 25, 15, 15},
        {"the last comes", {{10, 10}, {50, 50}}, {{10, 10}, {50, 50}, {80, 20}}, 85, 25, 15, 15},
        {"the first goes", {{10, 80}, {10, 10}, {50, 50}}, {{10, 10}, {50, 50}}, 15, 85, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oglFrameDamage damage;
        Frame before, now;
        before.quads(c.before, kRed);
        before.recordInto(damage);
        damage.plan(true, 100, 100);
        now.quads(c.now, kRed);
        now.recordInto(damage);
        ASSERT_TRUE(damage.plan(true, 100, 100));
        EXPECT_TRUE(covers(damage.rects(), c.changedX, c.changedY));
        if (c.keptX >= 0) {
            EXPECT_FALSE(covers(damage.rects(), c.keptX, c.keptY));
        }
    }
}

TEST(oglFrameDamage, DrawsEverythingWhenItCannotTellOrMostChanged)
{
    oglFrameDamage damage;
    Frame a;
    a.quads({{10, 10}}, kRed);
    a.recordInto(damage);
    damage.plan(true, 100, 100);
    Frame b = a;
    b.recordInto(damage);
    EXPECT_FALSE(damage.plan(false, 100, 100)) << "not comparable";
    b.recordInto(damage);
    damage.forget();
    EXPECT_FALSE(damage.plan(true, 100, 100)) << "the last frame was not drawn as recorded";

    // A quad over most of the screen moves.
    Frame big;
    big.quads({{0, 0}}, kRed);
    for (size_t i = 0; i < big.vertices.size(); i += 9)
        big.vertices[i] *= 7.0f, big.vertices[i + 1] *= 7.0f;
    big.recordInto(damage);
    damage.plan(true, 100, 100);
    Frame shifted = big;
    for (size_t i = 0; i < shifted.vertices.size(); i += 9)
        shifted.vertices[i] += 5.0f;
    shifted.recordInto(damage);
    EXPECT_FALSE(damage.plan(true, 100, 100));
    EXPECT_FALSE(damage.limited());
}

}  // namespace
