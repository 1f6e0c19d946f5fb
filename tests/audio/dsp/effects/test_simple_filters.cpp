/*
 * Measures how strongly the two simple filter units pass sine tones and compares each reading, in
 * decibels, with the gain worked out from the filter's transfer function. The unit's own static
 * coefficient() feeds the design functions, so the coefficient is first pinned to fixed numbers in
 * a test that needs no audio system. The remaining tests create units through the fixture, set
 * parameter 0 (the cutoff in Hz) and then play tones through them.
 */
#include "audio/dsp/aud_dsp_lowpass_simple.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

#include <complex>

using namespace AUD;

namespace {

const double RATE = TestRecorder::RATE;

std::complex<double> zInverse(double hz)
{
    return std::polar(1.0, -2.0 * M_PI * hz / RATE);
}

// Two one-pole stages with the same coefficient.
double lowpassDesignDb(double hz, double g)
{
    // At 0 Hz the delay term is 1, so a stage gives g / g = 1, or 0 dB. Squaring the stage doubles
    // its decibels.
    const std::complex<double> stage = g / (1.0 - (1.0 - g) * zInverse(hz));
    return 20.0 * std::log10(std::abs(stage * stage));
}

double highpassDesignDb(double hz, double g)
{
    const std::complex<double> z1 = zInverse(hz);
    // hz must be above 0: at 0 Hz the numerator is zero and the logarithm gives minus infinity.
    return 20.0 * std::log10(std::abs(g * (1.0 - z1) / (1.0 - g * z1)));
}

}  // namespace

TEST(SimpleFilterCoefficient, MeetsAtTheKneeAndFollowsTheTable)
{
    // With w = 2 * pi * 1000 / 44100 = 0.1425, the lowpass value is w / (1 + w) = 0.1247 and the
    // highpass value is 1 / (1 + w) = 0.8753. At 14037.47 Hz w is 2, which gives 2/3 and 1/3.
    EXPECT_NEAR(DSPLowPassSimple::coefficient(1000.0f, 44100.0f), 0.1247f, 1e-4f);
    EXPECT_NEAR(DSPHighPassSimple::coefficient(1000.0f, 44100.0f), 0.8753f, 1e-4f);
    EXPECT_NEAR(DSPLowPassSimple::coefficient(14037.47f, 44100.0f), 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(DSPHighPassSimple::coefficient(14037.47f, 44100.0f), 1.0f / 3.0f, 1e-4f);
    // The formula would give about 0.76 and 0.24 here, so the top cutoff is a special case with
    // exactly 1 for both filters.
    EXPECT_EQ(DSPLowPassSimple::coefficient(22000.0f, 44100.0f), 1.0f);
    EXPECT_EQ(DSPHighPassSimple::coefficient(22000.0f, 44100.0f), 1.0f);
}

class SimpleFilters : public EffectSystem { };

TEST_F(SimpleFilters, LowpassGainFollowsItsDesignBelowAtAndAboveCutoff)
{
    DSPI* unit = makeUnit(DSPLowPassSimple::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 1000.0f), AUD_OK);
    // The coefficient depends on the sample rate, so it is taken at the recorder's rate and not at
    // the 44100 used above.
    const double g = DSPLowPassSimple::coefficient(1000.0f, static_cast<float>(RATE));
    for (double hz : {200.0, 1000.0, 5000.0}) {
        const double measured = gainAt(hz, unit);
        EXPECT_NEAR(measured, lowpassDesignDb(hz, g), 1.0) << hz << " Hz";
    }
    EXPECT_LT(gainAt(5000.0, unit), -12.0) << "a tone well above the cutoff is cut";
    EXPECT_GT(gainAt(100.0, unit), -1.0) << "a tone well below passes";
}

TEST_F(SimpleFilters, HighpassGainFollowsItsDesign)
{
    DSPI* unit = makeUnit(DSPHighPassSimple::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 2000.0f), AUD_OK);
    const double g = DSPHighPassSimple::coefficient(2000.0f, static_cast<float>(RATE));
    for (double hz : {100.0, 2000.0, 8000.0})
        EXPECT_NEAR(gainAt(hz, unit), highpassDesignDb(hz, g), 1.0) << hz << " Hz";
    // The design gain here is close to 100 / 2000 = 0.05, about -26 dB, which leaves 6 dB of
    // margin.
    EXPECT_LT(gainAt(100.0, unit), -20.0);
}

TEST_F(SimpleFilters, TopCutoffPassesLowpassAndSilencesHighpass)
{
    DSPI* low = makeUnit(DSPLowPassSimple::TYPE);
    DSPI* high = makeUnit(DSPHighPassSimple::TYPE);
    ASSERT_EQ(low->setParameter(0, 22000.0f), AUD_OK);
    ASSERT_EQ(high->setParameter(0, 30000.0f), AUD_OK) << "clamped to the maximum";
    EXPECT_NEAR(gainAt(3000.0, low), 0.0, 0.05);
    SoundI* sound = tone(3000.0);
    // highpassDesignDb would give 0 dB for a coefficient of 1, so it does not describe this
    // setting. The comparison has no tolerance.
    EXPECT_EQ(rms(play(sound, high)), 0.0);
}

TEST_F(SimpleFilters, ParametersAndDescription)
{
    struct Case {
        int type;
        float preset;
        float set;
        float expected;
        AUD_RESULT result;
    };
    const Case cases[] = {
        {DSPLowPassSimple::TYPE, 5000.0f, 800.0f, 800.0f, AUD_OK},
        {DSPLowPassSimple::TYPE, 5000.0f, 1.0f, 10.0f, AUD_OK},
        {DSPLowPassSimple::TYPE, 5000.0f, 50000.0f, 22000.0f, AUD_OK},
        {DSPHighPassSimple::TYPE, 1000.0f, 250.5f, 250.5f, AUD_OK},
    };
    for (const Case& c : cases) {
        DSPI* unit = makeUnit(c.type);
        ASSERT_NE(unit, nullptr);
        float value = 0.0f;
        char text[32] = {};
        ASSERT_EQ(unit->getParameter(0, &value, text, sizeof(text)), AUD_OK);
        EXPECT_EQ(value, c.preset) << "the default is applied at creation";
        EXPECT_EQ(unit->setParameter(0, c.set), c.result);
        ASSERT_EQ(unit->getParameter(0, &value, text, sizeof(text)), AUD_OK);
        EXPECT_EQ(value, c.expected);
        char expectedText[32];
        // The text form has two decimals, so 250.5 reads as "250.50".
        std::snprintf(expectedText, sizeof(expectedText), "%.02f", c.expected);
        EXPECT_STREQ(text, expectedText);
        EXPECT_EQ(unit->setParameter(1, 1.0f), AUD_ERR_INVALID_PARAM);
        EXPECT_EQ(unit->getParameter(1, &value, text, sizeof(text)), AUD_ERR_INVALID_PARAM);
        char name[32] = {};
        unsigned int version = 0;
        // Starts at -1 so that the 0 expected below must have been written by getInfo().
        int channels = -1;
        ASSERT_EQ(unit->getInfo(name, &version, &channels, nullptr, nullptr), AUD_OK);
        EXPECT_EQ(version, 0x00010100u);
        EXPECT_EQ(channels, 0);
        EXPECT_EQ(unit->reset(), AUD_OK);
    }
}
