// One MPEG codec unit's refill right after a seek: what the mixer thread
// spends on a block when a compressed sample is sought or loops. A mixer
// period is about 10 ms; the target is under 2 ms.

#include "audio/codecunits/aud_dspcodecunits.h"
#include "audio/dsp/aud_dspcodec.h"
#include "audio/dsp/aud_dspsound.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace AUD;

const int FRAME_SAMPLES = 1152;

// Sixty seconds of stereo music-like noise at 44100 Hz, made by sox and lame.
std::vector<unsigned char> minuteOfMp3()
{
    char folder[] = "/tmp/zarvo_bench_mp3_XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string base = std::string(folder) + "/minute";
    const std::string make = "sox -q -n -r 44100 -c 2 -b 16 " + base +
        ".wav synth 60 pinknoise vol 0.3 && lame --quiet -b 128 " + base + ".wav " + base + ".mp3";
    std::vector<unsigned char> data;
    if (std::system(make.c_str()) == 0) {
        std::ifstream in(base + ".mp3", std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::system(("rm -rf " + std::string(folder)).c_str());
    return data;
}

// The compressed sample as the software voice hands it to the unit.
class CompressedSample : public DSPSound {
public:
    explicit CompressedSample(const std::vector<unsigned char>& data) : mData(data) { }
    int pcmFormat() const override { return 11; }
    int pcmChannels() const override { return 2; }
    unsigned int pcmLength() const override { return 60u * 44100u; }
    unsigned int pcmMode() const override { return 0x1; }
    float pcmFrequency() const override { return 44100.0f; }
    const void* pcmData() const override { return mData.data(); }
    unsigned int pcmDataBytes() const override { return static_cast<unsigned int>(mData.size()); }

private:
    const std::vector<unsigned char>& mData;
};

void mpegCodecUnitRefillAfterSeek(benchmark::State& state)
{
    static const std::vector<unsigned char> mp3 = minuteOfMp3();
    if (mp3.empty()) {
        state.SkipWithError("sox and lame could not make the MP3");
        return;
    }
    System system;
    System_Create(&system);
    system.setOutput(4);  // the non-real-time silent output
    system.init(8, 0, nullptr);
    DSPCodec* unit = nullptr;
    if (createCodecUnit(system.address(), AUD_DSP_CATEGORY_CODEC_MPEG, FRAME_SAMPLES, &unit) != AUD_OK) {
        state.SkipWithError("no codec unit");
        system.release();
        return;
    }
    CompressedSample sample(mp3);
    unit->prepare(&sample, 0, 0, sample.pcmLength(), 0x1, 44100.0f);
    std::vector<float> block(FRAME_SAMPLES * 2);
    const AUD_DSP_DESCRIPTION_EX& description = unit->getDescription();
    // Seeks spread over the minute, late ones included.
    unsigned int target = 0;
    for (auto _ : state) {
        target = (target + 1234567u) % (sample.pcmLength() - FRAME_SAMPLES);
        unit->setPosition(target, false);
        description.read(unit->getState(), nullptr, block.data(), FRAME_SAMPLES, 2, 2);
        benchmark::DoNotOptimize(block.data());
    }
    unit->release(false);
    unit->~DSPCodec();
    AUD_Free(unit);
    system.release();
}

}  // namespace

BENCHMARK(mpegCodecUnitRefillAfterSeek)->Unit(benchmark::kMicrosecond);
