/*
 * Keeps one slot per function table through which the engine reaches parts built elsewhere. A
 * setter copies a table into its slot after testing it for null entries, and the matching getter
 * gives the copy's address or null, so a caller that gets a pointer may call every entry in it.
 * The slots are plain globals without a lock, and nothing here calls an entry itself.
 */
#include "engine/runtime/enpartlink.h"

#include "engine/platform/log.h"

namespace {

// The table counts only while present is true; an empty slot holds null entries.
template <class T> struct Installed {
    T table;
    bool present;
};

Installed<enPartLink::Input> g_input = {};
Installed<enPartLink::Objects> g_objects = {};
Installed<enPartLink::Profiles> g_profiles = {};
Installed<enPartLink::Hierarchy> g_hierarchy = {};
Installed<enPartLink::Scene> g_scene = {};

// A partial table would be called through a null pointer later on.
bool complete(const enPartLink::Input& t)
{
    // An entry added to a struct must join its test here, or a null one gets through.
    return t.create && t.start && t.setDeviceCallback && t.offerUnassigned && t.addDevice;
}

bool complete(const enPartLink::Objects& t)
{
    return t.create != nullptr;
}

bool complete(const enPartLink::Profiles& t)
{
    return t.create && t.destroy && t.load && t.save && t.update && t.setSettingsType;
}

bool complete(const enPartLink::Hierarchy& t)
{
    return t.create && t.destroy && t.setScreenSize && t.onWindowCreated && t.setClient && t.getClientId;
}

bool complete(const enPartLink::Scene& t)
{
    return t.attachSceneNodes != nullptr;
}

template <class T> int install(Installed<T>& slot, const T* table, const char* what)
{
    // Cleared before the checks, so a null and a refused table both leave the slot empty; the
    // return value tells them apart.
    slot = Installed<T>();
    if (!table)
        return 1;
    if (!complete(*table)) {
        logError("enPartLink::s_set%s(): The table has an empty entry.\f", what);
        return 0;
    }
    // A copy by value: the caller's table need not outlive the call.
    slot.table = *table;
    slot.present = true;
    return 1;
}

template <class T> const T* installed(const Installed<T>& slot)
{
    // The address is the slot's own, so a pointer kept from here sees later installs and
    // withdrawals.
    return slot.present ? &slot.table : nullptr;
}

}  // namespace

int enPartLink::s_setInput(const Input* table)
{
    return install(g_input, table, "Input");
}

int enPartLink::s_setObjects(const Objects* table)
{
    return install(g_objects, table, "Objects");
}

int enPartLink::s_setProfiles(const Profiles* table)
{
    return install(g_profiles, table, "Profiles");
}

int enPartLink::s_setHierarchy(const Hierarchy* table)
{
    return install(g_hierarchy, table, "Hierarchy");
}

int enPartLink::s_setScene(const Scene* table)
{
    return install(g_scene, table, "Scene");
}

const enPartLink::Input* enPartLink::s_input()
{
    return installed(g_input);
}

const enPartLink::Objects* enPartLink::s_objects()
{
    return installed(g_objects);
}

const enPartLink::Profiles* enPartLink::s_profiles()
{
    return installed(g_profiles);
}

const enPartLink::Hierarchy* enPartLink::s_hierarchy()
{
    return installed(g_hierarchy);
}

const enPartLink::Scene* enPartLink::s_scene()
{
    return installed(g_scene);
}
