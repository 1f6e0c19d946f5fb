// Mounting an archive of 10,000 entries and opening each once, against
// opening the same files from the file system.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "tools/qzz/writer/qzzwriter.h"

namespace {

const int kEntries = 10000;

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
    static Fixture f;
    return f;
}

size_t openEach(const std::string& prefix)
{
    size_t bytes = 0;
    for (int i = 0; i < kEntries; ++i) {
        File* file = File::open((prefix + entryName(i)).c_str(), "rb", 1);
        if (!file)
            abort();
        bytes += file->m_size;
        File::close(file);
    }
    return bytes;
}

void mountAndOpenEach(benchmark::State& state, const char* archive, int resident)
{
    const std::string path = fixture().root + "/" + archive;
    for (auto _ : state) {
        File::initialize(0);
        if (!File::loadArchive(path.c_str(), resident))
            abort();
        benchmark::DoNotOptimize(openEach(""));
        File::shutdown();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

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

void BM_FileSystemOpenEach(benchmark::State& state)
{
    const std::string prefix = fixture().root + "/";
    for (auto _ : state) {
        File::initialize(0);
        benchmark::DoNotOptimize(openEach(prefix));
        File::shutdown();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_ArchivePackedMountAndOpenEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchivePlainMountAndOpenEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchivePlainResidentMountAndOpenEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSystemOpenEach)->Unit(benchmark::kMillisecond);
