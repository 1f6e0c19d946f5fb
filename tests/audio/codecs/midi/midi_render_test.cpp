#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/midi_codec.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "midi_test_tools.h"

namespace {

using namespace miditest;

const int RATE = 44100;
const int BLOCK = 512;  // the codec's default granularity
const unsigned int MODE_SAMPLE = 0x100 | 0x40 | 0x8 | 0x1;  // float, 2D, no loop

// Time cents of a time in the bank's time table (index 0..127).
int32_t timeCents(int index) { return static_cast<int32_t>(std::lround(((index + 0.5) / 8.533334 - 10.0) * 78643200.0)); }
double tableMs(int index) { return 1000.0 * std::pow(2.0, index * 15.5 / 128.0 - 10.0); }

// A bank of looping sines: program 0 a plain sine of 441 Hz at its unity
// note 60; program 1 the same with an attack, decay, sustain and release;
// drums (bank 0x80000000, program 0) a sine of 1470 Hz.
const int ATTACK = 60, DECAY = 85, RELEASE = 85;
const int32_t SUSTAIN_TENTHS = 900;  // 90 %: -9.6 dB

Bank testBank() {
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
  shaped.regions[0].blocks = {{0, 0, 0x0206, 0, timeCents(ATTACK)},
                              {0, 0, 0x0207, 0, timeCents(DECAY)},
                              {0, 0, 0x0209, 0, timeCents(RELEASE)},
                              {0, 0, 0x020A, 0, SUSTAIN_TENTHS * 65536}};
  Instrument kit = plain;
  kit.name = "kit";
  kit.bank = 0x80000000u;
  kit.regions[0].wave = 1;
  bank.instruments = {plain, shaped, kit};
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
  void SetUp() override {
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);  // no sound
    ASSERT_EQ(system.setSoftwareFormat(RATE, 2, 0, 0, 1), AUD_OK);
    ASSERT_EQ(system.init(8, 0, nullptr), AUD_OK);
    bankPath = scratchFile("render.dls");
    save(bankPath, writeDLS(testBank()));
  }
  void TearDown() override { system.release(); }

  // The song decoded whole into a float sample through the registry.
  Render render(const Bytes& song, const std::string& bank) {
    Render r;
    const std::string path = scratchFile("song.mid");
    save(path, song);
    AUD_SOUND_CREATEINFO info{};
    info.cbsize = sizeof(info);
    info.dlsname = bank.c_str();
    AUD::SoundI* sound = nullptr;
    r.result = system.createSound(path.c_str(), MODE_SAMPLE, &info, &sound);
    if (r.result != AUD_OK) return r;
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
  Render render(const Bytes& song) { return render(song, bankPath); }
};

Event on(int channel, int note, int velocity, uint32_t delta = 0) {
  return {delta, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}};
}
Event off(int channel, int note, uint32_t delta) {
  return {delta, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0}};
}
Event control(int channel, int controller, int value, uint32_t delta = 0) {
  return {delta, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}};
}
Event bend(int channel, int value, uint32_t delta = 0) {
  const int v = value + 8192;
  return {delta, {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7)}};
}
Event program(int channel, int number, uint32_t delta = 0) {
  return {delta, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(number)}};
}
// Data bytes only: the running status of the previous event.
Event running(int a, int b, uint32_t delta) { return {delta, {static_cast<uint8_t>(a), static_cast<uint8_t>(b)}}; }

// RMS of [from, from + n) frames of a channel.
double rms(const std::vector<float>& x, size_t from, size_t n) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = from; i < from + n && i < x.size(); ++i, ++count) sum += double(x[i]) * x[i];
  return count ? std::sqrt(sum / count) : 0.0;
}

// The strongest frequency of [from, from + 8192), from the spectrum of a
// Hann-windowed FFT with the peak interpolated between bins.
double peakFrequency(const std::vector<float>& x, size_t from) {
  const size_t n = 8192;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n && from + i < x.size(); ++i)
    a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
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
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  const double l = std::log(std::abs(a[best - 1]) + 1e-12), c = std::log(std::abs(a[best]) + 1e-12),
               r = std::log(std::abs(a[best + 1]) + 1e-12);
  const double shift = 0.5 * (l - r) / (l - 2 * c + r);
  return (best + shift) * RATE / n;
}

double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

// First frame from `from` on where the signal rises out of silence.
size_t onset(const std::vector<float>& x, size_t from) {
  while (from < x.size() && std::fabs(x[from]) < 0.01f) ++from;
  return from;
}

// Each note starts where the tempo map puts it, within one mixer block:
// a type 1 file whose tempo track changes tempo twice, and notes on two
// tracks written with running status.
TEST_F(MidiFixture, NotesStartWhereTheTempoMapPutsThem) {
  const int division = 96;
  const Bytes tempo = track({tempoEvent(0, 500000), tempoEvent(384, 250000), tempoEvent(384, 1000000), endOfTrack(768)});
  // Note-ons at ticks 0, 192, 480, 768, 960 and 1152, each 24 ticks long.
  const Bytes melody = track({control(0, 7, 127), on(0, 60, 127), running(60, 0, 24), running(60, 127, 168),
                              running(60, 0, 24), running(60, 127, 264), running(60, 0, 24), endOfTrack(0)});
  const Bytes second = track({on(1, 60, 127, 768), off(1, 60, 24), on(1, 60, 127, 168), off(1, 60, 24),
                              on(1, 60, 127, 168), off(1, 60, 24), endOfTrack(0)});
  const Render r = render(smf(1, division, {tempo, melody, second}));
  ASSERT_EQ(r.result, AUD_OK);
  EXPECT_EQ(r.channels, 2);

  // Seconds of a tick through the tempo map: 0.5 s per quarter to tick 384,
  // 0.25 s to 768, 1 s after.
  auto seconds = [&](double tick) {
    const double q = 1.0 / division;
    if (tick <= 384) return tick * q * 0.5;
    if (tick <= 768) return 384 * q * 0.5 + (tick - 384) * q * 0.25;
    return 384 * q * 0.5 + 384 * q * 0.25 + (tick - 768) * q * 1.0;
  };
  // The song ends with the tempo track; its length is measured in steps of ten ticks.
  EXPECT_GE(r.length, seconds(1536) * RATE);
  EXPECT_LT(r.length, seconds(1556) * RATE);
  size_t at = 0;
  double worstMs = 0;
  for (int tick : {0, 192, 480, 768, 960, 1152}) {
    const size_t start = onset(r.left, at);
    ASSERT_LT(start, r.left.size()) << tick;
    const double expected = seconds(tick) * RATE;
    const double error = static_cast<double>(start) - expected;
    EXPECT_GE(error, -2.0) << "tick " << tick;
    EXPECT_LT(error, BLOCK) << "tick " << tick;
    worstMs = std::max(worstMs, std::fabs(error) * 1000.0 / RATE);
    // Past this note's sound: its 24 ticks and the 50 ms release.
    at = start + static_cast<size_t>((seconds(tick + 24) - seconds(tick)) * RATE + 0.06 * RATE);
  }
  RecordProperty("worst_onset_error_ms", std::to_string(worstMs));
  std::printf("worst onset error %.2f ms\n", worstMs);
}

// Pitch follows the note, the wave's unity note and the bend (with its
// range set by registered parameter 0), measured from the spectrum; the
// drum channel plays the drum bank's instrument. Type 0: one track for all.
TEST_F(MidiFixture, PitchFollowsNoteBendAndDrumChannel) {
  const int q = 96;  // one quarter note (0.5 s) per section
  const Bytes t = track({control(0, 7, 127), on(0, 60, 127), off(0, 60, q),       // 441 Hz
                         on(0, 72, 127), off(0, 72, q),                           // an octave up
                         bend(0, 8191), on(0, 69, 127), off(0, 69, q),            // +2 semitones
                         control(0, 101, 0), control(0, 100, 0), control(0, 6, 12),  // range 12
                         bend(0, -4096), on(0, 69, 127), off(0, 69, q),           // -6 semitones
                         control(9, 7, 127), on(9, 60, 127), off(9, 60, q),       // drum wave
                         endOfTrack(q)});
  const Render r = render(smf(0, q, {t}));
  ASSERT_EQ(r.result, AUD_OK);
  const double base = 441.0;
  const double expected[] = {base, base * 2, base * std::pow(2.0, (9 + 2.0 * 8191 / 8192) / 12),
                             base * std::pow(2.0, (9 - 6.0) / 12), 1470.0};
  for (int i = 0; i < 5; ++i) {
    // Well inside each half second, past the block where the note starts.
    const size_t from = static_cast<size_t>(i * 0.5 * RATE + 0.05 * RATE);
    const double f = peakFrequency(r.left, from);
    EXPECT_NEAR(cents(f, expected[i]), 0.0, 5.0) << "section " << i << ": " << f << " Hz";
    std::printf("section %d: %.2f Hz, %.2f cents\n", i, f, cents(f, expected[i]));
  }
}

// The volume envelope of the region's articulation: a linear rise over the
// attack time, a fall in decibels towards the sustain level at the decay's
// rate, the sustain held while the key is down, and the release falling at
// 96 dB per release time until the voice ends near -60 dB.
TEST_F(MidiFixture, VolumeFollowsTheArticulationEnvelope) {
  const int q = 480;  // half a second per quarter at the default tempo
  // The shaped note from 0 to 1 s, then a plain one at full level from 3 s
  // as the reference for 0 dB.
  const Bytes t = track({control(0, 7, 127), program(0, 1), on(0, 60, 127), off(0, 60, 2 * q),
                         program(0, 0, 4 * q), on(0, 60, 127), off(0, 60, q), endOfTrack(q)});
  const Render r = render(smf(0, q, {t}));
  ASSERT_EQ(r.result, AUD_OK);
  std::vector<double> level;
  for (size_t b = 0; b * BLOCK < r.left.size(); ++b) level.push_back(rms(r.left, b * BLOCK, BLOCK));
  const double blockMs = 1000.0 * BLOCK / RATE;
  const double full = rms(r.left, static_cast<size_t>(3.2 * RATE), 4096);
  ASSERT_GT(full, 0.05);
  auto dbAt = [&](double ms) {
    const size_t b = static_cast<size_t>(ms / blockMs);
    return b < level.size() ? 20 * std::log10(level[b] / full + 1e-12) : -200.0;
  };
  const double attack = tableMs(ATTACK), decay = tableMs(DECAY), release = tableMs(RELEASE);
  const size_t peakBlock =
      static_cast<size_t>(std::max_element(level.begin(), level.begin() + 40) - level.begin());
  EXPECT_NEAR(peakBlock * blockMs, attack, 2 * blockMs) << "the attack ends at its time";
  // A linear rise in amplitude: half way at half the attack.
  EXPECT_NEAR(std::pow(10.0, dbAt(attack / 2) / 20), 0.5, 0.1);
  // Decay: 96 dB per decay time from 0 dB, down to the sustain level.
  EXPECT_NEAR(dbAt(attack + decay * 0.05), -96 * 0.05, 1.5);
  const double sustainDb = -96.0 * (1.0 - SUSTAIN_TENTHS / 1000.0);
  EXPECT_NEAR(dbAt(attack + decay * 0.5), sustainDb, 1.0);
  EXPECT_NEAR(dbAt(950), sustainDb, 1.0) << "held until the key is released";
  // Release from the sustain level at 96 dB per release time.
  const double releaseStart = 1000;
  EXPECT_NEAR(dbAt(releaseStart + release * 0.2), sustainDb - 96 * 0.2, 1.5);
  EXPECT_NEAR(dbAt(releaseStart + release * 0.4), sustainDb - 96 * 0.4, 1.5);
  // The voice ends once below 1/1024 of full level, about -60.5 dB.
  const double endMs = releaseStart + (60.5 + sustainDb) / 96.0 * release;
  EXPECT_LT(dbAt(endMs + 2 * blockMs), -120.0);
  EXPECT_GT(dbAt(endMs - 3 * blockMs), -62.0);
  std::printf("attack %.1f ms decay %.1f ms release %.1f ms; peak at %.1f ms; sustain %.2f dB; end near %.0f ms\n",
              attack, decay, release, peakBlock * blockMs, dbAt(900), endMs);
}

}  // namespace
