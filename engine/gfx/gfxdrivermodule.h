#pragma once

#include "engine/platform/dynamiclibrary.h"

class gfxDeviceList;
class gfxGeometryDynamic;
class gfxRenderer;
class gfxResource;

// The seven entry points of a graphics driver, in their order.
struct gfxDriverEntryPoints {
    int (*initialize)();
    gfxDeviceList* (*createDeviceList)();
    gfxRenderer* (*createRenderer)();
    gfxResource* (*createResource)(int type);
    const float* (*getProjectionTemplate)();
    gfxGeometryDynamic* (*createDynamicGeometry)(gfxRenderer* renderer);
    int (*getDefaultDetailLevel)();
};

// The bound graphics driver. Nothing is opened: the platform binding step
// assigns the entry points of the driver linked into the program.
class gfxDriverModule : public DynamicLibrary {
public:
    enum { ENTRY_POINTS = 7 };

    explicit gfxDriverModule(const char* name) : DynamicLibrary(name), entries() { }
    ~gfxDriverModule() override { }

    void unload() override { entries = gfxDriverEntryPoints(); }
    // → 1 when every entry point is assigned.
    int isComplete() const;

    // The driver of this platform; the driver library installs its table
    // before the engine starts. Null leaves nothing to bind.
    static void s_setPlatformDriver(const gfxDriverEntryPoints* entries);
    static const gfxDriverEntryPoints* s_platformDriver();

    gfxDriverEntryPoints entries;
};

// The bound module and the device list it made; null when none.
gfxDriverModule* gfxGetDriverModule();
gfxDeviceList* gfxGetDeviceList();
void gfxSetDeviceList(gfxDeviceList* list);

// Platform binding step: replaces any bound module with the platform's
// driver and runs its initialize entry point; → its result, or 0 when the
// driver cannot be bound.
int ios_gfxsubsystem();
// Unloads and deletes the bound module.
void gfxUnbindDriver();
