/*
 * Turns image files into prepared texture levels, hands them to the driver, and can drop and
 * reload the driver's copy. create stores the description and calls load, which ends in
 * loadCompressed or loadPixels; uploadPending then makes the device textures, writes the levels
 * and frees the image. evict and restore repeat that path from m_source. m_desc carries the state
 * from step to step, so loading has to come before uploading, while the alpha mask outlives the
 * image to serve hit tests.
 */
#include "engine/gfx/gfxtexture2d.h"

#include <cstring>

#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfximagedata.h"
#include "engine/gfx/gfximagepvr.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// A texel is hit when its alpha is above this.
const int ALPHA_MASK_THRESHOLD = 16;

bool isPvrtc(int32_t format)
{
    // A range test, so it holds only while the PVRTC constants are numbered consecutively between
    // these two ends.
    return format >= GFX_COMPRESSED_PVRTC_RGB_2BPP && format <= GFX_COMPRESSED_PVRTC_RGBA_4BPP;
}

// Touches only the two buffers: loadPixels still reads the part's width and height after this.
void freePart(gfxImagePart& part)
{
    part.colourMap.release();
    part.pixels.release();
}

}  // namespace

gfxTexture2d::gfxTexture2d()
    : m_desc(),
      m_source(),
      m_deviceWidth(0),
      m_deviceHeight(0),
      m_alphaMasks(nullptr),
      m_maskWidth(0),
      m_maskHeight(0),
      m_deviceCreated(false)
{
}

gfxTexture2d::~gfxTexture2d()
{
    freeImage();
    freeAlphaMasks();
}

void gfxTexture2d::freeImage()
{
    memDelete(MEM_TEMPORARY, m_desc.image);
    m_desc.image = nullptr;
}

void gfxTexture2d::freeAlphaMasks()
{
    if (!m_alphaMasks)
        return;
    // Counts by m_desc.deviceTextureCount, so the masks must be freed before m_desc is replaced;
    // create and restore both keep that order.
    for (int32_t i = 0; i < m_desc.deviceTextureCount; ++i)
        if (m_alphaMasks[i])
            memFree(MEM_GFX3D_SUBSYSTEM, m_alphaMasks[i]);
    memFree(MEM_GFX3D_SUBSYSTEM, m_alphaMasks);
    m_alphaMasks = nullptr;
    m_maskWidth = m_maskHeight = 0;
}

void gfxTexture2d::release(int force)
{
    (void)force;
    freeImage();
    freeAlphaMasks();
    loaded = uploaded = evicted = false;
    // Makes the next uploadPending call createGL again.
    m_deviceCreated = false;
}

int gfxTexture2d::create(const void* description)
{
    // A loaded texture is left alone even when the new description differs; it must be released
    // first to be created anew.
    if (loaded)
        return 1;
    release(1);
    const gfxTextureDesc* desc = static_cast<const gfxTextureDesc*>(description);
    // The size field guards against a description with another struct layout. By now the old
    // contents are gone, so a refused description leaves the texture empty.
    if (!desc || desc->size != sizeof(gfxTextureDesc))
        return 0;
    m_desc = *desc;
    // The texture owns the image it points to, so a pointer in the description is not taken over.
    // m_source is copied before load overwrites format, sizes and levels, and so keeps them as
    // given.
    m_desc.image = nullptr;
    m_source = m_desc;
    int result = 1;
    if (m_desc.flags & GFX_TEXTURE_RENDER_TARGET) {
        // A render target has no files to read and counts as loaded at once; its device textures
        // are made in uploadPending.
        loaded = true;
    } else {
        m_desc.image = memNew(MEM_TEMPORARY, gfxImageData)();
        result = load();
        if (result)
            loaded = true;
        else
            freeImage();
    }
    const gfxSubsystem* gfx = gfxSubsystem::s_instance();
    // The result of the upload is not passed on: create reports loading only, and an image the
    // driver refused stays for a later uploadPending.
    if (gfx && gfx->isRenderThread()) {
        // A texture that did not load has nothing to hand the driver.
        if (loaded)
            uploadPending();
    } else {
        ps_sleepMilliseconds(0);
    }
    return result;
}

int gfxTexture2d::load()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    gfxImage* registry = gfx ? gfx->image() : nullptr;
    gfxImageData* image = m_desc.image;
    if (!registry || !image)
        return 0;
    if (!registry->loadImage(image, File::getPath(m_desc.colourFile)))
        return 0;
    // The alpha file is optional even when named: a failure here is ignored, while a failed colour
    // file fails the whole load.
    if (m_desc.alphaFile != -1)
        registry->loadAlpha(image, File::getPath(m_desc.alphaFile));

    const int32_t compressed = image->colour.compressedFormat;
    if (isPvrtc(compressed)) {
        // Format value 1 reads pvrtc[0], hence the minus one.
        if (gfxGetPrefs().caps.pvrtc[compressed - 1])
            return loadCompressed();
        // Without the variant the texture is decoded in software.
        if (!ps_decompressPvrtc(&image->colour)) {
            logError("Failed to convert PVR image file: %s\f", image->colour.name ? image->colour.name : "");
            return 0;
        }
    } else if (compressed != GFX_COMPRESSED_NONE) {
        logError("Unknown compressed texture format: %d\f", compressed);
        return 0;
    }
    return loadPixels();
}

// The driver takes PVRTC data as it is: every level stays in one block.
int gfxTexture2d::loadCompressed()
{
    gfxImageData* image = m_desc.image;
    gfxImagePart& colour = image->colour;
    // The swap moves the block into level 0 without copying it.
    image->levels[0].swap(colour.pixels);
    image->levelWidth[0] = colour.width;
    image->levelHeight[0] = colour.height;
    image->levelPitch[0] = colour.pitch;
    image->bitsPerPixel = colour.bitsPerPixel;
    image->levelCount = 1;
    image->compressedFormat = colour.compressedFormat;
    const bool alpha = colour.compressedFormat == GFX_COMPRESSED_PVRTC_RGBA_2BPP ||
        colour.compressedFormat == GFX_COMPRESSED_PVRTC_RGBA_4BPP;
    // The format alone decides about alpha here, whatever the flag said before. No mask array is
    // allocated on this path, so testAlphaMask counts every texel of a compressed texture as hit.
    image->flags =
        alpha ? (image->flags | gfxImageData::FLAG_HAS_ALPHA) : (image->flags & ~gfxImageData::FLAG_HAS_ALPHA);
    m_desc.format = GFX_TEXTURE_FORMAT_COMPRESSED;
    m_desc.width = colour.width;
    m_desc.height = colour.height;
    m_desc.levelCount = 1;
    m_desc.firstLevel = 0;
    return 1;
}

int gfxTexture2d::loadPixels()
{
    gfxImageData* image = m_desc.image;
    const gfxCaps& caps = gfxGetPrefs().caps;
    if (!gfxImage::promoteToTexture(image, caps.rgbToBgr, caps.powerOfTwo, caps.squarePowerOfTwo))
        return 0;
    if (!gfxImage::_generateMipmaps(image, 0))
        return 0;
    // Level 0 holds the decoded pixels now; a texture loaded off the render
    // thread would otherwise keep both copies until its frame came.
    freePart(image->colour);
    freePart(image->alpha);
    const bool alpha = (image->flags & gfxImageData::FLAG_HAS_ALPHA) != 0;
    m_desc.format = alpha ? GFX_TEXTURE_FORMAT_RGBA : GFX_TEXTURE_FORMAT_RGB;
    m_desc.width = image->colour.width;
    m_desc.height = image->colour.height;
    if (m_desc.flags & GFX_TEXTURE_MIPMAP) {
        const int32_t w = gfxImage::nextPowerOfTwo(m_desc.width);
        const int32_t h = gfxImage::nextPowerOfTwo(m_desc.height);
        // The longer side sets the count, since a mipmap chain goes on until both sides are down
        // to one texel.
        m_desc.levelCount = gfxImage::bitLength(w > h ? w : h);
        const int32_t bias = caps.mipmapBias;
        // Clamped so that at least one level remains: with levelCount 9, a bias of 12 becomes 8
        // and a bias of -1 becomes 0.
        m_desc.firstLevel = bias < 0 ? 0 : bias > m_desc.levelCount - 1 ? m_desc.levelCount - 1 : bias;
    }
    if (alpha && m_desc.deviceTextureCount > 0) {
        const size_t bytes = sizeof(uint8_t*) * static_cast<size_t>(m_desc.deviceTextureCount);
        m_alphaMasks = static_cast<uint8_t**>(memAlloc(MEM_GFX3D_SUBSYSTEM, bytes));
        // Only the pointer array is made here. A null entry tells buildAlphaMask that the mask is
        // still to be built and freeAlphaMasks that there is nothing to free.
        std::memset(m_alphaMasks, 0, bytes);
    }
    return 1;
}

int gfxTexture2d::uploadPending()
{
    // createGL has to come first, because it sets the end level and device size that the steps
    // below read.
    if (!m_deviceCreated) {
        if (!createGL())
            return 0;
        m_deviceCreated = true;
    }
    gfxImageData* image = m_desc.image;
    if (image) {
        // Further levels are made only if they will be written. With endLevel 1 and firstLevel 0,
        // the level 0 from loadPixels is enough; compressed data has no other levels.
        if (image->compressedFormat == GFX_COMPRESSED_NONE && (m_desc.endLevel > 1 || m_desc.firstLevel > 0) &&
            !gfxImage::_generateMipmaps(image, 1))
            return 0;
        freePart(image->colour);
        freePart(image->alpha);
        // A refused level keeps the image: the next frame tries again.
        if (!(m_desc.flags & GFX_TEXTURE_RENDER_TARGET) && !writeLevels())
            return 0;
    }
    freeImage();
    uploaded = true;
    return 1;
}

// Only a texture its files can give again, and only once the driver has
// all of it. The alpha masks stay: hit tests go on while it is away.
uint32_t gfxTexture2d::evict()
{
    if (evicted || !loaded || !uploaded || m_desc.image || m_desc.colourFile == -1 ||
        (m_desc.flags & GFX_TEXTURE_RENDER_TARGET))
        return 0;
    const uint32_t bytes = releaseDevice();
    m_deviceCreated = false;
    // loaded and uploaded stay true, so hitTestSpriteFrame goes on asking the mask instead of
    // treating the texture as not ready.
    evicted = true;
    return bytes;
}

// Loads from the description create was given, as create did; the sizes,
// levels and format come out as they did then.
int gfxTexture2d::restore()
{
    if (!evicted)
        return 1;
    const gfxTextureDesc kept = m_desc;
    freeAlphaMasks();  // level 0 builds them again
    m_desc = m_source;
    m_desc.image = memNew(MEM_TEMPORARY, gfxImageData)();
    if (load() && uploadPending()) {
        evicted = false;
        return 1;
    }
    // Undoes whatever part succeeded and puts the former sizes and levels back. evicted stays
    // true, so a later call starts over from m_source.
    freeImage();
    releaseDevice();
    m_deviceCreated = false;
    m_desc = kept;
    m_desc.image = nullptr;
    return 0;
}

int gfxTexture2d::writeLevels()
{
    const gfxImageData* image = m_desc.image;
    const int32_t first = m_desc.firstLevel < 0 ? 0 : m_desc.firstLevel;
    // Levels the image never had are not written: the driver would read nothing.
    const int32_t end = m_desc.endLevel < image->levelCount ? m_desc.endLevel : image->levelCount;
    for (int32_t level = first; level < end; ++level) {
        // An empty level ends the loop but still counts as success; only a refused write returns
        // 0.
        const unsigned char* pixels = image->levels[level].data();
        if (!pixels)
            break;
        // Corners are inclusive: a level 64 texels wide gives x1 = 63.
        const int32_t rect[4] = {0, 0, image->levelWidth[level] - 1, image->levelHeight[level] - 1};
        // Device levels count from 0 whatever was skipped: with firstLevel 2, image level 2 is
        // written as device level 0 and level 3 as 1.
        if (write(0, level - first, rect, pixels) != 1)
            return 0;
    }
    return 1;
}

int gfxTexture2d::write(int textureIndex, int level, const int32_t* rect, const void* pixels)
{
    buildAlphaMask(textureIndex, level, rect, pixels);
    return 1;
}

// The pixels are 4 bytes a texel in rows of the rectangle's width, which is
// the device width for whole levels. Only a whole level builds the mask.
void gfxTexture2d::buildAlphaMask(int textureIndex, int level, const int32_t* rect, const void* pixels)
{
    // level is the device level, so after skipped levels the mask describes the smaller image. A
    // mask that exists is kept, also when an upload is retried.
    if (level != 0 || !m_alphaMasks || textureIndex < 0 || textureIndex >= m_desc.deviceTextureCount ||
        m_alphaMasks[textureIndex] || !rect || !pixels || rect[0] != 0 || rect[1] != 0)
        return;
    const int32_t sourceWidth = rect[2] + 1;
    const int32_t sourceHeight = rect[3] + 1;
    if (sourceWidth < 1 || sourceHeight < 1)
        return;
    // Mask rows take the device width when it is known. Texels the source does not cover keep
    // their zero bits and are not hit.
    const int32_t width = m_deviceWidth > 0 ? m_deviceWidth : sourceWidth;
    const int32_t height = m_deviceHeight > 0 ? m_deviceHeight : sourceHeight;
    // One bit a texel, rounded up to whole bytes: 10 by 3 texels are 30 bits and take 4 bytes.
    const size_t bytes = (static_cast<size_t>(width) * static_cast<size_t>(height) + 7) / 8;
    uint8_t* mask = static_cast<uint8_t*>(memAlloc(MEM_GFX3D_SUBSYSTEM, bytes));
    std::memset(mask, 0, bytes);
    const uint8_t* texels = static_cast<const uint8_t*>(pixels);
    const int32_t rows = height < sourceHeight ? height : sourceHeight;
    const int32_t columns = width < sourceWidth ? width : sourceWidth;
    for (int32_t y = 0; y < rows; ++y) {
        // Steps by the source width, which may differ from the mask's.
        const uint8_t* row = texels + static_cast<size_t>(y) * static_cast<size_t>(sourceWidth) * 4;
        for (int32_t x = 0; x < columns; ++x) {
            if (row[x * 4 + 3] > ALPHA_MASK_THRESHOLD) {
                // Rows follow each other without padding: at width 10, texel (3, 2) is bit 23,
                // which is bit 7 of byte 2.
                const size_t bit = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
                mask[bit >> 3] = static_cast<uint8_t>(mask[bit >> 3] | (1u << (bit & 7)));
            }
        }
    }
    m_alphaMasks[textureIndex] = mask;
    m_maskWidth = width;
    m_maskHeight = height;
}

int gfxTexture2d::testAlphaMask(int x, int y) const
{
    if (!m_alphaMasks || !m_alphaMasks[0])
        return 1;
    // x and y are texels of the full-size image here, so they are checked against the description
    // before being scaled down.
    if (x < 0 || x >= m_desc.width || y < 0 || y >= m_desc.height)
        return 0;
    // The mask is of the first level uploaded, which skipped levels halve.
    const int shift = m_desc.firstLevel < 0 ? 0 : m_desc.firstLevel > 30 ? 30 : m_desc.firstLevel;
    // With firstLevel 2, column 13 of the full image falls on mask column 3. The limit of 30 keeps
    // the shift valid for a 32-bit int.
    x >>= shift;
    y >>= shift;
    if (x >= m_maskWidth || y >= m_maskHeight)
        return 0;
    const size_t bit = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m_maskWidth);
    return (m_alphaMasks[0][bit >> 3] >> (bit & 7)) & 1;
}
