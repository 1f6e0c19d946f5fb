/*
 * Tests the output base class and the two kinds built on it: one that polls a device's play
 * position and fills the blocks it has passed, and one that creates samples in software. A fake
 * system supplies the mixer unit, counts reads and logs the locks taken. The polled tests add a
 * fake device whose callbacks reach it through a global pointer, so that pointer must stay valid
 * until the output is released. Some tests call the pass directly and others run the real mixer
 * thread; in the latter, shared values are atomic or read once the thread is parked or stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "aud_test_outputsystem.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/core/aud_samplesoftware.h"
#include "audio/core/aud_timestamp.h"

namespace {

using namespace AUD;
using AUD_test::construct;
using AUD_test::FakeSystem;

// Each bad input is rejected before the unit is read, which the zero read count at the end
// confirms. The arguments are otherwise valid, so one fault is tested at a time.
TEST(OutputMix, RefusesWhatItCannotMix)
{
    FakeSystem system;
    Output* output = construct<Output>();
    output->setSystem(&system);
    int16_t buffer[8];
    EXPECT_EQ(output->mix(nullptr, 4), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(output->mix(buffer, 0), AUD_ERR_INVALID_PARAM);
    system.unit = false;
    EXPECT_EQ(output->mix(buffer, 4), AUD_ERR_INVALID_PARAM);
    system.unit = true;
    system.format = 13;
    EXPECT_EQ(output->mix(buffer, 4), AUD_ERR_FORMAT);
    EXPECT_EQ(system.reads.load(), 0);
    output->release();
}

// The unit yields at most 30 frames per read, so 100 frames take reads of 30, 30, 30 and 10. The
// output must advance its write place by what was produced and raise the tick between reads.
TEST(OutputMix, ReadsTheUnitUntilTheWholeLengthIsMade)
{
    FakeSystem system;
    system.chunk = 30;
    Output* output = construct<Output>();
    output->setSystem(&system);
    std::vector<int16_t> buffer(2 * 100, -1);
    // The mix clock is global and other tests move it too, so the test looks at the difference.
    const uint64_t clockBefore = Global::get()->mMixClockMs.load();
    ASSERT_EQ(output->mix(buffer.data(), 100), AUD_OK);
    EXPECT_EQ(system.reads.load(), 4);
    EXPECT_EQ(system.ticks, (std::vector<unsigned int> {1, 2, 3, 4})) << "one tick per pass of the unit";
    EXPECT_EQ(output->getMixTick(), 5u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(buffer[2 * i + 1], i) << "each read lands after the previous one";
    EXPECT_EQ(system.log, "FDGgd") << "flush, then the DSP lock before the graph lock, released in reverse";
    EXPECT_EQ(system.mixed.load(), 100u);
    EXPECT_FALSE(system.inMix.load());
    // 64 samples at 48000 Hz are 1.333 ms in 32.32 fixed point.
    const uint64_t added = Global::get()->mMixClockMs.load() - clockBefore;
    EXPECT_NEAR(static_cast<double>(added) / 4294967296.0, 64.0 / 48.0, 1e-3);
    output->release();
}

// A unit that stops producing must not keep the mixer spinning, and one
// that claims more than it was asked for must not move writes past the end.
TEST(OutputMix, MisbehavingUnitsStayInsideTheBuffer)
{
    FakeSystem system;
    // A unit that answers zero frames would never complete the length, so the mix has to give up
    // after the first such read.
    system.chunk = 0;
    Output* output = construct<Output>();
    output->setSystem(&system);
    // The non-zero prefill stands for old data, which the failed mix must overwrite with silence.
    std::vector<int16_t> buffer(2 * 50, 0x5A5A);
    EXPECT_EQ(output->mix(buffer.data(), 50), AUD_ERR_INTERNAL);
    EXPECT_EQ(system.reads.load(), 1);
    for (int16_t v : buffer)
        ASSERT_EQ(v, 0) << "what was not produced is silence, not stale data";
    EXPECT_EQ(system.log, "FDGgd") << "locks released on the way out";

    FakeSystem greedy;
    greedy.chunk = 20;
    greedy.overclaim = true;
    // The same output is moved to a second system, whose unit reports more frames than were
    // requested.
    output->setSystem(&greedy);
    // Sized to exactly 50 stereo frames, so a write past the end leaves the allocation and the
    // address sanitizer can catch it.
    std::vector<int16_t> exact(2 * 50);
    EXPECT_EQ(output->mix(exact.data(), 50), AUD_OK);
    EXPECT_EQ(greedy.reads.load(), 1) << "the claim is capped at what was asked";
    output->release();
}

// A device of N blocks of L frames (PCM16 stereo) whose play position the test moves.
struct Device {
    // Atomic because a test moves it while the mixer thread may be reading it.
    std::atomic<unsigned int> position {0};
    std::vector<int16_t> ring;
    std::vector<unsigned int> lockOffsets;
    unsigned int extraBytes = 0;  // handed out beyond what was asked
    int unlocks = 0;
};
// The device callbacks use no argument to find their device, so they go through this pointer. It
// has to be set before a pass runs and stay set until the thread has stopped.
Device* device = nullptr;

AUD_RESULT deviceGetPosition(AUD_OUTPUT_STATE*, unsigned int* position)
{
    *position = device->position;
    return AUD_OK;
}

// Returns the range in one piece and never a second part. The bounds check turns a wrong block
// number into a test failure at the offset where it happens.
AUD_RESULT deviceLock(AUD_OUTPUT_STATE*, unsigned int offset, unsigned int length, void** p1, void** p2,
    unsigned int* l1, unsigned int* l2)
{
    device->lockOffsets.push_back(offset);
    EXPECT_LE(offset + length, device->ring.size() * sizeof(int16_t));
    *p1 = reinterpret_cast<char*>(device->ring.data()) + offset;
    *l1 = length + device->extraBytes;
    *p2 = nullptr;
    *l2 = 0;
    return AUD_OK;
}

AUD_RESULT deviceUnlock(AUD_OUTPUT_STATE*, void*, void*, unsigned int, unsigned int)
{
    device->unlocks++;
    return AUD_OK;
}

// Callbacks not named here stay null through the empty initialiser, so the output has to manage
// with position, lock and unlock alone.
AUD_OUTPUT_DESCRIPTION_EX deviceDescription()
{
    AUD_OUTPUT_DESCRIPTION_EX d {};
    d.name = "test device";
    d.version = 0x10100;
    d.polling = 1;
    d.getposition = deviceGetPosition;
    d.lock = deviceLock;
    d.unlock = deviceUnlock;
    return d;
}

class Polled : public ::testing::Test {
protected:
    FakeSystem system;
    Device dev;
    OutputPolled* output = nullptr;

    void SetUp() override
    {
        device = &dev;
        // Four blocks of 64 stereo frames: 256 bytes per block and 1024 in total.
        dev.ring.assign(2 * 64 * 4, 0);
        output = construct<OutputPolled>();
        output->setDescription(deviceDescription());
        output->setSystem(&system);
    }
    void TearDown() override
    {
        // Released before the pointer is cleared, since a running thread may call the device until
        // it is stopped.
        output->release();
        device = nullptr;
    }
};

TEST_F(Polled, FillsEveryBlockTheDeviceMovedPast)
{
    ASSERT_EQ(output->polledPass(), AUD_OK);
    EXPECT_EQ(system.reads.load(), 0) << "the device has not moved";

    // Frame 202 lies in block 3, so blocks 0, 1 and 2 are behind the play position and can be
    // filled; block 3 is still being played.
    dev.position = 3 * 64 + 10;
    ASSERT_EQ(output->polledPass(), AUD_OK);
    EXPECT_EQ(dev.lockOffsets, (std::vector<unsigned int> {0, 256, 512})) << "three blocks in one pass";
    EXPECT_EQ(dev.unlocks, 3);
    EXPECT_EQ(output->getNextBlock(), 3u);
    EXPECT_EQ(dev.ring[2 * 64 * 2 + 1], 128) << "block 2 holds frames 128..191";

    ASSERT_EQ(output->polledPass(), AUD_OK);
    EXPECT_EQ(dev.lockOffsets.size(), 3u) << "same position, nothing more";

    // 320 frames modulo the ring's 256 is 64, the start of block 1. Blocks 3 and 0 are therefore
    // due, at byte offsets 768 and 0.
    dev.position = 4 * 64 + 64;  // wrapped round to block 1
    ASSERT_EQ(output->polledPass(), AUD_OK);
    EXPECT_EQ(dev.lockOffsets.size(), 5u);
    EXPECT_EQ(dev.lockOffsets[3], 768u);
    EXPECT_EQ(dev.lockOffsets[4], 0u);
}

// With extra latency blocks the block written trails the next one; the
// first blocks of a pass map to the end of the ring, never before it.
TEST_F(Polled, LatencyBlocksWrapToTheEndOfTheRing)
{
    output->mExtraLatencyBlocks = 1;
    // The extra latency block makes the ring five blocks long. With the device in block 2, the
    // writes for blocks 0 and 1 trail by one: -1 wraps to block 4, at byte 1024, and the next goes
    // to block 0.
    dev.ring.assign(2 * 64 * 5, 0);
    dev.position = 2 * 64;
    ASSERT_EQ(output->polledPass(), AUD_OK);
    EXPECT_EQ(dev.lockOffsets, (std::vector<unsigned int> {4 * 256, 0}));
}

TEST_F(Polled, NeverMixesMoreThanABlockIntoTheDevice)
{
    // The lock hands out 100 frames more than asked for. The ring is enlarged by as much, so a mix
    // that trusted the returned length would stay inside the vector and be caught by the check on
    // the next block.
    dev.extraBytes = 4 * 100;
    dev.ring.assign(2 * 64 * 4 + 2 * 100, 0x1111);
    dev.position = 64;
    ASSERT_EQ(output->polledPass(), AUD_OK);
    EXPECT_EQ(system.mixed.load(), 64u);
    EXPECT_EQ(dev.ring[2 * 64], 0x1111) << "the next block is untouched";
}

// 512 frames last 10.7 ms, a third of which is 3 in whole milliseconds. 64 frames last 1.3 ms,
// where a third would round to 0, but the sleep is at least 1 so the thread does not spin. At 1024
// frames a third would be 7, yet the answer is 10: the rule no longer applies to long blocks.
TEST(PolledSleep, TimedThreadSleepsAThirdOfAShortBlock)
{
    EXPECT_EQ(OutputPolled::timedSleepMs(512, 48000), 3);
    EXPECT_EQ(OutputPolled::timedSleepMs(64, 48000), 1);
    EXPECT_EQ(OutputPolled::timedSleepMs(1024, 48000), 10);
}

// Waits up to about two seconds in steps of 1 ms and returns as soon as the condition holds, so
// slow machines pass without a long fixed sleep. The condition is tested once more at the end for
// the result.
bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST_F(Polled, TimedThreadRunsUntilStopped)
{
    ASSERT_EQ(output->start(), AUD_OK);
    EXPECT_TRUE(output->isRunning());
    EXPECT_FALSE(output->isWoken());
    // Moving to block 2 makes two blocks due, which the thread must find without a wake call.
    dev.position = 2 * 64;
    EXPECT_TRUE(waitFor([&] { return system.mixed.load() == 2u * 64u; })) << "the thread polls by itself";
    ASSERT_EQ(output->stop(), AUD_OK);
    EXPECT_FALSE(output->isRunning());
    const unsigned long long mixed = system.mixed.load();
    // Gives a thread that was still alive a block to mix, so that the unchanged count proves it
    // has stopped.
    dev.position = 3 * 64;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(system.mixed.load(), mixed) << "no pass after stop";
}

// Position moves are made only while the thread is parked, so the test and
// the mixer thread never touch the device at once.
TEST_F(Polled, WokenThreadMakesOnePassPerWake)
{
    // Set before start, which is where the output decides between a timed and a woken thread.
    system.initFlags = OutputPolled::INIT_WOKEN_MIXER;
    ASSERT_EQ(output->start(), AUD_OK);
    EXPECT_TRUE(output->isWoken());
    ASSERT_NE(output->getPassSemaphore(), nullptr);
    dev.position = 64;
    ASSERT_EQ(output->wake(), AUD_OK);
    // The pass semaphore signals that the pass is over, so after this wait the thread is parked
    // and the test may read results and move the position.
    ASSERT_EQ(AUD_OS_Semaphore_Wait(output->getPassSemaphore()), AUD_OK);
    EXPECT_EQ(system.mixed.load(), 64u);
    dev.position = 3 * 64;
    ASSERT_EQ(output->wake(), AUD_OK);
    ASSERT_EQ(AUD_OS_Semaphore_Wait(output->getPassSemaphore()), AUD_OK);
    EXPECT_EQ(system.mixed.load(), 3u * 64u);
    ASSERT_EQ(output->stop(), AUD_OK);
    EXPECT_EQ(output->getPassSemaphore(), nullptr);
}

// Released while its thread still runs: the thread is stopped first, so it
// never polls freed memory (the address sanitizer would see it).
TEST(PolledRelease, StopsARunningThread)
{
    FakeSystem system;
    Device dev;
    dev.ring.assign(2 * 64 * 4, 0);
    device = &dev;
    OutputPolled* output = construct<OutputPolled>();
    output->setDescription(deviceDescription());
    output->setSystem(&system);
    ASSERT_EQ(output->start(), AUD_OK);
    EXPECT_EQ(output->release(), AUD_OK);
    const int reads = system.reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(system.reads.load(), reads);
    device = nullptr;
}

AUD_CODEC_WAVEFORMAT waveFormat(int format, int channels, unsigned int samples, unsigned int bytes = 0)
{
    AUD_CODEC_WAVEFORMAT wf {};
    wf.format = format;
    wf.channels = channels;
    wf.frequency = 44100;
    wf.lengthpcm = samples;
    wf.lengthbytes = bytes;
    return wf;
}

TEST(SoftwareOutput, DescribesItself)
{
    const AUD_OUTPUT_DESCRIPTION_EX* d = OutputSoftware::getDescriptionEx();
    EXPECT_STREQ(d->name, "AUD Software Output");
    EXPECT_EQ(d->version, 0x10100u);
    EXPECT_EQ(d->polling, 0);
    EXPECT_EQ(d->mType, -2);
    // Tied to sizeof so that the table cannot fall behind when the class gains a field.
    EXPECT_EQ(d->mSize, static_cast<int>(sizeof(OutputSoftware)));
    ASSERT_NE(d->getsamplemaxchannels, nullptr);
    EXPECT_EQ(d->getsamplemaxchannels(nullptr, 0, 2), 16);
}

// Covers three ways of holding sample data: 16-bit PCM with padding on both sides, compressed data
// taken at its stated byte length without padding, and memory owned by the caller.
TEST(SoftwareOutput, SamplesArePaddedAndAligned)
{
    OutputSoftware* output = construct<OutputSoftware>();
    SampleSoftwareData* sample = nullptr;
    AUD_CODEC_WAVEFORMAT wf = waveFormat(2, 2, 1000);
    ASSERT_EQ(output->createSample(0, &wf, &sample), AUD_OK);
    ASSERT_NE(sample, nullptr);
    // 1000 frames x 2 channels x 2 bytes.
    EXPECT_EQ(sample->mDataSize, 4000u);
    EXPECT_EQ(sample->mPadding, 16u);
    const uintptr_t block = reinterpret_cast<uintptr_t>(sample->mDataMemory);
    const uintptr_t data = reinterpret_cast<uintptr_t>(sample->mData);
    EXPECT_EQ(data % 16, 0u);
    EXPECT_GE(data - block, 16u);
    // The whole data and the padding after it lie inside the block of 4000 + 2 * 16 + 16 bytes.
    EXPECT_LE(data + 4000 + 16, block + 4000 + 2 * 16 + 16);
    // Writes over the data and both 16-byte pads, so the address sanitizer reports a block that is
    // too small.
    std::memset(sample->mData - 16, 1, 4000 + 2 * 16);
    EXPECT_EQ(sample->mLengthPCM, 1000u);
    EXPECT_EQ(sample->mFormat, 2);
    sample->release();

    sample = nullptr;
    wf = waveFormat(7, 1, 640, 360);
    ASSERT_EQ(output->createSample(0, &wf, &sample), AUD_OK);
    EXPECT_EQ(sample->mDataSize, 360u) << "IMA ADPCM keeps the compressed byte length";
    EXPECT_EQ(sample->mPadding, 0u);
    sample->release();

    sample = nullptr;
    wf = waveFormat(1, 1, 100);
    ASSERT_EQ(output->createSample(OutputSoftware::MODE_OPENMEMORY_POINT, &wf, &sample), AUD_OK);
    EXPECT_EQ(sample->mDataMemory, nullptr) << "the caller's memory is used as it is";
    EXPECT_EQ(sample->mLoopPad, sample->mLoopPadInline) << "4 bytes of padding stay inside the sample";
    sample->release();
    output->release();
}

TEST(SoftwareOutput, RefusesWhatItCannotHold)
{
    OutputSoftware* output = construct<OutputSoftware>();
    AUD_CODEC_WAVEFORMAT wf = waveFormat(6, 1, 100);
    SampleSoftwareData* sample = nullptr;
    EXPECT_EQ(output->createSample(0, &wf, nullptr), AUD_ERR_INVALID_PARAM);
    // Formats the software output does not hold. The sample pointer must stay null, so a caller
    // cannot mistake a refusal for a usable sample.
    for (int format : {6, 8, 9, 10, 12}) {
        wf.format = format;
        EXPECT_EQ(output->createSample(0, &wf, &sample), AUD_ERR_FORMAT) << format;
        EXPECT_EQ(sample, nullptr);
    }
    // A damaged file's length: counted in 32 bits, 4294967294 stereo 16-bit
    // frames wrapped to a 72-byte block that loading then overran.
    for (int format : {2, 4}) {
        // Two frames short of 2^32; at 4 bytes per 16-bit stereo frame that is nearly 16 GiB, so
        // the size has to be worked out in more than 32 bits to be seen as too large.
        wf = waveFormat(format, 2, 4294967294u);
        EXPECT_EQ(output->createSample(0, &wf, &sample), AUD_ERR_MEMORY) << format;
        EXPECT_EQ(sample, nullptr);
    }
    ASSERT_EQ(output->createSample(0, nullptr, &sample), AUD_OK) << "without a format: an empty sample";
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->mDataMemory, nullptr);
    sample->release();

    EXPECT_EQ(output->init(4), AUD_ERR_UNINITIALIZED) << "no system yet";
    FakeSystem system;
    output->setSystem(&system);
    // With a system set, zero channels is a valid request that creates no pool, so asking for a
    // free channel afterwards has to fail rather than search an empty one.
    EXPECT_EQ(output->init(0), AUD_OK);
    int found = 0;
    EXPECT_EQ(output->getFreeChannel(nullptr, 1, &found, false), AUD_ERR_CHANNEL_ALLOC) << "no pool";
    output->release();
}

}  // namespace
