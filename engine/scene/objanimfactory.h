#pragma once

#include "engine/common/factory.h"
#include "engine/scene/objanimation.h"

// Animations shared by file path; all 64 animation objects are made up front.
// The object subsystem owns the one factory and installs it here.
class objAnimFactory : public Factory<objAnimation, MEM_OBJECT> {
public:
    enum { BUCKETS = 59, NODES = 64 };

    objAnimFactory() : Factory("objAnimFactory") { }

    int initialize() { return Factory::initialize(BUCKETS, NODES, FLAG_PRECREATE); }

    // The factory objects reach; null when none is installed.
    static objAnimFactory* s_get() { return s_current; }
    static void s_install(objAnimFactory* factory) { s_current = factory; }

protected:
    objAnimation* create(const char* name, FactoryParams* parameters) override;
    int load(objAnimation* animation, const char* name, FactoryParams* parameters) override;
    void unload(objAnimation* animation) override;
    int isReady(const objAnimation* animation) const override { return animation->loaded; }

private:
    static inline objAnimFactory* s_current = nullptr;
};
