/*
 * Sends a single click through the echo, IT echo and delay units and looks for it at the frames
 * where the delay times say it must return. Delay times are given in milliseconds and turned into
 * frames by fractions of RATE, and interleaved output is indexed as frame x channels + channel.
 * The echo unit takes up a new delay in a queued update, so its tests call handle.update() or play
 * through the mixer before expecting repeats; the other two are run straight after their
 * parameters are set.
 */
#include "audio/dsp/aud_dsp_echo.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace {

const int RATE = TestRecorder::RATE;

// Interleaved block with the level in frame 0 of each channel and silence after it.
std::vector<float> impulse(size_t frames, int channels, float level = 0.8f)
{
    std::vector<float> x(frames * static_cast<size_t>(channels), 0.0f);
    for (int c = 0; c < channels; ++c)
        x[static_cast<size_t>(c)] = level;
    return x;
}

}  // namespace

class Echoes : public EffectSystem { };

TEST_F(Echoes, EchoRepeatsAfterItsDelayAtItsDecay)
{
    DSPI* unit = makeUnit(DSPEcho::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 100.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(1, 0.5f), AUD_OK);
    ASSERT_EQ(unit->setParameter(4, 0.8f), AUD_OK);
    EXPECT_EQ(run(unit, impulse(16, 2), 2)[0], 0.8f) << "no ring before the deferred update: input passes";
    ASSERT_EQ(handle.update(), AUD_OK);  // the mixer applies the queued update

    // 100 ms is 2400 frames. The block is four delays long, so the third repeat at frame 7200
    // still falls inside it.
    const int delay = RATE / 10;
    const std::vector<float> out = run(unit, impulse(static_cast<size_t>(delay) * 4, 2), 2);
    EXPECT_NEAR(out[0], 0.8f, 1e-6f) << "dry";
    for (int k = 1; k <= 3; ++k) {
        // With wet 0.8 and decay 0.5 the click of 0.8 returns as 0.64, 0.32 and 0.16.
        const double expected = 0.8 * 0.8 * std::pow(0.5, k - 1);  // wet x decay^(k-1)
        EXPECT_NEAR(out[static_cast<size_t>(k * delay) * 2], expected, 1e-3) << "repeat " << k;
        EXPECT_NEAR(out[static_cast<size_t>(k * delay) * 2 + 1], expected, 1e-3);
        EXPECT_EQ(out[static_cast<size_t>(k * delay - 1) * 2], 0.0f) << "nothing before the repeat";
    }
}

TEST_F(Echoes, EchoOnAChannelRepeatsInTheMix)
{
    DSPI* unit = makeUnit(DSPEcho::TYPE);
    ASSERT_EQ(unit->setParameter(0, 50.0f), AUD_OK);
    // No decay leaves a single repeat, so nothing from the first click lingers in the part that is
    // measured.
    ASSERT_EQ(unit->setParameter(1, 0.0f), AUD_OK);
    // A click at the start of a second of silence, looping; the second click
    // is measured, as the unit joins the channel after its first block.
    SoundI* click = loopingSound([](double t) { return t < 1.0 / RATE ? 1.0 : 0.0; });
    // Keeping the last 0.8 of 1.6 seconds skips the first click and its echo; fromOnset then puts
    // the second click at index 0.
    const std::vector<float> out = fromOnset(play(click, unit, 1.6, 0.8));
    // Stops the test if the click never came through, as the indexing below reaches beyond frame
    // 1200.
    ASSERT_GT(out.size(), static_cast<size_t>(RATE / 10));
    const size_t delay = static_cast<size_t>(RATE / 20);
    double echo = 0.0;
    // Three frames of slack on either side, because the onset is found by a level limit and may be
    // slightly off.
    for (size_t i = delay - 3; i <= delay + 3; ++i)
        echo = std::max(echo, std::fabs(static_cast<double>(out[i])));
    EXPECT_NEAR(echo, std::fabs(out[0]), 0.05 * std::fabs(out[0])) << "the click comes back after 50 ms";
    EXPECT_LT(peak(std::vector<float>(out.begin() + 10, out.begin() + static_cast<long>(delay) - 10)), 0.01);
}

TEST_F(Echoes, EchoClipsItsRingAndCopiesWiderBlocks)
{
    DSPI* unit = makeUnit(DSPEcho::TYPE);
    ASSERT_EQ(unit->setParameter(0, 10.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(1, 1.0f), AUD_OK);
    ASSERT_EQ(handle.update(), AUD_OK);
    const int delay = RATE / 100;
    std::vector<float> in(static_cast<size_t>(delay) * 3, 0.0f);
    // Above full scale on purpose: the ring holds at most 1.0, so that is what returns 240 frames
    // later even with a decay of 1.
    in[0] = 3.0f;
    const std::vector<float> out = run(unit, in, 1);
    EXPECT_NEAR(out[static_cast<size_t>(delay)], 1.0f, 1e-4f) << "stored as full scale";
    const std::vector<float> wide = impulse(64, 4);
    EXPECT_EQ(run(unit, wide, 4), wide) << "more channels than the ring: unchanged";
}

TEST_F(Echoes, ITEchoMixesWetAndDryPerSide)
{
    DSPI* unit = makeUnit(DSPITEcho::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(2, 10.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(3, 20.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(0, 100.0f), AUD_OK);  // all wet
    ASSERT_EQ(unit->setParameter(1, 50.0f), AUD_OK);
    // 10 ms and 20 ms, or 240 and 480 frames. The left side has come round twice by the time the
    // right side first repeats.
    const size_t left = RATE / 100, right = RATE / 50;
    const std::vector<float> out = run(unit, impulse(right * 3, 6), 6);
    EXPECT_EQ(out[0], 0.0f) << "all wet: no dry signal";
    EXPECT_NEAR(out[left * 6], 0.8f, 1e-6f);
    EXPECT_NEAR(out[left * 2 * 6], 0.4f, 1e-6f) << "fed back at half";
    EXPECT_NEAR(out[right * 6 + 1], 0.8f, 1e-6f);
    // Only the first two channels are delayed, so the others keep their click at frame 0 even when
    // the mix is all wet.
    EXPECT_EQ(out[2], 0.8f) << "channels past the second pass";
    EXPECT_EQ(out[5], 0.8f);

    ASSERT_EQ(unit->setParameter(0, 0.0f), AUD_OK);
    const std::vector<float> dry = impulse(32, 2);
    // The ring still holds repeats from the run above; with no wet part none of them may be heard.
    EXPECT_EQ(run(unit, dry, 2), dry) << "no wet: the input unchanged";
}

TEST_F(Echoes, DelayShiftsEachChannelByItsOwnTime)
{
    DSPI* unit = makeUnit(DSPDelay::TYPE);
    ASSERT_NE(unit, nullptr);
    // Parameter 16 is the maximum that limits the channel delays. At 50 ms the 80 ms asked for
    // channel 1 becomes 50 ms, so its click arrives at frame 1200, not 1920.
    ASSERT_EQ(unit->setParameter(16, 50.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(0, 20.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(1, 80.0f), AUD_OK);  // above the maximum: held at it
    const std::vector<float> out = run(unit, impulse(RATE / 10, 2), 2);
    const size_t d0 = RATE / 50, d1 = RATE / 20;
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[d0 * 2], 0.8f);
    EXPECT_EQ(out[d1 * 2 + 1], 0.8f);
    float value = 0.0f;
    // Read after the run, and without a text buffer, to see the limited delay in place of the 80
    // that was set.
    ASSERT_EQ(unit->getParameter(1, &value, nullptr, 0), AUD_OK);
    EXPECT_EQ(value, 50.0f) << "stored back as the maximum";

    DSPI* plain = makeUnit(DSPDelay::TYPE);
    const std::vector<float> in = impulse(64, 2);
    EXPECT_EQ(run(plain, in, 2), in) << "every delay 0: unchanged";
}

TEST_F(Echoes, ParameterTable)
{
    struct Case {
        int type;
        int index;
        float set;
        float expected;
        const char* text;
    };
    // Covers clamping at both ends as well as conversion: 2.7 becomes the whole number 2, 0.5 is
    // shown as a percentage, and the switch reads 0.2 as off.
    const Case cases[] = {
        {DSPEcho::TYPE, 0, 250.0f, 250.0f, "250.00"},
        {DSPEcho::TYPE, 1, 0.5f, 0.5f, "50.0"},
        {DSPEcho::TYPE, 2, 2.7f, 2.0f, "2"},
        {DSPEcho::TYPE, 3, 2.0f, 1.0f, "100.0"},
        {DSPEcho::TYPE, 0, 0.0f, 1.0f, "1.00"},
        {DSPITEcho::TYPE, 0, 25.0f, 25.0f, "25.0"},
        {DSPITEcho::TYPE, 4, 1.0f, 1.0f, "on"},
        {DSPITEcho::TYPE, 4, 0.2f, 0.0f, "off"},
        {DSPITEcho::TYPE, 2, 3000.0f, 2000.0f, "2000.00"},
        {DSPDelay::TYPE, 15, 12.5f, 12.5f, "12.50"},
        {DSPDelay::TYPE, 16, 0.0f, 1.0f, "1.00"},
    };
    for (const Case& c : cases) {
        // A new unit per case, so several cases on one parameter do not affect one another.
        DSPI* unit = makeUnit(c.type);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->setParameter(c.index, c.set), AUD_OK);
        // No case expects -1, so a value that was not written fails the comparison.
        float value = -1.0f;
        char text[32] = {};
        ASSERT_EQ(unit->getParameter(c.index, &value, text, sizeof(text)), AUD_OK);
        EXPECT_FLOAT_EQ(value, c.expected) << c.type << "/" << c.index;
        EXPECT_STREQ(text, c.text) << c.type << "/" << c.index;
        EXPECT_EQ(unit->reset(), AUD_OK);
    }
    char name[16] = {};
    ASSERT_EQ(makeUnit(DSPDelay::TYPE)->getParameterInfo(15, name, nullptr, nullptr, 0, nullptr, nullptr), AUD_OK);
    EXPECT_STREQ(name, "Delay ch15");
}
