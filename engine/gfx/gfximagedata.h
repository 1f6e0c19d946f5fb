#pragma once

#include <cstdint>

#include "engine/gfx/gfximagebuffer.h"

// PVRTC variants of a compressed image; 0 is plain pixels.
enum gfxCompressedFormat : int32_t {
    GFX_COMPRESSED_NONE = 0,
    GFX_COMPRESSED_PVRTC_RGB_2BPP = 1,
    GFX_COMPRESSED_PVRTC_RGBA_2BPP = 2,
    GFX_COMPRESSED_PVRTC_RGB_4BPP = 3,
    GFX_COMPRESSED_PVRTC_RGBA_4BPP = 4
};

// One decoded image file.
struct gfxImagePart {
    enum { FLAG_GRAYSCALE = 1 };
    enum { PATH_SIZE = 4096 };

    gfxImagePart();

    const char* name;  // the path it was loaded from (points at path), null when none
    int32_t pitch;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t flags;
    int32_t compressedFormat;
    gfxImageBuffer colourMap;  // palette of colour-mapped images, 3 or 4 bytes an entry
    gfxImageBuffer pixels;
    // The name is kept here: the bare-name search builds its candidates in
    // a scratch buffer that does not outlive the load.
    char path[PATH_SIZE];
};

// The image of one texture, from loading to upload.
struct gfxImageData {
    enum { MAX_LEVELS = 32 };
    enum { FLAG_HAS_ALPHA = 1, FLAG_LEVELS_FILLED = 4 };

    gfxImageData();

    gfxImageBuffer fileBytes;  // the whole file while it is decoded
    gfxImagePart colour;
    gfxImagePart alpha;
    const char* name;  // the colour part's name
    int32_t levelPitch[MAX_LEVELS];
    int32_t levelWidth[MAX_LEVELS];
    int32_t levelHeight[MAX_LEVELS];
    int32_t bitsPerPixel;  // of the prepared levels: 24 or 32
    int32_t levelCount;
    uint8_t flags;
    int32_t compressedFormat;
    gfxImageBuffer levels[MAX_LEVELS];
};
