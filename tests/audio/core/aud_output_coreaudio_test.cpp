/*
 * Drives the device output that plays through a ring of mixed blocks, with a fake mixer that
 * writes running frame numbers as samples. The tests call the mixer pass and the render callback
 * themselves, so the frame numbers that come out show exactly which part of the ring was played,
 * repeated or skipped. Audio session and app notices are posted by hand to check suspension,
 * resumption and routing. One device output can be current at a time, so a test has to close or
 * release it before another can be opened. The SDL driver variable and the session state are
 * process-wide and are restored after a test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aud_test_outputsystem.h"
#include "audio/core/aud_outputcoreaudio.h"
#include "platform/audio/audiosession.h"
#include "platform/audio/outputunit.h"
#include "platform/foundation/appnotices.h"

namespace {

using namespace AUD;
using AUD_test::construct;
using AUD_test::FakeSystem;

// A device output built around the fake mixer, inited on the test's
// headless audio driver; the tests drive its render callback and mixer
// passes by hand, so nothing here depends on the device's pace.
class CoreAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string, because the pointer from getenv may become invalid once a test
        // calls setenv.
        const char* driver = getenv("SDL_AUDIODRIVER");
        savedDriver = driver ? driver : "";
        pau::AudioSession::reset();
        system.blockLength = 1024;
        output = construct<Output>();
        output->setSystem(&system);
        output->setDescription(*OutputCoreAudio::getDescriptionEx());
    }
    void TearDown() override
    {
        output->release();
        EXPECT_EQ(OutputCoreAudio::current(), nullptr);
        // The hook is global and would outlive the test that installed it, along with the local
        // log it writes to.
        OutputCoreAudio::setQueueReset(nullptr);
        pau::AudioSession::reset();
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    }

    // Opens 4 blocks of 1024 frames at 48000 Hz. The format goes in as 5 and is passed by address,
    // so a test can see what the driver changed it to.
    AUD_RESULT init(AUD_COREAUDIO_EXTRADRIVERDATA* extra = nullptr, int channels = 2)
    {
        int rate = 48000;
        format = 5;
        return output->getDescription().init(output->prepareState(), 0, 0, &rate, channels, &format, 1024, 4, extra);
    }
    OutputCoreAudio* device() const { return static_cast<OutputCoreAudio*>(output->mState.plugindata); }
    // The frame numbers a render hands the device (0 for silence).
    std::vector<int> render(unsigned int frames)
    {
        // Prefilled with -1, which is no frame number and not silence either, so a frame the
        // callback fails to write stands out.
        std::vector<int16_t> buffer(frames * 2, -1);
        EXPECT_EQ(device()->renderCallback(frames, buffer.data()), AUD_OK);
        std::vector<int> numbers;
        for (unsigned int i = 0; i < frames; ++i)
            numbers.push_back(buffer[2 * i]);
        return numbers;
    }

    std::string savedDriver;
    FakeSystem system;
    Output* output = nullptr;
    int format = 0;
};

std::vector<int> range(int first, int count)
{
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i)
        numbers.push_back(first + i);
    return numbers;
}

// Pins the driver table, including the entries left null: the update, position and lock calls are
// absent because the device pulls its samples through a callback.
TEST(CoreAudioDescription, OneDriverNamedByThePlatform)
{
    const AUD_OUTPUT_DESCRIPTION_EX* d = OutputCoreAudio::getDescriptionEx();
    EXPECT_STREQ(d->name, "AUD Core Audio Output");
    EXPECT_EQ(d->version, 0x10200u);
    EXPECT_EQ(d->polling, 0);
    EXPECT_EQ(d->mType, 14);
    ASSERT_TRUE(d->getnumdrivers && d->getdriverinfo && d->init && d->close && d->start && d->stop);
    EXPECT_FALSE(d->update || d->getdrivername || d->getposition || d->lock || d->initex);
    int count = 0;
    EXPECT_EQ(d->getnumdrivers(nullptr, &count), AUD_OK);
    EXPECT_EQ(count, 1);
    char name[64];
    EXPECT_EQ(d->getdriverinfo(nullptr, 0, name, sizeof(name), nullptr), AUD_OK);
    EXPECT_STREQ(name, "iPhone audio output");
    // Room for the six letters of "iPhone" and the terminator, so a long name must be cut and
    // still end in a zero.
    char cut[7];
    EXPECT_EQ(d->getdriverinfo(nullptr, 0, cut, sizeof(cut), nullptr), AUD_OK);
    EXPECT_STREQ(cut, "iPhone");
}

// Checks what a successful init leaves behind: a ring of 4 x 1024 = 4096 frames at 4 bytes per
// 16-bit stereo frame, an initialised unit and an active session. A second output is then refused,
// and releasing it must not clear the current one.
TEST_F(CoreAudioTest, InitOpensTheDeviceAroundARingOfBlocks)
{
    ASSERT_EQ(init(), AUD_OK);
    EXPECT_EQ(format, 2) << "the device always takes 16-bit samples";
    ASSERT_EQ(OutputCoreAudio::current(), device());
    EXPECT_EQ(device()->getRingLength(), 4096u);
    EXPECT_EQ(device()->getBytesPerFrame(), 4u);
    ASSERT_NE(device()->getUnit(), nullptr);
    EXPECT_TRUE(device()->getUnit()->isInitialized());
    EXPECT_TRUE(pau::AudioSession::isActive());
    uint32_t category = 0;
    uint32_t size = sizeof(category);
    ASSERT_EQ(pau::AudioSession::getProperty(pau::kPropertyCategory, &size, &category), pau::kNoError);
    EXPECT_EQ(category, pau::kCategoryAmbient) << "no extra driver data: ambient, as the engine asks";
    float seconds = 0.0f;
    size = sizeof(seconds);
    ASSERT_EQ(pau::AudioSession::getProperty(pau::kPropertyIOBufferDuration, &size, &seconds), pau::kNoError);
    // The device is asked for buffers of one mixer block: 1024 / 48000 is about 21.3 ms.
    EXPECT_FLOAT_EQ(seconds, 1024.0f / 48000.0f);

    // A second device output while one is current is refused.
    Output* second = construct<Output>();
    second->setSystem(&system);
    second->setDescription(*OutputCoreAudio::getDescriptionEx());
    int rate = 48000;
    int f = 2;
    EXPECT_EQ(second->getDescription().init(second->prepareState(), 0, 0, &rate, 2, &f, 1024, 4, nullptr),
        AUD_ERR_OUTPUT_INIT);
    second->release();
    EXPECT_EQ(OutputCoreAudio::current(), device()) << "the refused output's release leaves the current one";
}

// Follows the ring through more than one lap. The mixer writes whole 1024-frame blocks into space
// already played, so the write position moves in steps of 1024 while the read position can stop
// anywhere.
TEST_F(CoreAudioTest, RenderPlaysTheRingInOrderAndTheMixerRefillsFreedBlocks)
{
    ASSERT_EQ(init(), AUD_OK);
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    EXPECT_EQ(system.mixed.load(), 4096u) << "the first pass fills all four blocks";
    // Four blocks bring the write position back to 0, the same as the read position. Equal
    // positions therefore mean a full ring here, and the output has to tell that from an empty
    // one.
    EXPECT_EQ(device()->getWritePosition(), 0u);

    EXPECT_EQ(render(1000), range(0, 1000));
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    EXPECT_EQ(system.mixed.load(), 4096u) << "less than a block free: nothing mixed";
    // Now 1100 frames have been played, which frees one whole block; the next pass mixes it and
    // reaches 5120.
    EXPECT_EQ(render(100), range(1000, 100));
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    EXPECT_EQ(system.mixed.load(), 5120u);
    EXPECT_EQ(device()->getWritePosition(), 1024u);

    // Across the ring's end: the tail, then the head.
    EXPECT_EQ(render(2900), range(1100, 2900));
    EXPECT_EQ(device()->getReadPosition(), 4000u);
    // 5120 frames are mixed and 4000 played, so 1120 are waiting and 2976 are free: two more
    // blocks go in.
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    // Takes 96 frames from the end of the ring and 104 from its start, which leaves the read
    // position at 104.
    EXPECT_EQ(render(200), range(4000, 200));
    EXPECT_EQ(device()->getReadPosition(), 104u);

    // Two wakes for one refill: a full ring is not taken for an empty one.
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    const unsigned int mixed = system.mixed.load();
    // After the previous pass 104 frames are free, less than a block, so this wake must change
    // nothing.
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    EXPECT_EQ(system.mixed.load(), mixed) << "nothing unplayed is mixed over";
    EXPECT_EQ(render(1000), range(4200, 1000));
}

// A request longer than the 4096-frame ring gives silence and does not move the read position. The
// same holds when the ring has run empty: the silent frames are not counted as played, so frame
// 4096 comes next once the mixer catches up.
TEST_F(CoreAudioTest, RequestsItCannotServeGiveSilence)
{
    ASSERT_EQ(init(), AUD_OK);
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    EXPECT_EQ(render(5000), std::vector<int>(5000, 0)) << "longer than the ring";
    EXPECT_EQ(device()->getReadPosition(), 0u);

    // A mixer that falls behind leaves the device silent; the last lap is
    // never played again.
    EXPECT_EQ(render(4096), range(0, 4096));
    EXPECT_EQ(render(512), std::vector<int>(512, 0));
    ASSERT_EQ(device()->mixerUpdate(), AUD_OK);
    EXPECT_EQ(render(512), range(4096, 512)) << "the mix goes on where it stopped";
}

// An interruption drops the unit, stops the mixer thread and deactivates the session, but keeps
// the ring; its end builds a new unit around the same memory. Coming to the foreground resumes as
// well, provided the output was suspended.
TEST_F(CoreAudioTest, InterruptionsSuspendAndResumeAroundTheSameRing)
{
    std::vector<std::string> queueResets;
    // Static so that the lambda, which captures nothing, can still reach the local vector.
    static std::vector<std::string>* log;
    log = &queueResets;
    OutputCoreAudio::setQueueReset([](int suspend, int resume) -> AUD_RESULT {
        log->push_back(std::to_string(suspend) + std::to_string(resume));
        return AUD_OK;
    });
    ASSERT_EQ(init(), AUD_OK);
    ASSERT_EQ(output->getDescription().start(output->prepareState()), AUD_OK);
    EXPECT_TRUE(device()->isMixerRunning());
    const unsigned char* ring = device()->getRing();

    pf::AppNotices::postDidBecomeActive();
    EXPECT_FALSE(device()->isSuspended()) << "becoming active without a suspension does nothing";

    pau::AudioSession::postInterruption(pau::kInterruptionBegin);
    EXPECT_TRUE(device()->isSuspended());
    EXPECT_EQ(device()->getUnit(), nullptr);
    EXPECT_FALSE(device()->isMixerRunning());
    EXPECT_FALSE(pau::AudioSession::isActive());
    // Must answer AUD_OK although the unit is already gone.
    EXPECT_EQ(output->getDescription().stop(output->prepareState()), AUD_OK) << "stopping a suspended output";

    pau::AudioSession::postInterruption(pau::kInterruptionEnd);
    EXPECT_FALSE(device()->isSuspended());
    ASSERT_NE(device()->getUnit(), nullptr);
    EXPECT_TRUE(device()->getUnit()->isRunning());
    EXPECT_TRUE(device()->isMixerRunning());
    EXPECT_EQ(device()->getRing(), ring);

    // Back in the foreground after a suspension: resumed by the notice.
    ASSERT_EQ(device()->suspendResume(true, false), AUD_OK);
    pf::AppNotices::postDidBecomeActive();
    EXPECT_FALSE(device()->isSuspended());
    // Each pair is the suspend and resume arguments: two suspensions, each followed by its resume.
    // The early notice, sent while nothing was suspended, adds no entry.
    EXPECT_EQ(queueResets, (std::vector<std::string> {"10", "01", "10", "01"}));
    // Released while running (TearDown): the mixer thread must not outlive the ring.
}

// A resume that cannot open the device must undo its own steps, leaving the session inactive and
// the output still suspended, so that the same call can succeed once a device is back.
TEST_F(CoreAudioTest, AFailedResumeStaysSuspendedAndTriesAgain)
{
    ASSERT_EQ(init(), AUD_OK);
    ASSERT_EQ(device()->suspendResume(true, false), AUD_OK);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(device()->suspendResume(false, true), AUD_ERR_NEEDSHARDWARE);
    EXPECT_TRUE(device()->isSuspended());
    EXPECT_FALSE(pau::AudioSession::isActive());
    setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    EXPECT_EQ(device()->suspendResume(false, true), AUD_OK);
    EXPECT_FALSE(device()->isSuspended());
}

// The speaker override is set when the old device goes away, but needs both the play-and-record
// category and the flag in the extra data. Either one alone leaves the route at 0.
TEST_F(CoreAudioTest, RouteToTheReceiverIsOverriddenOnlyWhenAsked)
{
    const struct {
        const char* what;
        AUD_COREAUDIO_EXTRADRIVERDATA extra;
        uint32_t expected;
    } cases[] = {
        {"play and record to the speaker", {4, 1, 0}, pau::kRouteOverrideSpeaker},
        {"play and record, no override", {4, 0, 0}, 0},
        {"ambient to the speaker", {1, 1, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pau::AudioSession::reset();
        AUD_COREAUDIO_EXTRADRIVERDATA extra = c.extra;
        ASSERT_EQ(init(&extra), AUD_OK);
        pau::AudioSession::postRouteChange(pau::kRouteChangeOldDeviceUnavailable, "ReceiverAndMicrophone");
        // Starts at 99, a value no case expects, so a property that was never written cannot pass.
        uint32_t override = 99;
        uint32_t size = sizeof(override);
        ASSERT_EQ(pau::AudioSession::getProperty(pau::kPropertyRouteOverride, &size, &override), pau::kNoError);
        EXPECT_EQ(override, c.expected);
        // Closed on each round, since the next init would be refused while this device is current.
        ASSERT_EQ(output->getDescription().close(output->prepareState()), AUD_OK);
    }
}

// Without a current output the query succeeds and touches nothing, so even a null pointer is
// accepted. Once a device is open the same null is an invalid parameter.
TEST_F(CoreAudioTest, OtherAudioAndInputAvailability)
{
    bool playing = true;
    EXPECT_EQ(AUD_IPhone_OtherAudioIsPlaying(&playing), AUD_OK);
    EXPECT_TRUE(playing) << "no device output: the flag is left alone";
    EXPECT_EQ(AUD_IPhone_OtherAudioIsPlaying(nullptr), AUD_OK);

    ASSERT_EQ(init(), AUD_OK);
    EXPECT_EQ(AUD_IPhone_OtherAudioIsPlaying(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(AUD_IPhone_OtherAudioIsPlaying(&playing), AUD_OK);
    EXPECT_FALSE(playing);

    pau::AudioSession::postInputAvailable(true);
    EXPECT_TRUE(device()->isInputAvailable());
    pau::AudioSession::postInputAvailable(false);
    EXPECT_FALSE(device()->isInputAvailable());
}

// A failed init must still be closable, and the close has to leave neither a current device nor
// plugin data behind.
TEST_F(CoreAudioTest, NoAudioDeviceAnswersNeedsHardwareAndCleansUp)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(init(), AUD_ERR_NEEDSHARDWARE);
    ASSERT_EQ(output->getDescription().close(output->prepareState()), AUD_OK);
    EXPECT_EQ(OutputCoreAudio::current(), nullptr);
    EXPECT_EQ(output->mState.plugindata, nullptr);
}

}  // namespace
