/*
 * Checks the geometry recorder, which gathers lines, circles and sprites into one of two vertex
 * buffers and draws them when flushed. A draw call reserves vertices, writes them into the locked
 * buffer and adds a batch to a list in the MEM_GFX3D_COMMAND_STREAM heap. flush draws the batches
 * in order, empties the list and switches buffers. RecordingDriver notes the calls as text for the
 * tests to compare: "batch b vb1 4+2 p3" is node b in the first buffer, with two vertices from
 * vertex 4.
 */
#include "engine/gfx/gfxgeometrydynamic.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// The heap's bytes in use show whether batch records are still held; after a flush, reset or
// shutdown this has to be 0.
size_t batchBytes()
{
    return memoryManager()->counters(MEM_GFX3D_COMMAND_STREAM).bytesInUse;
}

// Builds a renderer on the recording driver for each test, and checks afterwards that no driver
// resource and no batch memory is left.
class gfxGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingDriver::install();
        ASSERT_EQ(1, File::initialize(0));
        ASSERT_EQ(1, gfx.initialize());
        ASSERT_EQ(1, control.createRenderer(nullptr, nullptr));
        // The cast is unchecked and relies on the geometry being a RecordingGeometry, so the
        // recording driver is installed before the renderer is created.
        geometry = static_cast<RecordingGeometry*>(control.renderer()->geometry());
        // Drops the calls made by the set-up, so that tests compare only their own.
        driver().clearCalls();
    }
    void TearDown() override
    {
        // Tears down in the reverse order of SetUp. The counts below mean something only after the
        // renderer and the subsystem have let go of their resources.
        control.destroyRenderer();
        gfx.shutdown();
        File::shutdown();
        EXPECT_EQ(0, driver().liveResources);
        EXPECT_EQ(0u, batchBytes());
    }

    RecordingDriver& driver() { return RecordingDriver::get(); }

    // With a negative count the driver uses its own number of vertices, which the tests see as 2
    // for lines and 32 for circles.
    gfxShadedNodeDesc* lines(const std::string& name, int vertices = -1)
    {
        gfxShadedNodeDesc* desc = &shaded.emplace_back();
        desc->type = GFX_NODE_LINES;
        desc->vertexShader.resource = desc->pixelShader.resource = -1;
        driver().names[desc] = name;
        if (vertices >= 0)
            driver().vertexCounts[desc] = vertices;
        return desc;
    }

    gfxSpriteNodeDesc* sprite(const std::string& name)
    {
        gfxSpriteNodeDesc* desc = &sprites.emplace_back();
        desc->type = GFX_NODE_SPRITE;
        desc->vertexShader.resource = desc->pixelShader.resource = -1;
        driver().names[desc] = name;
        return desc;
    }

    std::vector<std::string> batches() const { return RecordingDriver::get().callsWith("batch "); }

    gfxSubsystem gfx;
    gfxRenderControl control;
    RecordingGeometry* geometry = nullptr;
    // Batches and the driver's tables refer to nodes by address. A deque keeps those addresses
    // valid as it grows at the end, where a vector could move its elements.
    std::deque<gfxShadedNodeDesc> shaded;
    std::deque<gfxSpriteNodeDesc> sprites;
};

TEST_F(gfxGeometry, InitialiseMakesTwoVertexBuffersAndAnIdentityIndexBuffer)
{
    EXPECT_EQ(124u, sizeof(gfxVertexBufferDesc));
    EXPECT_EQ(36u, sizeof(gfxIndexBufferDesc));
    struct Case {
        bool floatColours, shortIndices;
        uint32_t stride, formatFlags, texCoordOffset, indexSize, indexFormat;
    };
    // The stride is 12 bytes of position, the colour and 8 bytes of texture coordinates. Four
    // float colours give 12 + 16 + 8 = 36 with the coordinates at 28; a four-byte colour gives 12
    // + 4 + 8 = 24 with them at 16.
    const Case cases[] = {{true, true, 36, 0x10009, 28, 2, 1}, {false, false, 24, 0x10005, 16, 4, 2}};
    for (const Case& c : cases) {
        gfxGetPrefs().caps.floatVertexColours = c.floatColours;
        gfxGetPrefs().caps.indices16 = c.shortIndices;
        // The fixture's geometry was set up before the caps changed, so a new one is needed to
        // pick them up.
        RecordingGeometry g(control.renderer());
        ASSERT_EQ(1, g.initialize());
        ASSERT_NE(-1, g.vertexBufferIndex(0));
        EXPECT_NE(g.vertexBufferIndex(0), g.vertexBufferIndex(1));
        EXPECT_EQ(c.stride, static_cast<uint32_t>(g.vertexStride()));
        for (int i = 0; i < 2; ++i) {
            const gfxVertexBufferDesc& v = g.vertexBuffer(i)->desc();
            EXPECT_EQ(c.stride * 10000, v.byteSize);
            EXPECT_EQ(6, v.usage);
            EXPECT_EQ(c.formatFlags, v.formatFlags);
            EXPECT_EQ(10000u, v.vertexCount);
            EXPECT_EQ(c.stride, v.stride);
            // Only slots 0, 2 and 4 are filled: three values at 0, four at 12 and two at the
            // texture coordinate offset. The other five must be all zero.
            const uint32_t elements[8][3] = {
                {3, 0, c.stride}, {}, {4, 12, c.stride}, {}, {2, c.texCoordOffset, c.stride}, {}, {}, {}};
            for (int e = 0; e < 8; ++e) {
                EXPECT_EQ(elements[e][0], v.elements[e].count) << e;
                EXPECT_EQ(elements[e][1], v.elements[e].offset) << e;
                EXPECT_EQ(elements[e][2], v.elements[e].stride) << e;
            }
        }
        const gfxIndexBufferDesc& d = g.indexBuffer()->desc();
        EXPECT_EQ(c.indexSize * 10000, d.byteSize);
        EXPECT_EQ(2, d.usage);
        EXPECT_EQ(c.indexFormat, d.indexFormat);
        EXPECT_EQ(10000u, d.indexCount);
        EXPECT_EQ(c.indexSize, d.indexSize);
        EXPECT_EQ(1u, d.further[0]);
        EXPECT_EQ(0u, d.further[1]);
        EXPECT_EQ(c.indexSize, d.further[2]);
        // Indices are rebuilt from bytes, lowest first: 300 in 16 bits is stored as 2C 01. Entry i
        // must hold i, so that indexed drawing follows the order in which vertices were written.
        const uint8_t* data = static_cast<const uint8_t*>(g.indexBuffer()->getData());
        bool identity = true;
        for (uint32_t i = 0; i < 10000 && identity; ++i) {
            uint32_t value = 0;
            if (c.shortIndices)
                value = data[i * 2] | data[i * 2 + 1] << 8;
            else
                value = data[i * 4] | data[i * 4 + 1] << 8 | data[i * 4 + 2] << 16 | uint32_t(data[i * 4 + 3]) << 24;
            identity = value == i;
        }
        EXPECT_TRUE(identity) << c.stride;
        EXPECT_EQ(10000, g.freeVertices());
        EXPECT_EQ(0, g.currentBuffer());
    }
    // The preferences are global, so the caps set in the loop would otherwise carry over into
    // later tests.
    gfxGetPrefs().caps.floatVertexColours = gfxGetPrefs().caps.indices16 = true;
}

TEST_F(gfxGeometry, BatchesDrawInOrderWithTheirNodesStateAndBuffersAlternate)
{
    const int32_t t = gfx.resourceManager()->acquireTexture("tex.png", 1, 0);
    // The node stores pointers to these values, not copies, so they have to live until the flush
    // has drawn it.
    const uint32_t blend = 2;
    const float clip[4] = {0, 0, 10, 10};
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gfxSpriteNodeDesc* a = sprite("a");
    a->texture = static_cast<gfxTexture*>(gfx.resourceManager()->getResource(t));
    a->blendMode = &blend;
    a->clipRect = clip;
    a->transform = matrix;
    geometry->drawSprite(a);
    geometry->drawLines(lines("b"));
    geometry->drawCircles(lines("c"));
    geometry->drawSpriteAlt(sprite("d"));
    // 4 for the sprite, 2 for the line, 32 for the circle and 4 for the second sprite make 42.
    EXPECT_EQ(10000 - 42, geometry->freeVertices());
    const gfxGeometryBatch* first = geometry->firstBatch();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(&a->vertexShader, first->vertexShader);
    EXPECT_EQ(&a->pixelShader, first->pixelShader);

    EXPECT_EQ(1, geometry->flush());
    // Each batch reads back its own node's vertices: the buffer was locked
    // whole, so the later nodes were written inside the mapped range.
    EXPECT_EQ((std::vector<std::string> {"batch a vb1 0+4 p1 tex tex.png blend 2 clip matrix", "batch b vb1 4+2 p3",
                  "batch c vb1 6+32 p3", "batch d vb1 38+4 p1"}),
        batches());
    // 360000 bytes are 10000 vertices of 36 bytes. One lock serves all four nodes.
    EXPECT_EQ(1u, driver().callsWith("vb1 lock 0+360000").size());
    EXPECT_EQ(nullptr, geometry->firstBatch());
    EXPECT_EQ(0u, batchBytes());
    EXPECT_EQ(1, geometry->currentBuffer());
    EXPECT_EQ(10000, geometry->freeVertices());

    driver().clearCalls();
    geometry->drawLines(lines("e"));
    EXPECT_EQ(1, geometry->flush());
    EXPECT_EQ((std::vector<std::string> {"batch e vb2 0+2 p3"}), batches());
    EXPECT_EQ(0, geometry->flush());  // nothing recorded: the buffer stays
    EXPECT_EQ(0, geometry->currentBuffer());
    gfx.resourceManager()->release(t);
}

TEST_F(gfxGeometry, AFullBufferFlushesAndTheNodeStartsTheOtherAtZero)
{
    struct Case {
        int first, second;
        std::vector<std::string> expected;
    };
    // After 9998 vertices only 2 are free, so a node of 4 moves whole to the other buffer and is
    // not split. 9996 + 4 fills the buffer exactly and must still fit; after 10000 even one vertex
    // forces a flush.
    const Case cases[] = {
        {9998, 4, {"batch x vb1 0+9998 p3", "batch y vb2 0+4 p3"}},
        {9996, 4, {"batch x vb1 0+9996 p3", "batch y vb1 9996+4 p3"}},
        {10000, 1, {"batch x vb1 0+10000 p3", "batch y vb2 0+1 p3"}},
    };
    for (const Case& c : cases) {
        // Goes back to the first buffer; otherwise the number of flushes in the previous case
        // would decide where this one starts.
        geometry->reset();
        driver().clearCalls();
        geometry->drawLines(lines("x", c.first));
        geometry->drawLines(lines("y", c.second));
        geometry->flush();
        EXPECT_EQ(c.expected, batches()) << c.first;
    }

    driver().clearCalls();
    // More than a whole buffer can't fit even after a flush, and a negative count is no request,
    // so both are refused before the driver is called.
    for (int n : {10001, -1}) {
        EXPECT_EQ(0, geometry->reserve(n)) << n;
        EXPECT_EQ(nullptr, geometry->writeCursor()) << n;
    }
    EXPECT_TRUE(driver().calls.empty());
}

TEST_F(gfxGeometry, ARendererPassOverflowsMidFrameAndKeepsTheOrder)
{
    // a and b need 12000 vertices together, so the flush happens while b is being drawn. That is
    // why batch a appears after "draw lines b", and why c follows b in the second buffer at vertex
    // 6000.
    gfxShadedNodeDesc* a = lines("a", 6000);
    const int32_t root = gfx.addSceneNode(-1, -1, a);
    gfx.addSceneNode(root, -1, lines("b", 6000));
    gfx.addSceneNode(root, -1, lines("c", 10));
    control.addSceneRoot(root);
    ASSERT_EQ(1, gfx.update());
    std::vector<std::string> seen;
    // rfind with position 0 matches only at the start of the call, which filters out locks and
    // other driver traffic.
    for (const std::string& call : driver().calls)
        if (call.rfind("draw", 0) == 0 || call.rfind("flush", 0) == 0 || call.rfind("batch", 0) == 0)
            seen.push_back(call);
    EXPECT_EQ((std::vector<std::string> {"draw lines a", "draw lines b", "flush", "batch a vb1 0+6000 p3",
                  "draw lines c", "flush", "batch b vb2 0+6000 p3", "batch c vb2 6000+10 p3"}),
        seen);
    control.removeSceneRoot(root);
}

TEST_F(gfxGeometry, AFullBatchHeapFlushesLikeAFullBuffer)
{
    const MemoryHeapCounters heap = memoryManager()->counters(MEM_GFX3D_COMMAND_STREAM);
    ASSERT_EQ(HEAP_LINEAR, heap.kind);
    // Rounds the record up to the heap's granularity, since that is what each batch takes. With a
    // granularity of 16, for example, 100 bytes would become 112. The mask works only for a power
    // of two.
    const size_t record =
        (sizeof(gfxGeometryBatch) + MemoryManager::GRANULARITY - 1) & ~(MemoryManager::GRANULARITY - 1);
    const int perFlush = static_cast<int>(heap.capacity / record);
    // The extra 20 nodes overflow the heap once; the explicit flush below draws them.
    const int nodes = perFlush + 20;
    ASSERT_LT(nodes, 10000);  // the vertices alone would never flush
    for (int i = 0; i < nodes; ++i)
        geometry->drawLines(lines("n" + std::to_string(i), 1));
    geometry->flush();
    const std::vector<std::string> drawn = batches();
    ASSERT_EQ(static_cast<size_t>(nodes), drawn.size());
    for (int i = 0; i < nodes; ++i) {
        // The node that found the heap full becomes the first of the second buffer, at vertex 0,
        // so none is lost or drawn twice.
        const int buffer = i < perFlush ? 1 : 2, vertex = i < perFlush ? i : i - perFlush;
        EXPECT_EQ(
            "batch n" + std::to_string(i) + " vb" + std::to_string(buffer) + " " + std::to_string(vertex) + "+1 p3",
            drawn[i]);
    }
}

TEST_F(gfxGeometry, ResetAndShutdownForgetEverythingRecorded)
{
    geometry->drawLines(lines("a"));
    // Moves on to the second buffer, so that the reset below also has to bring the current buffer
    // back to 0.
    geometry->flush();
    geometry->drawLines(lines("b"));
    driver().clearCalls();
    geometry->reset();
    // The lock taken for b is released, but b is dropped without being drawn.
    EXPECT_EQ((std::vector<std::string> {"vb2 unlock"}), driver().calls);
    EXPECT_EQ(nullptr, geometry->firstBatch());
    EXPECT_EQ(nullptr, geometry->writeBase());
    EXPECT_EQ(nullptr, geometry->writeCursor());
    EXPECT_EQ(10000, geometry->freeVertices());
    EXPECT_EQ(0, geometry->currentBuffer());
    EXPECT_EQ(0u, batchBytes());
    EXPECT_EQ(0, geometry->flush());

    geometry->drawLines(lines("c"));
    driver().clearCalls();
    EXPECT_EQ(1, geometry->shutdown());
    // The batch for c is discarded too: shutdown releases the buffers and draws nothing.
    EXPECT_EQ((std::vector<std::string> {"vb1 release", "vb2 release", "ib1 release"}), driver().calls);
    EXPECT_EQ(0, driver().liveResources);
    EXPECT_EQ(-1, geometry->vertexBufferIndex(0));
    EXPECT_EQ(-1, geometry->indexBufferIndex());
    EXPECT_EQ(nullptr, geometry->firstBatch());
    EXPECT_EQ(10000, geometry->freeVertices());
    // Without buffers nothing can be written or recorded.
    EXPECT_EQ(0, geometry->reserve(4));
    // The result is the full count of free vertices, because nothing was taken.
    EXPECT_EQ(10000, geometry->addBatch(1, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, geometry->firstBatch());
    EXPECT_EQ(0, geometry->flush());
}

TEST_F(gfxGeometry, BuffersTheDriverCannotMakeLeaveAGeometryThatDrawsNothing)
{
    // The fixture's buffers already exist by now, so this affects only the geometry created below.
    driver().resourceNull = true;
    LogCapture log;
    RecordingGeometry g(control.renderer());
    // Missing buffers do not make initialize fail. They are logged and their indexes stay -1.
    EXPECT_EQ(1, g.initialize());
    EXPECT_EQ(3u, log.lines().size());
    EXPECT_EQ(-1, g.vertexBufferIndex(1));
    // Drawing has to be harmless in this state, since the caller was told that initialization
    // succeeded.
    g.drawSprite(sprite("s"));
    EXPECT_EQ(nullptr, g.firstBatch());
    EXPECT_EQ(0, g.flush());
}

}  // namespace
