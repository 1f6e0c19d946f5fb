// Mounting an archive of 10,000 entries and opening each once, against
// opening the same files from the file system; and reading every packed
// entry beside liblzma decoding the same streams from memory.
#include <benchmark/benchmark.h>

#include <lzma.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/qzzfile.h"
#include "tools/qzz/writer/qzzwriter.h"

namespace {

const int kEntries = 10000;

// One name serves both as the archive entry and as the path under the root on disk. The 10,000
// items spread over 50 directories, 200 in each: item 123 is data/set23/item123.gvf.
std::string entryName(int i)
{
    return "data/set" + std::to_string(i % 50) + "/item" + std::to_string(i) + ".gvf";
}

// The same files on disk and in two archives (all packed, all plain), made once.
struct Fixture {
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-bench-XXXXXX").string();
        root = mkdtemp(&pattern[0]) ? pattern : std::string(".");
        qzzWriter packed, plain;
        for (int i = 0; i < kEntries; ++i) {
            // Texts hold 8 to 31 value lines, and i * 31 + line stays below the next item's first
            // value, so no two items share a number: item 0 has 0 to 7, item 1 starts at 31.
            std::string text = "Item item" + std::to_string(i) + "\n{\n";
            for (int line = 0; line < 8 + i % 24; ++line)
                text += "\tValue" + std::to_string(line) + " = " + std::to_string(i * 31 + line) + "\n";
            text += "}\n";
            const std::string path = root + "/" + entryName(i);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            FILE* f = fopen(path.c_str(), "wb");
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
            packed.add(entryName(i), bytes, text.size(), true);
            plain.add(entryName(i), bytes, text.size(), false);
        }
        packed.save(root + "/packed.qzz");
        plain.save(root + "/plain.qzz");
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

Fixture& fixture()
{
    // Built on the first call, which each benchmark makes before its timed loop, so making the
    // files is not measured.
    static Fixture f;
    return f;
}

// Every entry's path, behind the prefix, made before the clock starts: the
// peer builds no names either.
std::vector<std::string> entryPaths(const std::string& prefix)
{
    std::vector<std::string> paths;
    paths.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        paths.push_back(prefix + entryName(i));
    return paths;
}

// Sums the sizes so that callers have a result to hand to DoNotOptimize. A file that does not open
// aborts the run, since skipping it would make the timing look better than it is.
size_t openEach(const std::vector<std::string>& paths)
{
    size_t bytes = 0;
    for (const std::string& path : paths) {
        File* file = File::open(path.c_str(), "rb", 1);
        if (!file)
            abort();
        bytes += file->m_size;
        File::close(file);
    }
    return bytes;
}

// Each iteration is a whole cycle from initialize to shutdown, so the mount is paid for every
// time, and the item rate spreads its cost over the 10,000 opens.
void mountAndOpenEach(benchmark::State& state, const char* archive, int resident)
{
    const std::string path = fixture().root + "/" + archive;
    const std::vector<std::string> paths = entryPaths("");
    for (auto _ : state) {
        File::initialize(0);
        if (!File::loadArchive(path.c_str(), resident))
            abort();
        benchmark::DoNotOptimize(openEach(paths));
        File::shutdown();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// Set beside BM_ArchivePackedReadEach, which opens the same entries with the mount outside the
// loop, this shows what mounting adds.
void BM_ArchivePackedMountAndOpenEach(benchmark::State& state)
{
    mountAndOpenEach(state, "packed.qzz", 0);
}

void BM_ArchivePlainMountAndOpenEach(benchmark::State& state)
{
    mountAndOpenEach(state, "plain.qzz", 0);
}

void BM_ArchivePlainResidentMountAndOpenEach(benchmark::State& state)
{
    mountAndOpenEach(state, "plain.qzz", 1);
}

// Keeps initialize and shutdown inside the loop as the archive runs do, so the figures differ only
// by the mount and by where the files are found.
void BM_FileSystemOpenEach(benchmark::State& state)
{
    const std::vector<std::string> paths = entryPaths(fixture().root + "/");
    for (auto _ : state) {
        File::initialize(0);
        benchmark::DoNotOptimize(openEach(paths));
        File::shutdown();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// Our reads of every entry from an archive mounted once.
void BM_ArchivePackedReadEach(benchmark::State& state)
{
    const std::string path = fixture().root + "/packed.qzz";
    const std::vector<std::string> paths = entryPaths("");
    File::initialize(0);
    if (!File::loadArchive(path.c_str(), 0))
        abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(openEach(paths));
    File::shutdown();
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// The peer: liblzma alone decoding the same packed streams, already in
// memory, into one reused buffer with one reused decoder.
void BM_ArchivePeerLzmaDecodeEach(benchmark::State& state)
{
    const std::string path = fixture().root + "/packed.qzz";
    // Supplies only the entry table; the packed bytes come from the copy of the whole archive read
    // below, in which each entry's offset counts from the start of the file.
    qzzFile archive(1);
    if (!archive.open(path.c_str()))
        abort();
    std::string bytes;
    {
        FILE* f = fopen(path.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(ftell(f)));
        fseek(f, 0, SEEK_SET);
        if (fread(&bytes[0], 1, bytes.size(), f) != bytes.size())
            abort();
        fclose(f);
    }
    std::vector<unsigned char> out;
    lzma_stream stream = LZMA_STREAM_INIT;
    for (auto _ : state) {
        for (uint32_t i = 0; i < archive.entryCount(); ++i) {
            const qzzEntry* e = archive.entry(static_cast<int>(i));
            // The extra byte keeps the output from filling up before the decoder reports the end
            // of the stream. The vector keeps its capacity when it shrinks, so allocation stops
            // once the largest entry has been seen.
            out.resize(e->unpackedSize + 1);
            // Initialising again on the same lzma_stream lets liblzma reuse its memory; UINT64_MAX
            // sets no memory limit.
            if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
                abort();
            stream.next_in = reinterpret_cast<const uint8_t*>(bytes.data()) + e->offset;
            stream.avail_in = e->packedSize;
            stream.next_out = out.data();
            stream.avail_out = out.size();
            // The whole entry is already in the input, so one call with LZMA_FINISH must reach the
            // end of the stream; any other result stops the run.
            if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
                abort();
            benchmark::DoNotOptimize(out.data());
        }
    }
    lzma_end(&stream);
    state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_ArchivePackedReadEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchivePeerLzmaDecodeEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchivePackedMountAndOpenEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchivePlainMountAndOpenEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchivePlainResidentMountAndOpenEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSystemOpenEach)->Unit(benchmark::kMillisecond);
