/*
 * Binds the program to one graphics driver. A table installed with s_setPlatformDriver is copied
 * into a new module by ios_gfxsubsystem, which then runs the driver's initialize, so the table
 * must be installed before that call. The device list is a separate stored pointer that binding
 * and unbinding leave as it is.
 */
#include "engine/gfx/gfxdrivermodule.h"

#include <cstdio>

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

const gfxDriverEntryPoints* s_platformEntries = nullptr;
gfxDriverModule* s_module = nullptr;
gfxDeviceList* s_deviceList = nullptr;

}  // namespace

int gfxDriverModule::isComplete() const
{
    return entries.initialize && entries.createDeviceList && entries.createRenderer && entries.createResource &&
        entries.getProjectionTemplate && entries.createDynamicGeometry && entries.getDefaultDetailLevel;
}

void gfxDriverModule::s_setPlatformDriver(const gfxDriverEntryPoints* entries)
{
    s_platformEntries = entries;
}

const gfxDriverEntryPoints* gfxDriverModule::s_platformDriver()
{
    return s_platformEntries;
}

gfxDriverModule* gfxGetDriverModule()
{
    return s_module;
}

gfxDeviceList* gfxGetDeviceList()
{
    return s_deviceList;
}

void gfxSetDeviceList(gfxDeviceList* list)
{
    s_deviceList = list;
}

void gfxUnbindDriver()
{
    if (!s_module)
        return;
    s_module->unload();
    memDelete(MEM_GFX3D_SUBSYSTEM, s_module);
    s_module = nullptr;
}

int ios_gfxsubsystem()
{
    // Any earlier module goes first, since s_module is the sole pointer to it.
    gfxUnbindDriver();
    char name[DynamicLibrary::NAME_SIZE];
    std::snprintf(name, sizeof(name) - 1, "%s.dll", "gfx_ogl_es1");
    s_module = memNew(MEM_GFX3D_SUBSYSTEM, gfxDriverModule)(name);
    // With no table installed the entries keep their null values from the constructor, and
    // isComplete then refuses the module.
    if (s_platformEntries)
        s_module->entries = *s_platformEntries;
    // A partial table would be called through a null pointer later on.
    if (!s_module->isComplete()) {
        logError("ios_gfxsubsystem(): Driver ^B%s^^ has no entry points.\f", name);
        gfxUnbindDriver();
        return 0;
    }
    return s_module->entries.initialize();
}
