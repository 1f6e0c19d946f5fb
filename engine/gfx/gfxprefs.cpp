#include "engine/gfx/gfxprefs.h"

#include "engine/platform/gvfileiter.h"

gfxPrefs::gfxPrefs()
    : PrefsSection("Graphics"), driver(), screenshots(false), resolution {-1, -1}, defaultResolution {0, 0}, caps()
{
}

int gfxPrefs::serialize(GVFileIter* cursor)
{
    static const int32_t kUnset[2] = {-1, -1};
    cursor->valueStringBuffer("Driver", driver, sizeof(driver), "");
    cursor->valueBool("Screenshots", &screenshots, false);
    cursor->valueInt32Array("Resolution", 2, resolution, kUnset);
    return 1;
}

// A static section, so the first load of the preferences serves it.
static gfxPrefs s_graphicsPrefs;

gfxPrefs& gfxGetPrefs()
{
    return s_graphicsPrefs;
}
