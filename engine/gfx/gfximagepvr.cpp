// The image codec "img_pvr": PVR (version 2) files of PVRTC levels, read
// into the graphics layer's image description, and their software decoding.
#include "engine/gfx/gfximagepvr.h"

#include <cstring>

#include "engine/gfx/gfximagecodecs.h"
#include "engine/gfx/gfximagedata.h"
#include "engine/platform/log.h"

namespace {

// Loads PVR files of PVRTC data into an image description and later turns that data into plain
// pixels. The loader checks the header, adds up the sizes of the levels and copies them still
// compressed, noting the PVRTC type in compressedFormat. The decompressor relies on that type and
// on the top level lying first in the buffer, and expands that level alone. Both set the image's
// size and format fields only after their last check.
enum {
    PVR_HEADER_SIZE = 52,
    PVR_OFFSET_DATA = 0,
    PVR_OFFSET_HEIGHT = 4,
    PVR_OFFSET_WIDTH = 8,
    PVR_OFFSET_MIPMAPS = 12,
    PVR_OFFSET_FLAGS = 16,
    PVR_OFFSET_ALPHA_MASK = 40,
    PVR_OFFSET_MAGIC = 44,
    PVR_FORMAT_PVRTC_2BPP = 0x18,
    PVR_FORMAT_PVRTC_4BPP = 0x19
};

// Built byte by byte, low byte first, so neither the host's byte order nor the alignment of p
// matters: 34 00 00 00 gives 52.
uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int pvrFail(const char* text)
{
    logError("gfxImage_loadFromMemory( ^BPVR^^ ): ^R%s^^\f", text);
    return 0;
}

int bytesPerPixelOf(int32_t pixelType)
{
    switch (pixelType) {
    case GFX_COMPRESSED_PVRTC_RGB_2BPP:
    case GFX_COMPRESSED_PVRTC_RGB_4BPP: return 3;
    case GFX_COMPRESSED_PVRTC_RGBA_2BPP:
    case GFX_COMPRESSED_PVRTC_RGBA_4BPP: return 4;
    default: return 0;
    }
}

}  // namespace

// Every field is checked against the bytes given before the image is
// touched: game data may be damaged.
int ps_loadPvrImage(gfxImagePart* image, const unsigned char* bytes, size_t count)
{
    if (count < PVR_HEADER_SIZE || memcmp(bytes + PVR_OFFSET_MAGIC, "PVR!", 4) != 0)
        return pvrFail("bad image header");
    // Only the low byte of the flags word tells the format; the flag bits above it are ignored.
    const int format = bytes[PVR_OFFSET_FLAGS];
    if (format != PVR_FORMAT_PVRTC_2BPP && format != PVR_FORMAT_PVRTC_4BPP)
        return pvrFail("unknown image type");
    const bool alpha = readU32(bytes + PVR_OFFSET_ALPHA_MASK) != 0;
    // Each type with alpha is numbered one above its plain twin, so format 0x19 with a non-zero
    // alpha mask gives type 4.
    const int32_t pixelType =
        (format == PVR_FORMAT_PVRTC_2BPP ? GFX_COMPRESSED_PVRTC_RGB_2BPP : GFX_COMPRESSED_PVRTC_RGB_4BPP) +
        (alpha ? 1 : 0);
    const uint32_t headerSize = readU32(bytes + PVR_OFFSET_DATA);
    const uint32_t width = readU32(bytes + PVR_OFFSET_WIDTH);
    const uint32_t height = readU32(bytes + PVR_OFFSET_HEIGHT);
    const uint32_t mipmaps = readU32(bytes + PVR_OFFSET_MIPMAPS);
    uint32_t blocksX = 0;
    uint32_t blocksY = 0;
    // The data must not overlap the fields read above.
    if (headerSize < PVR_HEADER_SIZE || width == 0 || height == 0 || width > uint32_t(GFX_IMAGE_MAX_DIMENSION) ||
        height > uint32_t(GFX_IMAGE_MAX_DIMENSION) || mipmaps >= uint32_t(gfxImageData::MAX_LEVELS) ||
        !ps_getPvrtcBlocks(width, height, pixelType, &blocksX, &blocksY))
        return pvrFail("bad image header");

    uint64_t length = 0;
    // The mipmap count leaves out the top level, hence <=. At 4 bpp a 32 x 32 file with 2 mipmaps
    // needs 512 + 128 + 32 = 672 bytes.
    for (uint32_t level = 0, w = width, h = height; level <= mipmaps; ++level) {
        length += ps_getPvrtcSize(w, h, pixelType);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // The header size is compared first, as count - headerSize would otherwise wrap round to a
    // huge value.
    if (headerSize > count || length > count - headerSize)
        return pvrFail("unexpected end-of-file");

    unsigned char* data = image->pixels.reserve(size_t(length));
    if (!data)
        return pvrFail("out of memory");
    memcpy(data, bytes + headerSize, size_t(length));
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->bitsPerPixel = alpha ? 32 : 24;
    image->compressedFormat = pixelType;
    image->pitch = 0;
    image->flags &= ~gfxImagePart::FLAG_GRAYSCALE;
    return 1;
}

int ps_decompressPvrtc(gfxImagePart* image)
{
    const int bytesPerPixel = bytesPerPixelOf(image->compressedFormat);
    if (!bytesPerPixel || image->width < 1 || image->height < 1 || image->width > GFX_IMAGE_MAX_DIMENSION ||
        image->height > GFX_IMAGE_MAX_DIMENSION)
        return 0;
    const size_t pitch = size_t(bytesPerPixel) * size_t(image->width);
    // Decoding goes into a separate buffer because its source is the image's own; a failure then
    // leaves the image untouched.
    gfxImageBuffer decoded;
    unsigned char* pixels = decoded.reserve(pitch * size_t(image->height));
    if (!pixels ||
        !ps_decodePvrtc(image->pixels.data(), image->pixels.capacity(), image->width, image->height,
            image->compressedFormat, pixels))
        return 0;
    // The compressed data goes with the scratch buffer.
    image->pixels.swap(decoded);
    image->bitsPerPixel = bytesPerPixel * 8;
    image->pitch = int32_t(pitch);
    image->compressedFormat = GFX_COMPRESSED_NONE;
    image->flags &= ~gfxImagePart::FLAG_GRAYSCALE;
    return 1;
}
