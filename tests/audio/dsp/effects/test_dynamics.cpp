/*
 * Checks the compressor, distortion and normalize units against levels calculated by hand. Most
 * blocks go straight through run(), and a unit keeps its envelope or gain between calls, so
 * consecutive runs on one unit act as one continuous signal and their order matters. One
 * compressor case goes through a playing channel instead, and a table covers defaults and
 * clamping.
 */
#include "audio/dsp/aud_dsp_dynamics.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace {

const int RATE = TestRecorder::RATE;

std::vector<float> constant(float level, size_t frames)
{
    return std::vector<float>(frames, level);
}

}  // namespace

class Dynamics : public EffectSystem { };

TEST_F(Dynamics, CompressorHoldsALoudToneAtTheThreshold)
{
    DSPI* unit = makeUnit(DSPCompressor::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, -12.0f), AUD_OK);
    const std::vector<float> out = run(unit, sine(1000.0, 0.8, RATE / 2), 1);
    const double threshold = std::pow(10.0, -12.0 / 20.0);
    // Just the last tenth of a second is measured, when the attack is long over; -12 dB is a level
    // of about 0.251.
    EXPECT_NEAR(peak(std::vector<float>(out.end() - RATE / 10, out.end())), threshold, 0.02 * 0.8);

    // Through a channel: a loud tone comes out about 14 dB quieter.
    DSPI* onChannel = makeUnit(DSPCompressor::TYPE);
    ASSERT_EQ(onChannel->setParameter(0, -20.0f), AUD_OK);
    // The tone peaks at 16000 / 32768, about -6.2 dB, so holding it at -20 dB takes off about 13.8
    // dB. The limits below allow roughly 2 dB either way.
    const double reduction = gainAt(1000.0, onChannel);
    EXPECT_LT(reduction, -12.0);
    EXPECT_GT(reduction, -16.0);
}

TEST_F(Dynamics, CompressorAttacksAndReleasesOverTheirTimes)
{
    DSPI* unit = makeUnit(DSPCompressor::TYPE);
    ASSERT_EQ(unit->setParameter(0, -12.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(1, 50.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(2, 100.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(3, 6.0f), AUD_OK);
    const double threshold = std::pow(10.0, -12.0 / 20.0), makeUp = std::pow(10.0, 6.0 / 20.0);
    run(unit, constant(0.0f, RATE), 1);  // ten release times: the envelope is near 0

    // A step to 0.8 after silence (envelope near 0): one attack time in,
    // the envelope is 63 % of the way.
    const std::vector<float> step = run(unit, constant(0.8f, RATE / 2), 1);
    // The envelope counts in multiples of the threshold: 0.8 / 0.251 is 3.18, and 63 % of that is
    // 2.01. Dividing the made-up level 0.8 x 1.995 = 1.596 by it gives about 0.79 at frame 1199,
    // the last of the first 50 ms.
    const double envelope = 0.8 / threshold * (1.0 - 1.0 / M_E);
    EXPECT_NEAR(step[RATE / 20 - 1], 0.8 * makeUp / envelope, 0.02);
    EXPECT_NEAR(step[0], 0.8 * makeUp, 0.05) << "the step starts at make-up gain";
    EXPECT_NEAR(step.back(), threshold * makeUp, 0.01) << "then it is held at the threshold";

    // Quiet again: the gain returns to the make-up gain.
    const std::vector<float> quiet = run(unit, constant(0.05f, RATE), 1);
    // Frame 480 is 20 ms into a 100 ms release, so the gain must lie strictly between heavy
    // reduction and full make-up. This needs the envelope left by the step above.
    EXPECT_GT(quiet[RATE / 50], 0.05 * makeUp * 0.1) << "still reduced just after";
    EXPECT_LT(quiet[RATE / 50], 0.05 * makeUp * 0.9);
    EXPECT_NEAR(quiet.back(), 0.05 * makeUp, 1e-4);
}

TEST_F(Dynamics, DistortionAddsOddHarmonicsAndKeepsFullScale)
{
    DSPI* unit = makeUnit(DSPDistortion::TYPE);
    ASSERT_NE(unit, nullptr);
    // A quarter second holds 125 whole cycles of 500 Hz, and whole cycles of its harmonics too, so
    // the single-bin measure does not leak from one into another.
    const std::vector<float> in = sine(500.0, 0.9, RATE / 4);
    const std::vector<float> shaped = run(unit, in, 1);  // level 0.5 by default
    EXPECT_GT(dB(amplitudeAt(shaped, 1500.0) / amplitudeAt(shaped, 500.0)), -30.0);
    EXPECT_LT(dB(amplitudeAt(shaped, 1000.0) / amplitudeAt(shaped, 500.0)), -60.0) << "symmetric: no even ones";

    ASSERT_EQ(unit->setParameter(0, 0.0f), AUD_OK);
    EXPECT_EQ(run(unit, in, 1), in) << "level 0 leaves the signal";
    // Full scale and zero are fixed points of the curve at any drive tested, so shaping never
    // pushes a full-scale signal over.
    for (float level : {0.3f, 1.0f}) {
        ASSERT_EQ(unit->setParameter(0, level), AUD_OK);
        const std::vector<float> ends = run(unit, {1.0f, -1.0f, 0.0f}, 1);
        EXPECT_FLOAT_EQ(ends[0], 1.0f);
        EXPECT_FLOAT_EQ(ends[1], -1.0f);
        EXPECT_EQ(ends[2], 0.0f);
    }
    // Level is still 1 from the loop's last pass. The factor on top is one more than the one
    // below, which maps 1 to 1, while 0.001 is lifted to 19.996 / 20.995, about 0.952.
    EXPECT_NEAR(run(unit, {0.001f}, 1)[0], 19995.682f * 0.001f / (19994.682f * 0.001f + 1.0f), 1e-6f);
}

TEST_F(Dynamics, NormalizeLiftsAQuietToneToFullScale)
{
    DSPI* unit = makeUnit(DSPNormalize::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 100.0f), AUD_OK);
    const std::vector<float> out = run(unit, sine(1000.0, 0.25, RATE), 1);
    EXPECT_NEAR(peak(std::vector<float>(out.end() - RATE / 10, out.end())), 1.0, 0.01);
    // 48 frames are two cycles of the tone, too short for the gain to have risen noticeably.
    EXPECT_NEAR(peak(std::vector<float>(out.begin(), out.begin() + 48)), 0.25, 0.01) << "starts from unity gain";

    DSPI* fresh = makeUnit(DSPNormalize::TYPE);
    ASSERT_EQ(fresh->setParameter(0, 0.0f), AUD_OK);
    // The input lies below the default lowest volume of 0.1, so the gain stops at 1 / 0.1 = 10
    // instead of 1000. The default maximum of 20 does not come into play.
    EXPECT_NEAR(run(fresh, constant(0.001f, 4), 1)[3], 0.01f, 1e-6f) << "gain 1 / lowest volume";
    ASSERT_EQ(fresh->setParameter(2, 0.5f), AUD_OK);
    // Full scale would need a gain of 1.11, but the maximum of 0.5 wins: 0.9 x 0.5 = 0.45.
    EXPECT_NEAR(run(fresh, constant(0.9f, 4), 1)[3], 0.45f, 1e-6f) << "maximum below 1 attenuates";
}

TEST_F(Dynamics, ParameterTable)
{
    checkParameters({{DSPCompressor::TYPE, 0, 0.0f, -70.0f, -60.0f}, {DSPCompressor::TYPE, 1, 50.0f, 5.0f, 10.0f},
        {DSPCompressor::TYPE, 2, 50.0f, 500.0f, 500.0f}, {DSPCompressor::TYPE, 3, 0.0f, 40.0f, 30.0f},
        {DSPDistortion::TYPE, 0, 0.5f, 0.25f, 0.25f}, {DSPNormalize::TYPE, 0, 5000.0f, 250.0f, 250.0f},
        {DSPNormalize::TYPE, 1, 0.1f, 2.0f, 1.0f}, {DSPNormalize::TYPE, 2, 20.0f, 5.0f, 5.0f}});
    EXPECT_EQ(makeUnit(DSPCompressor::TYPE)->reset(), AUD_ERR_UNSUPPORTED);
    EXPECT_EQ(makeUnit(DSPNormalize::TYPE)->reset(), AUD_OK);
}
