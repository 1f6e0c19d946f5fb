#pragma once

#include "engine/gfx/gfxdevicelist.h"

// The platform has one fixed display: nothing to list, release or switch.
class gfxDeviceListOGL_ES1 : public gfxDeviceList {
public:
    int _initialize() override { return 1; }
    int _shutdown() override { return 1; }
    void releaseDevice(int device, gfxRenderControl* control) override { (void)device, (void)control; }
    int getDisplayDevice(gfxRenderControl* control) override { return (void)control, 0; }
};
