// Replays a fuzz target's seeds and every file named on the command line (or
// found in a named folder) through the target once, so the normal sanitizer
// build checks them without the fuzzer. Exit 0 when every input ran.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/common/fuzztarget.h"

namespace fs = std::filesystem;

namespace {

int run(const std::string& bytes)
{
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<FuzzSeed> seeds;
    fuzzSeeds(seeds);
    if (seeds.empty()) {
        fprintf(stderr, "no seeds\n");
        return 1;
    }
    // Each name goes out before its input runs, so a report names its input.
    for (const FuzzSeed& seed : seeds) {
        fprintf(stderr, "seed %s\n", seed.name.c_str());
        run(seed.bytes);
    }

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& entry : fs::directory_iterator(argv[i], ec))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(argv[i], ec)) {
            files.push_back(argv[i]);
        }
        // A target without kept inputs has no folder yet: nothing to replay.
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        fprintf(stderr, "input %s\n", path.c_str());
        std::ifstream in(path, std::ios::binary);
        run(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    printf("replayed %zu seeds and %zu kept inputs\n", seeds.size(), files.size());
    return 0;
}
