/*
 * Measures the lowpass and highpass units with tones and compares them with the analogue designs
 * they are held to. The formulas place a tone on a warped frequency axis relative to the cutoff
 * and give the design's gain in dB, from which the units may stray by 1 dB. Further tests cover
 * the cutoff at its ceiling, its glide after a change, and the parameter limits.
 */
#include "audio/dsp/aud_dsp_lowpass.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

#include <complex>

using namespace AUD;

namespace {

// Frequency on the prewarped analogue axis, relative to the cutoff.
double warped(double hz, double cutoff)
{
    const double rate = TestRecorder::RATE;
    // The bilinear transform maps a digital frequency to tan(pi f / rate). At 24000 Hz a 2000 Hz
    // tone against a 1000 Hz cutoff gives 0.268 / 0.132, about 2.04 rather than 2; at the cutoff
    // the result is 1.
    return std::tan(M_PI * hz / rate) / std::tan(M_PI * cutoff / rate);
}

// Fourth-order Butterworth pole pairs, each damping divided by the resonance.
double lowpassDesignDb(double hz, double cutoff, double q)
{
    const double w = warped(hz, cutoff);
    // The two sections multiply. At the cutoff w is 1, the real parts vanish and the gain is q * q
    // / 1.414: -3 dB for q = 1, 24.9 dB for q = 5.
    std::complex<double> h = 1.0;
    for (double damping : {0.765367, 1.847759})
        h /= std::complex<double>(1.0 - w * w, damping / q * w);
    return 20.0 * std::log10(std::abs(h));
}

// A single second-order section. At the cutoff its gain is q itself, so q = 4 gives 12 dB.
double highpassDesignDb(double hz, double cutoff, double q)
{
    const double w = warped(hz, cutoff);
    return 20.0 * std::log10(std::abs(w * w / std::complex<double>(1.0 - w * w, w / q)));
}

}  // namespace

class ResonantFilters : public EffectSystem { };

TEST_F(ResonantFilters, LowpassIsFourthOrderButterworth)
{
    DSPI* unit = makeUnit(DSPLowPass::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 1000.0f), AUD_OK);
    for (double hz : {250.0, 1000.0, 2000.0})
        EXPECT_NEAR(gainAt(hz, unit), lowpassDesignDb(hz, 1000.0, 1.0), 1.0) << hz << " Hz";
    EXPECT_NEAR(gainAt(1000.0, unit), -3.0, 1.0);
    EXPECT_LT(gainAt(2000.0, unit), -20.0) << "24 dB per octave";
}

TEST_F(ResonantFilters, LowpassResonanceRaisesThePeak)
{
    DSPI* unit = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(unit->setParameter(0, 1000.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(1, 5.0f), AUD_OK);
    const double design = lowpassDesignDb(1000.0, 1000.0, 5.0);
    EXPECT_GT(design, 6.0);
    // The gain at resonance 5 is about 17.7, so an amplitude of 500 peaks near 8840 and stays
    // within 16 bits.
    EXPECT_NEAR(gainAt(1000.0, unit, 500.0), design, 1.0);
}

TEST_F(ResonantFilters, HighpassIsTwelveDecibelsPerOctave)
{
    DSPI* unit = makeUnit(DSPHighPass::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 2000.0f), AUD_OK);
    for (double q : {1.0, 4.0}) {
        ASSERT_EQ(unit->setParameter(1, static_cast<float>(q)), AUD_OK);
        for (double hz : {500.0, 2000.0, 6000.0})
            EXPECT_NEAR(gainAt(hz, unit, 2000.0), highpassDesignDb(hz, 2000.0, q), 1.0) << hz << " Hz, Q " << q;
    }
    // The resonance is still 4 from the loop; two octaves below the cutoff the design gives about
    // -24 dB.
    EXPECT_LT(gainAt(500.0, unit), -20.0);
}

TEST_F(ResonantFilters, AboveHalfTheRateLowpassPassesAndHighpassSilences)
{
    // At 24000 Hz the ceiling is 11990 Hz; the glide reaches it within a block.
    DSPI* low = makeUnit(DSPLowPass::TYPE);
    DSPI* high = makeUnit(DSPHighPass::TYPE);
    float value = 0.0f;
    for (DSPI* unit : {low, high}) {
        ASSERT_EQ(unit->setParameter(0, 20000.0f), AUD_OK);
        ASSERT_EQ(unit->getParameter(0, &value, nullptr, 0), AUD_OK);
        EXPECT_EQ(value, 11990.0f);
    }
    SoundI* sound = tone(3000.0);
    const double dry = rms(play(sound, nullptr));
    EXPECT_NEAR(rms(play(sound, low)), dry, 1e-4);
    EXPECT_EQ(rms(play(sound, high)), 0.0);
}

TEST_F(ResonantFilters, GlideMovesTheCutoffOverManyFrames)
{
    // A tone above a cutoff that was just lowered still passes in the first
    // frames, while the cutoff glides down one step per frame.
    DSPI* unit = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(unit->setParameter(0, 10000.0f), AUD_OK);
    std::vector<float> in(4096), out(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(2.0 * M_PI * 4000.0 * static_cast<double>(i) / TestRecorder::RATE));
    const auto& d = unit->getDescription();
    ASSERT_EQ(d.read(unit->getState(), in.data(), out.data(), 2048, 1, 1), AUD_OK);
    ASSERT_EQ(unit->setParameter(0, 200.0f), AUD_OK);
    // The input goes on where the first block ended, which keeps the sine's phase, while the
    // output is overwritten from index 0, so frame 0 is the first one after the cutoff change.
    ASSERT_EQ(d.read(unit->getState(), in.data() + 2048, out.data(), 2048, 1, 1), AUD_OK);
    EXPECT_GT(rms(std::vector<float>(out.begin(), out.begin() + 60)), 0.5) << "still open while gliding";
    // The 4000 Hz tone now lies more than four octaves above the cutoff, over 100 dB down in the
    // design and far under the bound.
    EXPECT_LT(rms(std::vector<float>(out.begin() + 1024, out.begin() + 2048)), 0.001) << "closed after the glide";
}

TEST_F(ResonantFilters, ParameterTable)
{
    checkParameters({{DSPLowPass::TYPE, 0, 5000.0f, 800.0f, 800.0f}, {DSPLowPass::TYPE, 0, 5000.0f, 1.0f, 10.0f},
        {DSPLowPass::TYPE, 1, 1.0f, 4.5f, 4.5f}, {DSPLowPass::TYPE, 1, 1.0f, 20.0f, 10.0f},
        {DSPHighPass::TYPE, 0, 5000.0f, 300.0f, 300.0f}, {DSPHighPass::TYPE, 1, 1.0f, 0.5f, 1.0f}});
    EXPECT_EQ(makeUnit(DSPLowPass::TYPE)->setParameter(2, 1.0f), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(makeUnit(DSPLowPass::TYPE)->reset(), AUD_ERR_UNSUPPORTED) << "the lowpass has no reset";
    EXPECT_EQ(makeUnit(DSPHighPass::TYPE)->reset(), AUD_OK);
}
