/*
 * Drives a system through creation, init, updates, closing and release, and checks what each stage
 * leaves behind. The fixture creates a system per test and notes the global init count; its tests
 * mostly attach a recording output, call init with chosen flags, and compare what the output was
 * told with what the system now holds. Where the amount mixed matters, time is passed in by hand
 * through updateAt, so the result does not hang on the wall clock. The output has to be attached
 * or selected before init, because init is what hands it the format. Teardown then expects the
 * global count back at its old value and the list of systems empty.
 */
#include "system_test_output.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputnosound.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspsoundcard.h"
#include "audio/platform/aud_os_misc.h"

#include <cstdio>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace AUD;

namespace {

class SystemLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        system = handle.address();
        // Read after creation and before init, so what TearDown compares is the effect of the
        // test's own init and close calls.
        initCountBefore = Global::get()->initCount();
    }
    void TearDown() override
    {
        // A test that releases the system itself must set handle back to an empty System,
        // otherwise it would be released a second time here.
        if (handle != System()) {
            EXPECT_EQ(handle.release(), AUD_OK);
        }
        EXPECT_EQ(Global::get()->initCount(), initCountBefore);
        // Holds when no other system is alive in the process, so a test that creates one of its
        // own has to release it too.
        EXPECT_TRUE(Global::get()->mSystemHead.isEmpty());
    }

    System handle;
    // Borrowed from handle and not to be used once the handle has been released.
    SystemI* system = nullptr;
    // TearDown runs before the members are destroyed, so this output is still alive while the
    // release stops and closes it.
    CaptureOutput capture;
    int initCountBefore = 0;
};

TEST_F(SystemLifecycleTest, InitBuildsTheMixerInItsOrderAndHandsTheOutputItsFormat)
{
    ASSERT_EQ(capture.attach(system), AUD_OK);
    // The value is never read: the test compares the address, to show that init's last argument
    // reaches the output unchanged.
    int extra = 7;
    ASSERT_EQ(handle.init(100, 0x80 | AUD_INIT_STREAM_FROM_UPDATE, &extra), AUD_OK);
    EXPECT_TRUE(system->isInitialized());
    EXPECT_EQ(Global::get()->initCount(), initCountBefore + 1);

    // Defaults of a new system reach the output: 24000 Hz, PCM16, stereo,
    // 4 blocks of 1024 samples.
    EXPECT_EQ(capture.initCalls, 1);
    EXPECT_EQ(capture.rate, 24000);
    EXPECT_EQ(capture.format, AUD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(capture.channels, 2);
    EXPECT_EQ(capture.speakerMode, 2);
    EXPECT_EQ(capture.blockLength, 1024);
    EXPECT_EQ(capture.blockCount, 4);
    EXPECT_EQ(capture.flags, 0x80u | AUD_INIT_STREAM_FROM_UPDATE);
    EXPECT_EQ(capture.extra, &extra);
    EXPECT_EQ(capture.startCalls, 1);

    EXPECT_NE(system->getSoftwareOutput(), nullptr);
    EXPECT_NE(system->getEmulatedOutput(), nullptr);
    EXPECT_EQ(system->getNumChannels(), 100);
    EXPECT_FALSE(system->isStreamThreadRunning());
    EXPECT_EQ(system->getMaxInputChannels(), 6);
    // 2 x 32 software channels + 1, rounded up to the pool's block of 128.
    EXPECT_EQ(system->getConnectionPool().getConnectionsPerBlock(), 128);

    DSPSoundCard* card = system->getSoundCard();
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(card->getDescription().name, "AUD SoundCard Unit");
    DSPI* target = system->getChannelGroupTargetUnit();
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->getDescription().name, "AUD ChannelGroup Target Unit");
    EXPECT_EQ(system->getChannelGroupTarget(), target);
    EXPECT_FLOAT_EQ(target->mDefaultFrequency, 24000.0f);
    EXPECT_TRUE(target->hasFlag(DSP_FLAG_ACTIVE));
    // Input 0 of the sound card has to be the target unit, since that link is how the card pulls
    // the channels' mix.
    DSPI* input = nullptr;
    ASSERT_EQ(card->getInput(0, &input, nullptr, true), AUD_OK);
    EXPECT_EQ(input, target);

    // The second init is refused before it gets to the output, so the output's count of init calls
    // stays at 1.
    EXPECT_EQ(handle.init(100, 0, nullptr), AUD_ERR_INITIALIZED);
    EXPECT_EQ(capture.initCalls, 1);
}

TEST_F(SystemLifecycleTest, UpdatesPullBlocksThroughTheTargetUnitToTheOutput)
{
    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(handle.init(32, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    ASSERT_EQ(connectConstantSource(system), AUD_OK);

    // The step does not decide how much is mixed: 10 ms is 240 samples at 24000 Hz, yet each
    // update pulls a full block of 1024.
    for (uint64_t ms = 1000; ms < 1030; ms += 10)
        ASSERT_EQ(system->updateAt(ms), AUD_OK);
    EXPECT_EQ(capture.lastMix, AUD_OK);
    EXPECT_EQ(system->getMixedSamples(), 3u * 1024u);
    // 1024 frames of two interleaved channels make 2048 samples, so 2047 below is the last sample
    // of the right channel.
    ASSERT_EQ(capture.lastBlock.size(), 2048u);
    for (size_t i : {size_t(0), size_t(1), size_t(1000), size_t(2047)})
        EXPECT_NEAR(capture.lastBlock[i], 16384, 1) << "sample " << i;

    // The source goes with the graph when the system closes.
    EXPECT_EQ(handle.release(), AUD_OK);
    // Once from the reset at the start of init, once from the release.
    EXPECT_EQ(capture.stopCalls, 2);
    EXPECT_EQ(capture.closeCalls, 2);
    // The release above was the test's own, so the handle is emptied to keep TearDown from
    // repeating it.
    handle = System();
}

TEST_F(SystemLifecycleTest, NonRealTimeNoSoundOutputMixesOneBlockPerUpdate)
{
    ASSERT_EQ(handle.setOutput(OutputNoSound::TYPE_NONREALTIME), AUD_OK);
    ASSERT_EQ(handle.init(16, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_STREQ(system->getOutputPlugin()->getDescription().name, "AUD NoSound Output - Non real-time");
    // Updates 1 ms apart still give a block each: 10240 samples, about 427 ms of sound, for 9 ms
    // of passed time.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(system->updateAt(500 + uint64_t(i)), AUD_OK);
    EXPECT_EQ(system->getMixedSamples(), 10u * 1024u);
}

TEST_F(SystemLifecycleTest, WithoutSoftwareMixerTheUpdateKeepsTheClock)
{
    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(handle.init(8, AUD_INIT_SOFTWARE_DISABLE | AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_EQ(system->getSoundCard(), nullptr);
    EXPECT_EQ(system->getSoftwareOutput(), nullptr);
    EXPECT_EQ(system->getChannelGroupTargetUnit(), nullptr);
    EXPECT_NE(system->getEmulatedOutput(), nullptr);
    // Creating a unit is refused in this mode, whatever the description holds, because there is no
    // software mixer to run it.
    AUD_DSP_DESCRIPTION_EX d {};
    DSPI* unit = nullptr;
    EXPECT_EQ(system->createDSP(&d, &unit), AUD_ERR_NEEDSSOFTWARE);

    // The first update counts 0 ms; a clock that wrapped counts from zero.
    ASSERT_EQ(system->updateAt(5000), AUD_OK);
    EXPECT_EQ(system->getMixedSamples(), 0u);
    // 100 ms at 24000 Hz is 2400 samples. The next call goes back from 5100 to 50, so it counts 50
    // ms from zero, which adds 1200 and makes 3600.
    ASSERT_EQ(system->updateAt(5100), AUD_OK);
    EXPECT_EQ(system->getMixedSamples(), 2400u);
    ASSERT_EQ(system->updateAt(50), AUD_OK);
    EXPECT_EQ(system->getMixedSamples(), 3600u);
    // The capture output's update mixes nothing without a sound card.
    EXPECT_EQ(capture.lastMix, AUD_ERR_INVALID_PARAM);
}

// Zero channels is a valid request: init succeeds and leaves out the emulated output.
TEST_F(SystemLifecycleTest, InitWithoutChannelsHasNoEmulatedOutput)
{
    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(handle.init(0, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_EQ(system->getEmulatedOutput(), nullptr);
    EXPECT_EQ(system->getNumChannels(), 0);
}

TEST_F(SystemLifecycleTest, OutputAnswersChangeTheMixerFormat)
{
    // The answers are set before init, which is when the output may replace the requested rate and
    // speaker mode. Mode 5 then gives six output channels, and the target unit's default frequency
    // follows the new rate.
    capture.answerRate = 48000;
    capture.answerSpeakerMode = 5;
    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(handle.init(4, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_EQ(system->getOutputRate(), 48000);
    EXPECT_EQ(system->getSpeakerMode(), 5);
    EXPECT_EQ(system->getOutputChannels(), 6);
    EXPECT_FLOAT_EQ(system->getChannelGroupTargetUnit()->mDefaultFrequency, 48000.0f);
}

// Every way init can fail leaves the system as it was before init, closed,
// with nothing left running or allocated (ASan checks the memory).
TEST_F(SystemLifecycleTest, FailingInitUnwindsAndLeavesTheFormatAsItWas)
{
    Global* global = Global::get();
    // An earlier test may already have created the lock, so the check below compares with this
    // state and not with null.
    const bool hadSoundListLock = global->mSoundListLock != nullptr;
    struct Case {
        const char* what;
        AUD_RESULT initResult;
        unsigned int flags;
        AUD_RESULT expected;
    };
    const Case cases[] = {
        {"output init fails", AUD_ERR_OUTPUT_CREATEBUFFER, 0, AUD_ERR_OUTPUT_CREATEBUFFER},
        // The profiler's port is taken: a late step fails after the mixer,
        // the stream thread and the outputs exist.
        {"late step fails", AUD_OK, AUD_INIT_ENABLE_PROFILE, AUD_ERR_NET_SOCKET_ERROR},
    };
    const int squatter = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed sin_addr is INADDR_ANY, so the port is taken on all local addresses.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9264);
    // Without SO_REUSEADDR a port left in TIME_WAIT by an earlier run refuses
    // the squatter but not the profiler, which sets it.
    const int reuse = 1;
    setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    // Binding is not enough. On Linux two sockets that both set SO_REUSEADDR can share a port
    // until one of them listens, so the listen call is what makes the profiler's bind fail.
    const bool squatting =
        bind(squatter, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(squatter, 1) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Another process's listener could close at any moment: only our own squat is certain.
        if (c.flags & AUD_INIT_ENABLE_PROFILE && !squatting) {
            std::printf("skipped \"%s\": port 9264 is held by another process\n", c.what);
            continue;
        }
        // A fresh object drops the counts and answers of the previous case. It is attached again
        // because a failed init leaves the system without an output.
        capture = CaptureOutput();
        capture.initResult = c.initResult;
        // These answers differ from the defaults of 24000 Hz and mode 2, so a format left over
        // from the failed init would show in the checks below.
        capture.answerRate = 44100;
        capture.answerSpeakerMode = 5;
        ASSERT_EQ(capture.attach(system), AUD_OK);
        EXPECT_EQ(handle.init(64, c.flags, nullptr), c.expected);

        EXPECT_FALSE(system->isInitialized());
        EXPECT_EQ(global->initCount(), initCountBefore);
        EXPECT_EQ(system->getSpeakerMode(), 2);
        EXPECT_EQ(system->getOutputChannels(), 2);
        EXPECT_EQ(system->getOutputRate(), 24000);
        EXPECT_EQ(system->getOutputFormat(), AUD_SOUND_FORMAT_PCM16);
        EXPECT_EQ(system->getOutputPlugin(), nullptr);
        EXPECT_EQ(system->getPluginFactory(), nullptr);
        EXPECT_FALSE(system->arePluginsRegistered());
        EXPECT_EQ(system->getSoundCard(), nullptr);
        EXPECT_EQ(system->getSoftwareOutput(), nullptr);
        EXPECT_EQ(system->getEmulatedOutput(), nullptr);
        EXPECT_FALSE(system->isStreamThreadRunning());
        EXPECT_EQ(global->mSoundListLock != nullptr, hadSoundListLock);
        EXPECT_EQ(handle.update(), AUD_ERR_UNINITIALIZED);
    }
    close(squatter);

    // The same system initialises once the output works.
    capture = CaptureOutput();
    ASSERT_EQ(capture.attach(system), AUD_OK);
    // Without AUD_INIT_STREAM_FROM_UPDATE the system runs a stream thread, which the next check
    // relies on.
    EXPECT_EQ(handle.init(64, 0, nullptr), AUD_OK);
    EXPECT_TRUE(system->isStreamThreadRunning());
}

TEST_F(SystemLifecycleTest, MissingOutputTypeFailsWith66)
{
    EXPECT_EQ(handle.setOutput(99), AUD_ERR_PLUGIN_MISSING);
    EXPECT_EQ(system->getOutputPlugin(), nullptr);
    EXPECT_FALSE(system->isInitialized());
}

TEST_F(SystemLifecycleTest, CloseThenInitAgain)
{
    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(handle.init(16, 0, nullptr), AUD_OK);
    EXPECT_TRUE(system->isStreamThreadRunning());
    ASSERT_EQ(system->close(false), AUD_OK);
    EXPECT_FALSE(system->isInitialized());
    EXPECT_FALSE(system->isStreamThreadRunning());
    EXPECT_EQ(Global::get()->initCount(), initCountBefore);
    EXPECT_EQ(system->getPluginFactory(), nullptr);

    // Closing dropped the plugin factory, so the output has to be attached again. The capture
    // object is not reset, so its init count goes on from 1 to 2.
    ASSERT_EQ(capture.attach(system), AUD_OK);
    EXPECT_EQ(handle.init(16, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_EQ(capture.initCalls, 2);
}

TEST_F(SystemLifecycleTest, RealTimeNoSoundMixerThreadWokenByUpdate)
{
    ASSERT_EQ(handle.setOutput(OutputNoSound::TYPE), AUD_OK);
    ASSERT_EQ(handle.init(8, AUD_INIT_STREAM_FROM_UPDATE | AUD_INIT_WAKE_MIXER_ON_UPDATE, nullptr), AUD_OK);
    // The cast depends on the output chosen above; another type passed to setOutput could make it
    // invalid.
    auto* polled = static_cast<OutputPolled*>(system->getOutputPlugin());
    ASSERT_TRUE(polled->isRunning());
    ASSERT_TRUE(polled->isWoken());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(handle.update(), AUD_OK);
        // One pass per wake: the pass signals when it is done.
        ASSERT_EQ(AUD_OS_Semaphore_Wait(polled->getPassSemaphore()), AUD_OK);
    }
}

// Calls setUpPlugins without init, so the registry is checked on a system that was never started.
// The names and types run in parallel by index, so a new built-in output changes both arrays and
// the count.
TEST(SystemPlugins, BuiltInOutputsRegisterInOrder)
{
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    SystemI* system = handle.address();
    ASSERT_EQ(system->setUpPlugins(), AUD_OK);
    PluginFactory* registry = system->getPluginFactory();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->getSystem(), system);
    const char* names[] = {"AUD Core Audio Output", "AUD WavWriter Output", "AUD WavWriter Output - Non real-time",
        "AUD NoSound Output", "AUD NoSound Output - Non real-time"};
    // Type numbers are not positions: the output at index 2 has type 5. Tests elsewhere select
    // outputs by these numbers, as in setOutput(5) for the non real-time WavWriter.
    const int types[] = {14, 3, 5, 2, 4};
    int count = 0;
    ASSERT_EQ(registry->getNumOutputs(&count), AUD_OK);
    ASSERT_EQ(count, 5);
    for (int i = 0; i < count; ++i) {
        unsigned int h = 0;
        AUD_OUTPUT_DESCRIPTION_EX* d = nullptr;
        ASSERT_EQ(registry->getOutputHandle(i, &h), AUD_OK);
        ASSERT_EQ(registry->getOutput(h, &d), AUD_OK);
        // Handles start at 1 while indexes start at 0, so index 0 gives handle 1.
        EXPECT_EQ(h, unsigned(i + 1));
        EXPECT_STREQ(d->name, names[i]);
        EXPECT_EQ(d->mType, types[i]);
    }
    EXPECT_EQ(handle.release(), AUD_OK);
}

}  // namespace

namespace {

TEST(SystemGeometry, TheEmptyWorldBlocksNothingAndUpdatesClearItsChangedFlag)
{
    AUD::System handle;
    ASSERT_EQ(AUD::System_Create(&handle), AUD_OK);
    AUD::GeometryMgr& geometry = handle.address()->getGeometryManager();
    const AUD_VECTOR from {0.0f, 0.0f, 0.0f}, to {10.0f, 2.0f, -5.0f};
    // Starting at -1 shows that lineTest wrote the zeros itself.
    float direct = -1.0f, reverb = -1.0f;
    EXPECT_EQ(geometry.lineTest(&from, &to, &direct, &reverb), AUD_OK);
    EXPECT_EQ(direct, 0.0f);
    EXPECT_EQ(reverb, 0.0f);
    EXPECT_EQ(geometry.lineTest(&from, &to, nullptr, &reverb), AUD_ERR_INVALID_PARAM);
    // A new geometry manager already counts as changed. The line tests work before init, but it
    // takes an update to clear the flag.
    EXPECT_TRUE(geometry.hasChanged());
    ASSERT_EQ(handle.setOutput(2), AUD_OK);
    ASSERT_EQ(handle.init(4, 0x1, nullptr), AUD_OK);
    ASSERT_EQ(handle.update(), AUD_OK);
    EXPECT_FALSE(geometry.hasChanged());
    EXPECT_EQ(handle.release(), AUD_OK);
}

}  // namespace
