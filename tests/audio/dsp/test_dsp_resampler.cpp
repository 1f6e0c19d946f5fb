/*
 * Checks resamplers, which keep source frames in a ring of two halves and read it at a fractional
 * position. Positions and speeds are fixed-point numbers with 32 fraction bits, so shifting right
 * by 32 gives whole frames. CodecUnit fills its ring from ToneCodec through read and seek
 * callbacks, while DSPInputResampler fills it by pulling its graph inputs. The tests compare the
 * output with the signal computed directly, then look at how start, stop and pause times, seeks,
 * loops and the end of the source affect positions and flags.
 */
#include "audio/core/aud_codec.h"
#include "audio/dsp/aud_dspresampler.h"
#include "dsp_source_fixture.h"

#include <cstring>

namespace {

using namespace AUD;

// The frequency that gives speed 1; half of it, 24000, is expected to give a step of exactly one
// half.
const int kRate = 48000;
const unsigned int kBlock = 256;
const int kHalf = 64;  // frames the source decodes per refill

// A codec that decodes the test signal as stereo PCM16, from any position,
// and runs dry after a given number of frames.
struct ToneCodec {
    Codec codec;
    int64_t position = 0;
    int64_t frames = 1 << 20;
    int reads = 0;

    ToneCodec()
    {
        codec.mDescription.read = read;
        // The callback finds this object through plugindata, so a ToneCodec must stay at its
        // address; a copy would still read from the original.
        codec.mState.plugindata = this;
    }
    void restart()
    {
        position = 0;
        frames = 1 << 20;
        reads = 0;
    }

    // Scaled by 32767 and cut to an integer. The fixture's source() divides the result by 32768 to
    // get the float the resampler should deliver.
    static int16_t sample(int64_t frame, int channel)
    {
        return static_cast<int16_t>(testSignal(frame, channel) * 32767.0f);
    }

    static AUD_RESULT read(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* got)
    {
        ToneCodec* tone = static_cast<ToneCodec*>(state->plugindata);
        ++tone->reads;
        int16_t* out = static_cast<int16_t*>(buffer);
        // Four bytes make one stereo frame. With 138 frames in all and the position at 128, a
        // request for 64 gives n = 10, 40 bytes and the end-of-file result. The lower bound of 0
        // below covers a position past the end.
        const int64_t wanted = size / 4;
        const int64_t n = std::max<int64_t>(0, std::min(wanted, tone->frames - tone->position));
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                out[2 * i + c] = sample(tone->position + i, c);
        tone->position += n;
        *got = static_cast<unsigned int>(n * 4);
        return n < wanted ? AUD_ERR_FILE_EOF : AUD_OK;
    }
};

// A resampler whose source is the codec above, with its ring inside the
// unit as a codec unit keeps it. Seeks move the codec.
class CodecUnit : public DSPResampler {
public:
    // The ring lives inside the unit and needs no allocation of its own: two halves of 64 frames
    // at 4 bytes take 512 of the 4096 bytes.
    CodecUnit() { setRingStorage(mStorage, sizeof(mStorage)); }

    static void describe(AUD_DSP_DESCRIPTION_EX* d)
    {
        *d = AUD_DSP_DESCRIPTION_EX {};
        std::strcpy(d->name, "test codec unit");
        d->version = 0x00010100;
        d->channels = 2;
        d->mFormat = AUD_SOUND_FORMAT_PCM16;
        d->mCategory = AUD_DSP_CATEGORY_CODEC_RAW;
        d->mResamplerBlockLength = kHalf;
        d->read = readCallback;
        d->setposition = seekCallback;
    }

    bool ringInside() const { return mRingMemory == nullptr && mRingData != nullptr; }
    int endPosition() const { return mEndPosition; }

private:
    alignas(16) unsigned char mStorage[4096];

    // The out pointer is typed float but receives PCM16, so sizes are counted in bytes: 64 frames
    // of 2 channels are 256. If only 40 arrive, the other 216 are zeroed, or old frames would play
    // after the end. The codec's result is passed on so that the resampler learns of the end.
    static AUD_RESULT readCallback(AUD_DSP_STATE* state, float*, float* out, unsigned int length, int, int channels)
    {
        ToneCodec* tone = static_cast<ToneCodec*>(state->plugindata);
        const unsigned int bytes = length * static_cast<unsigned int>(channels) * 2;
        unsigned int got = 0;
        const AUD_RESULT result = tone->codec.read(out, bytes, &got);
        if (got < bytes)
            std::memset(reinterpret_cast<unsigned char*>(out) + got, 0, bytes - got);
        return result;
    }

    static AUD_RESULT seekCallback(AUD_DSP_STATE* state, unsigned int position)
    {
        static_cast<ToneCodec*>(state->plugindata)->position = position;
        return AUD_OK;
    }
};

class Resampler : public DSPSystemTest {
protected:
    void TearDown() override
    {
        // The release comes before the base teardown, while the system is still there, and only if
        // make has run.
        if (mUnitMade) {
            EXPECT_EQ(mUnit.release(false), AUD_OK);
        }
        DSPSystemTest::TearDown();
    }

    CodecUnit& make(double speed)
    {
        AUD_DSP_DESCRIPTION_EX d;
        CodecUnit::describe(&d);
        DSPI* unit = &mUnit;
        // The pointer already refers to mUnit and the last argument is false, so the member is set
        // up instead of a new unit being made.
        EXPECT_EQ(system.createDSP(&d, &unit, false), AUD_OK);
        mUnitMade = true;
        mUnit.getState()->plugindata = &mTone;
        link(soundCard(), &mUnit, true);
        mUnit.setFlag(DSP_FLAG_ACTIVE);
        mUnit.setFrequency(static_cast<float>(speed * kRate));
        mUnit.setFinished(false, false);
        return mUnit;
    }

    // Each pull gets a new tick, so it counts as a new block.
    std::vector<float> block(DSPI* unit, int channels = 2) { return pullBlock(system, unit, ++mTick, channels); }

    bool finished()
    {
        bool done = false;
        EXPECT_EQ(mUnit.getFinished(&done), AUD_OK);
        return done;
    }

    static float source(int64_t frame, int channel)
    {
        return frame < 0 ? 0.0f : ToneCodec::sample(frame, channel) / 32768.0f;
    }

    ToneCodec mTone;
    CodecUnit mUnit;
    bool mUnitMade = false;
    unsigned int mTick = 0;
};

TEST_F(Resampler, RingRefillsFeedTheKernelsAtAnySpeed)
{
    for (double speed : {0.5, 1.0, 1.37, 2.25, 3.0, 0.11})
        for (bool vector : {true, false}) {
            SCOPED_TRACE(testing::Message() << "speed " << speed << " vector " << vector);
            KernelChoice choice(vector);
            // The member is reused for each speed, so the last unit must be released before make
            // sets it up again. Clearing the mark afterwards keeps TearDown from releasing it
            // twice.
            if (mUnitMade)
                mUnit.release(false);
            mUnitMade = false;
            mTone.restart();
            CodecUnit& unit = make(speed);
            EXPECT_TRUE(unit.ringInside());
            const int64_t step = unit.getSpeed();
            const bool linear = step != DSPResampler::SPEED_ONE;
            for (int b = 0; b < 6; ++b) {
                const std::vector<float> out = block(&unit);
                for (unsigned int n = 0; n < kBlock; ++n) {
                    // Worked out from the start for each frame, so rounding cannot pile up. At
                    // speed 0.5, frame 3 of block 1 is at 259 * 0.5 = 129.5, halfway between
                    // source frames 129 and 130.
                    const int64_t position = static_cast<int64_t>(b * kBlock + n) * step;
                    for (int c = 0; c < 2; ++c)
                        ASSERT_NEAR(out[2 * n + c], referenceSample(source, position, c, linear), 1e-6f)
                            << "block " << b << " frame " << n << " channel " << c;
                }
            }
            // One block of decoding per block consumed, two ahead of the reader at most.
            const int64_t consumed = (static_cast<int64_t>(6 * kBlock) * step >> 32) + 1;
            // At speed 1, consumed is 1537 and 1537 / 64 is 24, so 25 to 27 reads are accepted.
            EXPECT_LE(mTone.reads, consumed / kHalf + 3);
            EXPECT_GE(mTone.reads, consumed / kHalf + 1);
            EXPECT_EQ(unit.getSourcePosition(), static_cast<uint64_t>(6 * kBlock) * static_cast<uint64_t>(step));
        }
}

// The source has 138 frames: two decodes fill both halves, and the third goes into half 0 again
// but falls 54 frames short. As 138 is less than the block of 256, the unit finishes within this
// pull and the rest is silence.
TEST_F(Resampler, SourceEndingMarksTheRingAndFinishesThere)
{
    // The third decode delivers 10 frames and reports the end.
    mTone.frames = 2 * kHalf + 10;
    CodecUnit& unit = make(1.0);
    const std::vector<float> out = block(&unit);
    EXPECT_EQ(unit.endPosition(), kHalf) << "after the half just written (half 0 again)";
    for (unsigned int n = 0; n < kBlock; ++n)
        for (int c = 0; c < 2; ++c) {
            const float expected = n < static_cast<unsigned int>(mTone.frames) ? source(n, c) : 0.0f;
            ASSERT_EQ(out[2 * n + c], expected) << "frame " << n;
        }
    EXPECT_TRUE(unit.hasFlag(DSP_FLAG_FINISHED));
    EXPECT_TRUE(finished());
    EXPECT_EQ(mTone.reads, 3) << "after the end the ring is refilled with silence, not decoded";
    // Played out: the next pull produces nothing.
    block(&unit);
    EXPECT_TRUE(unit.hasFlag(DSP_FLAG_SILENT));
}

TEST_F(Resampler, StartTimeDelaysTheFirstFrameAndTheRing)
{
    CodecUnit& unit = make(1.0);
    // Moves the clock off 0, so the start time is seen to be measured against the clock and not
    // against the block.
    system.addMixedSamples(5000);
    unit.getPlayRecord()->mStartTime = system.getMixedSamples() + 100;
    const std::vector<float> out = block(&unit);
    for (unsigned int n = 0; n < kBlock; ++n)
        ASSERT_EQ(out[2 * n], n < 100 ? 0.0f : source(n - 100, 0)) << n;
    EXPECT_EQ(unit.getSourcePosition() >> 32, kBlock - 100) << "the position moves only for frames produced";
    // Zero means no start time. The next block goes on at frame 156, as only 256 - 100 frames were
    // used.
    unit.getPlayRecord()->mStartTime = 0;
    EXPECT_EQ(block(&unit)[0], source(kBlock - 100, 0));
}

// The stop falls 60 frames into the block, so frame 59 is the last one to sound.
TEST_F(Resampler, StopTimeEndsTheBlockAndTheUnit)
{
    CodecUnit& unit = make(1.0);
    unit.getPlayRecord()->mStopTime = system.getMixedSamples() + 60;
    const std::vector<float> out = block(&unit);
    EXPECT_EQ(out[2 * 59], source(59, 0));
    EXPECT_EQ(out[2 * 60], 0.0f);
    EXPECT_EQ(out[2 * 255 + 1], 0.0f);
    EXPECT_TRUE(finished()) << "as soon as that block has been produced";
}

TEST_F(Resampler, PauseTimeSilencesTheTailAndDeactivates)
{
    CodecUnit& unit = make(1.0);
    unit.getPlayRecord()->mPauseTime = system.getMixedSamples() + 30;
    const std::vector<float> out = block(&unit);
    EXPECT_EQ(out[2 * 29], source(29, 0));
    EXPECT_EQ(out[2 * 30], 0.0f);
    // Unlike a stop, a pause leaves the unit inactive but not finished. The time goes back to 0,
    // so it cannot pause the unit a second time.
    EXPECT_FALSE(unit.hasFlag(DSP_FLAG_ACTIVE));
    EXPECT_EQ(unit.getPlayRecord()->mPauseTime.load(), 0u);
    EXPECT_FALSE(finished());
}

TEST_F(Resampler, FinishingBetweenBlocks)
{
    CodecUnit& unit = make(1.0);
    block(&unit);
    // With false as the second argument the end waits for the next block; with true, further down,
    // it holds at once.
    ASSERT_EQ(unit.setFinished(true, false), AUD_OK);
    EXPECT_FALSE(finished()) << "the current block is still its own";
    block(&unit);
    EXPECT_TRUE(unit.hasFlag(DSP_FLAG_SILENT)) << "nothing from the next block on";
    EXPECT_TRUE(finished());

    // Finished at once under the lock; a pending disconnection holds it back.
    ASSERT_EQ(unit.setFinished(false, false), AUD_OK);
    EXPECT_FALSE(finished());
    ASSERT_EQ(unit.setFinished(true, true), AUD_OK);
    EXPECT_TRUE(finished());
    unit.setFlag(DSP_FLAG_DISCONNECT_PENDING);
    EXPECT_FALSE(finished());
    unit.clearFlag(DSP_FLAG_DISCONNECT_PENDING);
}

TEST_F(Resampler, FrequencySignIsDroppedAndSeeksRestartTheRing)
{
    CodecUnit& unit = make(1.0);
    ASSERT_EQ(unit.setFrequency(-24000.0f), AUD_OK);
    // 24000 / 48000 is one half, and half of 2^32 is 0x80000000.
    EXPECT_EQ(unit.getSpeed(), int64_t(0x80000000));
    EXPECT_EQ(unit.getFrequency(), 24000.0f);
    ASSERT_EQ(unit.setFrequency(static_cast<float>(kRate)), AUD_OK);
    block(&unit);
    const int readsBefore = mTone.reads;
    // The ring still holds frames from before the seek, so a seek that moved only the codec would
    // play those first.
    ASSERT_EQ(unit.setPosition(5000, false), AUD_OK);
    EXPECT_EQ(unit.getSourcePosition() >> 32, 5000u);
    const std::vector<float> out = block(&unit);
    for (unsigned int n = 0; n < kBlock; ++n)
        ASSERT_EQ(out[2 * n + 1], source(5000 + n, 1)) << n;
    EXPECT_GE(mTone.reads - readsBefore, 2) << "both halves refilled first";
}

TEST_F(Resampler, LoopBookkeepingOfTheSourcePosition)
{
    CodecUnit& unit = make(1.0);
    unit.setLength(1000);
    unit.setLoopCount(-1);
    DSPPlayRecord* play = unit.getPlayRecord();
    play->mMode = DSPPlayRecord::MODE_LOOP;
    play->mLoopStart = 200;
    play->mLoopLength = 900;  // clamped to 800 by the length
    ASSERT_EQ(unit.setPosition(990, false), AUD_OK);
    block(&unit);
    // 990 + 256 = 1246 is past the length of 1000, so one loop of 800 is taken off, which leaves
    // 446.
    EXPECT_EQ(unit.getSourcePosition() >> 32, 990u + kBlock - 800u);

    // Not looping: the position stops at the length.
    play->mMode = 0;
    // Without the loop, 900 + 256 = 1156 is cut back to 1000.
    ASSERT_EQ(unit.setPosition(900, false), AUD_OK);
    block(&unit);
    EXPECT_EQ(unit.getSourcePosition() >> 32, 1000u);
    EXPECT_EQ(unit.addInput(soundCard(), nullptr), AUD_ERR_DSP_CONNECTION) << "resamplers take no inputs";
}

class InputResampler : public DSPSystemTest {
protected:
    DSPInputResampler* make(double speed)
    {
        AUD_DSP_DESCRIPTION_EX d;
        DSPInputResampler::describe(&d);
        DSPI* unit = nullptr;
        EXPECT_EQ(system.createDSP(&d, &unit), AUD_OK);
        DSPInputResampler* resampler = static_cast<DSPInputResampler*>(unit);
        link(soundCard(), resampler, true);
        resampler->setFlag(DSP_FLAG_ACTIVE);
        resampler->setFrequency(static_cast<float>(speed * kRate));
        resampler->setFinished(false, false);
        return resampler;
    }
};

TEST_F(InputResampler, PlaysItsInputsAtAnySpeed)
{
    for (double speed : {0.5, 1.0, 1.5, 2.75}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        Signal signal = stereoRamp(-0.5f, 0.25f, 0.0001f);
        // Each speed gets a new resampler and generator, so positions and call counts start from
        // 0.
        DSPInputResampler* resampler = make(speed);
        DSPFilter* generator = makeGenerator("gen", 2, &signal);
        link(resampler, generator, true);
        const int64_t step = resampler->getSpeed();
        for (unsigned int b = 0; b < 4; ++b) {
            float* out = nullptr;
            int channels = 0;
            unsigned int length = kBlock;
            ASSERT_EQ(resampler->execute(&out, &channels, &length, 2, 2, b + 1), AUD_OK);
            resampler->mLastTick = b + 1;
            ASSERT_EQ(channels, 2);
            for (unsigned int n = 0; n < kBlock; ++n) {
                const int64_t position = static_cast<int64_t>(b * kBlock + n) * step;
                const auto ramp = [&](int64_t frame, int c) { return signal.at(c, static_cast<unsigned int>(frame)); };
                for (int c = 0; c < 2; ++c)
                    ASSERT_NEAR(
                        out[2 * n + c], referenceSample(ramp, position, c, step != DSPResampler::SPEED_ONE), 1e-6f)
                        << "block " << b << " frame " << n;
            }
        }
        // Faster than real time the inputs run several times inside one block.
        const int64_t consumed = (static_cast<int64_t>(4 * kBlock) * step >> 32) + 1;
        // At speed 2.75, consumed is 2817 and 2817 / 256 is 11, so 12 to 14 calls are accepted.
        EXPECT_GE(signal.calls, static_cast<int>(consumed / kBlock) + 1);
        EXPECT_LE(signal.calls, static_cast<int>(consumed / kBlock) + 3);
        resampler->release(true);
        generator->release(true);
    }
}

TEST_F(InputResampler, MixedInputsArePulledBesideTheOutput)
{
    Signal a = stereoRamp(0.25f, 0.25f, 0.001f);
    Signal b = stereoRamp(0.125f, -0.5f, 0.0005f);
    DSPInputResampler* resampler = make(2.0);
    link(resampler, makeGenerator("a", 2, &a), true);
    link(resampler, makeGenerator("b", 2, &b), true);
    float* out = nullptr;
    int channels = 0;
    unsigned int length = kBlock;
    ASSERT_EQ(resampler->execute(&out, &channels, &length, 2, 2, 1), AUD_OK);
    // Frames produced before a refill inside the block must survive the refill's mix.
    for (unsigned int n = 0; n < kBlock; ++n) {
        // Each output frame moves 2 source frames and the two slopes add up to 0.0015, which gives
        // 0.003 per frame. The starts add up to 0.375 on the left and -0.25 on the right.
        ASSERT_NEAR(out[2 * n], 0.375f + 0.003f * n, 1e-5f) << n;
        ASSERT_NEAR(out[2 * n + 1], -0.25f + 0.003f * n, 1e-5f) << n;
    }
    EXPECT_EQ(a.calls, 3) << "two halves, then one refill inside the block";
}

TEST_F(InputResampler, WithoutAnOutputBufferItIsAnInternalError)
{
    AUD_DSP_DESCRIPTION_EX d;
    DSPInputResampler::describe(&d);
    DSPI* unit = nullptr;
    ASSERT_EQ(system.createDSP(&d, &unit), AUD_OK);
    // Marked unfinished as in make, but not linked to the sound card, so the unit has no buffer to
    // write to.
    static_cast<DSPInputResampler*>(unit)->setFinished(false, false);
    float* out = nullptr;
    int channels = 0;
    unsigned int length = kBlock;
    EXPECT_EQ(unit->execute(&out, &channels, &length, 2, 2, 1), AUD_ERR_INTERNAL);
}

}  // namespace
