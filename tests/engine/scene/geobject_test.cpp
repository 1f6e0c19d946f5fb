/*
 * Checks how placed scene objects build their matrices and how a visual object manages its slots.
 * The matrix tests load or create objects, run update() and push a point through worldMatrix(), so
 * they compare positions and not sixteen separate numbers. The slot tests need a graphics driver
 * and a font, which GameObjectVisualTest sets up; slots are allocated first, then created by
 * index, and have scene nodes once the owner is attached. The text tests read the glyph records
 * that setText() leaves in the slot's description.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/scene/geobject.h"
#include "engine/scene/geobjectvisual.h"
#include "engine/scene/objscenelayer.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/gfx/spriteart.h"
#include "tests/engine/scene/scenegraphfixture.h"

namespace {

// p * M for a row vector.
std::vector<float> apply(const float* m, float x, float y, float z)
{
    std::vector<float> out(3);
    for (int c = 0; c < 3; ++c)
        out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
    return out;
}

// The tolerance is absolute, because the float sine and cosine of a quarter turn do not come out
// as exact ones and zeros.
void expectNear(const std::vector<float>& got, float x, float y, float z)
{
    EXPECT_NEAR(x, got[0], 1e-5f);
    EXPECT_NEAR(y, got[1], 1e-5f);
    EXPECT_NEAR(z, got[2], 1e-5f);
}

}  // namespace

// ---- matrices ----

using GameObjectTest = SceneTest;

TEST_F(GameObjectTest, PropertiesBuildTheLocalMatrixForRowVectors)
{
    // The third case fixes the order of the parts: scale comes before translation, so x = 1
    // becomes 1 * 2 + 10 = 12, where the other order would give 22.
    const struct {
        const char* text;
        float in[3];
        float out[3];
    } cases[] = {
        {"rot = [ 0.0, 0.0, 1.5707964 ]\n", {1, 0, 0}, {0, 1, 0}},
        {"rot = [ 0.0, 1.5707964, 0.0 ]\n", {1, 0, 0}, {0, 0, 1}},
        {"scale = [ 2.0, 2.0, 2.0 ]\npos = [ 10.0, 0.0, 0.0 ]\n", {1, 0, 0}, {12, 0, 0}},
        {"pos = [ 1.0, 2.0, 3.0 ]\n", {0, 0, 0}, {1, 2, 3}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // One file per case: documents are cached by name.
        const std::string path =
            writeFile("o" + std::to_string(n++) + ".obj", std::string("geObject O\n{\n") + c.text + "}\n");
        Object* loaded = Object::load(path.c_str(), nullptr, 0, nullptr);
        ASSERT_NE(nullptr, loaded) << c.text;
        ASSERT_TRUE(loaded->getType()->isA(&geObject::s_type));
        geObject* o = static_cast<geObject*>(loaded);
        // Loading ran a frame; a property write marks the matrix dirty again.
        EXPECT_EQ(0, o->matrixFlags() & geObject::LOCAL_DIRTY);
        // Writing back the scale it already has is enough to set the flag, and it leaves the
        // expected point as it was.
        o->setScale(o->scale()[0], o->scale()[1], o->scale()[2]);
        EXPECT_NE(0, o->matrixFlags() & geObject::LOCAL_DIRTY);
        o->update(0.0f);
        EXPECT_EQ(0, o->matrixFlags() & geObject::LOCAL_DIRTY);
        // The object has no parent, so its world matrix shows the local one.
        expectNear(apply(o->worldMatrix(), c.in[0], c.in[1], c.in[2]), c.out[0], c.out[1], c.out[2]);
        delete o;
    }
}

TEST_F(GameObjectTest, WorldMatricesComposeThroughPlainSceneObjectsWithinOneFrame)
{
    geObject outer;
    outer.setPosition(100.0f, 0.0f, 0.0f);
    // An object without a placement between two that have one: inner has to look past it to find
    // outer's matrix.
    objScene* plain = static_cast<objScene*>(Object::create("Plain", "objScene", 0, 1, &outer));
    geObject* inner = static_cast<geObject*>(Object::create("Inner", "geObject", 0, 1, plain));
    ASSERT_NE(nullptr, inner);
    inner->setPosition(0.0f, 5.0f, 0.0f);
    outer.update(0.1f);
    expectNear(apply(inner->worldMatrix(), 0, 0, 0), 100, 5, 0);
    // Compares addresses, so inner must refer to outer's own matrix and not to an equal copy.
    EXPECT_EQ(outer.worldMatrix(), inner->getParentWorldMatrix()) << "the plain object is passed through";

    outer.setPosition(-50.0f, 0.0f, 0.0f);
    outer.update(0.1f);
    // A change reaches the child in the same frame.
    expectNear(apply(inner->worldMatrix(), 0, 0, 0), -50, 5, 0);

    objScene lonely;
    geObject* orphan = static_cast<geObject*>(Object::create("O", "geObject", 0, 1, &lonely));
    orphan->setPosition(1.0f, 1.0f, 0.0f);
    lonely.update(0.1f);
    // No placed ancestor: the identity.
    expectNear(apply(orphan->worldMatrix(), 0, 0, 0), 1, 1, 0);
    // The children came from Object::create while their parents are locals, so they are deleted
    // before the parents go out of scope.
    outer.deleteChildren();
    lonely.deleteChildren();
}

// ---- visual slots ----

class GameObjectVisualTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        RecordingDriver::get().imageTextures = true;
        for (char c : {'a', 'b', 'c'})
            m_font.addGlyph(c, 10.0f);
        m_font.addGlyph('W', 30.0f);
        ASSERT_NE(-1, m_font.load(m_dir, "font"));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the font goes while the graphics fixture it was loaded under is
        // still up.
        m_font.art.release();
        SceneGraphTest::TearDown();
    }

    // A text slot on the test font.
    void textSlot(geObjectVisual& v, int i)
    {
        ASSERT_EQ(1, v.createTextVisual(i, "Text", nullptr, nullptr, v.worldMatrix(), m_white, &m_blend));
        *v.fontRef(i) = gfxFontRef {-1, 0};
        v.fontRef(i)->font = m_font.art.handle;
    }

    // A font of one animation: 'a' 'b' 'c' 10 units wide, 'W' 30, line height 20.
    tsSpriteSheet m_font {10.0f, 20.0f};
    // Slots are given the colour and the blend mode by pointer; as fixture members both outlive
    // the visuals local to a test body.
    float m_white[4] = {1, 1, 1, 1};
    uint32_t m_blend = geObjectVisual::BLEND_BLEND;
};

TEST_F(GameObjectVisualTest, SlotsLandInTheirLayerOrFollowThePreviousSlot)
{
    tsLayerOwner owner;
    objSceneLayer* top = static_cast<objSceneLayer*>(Object::create("Top", "objSceneLayer", 0, 1, &owner));
    geObjectVisual* v = static_cast<geObjectVisual*>(Object::create("V", "geObjectVisual", 0, 1, &owner));
    ASSERT_NE(nullptr, top);
    ASSERT_NE(nullptr, v);
    // Slots 0 to 2 have to exist before the create calls below fill them by index.
    ASSERT_EQ(1, v->allocVisuals(3));
    v->createSpriteVisual(0, "A", "Top", nullptr, v->worldMatrix(), m_white, &m_blend, 0);
    v->createSpriteVisual(1, "B", nullptr, nullptr, v->worldMatrix(), m_white, &m_blend, 1);
    // No layer again, but this time an owner is passed; the slot is still expected under Top, like
    // the one before it.
    v->createCircleVisual(2, "C", nullptr, &owner, v->worldMatrix(), m_white, 2);
    // v is not attached directly: attaching the owner gives it and its slots their nodes.
    ASSERT_EQ(1, owner.attachSceneNodes(-1));

    gfxSubsystem* gfx = &m_gfx;
    EXPECT_EQ(top->getSceneNode(), gfx->getSceneNodeParent(v->slot(0)->node));
    EXPECT_EQ(top->getSceneNode(), gfx->getSceneNodeParent(v->slot(1)->node)) << "no layer: where the last went";
    EXPECT_EQ(top->getSceneNode(), gfx->getSceneNodeParent(v->slot(2)->node));
    EXPECT_EQ(owner.getSceneNode(), gfx->getSceneNodeParent(v->getSceneNode())) << "its own node groups only";
    EXPECT_EQ(static_cast<uint32_t>(GFX_NODE_SPRITE_ALT), v->slot(1)->desc->type) << "centred sprite";

    v->setVisualFlags(-1, geObjectVisual::SLOT_VISIBLE, 0);  // nothing to do
    // Hides slot 0 alone: its live node loses the visible bit at once, without a new attach, and
    // slot 1 stays shown.
    v->setVisualFlags(0, geObjectVisual::SLOT_VISIBLE, 0);
    EXPECT_EQ(0, nodeFlags(v->slot(0)->node) & GFX_NODE_VISIBLE);
    EXPECT_EQ(0, v->isVisualShown(0));
    EXPECT_EQ(1, v->isVisualShown(1));

    const int before = liveNodes();
    v->detachSceneNodes();
    EXPECT_EQ(before - 4, liveNodes()) << "three slot nodes and its own";
    EXPECT_EQ(-1, v->slot(0)->node);
    owner.detachSceneNodes();
    owner.deleteChildren();
}

TEST_F(GameObjectVisualTest, TextIsLaidOutOnceUnlessForcedAndJustifiedPerLine)
{
    geObjectVisual v;
    ASSERT_EQ(1, v.allocVisuals(1));
    textSlot(v, 0);
    EXPECT_EQ(0, v.isVisualShown(0)) << "a text slot is hidden until it has text";

    // Size 0 keeps the font's own scale, justify 1 centres each line, and the last 0 does not
    // force a new layout.
    ASSERT_EQ(1, v.setText(0, nullptr, 100.0f, 50.0f, 0.0f, 1, "ab\nc", 0));
    gfxTextNodeDesc* d = v.textDesc(0);
    ASSERT_NE(nullptr, d->glyphs);
    EXPECT_EQ(1, v.isVisualShown(0));
    // The line break has a record of its own, so "c" is glyph 3 and not glyph 2.
    EXPECT_EQ(4, d->charCount);
    // "ab" is 20 wide, centred on 100; "c" is 10 wide, one line height lower.
    EXPECT_FLOAT_EQ(90.0f, d->glyphs[0].x);
    EXPECT_FLOAT_EQ(100.0f, d->glyphs[1].x);
    EXPECT_FLOAT_EQ(50.0f, d->glyphs[1].y);
    EXPECT_FLOAT_EQ(95.0f, d->glyphs[3].x);
    EXPECT_FLOAT_EQ(70.0f, d->glyphs[3].y);

    gfxGlyphRecord* first = d->glyphs;
    // Cleared by hand, so that the next two calls show whether they set it again.
    d->relayout = 0;
    // Only the position differs from the first call, and that alone does not trigger a layout.
    ASSERT_EQ(1, v.setText(0, nullptr, 0.0f, 0.0f, 0.0f, 1, "ab\nc", 0));
    EXPECT_EQ(first, d->glyphs) << "the same text is not laid out again";
    EXPECT_EQ(0, d->relayout);
    ASSERT_EQ(1, v.setText(0, nullptr, 0.0f, 0.0f, 0.0f, 1, "ab\nc", 1));
    EXPECT_EQ(1, d->relayout) << "forced";
    // The forced call has taken over x = 0: "ab" is 20 wide, so centring starts it at -10.
    EXPECT_FLOAT_EQ(-10.0f, d->glyphs[0].x);

    // "Wab" is 30 + 10 + 10 = 50 wide. Justify 0 ends the line at x, so it starts at -50; justify
    // 2 starts it at x. The size is a line height: 40 over the font's 20 gives scale 2, which
    // doubles the width and moves the start to -100.
    const struct {
        int justify;
        float size;
        float firstX, scale;
    } cases[] = {{0, 0.0f, -50.0f, 1.0f}, {2, 0.0f, 0.0f, 1.0f}, {2, 40.0f, 0.0f, 2.0f}, {0, 40.0f, -100.0f, 2.0f}};
    for (const auto& c : cases) {
        ASSERT_EQ(1, v.setText(0, nullptr, 0.0f, 0.0f, c.size, c.justify, "Wab", 1));
        EXPECT_FLOAT_EQ(c.firstX, d->glyphs[0].x) << c.justify << " " << c.size;
        EXPECT_FLOAT_EQ(c.scale, d->glyphs[0].scale);
    }
    // Formats to "12ab"; all four characters count, though the fixture adds no glyphs for digits.
    ASSERT_EQ(1, v.setTextf(0, "Default", 0.0f, 0.0f, 0.0f, 2, "%d%s", 12, "ab"));
    EXPECT_EQ(4, d->charCount);
    ASSERT_EQ(1, v.setText(0, nullptr, 0, 0, 0, 0, nullptr, 0));
    EXPECT_EQ(0, v.isVisualShown(0)) << "null text hides the slot";
    EXPECT_EQ(nullptr, d->glyphs);
}

TEST(GameObjectVisualUtf8, DecodesByLeadByte)
{
    uint32_t out[8];
    // The sequences take 1, 2, 3 and 4 bytes. The second, C3 A9, gives (0x03 << 6) | 0x29 = 0xE9.
    EXPECT_EQ(4, geObjectVisual::s_decodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", out, 8));
    EXPECT_EQ(static_cast<uint32_t>('a'), out[0]);
    EXPECT_EQ(0xE9u, out[1]);
    EXPECT_EQ(0x20ACu, out[2]);
    EXPECT_EQ(0x1F600u, out[3]);
    // E2 announces three bytes but the text stops after one; the broken start still counts as one
    // code.
    EXPECT_EQ(1, geObjectVisual::s_decodeUtf8("\xE2", out, 8)) << "a cut sequence ends the text";
}
