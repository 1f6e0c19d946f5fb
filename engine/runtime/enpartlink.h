#pragma once

#include <cstdint>

class Object;
class ProfileList;
class Subsystem;
class inpDevice;
class inpManager;
class objType;

// The parts the engine makes and drives that live in libraries built over
// this one (input, object subsystem, UI hierarchy, scene nodes) or are not
// part of it yet (the profile list). Each owner installs its table once,
// before the engine starts. A part whose table is missing cannot be made,
// which the engine treats as a missing object.
class enPartLink {
public:
    // → non-zero when the device was taken.
    typedef int (*DeviceCallback)(void* user, inpDevice* device);

    struct Input {
        Subsystem* (*create)();  // made with memNew in "Main Memory"
        // Starts the subsystem with the preferences file holding its bindings; → 1 or 0.
        int (*start)(Subsystem* input, const char* preferencesPath);
        void (*setDeviceCallback)(Subsystem* input, DeviceCallback callback, void* user);
        // Offers the devices that have no owner yet to the callback.
        void (*offerUnassigned)(Subsystem* input);
        int (*addDevice)(inpManager* manager, inpDevice* device);
    };

    struct Objects {
        Subsystem* (*create)();  // made with memNew in "Object Memory"
    };

    struct Profiles {
        ProfileList* (*create)();  // in "Object Memory"
        void (*destroy)(ProfileList* list);
        int (*load)(ProfileList* list, const char* fileName);
        int (*save)(ProfileList* list);
        // Once per frame with the frame time in seconds.
        void (*update)(ProfileList* list, float seconds);
        void (*setSettingsType)(ProfileList* list, objType* type);
    };

    // The per-client UI root, an Object.
    struct Hierarchy {
        Object* (*create)();  // in "Object Memory"
        // Terminates the tree and deletes it.
        void (*destroy)(Object* hierarchy);
        // size: width and height in pixels.
        void (*setScreenSize)(Object* hierarchy, const float* size, int flag);
        void (*onWindowCreated)(Object* hierarchy);
        void (*setClient)(Object* hierarchy, int clientId);
        int (*getClientId)(const Object* hierarchy);
    };

    struct Scene {
        // Rebuilds the render nodes of the tree under the parent node; → 1 or 0.
        int (*attachSceneNodes)(Object* object, int32_t parentNode);
    };

    // Null withdraws a table; a table with an empty entry is refused (0) and
    // withdraws the old one too. Main thread, while no engine runs.
    static int s_setInput(const Input* table);
    static int s_setObjects(const Objects* table);
    static int s_setProfiles(const Profiles* table);
    static int s_setHierarchy(const Hierarchy* table);
    static int s_setScene(const Scene* table);

    // → the installed table, or null.
    static const Input* s_input();
    static const Objects* s_objects();
    static const Profiles* s_profiles();
    static const Hierarchy* s_hierarchy();
    static const Scene* s_scene();
};
