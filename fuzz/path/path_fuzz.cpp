// Track files of the maps: parsed into a path, then queried along its whole
// length and beyond its ends as the chains and the shooter query it.
#include <cmath>
#include <cstdlib>

#include "fuzz/common/fuzztarget.h"
#include "game/server/gamepath.h"

// Seeds are the level files under data/levels, the shooter's path and a hand-written file whose f
// and l lines name the same three vertices in opposite orders.
void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddSourceFiles(seeds, "data/levels", ".obj");
    seeds.push_back({"shooter_path.obj", fuzzReadSourceFile("data/shooter_path.obj")});
    seeds.push_back({"faces.obj",
        "# a comment\nv 0 0 0\nv 100 0 0\nvt 0.5 0.5\nv 200 0 4\nf 1/1 2/1 3/1\n"
        "o name\nl 3 2 1\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gamePath path;
    // Anything but 1 ends the input here, so the queries below run only on a path that loaded.
    if (path.loadFromText(1, "fuzz.obj", reinterpret_cast<const char*>(data), size) != 1)
        return 0;
    const float length = path.getTotalLength();
    if (!std::isfinite(length))
        return 0;
    // Steps are sixteenths of the length: a path 160 long is queried from -20 to 180, 10 apart.
    for (int i = -2; i <= 18; ++i) {
        const float distance = length * static_cast<float>(i) / 16.0f;
        gamePathPoint point;
        path.getPointAtDistance(point, distance);
        path.getDirectionAtDistance(point, distance);
        path.getHeightAtDistance(distance);
        path.isHiddenAtDistance(distance);
        path.getHiddenFraction(distance, 50.0f);
        // The second distance mirrors the first, so they meet at i = 8 and after that the start
        // lies beyond the end.
        path.getDistanceBetween(distance, length - distance);
        float clamped = distance;
        path.clampDistance(clamped);
    }
    for (int i = 0; i < path.getNodeCount(); ++i) {
        gamePathPoint point;
        path.getNodePosition(i, point);
    }
    return 0;
}
