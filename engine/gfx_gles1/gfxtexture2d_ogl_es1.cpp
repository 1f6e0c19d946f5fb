/*
 * Keeps a texture's GL side: its names, format, texture matrix, and for render targets a
 * framebuffer object. createGL() settles the device size and format and sets the sampling
 * parameters, write() then fills levels through the compressed or the plain path, and bind()
 * selects the texture for drawing. releaseDevice() undoes all of this and returns the object to
 * its constructed state. The methods share the state cache with the rest of the renderer: it
 * records the name bound on each texture unit and the total of uploaded bytes, so both must be
 * kept in step with GL.
 */
#include "engine/gfx_gles1/gfxtexture2d_ogl_es1.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cstring>

#include "engine/gfx/gfximagedata.h"
#include "engine/gfx/gfximagepvr.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx_gles1/oglcaps.h"
#include "engine/gfx_gles1/oglframebuffer.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// Stands in m_glFormat and m_glType until createGL() has chosen real values, and again after a
// release.
const int32_t kInvalid = 0x501;
// Upper bound for the temporary buffer of 16-bit texels in writePixels(), unless a single row
// needs more.
const size_t kPackedStripBytes = 64u << 10;

// Powers of two (and 0) stay; anything else grows to the next one.
int32_t powerOfTwoAbove(int32_t v)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 256 & 255 is 0, while 300 &
    // 299 is not, so 300 goes on to become 512.
    if (v <= 0 || (v & (v - 1)) == 0)
        return v;
    int32_t p = 1;
    // The second test stops the shift at 2^30, since one more would overflow the signed 32-bit
    // value.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// Stops at 1, the smallest size a side may have, so a long thin texture can keep shrinking along
// its other side.
int32_t halve(int32_t v)
{
    return v > 1 ? v / 2 : 1;
}

// 8-bit channels into the 16-bit texels the GL type names; rgba is 3 or 4 bytes a texel.
void packTexels(uint16_t* out, const uint8_t* in, size_t count, int bytesPerTexel, int32_t glType)
{
    for (size_t i = 0; i < count; ++i, in += bytesPerTexel) {
        // Adding 127 before dividing by 255 does the rounding: a red of 5 gives (155 + 127) / 255
        // = 1, where dropping the low three bits would give 0.
        if (glType == GL_UNSIGNED_SHORT_5_6_5)
            // Rounded, not truncated: truncation darkens every opaque picture a little.
            out[i] = static_cast<uint16_t>(
                (((in[0] * 31 + 127) / 255) << 11) | (((in[1] * 63 + 127) / 255) << 5) | ((in[2] * 31 + 127) / 255));
        else
            out[i] = static_cast<uint16_t>(((in[0] >> 4) << 12) | ((in[1] >> 4) << 8) | ((in[2] >> 4) << 4) |
                (bytesPerTexel == 4 ? in[3] >> 4 : 0xF));
    }
}

}  // namespace

gfxTexture2d_OGL_ES1::gfxTexture2d_OGL_ES1()
    : m_names(nullptr),
      m_glFormat(kInvalid),
      m_glType(kInvalid),
      m_textureMatrix(nullptr),
      m_uploadedBytes(0),
      m_compressed(false),
      m_framebuffer(0),
      m_exactFilter(false)
{
}

gfxTexture2d_OGL_ES1::~gfxTexture2d_OGL_ES1()
{
    release(1);
}

void gfxTexture2d_OGL_ES1::release(int force)
{
    // The device side goes first, while m_desc still holds the name count that releaseDevice()
    // loops over.
    releaseDevice();
    gfxTexture2d::release(force);
}

uint32_t gfxTexture2d_OGL_ES1::releaseDevice()
{
    // Kept for the return value, because the counter is set to zero below.
    const uint32_t bytes = m_uploadedBytes;
    if (m_framebuffer) {
        if (const oglFramebufferCalls* fbo = oglFramebuffers())
            fbo->remove(1, &m_framebuffer);
        m_framebuffer = 0;
    }
    if (m_names) {
        oglStateCache& cache = oglGetStateCache();
        // GL hands deleted names out again: a cache still naming one would
        // skip binding the next texture that gets it.
        for (int32_t i = 0; i < m_desc.deviceTextureCount; ++i)
            for (uint32_t& bound : cache.boundTextures)
                if (bound == m_names[i])
                    bound = 0;
        oglDeleteTextures(m_desc.deviceTextureCount, m_names);
        m_names = nullptr;
        // Subtracts at most what the total holds, so the unsigned counter cannot wrap round to a
        // huge value.
        cache.textureMemory -= m_uploadedBytes < cache.textureMemory ? m_uploadedBytes : cache.textureMemory;
        m_uploadedBytes = 0;
    }
    memFree(MEM_GFX3D_SUBSYSTEM, m_textureMatrix);
    m_textureMatrix = nullptr;
    m_compressed = false;
    m_exactFilter = false;
    m_glFormat = m_glType = kInvalid;
    touch();
    return bytes;
}

// Creates the matrix as identity on first need. Most textures can do without one: bind() loads the
// identity when the pointer is null. The memory belongs to this object and is freed in
// releaseDevice().
float* gfxTexture2d_OGL_ES1::ensureTextureMatrix()
{
    if (!m_textureMatrix) {
        m_textureMatrix = static_cast<float*>(memAlloc(MEM_GFX3D_SUBSYSTEM, 16 * sizeof(float)));
        std::memset(m_textureMatrix, 0, 16 * sizeof(float));
        m_textureMatrix[0] = m_textureMatrix[5] = m_textureMatrix[10] = m_textureMatrix[15] = 1.0f;
    }
    return m_textureMatrix;
}

// Acts on whichever texture is bound, so the caller binds the right name first. Only the minifying
// filter depends on mipmapped, as GL has no mipmap modes for magnifying. Bits 0 and 1 of flags2
// clamp S and T independently; a clear bit repeats.
void gfxTexture2d_OGL_ES1::setParameters(bool mipmapped) const
{
    const bool linear = (m_desc.flags & GFX_TEXTURE_FILTER) != 0;
    const GLint minFilter = linear ? (mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR)
                                   : (mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    OGL_CHECK_ERROR("glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER )");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    OGL_CHECK_ERROR("glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER )");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (m_desc.flags2 & 1) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    OGL_CHECK_ERROR("glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S )");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (m_desc.flags2 & 2) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    OGL_CHECK_ERROR("glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T )");
}

// Returns 0 when names cannot be made or bound. Names already made stay in m_names after a failed
// bind, where releaseDevice() finds them.
int gfxTexture2d_OGL_ES1::createGL()
{
    m_names = oglGenTextures(m_desc.deviceTextureCount);
    if (!m_names)
        return 0;
    touch();
    const gfxCaps& shared = gfxGetPrefs().caps;
    const oglCaps& caps = oglGetCaps();
    // The picture occupies only part of the enlarged texture. A 300 x 200 picture gets 512 x 256
    // storage, so su is 300 / 512 = 0.586 and sv is 200 / 256 = 0.781; if squares are required,
    // the storage is 512 x 512 and sv drops to 0.391.
    int32_t w = powerOfTwoAbove(m_desc.width);
    int32_t h = powerOfTwoAbove(m_desc.height);
    if (shared.squarePowerOfTwo)
        w = h = w > h ? w : h;
    // Taken before the device limits shrink w and h: the scale describes the share of the enlarged
    // size that the picture covers, not the reduction that follows.
    const float su = w > 0 && w != m_desc.width ? static_cast<float>(m_desc.width) / static_cast<float>(w) : 1.0f;
    const float sv = h > 0 && h != m_desc.height ? static_cast<float>(m_desc.height) / static_cast<float>(h) : 1.0f;
    int32_t skipped = 0;
    // A limit of 0 means the renderer has not read the device yet.
    while ((caps.textureMaxWidth > 0 && w > caps.textureMaxWidth) ||
        (caps.textureMaxHeight > 0 && h > caps.textureMaxHeight)) {
        // Both sides shrink together even if just one is too large, which matches going down one
        // mipmap level. With limits of 2048, 4096 x 1024 becomes 2048 x 512 and one level is
        // skipped.
        w = halve(w);
        h = halve(h);
        ++skipped;
    }
    // A negative first level counts as 0 before the skipped levels are added.
    m_desc.firstLevel = (m_desc.firstLevel < 0 ? 0 : m_desc.firstLevel) + skipped;
    m_desc.endLevel = m_desc.levelCount + m_desc.firstLevel;
    m_deviceWidth = w;
    m_deviceHeight = h;
    if (su != 1.0f || sv != 1.0f) {
        float* m = ensureTextureMatrix();
        m[0] *= su;
        m[5] *= sv;
    }

    const gfxImageData* image = m_desc.image;
    // Decides the minifying filter. A mipmap filter on a texture without a full set of levels
    // makes it incomplete, and GL then draws as if texturing were off.
    bool mipmapped = m_desc.levelCount > 1;
    if (m_desc.format == GFX_TEXTURE_FORMAT_COMPRESSED && image) {
        // One block may carry every level of a PVRTC image.
        const uint64_t top = ps_getPvrtcSize(static_cast<uint32_t>(image->levelWidth[0]),
            static_cast<uint32_t>(image->levelHeight[0]), image->compressedFormat);
        mipmapped = mipmapped || (top > 0 && image->levels[0].capacity() > top);
    }
    // Filter and wrap settings belong to each GL texture object, so every name has to be bound and
    // set up in turn.
    for (int32_t i = 0; i < m_desc.deviceTextureCount; ++i) {
        if (!oglBindTexture(m_names[i]))
            return 0;
        setParameters(mipmapped);
    }
    if (m_desc.format == GFX_TEXTURE_FORMAT_COMPRESSED) {
        // The matrix is passed in too, so a compressed texture has one even when its size needed
        // no scaling.
        oglGetCompressedFormat(image ? image->compressedFormat : 0, ensureTextureMatrix(), &m_glFormat, &m_glType);
        m_compressed = true;
    } else {
        oglGetPixelFormat(m_desc.format, &m_glFormat, &m_glType);
        // Opaque pictures lose nothing visible at 16 bits and take half the memory;
        // a render target keeps full depth since it is drawn into and drawn again.
        if (m_desc.format == GFX_TEXTURE_FORMAT_RGB && !(m_desc.flags & GFX_TEXTURE_RENDER_TARGET))
            m_glType = GL_UNSIGNED_SHORT_5_6_5;
    }
    if (m_desc.flags & GFX_TEXTURE_RENDER_TARGET)
        createTargetStorage();
    oglUnbindTexture();
    oglClearBoundTexture();
    return 1;
}

// A render target has no image: its level 0 is defined empty, and the
// framebuffer object draws into it. Without one it keeps its storage, which
// nothing writes.
void gfxTexture2d_OGL_ES1::createTargetStorage()
{
    if (!oglBindTexture(m_names[0]))
        return;
    // Bytes a texel must match the format passed to glTexImage2D for the memory count to hold: 256
    // x 128 in 8-bit RGBA counts 131072.
    const bool packed = m_glType != GL_UNSIGNED_BYTE;
    const uint32_t texelBytes = packed ? 2 : m_glFormat == GL_RGB ? 3 : 4;
    countUpload(static_cast<uint32_t>(m_deviceWidth) * static_cast<uint32_t>(m_deviceHeight) * texelBytes);
    glTexImage2D(GL_TEXTURE_2D, 0, m_glFormat, m_deviceWidth, m_deviceHeight, 0, m_glFormat, m_glType, nullptr);
    if (OGL_CHECK_ERROR("gfxTexture2d_OGL_ES1::createGL()"))
        return;
    const oglFramebufferCalls* fbo = oglFramebuffers();
    if (!fbo)
        return;
    // The framebuffer bound now is put back as soon as the status is read, before either outcome
    // is handled, so drawing in progress keeps its destination.
    const GLuint previous = oglBoundFramebuffer();
    GLuint name = 0;
    fbo->gen(1, &name);
    fbo->bind(GL_FRAMEBUFFER_OES, name);
    fbo->attachTexture(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, m_names[0], 0);
    const GLenum status = fbo->status(GL_FRAMEBUFFER_OES);
    fbo->bind(GL_FRAMEBUFFER_OES, previous);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
        logError("gfxTexture2d_OGL_ES1::createGL(): Framebuffer of %d x %d not complete (0x%04X).\f", m_deviceWidth,
            m_deviceHeight, static_cast<unsigned>(status));
        // With m_framebuffer left at 0, beginRenderTarget() declines this texture instead of
        // drawing into an incomplete framebuffer.
        fbo->remove(1, &name);
        return;
    }
    m_framebuffer = name;
}

// Adds to this texture's count and to the shared total together; releaseDevice() later takes the
// texture's own count off that total.
void gfxTexture2d_OGL_ES1::countUpload(uint32_t bytes)
{
    m_uploadedBytes += bytes;
    oglGetStateCache().textureMemory += bytes;
}

// Returns 1 only if the base class accepts the write, the upload path succeeds and GL reports no
// error. An error found at the end gives 0 although data may already have been sent.
int gfxTexture2d_OGL_ES1::write(int textureIndex, int level, const int32_t* rect, const void* pixels)
{
    if (!m_names || textureIndex < 0 || textureIndex >= m_desc.deviceTextureCount || !rect || !pixels)
        return 0;
    if (!oglBindTexture(m_names[textureIndex]) || !gfxTexture2d::write(textureIndex, level, rect, pixels))
        return 0;
    touch();
    // The compressed path takes its data from the descriptor's image, not from rect and pixels,
    // though both must still be non-null to get this far.
    const int written = m_compressed ? writeCompressed(level) : writePixels(level, rect, pixels);
    oglUnbindTexture();
    oglClearBoundTexture();
    if (!written)
        return 0;
    return OGL_CHECK_ERROR("gfxTexture2d_OGL_ES1::write()") ? 0 : 1;
}

// Every level of a PVRTC image follows the one before in one block.
int gfxTexture2d_OGL_ES1::writeCompressed(int level)
{
    const gfxImageData* image = m_desc.image;
    if (!image || !image->levels[0].data())
        return 0;
    const uint8_t* data = image->levels[0].data();
    const uint64_t total = image->levels[0].capacity();
    uint32_t width = static_cast<uint32_t>(image->levelWidth[0]);
    uint32_t height = static_cast<uint32_t>(image->levelHeight[0]);
    m_uploadedBytes = 0;
    uint64_t offset = 0;
    for (;;) {
        // Each pass uploads one level and moves offset to the next. If the levels take 128 and 32
        // bytes and the block holds 160, the loop ends after two, with offset at 160. A size of 0
        // also ends it, so an unknown format cannot loop for ever.
        const uint64_t size = ps_getPvrtcSize(width, height, image->compressedFormat);
        // A block shorter than its levels claim is never read past its end.
        if (size == 0 || offset + size > total)
            break;
        countUpload(static_cast<uint32_t>(size));
        glCompressedTexImage2D(GL_TEXTURE_2D, level, static_cast<GLenum>(m_glType), static_cast<GLsizei>(width),
            static_cast<GLsizei>(height), 0, static_cast<GLsizei>(size), data + offset);
        offset += size;
        if (offset >= total || (width == 1 && height == 1))
            break;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++level;
    }
    // One uploaded level is enough for success; 0 means that not even the first one fitted.
    return offset > 0 ? 1 : 0;
}

int gfxTexture2d_OGL_ES1::writePixels(int level, const int32_t* rect, const void* pixels)
{
    if (gfxGetPrefs().caps.rgbToBgr || m_desc.format > GFX_TEXTURE_FORMAT_RGBA) {
        logWarning("gfxTexture2d_OGL_ES1::write(): Texture format not supported.\f");
        return 0;
    }
    // The rectangle's right and bottom edges are inclusive: 0 to 255 is 256 texels wide.
    const int32_t width = rect[2] - rect[0] + 1;
    const int32_t height = rect[3] - rect[1] + 1;
    if (width < 1 || height < 1)
        return 0;
    const size_t texels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The source has three bytes a texel for GL_RGB and four otherwise, whatever 16-bit type it is
    // packed into for the device.
    const int sourceBytes = m_glFormat == GL_RGB ? 3 : 4;
    const bool packed = m_glType != GL_UNSIGNED_BYTE;
    const bool whole = rect[0] == 0 && rect[1] == 0;
    if (whole)
        countUpload(static_cast<uint32_t>(texels * (packed ? 2 : sourceBytes)));
    if (!packed) {
        // glTexSubImage2D needs a level that is already defined, so a rectangle with another
        // origin must follow one that starts at (0, 0).
        if (whole)
            glTexImage2D(GL_TEXTURE_2D, level, m_glFormat, width, height, 0, m_glFormat, m_glType, pixels);
        else
            glTexSubImage2D(GL_TEXTURE_2D, level, rect[0], rect[1], width, height, m_glFormat, m_glType, pixels);
        return 1;
    }
    // The prepared levels hold 8-bit channels; 16-bit types need them packed.
    // A strip of rows at a time: a whole background packed at once would
    // add 2 MB to the moment it is decoded and uploaded.
    if (whole)
        glTexImage2D(GL_TEXTURE_2D, level, m_glFormat, width, height, 0, m_glFormat, m_glType, nullptr);
    // At a width of 1024 a row packs to 2048 bytes, giving 32 rows a strip. Above 32768 texels the
    // division yields 0, and the lower bound of 1 keeps the loop advancing.
    const int32_t stripRows =
        std::max<int32_t>(1, static_cast<int32_t>(kPackedStripBytes / (2 * static_cast<size_t>(width))));
    // No later strip is taller than the first, so one buffer of this size serves them all: a
    // height of 100 in strips of 32 goes up as 32, 32, 32 and 4 rows.
    const int32_t firstStrip = std::min(stripRows, height);
    uint16_t* shorts =
        static_cast<uint16_t*>(memAlloc(MEM_TEMPORARY, static_cast<size_t>(width) * firstStrip * sizeof(uint16_t)));
    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; y += stripRows) {
        const int32_t rows = std::min(stripRows, height - y);
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(rows);
        packTexels(shorts, source + static_cast<size_t>(y) * width * sourceBytes, count, sourceBytes, m_glType);
        glTexSubImage2D(GL_TEXTURE_2D, level, rect[0], rect[1] + y, width, rows, m_glFormat, m_glType, shorts);
    }
    memFree(MEM_TEMPORARY, shorts);
    return 1;
}

// Switches to nearest sampling, which gives the same picture as linear when texels land exactly on
// pixels; the caller must know that they do. It changes the bound texture, so bind() has to come
// first. m_exactFilter remembers the current state and saves repeated GL calls.
void gfxTexture2d_OGL_ES1::useExactFilter(bool on)
{
    // Only unmipmapped linear textures have a cheaper equal.
    if (on == m_exactFilter || !(m_desc.flags & GFX_TEXTURE_FILTER) || m_desc.levelCount > 1 || m_compressed)
        return;
    const GLint filter = on ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    m_exactFilter = on;
}

void gfxTexture2d_OGL_ES1::bind(int textureIndex)
{
    if (!makeResident()) {
        // Drawing with whichever texture was bound before would be worse than none.
        oglUnbindTexture();
        oglClearBoundTexture();
        return;
    }
    if (!m_names || textureIndex < 0 || textureIndex >= m_desc.deviceTextureCount)
        return;
    const uint32_t name = m_names[textureIndex];
    oglStateCache& cache = oglGetStateCache();
    // When the cache already names this texture, the matrix load is skipped along with the
    // binding, which relies on the unit's texture matrix being unchanged since then.
    if (name == 0 || name == cache.boundTextures[cache.textureUnit])
        return;
    glBindTexture(GL_TEXTURE_2D, name);
    // The matrix mode stays at GL_TEXTURE afterwards, so code that loads a projection or
    // model-view matrix must select its own mode first, as the render-target passes do.
    glMatrixMode(GL_TEXTURE);
    if (m_textureMatrix)
        glLoadMatrixf(m_textureMatrix);
    else
        glLoadIdentity();
    cache.boundTextures[cache.textureUnit] = name;
    OGL_CHECK_ERROR("gfxTexture2d_OGL_ES1::bind()");
}
