// Reader of PVR (version 2) files holding PVRTC levels, module "img_pvr".
#include <cstring>

#include "engine/gfx/gfximagecodecs.h"
#include "engine/gfx/gfximagedata.h"
#include "engine/platform/log.h"

namespace {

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

uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int pvrFail(const char* text)
{
    logError("gfxImage_loadFromMemory( ^BPVR^^ ): ^R%s^^\f", text);
    return 0;
}

}  // namespace

uint64_t gfxImage_pvrtcLevelSize(uint32_t width, uint32_t height, int format)
{
    const uint64_t w = width;
    const uint64_t h = height < 8 ? 8 : height;
    switch (format) {
    case GFX_COMPRESSED_PVRTC_RGB_4BPP:
    case GFX_COMPRESSED_PVRTC_RGBA_4BPP:
        return ((w < 8 ? 8 : w) * h * 4 + 7) / 8;
    case GFX_COMPRESSED_PVRTC_RGB_2BPP:
    case GFX_COMPRESSED_PVRTC_RGBA_2BPP:
        return ((w < 16 ? 16 : w) * h * 2 + 7) / 8;
    default:
        return 0;
    }
}

int gfxImage_loadPvr(gfxImagePart* part, const unsigned char* bytes, size_t count)
{
    if (count < PVR_HEADER_SIZE)
        return pvrFail("bad image header");
    if (memcmp(bytes + PVR_OFFSET_MAGIC, "PVR!", 4) != 0)
        return pvrFail("bad image header");
    const int pixelFormat = bytes[PVR_OFFSET_FLAGS];
    if (pixelFormat != PVR_FORMAT_PVRTC_2BPP && pixelFormat != PVR_FORMAT_PVRTC_4BPP)
        return pvrFail("unknown image type");
    const bool alpha = readU32(bytes + PVR_OFFSET_ALPHA_MASK) != 0;
    const int format = (pixelFormat == PVR_FORMAT_PVRTC_2BPP ? GFX_COMPRESSED_PVRTC_RGB_2BPP
                                                              : GFX_COMPRESSED_PVRTC_RGB_4BPP) + (alpha ? 1 : 0);
    const uint32_t width = readU32(bytes + PVR_OFFSET_WIDTH);
    const uint32_t height = readU32(bytes + PVR_OFFSET_HEIGHT);
    const uint32_t mipmaps = readU32(bytes + PVR_OFFSET_MIPMAPS);
    if (width == 0 || height == 0 || width > uint32_t(GFX_IMAGE_MAX_DIMENSION) ||
        height > uint32_t(GFX_IMAGE_MAX_DIMENSION) || mipmaps >= uint32_t(gfxImageData::MAX_LEVELS))
        return pvrFail("bad image header");

    uint64_t length = 0;
    uint32_t w = width;
    uint32_t h = height;
    for (uint32_t level = 0; level <= mipmaps; ++level) {
        length += gfxImage_pvrtcLevelSize(w, h, format);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    const uint64_t offset = readU32(bytes + PVR_OFFSET_DATA);
    if (offset > count || length > count - offset)
        return pvrFail("unexpected end-of-file");

    unsigned char* data = part->pixels.reserve(size_t(length));
    if (!data)
        return pvrFail("out of memory");
    memcpy(data, bytes + offset, size_t(length));
    part->width = int32_t(width);
    part->height = int32_t(height);
    part->bitsPerPixel = alpha ? 32 : 24;
    part->compressedFormat = format;
    part->pitch = 0;
    part->flags &= ~gfxImagePart::FLAG_GRAYSCALE;
    return 1;
}
