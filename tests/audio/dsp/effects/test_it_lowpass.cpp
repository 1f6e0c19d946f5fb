/*
 * Compares the gain measured on a playing tone with the response worked out from the filter's own
 * coefficients. designDb gets those from updateCoefficients, while gainAt plays the tone dry and
 * then through the unit, so design and audio path are checked against each other. Edge settings
 * and clamping follow.
 */
#include "audio/dsp/aud_dsp_itlowpass.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

#include <complex>

using namespace AUD;

namespace {

double designDb(double hz, float cutoff, float resonance)
{
    DSPITLowPass::State s {};
    s.cutoff = cutoff;
    s.resonance = resonance;
    DSPITLowPass::updateCoefficients(&s, static_cast<float>(TestRecorder::RATE));
    // This is 1/z on the unit circle, put into a / (1 - b/z - c/z²).
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / TestRecorder::RATE);
    return 20.0 *
        std::log10(std::abs(
            static_cast<double>(s.a) / (1.0 - static_cast<double>(s.b) * z1 - static_cast<double>(s.c) * z1 * z1)));
}

}  // namespace

class ITLowPass : public EffectSystem { };

TEST_F(ITLowPass, PassesBelowCutsAboveAndResonatesAtTheCutoff)
{
    DSPI* unit = makeUnit(DSPITLowPass::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 1000.0f), AUD_OK);
    EXPECT_NEAR(designDb(0.0, 1000.0f, 1.0f), 0.0, 1e-3) << "unity at DC";
    for (double hz : {200.0, 1000.0, 4000.0})
        EXPECT_NEAR(gainAt(hz, unit), designDb(hz, 1000.0f, 1.0f), 1.0) << hz << " Hz";
    EXPECT_GT(gainAt(100.0, unit), -1.0);
    // 4000 Hz is two octaves above the cutoff, ideally 24 dB down; the limit leaves 6 dB of slack.
    EXPECT_LT(gainAt(4000.0, unit), -18.0) << "two poles: 12 dB per octave";

    ASSERT_EQ(unit->setParameter(1, 127.0f), AUD_OK);
    const double peak = designDb(1000.0, 1000.0f, 127.0f);
    EXPECT_GT(peak, 12.0);
    // A quiet tone is needed: a boost above 12 dB would take the usual 0.49 past 1.9, and clipping
    // would spoil the measured gain.
    EXPECT_NEAR(gainAt(1000.0, unit, 1000.0), peak, 1.0);
}

TEST_F(ITLowPass, VeryLowCutoffOutputsSilence)
{
    DSPITLowPass::State s {};
    s.cutoff = 1.0f;
    s.resonance = 1.0f;
    DSPITLowPass::updateCoefficients(&s, static_cast<float>(TestRecorder::RATE));
    // With a at 0 no input enters, and 2 x last - previous stays at 0 when both start at 0.
    EXPECT_EQ(s.a, 0.0f);
    EXPECT_EQ(s.b, 2.0f);
    EXPECT_EQ(s.c, -1.0f);

    DSPI* unit = makeUnit(DSPITLowPass::TYPE);
    ASSERT_EQ(unit->setParameter(0, 1.0f), AUD_OK);
    EXPECT_EQ(rms(play(tone(50.0), unit)), 0.0);
}

TEST_F(ITLowPass, ParameterTable)
{
    checkParameters({{DSPITLowPass::TYPE, 0, 5000.0f, 30000.0f, 22000.0f}, {DSPITLowPass::TYPE, 0, 5000.0f, 0.0f, 1.0f},
        {DSPITLowPass::TYPE, 1, 1.0f, 64.0f, 64.0f}, {DSPITLowPass::TYPE, 1, 1.0f, 200.0f, 127.0f}});
    EXPECT_EQ(makeUnit(DSPITLowPass::TYPE)->reset(), AUD_OK);
}
