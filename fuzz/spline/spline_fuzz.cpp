// Spline files as the particle emitters load them, then sampled along their
// whole length and past both ends.
#include <cmath>
#include <cstdlib>

#include "engine/platform/file.h"
#include "engine/scene/objspline.h"
#include "fuzz/common/fuzztarget.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddSourceFiles(seeds, "data/effects", ".obj");
    seeds.push_back({"line.obj", "v 0 0 0\nv 10 0 0\nv 20 5 0\nl 1 2 3\n"});
    // The line returns to vertex 1, which closes the loop; the next two seeds have no l line at
    // all.
    seeds.push_back({"loop.obj", "# loop\nv 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nvn 0 0 1\nl 1 2 3 4 1\n"});
    seeds.push_back({"faces.obj", "v 0 0 0\nv 5 5 1\nv 9 0 2\nf 3/1 2/1 1/1\n"});
    seeds.push_back({"one.obj", "v 3 4 5\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process. abort() yields no value, so the comma supplies the false that the
    // initializer's type needs.
    static const bool started = File::initialize(0) || (abort(), false);
    (void)started;
    objSpline spline;
    if (!spline._load(fuzzScratchFile(data, size, ".obj")))
        return 0;
    const float length = spline.totalLength();
    if (!std::isfinite(length))
        return 0;
    // Goes from an eighth of the length before the start to an eighth past the end; i = 0 and i =
    // 16 are the ends themselves.
    for (int i = -2; i <= 18; ++i) {
        float point[3] = {0.0f, 0.0f, 0.0f};
        spline.getPoint(length * static_cast<float>(i) / 16.0f, point);
    }
    return 0;
}
