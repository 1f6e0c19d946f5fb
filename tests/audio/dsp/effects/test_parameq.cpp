/*
 * Sends steady tones through fresh equaliser units and holds the measured gain against their three
 * parameters: 0 the center in Hz, 1 the range, 2 the gain factor.
 */
#include "audio/dsp/aud_dsp_parameq.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

class ParamEq : public EffectSystem { };

TEST_F(ParamEq, GainAtTheCenterIsTheSquareOfTheFactor)
{
    struct Case {
        float factor;
        double amplitude;  // quiet enough to leave room for the boost
    };
    // The factor acts squared, so 3.0 multiplies by 9: an amplitude of 1500 becomes 13500 and
    // stays within 16 bits, where 16000 would not.
    for (const Case& c : {Case {3.0f, 1500.0}, Case {0.5f, 16000.0}, Case {1.0f, 16000.0}}) {
        DSPI* unit = makeUnit(DSPParamEq::TYPE);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->setParameter(0, 2000.0f), AUD_OK);
        ASSERT_EQ(unit->setParameter(2, c.factor), AUD_OK);
        // 3.0 gives 20 log10(9), about 19.1 dB, 0.5 about -12 dB, and 1.0 exactly 0.
        const double expected = 20.0 * std::log10(static_cast<double>(c.factor) * c.factor);
        EXPECT_NEAR(gainAt(2000.0, unit, c.amplitude), expected, 0.5) << "factor " << c.factor;
        EXPECT_NEAR(gainAt(100.0, unit, c.amplitude), 0.0, 0.5) << "far below the band: flat";
    }
}

TEST_F(ParamEq, WiderRangeReachesFurther)
{
    DSPI* narrow = makeUnit(DSPParamEq::TYPE);
    DSPI* wide = makeUnit(DSPParamEq::TYPE);
    for (DSPI* unit : {narrow, wide}) {
        ASSERT_EQ(unit->setParameter(0, 2000.0f), AUD_OK);
        ASSERT_EQ(unit->setParameter(2, 0.3f), AUD_OK);
    }
    // 1000 Hz is an octave below the center. Both units cut by 0.3 squared, about 21 dB at the
    // center, so the range alone sets them apart there.
    ASSERT_EQ(narrow->setParameter(1, 0.3f), AUD_OK);
    ASSERT_EQ(wide->setParameter(1, 3.0f), AUD_OK);
    EXPECT_LT(gainAt(1000.0, wide), gainAt(1000.0, narrow) - 6.0);
}

TEST_F(ParamEq, ParameterTable)
{
    // At 24000 Hz the center stops at half the rate less 100 Hz.
    checkParameters({{DSPParamEq::TYPE, 0, 8000.0f, 20000.0f, 11900.0f}, {DSPParamEq::TYPE, 0, 8000.0f, 10.0f, 20.0f},
        {DSPParamEq::TYPE, 1, 1.0f, 9.0f, 5.0f}, {DSPParamEq::TYPE, 2, 1.0f, 0.01f, 0.05f}});
    EXPECT_EQ(makeUnit(DSPParamEq::TYPE)->reset(), AUD_OK);
}
