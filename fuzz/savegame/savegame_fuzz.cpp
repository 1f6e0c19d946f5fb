// Save games as a resume reads them. The input is the 36-byte header and the
// body before packing: the target packs it and appends the checksum, so the
// mutations reach the records instead of the checksum test.
#include <cstdio>
#include <cstdlib>

#include "fuzz/common/fuzztarget.h"
#include "tests/game/server/saveimage.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    seeds.push_back({"full.sav", saveHeaderBytes(0, 1, 12345, 2, 3) + saveBodyBytes(true)});
    seeds.push_back({"nocheckpoint.sav", saveHeaderBytes(2, 0, 0, 1, 1) + saveBodyBytes(false)});
    for (const FuzzSeed& seed : seeds) {
        const std::vector<uint8_t> file = packedSave(seed.bytes);
        if (!gameSaveCheck(file.data(), file.size())) {
            fprintf(stderr, "seed %s is no whole save\n", seed.name.c_str());
            abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file = packedSave(data, size);
    if (!file.empty())
        gameSaveCheck(file.data(), file.size());
    // The same bytes as they are, for the checksum and header tests.
    gameSaveCheck(data, size);
    return 0;
}
