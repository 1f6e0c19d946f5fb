/*
 * Exercises a connection between two units, which adds its input to an output buffer through a
 * matrix of gains. Setting a volume, levels or a pan changes target gains, and mix() then moves
 * the current gains towards them over 64 samples, while settle() gets there at once. The tests
 * follow that path from the ramp, through the level and pan setters, to the mixing kernels in
 * scalar and vector form. The last test covers the pool that hands out connections and takes them
 * back.
 */
#include "audio/dsp/aud_dsp_kernels.h"
#include "dsp_test_fixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace AUD;

class Connection : public DSPSystemTest {
protected:
    DSPSettings settings() const override
    {
        DSPSettings s = DSPSystemTest::settings();
        // The pan table below has rows with eight input columns.
        s.maxInputChannels = 8;
        return s;
    }

    void SetUp() override
    {
        DSPSystemTest::SetUp();
        reader = makeUnit("reader");
        input = makeUnit("input");
        c = link(reader, input);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use c without checking it.
        ASSERT_NE(c, nullptr);
    }
    void TearDown() override
    {
        // The kernel switch is not tied to the fixture. A failed ASSERT in the scalar pass of the
        // mix test leaves its body early with vector kernels off, and this restores them for later
        // tests.
        dspSetVectorKernels(true);
        DSPSystemTest::TearDown();
    }

    // Mixes a constant 1.0 mono signal through the connection, in blocks.
    std::vector<float> mixOnes(unsigned int frames, unsigned int block)
    {
        // mix() adds to its output, so starting from zeros with an input of 1.0 makes each output
        // sample equal to the gain applied there. block must not be 0, or the loop would not
        // advance; the last block may be shorter.
        std::vector<float> out(frames, 0.0f), in(frames, 1.0f);
        for (unsigned int at = 0; at < frames; at += block)
            c->mix(out.data() + at, in.data() + at, 1, 1, std::min(block, frames - at));
        return out;
    }

    DSPI* reader = nullptr;
    DSPI* input = nullptr;
    DSPConnectionI* c = nullptr;
};

TEST_F(Connection, VolumeChangeRampsOver64SamplesAndLandsExactly)
{
    // 80 holds the whole ramp and its tail in one call, 16 ends a block exactly at sample 64, and
    // 7 has the ramp end inside a block (samples 63 to 69).
    for (unsigned int block : {80u, 16u, 7u}) {
        // Puts the gain back to 1 at once, so each block size starts from the same state.
        c->setUnity();
        ASSERT_EQ(c->setVolume(0.5f), AUD_OK);
        EXPECT_EQ(c->getRamp(), 64);
        const std::vector<float> out = mixOnes(80, block);
        // Sample 0 still has the old gain and each step is 0.5 / 64, so sample 63 is just above
        // 0.5. From sample 64 on the gain must equal the target exactly, with no rounding left
        // over from the steps.
        for (int n = 0; n < 64; ++n)
            EXPECT_NEAR(out[n], 1.0f - 0.5f * n / 64.0f, 1e-6) << "block " << block << " sample " << n;
        for (int n = 64; n < 80; ++n)
            EXPECT_EQ(out[n], 0.5f) << "block " << block << " sample " << n;
        EXPECT_EQ(c->getRamp(), 0);
        EXPECT_EQ(c->current(0, 0), 0.5f);
    }
}

TEST_F(Connection, PartialBlockLeavesTheRestOfTheRamp)
{
    c->setUnity();
    c->setVolume(0.0f);
    mixOnes(16, 16);
    // 16 of 64 steps are done, so 48 remain and the gain has fallen by a quarter, to 0.75.
    EXPECT_EQ(c->getRamp(), 48);
    EXPECT_NEAR(c->current(0, 0), 0.75f, 1e-6);
}

TEST_F(Connection, NewTargetMidRampRestartsFromTheCurrentGain)
{
    c->setUnity();
    c->setVolume(0.5f);
    std::vector<float> out = mixOnes(32, 32);
    EXPECT_NEAR(out[31], 1.0f - 0.5f * 31 / 64.0f, 1e-6);
    const float from = c->current(0, 0);  // 0.75 after 32 steps
    EXPECT_NEAR(from, 0.75f, 1e-6);
    const float level = 0.5f;
    ASSERT_EQ(c->setLevels(&level, 1, 1), AUD_OK);  // target 0.5 x volume 0.5
    // The ramp is a full 64 samples again, not the 32 that were left, and its slope is worked out
    // anew from 0.75 to 0.25.
    EXPECT_EQ(c->getRamp(), 64);
    out = mixOnes(70, 70);
    for (int n = 0; n < 64; ++n)
        EXPECT_NEAR(out[n], from + (0.25f - from) * n / 64.0f, 1e-6) << n;
    EXPECT_EQ(out[64], 0.25f);
    EXPECT_EQ(out[69], 0.25f);
}

TEST_F(Connection, TinyChangeKeepsGainsUntilALaterRampEnds)
{
    c->setUnity();
    ASSERT_EQ(c->setVolume(1.0f - 1e-8f), AUD_OK);
    EXPECT_EQ(c->getRamp(), 0);
    EXPECT_EQ(mixOnes(4, 4)[3], 1.0f);

    const float levels[4] = {0.6f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(c->setLevels(levels, 2), AUD_OK);
    EXPECT_EQ(c->getRamp(), 64);
    mixOnes(64, 64);
    // Levels are scaled by the volume, and the finished ramp must land on that product exactly.
    EXPECT_EQ(c->current(0, 0), c->volume() * 0.6f);
}

TEST_F(Connection, LevelSettersShapeTheTarget)
{
    c->setUnity();
    const float narrow[2] = {0.5f, 0.25f};
    // With one input column the two values go down the rows: row 0 gets 0.5, row 1 gets 0.25, and
    // column 1 is zero.
    ASSERT_EQ(c->setLevels(narrow, 1), AUD_OK);
    EXPECT_EQ(c->target(0, 0), 0.5f);
    EXPECT_EQ(c->target(0, 1), 0.0f);
    EXPECT_EQ(c->target(1, 0), 0.25f);
    EXPECT_EQ(c->target(1, 1), 0.0f);
    EXPECT_TRUE(c->levelsSet());

    EXPECT_EQ(c->setLevels(nullptr, 2), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(c->setLevelsRow(0, nullptr, 2), AUD_ERR_INVALID_PARAM);
    // Rows count from 0, so getRows() is the first row out of range.
    EXPECT_EQ(c->setLevelsRow(c->getRows(), narrow, 2), AUD_ERR_INVALID_SPEAKER);
    // Zero columns is accepted and leaves the earlier levels in place, whereas a null pointer is
    // an error.
    EXPECT_EQ(c->setLevels(narrow, 0), AUD_OK);
    EXPECT_EQ(c->target(0, 0), 0.5f);

    ASSERT_EQ(c->setLevelsRow(1, narrow, 2), AUD_OK);
    EXPECT_EQ(c->target(1, 0), 0.5f);
    EXPECT_EQ(c->target(1, 1), 0.25f);
    EXPECT_EQ(c->target(0, 0), 0.5f);

    // Volume is clamped to the range -1 to 1; a negative volume inverts the signal.
    c->setVolume(3.0f);
    EXPECT_EQ(c->volume(), 1.0f);
    c->setVolume(-3.0f);
    EXPECT_EQ(c->volume(), -1.0f);
}

TEST_F(Connection, CheckUnity)
{
    c->setUnity();
    EXPECT_EQ(c->checkUnity(2, 2), AUD_OK);
    // A matrix that is not square is refused as a bad parameter, while a square one with other
    // gains gives AUD_ERR_PAN.
    EXPECT_EQ(c->checkUnity(1, 2), AUD_ERR_INVALID_PARAM);
    const float single = 0.3f;
    c->setLevels(&single, 1, 1);
    // Brings the gains to their targets without mixing, so the check sees the new levels and not a
    // ramp in progress.
    c->settle();
    EXPECT_EQ(c->checkUnity(1, 1), AUD_ERR_PAN);
    c->setUnity();
    // The levels are still the identity here; the volume alone is enough to break unity.
    c->setVolume(0.9f);
    c->settle();
    EXPECT_EQ(c->checkUnity(2, 2), AUD_ERR_PAN);
    c->setUnity();
    const float identity[4] = {1, 0, 0, 1};
    c->setLevels(identity, 2);
    EXPECT_EQ(c->checkUnity(2, 2), AUD_OK) << "equal levels start no ramp";
}

TEST_F(Connection, DefaultPanTable)
{
    // Equal-power centre: the squares of the two gains add up to 1. The mode 1000 row for the same
    // input uses 0.5, where the gains themselves add up to 1.
    const float h = std::sqrt(0.5f);
    struct Case {
        float pan;
        int out, in, mode;
        // Expected gains from each input column into outputs 0 and 1.
        std::vector<float> row0, row1;
    };
    const Case cases[] = {
        {0.0f, 2, 1, 2, {h}, {h}},
        {0.0f, 2, 1, 1000, {0.5f}, {0.5f}},
        {-1.0f, 2, 1, 2, {1.0f}, {0.0f}},
        {0.5f, 2, 1, 1000, {0.25f}, {0.75f}},
        {0.0f, 2, 2, 2, {1, 0}, {0, 1}},
        {0.5f, 2, 2, 2, {0.5f, 0}, {0, 1}},
        {-0.5f, 2, 2, 5, {1, 0}, {0, 0.5f}},
        {0.0f, 2, 4, 2, {1, 0, 0.707f, -0.707f}, {0, 1, 0.707f, -0.707f}},
        {0.0f, 2, 6, 1000, {1, 0, 0.707f, 0, -0.872f, -0.49f}, {0, 1, 0.707f, 0, 0.49f, 0.872f}},
        {0.0f, 2, 8, 2, {1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0}, {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1}},
        {0.0f, 2, 3, 2, {1, 0, 0}, {0, 1, 0}},
        {0.0f, 2, 6, 5, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {0.3f, 2, 3, 1, {1, 1, 1}, {0, 0, 0}},
        {0.3f, 2, 2, 0, {1, 0}, {0, 1}},
        {0.0f, 2, 2, 42, {0, 0}, {0, 0}},
    };
    for (const Case& k : cases) {
        // Clears what the previous case set, so a wider matrix cannot leave gains behind for a
        // narrower one.
        c->reset();
        ASSERT_EQ(c->setPan(k.pan, k.out, k.in, k.mode), AUD_OK);
        EXPECT_TRUE(c->levelsSet());
        for (int i = 0; i < k.in; ++i) {
            EXPECT_NEAR(c->target(0, i), k.row0[i], 1e-6) << "mode " << k.mode << " in " << k.in << " column " << i;
            EXPECT_NEAR(c->target(1, i), k.row1[i], 1e-6) << "mode " << k.mode << " in " << k.in << " column " << i;
        }
    }
}

TEST_F(Connection, PanNeedsAnAttachedInput)
{
    DSPConnectionI* spare = nullptr;
    // Taken straight from the pool and never linked, so it has no input unit. A refused pan must
    // also leave levelsSet() false.
    ASSERT_EQ(system.getConnectionPool().alloc(&spare, true), AUD_OK);
    spare->reset();
    EXPECT_EQ(spare->setPan(0.0f, 2, 1, 2), AUD_ERR_INTERNAL);
    EXPECT_FALSE(spare->levelsSet());
    system.getConnectionPool().free(spare, true);
}

// A 16-byte aligned float area with room for an offset.
struct Area {
    // The largest case needs 37 frames of 2 channels, an offset of 2 and one guard sample, which
    // is 77 floats.
    alignas(16) float data[4 * 64 + 8];
    // An offset of 2 floats is 8 bytes past a 16-byte boundary and 1 float is 4 bytes past it.
    float* at(int offsetFloats) { return data + offsetFloats; }
};

TEST_F(Connection, MixShapesMatchTheMatrixProduct)
{
    struct Case {
        int out, in, outOffset, inOffset;
        // Row by row, one row per output: output o takes input i with levels[o * in + i].
        float levels[4];
    };
    const Case cases[] = {
        {2, 1, 2, 0, {0.8f, 0.3f}},  // output 8 bytes past a boundary
        {2, 1, 2, 1, {0.8f, 0.3f}},
        {2, 1, 0, 0, {-0.6f, 0.4f}},
        {2, 2, 0, 0, {0.9f, 1e-5f, 1e-5f, 0.7f}},  // cross gains too small to count
        {2, 2, 2, 2, {0.9f, 0.0f, 0.0f, 0.7f}},
        {2, 2, 2, 0, {0.9f, 0.0f, 0.0f, 0.7f}},  // buffers that never align together
        {2, 2, 0, 0, {0.5f, 0.25f, -0.125f, 0.75f}},
        {1, 2, 1, 0, {0.5f, 0.25f}},
    };
    for (bool vector : {false, true}) {
        // Both kernel sets run the same table and must meet the same tolerance.
        dspSetVectorKernels(vector);
        for (const Case& k : cases) {
            c->reset();
            c->setLevels(k.levels, k.in, k.out);
            c->settle();
            Area in, out;
            // Not a multiple of 4, so kernels that work on groups of frames must also handle a
            // remainder.
            const int frames = 37;
            for (int i = 0; i < frames * k.in; ++i)
                in.at(k.inOffset)[i] = std::sin(0.3f * i);
            // The output starts with a known slope, which shows that mix() adds to it and does not
            // overwrite. The one extra sample is a guard behind the block.
            for (int i = 0; i < frames * k.out + 1; ++i)
                out.at(k.outOffset)[i] = 0.01f * i;
            c->mix(out.at(k.outOffset), in.at(k.inOffset), k.out, k.in, frames);
            // Cross gains of 1e-5 are left out of the mix. Counting them in the expected value
            // could put it about 1e-5 off, beyond the 1e-6 tolerance.
            const bool dropCross = k.out == 2 && k.in == 2 && std::fabs(k.levels[1]) < 2e-5f;
            for (int n = 0; n < frames; ++n)
                for (int o = 0; o < k.out; ++o) {
                    double expected = 0.01 * (n * k.out + o);
                    for (int i = 0; i < k.in; ++i)
                        if (!(dropCross && i != o))
                            expected += double(k.levels[o * k.in + i]) * in.at(k.inOffset)[n * k.in + i];
                    ASSERT_NEAR(out.at(k.outOffset)[n * k.out + o], expected, 1e-6)
                        << k.out << "x" << k.in << " frame " << n << " out " << o << " vector " << vector;
                }
            EXPECT_FLOAT_EQ(out.at(k.outOffset)[frames * k.out], 0.01f * frames * k.out) << "wrote past the block";
        }
    }
}

TEST_F(Connection, MutedConnectionAddsNothingAfterItsRamp)
{
    c->setUnity();
    c->setVolume(0.0f);
    std::vector<float> out = mixOnes(100, 100);
    // The first sample is still near full gain, so muting fades out and does not cut off.
    EXPECT_GT(out[0], 0.9f);
    for (int n = 64; n < 100; ++n)
        EXPECT_EQ(out[n], 0.0f) << n;
}

TEST_F(Connection, PoolGrowsInBlocksAndRecyclesConnections)
{
    DSPConnectionPool pool;
    DSPConnectionI* taken = nullptr;
    EXPECT_EQ(pool.alloc(&taken, false), AUD_ERR_UNINITIALIZED);
    EXPECT_EQ(pool.init(&system, -1, 2, 6), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(pool.init(&system, 128, 2, 6), AUD_OK);
    // The size asked for is not kept as it is: 128 becomes 256 here, and 0 becomes 128 below.
    EXPECT_EQ(pool.getConnectionsPerBlock(), 256);
    EXPECT_EQ(pool.alloc(nullptr, false), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(pool.free(nullptr, false), AUD_ERR_INVALID_PARAM);

    std::vector<DSPConnectionI*> all;
    // One more than a block holds, so the last allocation makes the pool add a second block.
    for (int i = 0; i < 257; ++i) {
        ASSERT_EQ(pool.alloc(&taken, true), AUD_OK) << i;
        all.push_back(taken);
    }
    EXPECT_EQ(pool.getBlockCount(), 2);
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_NE(all[i], all[i - 1]);

    all[5]->reset();
    // Serves as a mark: finding 0.25 after the free and the new allocation shows that neither
    // touches the volume. Callers must reset a connection before use.
    all[5]->setVolume(0.25f);
    ASSERT_EQ(pool.free(all[5], true), AUD_OK);
    ASSERT_EQ(pool.alloc(&taken, true), AUD_OK);
    EXPECT_EQ(taken, all[5]) << "the last freed connection is reused first";
    EXPECT_EQ(taken->volume(), 0.25f) << "levels are the caller's to reset";

    DSPConnectionPool small;
    ASSERT_EQ(small.init(&system, 0, 2, 6), AUD_OK);
    EXPECT_EQ(small.getConnectionsPerBlock(), 128);
}

}  // namespace
