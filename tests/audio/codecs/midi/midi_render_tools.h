#ifndef MIDI_RENDER_TOOLS_H
#define MIDI_RENDER_TOOLS_H

// Songs rendered through the registry with a bank of generated sines, and
// the measures the render tests take of them: levels, onsets and the
// strongest frequency of a stretch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "midi_test_tools.h"

namespace miditest {

const int RATE = 44100;
const int BLOCK = 512;  // the codec's default granularity
const unsigned int MODE_SAMPLE = 0x100 | 0x40 | 0x8 | 0x1;  // float, 2D, no loop

// Time cents of a time in the bank's time table (index 0..127).
inline int32_t timeCents(int index)
{
    return static_cast<int32_t>(std::lround(((index + 0.5) / 8.533334 - 10.0) * 78643200.0));
}
inline double tableMs(int index)
{
    return 1000.0 * std::pow(2.0, index * 15.5 / 128.0 - 10.0);
}

// A bank of looping sines: program 0 a plain sine of 441 Hz at its unity
// note 60; program 1 the same with an attack, decay, sustain and release;
// drums (bank 0x80000000, program 0) a sine of 1470 Hz; program 2 a key group.
const int ATTACK = 60, DECAY = 85, RELEASE = 85;
const int32_t SUSTAIN_TENTHS = 900;  // 90 %: -9.6 dB

inline Bank testBank()
{
    Bank bank;
    Wave sine;
    sine.name = "sine";
    sine.rate = RATE;
    sine.data = sine16(100, 100);
    sine.ws.loop = true;
    sine.ws.loopStart = 0;
    sine.ws.loopLength = 100 * 100;
    Wave drum = sine;
    drum.name = "drum";
    drum.data = sine16(30, 300);
    drum.ws.loopLength = 30 * 300;
    bank.waves = {sine, drum};

    Instrument plain;
    plain.name = "plain";
    plain.regions.resize(1);
    Instrument shaped = plain;
    shaped.name = "shaped";
    shaped.program = 1;
    shaped.regions[0].blocks = {{0, 0, 0x0206, 0, timeCents(ATTACK)}, {0, 0, 0x0207, 0, timeCents(DECAY)},
        {0, 0, 0x0209, 0, timeCents(RELEASE)}, {0, 0, 0x020A, 0, SUSTAIN_TENTHS * 65536}};
    Instrument kit = plain;
    kit.name = "kit";
    kit.bank = 0x80000000u;
    kit.regions[0].wave = 1;
    // Program 2: two regions of one key group, so each note cuts the last.
    Instrument exclusive = plain;
    exclusive.name = "exclusive";
    exclusive.program = 2;
    exclusive.regions.resize(2);
    exclusive.regions[0].keyHigh = 63;
    exclusive.regions[1].keyLow = 64;
    exclusive.regions[0].keyGroup = exclusive.regions[1].keyGroup = 1;
    bank.instruments = {plain, shaped, kit, exclusive};
    return bank;
}

struct Render {
    AUD_RESULT result = AUD_OK;
    std::vector<float> left, right;
    unsigned int length = 0;
    int channels = 0;
};

struct MidiFixture : ::testing::Test {
    AUD::System system;
    std::string bankPath;
    void SetUp() override
    {
        ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
        ASSERT_EQ(system.setOutput(4), AUD_OK);  // no sound
        ASSERT_EQ(system.setSoftwareFormat(RATE, 2, 0, 0, 1), AUD_OK);
        ASSERT_EQ(system.init(8, 0, nullptr), AUD_OK);
        bankPath = scratchFile("render.dls");
        save(bankPath, writeDLS(testBank()));
    }
    void TearDown() override { system.release(); }

    // The song decoded whole into a float sample through the registry.
    Render render(const Bytes& song, const std::string& bank, int polyphony = 0)
    {
        Render r;
        const std::string path = scratchFile("song.mid");
        save(path, song);
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        info.dlsname = bank.c_str();
        info.maxpolyphony = polyphony;
        AUD::SoundI* sound = nullptr;
        r.result = system.createSound(path.c_str(), MODE_SAMPLE, &info, &sound);
        if (r.result != AUD_OK)
            return r;
        unsigned int bytes = 0;
        sound->getLength(&r.length, AUD_TIMEUNIT_PCM);
        sound->getLength(&bytes, AUD_TIMEUNIT_PCMBYTES);
        sound->getMusicNumChannels(&r.channels);
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        if (bytes && sound->lock(0, bytes, &p1, &p2, &l1, &l2) == AUD_OK) {
            const float* f = static_cast<const float*>(p1);
            for (size_t i = 0; i + 1 < l1 / sizeof(float); i += 2) {
                r.left.push_back(f[i]);
                r.right.push_back(f[i + 1]);
            }
            sound->unlock(p1, p2, l1, l2);
        }
        sound->release();
        return r;
    }
    Render render(const Bytes& song, int polyphony = 0) { return render(song, bankPath, polyphony); }
};

inline Event on(int channel, int note, int velocity, uint32_t delta = 0)
{
    return {delta, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}};
}
inline Event off(int channel, int note, uint32_t delta)
{
    return {delta, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0}};
}
inline Event control(int channel, int controller, int value, uint32_t delta = 0)
{
    return {
        delta, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}};
}
inline Event bend(int channel, int value, uint32_t delta = 0)
{
    const int v = value + 8192;
    return {
        delta, {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7)}};
}
inline Event program(int channel, int number, uint32_t delta = 0)
{
    return {delta, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(number)}};
}
// Data bytes only: the running status of the previous event.
inline Event running(int a, int b, uint32_t delta)
{
    return {delta, {static_cast<uint8_t>(a), static_cast<uint8_t>(b)}};
}

// RMS of [from, from + n) frames of a channel.
inline double rms(const std::vector<float>& x, size_t from, size_t n)
{
    double sum = 0;
    size_t count = 0;
    for (size_t i = from; i < from + n && i < x.size(); ++i, ++count)
        sum += double(x[i]) * x[i];
    return count ? std::sqrt(sum / count) : 0.0;
}

// The strongest frequency of [from, from + 8192), from the spectrum of a
// Hann-windowed FFT with the peak interpolated between bins.
inline double peakFrequency(const std::vector<float>& x, size_t from)
{
    const size_t n = 8192;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n && from + i < x.size(); ++i)
        a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn = 1;
            for (size_t k = 0; k < len / 2; ++k, wn *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    const double l = std::log(std::abs(a[best - 1]) + 1e-12), c = std::log(std::abs(a[best]) + 1e-12),
                 r = std::log(std::abs(a[best + 1]) + 1e-12);
    const double shift = 0.5 * (l - r) / (l - 2 * c + r);
    return (best + shift) * RATE / n;
}

// Amplitude of one frequency over [from, from + n), by correlation.
inline double magnitudeAt(const std::vector<float>& x, size_t from, size_t n, double frequency)
{
    std::complex<double> sum = 0;
    for (size_t i = from; i < from + n && i < x.size(); ++i)
        sum += double(x[i]) * std::polar(1.0, -2 * M_PI * frequency * double(i) / RATE);
    return 2 * std::abs(sum) / double(n);
}

inline double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

// First frame from `from` on where the signal rises out of silence.
inline size_t onset(const std::vector<float>& x, size_t from)
{
    while (from < x.size() && std::fabs(x[from]) < 0.01f)
        ++from;
    return from;
}

}  // namespace miditest

#endif
