/*
 * Runs sines and near-silent blocks through the pitch shifter and checks where the energy lands,
 * at what level, and which blocks are silenced or left alone. The sine goes in block by block on
 * one unit, and the first half second of output, in which the latency shows, is dropped. The
 * library's own spectrum analyser then finds the loudest frequency. The last test pins down the
 * parameter limits.
 */
#include "audio/dsp/aud_dsp_pitchshift.h"
#include "audio/dsp/aud_dspfft.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace {

const int RATE = TestRecorder::RATE;

}  // namespace

class PitchShift : public EffectSystem {
protected:
    // One second of a 600 Hz sine through the unit in mixer-sized blocks;
    // the second half is returned, well past the latency.
    static std::vector<float> shifted(DSPI* unit)
    {
        const std::vector<float> in = sine(600.0, 0.5, RATE);
        std::vector<float> out;
        // Each slice takes exactly 1000 samples, so the length must be a multiple of that: one
        // second at 24000 Hz makes 24 blocks.
        for (size_t at = 0; at < in.size(); at += 1000) {
            const std::vector<float> block = run(unit,
                std::vector<float>(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + 1000)), 1);
            out.insert(out.end(), block.begin(), block.end());
        }
        return std::vector<float>(out.begin() + RATE / 2, out.end());
    }
    // The frequency of the analyser's peak bin over the last 8192 samples.
    static double strongest(const std::vector<float>& x)
    {
        const int points = 8192;
        DSPFFT* analyser = nullptr;
        // googletest's ASSERT macros need a function returning void, hence EXPECT in this helper.
        EXPECT_EQ(DSPFFT::shared(&analyser), AUD_OK);
        EXPECT_GE(x.size(), static_cast<size_t>(points));
        std::vector<float> bins(points / 2);
        const int start = static_cast<int>(x.size()) - points;
        EXPECT_EQ(analyser->getSpectrum(
                      x.data(), start, static_cast<int>(x.size()), bins.data(), points, 0, 1, DSPFFT::WINDOW_HANNING),
            AUD_OK);
        const long peak = std::max_element(bins.begin(), bins.end()) - bins.begin();
        // A bin is 24000 / 8192, about 2.93 Hz wide, so a 600 Hz peak falls in bin 205 and reads
        // as 600.6 Hz.
        return static_cast<double>(peak) * RATE / points;
    }
};

TEST_F(PitchShift, MovesASineByTheRatioAsked)
{
    for (float ratio : {1.0f, 2.0f, 0.5f, 1.5f}) {
        DSPI* unit = makeUnit(DSPPitchShift::TYPE);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->setParameter(0, ratio), AUD_OK);
        const std::vector<float> out = shifted(unit);
        EXPECT_NEAR(strongest(out), 600.0 * ratio, 600.0 * ratio * 0.03) << "ratio " << ratio;
        // The windows' overlap-add leaves the level within a factor of two.
        EXPECT_GT(amplitudeAt(out, 600.0 * ratio), 0.25) << "ratio " << ratio;
        EXPECT_LT(amplitudeAt(out, 600.0 * ratio), 1.0) << "ratio " << ratio;
        // At a ratio of 1 the old pitch is also the new one, so the bound is loosened to 1.0 for
        // that case.
        EXPECT_LT(amplitudeAt(out, 600.0), ratio == 1.0f ? 1.0 : 0.05) << "the old pitch is gone";
    }
}

TEST_F(PitchShift, SilentBlocksStaySilentAndWideBlocksPass)
{
    DSPI* unit = makeUnit(DSPPitchShift::TYPE);
    // The quiet block below adds up to 1000 * 5e-7 = 0.0005, under the limit, so exact zeros are
    // expected even with a shift asked for.
    ASSERT_EQ(unit->setParameter(0, 2.0f), AUD_OK);
    // A block summing below 0.001 in level is silenced.
    EXPECT_EQ(peak(run(unit, std::vector<float>(1000, 5e-7f), 1)), 0.0);
    // Stereo needs two channel states, so with one allowed the block below comes back bit for bit.
    ASSERT_EQ(unit->setParameter(3, 1.0f), AUD_OK);  // one channel state only
    const std::vector<float> stereo = sine(600.0, 0.5, 2000);
    EXPECT_EQ(run(unit, stereo, 2), stereo);
}

TEST_F(PitchShift, FftSizeRoundsUpAndOverlapStaysFour)
{
    checkParameters({{DSPPitchShift::TYPE, 0, 1.0f, 3.0f, 2.0f}, {DSPPitchShift::TYPE, 1, 1024.0f, 300.0f, 512.0f},
        {DSPPitchShift::TYPE, 1, 1024.0f, 5000.0f, 4096.0f}, {DSPPitchShift::TYPE, 2, 4.0f, 8.0f, 4.0f},
        {DSPPitchShift::TYPE, 3, 0.0f, 2.0f, 2.0f}});
    DSPI* unit = makeUnit(DSPPitchShift::TYPE);
    ASSERT_EQ(unit->setParameter(1, 300.0f), AUD_OK);
    char text[32] = {};
    ASSERT_EQ(unit->getParameter(1, nullptr, text, sizeof(text)), AUD_OK);
    EXPECT_STREQ(text, "512");
}
