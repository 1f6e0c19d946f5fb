#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/gfx/spriteart.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Exposes the render-list pool, which only render targets fill in a frame.
class TestGraph : public gfxSceneGraph {
public:
    using gfxSceneGraph::_addRenderEntry;
    using gfxSceneGraph::_releaseRenderList;
};

class gfxSceneGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingDriver::install();
        graph = memNew(MEM_GFX3D_SUBSYSTEM, TestGraph)();
    }
    void TearDown() override
    {
        gfxGetPrefs().caps.renderTargets = false;
        memDelete(MEM_GFX3D_SUBSYSTEM, graph);
    }

    // A line-list node that draws under its name; z null leaves it without a transform.
    int32_t add(const std::string& name, int32_t parent, int32_t after = -1, const float* z = nullptr,
        uint32_t type = GFX_NODE_LINES)
    {
        gfxShadedNodeDesc& desc = descs.emplace_back();
        desc.type = type;
        desc.vertexShader.resource = desc.pixelShader.resource = -1;
        if (z) {
            float* m = matrices.emplace_back().data();
            m[14] = *z;
            desc.transform = m;
        }
        RecordingDriver::get().names[&desc] = name;
        return graph->addNode(parent, after, &desc);
    }

    // Names drawn by one render of the root, in order.
    std::string draw(int32_t root)
    {
        RecordingDriver::get().calls.clear();
        graph->render(root, &renderer, &geometry);
        std::string out;
        for (const std::string& call : RecordingDriver::get().callsWith("draw "))
            out += (out.empty() ? "" : " ") + call.substr(call.rfind(' ') + 1);
        return out;
    }

    std::string drawNames(int32_t root)
    {
        RecordingDriver::get().calls.clear();
        graph->render(root, &renderer, &geometry);
        std::string out;
        for (const std::string& call : RecordingDriver::get().callsWith("draw ")) {
            std::string name = call.substr(call.find(' ', 5) + 1);
            out += (out.empty() ? "" : " ") + name;
        }
        return out;
    }

    TestGraph* graph = nullptr;
    std::deque<gfxShadedNodeDesc> descs;
    std::deque<std::array<float, 16>> matrices;
    RecordingRenderer renderer;
    RecordingGeometry geometry {&renderer};
};

TEST_F(gfxSceneGraphTest, NodePoolRunsOutAndGivesBackFreedIds)
{
    for (int i = 0; i < gfxSceneGraph::MAX_NODES; ++i)
        ASSERT_EQ(i, graph->addNode(-1, -1, nullptr));
    LogCapture log;
    EXPECT_EQ(-1, graph->addNode(-1, -1, nullptr));
    EXPECT_NE(std::string::npos, log.plain.find("gfxSceneGraph::_allocSceneNode(): Out of scene nodes."));

    graph->removeNode(5);
    graph->removeNode(5);  // a second removal must not free the record twice
    graph->removeNode(gfxSceneGraph::MAX_NODES);
    EXPECT_EQ(nullptr, graph->node(5));
    EXPECT_EQ(5, graph->addNode(-1, -1, nullptr));
    EXPECT_EQ(-1, graph->addNode(-1, -1, nullptr));
}

TEST_F(gfxSceneGraphTest, ChildrenGoFirstLastOrBehindAnother)
{
    const int32_t p = add("p", -1);
    const int32_t a = add("a", p);  // last
    const int32_t b = add("b", p);  // last
    add("c", p, p);  // first
    add("d", p, a);  // behind a
    EXPECT_EQ("p c a d b", draw(p));
    EXPECT_EQ(p, graph->getParent(a));
    EXPECT_EQ(-1, graph->getParent(p));

    // A top-level node without an "after" goes in front of the others.
    const int32_t q = add("q", -1);
    EXPECT_EQ(q, graph->rootRecord()->firstChild->id);

    LogCapture log;
    const int32_t other = add("other", q);
    EXPECT_EQ(-1, add("x", p, other));
    EXPECT_NE(std::string::npos, log.plain.find("gfxSceneGraph::addNode(): Parent and After->parent do not match!"));
    EXPECT_EQ("p c a d b", draw(p));
    EXPECT_EQ(other + 1, graph->addNode(-1, -1, nullptr));  // the refused record went back
    (void)b;
}

TEST_F(gfxSceneGraphTest, HiddenNodesHideTheirSubtree)
{
    const int32_t p = add("p", -1);
    const int32_t a = add("a", p);
    add("a1", a);
    add("b", p);
    graph->setNodeFlags(a, GFX_NODE_VISIBLE, 0);
    EXPECT_EQ("p b", draw(p));
    graph->setNodeFlags(a, GFX_NODE_VISIBLE, 1);
    EXPECT_EQ("p a a1 b", draw(p));
    graph->setNodeFlagWord(p, 0);
    EXPECT_EQ("", draw(p));
    graph->setNodeFlagWord(p, GFX_NODE_VISIBLE);
    EXPECT_EQ(GFX_NODE_VISIBLE, graph->node(p)->flags);
}

TEST_F(gfxSceneGraphTest, SortedChildrenDrawByAscendingDepthEveryFrame)
{
    const int32_t p = add("p", -1);
    const float z3 = 3, z1 = 1, z2 = 2;
    add("A3", p, -1, &z3);
    add("B1", p, -1, &z1);
    add("C2", p, -1, &z2);
    add("Dnone", p);
    add("E1", p, -1, &z1);
    EXPECT_EQ("p A3 B1 C2 Dnone E1", draw(p));  // sibling order without the flag
    graph->setNodeFlags(p, GFX_NODE_SORT_CHILDREN, 1);
    EXPECT_EQ("p B1 E1 C2 A3 Dnone", draw(p));
    matrices[0][14] = 0;  // A moves to the front on the next frame
    EXPECT_EQ("p A3 B1 E1 C2 Dnone", draw(p));
    // The pass flags live only within one render.
    EXPECT_EQ(GFX_NODE_VISIBLE | GFX_NODE_SORT_CHILDREN, graph->node(p)->flags);
}

TEST_F(gfxSceneGraphTest, ANodeRemovedBeforeItsChildrenLeavesThemUnlinked)
{
    const int32_t p = add("p", -1);
    const int32_t orphan = add("orphan", p);
    graph->removeNode(p);
    const int32_t q = add("q", -1);
    ASSERT_EQ(p, q);  // the record is reused at once
    add("l", q);
    EXPECT_EQ("q l", draw(q));
    EXPECT_EQ(-1, graph->getParent(orphan));
    graph->removeNode(orphan);
    EXPECT_EQ("q l", draw(q));
}

TEST_F(gfxSceneGraphTest, ViewportsPushAndPopOnlyWhatTheyPushed)
{
    const float size[2] = {320, 480}, rect[4] = {0, 0, 320, 480};
    gfxViewportNodeDesc outer {}, inner {};
    outer.type = inner.type = GFX_NODE_VIEWPORT;
    outer.size = size;
    outer.rect = rect;  // inner has no size and pushes nothing
    const int32_t root = add("root", -1);
    const int32_t vo = graph->addNode(root, -1, &outer);
    const int32_t vi = graph->addNode(vo, -1, &inner);
    add("in", vi);
    add("after", vo);
    add("outside", root);
    EXPECT_EQ("root in [vp] after [vp] outside", drawNames(root));
    EXPECT_EQ(1u, RecordingDriver::get().callsWith("viewport 320 480").size());
    EXPECT_EQ(nullptr, renderer.viewportTop());
}

TEST_F(gfxSceneGraphTest, RenderListAndVariablePoolsRunOut)
{
    const int32_t p = add("p", -1);
    gfxSceneNode* node = const_cast<gfxSceneNode*>(graph->node(p));
    for (int i = 0; i < gfxSceneGraph::MAX_RENDER_ENTRIES; ++i)
        ASSERT_NE(nullptr, graph->_addRenderEntry(node, nullptr, nullptr)) << i;
    {
        LogCapture log;
        EXPECT_EQ(nullptr, graph->_addRenderEntry(node, nullptr, nullptr));
        EXPECT_NE(std::string::npos, log.plain.find("gfxSceneGraph::_allocRenderNode(): Out of render nodes."));
        EXPECT_NE(std::string::npos, log.plain.find("gfxSceneGraph::_addRenderTargetNode(): Out of Render Nodes"));
    }
    graph->_releaseRenderList();
    EXPECT_EQ(GFX_NODE_VISIBLE, node->flags);
    EXPECT_EQ("p", draw(p));

    std::deque<gfxSceneVariableDesc> vars(gfxSceneGraph::MAX_VARIABLES + 1);
    const int32_t q = add("q", -1);
    for (int i = 0; i < gfxSceneGraph::MAX_VARIABLES; ++i)
        ASSERT_EQ(i, graph->addVariable(i % 2 ? p : q, &vars[i]));
    LogCapture log;
    EXPECT_EQ(-1, graph->addVariable(p, &vars.back()));
    EXPECT_NE(std::string::npos, log.plain.find("gfxSceneGraph::_allocVariableNode(): Out of variable nodes."));
    graph->removeVariable(3);
    graph->removeVariable(3);
    EXPECT_EQ(3, graph->addVariable(q, &vars.back()));
    EXPECT_EQ(-1, graph->addVariable(q, &vars.back()));
    graph->removeNode(p);  // takes its 511 remaining variables with it
    for (int i = 0; i < 511; ++i)
        ASSERT_NE(-1, graph->addVariable(q, &vars[i])) << i;
    EXPECT_EQ(-1, graph->addVariable(q, &vars.back()));
}

TEST_F(gfxSceneGraphTest, RenderTargetPassesComeBeforeTheRootPass)
{
    gfxGetPrefs().caps.renderTargets = true;
    const float clear[4] = {0, 0, 0, 0}, viewport[4] = {0, 0, 64, 64};
    gfxRenderTargetDesc t1 {}, t2 {};
    // Made by the driver; this test has no resource manager to make them.
    RecordingTexture texture;
    texture.uploaded = true;
    for (gfxRenderTargetDesc* t : {&t1, &t2}) {
        t->type = GFX_NODE_RENDER_TARGET;
        t->vertexShader.resource = t->pixelShader.resource = -1;
        t->clearColour = clear;
        t->viewportRect = viewport;
        t->texture = -1;
        t->textureObject = &texture;
    }
    t1.quadParameter = 1;
    t2.quadParameter = 2;
    const int32_t root = add("root", -1);
    graph->addNode(root, -1, &t1);
    graph->addNode(root, -1, &t2);
    LogCapture log;
    draw(root);
    EXPECT_NE(std::string::npos,
        log.plain.find("gfxSceneGraph::_sortChildRenderTargets(): Multiple root render targets not supported"));
    // The later sibling's pass first, then the first's, then the root's,
    // which composites both targets.
    const std::vector<std::string> expected = {"? clear", "draw lines root", "flush", "? endTarget", "? clear",
        "draw lines root", "flush", "? endTarget", "? clear", "targetQuad 1", "targetQuad 2", "flush"};
    EXPECT_EQ(expected, RecordingDriver::get().calls);
    EXPECT_EQ(GFX_NODE_VISIBLE, graph->node(root)->flags);

    // A target asked to clear once is cleared as its pass is found; one
    // without a texture has no pass to draw and nothing to composite.
    t2.flags |= GFX_TARGET_CLEAR_ONCE;
    t1.textureObject = nullptr;
    draw(root);
    const std::vector<std::string> once = {"? clear", "? clear", "draw lines root", "flush", "? endTarget", "? clear",
        "? endTarget", "? clear", "targetQuad 2", "flush"};
    EXPECT_EQ(once, RecordingDriver::get().calls);
    EXPECT_EQ(0, t2.flags & GFX_TARGET_CLEAR_ONCE);
}

// A sprite file with animation "walk" (sub-animation "run": an 8 x 8 frame
// on a 16 x 16 texture, a 16 x 16 frame on a 32 x 32 one) and a font
// animation whose characters 'a' and 'b' are those frames, loaded through
// a running graphics subsystem as the program loads its art.
class gfxSceneGraphSpriteTest : public gfxSceneGraphTest {
protected:
    void SetUp() override
    {
        gfxSceneGraphTest::SetUp();
        RecordingDriver::get().imageTextures = true;
        ASSERT_EQ(1, File::initialize(0));
        documents = memNew(MEM_GVF, gvFileFactory)();
        ASSERT_EQ(1, documents->initialize());
        ASSERT_EQ(1, gfx.initialize());
        const std::string small = tsWriteArt(dir / "small.tga", tsWhiteTga(16, 16));
        const std::string large = tsWriteArt(dir / "large.tga", tsWhiteTga(32, 32));
        const std::string first = tsSpriteFrame(0, 0, 0, 0.5f, 0.5f);
        const std::string second = tsSpriteFrame(1, 0.5f, 0.5f, 1, 1);
        path = tsWriteArt(dir / "art.spr",
            "Material_0 = ~" + small + "\nMaterial_1 = ~" + large + "\n" +
                tsSpriteGroup("Anim walk", tsSpriteGroup("SubAnim run", first + second)) +
                tsSpriteGroup("Anim font",
                    tsSpriteGroup("SubAnim Char \"a\"", first) + tsSpriteGroup("SubAnim Char \"b\"", second)));
        ASSERT_NE(-1, art.load(path));
        ASSERT_NE(nullptr, art.sprite());
    }
    void TearDown() override
    {
        art.release();
        gfx.shutdown();
        memDelete(MEM_GVF, documents);
        File::shutdown();
        gfxSceneGraphTest::TearDown();
    }

    const gfxSpriteFrame& frame(int i) const { return art.sprite()->anims[0].subAnims[0].frames[i]; }
    gfxTexture* texture(int i) const { return art.sprite()->textures[i]; }

    ImageDir dir;
    gvFileFactory* documents = nullptr;
    gfxSubsystem gfx;
    std::string path;
    tsSpriteArt art;
};

TEST_F(gfxSceneGraphSpriteTest, SpriteNodesFollowTheirReferenceAndStopWhenReleased)
{
    gfxSpriteRef ref {art.handle, 0, 0, 0};
    gfxSpriteNodeDesc desc {};
    desc.type = GFX_NODE_SPRITE;
    desc.vertexShader.resource = desc.pixelShader.resource = -1;
    desc.ref = &ref;
    for (int32_t& word : desc.cachedRef)
        word = -1;
    RecordingDriver::get().names[&desc] = "s";
    const int32_t id = graph->addNode(-1, -1, &desc);

    EXPECT_EQ("s", draw(id));
    EXPECT_EQ(frame(0).rect, desc.frameRect);
    EXPECT_EQ(texture(0), desc.texture);
    ref.frame = 1;  // only the frame changes
    EXPECT_EQ("s", draw(id));
    EXPECT_EQ(frame(1).pixelSize, desc.framePixelSize);
    EXPECT_EQ(texture(1), desc.texture);
    ref.frame = 2;  // past the last frame: nothing to draw
    EXPECT_EQ("", draw(id));
    ref.frame = 0;
    const int32_t handle = art.handle;
    art.release();  // released: the cached frame is not drawn
    EXPECT_EQ("", draw(id));
    ASSERT_EQ(handle, art.load(path));
    EXPECT_EQ("s", draw(id));
}

TEST_F(gfxSceneGraphSpriteTest, TextGlyphsResolveAndGroupByTexturePerPass)
{
    const uint32_t text[] = {'a', 'b', 10, 'a', 13, 'b', 'z', 0, 'a'};
    const int32_t count = sizeof(text) / sizeof(text[0]);
    gfxGlyphRecord glyphs[2 * count] = {};
    for (gfxGlyphRecord& g : glyphs) {
        g.glyphSubAnim = -1;
        g.texture = reinterpret_cast<gfxTexture*>(0x99);  // stale values from before
    }
    gfxFontRef font {art.handle, 1};
    gfxTextNodeDesc desc {};
    desc.type = GFX_NODE_TEXT;
    desc.vertexShader.resource = desc.pixelShader.resource = -1;
    desc.fontRef = &font;
    desc.charCount = count;
    desc.passCount = 2;
    desc.chars = text;
    desc.glyphs = glyphs;
    desc.cachedFont = desc.cachedAnim = -1;
    RecordingDriver::get().names[&desc] = "t";
    const int32_t id = graph->addNode(-1, -1, &desc);

    EXPECT_EQ("t", draw(id));
    EXPECT_EQ(0, desc.relayout);
    EXPECT_EQ(8, desc.glyphCount);  // a b a b in each pass; 'z' is not in the font
    EXPECT_EQ(2, desc.lineCount);  // one line break per pass
    // Runs per pass, last texture first: b b, then a a; pass 0 before pass 1.
    std::vector<std::pair<int, int>> runs;  // (record index, run length)
    for (gfxGlyphRecord* g = desc.groups; g && runs.size() < 8;) {
        const int length = g->groupCount;
        runs.emplace_back(int(g - glyphs), length);
        for (int n = 0; n < length; ++n)
            g = g->groupLink;
    }
    const std::vector<std::pair<int, int>> expected = {{5, 2}, {3, 2}, {count + 5, 2}, {count + 3, 2}};
    EXPECT_EQ(expected, runs);
    EXPECT_EQ(texture(1), glyphs[5].texture);
    EXPECT_EQ(&glyphs[1], glyphs[5].groupLink);
    EXPECT_EQ(art.sprite()->anims[1].subAnims[0].frames[0].rect, glyphs[0].frameRect) << "the frame of 'a'";
    EXPECT_EQ(reinterpret_cast<gfxTexture*>(0x99), glyphs[8].texture);  // after the end: untouched
}

}  // namespace
