/*
 * Checks the oscillator's waves by their spectrum and range, its effect on a playing channel, and
 * how its parameters act on the phase. Blocks of silence are passed through run() to collect the
 * tone, and the phase carries over from one run to the next, which the restart test relies on.
 */
#include "audio/dsp/aud_dsp_oscillator.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace {

const int RATE = TestRecorder::RATE;

}  // namespace

class Oscillator : public EffectSystem { };

TEST_F(Oscillator, EachWaveHasItsFundamentalAndLevel)
{
    // Square and triangle change direction once per period of the phase, so
    // they sound an octave below the frequency asked.
    struct Case {
        int type;
        double fundamental;
        // Height of the fundamental in the Fourier series of a wave between -1 and 1. For the
        // square it is 4/pi, about 1.27, so it exceeds the wave's own peak.
        double amplitude;
    };
    // 750 / 24000 is 1/32, so the phase adds up without rounding and a period is 32 frames.
    const double f = 750.0;  // a phase step exact in binary: a steady period
    const Case cases[] = {
        {DSPOscillator::SINE, f, 1.0},
        {DSPOscillator::SQUARE, f / 2, 4.0 / M_PI},
        {DSPOscillator::SAW_UP, f, 2.0 / M_PI},
        {DSPOscillator::SAW_DOWN, f, 2.0 / M_PI},
        {DSPOscillator::TRIANGLE, f / 2, 8.0 / (M_PI * M_PI)},
    };
    for (const Case& c : cases) {
        DSPI* unit = makeUnit(DSPOscillator::TYPE);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->setParameter(0, static_cast<float>(c.type)), AUD_OK);
        ASSERT_EQ(unit->setParameter(1, static_cast<float>(f)), AUD_OK);
        const std::vector<float> out = run(unit, std::vector<float>(RATE), 1);
        // The triangle holds each end for a frame, so its period is found
        // near, not at, the one asked.
        double strongest = 0.0;
        // Searches 5 % to either side in half-hertz steps, finer than the 1 Hz resolution that one
        // second of output gives.
        for (double off = 0.0; off <= c.fundamental * 0.05; off += 0.5)
            strongest =
                std::max({strongest, amplitudeAt(out, c.fundamental - off), amplitudeAt(out, c.fundamental + off)});
        EXPECT_NEAR(strongest, c.amplitude, 0.03 * c.amplitude) << "type " << c.type;
        // Half as high again lies between the harmonics. A wave sounding an octave too low would
        // have its third harmonic there: 3 x 187.5 = 562.5 for the square.
        EXPECT_LT(amplitudeAt(out, c.fundamental * 1.5), 0.05) << "type " << c.type;
        EXPECT_LE(peak(out), 1.0);
    }
}

TEST_F(Oscillator, NoiseSpansTheRangeWithoutTone)
{
    DSPI* unit = makeUnit(DSPOscillator::TYPE);
    ASSERT_EQ(unit->setParameter(0, DSPOscillator::NOISE), AUD_OK);
    const std::vector<float> out = run(unit, std::vector<float>(RATE), 1);
    // The mean square of a uniform spread over -1 to 1 is 1/3, giving an RMS of about 0.577.
    EXPECT_NEAR(rms(out), 1.0 / std::sqrt(3.0), 0.02) << "uniform over -1 .. 1";
    EXPECT_GE(*std::min_element(out.begin(), out.end()), -1.0f);
    EXPECT_LT(*std::max_element(out.begin(), out.end()), 1.0f);
}

TEST_F(Oscillator, OnAChannelItReplacesTheSoundWithItsTone)
{
    DSPI* unit = makeUnit(DSPOscillator::TYPE);
    ASSERT_EQ(unit->setParameter(1, 1000.0f), AUD_OK);
    const std::vector<float> out = play(tone(200.0), unit);
    // The mono voice reaches each side at -3 dB.
    EXPECT_NEAR(amplitudeAt(out, 1000.0), std::sqrt(0.5), 0.02);
    // The sound alone would show about 0.49 x 0.71 = 0.35 here. The quarter second returned by
    // play holds whole cycles of both tones, so the 1000 Hz tone does not leak into this bin.
    EXPECT_LT(amplitudeAt(out, 200.0), 0.01) << "the sound below is replaced";
}

TEST_F(Oscillator, TypeRestartsThePhaseAndParametersReadBack)
{
    DSPI* unit = makeUnit(DSPOscillator::TYPE);
    ASSERT_EQ(unit->setParameter(0, DSPOscillator::SAW_UP), AUD_OK);
    // At the default 220 Hz, 100 frames are about 0.92 of a period, so the phase is well away from
    // the start, where the rising saw is -1.
    run(unit, std::vector<float>(100), 1);
    ASSERT_EQ(unit->setParameter(1, 300.0f), AUD_OK);
    EXPECT_NE(run(unit, std::vector<float>(1), 1)[0], -1.0f) << "a frequency change keeps the phase";
    // The type is the one already set; setting it again is enough to restart the phase.
    ASSERT_EQ(unit->setParameter(0, DSPOscillator::SAW_UP), AUD_OK);
    EXPECT_EQ(run(unit, std::vector<float>(1), 1)[0], -1.0f) << "a type change restarts it";

    const char* names[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};
    for (int type = 0; type <= 5; ++type) {
        // The fraction must be dropped, not rounded: 5.7 has to select type 5, the last one.
        ASSERT_EQ(unit->setParameter(0, static_cast<float>(type) + 0.7f), AUD_OK);
        float value = -1.0f;
        char text[32] = {};
        ASSERT_EQ(unit->getParameter(0, &value, text, sizeof(text)), AUD_OK);
        EXPECT_EQ(value, static_cast<float>(type));
        EXPECT_STREQ(text, names[type]);
    }
    checkParameters({{DSPOscillator::TYPE, 1, 220.0f, 0.5f, 1.0f}, {DSPOscillator::TYPE, 1, 220.0f, 440.0f, 440.0f}});
    int channels = 0;
    ASSERT_EQ(unit->getInfo(nullptr, nullptr, &channels, nullptr, nullptr), AUD_OK);
    EXPECT_EQ(channels, 1);
}
