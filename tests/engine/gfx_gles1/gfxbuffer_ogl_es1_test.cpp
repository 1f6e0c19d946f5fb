/*
 * Checks that vertex and index buffers hand out memory only within their size, that binding a
 * vertex buffer points GL's client arrays into that memory, and that an indexed draw counts what
 * it drew. The first test uses the buffers without a GL fixture; the other two run on GlesTest,
 * whose renderer supplies the geometry for the indexed draws. A buffer has to be created before it
 * is locked or bound, and after a release it has no memory until it is created again. The current
 * index buffer is static state shared between tests, so destroying a bound buffer has to clear it.
 */
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <cstring>
#include <string>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx_gles1/gfxbufferindex_ogl_es1.h"
#include "engine/gfx_gles1/gfxbuffervertex_ogl_va.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// 3 position, 4 colour and 2 texture floats make 9 x 4 = 36 bytes a vertex, with the elements at
// offsets 0, 12 and 28. `bytes` is the size of the whole buffer, not a vertex count.
gfxVertexBufferDesc vertexDesc(uint32_t bytes)
{
    gfxVertexBufferDesc d = {};
    d.size = sizeof(d);
    d.byteSize = bytes;
    d.formatFlags = GFX_VF_POSITION | GFX_VF_COLOUR_FLOATS | GFX_VF_TEXCOORD1;
    d.stride = 36;
    d.elements[GFX_VERTEX_POSITION] = {3, 0, 36};
    d.elements[GFX_VERTEX_COLOUR] = {4, 12, 36};
    d.elements[GFX_VERTEX_TEXCOORD] = {2, 28, 36};
    return d;
}

size_t bufferBytes()
{
    return memoryManager()->counters(MEM_GFX3D_VERTEX_BUFFER_DATA).bytesInUse;
}

const void* arrayPointer(GLenum array)
{
    void* pointer = nullptr;
    glGetPointerv(array, &pointer);
    return pointer;
}

TEST(gfxBufferOGL, LockHandsOutTheMemoryWithinItsSize)
{
    const size_t before = bufferBytes();
    {
        // Scoped so that both destructors have run before the byte counts are compared.
        gfxBufferVertex_OGL_VA vertices;
        gfxVertexBufferDesc wrong = vertexDesc(64);
        // create() refuses a description whose size field does not match the struct.
        wrong.size = sizeof(wrong) + 4;
        EXPECT_EQ(0, vertices.create(&wrong));
        const gfxVertexBufferDesc desc = vertexDesc(64);
        ASSERT_EQ(1, vertices.create(&desc));
        EXPECT_EQ(0, vertices.getType());
        EXPECT_EQ(64u, static_cast<const gfxVertexBufferDesc*>(vertices.getDescription())->byteSize);
        uint8_t* data = static_cast<uint8_t*>(vertices.getData());
        ASSERT_NE(nullptr, data);
        // 16 + 48 is exactly 64, the most that can be locked from that offset.
        EXPECT_EQ(data + 16, vertices.lock(16, 48));
        EXPECT_TRUE(vertices.isLocked());
        EXPECT_EQ(data, vertices.lock(0, 64));  // a second lock succeeds
        // One unlock ends both locks: they are not counted.
        vertices.unlock();
        EXPECT_FALSE(vertices.isLocked());
        LogCapture log;
        EXPECT_EQ(nullptr, vertices.lock(0, 100));
        // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, which would seem to fit into 64 bytes;
        // the lock has to fail all the same.
        EXPECT_EQ(nullptr, vertices.lock(0xFFFFFFF0u, 0x20));
        EXPECT_NE(std::string::npos,
            log.plain.find("gfxBufferVertex_OGL_VA::lock(): Buffer size smaller than requested lock size."));
        vertices.release(0);
        EXPECT_EQ(nullptr, vertices.getData());
        EXPECT_EQ(nullptr, vertices.lock(0, 4));

        gfxBufferIndex_OGL_ES1 indices;
        gfxIndexBufferDesc idesc = {};
        idesc.size = sizeof(idesc);
        idesc.byteSize = 20;
        ASSERT_EQ(1, indices.create(&idesc));
        EXPECT_EQ(1, indices.getType());
        log.clear();
        // 10 + 12 is 22, past the 20 bytes. The index buffer refuses without a log line, where the
        // vertex buffer writes one.
        EXPECT_EQ(nullptr, indices.lock(10, 12));
        EXPECT_TRUE(log.plain.empty()) << log.plain;
        EXPECT_NE(nullptr, indices.lock(10, 10));
        EXPECT_EQ(1, indices.bind());
        EXPECT_EQ(&indices, gfxBufferIndex_OGL_ES1::s_current());
    }
    // Destroyed buffers give their memory back and are no longer bound.
    EXPECT_EQ(before, bufferBytes());
    EXPECT_EQ(nullptr, gfxBufferIndex_OGL_ES1::s_current());
}

using GlesBuffers = GlesTest;

TEST_F(GlesBuffers, BindPointsTheClientArraysAtTheElements)
{
    gfxBufferVertex_OGL_VA vertices;
    const gfxVertexBufferDesc desc = vertexDesc(36 * 4);
    ASSERT_EQ(1, vertices.create(&desc));
    ASSERT_EQ(1, vertices.bind());
    const uint8_t* data = static_cast<const uint8_t*>(vertices.getData());
    EXPECT_EQ(data, arrayPointer(GL_VERTEX_ARRAY_POINTER));
    EXPECT_EQ(data + 12, arrayPointer(GL_COLOR_ARRAY_POINTER));
    EXPECT_EQ(data + 28, arrayPointer(GL_TEXTURE_COORD_ARRAY_POINTER));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    GLint type = 0;
    glGetIntegerv(GL_COLOR_ARRAY_TYPE, &type);
    EXPECT_EQ(GL_FLOAT, type);

    // A buffer whose memory was given back and made again points GL at the
    // new memory, not at the freed block.
    vertices.release(0);
    ASSERT_EQ(1, vertices.create(&desc));
    ASSERT_EQ(1, vertices.bind());
    EXPECT_EQ(vertices.getData(), arrayPointer(GL_VERTEX_ARRAY_POINTER));

    // Byte colours, no texture coordinates.
    gfxBufferVertex_OGL_VA other;
    gfxVertexBufferDesc bytes = vertexDesc(24 * 4);
    // Only the flags change; the elements still describe float colours and texture coordinates. So
    // the flags alone decide the colour type, and bind() has to switch off the texture array the
    // earlier buffer left enabled.
    bytes.formatFlags = GFX_VF_POSITION | GFX_VF_COLOUR_BYTES;
    ASSERT_EQ(1, other.create(&bytes));
    ASSERT_EQ(1, other.bind());
    glGetIntegerv(GL_COLOR_ARRAY_TYPE, &type);
    EXPECT_EQ(GL_UNSIGNED_BYTE, type);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

TEST_F(GlesBuffers, IndexedDrawCountsByPrimitive)
{
    gfxGeometryDynamic* geometry = renderer->geometry();
    ASSERT_NE(nullptr, geometry->indexBuffer());
    geometry->vertexBuffer(0)->bind();
    struct Case {
        int kind, count;
        int32_t triangles, vertices, lines;
    };
    // Kind 0 counts whole triples: 7 indices give 2 triangles and 6 vertices. Kind 1 counts 6 - 2
    // = 4 triangles at three vertices each, 12. Kind 6 counts nothing and must still raise no GL
    // error.
    const Case cases[] = {{0, 7, 2, 6, 0}, {1, 6, 4, 12, 0}, {2, 5, 3, 9, 0}, {3, 7, 0, 6, 3}, {4, 6, 0, 4, 2},
        {5, 5, 0, 5, 0}, {6, 9, 0, 0, 0}};
    for (const Case& c : cases) {
        gfxRenderStats stats = {};
        oglDrawIndexed(&stats, geometry->indexBuffer(), c.kind, 0, c.count - 1, c.count, 0);
        EXPECT_EQ(c.triangles, stats.triangles) << c.kind;
        EXPECT_EQ(c.vertices, stats.vertices) << c.kind;
        EXPECT_EQ(c.lines, stats.lines) << c.kind;
        EXPECT_EQ(0, OGL_CHECK_ERROR("draw")) << c.kind;
    }
    EXPECT_EQ(geometry->indexBuffer(), gfxBufferIndex_OGL_ES1::s_current());
}

}  // namespace
