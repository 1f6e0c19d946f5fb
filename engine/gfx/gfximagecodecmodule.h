#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/dynamiclibrary.h"

struct gfxImagePart;

// → 1 when the bytes decoded into the part, else 0 (logged).
typedef int (*gfxImageLoadEntry)(gfxImagePart* part, const unsigned char* bytes, size_t count);
// → 1 when the part was written to the file its name gives, else 0.
typedef int (*gfxImageSaveEntry)(gfxImagePart* part);

// One image codec ("img_tga", "img_png", ...). Nothing is opened: the
// registry assigns the entry points when it registers the module.
class gfxImageCodecModule : public DynamicLibrary {
public:
    explicit gfxImageCodecModule(const char* name);
    ~gfxImageCodecModule() override;

    void unload() override;

    gfxImageLoadEntry loadEntry;
    gfxImageSaveEntry saveEntry;
};
