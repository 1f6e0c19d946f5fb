// Each built-in effect run over 1024-frame stereo blocks at 48 kHz.
// "cost" is the time one second of such audio costs, in seconds.

#include "audio/dsp/aud_dspfft.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace AUD;

const int RATE = 48000;
const int BLOCK = 1024;

// Creates the unit by its type number, then calls its read callback directly with the unit's
// state, so the figure leaves out the mixer. The state carries over from block to block while the
// input stays the same.
void effect(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    System system;
    System_Create(&system);
    system.setOutput(4);
    system.setSoftwareFormat(RATE, 2, 0, 0, 1);
    if (system.init(8, 0x1, nullptr) != AUD_OK) {
        state.SkipWithError("init failed");
        return;
    }
    DSPI* unit = nullptr;
    if (system.address()->createDSPByType(type, &unit) != AUD_OK) {
        state.SkipWithError("no such unit");
        system.release();
        return;
    }
    system.update();  // deferred parameter updates take effect
    std::vector<float> in(BLOCK * 2), out(BLOCK * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.031));
    const auto read = unit->getDescription().read;
    for (auto _ : state) {
        read(unit->getState(), in.data(), out.data(), BLOCK, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(unit->getDescription().name);
    // 48000 / 1024 = 46.875 blocks make a second of audio, so the counter comes out as the time of
    // one block times 46.875: 100 us a block gives about 0.0047.
    const double blocksPerSecond = static_cast<double>(RATE) / BLOCK;
    // Seconds per block times blocks per second of audio.
    state.counters["cost"] = benchmark::Counter(
        1.0 / blocksPerSecond, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    system.release();
}
// These are the type numbers handed to createDSPByType; one that it refuses is reported as an
// error for that run, and the others go on.
BENCHMARK(effect)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Arg(7)
    ->Arg(8)
    ->Arg(9)
    ->Arg(10)
    ->Arg(12)
    ->Arg(11)
    ->Arg(15)
    ->Arg(16)
    ->Arg(17)
    ->Arg(18)
    ->Arg(19)
    ->Arg(20)
    ->Arg(22)
    ->Unit(benchmark::kMicrosecond);

// One spectrum query of 2N points (N bins) over a stereo ring, Hann window.
void spectrum(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    DSPFFT* analyser = nullptr;
    // The analyser is a shared one, so this benchmark sets up no System and does not release it.
    if (DSPFFT::shared(&analyser) != AUD_OK) {
        state.SkipWithError("no analyser");
        return;
    }
    // Interleaved stereo, so MAX_POINTS frames take twice as many floats.
    std::vector<float> ring(DSPFFT::MAX_POINTS * 2);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.031));
    // A query yields half as many bins as points: 2048 points fill 1024 bins.
    std::vector<float> bins(static_cast<size_t>(points / 2));
    for (auto _ : state) {
        analyser->getSpectrum(ring.data(), 1000, DSPFFT::MAX_POINTS, bins.data(), points, 0, 2, DSPFFT::WINDOW_HANNING);
        benchmark::DoNotOptimize(bins.data());
    }
}
BENCHMARK(spectrum)->Arg(256)->Arg(2048)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
