/*
 * Frames the driver's _initialize and _shutdown with log lines. Only a result of exactly 1 counts
 * as success; anything else is logged as failed and returned as 0.
 */
#include "engine/gfx/gfxdevicelist.h"

#include "engine/platform/log.h"

namespace {

const char* const kName = "gfxDeviceList";

int logged(int ok, const char* step)
{
    if (ok)
        logInfo("...[^Y%s^^] %s: ^GSuccess^^\f", kName, step);
    else
        logInfo("...[^Y%s^^] %s: ^RFailed!^^\f", kName, step);
    return ok;
}

}  // namespace

int gfxDeviceList::initialize()
{
    logInfo("...[^Y%s^^] Initializing...\f", kName);
    return logged(_initialize() == 1, "Initialization");
}

int gfxDeviceList::shutdown()
{
    logInfo("...[^Y%s^^] Shutdown...\f", kName);
    return logged(_shutdown() == 1, "Shutdown");
}
