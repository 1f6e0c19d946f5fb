#include "audio/dsp/aud_dsp_lowpass.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

// A unit in front of the whole mix: between the sound card and what it mixes.
class Placement : public EffectSystem {
protected:
    double dryThenWet(DSPI* head, DSPI* unit)
    {
        SoundI* sound = tone(4000.0);
        const double dry = rms(play(sound, nullptr));
        EXPECT_EQ(head->insertInput(unit, 0, false, nullptr), AUD_OK);
        const double wet = rms(play(sound, nullptr));
        EXPECT_GT(dry, 0.1);
        return dB(wet / dry);
    }
};

TEST_F(Placement, InFrontOfTheWholeMix)
{
    DSPI* head = nullptr;
    ASSERT_EQ(system()->getDSPHead(&head), AUD_OK);
    DSPI* unit = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(unit->setParameter(0, 1000.0f), AUD_OK);
    EXPECT_LT(dryThenWet(head, unit), -40.0);
}
