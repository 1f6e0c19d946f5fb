// The input subsystem's entry in the engine's part table.
#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"
#include "engine/runtime/enpartlink.h"

namespace {

// Pairs the engine's callback with its user pointer, as the subsystem passes on just one pointer
// of its own.
struct EngineCallback {
    enPartLink::DeviceCallback callback;
    void* user;
};

// The subsystem keeps this object's address as its callback user, so it needs static storage.
EngineCallback g_engineCallback = {nullptr, nullptr};

// The engine's table names the instance by an opaque device pointer that it
// only hands back through addDevice.
inpDevice* asEngineDevice(inpDeviceInstance* instance)
{
    return reinterpret_cast<inpDevice*>(instance);
}

inpDeviceInstance* fromEngineDevice(inpDevice* device)
{
    return reinterpret_cast<inpDeviceInstance*>(device);
}

int offerToEngine(void* user, inpDeviceInstance* instance)
{
    const EngineCallback* engine = static_cast<const EngineCallback*>(user);
    // Answering 0 leaves the instance on the unassigned list.
    return engine->callback ? engine->callback(engine->user, asEngineDevice(instance)) : 0;
}

inpSubsystem* input(Subsystem* subsystem)
{
    // Valid because the table's first entry makes nothing but an inpSubsystem.
    return static_cast<inpSubsystem*>(subsystem);
}

const enPartLink::Input g_table = {
    []() -> Subsystem* { return memNew(MEM_MAIN, inpSubsystem)(); },
    [](Subsystem* subsystem, const char* path) { return input(subsystem)->start(path); },
    [](Subsystem* subsystem, enPartLink::DeviceCallback callback, void* user) {
        // Filled before its address is handed over. For a null callback the subsystem gets null
        // too, so it stores instances without asking.
        g_engineCallback = EngineCallback {callback, user};
        input(subsystem)->setDeviceCallback(&g_engineCallback, callback ? offerToEngine : nullptr);
    },
    [](Subsystem* subsystem) { input(subsystem)->offerUnassigned(); },
    [](inpManager* manager, inpDevice* device) {
        if (!manager || !device)
            return 0;
        // Undoes the cast of asEngineDevice(); a real inpDevice must not be passed here.
        manager->addDevice(fromEngineDevice(device));
        return 1;
    },
};

}  // namespace

int inpSubsystem::s_linkEngine()
{
    return enPartLink::s_setInput(&g_table);
}
