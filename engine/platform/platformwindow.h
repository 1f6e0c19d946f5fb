#pragma once

#include "engine/platform/window.h"

// The platform's window; on this platform it adds nothing.
class PlatformWindow : public Window {
public:
    // Called just before the engine deletes the window.
    void close() { }
};
