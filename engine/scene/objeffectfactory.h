#pragma once

#include "engine/common/factory.h"
#include "engine/scene/objeffect.h"

// Effect files (".ofx") shared by path. The object subsystem owns the one
// factory and installs it here.
class objEffectFactory : public Factory<objEffect, MEM_OBJECT> {
public:
    enum { BUCKETS = 251, NODES = 256 };

    objEffectFactory() : Factory("objEffectFactory") { }

    int initialize() { return Factory::initialize(BUCKETS, NODES, 0); }

    // → the handle of a loaded effect held or pinned under this path, without
    // taking a reference; -1 when there is none.
    int findHandle(const char* path);

    static objEffectFactory* s_get() { return s_current; }
    static void s_install(objEffectFactory* factory) { s_current = factory; }
    // Both do nothing when no factory is installed.
    static int s_acquire(const char* path);
    static void s_release(int handle);
    static objEffect* s_effect(int handle);

protected:
    objEffect* create(const char* name, FactoryParams* parameters) override;
    int load(objEffect* effect, const char* name, FactoryParams* parameters) override;

private:
    static inline objEffectFactory* s_current = nullptr;
};
