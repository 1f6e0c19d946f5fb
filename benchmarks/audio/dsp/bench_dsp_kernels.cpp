/*
 * Times the resampling and panning kernels on 32 voices in 1024-frame blocks, first together and
 * then each kind alone. The arguments pick the kernel and the vector or scalar code; each
 * benchmark sets that global switch first and turns vector code back on at the end for whatever
 * runs next. Source positions carry over between iterations, so the resampling runs stream through
 * the samples instead of repeating one block.
 */
#include "audio/dsp/aud_dsp_kernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace AUD;

const int kVoices = 32;
const int kBlock = 1024;  // output frames per mix block
const int kSourceFrames = 1 << 16;  // per voice, 22,050 Hz mono PCM16
const int kGuard = 8;  // frames kept valid around the data

using Resampler = void (*)(float*, int, const void*, int, int64_t*, int64_t, int);
// Indexed by the first benchmark argument, as kModeNames is, so the two arrays must keep the same
// order.
const Resampler kModes[] = {dspResampleNoInterp, dspResampleLinear, dspResampleCubic, dspResampleSpline};
const char* const kModeNames[] = {"nearest", "linear", "cubic", "spline"};

// Sole owner of a buffer that starts uninitialised. aligned_alloc wants a size that is a multiple
// of the alignment, so bytes are rounded up: 5 floats take 20 bytes and get 32.
struct AlignedFloats {
    explicit AlignedFloats(size_t n) : data(static_cast<float*>(std::aligned_alloc(16, ((n * 4 + 15) / 16) * 16))) { }
    ~AlignedFloats() { std::free(data); }
    float* data;
};

struct Voices {
    Voices() : samples(kVoices, std::vector<int16_t>(kSourceFrames + 2 * kGuard)), positions(kVoices)
    {
        for (int v = 0; v < kVoices; ++v) {
            for (size_t i = 0; i < samples[v].size(); ++i)
                samples[v][i] = int16_t(20000 * std::sin(0.01 * (v + 1) * double(i)));
            positions[v] = int64_t(kGuard) << 32;
        }
    }
    std::vector<std::vector<int16_t>> samples;
    std::vector<int64_t> positions;
};

// The counter holds 1024 * 32 = 32768 per iteration; the rate and invert flags turn it into
// seconds per frame of one voice, so a block taking 32.768 us shows as 1 ns.
void setPerFrameVoice(benchmark::State& state, const char* mode, bool vector)
{
    state.SetLabel(std::string(mode) + (vector ? " sse2" : " scalar"));
    state.counters["per_frame_voice"] = benchmark::Counter(
        double(kBlock) * kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One mix block: every voice resamples 22,050 Hz mono PCM16 to 48,000 Hz
// and is panned into the stereo float mix.
void BM_ResampleAndMix32Voices(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool vector = state.range(1) != 0;
    dspSetVectorKernels(vector);
    Voices voices;
    AlignedFloats mono(kBlock), mix(2 * kBlock);
    // Source frames per output frame in 32.32 fixed point: 22050 / 48000 = 0.459375, so a block
    // spans about 470 source frames.
    const int64_t speed = (int64_t(22050) << 32) / 48000;
    for (auto _ : state) {
        for (int i = 0; i < 2 * kBlock; ++i)
            mix.data[i] = 0.0f;
        for (int v = 0; v < kVoices; ++v) {
            // The margin of 1024 frames is more than the 470 or so a block needs: a voice at frame
            // 64512 still plays on, one at 64513 goes back to frame 8.
            if ((voices.positions[v] >> 32) + kBlock > kSourceFrames)
                voices.positions[v] = int64_t(kGuard) << 32;
            kModes[mode](mono.data, kBlock, voices.samples[v].data(), 2, &voices.positions[v], speed, 1);
            dspMixMonoToStereo(mono.data, mix.data, kBlock, 0.6f, 0.4f);
        }
        benchmark::DoNotOptimize(mix.data);
        benchmark::ClobberMemory();
    }
    setPerFrameVoice(state, kModeNames[mode], vector);
    dspSetVectorKernels(true);
}
BENCHMARK(BM_ResampleAndMix32Voices)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// The resampling kernels alone, same voices and rates.
void BM_Resample32Voices(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool vector = state.range(1) != 0;
    dspSetVectorKernels(vector);
    Voices voices;
    AlignedFloats mono(kBlock);
    const int64_t speed = (int64_t(22050) << 32) / 48000;
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            if ((voices.positions[v] >> 32) + kBlock > kSourceFrames)
                voices.positions[v] = int64_t(kGuard) << 32;
            kModes[mode](mono.data, kBlock, voices.samples[v].data(), 2, &voices.positions[v], speed, 1);
        }
        benchmark::DoNotOptimize(mono.data);
        benchmark::ClobberMemory();
    }
    setPerFrameVoice(state, kModeNames[mode], vector);
    dspSetVectorKernels(true);
}
BENCHMARK(BM_Resample32Voices)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// The mix-add kernels alone: 32 voices added into one stereo block.
void BM_Mix32Voices(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const bool vector = state.range(1) != 0;
    dspSetVectorKernels(vector);
    AlignedFloats in(2 * kBlock), mix(2 * kBlock);
    for (int i = 0; i < 2 * kBlock; ++i)
        in.data[i] = mix.data[i] = 0.001f * float(i % 97);
    // The mix is not cleared here, so sums carry over between iterations and the clock sees only
    // the kernels.
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            if (stereo)
                dspMixStereoToStereo(in.data, mix.data, kBlock, 0.6f, 0.4f);
            else
                dspMixMonoToStereo(in.data, mix.data, kBlock, 0.6f, 0.4f);
        }
        benchmark::DoNotOptimize(mix.data);
        benchmark::ClobberMemory();
    }
    setPerFrameVoice(state, stereo ? "stereo-to-stereo" : "mono-to-stereo", vector);
    dspSetVectorKernels(true);
}
BENCHMARK(BM_Mix32Voices)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace
