#pragma once

#include <cstdint>

#include "engine/common/hashtable.h"
#include "engine/common/linkedlist.h"
#include "engine/common/pool.h"
#include "engine/platform/mutex.h"
#include "engine/platform/subsystem.h"

class GVFileIter;
class inpContext;
class inpDevice;
class inpDeviceInstance;
class inpManager;

// Owns the input devices and contexts: resolves the contexts' binding texts
// against the devices, keeps the bindings in the bindings file, makes the
// clients' input managers and hands device instances to them.
class inpSubsystem : public Subsystem {
public:
    enum { PATH_SIZE = 256, DEVICE_BLOCK = 3, NAME_BUCKETS = 97, NAME_NODES = 128 };
    // → non-zero when the callback took the instance.
    typedef int (*DeviceCallback)(void* user, inpDeviceInstance* instance);
    // Builds and registers the platform's devices; → 1 or 0.
    typedef int (*CreateDevices)();
    // Told of every manager made (1) and of one about to go (0).
    typedef void (*ManagerHook)(inpManager* manager, int made);

    inpSubsystem();
    ~inpSubsystem() override;

    // Starts with the file that holds the bindings (the preferences file); → 1 or 0.
    int start(const char* path);

    // → the device's id, or -1.
    int registerDevice(inpDevice* device);
    void registerInstance(inpDeviceInstance* instance);
    void unassignInstance(inpDeviceInstance* instance);
    void setDeviceCallback(void* user, DeviceCallback callback);
    // Offers every unassigned instance to the device callback.
    void offerUnassigned();

    inpManager* createManager(int userValue);
    void destroyManager(inpManager* manager);

    // Takes a run-time context: reads its bindings, resolves them and owns it; → 1, 0 for none.
    int addContext(inpContext* context);

    int loadBindings();
    int saveBindings();
    void _resolveContextInputs(inpContext* context);
    // Fills device and input from "Device.Input"; unknown parts leave them as they are.
    void resolveInput(int32_t* device, int32_t* input, const char* text);

    // → the device with that id, or null.
    inpDevice* device(int id) const;
    int unassignedCount() const { return static_cast<int>(m_unassigned.count()); }
    inpContext* dynamicContexts() const { return m_dynamic; }
    const char* bindingsPath() const { return m_path; }

    // The running subsystem, or null.
    static inpSubsystem* s_running();
    // The platform's device builder, run at every start; none means no devices.
    static void s_setCreateDevices(CreateDevices create);
    // The platform hears of the clients' managers, to post its events to them.
    static void s_setManagerHook(ManagerHook hook);
    static CreateDevices s_getCreateDevices();
    static ManagerHook s_getManagerHook();
    // Installs the subsystem in the engine's part table; → 1 or 0.
    static int s_linkEngine();

protected:
    int _initialize() override;
    int _update() override;
    int _shutdown() override;
    int _restart() override;

private:
    typedef Pool<inpDevice*, MEM_MAIN> DeviceTable;
    typedef HashTable<inpContext*, MEM_MAIN> NameTable;

    // → 1 with the cursor inside the group "Input", of any type; writing makes it when missing.
    static int enterInputGroup(GVFileIter* cursor);
    int linkDeclaredContexts();
    void resolveAll();
    void releaseContexts(inpContext** list, bool processList);
    void deleteDevices();

    DeviceTable* m_devices;
    NameTable m_names;
    char m_path[PATH_SIZE];
    Mutex m_mutex;
    DeviceCallback m_callback;
    void* m_callbackUser;
    LinkedList<inpDeviceInstance*, MEM_MAIN> m_unassigned;
    inpContext* m_dynamic;
    inpManager* m_managers;
};
