// GVF documents in their text form; whatever loads must also round-trip,
// and a text holding a NUL byte never loads. fuzz/gvf_text/corpus.sh writes
// the damaged texts kept in fuzz/corpus/gvf_text.
#include <cstdlib>
#include <cstring>

#include "fuzz/common/gvfharness.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddGvfData(seeds);
    seeds.push_back({"latin1.gvf", "a = \"caf\xe9\"\nb = 2\n\xc3\nc = 3\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzCheckGvf(data, size);
    const bool binary = size >= 4 && data[0] == 0x01 && memcmp(data + 1, "GVF", 3) == 0;
    if (!binary && memchr(data, 0, size)) {
        gvFile doc(nullptr);
        if (doc.loadBuffer(data, size, 1) == gvFile::RESULT_LOADED)
            abort();  // zeros from a crash or a full disk would read as settings
    }
    return 0;
}
