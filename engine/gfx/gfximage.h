#pragma once

#include "engine/gfx/gfximagecodecmodule.h"
#include "engine/gfx/gfximagedata.h"

// The graphics core's image registry: file extensions to codec modules, and
// the preparation of decoded pixels for a texture.
class gfxImage {
public:
    enum { NAME_SIZE = 4096 };

    gfxImage();
    virtual ~gfxImage();

    gfxImage(const gfxImage&) = delete;
    gfxImage& operator=(const gfxImage&) = delete;

    // Registers tga, jpg, png and pvr; lookups then try pvr, png, jpg, tga. → 1.
    int initialize();

    // → 1 when the colour part loaded. A name without "." is tried with each
    // registered extension in list order.
    int loadImage(gfxImageData* image, const char* name);
    // → 1 when the alpha part loaded; on failure the record has no alpha.
    int loadAlpha(gfxImageData* image, const char* name);
    int _loadRawImage(gfxImageData* image, gfxImagePart* part, const char* path);

    // The most one texture's level 0 may take: a small file may describe a
    // thin image that padding to a square power of two makes enormous.
    static const int64_t TEXTURE_BUDGET_BYTES = int64_t(64) << 20;

    // Builds level 0 from the colour part (and the alpha part when loaded).
    // An image over the budget is refused before anything is allocated.
    static int promoteToTexture(gfxImageData* image, int swapRedBlue, int powerOfTwo, int square);
    // Sizes levels 1 onwards; with fill also box-filters them from level 0.
    static int _generateMipmaps(gfxImageData* image, int fill);

    // 1 for sizes up to 1; a power of two stays as it is.
    static int32_t nextPowerOfTwo(int32_t v);
    // Binary digits: 0 for 0, 1 for 1, 2 for 2 or 3, ...
    static int bitLength(int32_t v);

    // → the module registered for the extension (case ignored), or null.
    gfxImageCodecModule* findModule(const char* extension) const;

private:
    struct Registration {
        char* extension;
        gfxImageCodecModule* module;
        Registration* next;
    };

    void _register(const char* extension, const char* module, gfxImageLoadEntry load, gfxImageSaveEntry save);
    int _loadPart(gfxImageData* image, gfxImagePart* part, const char* name);

    Registration* m_registrations;  // newest first
};
