// Object files (effects, styles, dialogs) read into object trees under a
// parent, as scenes and dialogs load them; classes the program does not
// link here are skipped as unknown.
#include <cstdlib>

#include "engine/runtime/object.h"
#include "engine/runtime/objtype.h"
#include "fuzz/common/gvfharness.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddSourceFiles(seeds, "data/effects", ".ofx");
    fuzzAddSourceFiles(seeds, "data/scripts/styles", ".gvf");
    fuzzAddSourceFiles(seeds, "data/scripts/interface", ".ui");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        fuzzStartGvf();
        objType::s_buildTypeTable();
        return true;
    }();
    (void)started;
    const char* path = fuzzScratchFile(data, size, ".gvf");
    {
        Object holder;
        int status = 0;
        Object::load(path, &holder, 0, &status);
    }
    gvFileFactory::instance()->garbageCollect(1);
    return 0;
}
