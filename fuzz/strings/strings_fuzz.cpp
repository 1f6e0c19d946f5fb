// String tables as the game loads them from its locale folders; every key
// found must translate.
#include <cstdlib>

#include "engine/platform/stringtable.h"
#include "fuzz/common/gvfharness.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddSourceFiles(seeds, "data/locale", ".gvf");
    fuzzAddSourceFiles(seeds, "data/scripts/game", "strings.gvf");
    // Mixes UTF-8 text with a lone 0xE9 byte, which is not valid UTF-8, an entry without a value
    // and a number where a string is usual.
    seeds.push_back({"small.gvf",
        "String \"PLAY\" \"Play\"\r\nString \"CAF\xC3\x89\" \"Caf\xC3\xA9\"\r\n"
        "Other \"ONLY_KEY\"\r\nString \"NUMBER\" 5\r\nString \"L1\" \"caf\xe9\"\r\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartGvf();
    const char* path = fuzzScratchFile(data, size, ".gvf");
    StringTable table(97, 16);
    table.setWarnings(false);
    if (!table.load(path))
        return 0;
    // Both lookups must give a non-null result for any table that loads, even when a mutated file
    // no longer holds PLAY.
    if (!table.translate("PLAY") || !table.translate(""))
        abort();
    gvFileFactory::instance()->garbageCollect(1);
    return 0;
}
