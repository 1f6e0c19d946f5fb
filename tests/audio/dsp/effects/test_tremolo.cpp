/*
 * Checks the tremolo unit by reading its gain curve directly: a constant 1.0 goes in, so each
 * output sample is the gain at that frame. Points on the curve are then compared with positions in
 * the cycle, counted from the unit's start or its last reset. Parameter changes glide in over 128
 * frames, so tests that change a setting read the curve after that stretch. One test plays a real
 * tone through the mix instead and compares levels over short windows.
 */
#include "audio/dsp/aud_dsp_tremolo.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace {

const int RATE = TestRecorder::RATE;

}  // namespace

class Tremolo : public EffectSystem {
protected:
    // Gain per frame: the unit run over a constant 1.0 of `channels` channels.
    static std::vector<float> gains(DSPI* unit, size_t frames, int channels = 1)
    {
        // Samples are interleaved, so frame n of channel k is at n * channels + k in the result.
        return run(unit, std::vector<float>(frames * static_cast<size_t>(channels), 1.0f), channels);
    }
};

TEST_F(Tremolo, DefaultsRiseAndFallInStraightLinesOverOneCycle)
{
    DSPI* unit = makeUnit(DSPTremolo::TYPE);
    ASSERT_NE(unit, nullptr);
    // Integer division; the test points below are whole frame numbers derived from this period.
    const int period = RATE / 5;  // 5 Hz
    const std::vector<float> g = gains(unit, static_cast<size_t>(period) * 2);
    struct Point {
        int frame;
        float gain;
    };
    // The gain climbs from 0 to 1 in half a cycle, so a quarter cycle is worth 0.5. The last point
    // repeats the first quarter one period later, which shows that the cycle wraps without a jump.
    for (const Point& p : {Point {0, 0.0f}, Point {period / 4, 0.5f}, Point {period / 2, 1.0f},
             Point {period * 3 / 4, 0.5f}, Point {period - 1, 0.0f}, Point {period + period / 4, 0.5f}})
        EXPECT_NEAR(g[static_cast<size_t>(p.frame)], p.gain, 0.01f) << "frame " << p.frame;
}

TEST_F(Tremolo, DepthSetsTheDipOfTheLevelInTheMix)
{
    DSPI* unit = makeUnit(DSPTremolo::TYPE);
    // Depth 0.5 lets the gain fall to 1 - 0.5 = 0.5 at its lowest, hence the expected ratio.
    ASSERT_EQ(unit->setParameter(1, 0.5f), AUD_OK);
    ASSERT_EQ(unit->setParameter(0, 10.0f), AUD_OK);
    const std::vector<float> out = play(tone(1000.0), unit, 0.8, 0.5);
    // Levels over 5 ms windows: the loudest is twice the quietest.
    double loudest = 0.0, quietest = 1e9;
    // Each window holds five whole cycles of the 1000 Hz tone, so the tone's own phase does not
    // affect the level. At 10 Hz the gain moves by up to 0.05 within a window, which the tolerance
    // below covers.
    for (size_t at = 0; at + 120 <= out.size(); at += 120) {
        const double level =
            rms(std::vector<float>(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 120)));
        loudest = std::max(loudest, level);
        quietest = std::min(quietest, level);
    }
    EXPECT_NEAR(quietest / loudest, 0.5, 0.05);

    DSPI* flat = makeUnit(DSPTremolo::TYPE);
    ASSERT_EQ(flat->setParameter(1, 0.0f), AUD_OK);
    const std::vector<float> g = gains(flat, RATE / 2);
    // A change glides in over 128 frames; after that the gain stays at 1.
    EXPECT_EQ(*std::min_element(g.begin() + 128, g.end()), 1.0f) << "depth 0: unity throughout";
}

TEST_F(Tremolo, SquareAndSpreadShapeTheCycle)
{
    const int period = RATE / 5;
    DSPI* square = makeUnit(DSPTremolo::TYPE);
    ASSERT_EQ(square->setParameter(5, 1.0f), AUD_OK);
    ASSERT_EQ(square->setParameter(1, 0.8f), AUD_OK);
    gains(square, 256);  // takes the changes in
    // Returns the cycle to its start while keeping the settings. Without it the curve would begin
    // 256 frames in and the indices below would not match the phase.
    ASSERT_EQ(square->reset(), AUD_OK);
    const std::vector<float> g = gains(square, static_cast<size_t>(period));
    // Depth 0.8 makes the low half 1 - 0.8 = 0.2. The high half is centred on the middle of the
    // cycle, so 1/8 and 7/8 are both low.
    EXPECT_NEAR(g[static_cast<size_t>(period / 8)], 0.2f, 1e-4f);
    EXPECT_NEAR(g[static_cast<size_t>(period / 2)], 1.0f, 1e-4f);
    EXPECT_NEAR(g[static_cast<size_t>(period * 7 / 8)], 0.2f, 1e-4f);

    // Spread 1 on stereo: left a quarter cycle ahead, right a quarter behind.
    DSPI* spread = makeUnit(DSPTremolo::TYPE);
    ASSERT_EQ(spread->setParameter(7, 1.0f), AUD_OK);
    const std::vector<float> lr = gains(spread, static_cast<size_t>(period), 2);
    // Left is at 1/8 + 1/4 = 3/8, where the rising line gives 0.75. Right is at 1/8 - 1/4, which
    // wraps to 7/8, where the falling line gives 0.25.
    const size_t at = static_cast<size_t>(period / 8);  // past the 128-frame glide
    EXPECT_NEAR(lr[at * 2], 0.75f, 0.01f) << "left at 3/8 of the cycle";
    EXPECT_NEAR(lr[at * 2 + 1], 0.25f, 0.01f) << "right at 7/8 of the cycle";
    // Both channels are an eighth of a cycle from their next turning point, and 100 frames is less
    // than that, so neither has changed direction.
    EXPECT_GT(lr[(at + 100) * 2], lr[at * 2]) << "left still rising";
    EXPECT_LT(lr[(at + 100) * 2 + 1], lr[at * 2 + 1]) << "right falling";
}

TEST_F(Tremolo, ParameterTable)
{
    // Each row holds type, index, default, value set and value read back. A rate of 0 is raised to
    // 0.01 and -2 is clamped to -1.
    checkParameters({{DSPTremolo::TYPE, 0, 5.0f, 0.0f, 0.01f}, {DSPTremolo::TYPE, 1, 1.0f, 0.3f, 0.3f},
        {DSPTremolo::TYPE, 3, 0.0f, -2.0f, -1.0f}, {DSPTremolo::TYPE, 4, 0.5f, 0.9f, 0.9f},
        {DSPTremolo::TYPE, 6, 0.0f, 0.5f, 0.5f}, {DSPTremolo::TYPE, 7, 0.0f, -0.5f, -0.5f}});
}
