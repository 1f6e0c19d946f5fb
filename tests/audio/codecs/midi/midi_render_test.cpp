#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "midi_render_tools.h"

namespace {

using namespace miditest;

// Each note starts where the tempo map puts it, within one mixer block:
// a type 1 file whose tempo track changes tempo twice, and notes on two
// tracks written with running status.
TEST_F(MidiFixture, NotesStartWhereTheTempoMapPutsThem)
{
    const int division = 96;
    const Bytes tempo =
        track({tempoEvent(0, 500000), tempoEvent(384, 250000), tempoEvent(384, 1000000), endOfTrack(768)});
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
        if (tick <= 384)
            return tick * q * 0.5;
        if (tick <= 768)
            return 384 * q * 0.5 + (tick - 384) * q * 0.25;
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
// drum channel plays the drum bank's instrument, panned by its controller.
// Type 0: one track for all.
TEST_F(MidiFixture, PitchFollowsNoteBendAndDrumChannel)
{
    const int q = 96;  // one quarter note (0.5 s) per section
    const Bytes t = track({control(0, 7, 127), on(0, 60, 127), off(0, 60, q),  // 441 Hz
        on(0, 72, 127), off(0, 72, q),  // an octave up
        bend(0, 8191), on(0, 69, 127), off(0, 69, q),  // +2 semitones
        control(0, 101, 0), control(0, 100, 0), control(0, 6, 12),  // range 12
        bend(0, -4096), on(0, 69, 127), off(0, 69, q),  // -6 semitones
        control(9, 7, 127), control(9, 10, 0), on(9, 60, 127), off(9, 60, q),  // drums, left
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
    // Pan 0 puts the drums hard left: the voices pan linearly, gains 1 and 0.
    const size_t drums = static_cast<size_t>(2.05 * RATE);
    EXPECT_GT(rms(r.left, drums, 4096), 0.2);
    EXPECT_LT(rms(r.right, drums, 4096), 1e-4);
    EXPECT_NEAR(rms(r.left, drums, 4096), 2 * rms(r.left, static_cast<size_t>(0.05 * RATE), 4096), 0.01)
        << "twice the centre's gain of one half";
}

// The volume envelope of the region's articulation: a linear rise over the
// attack time, a fall in decibels towards the sustain level at the decay's
// rate, the sustain held while the key is down, and the release falling at
// 96 dB per release time until the voice ends near -60 dB.
TEST_F(MidiFixture, VolumeFollowsTheArticulationEnvelope)
{
    const int q = 480;  // half a second per quarter at the default tempo
    // The shaped note from 0 to 1 s, then a plain one at full level from 3 s
    // as the reference for 0 dB.
    const Bytes t = track({control(0, 7, 127), program(0, 1), on(0, 60, 127), off(0, 60, 2 * q), program(0, 0, 4 * q),
        on(0, 60, 127), off(0, 60, q), endOfTrack(q)});
    const Render r = render(smf(0, q, {t}));
    ASSERT_EQ(r.result, AUD_OK);
    std::vector<double> level;
    for (size_t b = 0; b * BLOCK < r.left.size(); ++b)
        level.push_back(rms(r.left, b * BLOCK, BLOCK));
    const double blockMs = 1000.0 * BLOCK / RATE;
    const double full = rms(r.left, static_cast<size_t>(3.2 * RATE), 4096);
    ASSERT_GT(full, 0.05);
    auto dbAt = [&](double ms) {
        const size_t b = static_cast<size_t>(ms / blockMs);
        return b < level.size() ? 20 * std::log10(level[b] / full + 1e-12) : -200.0;
    };
    const double attack = tableMs(ATTACK), decay = tableMs(DECAY), release = tableMs(RELEASE);
    const size_t peakBlock = static_cast<size_t>(std::max_element(level.begin(), level.begin() + 40) - level.begin());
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
