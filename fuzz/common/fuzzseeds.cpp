#include "fuzz/common/fuzztarget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string g_scratch;

void removeScratch()
{
    if (!g_scratch.empty())
        unlink(g_scratch.c_str());
}

}  // namespace

// The build's own path is compiled into this file alone, so the targets'
// files compile alike in every build folder and the compiler cache serves
// them all.
std::string fuzzSourceDir()
{
    const char* dir = getenv("ZARVO_SOURCE_DIR");
    return dir && *dir ? dir : ZARVO_SOURCE_DIR;
}

std::string fuzzReadSourceFile(const std::string& relative)
{
    return readAll(fs::path(fuzzSourceDir()) / relative);
}

void fuzzAddSourceFiles(std::vector<FuzzSeed>& seeds, const std::string& folder, const std::string& suffix)
{
    std::error_code ec;
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(fs::path(fuzzSourceDir()) / folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().string();
        if (it->is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths)
        seeds.push_back({p.filename().string(), readAll(p)});
}

void fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
}

const char* fuzzScratchFile(const uint8_t* data, size_t size, const char* suffix)
{
    // One file per process, rewritten for every input; the name keeps the
    // suffix because some loaders pick their reader by it.
    if (g_scratch.empty()) {
        g_scratch = (fs::temp_directory_path() / ("zarvo-fuzz-" + std::to_string(getpid()) + suffix)).string();
        atexit(removeScratch);
    }
    fuzzWriteFile(g_scratch, data, size);
    return g_scratch.c_str();
}

// With ZARVO_FUZZ_SEEDS=DIR the program writes its seeds there and exits: the
// fuzzing script starts every corpus this way, with the fuzzer's own main.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = getenv("ZARVO_FUZZ_SEEDS");
    if (!dir || !*dir)
        return 0;
    std::vector<FuzzSeed> seeds;
    fuzzSeeds(seeds);
    std::error_code ec;
    fs::create_directories(dir, ec);
    int i = 0;
    for (const FuzzSeed& seed : seeds) {
        std::ofstream out(fs::path(dir) / ("seed-" + std::to_string(i++) + "-" + seed.name), std::ios::binary);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            fprintf(stderr, "cannot write seeds to %s\n", dir);
            exit(1);
        }
    }
    printf("%d seeds written to %s\n", i, dir);
    exit(seeds.empty() ? 1 : 0);
}
