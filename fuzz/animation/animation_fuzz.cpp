// Animation files as the animation factory loads them, then every frame of
// every track read back as a sampler would.
#include <cstdlib>
#include <cstring>

#include "engine/platform/file.h"
#include "engine/scene/objanimation.h"
#include "fuzz/common/fuzztarget.h"
#include "tests/engine/scene/animationfile.h"

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    seeds.push_back({"one.anim", animationFile({{"pos", 3}}, 2, 30.0f)});
    seeds.push_back({"two.anim", animationFile({{"pos", 3}, {"colour", 4}, {"scale", 1}}, 4, 24.0f)});
    seeds.push_back({"empty_tracks.anim", animationFile({{"ab", 0}, {"cd", 0}}, 3, 60.0f)});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Being static, this runs for the first input only. The comma expression gives abort(), which
    // returns nothing, a bool value to fit the initializer.
    static const bool started = File::initialize(0) || (abort(), false);
    (void)started;
    objAnimation anim;
    if (!anim.load(fuzzScratchFile(data, size, ".anim")))
        return 0;
    // Volatile, so the compiler cannot drop the reads below as unused.
    volatile float sum = 0.0f;
    // Bounds the work one input can ask for: of 10000 frames, only 0 to 4095 are read.
    const uint32_t frames = anim.frameCount() < 4096 ? anim.frameCount() : 4096;
    for (uint32_t f = 0; f < frames; ++f) {
        const float* values = anim.frame(f);
        for (uint32_t t = 0; values && t < anim.trackCount(); ++t) {
            const objAnimTrack* track = anim.track(t);
            // A frame is one flat array shared by its tracks: firstValue 3 with 4 components reads
            // values 3 to 6.
            for (uint32_t c = 0; c < track->components; ++c)
                sum = sum + values[track->firstValue + c];
        }
    }
    (void)sum;
    return 0;
}
