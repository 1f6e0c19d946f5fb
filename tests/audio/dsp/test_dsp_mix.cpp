/*
 * Checks what a DSP graph delivers when it is mixed. Some tests run one unit directly through pull
 * and look at which buffer comes back; others mix through the sound card with mixBlocks and
 * compare the samples with the Signal objects given to the generators. A Signal records its calls,
 * frames and last input, which tells a skipped unit from one that ran. Derived fixtures change the
 * settings for 16-bit output or for a history ring. The remaining tests cover peak codes, the
 * history pool and memory left after a close.
 */
#include "audio/core/aud_global.h"
#include "dsp_test_fixture.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace AUD;

const unsigned int kBlock = 256;

class Mix : public DSPSystemTest {
protected:
    // Runs one unit directly, without the sound card asking for it. The length is a local copy, so
    // a value changed by execute does not reach the caller.
    AUD_RESULT pull(DSPI* unit, float** out, int* channels, unsigned int tick, unsigned int length = kBlock)
    {
        return unit->execute(out, channels, &length, 2, 2, tick);
    }
    DSPI* inputOf(DSPI* unit)
    {
        DSPI* input = nullptr;
        EXPECT_EQ(unit->getInput(0, &input, nullptr, true), AUD_OK);
        return input;
    }
    // Mixes frames through the system and checks the end marker survived.
    template <typename Sample> std::vector<Sample> mixBlocks(unsigned int frames, Sample marker)
    {
        // Two channels per frame plus one spare element: 256 frames give 513 elements, of which
        // the mix may write only the first 512.
        std::vector<Sample> out(2 * frames + 1, marker);
        unsigned int length = frames;
        EXPECT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
        EXPECT_EQ(length, frames);
        EXPECT_EQ(out.back(), marker) << "wrote past the requested frames";
        out.pop_back();
        return out;
    }
    std::vector<float> mixFloat(unsigned int frames) { return mixBlocks<float>(frames, 123.0f); }
};

// One input at unity leaves nothing to compute, so the filter hands on its input's own buffer.
// Comparing the pointers proves that no copy was made.
TEST_F(Mix, SingleUnityInputPassesThroughWithoutACopy)
{
    Signal sig;
    sig.start[0] = 0.1f;
    sig.start[1] = -0.2f;
    sig.step = 0.001f;
    DSPFilter* filter = makeUnit("filter");
    DSPFilter* gen = makeGenerator("gen", 2, &sig);
    link(soundCard(), filter);
    link(filter, gen, true);

    float* out = nullptr;
    int channels = 0;
    ASSERT_EQ(pull(filter, &out, &channels, 1), AUD_OK);
    EXPECT_EQ(out, gen->getOutputBuffer());
    EXPECT_EQ(channels, 2);
    EXPECT_FLOAT_EQ(out[2 * 10 + 1], sig.at(1, 10));
    EXPECT_FALSE(filter->hasFlag(DSP_FLAG_SILENT));

    // A bypassed unit with a read callback behaves the same.
    Signal offset;
    offset.start[0] = 0.5f;
    DSPFilter* effect = makeUnit("effect", 0, addOffset, &offset);
    effect->setFlag(DSP_FLAG_BYPASS);
    // The filter moves from the sound card to the effect, so gen's buffer now has to pass through
    // two units untouched.
    soundCard()->disconnectFromInternal(filter, nullptr, true);
    link(soundCard(), effect);
    link(effect, filter, true);
    ASSERT_EQ(pull(effect, &out, &channels, 2), AUD_OK);
    EXPECT_EQ(out, gen->getOutputBuffer());
    EXPECT_EQ(offset.calls, 0);
}

// The sum needs a place of its own, so the reader's buffer is used and not an input's. Frame 100
// on the left is 0.3 + 0.025 = 0.325.
TEST_F(Mix, TwoInputsSumInTheReadersBuffer)
{
    Signal a = stereoRamp(0.25f, -0.5f, 0.0005f);
    Signal b = stereoRamp(0.125f, 0.75f, -0.001f);
    DSPFilter* sum = makeUnit("sum");
    link(soundCard(), sum);
    link(sum, makeGenerator("a", 2, &a), true);
    link(sum, makeGenerator("b", 2, &b), true);
    float* out = nullptr;
    int channels = 0;
    ASSERT_EQ(pull(sum, &out, &channels, 1), AUD_OK);
    EXPECT_EQ(out, sum->getOutputBuffer());
    EXPECT_EQ(channels, 2);
    for (unsigned int n = 0; n < kBlock; ++n)
        for (int c = 0; c < 2; ++c)
            ASSERT_FLOAT_EQ(out[2 * n + c], a.at(c, n) + b.at(c, n)) << "frame " << n << " channel " << c;
}

// A connection made without levels gets defaults in its first mix. One channel spread over two
// gets sqrt(0.5), about 0.7071, on each side, so the squared gains add up to 1. The gain climbs
// from 0 over 64 frames: at frame 32 it is 0.3536, and the sample is 0.5 * 0.3536 = 0.1768.
TEST_F(Mix, MonoSourceGetsEqualPowerDefaultsRampedIn)
{
    Signal mono;
    mono.start[0] = 0.5f;
    DSPFilter* gen = makeGenerator("mono", 1, &mono);
    DSPConnectionI* c = link(soundCard(), gen);
    EXPECT_FALSE(c->levelsSet());
    const std::vector<float> out = mixFloat(kBlock);
    EXPECT_TRUE(c->levelsSet());
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(c->target(0, 0), h, 1e-6);
    EXPECT_NEAR(c->target(1, 0), h, 1e-6);
    for (unsigned int n = 0; n < kBlock; ++n) {
        const float gain = n < 64 ? h * float(n) / 64.0f : h;
        ASSERT_NEAR(out[2 * n], 0.5f * gain, 1e-6) << "frame " << n;
        ASSERT_NEAR(out[2 * n + 1], 0.5f * gain, 1e-6) << "frame " << n;
    }
}

// Without a read callback and with its only input inactive, a unit has nothing to add, so it is
// marked silent and the generator is not called. A unit with a read callback runs even so, because
// an effect may still have sound to give out.
TEST_F(Mix, SilentUnitsAreSkippedUnlessTheyProcess)
{
    Signal sig;
    sig.start[0] = 1.0f;
    DSPFilter* plain = makeUnit("plain");
    DSPFilter* gen = makeGenerator("gen", 2, &sig);
    gen->clearFlag(DSP_FLAG_ACTIVE);
    link(soundCard(), plain);
    link(plain, gen);
    float* out = nullptr;
    int channels = 0;
    ASSERT_EQ(pull(plain, &out, &channels, 1), AUD_OK);
    EXPECT_TRUE(plain->hasFlag(DSP_FLAG_SILENT));
    EXPECT_TRUE(gen->hasFlag(DSP_FLAG_SILENT));
    EXPECT_EQ(sig.calls, 0);

    // A tail effect still runs on a cleared input.
    Signal offset;
    offset.start[0] = 0.25f;
    DSPFilter* tail = makeUnit("tail", 0, addOffset, &offset);
    plain->addInputInternal(tail, true, nullptr, nullptr, true);
    tail->addInputInternal(makeGenerator("off", 2, &sig), true, nullptr, nullptr, true);
    inputOf(tail)->clearFlag(DSP_FLAG_ACTIVE);
    ASSERT_EQ(pull(tail, &out, &channels, 2), AUD_OK);
    EXPECT_FALSE(tail->hasFlag(DSP_FLAG_SILENT));
    EXPECT_EQ(offset.calls, 1);
    ASSERT_EQ(offset.lastInput.size(), 2 * kBlock);
    for (float v : offset.lastInput)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(channels, 2);
}

// A ramp applied to silence cannot be heard, so it jumps to its targets. The mix of 16 frames is
// shorter than the ramp of 64: had the ramp merely run along, 48 would be left instead of 0.
TEST_F(Mix, RampOfASilentInputSettlesAtOnce)
{
    DSPFilter* quiet = makeUnit("quiet");  // active, but nothing to play
    DSPConnectionI* c = link(soundCard(), quiet, true);
    const float levels[4] = {0.5f, 0.0f, 0.0f, 0.75f};
    ASSERT_EQ(c->setLevels(levels, 2), AUD_OK);
    ASSERT_EQ(c->getRamp(), 64);
    const std::vector<float> out = mixFloat(16);
    EXPECT_EQ(c->getRamp(), 0);
    EXPECT_EQ(c->current(0, 0), 0.5f);
    EXPECT_EQ(c->current(1, 1), 0.75f);
    EXPECT_EQ(out[0], 0.0f);

    // An inactive input is skipped before that step: its ramp waits.
    quiet->clearFlag(DSP_FLAG_ACTIVE);
    c->setVolume(0.5f);
    mixFloat(16);
    EXPECT_EQ(c->getRamp(), 64);
}

// Both readers take the same output, so each sample reaches the sound card twice. If the unit ran
// once per reader, the first mix would count 2 calls and the ramp would move on a block between
// them.
TEST_F(Mix, UnitWithTwoReadersRunsOncePerBlock)
{
    Signal sig;
    sig.start[0] = 0.1f;
    sig.start[1] = 0.2f;
    sig.step = 0.0001f;
    DSPFilter* a = makeUnit("a");
    DSPFilter* b = makeUnit("b");
    DSPFilter* shared = makeGenerator("shared", 2, &sig);
    link(soundCard(), a, true);
    link(soundCard(), b, true);
    link(a, shared, true);
    link(b, shared, true);
    const std::vector<float> out = mixFloat(kBlock);
    EXPECT_EQ(sig.calls, 1);
    EXPECT_EQ(sig.frames, kBlock);
    for (unsigned int n = 0; n < kBlock; ++n)
        ASSERT_FLOAT_EQ(out[2 * n + 1], 2 * sig.at(1, n)) << "frame " << n;
    mixFloat(kBlock);
    EXPECT_EQ(sig.calls, 2);
}

// The generator's input is cleared, but the same source also feeds plain. Clearing the source's
// own buffer could wipe what plain reads, and the sum would then lack shared.at(c, n).
TEST_F(Mix, GeneratorOverASharedUnitLeavesItsBufferToTheOtherReader)
{
    Signal shared = stereoRamp(0.2f, -0.3f, 0.0002f);
    Signal tone = stereoRamp(0.05f, 0.07f, 0.0f);
    DSPFilter* source = makeGenerator("shared", 2, &shared);
    DSPFilter* generator = makeGenerator("tone", 2, &tone);  // ignores what it reads
    DSPFilter* plain = makeUnit("plain");
    link(soundCard(), generator, true);
    link(soundCard(), plain, true);
    link(generator, source, true);
    link(plain, source, true);
    const std::vector<float> out = mixFloat(kBlock);
    EXPECT_EQ(shared.calls, 1);
    for (float v : tone.lastInput)
        ASSERT_EQ(v, 0.0f) << "a generator's input is cleared";
    for (unsigned int n = 0; n < kBlock; ++n)
        for (int c = 0; c < 2; ++c)
            ASSERT_FLOAT_EQ(out[2 * n + c], tone.at(c, n) + shared.at(c, n)) << "frame " << n << " channel " << c;
}

TEST_F(Mix, PeakCodesAndRecord)
{
    struct Case {
        float peak;
        int code;
    };
    // Codes 3, 10 and 30 are half the distance below full scale in decibels: 0.5 lies 6.02 dB
    // down, 0.1 lies 20 and 0.001 lies 60. Full scale itself gives 1, the peak above it 31, and
    // the two very quiet ones 0.
    const Case cases[] = {{1.0f, 1}, {0.5f, 3}, {1e-6f, 0}, {1.5f, 31}, {2e-5f, 0}, {0.001f, 30}, {0.1f, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(DSPI::peakLevelCode(c.peak), c.code) << c.peak;

    DSPFilter* unit = makeUnit("meter");
    // Two frames of four interleaved channels. Signs are dropped and the larger value of each
    // column counts: 1.5, 1.0, 0.5 and 1e-6 give 31, 1, 3 and 0.
    const float frames[2][4] = {{0.2f, -1.0f, 0.5f, 1e-6f}, {-1.5f, 0.1f, -0.25f, 0.0f}};
    unit->updatePeakLevels(&frames[0][0], 2, 4);
    EXPECT_EQ(unit->getPeakLevel(0), 31);
    EXPECT_EQ(unit->getPeakLevel(1), 1);
    EXPECT_EQ(unit->getPeakLevel(2), 3);
    EXPECT_EQ(unit->getPeakLevel(3), 0);
    // A call without samples resets the record, so an old peak does not linger.
    unit->updatePeakLevels(nullptr, 0, 4);
    EXPECT_EQ(unit->getPeakLevel(0), 0);
}

// Blocks are 65536 bytes, or 16384 floats, and a request takes neighbouring ones. Here a takes the
// first two and b the third, so c has to come from outside the pool. After a is freed, d gets the
// lowest free block, which is a's address again.
TEST_F(Mix, HistoryPoolFirstFitAndFallback)
{
    HistoryBufferPool pool;
    ASSERT_EQ(pool.init(2, 2), AUD_OK);
    float *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ASSERT_EQ(pool.alloc(&a, 2), AUD_OK);
    ASSERT_EQ(pool.alloc(&b, 1), AUD_OK);
    EXPECT_TRUE(pool.owns(a));
    EXPECT_EQ(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(a), 2 * 65536);
    ASSERT_EQ(pool.alloc(&c, 2), AUD_OK);
    EXPECT_FALSE(pool.owns(c)) << "no run of two left";
    ASSERT_EQ(pool.free(a), AUD_OK);
    ASSERT_EQ(pool.alloc(&d, 1), AUD_OK);
    EXPECT_EQ(d, a);
    // Memory from outside the pool is given back through the same call, so a caller need not know
    // which kind it got.
    EXPECT_EQ(pool.free(c), AUD_OK);
    EXPECT_EQ(pool.alloc(nullptr, 1), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(pool.alloc(&c, 0), AUD_ERR_INVALID_PARAM);

    float* run = nullptr;
    pool.free(b);
    pool.free(d);
    ASSERT_EQ(pool.alloc(&run, 2), AUD_OK);
    EXPECT_EQ(pool.free(run + 16384), AUD_ERR_INTERNAL) << "the middle of a run is not a run";
}

// Counts the library's live allocations while a system of its own lives.
class CountedMemory {
public:
    CountedMemory() { AUD::Global::pool()->setCallbacks(alloc, realloc, release); }
    ~CountedMemory() { AUD::Global::pool()->setDefaultCallbacks(); }
    static int live() { return sLive; }

private:
    // Static because the callbacks are plain functions with no object to reach. It is not reset,
    // so a test compares it with a value read at its start.
    static int sLive;
    static void* alloc(unsigned int size, unsigned int, const char*)
    {
        ++sLive;
        return std::malloc(size);
    }
    static void* realloc(void* block, unsigned int size, unsigned int, const char*)
    {
        // Resizing a block keeps the count; a null block makes this a new allocation.
        sLive += block ? 0 : 1;
        return std::realloc(block, size);
    }
    static void release(void* block, unsigned int, const char*)
    {
        sLive -= block ? 1 : 0;
        std::free(block);
    }
};
int CountedMemory::sLive = 0;

// closeDSP has to free the unit and its ring, though nobody stopped the buffering or released the
// unit. The inner scope destroys the system before the counts are compared, so whatever it still
// held is gone by then.
TEST(MixMemory, RingOutsideThePoolGoesWithTheSystem)
{
    CountedMemory counted;
    const int before = CountedMemory::live();
    {
        DSPSystem system;
        DSPSettings settings;
        settings.historyBuffers = 0;  // every ring falls back to ordinary memory
        ASSERT_EQ(system.initDSP(settings), AUD_OK);
        AUD_DSP_DESCRIPTION_EX d {};
        d.mCategory = AUD_DSP_CATEGORY_FILTER;
        DSPI* unit = nullptr;
        ASSERT_EQ(system.createDSP(&d, &unit), AUD_OK);
        DSPFilter* filter = static_cast<DSPFilter*>(unit);
        ASSERT_EQ(filter->startBuffering(), AUD_OK);
        float* ring = nullptr;
        filter->getHistoryBuffer(&ring, nullptr, nullptr);
        ASSERT_NE(ring, nullptr);
        EXPECT_FALSE(system.getHistoryPool().owns(ring));
        EXPECT_GT(CountedMemory::live(), before);
        system.closeDSP();  // the unit was never released by an owner
    }
    EXPECT_EQ(CountedMemory::live(), before);
}

class MixDevice : public Mix {
protected:
    AUD::DSPSettings settings() const override
    {
        AUD::DSPSettings s = Mix::settings();
        s.outputFormat = AUD_SOUND_FORMAT_PCM16;
        s.speakerMode = 1000;
        return s;
    }
    // The marker is not zero, so zeros in the silent test's output must have been written by the
    // mix.
    std::vector<int16_t> mixPcm16(unsigned int frames) { return mixBlocks<int16_t>(frames, 0x5A5A); }
};

TEST_F(MixDevice, SilentGraphWritesZeroBytes)
{
    Signal sig;
    makeGenerator("unlinked", 2, &sig);
    const std::vector<int16_t> out = mixPcm16(kBlock);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
    EXPECT_TRUE(soundCard()->hasFlag(DSP_FLAG_SILENT));
}

// Left starts at 0.5 * 0.3 + 0.5 = 0.65, which scales to 21299, and rises by 0.0025 per frame.
// Near frame 140 it reaches 1.0, where 32768 no longer fits and is held at 32767.
TEST_F(MixDevice, GeneratedSignalsSumAndConvert)
{
    Signal mono, stereo;
    mono.start[0] = 0.3f;
    mono.step = 0.001f;
    stereo.start[0] = 0.5f;
    stereo.start[1] = -0.6f;
    stereo.step = 0.002f;
    DSPConnectionI* m = link(soundCard(), makeGenerator("mono", 1, &mono));
    const float levels[2] = {0.5f, 0.25f};
    ASSERT_EQ(m->setLevels(levels, 1, 2), AUD_OK);
    // Ends the ramp at once, so the plain formula below holds from frame 0.
    m->settle();
    link(soundCard(), makeGenerator("stereo", 2, &stereo), true);

    const unsigned int frames = 2 * kBlock + 40;  // three blocks, the last one short
    const std::vector<int16_t> out = mixPcm16(frames);
    int clamped = 0;
    for (unsigned int n = 0; n < frames; ++n) {
        const double left = 0.5 * mono.at(0, n) + stereo.at(0, n);
        const double right = 0.25 * mono.at(0, n) + stereo.at(1, n);
        const double want[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            const double scaled = std::trunc(want[c] * 32768.0);
            const double expected = std::max(-32768.0, std::min(32767.0, scaled));
            clamped += scaled > 32767.0;
            // One step of tolerance covers rounding between the float mix and this double
            // arithmetic.
            ASSERT_NEAR(out[2 * n + c], expected, 1.0) << "frame " << n << " channel " << c;
        }
    }
    EXPECT_GT(clamped, 0) << "the fixture should reach full scale";
    EXPECT_EQ(mono.frames, frames);
}

TEST_F(MixDevice, ProfilingMetersTheMix)
{
    system.setProfiling(true);
    Signal sig;
    sig.start[0] = 0.5f;
    sig.start[1] = 1.0f;
    link(soundCard(), makeGenerator("gen", 2, &sig), true);
    mixPcm16(kBlock);
    EXPECT_EQ(soundCard()->getPeakLevel(0), 3);
    EXPECT_EQ(soundCard()->getPeakLevel(1), 1);
}

// Blocks of 1024 frames let the ring test cross the end of the ring in the middle of one block.
class MixHistory : public Mix {
protected:
    AUD::DSPSettings settings() const override
    {
        AUD::DSPSettings s = Mix::settings();
        s.blockLength = 1024;
        s.historyBuffers = 1;
        return s;
    }
};

// The second mix starts at slot 16000: 384 frames fill the ring up to 16384 and the other 640
// start over at slot 0.
TEST_F(MixHistory, RingWrapsAt16384Frames)
{
    Signal sig;
    sig.start[1] = 1.0f;
    sig.step = 1e-4f;
    DSPFilter* filter = makeUnit("watched");
    link(soundCard(), filter, true);
    link(filter, makeGenerator("gen", 2, &sig), true);
    ASSERT_EQ(filter->startBuffering(), AUD_OK);
    float* ring = nullptr;
    int position = -1, length = 0;
    filter->getHistoryBuffer(&ring, &position, &length);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(system.getHistoryPool().owns(ring));
    EXPECT_EQ(length, 16384);

    mixFloat(16000);
    filter->getHistoryBuffer(nullptr, &position, nullptr);
    EXPECT_EQ(position, 16000);
    mixFloat(1024);
    filter->getHistoryBuffer(nullptr, &position, nullptr);
    EXPECT_EQ(position, 640);
    struct Probe {
        int slot;
        unsigned int frame;
    };
    // Slots 0 to 639 hold the newest frames, 16384 to 17023, while slot 640 has the oldest one
    // left. The probes sit on both sides of each seam, so an error of one frame would show.
    const Probe probes[] = {{0, 16384}, {639, 17023}, {640, 640}, {15999, 15999}, {16000, 16000}, {16383, 16383}};
    for (const Probe& p : probes) {
        EXPECT_FLOAT_EQ(ring[2 * p.slot], sig.at(0, p.frame)) << "slot " << p.slot;
        EXPECT_FLOAT_EQ(ring[2 * p.slot + 1], sig.at(1, p.frame)) << "slot " << p.slot;
    }
    ASSERT_EQ(filter->stopBuffering(), AUD_OK);
    filter->getHistoryBuffer(&ring, nullptr, nullptr);
    EXPECT_EQ(ring, nullptr);
}

}  // namespace
