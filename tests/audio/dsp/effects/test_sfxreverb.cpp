/*
 * Tests the reverb at three depths. The unit tests feed impulses, noise and sines through a whole
 * unit, most of whose settings have to be flushed before they count, and read the decay time from
 * the energy left in the response. The core tests set the inner targets directly and compare two
 * runs sample by sample: one core that may rest against one kept awake, then one input cut into
 * calls of different lengths. The last test holds the damping pole to its formula. Noise is seeded
 * with fixed numbers, so the input is repeatable.
 */
#include "audio/dsp/aud_dsp_reverbcore.h"
#include "audio/dsp/aud_dsp_sfxreverb.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace AUD;

namespace {

const int RATE = TestRecorder::RATE;

}  // namespace

class SfxReverb : public EffectSystem {
protected:
    // A wet-only reverb with undamped lines, its settings applied.
    DSPI* room(float decay, float diffusion = 100.0f)
    {
        DSPI* unit = makeUnit(DSPSfxReverb::TYPE);
        EXPECT_NE(unit, nullptr);
        // The dry part goes to -10000 mB, so what comes out is in effect the room alone. A
        // high-frequency ratio of 1 lets highs and lows decay alike, so that one decay time
        // describes the whole response.
        const std::pair<int, float> settings[] = {{DSPSfxReverb::DRY_LEVEL, -10000.0f}, {DSPSfxReverb::ROOM, 0.0f},
            {DSPSfxReverb::DECAY_TIME, decay}, {DSPSfxReverb::DECAY_HF_RATIO, 1.0f},
            {DSPSfxReverb::DIFFUSION, diffusion}};
        for (const auto& s : settings)
            EXPECT_EQ(unit->setParameter(s.first, s.second), AUD_OK);
        // Without this flush the unit keeps its defaults, a room of -10000 mB among them, and
        // stays all but silent.
        EXPECT_EQ(system()->flushDSPConnectionRequests(true), AUD_OK);
        return unit;
    }
    // The unit's answer to one impulse, `seconds` long, in mixer blocks.
    static std::vector<float> impulseResponse(DSPI* unit, double seconds, int channels = 1)
    {
        const size_t frames = static_cast<size_t>(seconds * RATE);
        std::vector<float> out;
        // Whole blocks are run, so the response can be up to 1023 frames longer than asked. A unit
        // that was fed before would mix its old tail into the response.
        for (size_t at = 0; at < frames; at += 1024) {
            std::vector<float> block(1024 * static_cast<size_t>(channels), 0.0f);
            if (at == 0)
                block[0] = 1.0f;
            const std::vector<float> wet = run(unit, block, channels);
            out.insert(out.end(), wet.begin(), wet.end());
        }
        return out;
    }
    // Energy left after each 10 ms window (backward integration), in dB
    // below the whole response's energy.
    static std::vector<double> energyCurve(const std::vector<float>& x)
    {
        const size_t window = RATE / 100;
        // A window is 240 samples at 24000 Hz; an incomplete one at the end is left out.
        std::vector<double> energy(x.size() / window, 0.0);
        for (size_t w = 0; w < energy.size(); ++w)
            for (size_t i = w * window; i < (w + 1) * window; ++i)
                energy[w] += static_cast<double>(x[i]) * x[i];
        std::vector<double> curve(energy.size());
        double left = 0.0;
        // Summing from the end gives each window the energy still to come, a curve that can only
        // fall, where single windows would jitter. Testing before the decrement lets the unsigned
        // index take the value 0 and then end the loop.
        for (size_t w = energy.size(); w-- > 0;) {
            left += energy[w];
            curve[w] = left;
        }
        const double total = curve.empty() ? 1.0 : curve[0];
        // The first entry of the curve holds the whole energy. The 1e-30 keeps the logarithm
        // finite for windows with nothing left, at -300 dB.
        for (double& v : curve)
            v = 10.0 * std::log10(v / total + 1e-30);
        return curve;
    }
    // Seconds for the energy to fall 60 dB, from its fall between -15 and
    // -45 dB, past the early reflections.
    static double decayTime(const std::vector<float>& x)
    {
        const std::vector<double> curve = energyCurve(x);
        // -1 marks a level not yet reached. If either is never reached the result is -1, which
        // fails the check on the decay time.
        double from = -1.0, to = -1.0;
        for (size_t w = 0; w < curve.size(); ++w) {
            if (from < 0.0 && curve[w] <= -15.0)
                from = static_cast<double>(w) * 0.01;
            if (to < 0.0 && curve[w] <= -45.0)
                to = static_cast<double>(w) * 0.01;
        }
        // The 30 dB between the marks are doubled to 60: marks at 0.40 s and 1.15 s mean a decay
        // of 1.5 s.
        return to > from && from >= 0.0 ? 2.0 * (to - from) : -1.0;
    }
};

TEST_F(SfxReverb, DecaysInTheTimeAskedThenFallsSilent)
{
    for (float asked : {0.5f, 1.5f, 4.0f}) {
        DSPI* unit = room(asked);
        const std::vector<float> response = impulseResponse(unit, asked * 3.0);
        EXPECT_NEAR(decayTime(response), asked, asked * 0.15) << "decay " << asked;
        const double start = peak(std::vector<float>(response.begin(), response.begin() + RATE / 10));
        EXPECT_GT(start, 0.001) << "the impulse reaches the output, decay " << asked;
        // At 1.2 times the decay the fall should be 1.2 * 60 = 72 dB; the bound of -55 leaves a
        // margin of 17 dB.
        const size_t after = static_cast<size_t>(asked * 1.2 * RATE);
        const std::vector<float> tail(
            response.begin() + static_cast<long>(after), response.begin() + static_cast<long>(after + RATE / 20));
        EXPECT_LT(dB(peak(tail) / start), -55.0) << "decay " << asked;
        const std::vector<float> end(response.end() - RATE / 10, response.end());
        EXPECT_LT(peak(end), 1e-5) << "silence at three times the decay " << asked;
    }
}

TEST_F(SfxReverb, TheDampedRoomLosesHighsFaster)
{
    DSPI* bright = room(2.0f);
    DSPI* dark = room(2.0f);
    ASSERT_EQ(dark->setParameter(DSPSfxReverb::DECAY_HF_RATIO, 0.2f), AUD_OK);
    ASSERT_EQ(system()->flushDSPConnectionRequests(true), AUD_OK);
    const std::vector<float> noise = [] {
        std::vector<float> x(RATE / 2);
        unsigned int seed = 1;
        for (float& v : x) {
            // Unsigned overflow wraps and is part of the generator. The 15 bits kept, 0 to 32767,
            // divided by 16384 and less 1 land between -1 and just under 1.
            seed = seed * 214013u + 2531011u;
            v = static_cast<float>((seed >> 16) & 0x7FFF) / 16384.0f - 1.0f;
        }
        return x;
    }();
    std::vector<float> input = noise;
    // Half a second of noise, then 1.5 s of silence for the tail; the stretch from 1.0 to 1.5 s is
    // compared below.
    input.resize(RATE * 2, 0.0f);
    const std::vector<float> a = run(bright, input, 1);
    const std::vector<float> b = run(dark, input, 1);
    const std::vector<float> aTail(a.begin() + RATE, a.begin() + RATE + RATE / 2);
    const std::vector<float> bTail(b.begin() + RATE, b.begin() + RATE + RATE / 2);
    // Half a second after the noise the damped room is far quieter.
    EXPECT_LT(dB(rms(bTail) / rms(aTail)), -10.0);
}

TEST_F(SfxReverb, SpreadsLinesOverTheChannelsAndPassesMaskedOnes)
{
    DSPI* unit = room(1.0f);
    // The impulse enters on the left alone, so sound on the right has come through the reverb.
    const std::vector<float> stereo = impulseResponse(unit, 0.5, 2);
    std::vector<float> left, right;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        left.push_back(stereo[i]);
        right.push_back(stereo[i + 1]);
    }
    EXPECT_GT(rms(left), 1e-4);
    EXPECT_GT(rms(right), 1e-4);
    EXPECT_NE(left, right) << "each side hears its own lines";

    // Only the right channel in the mask: the left is passed as it came.
    unit->getState()->speakermask = 0x2;
    std::vector<float> in = sine(440.0, 0.5, 2048);
    // The tail of the impulse is still ringing at this point, so exact equality on the left also
    // shows that none of it is mixed in.
    const std::vector<float> out = run(unit, in, 2);
    for (size_t i = 0; i < in.size(); i += 2)
        ASSERT_EQ(out[i], in[i]) << "frame " << i / 2;
}

TEST_F(SfxReverb, SettingsWaitForTheUpdateExceptTheDryLevel)
{
    DSPI* unit = makeUnit(DSPSfxReverb::TYPE);
    ASSERT_NE(unit, nullptr);
    float value = 0.0f;
    char text[32] = {};
    ASSERT_EQ(unit->setParameter(DSPSfxReverb::ROOM, -1000.4f), AUD_OK);
    ASSERT_EQ(unit->setParameter(DSPSfxReverb::DRY_LEVEL, -2000.0f), AUD_OK);
    ASSERT_EQ(unit->getParameter(DSPSfxReverb::ROOM, &value, text, sizeof(text)), AUD_OK);
    EXPECT_EQ(value, -10000.0f) << "not applied before the update";
    ASSERT_EQ(unit->getParameter(DSPSfxReverb::DRY_LEVEL, &value, text, sizeof(text)), AUD_OK);
    EXPECT_EQ(value, -2000.0f);
    ASSERT_EQ(system()->flushDSPConnectionRequests(true), AUD_OK);
    ASSERT_EQ(unit->getParameter(DSPSfxReverb::ROOM, &value, text, sizeof(text)), AUD_OK);
    EXPECT_EQ(value, -1000.0f);
    EXPECT_STREQ(text, "-1000");
    ASSERT_EQ(unit->getParameter(DSPSfxReverb::DECAY_TIME, &value, text, sizeof(text)), AUD_OK);
    EXPECT_STREQ(text, "1.000000");
    EXPECT_EQ(unit->setParameter(14, 0.0f), AUD_ERR_INVALID_PARAM);

    // Dry level -2000 mB is a tenth; the default room of -10000 mB adds next to nothing.
    DSPI* quiet = makeUnit(DSPSfxReverb::TYPE);
    // No flush here, because the dry level counts at once: 10 to the power -2000 / 2000 is 0.1.
    ASSERT_EQ(quiet->setParameter(DSPSfxReverb::DRY_LEVEL, -2000.0f), AUD_OK);
    const std::vector<float> in = sine(440.0, 0.5, 4096);
    const std::vector<float> out = run(quiet, in, 1);
    EXPECT_NEAR(rms(out) / rms(in), 0.1, 0.002);
}

// A silent reverb rests once its tail is gone. Beside it runs one that never
// does: each of its blocks carries 1e-30, too little to change a sum with the
// input's 1e-15 guard, so the two differ only by what resting skips.
TEST_F(SfxReverb, RestsOnlyAfterItsTailIsInaudibleAndWakesAtOnce)
{
    // 2 to the power -20 is about 9.5e-7, or -120 dB: the most that resting may change a sample.
    const double bound = std::ldexp(1.0, -20);
    struct Case {
        float decay;
        int channels;
        float dryGain;
    };
    for (const Case& c : {Case {0.4f, 1, 0.0f}, Case {1.5f, 2, 0.5f}}) {
        SfxReverbCore resting, awake;
        for (SfxReverbCore* core : {&resting, &awake}) {
            // Both calls return 0 when they succeed. The two cores get the same setup and
            // settings, so a difference later on comes from resting.
            ASSERT_EQ(core->init(RATE), 0);
            ASSERT_EQ(core->setBlockLength(512), 0);
            core->reset();
            // Reflections within a block: a change fading in at the wake would show.
            core->setReflectionsTap(0.005f, static_cast<float>(RATE));
            core->G.target = 0.35f;
            core->Z.target = 0.2f;
            core->B.target = 1.0f;
            core->K.target = 0.3535534f;
            // 10 to the power -3 time / decay: passes through a line that add up to one decay
            // multiply to 0.001, which is -60 dB. A time of 0.1 s at a decay of 1.5 s gives 0.63.
            for (int k = 0; k < SfxReverbCore::LINES; ++k)
                core->g[k].target = std::pow(10.0f, -3.0f * core->lines[k].time / c.decay);
        }
        EXPECT_TRUE(resting.idle()) << "a cleared reverb has nothing to ring";
        const int channels = c.channels;
        std::vector<float> in(512 * static_cast<size_t>(channels)), out(in.size()), reference(in.size());
        std::mt19937 noise(7);
        std::uniform_real_distribution<float> level(-0.5f, 0.5f);
        double skipped = 0.0, differs = 0.0, woken = 0.0;
        // Five decays and 40 blocks more: 0.4 s gives 93 + 40 = 133 blocks. Sound then fills
        // blocks 0 to 9, the settings change at 103 and sound returns at 113, so the change falls
        // in the silence before the wake.
        int restedAt = -1, blocks = static_cast<int>(c.decay * 5.0f * RATE / 512.0f) + 40;
        for (int block = 0; block < blocks; ++block) {
            // Sound at the start and again in the last 20 blocks.
            const bool sound = block < 10 || block >= blocks - 20;
            for (float& x : in)
                x = sound ? level(noise) : 0.0f;
            if (block == blocks - 30) {
                // Changes made while resting apply as they would have.
                for (SfxReverbCore* core : {&resting, &awake}) {
                    core->G.target = 0.5f;
                    core->setLineDelays(0.04f, 1.32f, 0.0015f, 1.47f, static_cast<float>(RATE));
                }
            }
            // Asked before process, since the block about to run can change the answer. Sound in
            // the block wakes the core, so such a block does not count as skipped.
            const bool skips = resting.idle() && !sound;
            resting.process(in.data(), out.data(), channels, 512, c.dryGain, 0xFFFF);
            std::vector<float> kept = in;
            if (!sound)
                kept[0] = 1e-30f;
            awake.process(kept.data(), reference.data(), channels, 512, c.dryGain, 0xFFFF);
            ASSERT_FALSE(awake.idle());
            if (restedAt < 0 && skips)
                restedAt = block;
            for (size_t i = 0; i < out.size(); ++i) {
                differs = std::max(differs, std::fabs(static_cast<double>(out[i]) - reference[i]));
                // The input is silent here, so the dry part is 0 as well, whatever dryGain is, and
                // the output can be compared exactly.
                if (skips) {
                    ASSERT_EQ(out[i], 0.0f) << "resting, the wet part is not worked out, block " << block;
                    skipped = std::max(skipped, std::fabs(static_cast<double>(reference[i])));
                }
                if (block == blocks - 20)
                    woken = std::max(woken, std::fabs(static_cast<double>(out[i])));
            }
        }
        // The latest rest allowed below, for a decay of 0.4 s: 0.25 s of sound, 1.0 s for 150 dB
        // at 60 dB a decay and 0.7 s for the delays, 1.95 s in all or about block 91.
        ASSERT_GT(restedAt, 10) << "decay " << c.decay;
        ASSERT_LT(restedAt, blocks - 30) << "the changes came while resting, decay " << c.decay;
        // Within the fall of 150 dB and the longest delay (0.43 s here).
        EXPECT_LT(restedAt * 512.0 / RATE, 0.25 + c.decay * 2.5 + 0.7) << "it comes to rest, decay " << c.decay;
        EXPECT_GT(skipped, 0.0) << "there was a tail to skip, decay " << c.decay;
        EXPECT_LT(skipped, bound) << "decay " << c.decay;
        EXPECT_LT(differs, bound) << "the whole run, the wake included, decay " << c.decay;
        EXPECT_FALSE(resting.idle());
        EXPECT_GT(woken, 0.01) << "the first block of new sound is heard, decay " << c.decay;
        resting.release();
        awake.release();
    }
}

// With its settings held a reverb's output is one stream: how it is cut
// into calls, and so where its blocks start, changes nothing. A position or
// filter state not carried from one block to the next would show at the
// cuts, which differ between the runs.
TEST(SfxReverbCoreBlocks, HeldSettingsGiveTheSameSoundHoweverTheInputIsCut)
{
    struct Case {
        int channels;
        unsigned int mask;
        float dryGain;
        bool shelf;
    };
    for (const Case& c : {Case {1, 0xFFFF, 0.0f, false}, Case {2, 0xFFFF, 0.5f, true}, Case {2, 0x1, 0.0f, false},
             Case {4, 0xFFFF, 0.25f, false}}) {
        const size_t frames = static_cast<size_t>(RATE);
        const size_t channels = static_cast<size_t>(c.channels);
        std::vector<float> in(frames * channels);
        std::mt19937 noise(11);
        std::uniform_real_distribution<float> level(-0.5f, 0.5f);
        for (float& x : in)
            x = level(noise);
        std::vector<float> outputs[2];
        // 512 is the block length itself; 97 shares no factor with it, so its cuts wander through
        // the blocks.
        const unsigned int cuts[2] = {512, 97};
        for (int run = 0; run < 2; ++run) {
            SfxReverbCore core;
            ASSERT_EQ(core.init(RATE), 0);
            ASSERT_EQ(core.setBlockLength(512), 0);
            core.reset();
            core.setReflectionsTap(0.003f, static_cast<float>(RATE));
            core.G.target = 0.35f;
            core.Z.target = 0.2f;
            core.B.target = 0.8f;
            core.K.target = 0.3535534f;
            core.A.target = 0.7f;
            if (c.shelf) {
                core.shelfEnable = 1.0f;
                core.b0 = 0.9f;
                core.b1 = -0.3f;
                core.b2 = 0.1f;
                core.na1 = 0.2f;
                core.na2 = -0.05f;
            }
            for (int k = 0; k < SfxReverbCore::LINES; ++k) {
                core.g[k].target = std::pow(10.0f, -3.0f * core.lines[k].time / 1.2f);
                // A different value for each line, so that lines swapped or taken twice would
                // change the output.
                core.V[k].target = 0.5f + 0.05f * static_cast<float>(k);
            }
            // The first call takes the changes in: the rest hold them.
            std::vector<float>& out = outputs[run];
            out.assign(in.size(), 0.0f);
            // 64 frames in both runs: the settings fade in during this call, so its length must be
            // the same in each for the outputs to match.
            core.process(in.data(), out.data(), c.channels, 64, c.dryGain, c.mask);
            for (size_t at = 64; at < frames;) {
                const unsigned int n = static_cast<unsigned int>(std::min<size_t>(cuts[run], frames - at));
                core.process(in.data() + at * channels, out.data() + at * channels, c.channels, n, c.dryGain, c.mask);
                at += n;
            }
            core.release();
        }
        // Compared exactly, with no tolerance: the same steps on the same samples must give the
        // same floats.
        size_t differ = 0;
        for (size_t i = 0; i < in.size(); ++i)
            differ += outputs[0][i] != outputs[1][i];
        EXPECT_EQ(differ, 0u) << c.channels << " channels, mask " << c.mask;
        double wet = 0.0;
        for (size_t i = frames * channels / 2; i < in.size(); ++i)
            wet = std::max(wet, std::fabs(static_cast<double>(outputs[0][i]) - c.dryGain * in[i]));
        EXPECT_GT(wet, 0.01) << "the reverb is heard, " << c.channels << " channels";
    }
}

TEST(SfxReverbPole, GivesTheAskedGainAtTheFrequency)
{
    const float rate = 48000.0f;
    for (float gain : {0.9f, 0.5f, 0.1f}) {
        for (float hz : {1000.0f, 5000.0f}) {
            const float a = DSPSfxReverb::lowpassPole(gain, hz, rate);
            // |(1 - a) / (1 - a e^-jw)| at w.
            const double w = 2.0 * M_PI * hz / rate;
            // The denominator is 1 - a cos w + j a sin w. For a gain of 0.5 at 5000 Hz w is 0.654
            // and the pole that fits is near 0.69: 0.309 / 0.617 is 0.5.
            const double re = 1.0 - a * std::cos(w), im = a * std::sin(w);
            const double response = (1.0 - a) / std::hypot(re, im);
            if (a < 0.99f) {
                EXPECT_NEAR(response, gain, 0.01) << gain << " at " << hz;
            }
        }
    }
}
