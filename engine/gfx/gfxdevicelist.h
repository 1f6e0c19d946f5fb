#pragma once

#include <cstdint>

class gfxRenderControl;

// The driver's list of display devices.
class gfxDeviceList {
public:
    gfxDeviceList() : m_reserved {0, 0} { }
    virtual ~gfxDeviceList() { }

    gfxDeviceList(const gfxDeviceList&) = delete;
    gfxDeviceList& operator=(const gfxDeviceList&) = delete;

    // The driver's steps framed by their log lines; → 1 or 0.
    int initialize();
    int shutdown();

    virtual int _initialize() = 0;
    virtual int _shutdown() = 0;
    // Called with device 0 when a renderer leaves its render control.
    virtual void releaseDevice(int device, gfxRenderControl* control) = 0;
    // → the current display-device id; a change is a device change.
    virtual int getDisplayDevice(gfxRenderControl* control) = 0;

private:
    [[maybe_unused]] int32_t m_reserved[2];
};
