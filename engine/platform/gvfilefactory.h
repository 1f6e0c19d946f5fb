#pragma once

#include "engine/common/factory.h"
#include "engine/platform/gvfile.h"

// The process-wide cache of GVF documents by path. Documents are created on
// demand and not read: the cursor loads them when asked.
class gvFileFactory : public Factory<gvFile, MEM_GVF> {
public:
    enum { BUCKETS = 997, NODES = 1024 };

    gvFileFactory();
    ~gvFileFactory() override;

    // Sets up the shared name tables and becomes the process-wide cache; → 1 or 0.
    int initialize();

    // The process-wide cache, or null.
    static gvFileFactory* instance();

protected:
    gvFile* create(const char* name, FactoryParams* parameters) override;
};
