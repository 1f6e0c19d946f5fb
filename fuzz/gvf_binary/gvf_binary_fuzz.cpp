// GVF documents in their binary form: the input follows the magic, so every
// mutation reaches the reader instead of the text parser.
#include "fuzz/common/gvfharness.h"

namespace {

const std::string MAGIC("\x01GVF002", 7);

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzStartGvf();
    std::vector<FuzzSeed> texts;
    fuzzAddGvfData(texts);
    for (const FuzzSeed& text : texts) {
        gvFile doc(nullptr);
        if (doc.loadBuffer(reinterpret_cast<const unsigned char*>(text.bytes.data()), text.bytes.size(), 1) !=
            gvFile::RESULT_LOADED)
            continue;
        const std::string binary = fuzzSaveGvf(doc, 1);
        if (binary.compare(0, MAGIC.size(), MAGIC) == 0)
            seeds.push_back({text.name + ".bin", binary.substr(MAGIC.size())});
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes = MAGIC;
    bytes.append(reinterpret_cast<const char*>(data), size);
    fuzzCheckGvf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 0;
}
