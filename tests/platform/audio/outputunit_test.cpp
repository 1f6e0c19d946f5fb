/*
 * Runs OutputUnit on SDL's audio drivers, from format and callback through initialize, start, stop
 * and dispose, and through the loss of its device. Counter is the callback's state: the device
 * thread fills it while the test polls its atomics with waitFor. AudioSession works beside the
 * unit: it holds the preferred buffer duration, and its pump and postDeviceLost calls move the
 * unit to another device and tell the route listeners. Format and callback must be set before
 * initialize, and initialize must succeed before start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/audiosession.h"
#include "platform/audio/outputunit.h"
#include "tests/platform/audio/audiotestdevice.h"

namespace {

using namespace pau;

using pau_test::waitFor;

// Interleaved signed 16-bit samples, one frame to a packet, so stereo has 4 bytes in each. The
// sizes follow the channel count, which lets a test pass 0 or 9 channels with only the count
// wrong.
StreamFormat pcm16(double rate, uint32_t channels)
{
    StreamFormat f;
    f.sampleRate = rate;
    f.formatID = kFormatLinearPCM;
    f.formatFlags = kFormatFlagSignedInteger | kFormatFlagPacked;
    f.bytesPerPacket = 2 * channels;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 2 * channels;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = 16;
    return f;
}

// Fills every frame with the running frame number on both channels.
struct Counter {
    // Atomic because the callback writes these while the test thread reads them.
    std::atomic<uint32_t> frames {0};
    std::atomic<int> calls {0};
    std::atomic<uint32_t> badSize {0};

    static Status render(void* self, uint32_t frames, void* buffer, uint32_t bytes)
    {
        Counter* c = static_cast<Counter*>(self);
        // A stereo frame is 4 bytes. A mismatch is counted here and checked by the test after the
        // unit has stopped.
        if (bytes != frames * 4)
            c->badSize++;
        int16_t* out = static_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < frames; ++i) {
            // The mask keeps the sample between 0 and 32767: frame 32768 starts again at 0 instead
            // of turning negative.
            const int16_t v = int16_t(c->frames++ & 0x7FFF);
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        // Raised last, so a test that sees a new call also sees all its frames counted.
        c->calls++;
        return kNoError;
    }
};

class OutputUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* driver = getenv("SDL_AUDIODRIVER");
        savedDriver = driver ? driver : "";
        AudioSession::reset();
    }
    // The unit goes first, while counter, which its callback writes to, still exists. A test that
    // disposes of the unit itself must set the pointer to null, or it would be disposed of twice.
    void TearDown() override
    {
        if (unit) {
            EXPECT_EQ(OutputUnit::dispose(unit), kNoError);
        }
        AudioSession::reset();
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    }
    // Stops at the first failure and returns its status; a unit already created stays in the
    // member for TearDown. Initialize is left to the caller, since one test expects it to fail.
    Status makeUnit(double rate)
    {
        Status status = OutputUnit::create(&unit);
        if (status == kNoError)
            status = unit->setStreamFormat(pcm16(rate, 2));
        if (status == kNoError)
            status = unit->setRenderCallback(Counter::render, &counter);
        return status;
    }
    void startListened(std::vector<int32_t>* reasons);

    std::string savedDriver;
    OutputUnit* unit = nullptr;
    Counter counter;
};

TEST_F(OutputUnitTest, RefusesFormatsItCannotPlay)
{
    ASSERT_EQ(OutputUnit::create(&unit), kNoError);
    const struct {
        const char* what;
        std::function<void(StreamFormat&)> change;
        Status expected;
    } cases[] = {
        {"16-bit stereo", [](StreamFormat&) {}, kNoError},
        {"float", [](StreamFormat& f) { f.formatFlags = 1 | kFormatFlagPacked; }, kFormatNotSupported},
        {"8 bits", [](StreamFormat& f) { f.bitsPerChannel = 8; }, kFormatNotSupported},
        {"frame size off", [](StreamFormat& f) { f.bytesPerFrame = 6; }, kFormatNotSupported},
        {"no channels", [](StreamFormat& f) { f = pcm16(48000, 0); }, kFormatNotSupported},
        {"9 channels", [](StreamFormat& f) { f = pcm16(48000, 9); }, kFormatNotSupported},
        {"7999 Hz", [](StreamFormat& f) { f.sampleRate = 7999; }, kFormatNotSupported},
        {"not PCM", [](StreamFormat& f) { f.formatID = fourCC("aac "); }, kFormatNotSupported},
    };
    // Each row changes a fresh copy of a valid format, so one row's damage does not reach the
    // next.
    for (const auto& c : cases) {
        StreamFormat f = pcm16(48000, 2);
        c.change(f);
        EXPECT_EQ(unit->setStreamFormat(f), c.expected) << c.what;
    }
    // Start needs initialize first, and once initialized the unit refuses a new format or
    // callback, even a valid one.
    EXPECT_EQ(unit->start(), kNotInitialized);
    ASSERT_EQ(unit->initialize(), kNoError);
    EXPECT_EQ(unit->setStreamFormat(pcm16(44100, 2)), kUnitInitialized);
    EXPECT_EQ(unit->setRenderCallback(Counter::render, &counter), kUnitInitialized);
}

TEST_F(OutputUnitTest, PullsBuffersOfThePreferredDurationWhileRunning)
{
    ASSERT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    // 512 frames at 24000 Hz, about 21.3 ms; the unit has to turn the duration back into exactly
    // 512 frames.
    const float seconds = 512.0f / 24000.0f;
    ASSERT_EQ(AudioSession::setProperty(kPropertyIOBufferDuration, sizeof(seconds), &seconds), kNoError);
    ASSERT_EQ(makeUnit(24000), kNoError);
    ASSERT_EQ(unit->initialize(), kNoError);
    EXPECT_EQ(unit->bufferFrames(), 512u);
    EXPECT_EQ(counter.calls.load(), 0) << "initialised paused";
    ASSERT_EQ(unit->start(), kNoError);
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() >= 3; }));
    ASSERT_EQ(unit->stop(), kNoError);
    // Read after stop, when the count no longer moves: 3 calls must mean 1536 rendered frames.
    const int calls = counter.calls.load();
    EXPECT_EQ(unit->renderedFrames(), uint64_t(calls) * 512u);
    EXPECT_EQ(counter.badSize.load(), 0u);
    EXPECT_FALSE(unit->isDeviceLost());
}

TEST_F(OutputUnitTest, WhatTheCallbackRendersReachesTheDevice)
{
    // Must exist before the unit is initialized, as it selects the driver and the file that the
    // device will use.
    pau_test::DiskDevice disk;
    ASSERT_TRUE(disk.ok());
    ASSERT_EQ(makeUnit(48000), kNoError);
    ASSERT_EQ(unit->initialize(), kNoError);
    ASSERT_EQ(unit->start(), kNoError);
    ASSERT_TRUE(waitFor([&] { return counter.frames.load() >= 4 * 1024; }));
    ASSERT_EQ(unit->stop(), kNoError);
    // Both values are taken between stop and dispose: the count is final by then, and bufferFrames
    // still needs the unit.
    const uint32_t frames = counter.frames.load();
    const size_t bufferFrames = unit->bufferFrames();
    // Closing the device completes the file, so it is read only after this.
    ASSERT_EQ(OutputUnit::dispose(unit), kNoError);
    unit = nullptr;

    const std::vector<char> bytes = disk.bytes();
    // A paused device writes silence, whole buffers of it, before the start
    // and after the stop.
    const int16_t* samples = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t total = bytes.size() / 4;
    // Frame 0 is rendered as 0 and looks like silence, so the search goes by frame 1, the first
    // with a value of its own. It moves by whole buffers: after two silent buffers of 1024, first
    // goes 0, 1024, 2048 and stops.
    size_t first = 0;
    while (first + 1 < total && samples[2 * (first + 1) + 1] != 1)
        first += bufferFrames;
    ASSERT_GE(total, first + frames);
    // Samples both ends and the step from 1023 to 1024. The mask matches the callback's: frame
    // 40000 would read 7232.
    for (uint32_t i : {0u, 1u, 1023u, 1024u, frames - 1})
        ASSERT_EQ(samples[2 * (first + i) + 1], int16_t(i & 0x7FFF)) << "frame " << i;
}

// Registered for route changes alone, so value can be cast without looking at the property.
void onRouteChange(void* reasons, uint32_t, uint32_t, const void* value)
{
    static_cast<std::vector<int32_t>*>(reasons)->push_back(static_cast<const RouteChange*>(value)->reason);
}

// A session whose route changes are kept in `reasons`, and a unit running.
void OutputUnitTest::startListened(std::vector<int32_t>* reasons)
{
    // A failed ASSERT leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    ASSERT_EQ(AudioSession::addPropertyListener(kPropertyRouteChange, onRouteChange, reasons), kNoError);
    ASSERT_EQ(makeUnit(48000), kNoError);
    ASSERT_EQ(unit->initialize(), kNoError);
    ASSERT_EQ(unit->start(), kNoError);
}

TEST_F(OutputUnitTest, ALostDeviceIsReplacedAndTheUnitRunsOn)
{
    std::vector<int32_t> reasons;
    ASSERT_NO_FATAL_FAILURE(startListened(&reasons));
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() >= 1; }));

    AudioSession::pump();
    EXPECT_TRUE(reasons.empty()) << "a device that still plays is not lost";

    AudioSession::postDeviceLost();
    EXPECT_EQ(reasons, (std::vector<int32_t> {kRouteChangeOldDeviceUnavailable}));
    EXPECT_TRUE(unit->isRunning());
    EXPECT_TRUE(unit->hasDevice());
    // Calls beyond this count come after the move, so they show the replacement device pulling.
    const int before = counter.calls.load();
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() >= before + 2; }));

    // A stopped unit keeps its device closed to the callback after the move.
    ASSERT_EQ(unit->stop(), kNoError);
    AudioSession::postDeviceLost();
    EXPECT_FALSE(unit->isRunning());
    EXPECT_FALSE(unit->isDeviceLost());
}

TEST_F(OutputUnitTest, ThePumpFindsADeviceThatStoppedByItselfLost)
{
    // Set before the device opens; on Linux, writes to /dev/full fail for lack of space.
    pau_test::DiskDevice full("/dev/full");
    std::vector<int32_t> reasons;
    ASSERT_NO_FATAL_FAILURE(startListened(&reasons));
    ASSERT_TRUE(waitFor([&] { return unit->isDeviceLost(); })) << "a device that cannot write stops";
    EXPECT_TRUE(reasons.empty()) << "nobody is told until the poll";

    AudioSession::pump();
    EXPECT_EQ(reasons, (std::vector<int32_t> {kRouteChangeOldDeviceUnavailable}));
    EXPECT_TRUE(unit->isRunning()) << "moved onto the next device, still running";

    // The next device fails as well: it is tried again a second later, not
    // at every poll in between.
    const auto moved = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return unit->isDeviceLost(); }));
    AudioSession::pump();
    EXPECT_EQ(reasons.size(), 1u) << "not again at once";
    // The retry happens inside pump, so the wait has to keep calling it.
    ASSERT_TRUE(waitFor([&] {
        AudioSession::pump();
        return reasons.size() == 2;
    }));
    // The clock was read after the move had finished, so the gap can measure a little under the
    // full second.
    EXPECT_GE(std::chrono::steady_clock::now() - moved, std::chrono::milliseconds(800));
}

TEST_F(OutputUnitTest, NoDeviceToOpenIsReportedNotHung)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Succeeds without a device: initialize is the first step that opens one.
    ASSERT_EQ(makeUnit(48000), kNoError);
    EXPECT_EQ(unit->initialize(), kDeviceUnavailable);
    EXPECT_FALSE(unit->isInitialized());
    EXPECT_EQ(unit->start(), kNotInitialized);
}

}  // namespace
