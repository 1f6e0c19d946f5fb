#pragma once

#include <cstdlib>
#include <cstring>

// Whether a run has a display is decided once, here, for the window and for
// whatever must know before the window opens (the rasteriser's threads).
// Header-only: the memory manager uses it before anything is linked up.

// The video drivers that draw nowhere; null is no driver at all.
inline bool isHeadlessVideoDriver(const char* driver)
{
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// A video driver asked for by name, or a display server named at all: only
// then is the video subsystem worth trying.
inline bool mayHaveVideo()
{
    static const char* const kNames[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    for (const char* name : kNames) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// The frames go nowhere a person sees: a headless driver is asked for, or
// none is and no display server is named.
inline bool drawsHeadless()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver)
        return isHeadlessVideoDriver(driver);
    return !mayHaveVideo();
}
