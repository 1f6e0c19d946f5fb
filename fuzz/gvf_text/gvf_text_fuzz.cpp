// GVF documents in their text form; whatever loads must also round-trip.
#include "fuzz/common/gvfharness.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddGvfData(seeds);
    seeds.push_back({"latin1.gvf", "a = \"caf\xe9\"\nb = 2\n\xc3\nc = 3\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzCheckGvf(data, size);
    return 0;
}
