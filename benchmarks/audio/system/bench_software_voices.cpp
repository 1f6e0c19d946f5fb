// The software mixer at work: N voices, each resampling a looping sample
// through its head, the master group and the sound card, one block at a time.
// "realtime" is how many times faster than real time the mix runs.

#include "audio/channels/aud_channel.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace AUD;

const int RATE = 48000;
const int BLOCK = 1024;

// One second of a 440 Hz tone at 44100 Hz as a PCM16 WAV image.
std::vector<char> toneImage()
{
    const int rate = 44100;
    std::vector<char> out(44 + rate * 2);
    auto put = [&out](size_t at, unsigned int value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = static_cast<char>(value >> (8 * i));
    };
    std::memcpy(&out[0], "RIFF", 4);
    put(4, static_cast<unsigned int>(out.size() - 8), 4);
    std::memcpy(&out[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, rate, 4);
    put(28, rate * 2, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(&out[36], "data", 4);
    put(40, rate * 2, 4);
    for (int i = 0; i < rate; ++i)
        put(44 + i * 2, static_cast<unsigned short>(static_cast<short>(8000.0 * std::sin(i * 0.0627))), 2);
    return out;
}

void softwareVoices(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    System system;
    System_Create(&system);
    // The non-real-time silent output: nothing mixes but this loop.
    system.setOutput(4);
    system.setSoftwareFormat(RATE, 2, 0, 0, 1);
    system.setSoftwareChannels(voices);
    if (system.init(voices, 0x1, nullptr) != AUD_OK) {
        state.SkipWithError("init failed");
        return;
    }
    const std::vector<char> image = toneImage();
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.length = static_cast<unsigned int>(image.size());
    SoundI* sound = nullptr;
    system.createSound(image.data(), 0x100 | 0x2 | 0x800, &info, &sound);
    for (int i = 0; i < voices; ++i) {
        Channel channel;
        system.playSound(-1, sound, false, &channel);
        // Every voice at its own pitch, so each one really resamples.
        channel.setFrequency(44100.0f * (0.8f + 0.4f * i / voices));
        channel.setVolume(0.2f);
    }
    system.update();
    std::vector<short> out(BLOCK * 2);
    for (auto _ : state) {
        // What an output does for each block it hands the device.
        system.address()->getOutputPlugin()->mix(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
    }
    int peak = 0;
    for (short v : out)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (peak == 0)
        state.SkipWithError("the mix was silent");
    const double blockSeconds = static_cast<double>(BLOCK) / RATE;
    state.counters["realtime"] = benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["real_voices"] = static_cast<double>(voices);
    system.release();
}
BENCHMARK(softwareVoices)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace
