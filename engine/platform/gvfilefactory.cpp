/*
 * Publishes one factory as the process-wide document cache, ties the shared name tables to its
 * lifetime and builds the document object for a given path.
 */
#include "engine/platform/gvfilefactory.h"

namespace {
gvFileFactory* s_instance = nullptr;
}

gvFileFactory::gvFileFactory() : Factory<gvFile, MEM_GVF>("gvFileFactory") { }

gvFileFactory::~gvFileFactory()
{
    // Documents go while the name tables they refer to still exist.
    garbageCollect(1);
    gvFile::destroyTables();
    if (s_instance == this)
        s_instance = nullptr;
}

int gvFileFactory::initialize()
{
    gvFile::createTables();
    s_instance = this;
    // A failed set-up withdraws the pointer again, so cursors find no cache and stay empty.
    if (!Factory<gvFile, MEM_GVF>::initialize(BUCKETS, NODES, 0)) {
        s_instance = nullptr;
        return 0;
    }
    return 1;
}

gvFileFactory* gvFileFactory::instance()
{
    return s_instance;
}

gvFile* gvFileFactory::create(const char* name, FactoryParams* parameters)
{
    (void)parameters;
    return memNew(MEM_GVF, gvFile)(name);
}
