/*
 * Feeds impulses through the chorus and flange units and works out the modulated delay from where
 * their energy lands in the output. The units are driven directly through run(), with the dry mix
 * set to 0 so that just the delayed copies remain, and reset() comes after the parameters so the
 * sweep starts at its target depth. A last test covers clamping and the parameter texts.
 */
#include "audio/dsp/aud_dsp_chorus.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace {

const int RATE = TestRecorder::RATE;

// Where an impulse's energy lands in one channel of the output, after `from`.
double centroid(const std::vector<float>& out, int channels, int c, size_t from, size_t to)
{
    // Mean frame index weighted by absolute level, so a tap that falls between two frames and
    // splits its energy still gives a fractional position: equal parts at 129 and 130 give 129.5.
    // A silent range returns -1, which no real position can equal.
    double sum = 0.0, weighted = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double v =
            std::fabs(static_cast<double>(out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)]));
        sum += v;
        weighted += v * static_cast<double>(i);
    }
    return sum > 0.0 ? weighted / sum : -1.0;
}

}  // namespace

class Modulation : public EffectSystem { };

TEST_F(Modulation, ChorusTapsSitAQuarterCycleApart)
{
    DSPI* unit = makeUnit(DSPChorus::TYPE);
    ASSERT_NE(unit, nullptr);
    for (auto [index, value] :
        {std::pair<int, float> {0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {4, 10.0f}, {5, 0.0f}, {6, 1.0f}})
        ASSERT_EQ(unit->setParameter(index, value), AUD_OK);
    ASSERT_EQ(unit->reset(), AUD_OK);  // the sweep jumps to its target: 240 frames
    std::vector<float> in(2048 * 2, 0.0f);
    in[20] = in[21] = 0.5f;  // frame 10
    const std::vector<float> out = run(unit, in, 2);
    EXPECT_NEAR(centroid(out, 2, 0, 0, 2048), 10.0, 0.01) << "tap 1 reads the newest sample";
    // Half of the 240-frame sweep is 120 frames, so the impulse from frame 10 shows up at 130.
    EXPECT_NEAR(centroid(out, 2, 1, 0, 2048), 130.0, 1.0) << "tap 2 half the sweep back";
    EXPECT_NEAR(out[20], 0.5f, 1e-3f);
}

TEST_F(Modulation, FlangeDelaySweepsAtItsRateAndDepth)
{
    DSPI* unit = makeUnit(DSPFlange::TYPE);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setParameter(0, 0.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(1, 1.0f), AUD_OK);
    ASSERT_EQ(unit->setParameter(3, 2.0f), AUD_OK);
    ASSERT_EQ(unit->reset(), AUD_OK);
    // Depth 1 at 24000 Hz: a sweep of 480 frames (20 ms), cycling twice a second.
    const double sweep = 1.0 * 40.0 * RATE / 1000.0 * 0.5;
    // Impulses are spaced wider than the 480-frame sweep, so an echo lands before the next impulse
    // and each window of 1000 frames holds one echo.
    const size_t spacing = 1000, frames = RATE;
    std::vector<float> in(frames, 0.0f);
    for (size_t n = 0; n < frames; n += spacing)
        in[n] = 0.5f;
    // Mixer-sized blocks: the ring holds the sweep plus one block.
    std::vector<float> out;
    for (size_t at = 0; at < frames; at += 1000) {
        const std::vector<float> block = run(
            unit, std::vector<float>(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + 1000)), 1);
        out.insert(out.end(), block.begin(), block.end());
    }
    double longest = 0.0;
    // Impulses at 1000 to 22000 are measured; the first and the last are left out.
    for (size_t n = spacing; n + spacing < frames; n += spacing) {
        const double delay = centroid(out, 1, 0, n, n + spacing) - static_cast<double>(n);
        // Read at frame m, the tap is d(m) behind; the impulse shows where m - d(m) = n.
        auto behind = [sweep](double m) { return (1.0 - std::cos(2.0 * M_PI * 2.0 * m / RATE)) * 0.5 * sweep; };
        // Solves m = n + d(m) by repeated substitution. The delay changes by at most about 0.13
        // frames per frame, so the error shrinks at least sevenfold a pass and 50 passes are
        // ample.
        double m = static_cast<double>(n);
        for (int k = 0; k < 50; ++k)
            m = static_cast<double>(n) + behind(m);
        const double expected = m - static_cast<double>(n);
        EXPECT_NEAR(delay, expected, 2.0) << "impulse at " << n;
        longest = std::max(longest, delay);
    }
    // At least one impulse has to meet the tap near its far end, beyond 432 of 480 frames;
    // otherwise a sweep that is too shallow could go unnoticed.
    EXPECT_GT(longest, sweep * 0.9);
}

TEST_F(Modulation, ParametersAndTheirTexts)
{
    checkParameters({{DSPChorus::TYPE, 0, 0.5f, 0.8f, 0.8f}, {DSPChorus::TYPE, 4, 40.0f, 150.0f, 100.0f},
        {DSPChorus::TYPE, 6, 0.03f, 0.5f, 0.5f}, {DSPFlange::TYPE, 2, 1.0f, 0.0f, 0.01f},
        {DSPFlange::TYPE, 3, 0.1f, 5.0f, 5.0f}});
    DSPI* chorus = makeUnit(DSPChorus::TYPE);
    ASSERT_EQ(chorus->setParameter(0, 0.8f), AUD_OK);
    float value = 0.0f;
    char text[32] = {};
    ASSERT_EQ(chorus->getParameter(0, &value, text, sizeof(text)), AUD_OK);
    EXPECT_FLOAT_EQ(value, 0.8f);
    EXPECT_STREQ(text, "0.50") << "the text shows the dry mix in use until the next read";
    // A value the unit would not return, so reading 0 proves that getParameter wrote it.
    value = 7.0f;
    std::strcpy(text, "kept");
    ASSERT_EQ(chorus->setParameter(7, 0.5f), AUD_OK);
    ASSERT_EQ(chorus->getParameter(7, &value, text, sizeof(text)), AUD_OK);
    EXPECT_EQ(value, 0.0f) << "feedback has no value behind it";

    DSPI* flange = makeUnit(DSPFlange::TYPE);
    ASSERT_EQ(flange->getParameter(1, &value, text, sizeof(text)), AUD_OK);
    EXPECT_STREQ(text, "55.0");
}
