/*
 * Wraps fixed-function GL work: state switches, blend modes, indexed draws, texture names and the
 * choice of pixel formats. The switch and blend setters compare with s_cache and call GL only on a
 * difference, so state changed directly in GL makes them skip calls that are needed. Once a new
 * context is set up, oglResetStateCache has to bring the cache back in step with it. The pixel
 * format choice depends on s_caps, which is handed out by reference through oglGetCaps.
 */
#include "engine/gfx_gles1/oglutil.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxtexture2d.h"
#include "engine/gfx_gles1/oglcaps.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

oglStateCache s_cache = {GFX_BLEND_BLEND, {}, 0, 0, true, false, true, false};
oglCaps s_caps = {};

const char* const kErrorNames[] = {"GL_INVALID_ENUM", "GL_INVALID_VALUE", "GL_INVALID_OPERATION", "GL_STACK_OVERFLOW",
    "GL_STACK_UNDERFLOW", "GL_OUT_OF_MEMORY", "GL_INVALID_FRAMEBUFFER_OPERATION_OES"};

struct BlendFactors {
    GLenum source;
    GLenum destination;
};

// Indexed by gfxBlendMode, so the order must follow the enum. The last pair, GFX_BLEND_MUL, yields
// source times destination: 0.5 over 0.8 gives 0.4.
const BlendFactors kBlendFactors[] = {
    {GL_ONE, GL_ZERO}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {GL_SRC_ALPHA, GL_ONE}, {GL_ZERO, GL_SRC_COLOR}};

const GLenum kInvalidFormat = 0x501;

}  // namespace

oglStateCache& oglGetStateCache()
{
    return s_cache;
}

// Only records values and makes no GL call: the context must really have blending and texturing
// on, the alpha test off and modulation set. textureMemory keeps its count.
void oglResetStateCache()
{
    s_cache.blendMode = GFX_BLEND_BLEND;
    for (uint32_t& name : s_cache.boundTextures)
        name = 0;
    s_cache.textureUnit = 0;
    s_cache.blending = true;
    s_cache.alphaTest = false;
    s_cache.texturing = true;
    s_cache.replacing = false;
}

namespace {

void setSwitch(GLenum capability, bool& cached, bool on)
{
    if (cached == on)
        return;
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
    cached = on;
}

}  // namespace

void oglEnableBlending(bool on)
{
    setSwitch(GL_BLEND, s_cache.blending, on);
}

void oglEnableAlphaTest(bool on)
{
    setSwitch(GL_ALPHA_TEST, s_cache.alphaTest, on);
}

void oglEnableTexturing(bool on)
{
    setSwitch(GL_TEXTURE_2D, s_cache.texturing, on);
}

void oglReplaceColour(bool on)
{
    if (s_cache.replacing == on)
        return;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, on ? GL_REPLACE : GL_MODULATE);
    s_cache.replacing = on;
}

void oglClearBoundTexture()
{
    s_cache.boundTextures[s_cache.textureUnit] = 0;
}

oglCaps& oglGetCaps()
{
    return s_caps;
}

int oglCheckError(const char* label, const char* file, int line)
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return 0;
    // The range test keeps the index inside the seven names: 0x502 picks entry 2,
    // GL_INVALID_OPERATION. A code outside it is not logged but still returns 1.
    if (error >= 0x500 && error <= 0x506)
        logError("^Y%s [ ^B%u^^ ]^^ %s: glGetError() = %s\f", file, static_cast<unsigned>(line), label,
            kErrorNames[error - 0x500]);
    return 1;
}

int oglSetBlendMode(uint32_t mode)
{
    // The mode is unsigned, so this one test bounds the table index below.
    if (mode > GFX_BLEND_MUL)
        return 0;
    if (mode == s_cache.blendMode)
        return 1;
    glBlendFunc(kBlendFactors[mode].source, kBlendFactors[mode].destination);
    s_cache.blendMode = mode;
    return OGL_CHECK_ERROR("glBlendFunc()") ? 0 : 1;
}

void oglDrawIndexed(gfxRenderStats* stats, gfxBufferIndex* indices, int kind, int firstVertex, int lastVertex,
    int count, int byteOffset)
{
    (void)firstVertex, (void)lastVertex;
    if (!indices || count <= 0 || kind < OGL_TRIANGLES || kind > OGL_POINTS)
        return;
    indices->bind();
    const uint8_t* data = static_cast<const uint8_t*>(indices->getData());
    if (!data)
        return;
    // Same order as oglPrimitive; the range test above keeps kind inside the table.
    static const GLenum kModes[] = {
        GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    const uint32_t n = static_cast<uint32_t>(count);
    int32_t triangles = 0, vertices = 0, lines = 0;
    switch (kind) {
    case OGL_TRIANGLES:
        triangles = static_cast<int32_t>(n / 3);
        vertices = 3 * triangles;
        break;
    case OGL_TRIANGLE_STRIP:
    case OGL_TRIANGLE_FAN:
        // Vertices are counted as if triangles shared none: a strip of 4 indices adds 2 triangles
        // and 6 vertices. With a single index the unsigned n - 2 would wrap round, hence the test.
        triangles = n >= 2 ? static_cast<int32_t>(n - 2) : 0;
        vertices = 3 * triangles;
        break;
    case OGL_LINES:
        lines = static_cast<int32_t>(n / 2);
        vertices = 2 * lines;
        break;
    case OGL_LINE_STRIP:
        lines = static_cast<int32_t>((n - 1) / 2);
        vertices = 2 * lines;
        break;
    default: vertices = static_cast<int32_t>(n); break;
    }
    if (stats) {
        stats->triangles += triangles;
        stats->vertices += vertices;
        stats->lines += lines;
    }
    glDrawElements(kModes[kind], count, GL_UNSIGNED_SHORT, data + byteOffset);
}

int oglBindTexture(uint32_t name)
{
    glBindTexture(GL_TEXTURE_2D, name);
    return OGL_CHECK_ERROR("glBindTexture()") ? 0 : 1;
}

void oglUnbindTexture()
{
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The array belongs to the caller and goes back through oglDeleteTextures, which frees it from the
// same memory subsystem. A count of 0 or less gives null without a GL call.
uint32_t* oglGenTextures(int count)
{
    if (count <= 0)
        return nullptr;
    uint32_t* names = static_cast<uint32_t*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(uint32_t) * count));
    static_assert(sizeof(GLuint) == sizeof(uint32_t), "GL names are 32-bit");
    glGenTextures(count, names);
    if (OGL_CHECK_ERROR("glGenTextures:")) {
        memFree(MEM_GFX3D_SUBSYSTEM, names);
        return nullptr;
    }
    return names;
}

void oglDeleteTextures(int count, uint32_t* names)
{
    if (!names)
        return;
    // A count of 0 skips the GL call, yet the array is still freed.
    if (count > 0)
        glDeleteTextures(count, names);
    memFree(MEM_GFX3D_SUBSYSTEM, names);
}

void oglGetPixelFormat(int32_t format, int32_t* glFormat, int32_t* glType)
{
    // Where this is off, pixels drop to 16 bits: 5-6-5 for RGB, 4-4-4-4 for RGBA. The float
    // formats get the same answer as plain RGBA.
    const bool full = s_caps.allow32BitInteger;
    switch (format) {
    case GFX_TEXTURE_FORMAT_RGB:
        *glFormat = GL_RGB;
        *glType = full ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5;
        break;
    case GFX_TEXTURE_FORMAT_RGBA:
    case GFX_TEXTURE_FORMAT_RGBA_FLOAT16:
    case GFX_TEXTURE_FORMAT_RGBA_FLOAT32:
        *glFormat = GL_RGBA;
        *glType = full ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_4_4_4_4;
        break;
    default:
        *glFormat = kInvalidFormat;
        *glType = GL_UNSIGNED_BYTE;
        break;
    }
}

void oglGetCompressedFormat(int kind, float* textureMatrix, int32_t* glFormat, int32_t* glInternalFormat)
{
    static const GLenum kInternal[] = {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
        GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG};
    if (kind < 1 || kind > 4) {
        *glFormat = kInvalidFormat;
        *glInternalFormat = GL_UNSIGNED_BYTE;
        return;
    }
    *glFormat = kind == 2 ? GL_RGBA : GL_RGB;
    *glInternalFormat = static_cast<int32_t>(kInternal[kind - 1]);
    if (textureMatrix) {
        // Element 5 scales v and element 13 shifts it. From an identity matrix they become -1 and
        // 1, so v = 0.25 is read at 0.75.
        textureMatrix[5] = -textureMatrix[5];
        textureMatrix[13] += 1.0f;
    }
}

int oglHasCompressedFormat(int32_t glFormat)
{
    // The count is asked first because the second query writes that many entries into the array.
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    if (count <= 0)
        return 0;
    GLint* formats = static_cast<GLint*>(memAlloc(MEM_MAIN, sizeof(GLint) * count));
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
    int found = 0;
    for (GLint i = 0; i < count && !found; ++i)
        found = formats[i] == glFormat;
    memFree(MEM_MAIN, formats);
    return found;
}
