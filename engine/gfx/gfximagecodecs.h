#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gfx/gfximagepvr.h"

struct gfxImagePart;

// The codecs the registry binds to its modules. Every load entry checks each
// length and offset against the bytes it was given, so a damaged file is
// refused (logged, 0) instead of read past its end.
int gfxImage_loadTga(gfxImagePart* part, const unsigned char* bytes, size_t count);
int gfxImage_loadPng(gfxImagePart* part, const unsigned char* bytes, size_t count);
int gfxImage_loadJpg(gfxImagePart* part, const unsigned char* bytes, size_t count);
int gfxImage_saveJpg(gfxImagePart* part);
// PVR files are the platform's (ps_loadPvrImage, ps_getPvrtcSize); these
// names stay for code that reaches every codec through this header.
inline int gfxImage_loadPvr(gfxImagePart* part, const unsigned char* bytes, size_t count)
{
    return ps_loadPvrImage(part, bytes, count);
}
inline uint64_t gfxImage_pvrtcLevelSize(uint32_t width, uint32_t height, int format)
{
    return ps_getPvrtcSize(width, height, format);
}

// Largest side any reader accepts: a damaged header must not make the
// loader ask for gigabytes (the memory manager stops the program then).
const int32_t GFX_IMAGE_MAX_DIMENSION = 16384;
