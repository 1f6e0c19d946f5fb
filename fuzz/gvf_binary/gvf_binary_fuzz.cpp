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
        if (binary.compare(0, MAGIC.size(), MAGIC) != 0)
            continue;
        seeds.push_back({text.name + ".bin", binary.substr(MAGIC.size())});
        // A flipped bit in the name count or the first name's length: the
        // partial read finds the table again by its letters.
        for (const size_t at : {size_t(8), size_t(12)})
            for (const int bit : {0, 3, 9, 31}) {
                std::string damaged = binary.substr(MAGIC.size());
                if (at + 4 > binary.size())
                    continue;
                damaged[at - MAGIC.size() + bit / 8] ^= static_cast<char>(1 << (bit % 8));
                seeds.push_back({text.name + ".bin-" + std::to_string(at) + "-" + std::to_string(bit), damaged});
            }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes = MAGIC;
    bytes.append(reinterpret_cast<const char*>(data), size);
    fuzzCheckGvf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A player's file is read partly: what that keeps need not read strictly
    // again (a group may have lost its name), but the read stays in bounds.
    gvFile doc(nullptr);
    doc.setReadPartly(1);
    doc.loadBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1);
    return 0;
}
