#pragma once

#include <cstddef>
#include <cstdint>

struct gfxImagePart;

// PVR (version 2) texture files holding PVRTC data, and the software PVRTC
// decoder the graphics layer falls back on when the GPU lacks a variant.
// Pixel types: 1 and 2 are 2 bits per pixel, 3 and 4 are 4 bits per pixel,
// the even ones with alpha.

// Bytes of one PVRTC level; 0 for any other pixel type. The format's
// smallest level is 16 x 8 (2 bpp) or 8 x 8 (4 bpp) pixels.
uint64_t ps_getPvrtcSize(uint32_t width, uint32_t height, int32_t pixelType);

// The grid of 64-bit blocks of one level. → 1 when the type is PVRTC and the
// padded size is a power of two each way, as the format's twiddled block
// order needs; else 0.
int ps_getPvrtcBlocks(uint32_t width, uint32_t height, int32_t pixelType, uint32_t* blocksX, uint32_t* blocksY);

// The read entry of the image codec "img_pvr": copies every level of the
// file into the image. → 1, or 0 (logged) leaving the image as it was.
int ps_loadPvrImage(gfxImagePart* image, const unsigned char* bytes, size_t count);

// Replaces the image's PVRTC data by plain R, G, B (and A) pixels of its
// top level, rows bottom-up. → 1, or 0 leaving the image as it was.
int ps_decompressPvrtc(gfxImagePart* image);

// The decoder itself: the top level of data (size bytes) into out, which
// holds width x height pixels of 3 bytes (types 1 and 3) or 4 bytes (types
// 2 and 4). → 0 when the type is not PVRTC, the padded size is not a power
// of two or data is shorter than the level; nothing is written then.
int ps_decodePvrtc(
    const unsigned char* data, size_t size, int32_t width, int32_t height, int32_t pixelType, unsigned char* out);
