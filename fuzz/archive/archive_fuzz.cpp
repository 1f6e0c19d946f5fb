// The data archive: its table is read, then every entry is opened and read
// whole, plain or unpacked, streamed (odd input length) or held in memory.
#include <cstdlib>

#include "engine/platform/file.h"
#include "engine/platform/qzzfile.h"
#include "fuzz/common/fuzztarget.h"
#include "tools/qzz/writer/qzzwriter.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    const std::string sm = fuzzReadSourceFile("data/scripts/state/startup.sm");
    const std::string noise(3000, '\x5a');
    struct Set {
        const char* name;
        bool pack;
    } sets[] = {{"plain.qzz", false}, {"packed.qzz", true}};
    // Both archives get the same three entries and differ only in the pack flag, so the plain and
    // packed paths start from equal content.
    for (const Set& set : sets) {
        qzzWriter writer;
        writer.add(
            "data/scripts/state/startup.sm", reinterpret_cast<const unsigned char*>(sm.data()), sm.size(), set.pack);
        writer.add("data/noise.bin", reinterpret_cast<const unsigned char*>(noise.data()), noise.size(), set.pack);
        // A null pointer with size 0 covers the entry that has no bytes at all.
        writer.add("data/empty", nullptr, 0, set.pack);
        const std::vector<unsigned char> bytes = writer.build();
        if (!bytes.empty())
            seeds.push_back({set.name, std::string(bytes.begin(), bytes.end())});
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int started = File::initialize(0);
    if (!started)
        abort();
    const char* path = fuzzScratchFile(data, size, ".qzz");
    // The low bit of the input length picks the mode, so the same bytes always replay the same
    // way: 7 bytes give 1, 8 give 0.
    qzzFile archive(static_cast<int>(size & 1));
    if (!archive.open(path))
        return 0;
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
        const qzzEntry* entry = archive.entry(static_cast<int>(i));
        // Every index below entryCount() must yield an entry, so a null here counts as a finding.
        if (!entry)
            abort();
        // The second argument alternates with the index, 0 for even entries and 1 for odd ones.
        File* file = archive.openEntry(entry->path, static_cast<int>(i & 1));
        // An entry that will not open is an accepted outcome for damaged input, and the walk goes
        // on.
        if (!file)
            continue;
        unsigned char chunk[4096];
        // The data is discarded, as reading it is the test. A result of zero or less ends the
        // loop.
        while (archive.read(file, chunk, 1, sizeof(chunk)) > 0) { }
        archive.closeEntry(file);
    }
    return 0;
}
