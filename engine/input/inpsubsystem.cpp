/*
 * Runs the input side from start to stop. Starting builds the device table, links the declared
 * contexts by name, then reads their binding texts and resolves them into device and input ids;
 * stopping writes the texts back before anything is freed. Device instances go to the device
 * callback or wait in m_unassigned until it takes them. The list and manager methods hold m_mutex,
 * some while calling one another or a callback, so the mutex has to allow re-entry by the thread
 * that holds it.
 */
#include "engine/input/inpsubsystem.h"

#include <cstdio>
#include <cstring>

#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inpmanager.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/preferences.h"

namespace {

// Set before the device builder runs: the builder takes no arguments, so s_running() is its way to
// reach the subsystem.
inpSubsystem* g_running = nullptr;
inpSubsystem::CreateDevices g_createDevices = nullptr;
inpSubsystem::ManagerHook g_managerHook = nullptr;

// The document is opened through the cache; one the cache holds loaded already counts.
bool readable(GVFileIter& cursor)
{
    return cursor.isLoaded() || cursor.load(0) == 1;
}

// Read or written as the cursor's mode says; the cursor stands in "Input"
// and leaves it.
void serializeEveryContext(GVFileIter* cursor)
{
    // Walks the declared list only. A context that addContext() put in m_dynamic because its name
    // was taken is not reached from here.
    for (inpContext* context = inpContext::s_first(); context; context = context->next())
        context->serializeBindings(cursor);
    cursor->endGroup();
}

}  // namespace

inpSubsystem::inpSubsystem()
    : Subsystem("inpSubsystem", true),
      m_devices(nullptr),
      m_names(NAME_BUCKETS, NAME_NODES),
      m_callback(nullptr),
      m_callbackUser(nullptr),
      m_dynamic(nullptr),
      m_managers(nullptr)
{
    m_path[0] = 0;
}

// A subsystem that is not the running one skips _shutdown(), so its devices are deleted here;
// after a shutdown that call finds no table and returns. Managers still left are deleted without
// telling the manager hook.
inpSubsystem::~inpSubsystem()
{
    if (g_running == this)
        _shutdown();
    deleteDevices();
    while (m_managers) {
        inpManager* next = m_managers->next();
        delete m_managers;
        m_managers = next;
    }
}

inpSubsystem* inpSubsystem::s_running()
{
    return g_running;
}

void inpSubsystem::s_setCreateDevices(CreateDevices create)
{
    g_createDevices = create;
}

void inpSubsystem::s_setManagerHook(ManagerHook hook)
{
    g_managerHook = hook;
}

inpSubsystem::CreateDevices inpSubsystem::s_getCreateDevices()
{
    return g_createDevices;
}

inpSubsystem::ManagerHook inpSubsystem::s_getManagerHook()
{
    return g_managerHook;
}

int inpSubsystem::start(const char* path)
{
    // The path has to be in place before initialize(), as the bindings are read from it. A longer
    // path is cut to PATH_SIZE - 1 characters, and null becomes empty.
    std::snprintf(m_path, sizeof(m_path), "%s", path ? path : "");
    return initialize();
}

inpDevice* inpSubsystem::device(int id) const
{
    inpDevice* const* slot = m_devices ? m_devices->get(id) : nullptr;
    return slot ? *slot : nullptr;
}

// ---- start and stop ----

int inpSubsystem::linkDeclaredContexts()
{
    // Every name goes into the table before any parent is looked up, so a context may name a
    // parent that stands later in the list. A name met twice stops the start.
    for (inpContext* context = inpContext::s_first(); context; context = context->next()) {
        if (m_names.find(context->name())) {
            logError("inpSubsystem::_initialize: Input context '^Y%s^^' already exists.\f", context->name());
            return 0;
        }
        m_names.insert(context->name(), context);
    }
    for (inpContext* context = inpContext::s_first(); context; context = context->next()) {
        if (!context->parentName())
            continue;
        inpContext* parent = m_names.find(context->parentName());
        context->setParent(parent);
        if (!parent) {
            logError("inpSubsystem::_initialize: Unknown input context '^Y%s^^' used as parent for input context "
                     "'^Y%s^^'.\f",
                context->parentName(), context->name());
            return 0;
        }
    }
    return 1;
}

int inpSubsystem::_initialize()
{
    // Devices left by an earlier start go first, since the table pointer is about to be replaced.
    deleteDevices();
    m_devices = memNew(MEM_MAIN, DeviceTable)(DEVICE_BLOCK, DEVICE_BLOCK);
    if (!m_devices->_addData(DEVICE_BLOCK))
        return 0;
    g_running = this;
    if (g_createDevices && g_createDevices() != 1)
        return 0;
    // Parents are linked before declare() runs, and the bindings are loaded last, when the devices
    // they name are registered.
    if (!linkDeclaredContexts())
        return 0;
    for (inpContext* context = inpContext::s_first(); context; context = context->next())
        context->declare();
    // Not fatal: without a readable file loadBindings() still resolves the bindings set in code.
    if (!loadBindings())
        logWarning("inpSubsystem::_initialize(): Failed to load input bindings.\f");
    return 1;
}

int inpSubsystem::_update()
{
    return 1;
}

// Empties every context on the list but deletes only the run-time ones; declared contexts stay for
// the next start. With processList the context is unlinked from the process-wide list, otherwise
// the caller's head moves on. The successor is read before the delete.
void inpSubsystem::releaseContexts(inpContext** list, bool processList)
{
    for (inpContext *context = *list, *next; context; context = next) {
        next = context->next();
        context->clearItems();
        if (!context->isRuntime())
            continue;
        if (processList)
            inpContext::s_unlink(context);
        else
            *list = next;
        delete context;
    }
}

void inpSubsystem::deleteDevices()
{
    if (!m_devices)
        return;
    for (int id = 0; id < m_devices->total(); ++id) {
        if (inpDevice** slot = m_devices->get(id)) {
            delete *slot;
            *slot = nullptr;
            m_devices->free(id);
        }
    }
    memDelete(MEM_MAIN, m_devices);
    m_devices = nullptr;
}

int inpSubsystem::_shutdown()
{
    // Has to come first: releaseContexts() clears the items whose bindings are written here.
    saveBindings();
    // A local copy is enough for the walk, because s_unlink() looks after the real list.
    inpContext* first = inpContext::s_first();
    releaseContexts(&first, true);
    releaseContexts(&m_dynamic, false);
    deleteDevices();
    // Instances died with their devices; run-time contexts are gone, and the
    // declared ones are named again at the next start.
    while (m_unassigned.head())
        m_unassigned.popFront();
    // Without this the next start would find every declared name taken and fail in
    // linkDeclaredContexts().
    m_names.clear(0);
    if (g_running == this)
        g_running = nullptr;
    return 1;
}

// The bindings pass through the file, and run-time contexts are deleted on the way, so their
// makers have to add them again.
int inpSubsystem::_restart()
{
    if (_shutdown() != 1)
        return 0;
    return _initialize();
}

// ---- devices and instances ----

int inpSubsystem::registerDevice(inpDevice* device)
{
    MutexLock lock(m_mutex);
    int id = -1;
    if (m_devices) {
        // The lowest free slot, so the platform's devices are numbered in the order they come.
        for (int slot = 0; slot < m_devices->total() && id < 0; ++slot)
            if (!m_devices->get(slot))
                id = m_devices->allocAt(slot);
        // No gap was found, so the slot just past the end is asked for: with slots 0 to 2 taken
        // and total() at 3, the device gets id 3. Had slot 1 been free, it would have become 1.
        if (id < 0)
            id = m_devices->allocAt(m_devices->total());
    }
    // Also reached when there is no table yet. The device is not stored then, so it stays with the
    // caller.
    if (id < 0) {
        logInfo("[^Y%s^^] Initialization: ^RFailed!^^\f", device->name());
        return -1;
    }
    *m_devices->get(id) = device;
    device->setId(id);
    logInfo("[^Y%s^^] Initialization: ^GSuccess!^^\f", device->name());
    return id;
}

void inpSubsystem::registerInstance(inpDeviceInstance* instance)
{
    MutexLock lock(m_mutex);
    // The callback is asked first; an instance it takes never enters the waiting list.
    if (!m_callback || !m_callback(m_callbackUser, instance))
        m_unassigned.append(instance);
}

void inpSubsystem::unassignInstance(inpDeviceInstance* instance)
{
    MutexLock lock(m_mutex);
    // The list's remove() wants the node before the one removed, null for the head.
    LinkedList<inpDeviceInstance*, MEM_MAIN>::Node* previous = nullptr;
    for (auto* node = m_unassigned.head(); node; previous = node, node = node->next) {
        if (node->value == instance) {
            m_unassigned.remove(node, previous);
            return;
        }
    }
}

void inpSubsystem::setDeviceCallback(void* user, DeviceCallback callback)
{
    // User and callback change under one lock, so registerInstance() can't pair the new user with
    // the old callback. Instances already waiting are not offered until offerUnassigned() is
    // called.
    MutexLock lock(m_mutex);
    m_callbackUser = user;
    m_callback = callback;
}

void inpSubsystem::offerUnassigned()
{
    MutexLock lock(m_mutex);
    if (!m_callback)
        return;
    // The current node may be removed inside the loop, so this relies on the iterator surviving
    // that; a plain walk would read node->next from a removed node.
    Iterator<inpDeviceInstance*, MEM_MAIN> it(m_unassigned);
    for (; it.node(); it.next()) {
        inpDeviceInstance* instance = it.value();
        // A taken instance leaves the list, also when the callback kept it some other way.
        if (m_callback(m_callbackUser, instance))
            unassignInstance(instance);
    }
}

// ---- managers ----

inpManager* inpSubsystem::createManager(int userValue)
{
    MutexLock lock(m_mutex);
    inpManager* manager = new inpManager(userValue);
    manager->setNext(m_managers);
    m_managers = manager;
    // Called once the manager is on the list, so the hook gets it complete.
    if (g_managerHook)
        g_managerHook(manager, 1);
    return manager;
}

void inpSubsystem::destroyManager(inpManager* manager)
{
    MutexLock lock(m_mutex);
    inpManager* previous = nullptr;
    inpManager* at = m_managers;
    while (at && at != manager) {
        previous = at;
        at = at->next();
    }
    // A manager that is not on the list, or null, is ignored.
    if (!at)
        return;
    if (previous)
        previous->setNext(manager->next());
    else
        m_managers = manager->next();
    // The loop ends only because removeDevice() takes the instance off the manager's list. The
    // instances go back to waiting in the same order, and the device callback hears of them at the
    // next offerUnassigned().
    while (manager->instances().head()) {
        inpDeviceInstance* instance = manager->instances().head()->value;
        manager->removeDevice(instance);
        m_unassigned.append(instance);
    }
    // Told before the delete, while the pointer is still good, so the platform can stop posting to
    // it.
    if (g_managerHook)
        g_managerHook(manager, 0);
    delete manager;
}

// ---- contexts and bindings ----

int inpSubsystem::enterInputGroup(GVFileIter* cursor)
{
    // Searches by name alone, so a group "Input" of another type is found instead of a second one
    // being made.
    if (cursor->firstGroup()) {
        do {
            const char* name = cursor->groupName();
            if (name && strcmp(name, "Input") == 0)
                return 1;
        } while (cursor->nextGroup());
        // The search moved the cursor among the groups; beginGroup() has to start from the root.
        cursor->toRoot();
    }
    return cursor->beginGroup(nullptr, "Input") != 0;
}

void inpSubsystem::resolveAll()
{
    for (inpContext* context = inpContext::s_first(); context; context = context->next())
        _resolveContextInputs(context);
}

int inpSubsystem::loadBindings()
{
    MutexLock lock(m_mutex);
    GVFileIter cursor(m_path, GVFileIter::READ);
    if (!readable(cursor)) {
        // The code's own bindings still work without the file.
        resolveAll();
        return 0;
    }
    if (enterInputGroup(&cursor)) {
        serializeEveryContext(&cursor);
    } else {
        // A first start: the code's bindings go into the document now, so the
        // first save of the settings keeps them and the end has nothing new
        // to write.
        cursor.setMode(GVFileIter::WRITE);
        cursor.toRoot();
        if (enterInputGroup(&cursor))
            serializeEveryContext(&cursor);
    }
    // Resolving works on the texts as they stand now, so it must follow the reading.
    resolveAll();
    return 1;
}

int inpSubsystem::saveBindings()
{
    MutexLock lock(m_mutex);
    GVFileIter cursor(m_path, GVFileIter::WRITE);
    // The document is loaded although it is about to be written: the groups beside "Input" have to
    // survive the save. If it can't be read, nothing is written.
    if (!readable(cursor) || !enterInputGroup(&cursor))
        return 0;
    serializeEveryContext(&cursor);
    // The bindings share the settings file, which has one writer keeping its
    // rule: damaged settings with no copy kept, or a file that cannot be
    // read, are never written over.
    if (Preferences::isOpen() && File::_wholePath(m_path) == File::_wholePath(Preferences::path()))
        return Preferences::save();
    return cursor.save(0) == GVFileIter::WRITE ? 1 : 0;
}

void inpSubsystem::resolveInput(int32_t* device, int32_t* input, const char* text)
{
    // The first point splits the text, so a device name can't contain one. "Controller.DPad_Up"
    // gives the device "Controller" and the input "DPad_Up".
    const char* point = strchr(text, '.');
    if (!point)
        return;
    char deviceName[inpBinding::TEXT_SIZE];
    std::snprintf(deviceName, sizeof(deviceName), "%.*s", static_cast<int>(point - text), text);
    if (!m_devices)
        return;
    for (int id = 0; id < m_devices->total(); ++id) {
        inpDevice* const* slot = m_devices->get(id);
        // The lowest id wins when two devices share a name. The device is set even if findInput()
        // does not know the input.
        if (slot && *slot && compareNames((*slot)->name(), deviceName) == 0) {
            *device = id;
            *input = (*slot)->findInput(point + 1);
            return;
        }
    }
}

void inpSubsystem::_resolveContextInputs(inpContext* context)
{
    char text[inpBinding::TEXT_SIZE];
    for (inpItem* item = context->items(); item; item = item->next) {
        // Fixed items are resolved like the others, only without warnings.
        const bool report = !(item->flags & inpItem::FIXED);
        for (inpBinding* binding = &item->binding; binding; binding = binding->next) {
            if (!binding->text[0])
                continue;
            // Works on a copy, because the '+' is overwritten below and the binding's own text is
            // what gets saved.
            std::snprintf(text, sizeof(text), "%s", binding->text);
            const char* rest = text;
            // "Controller.LeftShoulder+Controller.A" becomes the modifier
            // "Controller.LeftShoulder" and the input "Controller.A". Without a '+' the modifier
            // ids are left alone.
            if (char* plus = strchr(text, '+')) {
                *plus = 0;
                rest = plus + 1;
                resolveInput(&binding->modifierDevice, &binding->modifierInput, text);
                if (report && (binding->modifierDevice == -1 || binding->modifierInput == -1))
                    logWarning("inpSubsystem::_resolveContextInputs( ^B%s^^ ): Unknown modifier input '^G%s^^' in "
                               "item ^Y%s^^.\f",
                        context->name(), text, item->name);
            }
            resolveInput(&binding->device, &binding->input, rest);
            if (report && (binding->device == -1 || binding->input == -1))
                logWarning("inpSubsystem::_resolveContextInputs( ^B%s^^ ): Unknown input '^G%s^^' in item ^Y%s^^.\f",
                    context->name(), rest, item->name);
        }
    }
}

int inpSubsystem::addContext(inpContext* context)
{
    if (!context)
        return 0;
    MutexLock lock(m_mutex);
    // The first holder of a name keeps the table entry. A later context of that name still reads
    // the same bindings, but goes to m_dynamic.
    const bool taken = m_names.find(context->name()) != nullptr;
    if (!taken)
        m_names.insert(context->name(), context);
    GVFileIter cursor(m_path, GVFileIter::READ);
    if (!readable(cursor)) {
        // Still resolved and linked: the subsystem owns the context either way.
        logWarning("inpSubsystem::addContext: Failed to read bindings for context '^Y%s^^'.\f", context->name());
    } else if (enterInputGroup(&cursor)) {
        context->serializeBindings(&cursor);
        cursor.endGroup();
    }
    _resolveContextInputs(context);
    if (!taken) {
        // On the process-wide list the context takes part in later loads and saves, and
        // _shutdown() finds it there to delete it.
        inpContext::s_push(context);
    } else {
        context->setNext(m_dynamic);
        m_dynamic = context;
    }
    return 1;
}
