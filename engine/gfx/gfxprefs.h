#pragma once

#include <cstdint>

#include "engine/platform/prefssection.h"

// What the driver reports when its renderer checks the device.
struct gfxCaps {
    bool floatVertexColours;
    bool indices16;
    bool renderTargets;
    bool rgbToBgr;
    bool powerOfTwo;
    bool squarePowerOfTwo;
    int32_t mipmapBias;
    bool pvrtc[4];
};

// The "Graphics" preferences section, with the default resolution and the
// driver's capabilities beside the saved values.
class gfxPrefs : public PrefsSection {
public:
    enum { DRIVER_SIZE = 256 };

    gfxPrefs();
    int serialize(GVFileIter* cursor) override;

    char driver[DRIVER_SIZE];
    bool screenshots;
    int32_t resolution[2];  // -1, -1: unset
    int32_t defaultResolution[2];
    gfxCaps caps;
};

gfxPrefs& gfxGetPrefs();
