#pragma once

#include "engine/common/factory.h"
#include "engine/runtime/objstylemap.h"

// Style maps shared by file name; made on demand. The object subsystem owns
// the one factory.
class objStyleMapFactory : public Factory<objStyleMap, MEM_OBJECT> {
public:
    enum { BUCKETS = 59, NODES = 64 };

    objStyleMapFactory() : Factory("objStyleMapFactory") { }

    int initialize() { return Factory::initialize(BUCKETS, NODES, 0); }
    // The per-frame step; → 1.
    int frameUpdate() { return 1; }

    // The factory of the running object subsystem, or null.
    static objStyleMapFactory* s_get();

protected:
    objStyleMap* create(const char* name, FactoryParams* parameters) override;
    int load(objStyleMap* map, const char* name, FactoryParams* parameters) override;
    int isReady(const objStyleMap* map) const override { return map->isLoaded(); }
};
