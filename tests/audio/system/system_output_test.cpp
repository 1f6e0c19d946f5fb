/*
 * Exercises how a System finds, configures, opens and replaces its sound output, and what the mix
 * then delivers. Each test gets a fresh System from the fixture. Some attach a capture output,
 * which counts the calls it gets and reports the format it was handed; others leave the platform
 * output in place and watch real frames go through. Driver, software format and buffer size are
 * set before init, since init hands them to the output and several calls are refused afterwards.
 * The mixer and the device advance by themselves, so tests of a running mix poll their counters
 * with waitFor instead of checking once.
 */
#include "system_test_output.h"

#include "audio/core/aud_outputcoreaudio.h"
#include "platform/audio/audiosession.h"
#include "platform/audio/outputunit.h"
#include "tests/platform/audio/audiotestdevice.h"

#include <cstdlib>
#include <functional>
#include <string>

using namespace AUD;

namespace {

using pau_test::waitFor;

// Owns one System per test. TearDown releases it before the members are destroyed, so a capture
// that a test attached still exists while the system closes its output.
class SystemOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembered so that TearDown can put the variable back: the environment belongs to the
        // whole process and would carry over into later tests.
        const char* driver = getenv("SDL_AUDIODRIVER");
        savedDriver = driver ? driver : "";
        pau::AudioSession::reset();
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        system = handle.address();
    }
    void TearDown() override
    {
        // A test that released the system itself assigns System() to the handle, which makes this
        // comparison false and avoids a second release.
        if (handle != System()) {
            EXPECT_EQ(handle.release(), AUD_OK);
        }
        // Checked after the release on either path: no platform output may stay current and the
        // audio session must be inactive, or the next test would start from leftover state.
        EXPECT_EQ(OutputCoreAudio::current(), nullptr);
        EXPECT_FALSE(pau::AudioSession::isActive());
        pau::AudioSession::reset();
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    }

    // Valid only between an init with the platform output and the release, because current() is
    // dereferenced without a check.
    uint64_t rendered() const { return OutputCoreAudio::current()->getUnit()->renderedFrames(); }

    std::string savedDriver;
    System handle;
    SystemI* system = nullptr;
    CaptureOutput capture;
};

TEST_F(SystemOutputTest, ThePlatformOutputAnswersDriverQueriesBeforeInit)
{
    int count = -1;
    ASSERT_EQ(handle.getNumDrivers(&count), AUD_OK);
    EXPECT_EQ(count, 1);
    ASSERT_NE(system->getOutputPlugin(), nullptr) << "made on demand";
    EXPECT_EQ(system->getOutputPlugin()->getDescription().mType, OutputCoreAudio::TYPE);

    // The results start at values that differ from the expected ones, 99 against 0 for the caps
    // for instance, so a call that reports success without writing its result is caught.
    char name[64] = {};
    unsigned int caps = 99;
    int rate = 0;
    int mode = 0;
    int driver = -1;
    int voices = -1;
    // The rows run in order and share the variables above through reference captures. The refused
    // queries for drivers 1 and -1 come after the good one for driver 0 and get the same buffers,
    // so the checks below also show that a refusal leaves earlier results alone. Driver -1 is
    // accepted by setDriver but not by getDriverInfo, and getDriver then reads 0.
    const struct {
        const char* what;
        std::function<AUD_RESULT()> call;
        AUD_RESULT expected;
    } cases[] = {
        {"info of driver 0", [&] { return handle.getDriverInfo(0, name, sizeof(name), nullptr); }, AUD_OK},
        {"info of driver 1", [&] { return handle.getDriverInfo(1, name, sizeof(name), nullptr); },
            AUD_ERR_INVALID_PARAM},
        {"info of driver -1", [&] { return handle.getDriverInfo(-1, name, sizeof(name), nullptr); },
            AUD_ERR_INVALID_PARAM},
        {"caps of driver 0", [&] { return handle.getDriverCaps(0, &caps, &rate, &mode); }, AUD_OK},
        {"caps, no outs", [&] { return handle.getDriverCaps(0, nullptr, nullptr, nullptr); }, AUD_OK},
        {"caps of driver 1", [&] { return handle.getDriverCaps(1, &caps, &rate, &mode); }, AUD_ERR_INVALID_PARAM},
        {"set driver -1", [&] { return handle.setDriver(-1); }, AUD_OK},
        {"set driver 1", [&] { return handle.setDriver(1); }, AUD_ERR_INVALID_PARAM},
        {"set driver -2", [&] { return handle.setDriver(-2); }, AUD_ERR_INVALID_PARAM},
        {"get driver", [&] { return handle.getDriver(&driver); }, AUD_OK},
        {"get driver, null", [&] { return handle.getDriver(nullptr); }, AUD_ERR_INVALID_PARAM},
        {"count, null", [&] { return handle.getNumDrivers(nullptr); }, AUD_ERR_INVALID_PARAM},
        {"hardware channels", [&] { return handle.getHardwareChannels(&voices); }, AUD_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_STREQ(name, "iPhone audio output");
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(driver, 0);
    EXPECT_EQ(voices, 0);
}

TEST_F(SystemOutputTest, CapsQueriesRunInTheirOrderAndKeepTheVoiceCount)
{
    capture.hardwareChannels = 12;
    ASSERT_EQ(capture.attach(system), AUD_OK);
    unsigned int caps = 0;
    int rate = 0;
    int mode = 0;
    // One call here leads to two caps queries on the plug-in. Both have run by the time it
    // returns, and the 96000 read below is the later one's answer.
    ASSERT_EQ(handle.getDriverCaps(1, &caps, &rate, &mode), AUD_OK);
    EXPECT_EQ(capture.capsCalls, 2);
    EXPECT_EQ(caps, 0x11u);
    EXPECT_EQ(rate, 96000) << "the rate and speaker-mode query answers last";
    EXPECT_EQ(mode, 5);
    int voices = 0;
    ASSERT_EQ(handle.getHardwareChannels(&voices), AUD_OK);
    EXPECT_EQ(voices, 12);
    // Unlike getDriver and getNumDrivers, which refuse a null result pointer, this call accepts
    // one.
    EXPECT_EQ(handle.getHardwareChannels(nullptr), AUD_OK);
    char name[16];
    ASSERT_EQ(handle.getDriverInfo(1, name, sizeof(name), nullptr), AUD_OK);
    EXPECT_STREQ(name, "capture 1") << "the name query serves when there is no info query";

    // Init changes both answers: the voice count of 12 gathered from the caps queries drops to 0,
    // and further caps queries are refused.
    ASSERT_EQ(handle.init(8, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    ASSERT_EQ(handle.getHardwareChannels(&voices), AUD_OK);
    EXPECT_EQ(voices, 0) << "the output keeps no voice pool of its own";
    EXPECT_EQ(handle.getDriverCaps(0, &caps, &rate, &mode), AUD_ERR_INITIALIZED);
}

TEST_F(SystemOutputTest, ChangingDriverAfterInitReopensTheOutputOnlyInTheSameFormat)
{
    ASSERT_EQ(capture.attach(system), AUD_OK);
    // Before init the choice is only remembered; init then opens the output on driver 1.
    ASSERT_EQ(handle.setDriver(1), AUD_OK);
    ASSERT_EQ(handle.init(8, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_EQ(capture.driver, 1);

    // After init the change takes effect at once. The counts of 2 are the original opening plus
    // this one.
    ASSERT_EQ(handle.setDriver(0), AUD_OK);
    EXPECT_EQ(capture.driver, 0);
    EXPECT_EQ(capture.initCalls, 2);
    EXPECT_EQ(capture.startCalls, 2);
    int driver = -1;
    ASSERT_EQ(handle.getDriver(&driver), AUD_OK);
    EXPECT_EQ(driver, 0);

    // Taken just before the failing change, so the check below measures that change alone,
    // whatever closes came earlier.
    const int closes = capture.closeCalls;
    // The capture will now answer 44100 when opened, while the system runs at 24000. The output is
    // closed, opened on driver 1, found to differ and closed again without being started, hence
    // two more closes and an unchanged start count.
    capture.answerRate = 44100;
    EXPECT_EQ(handle.setDriver(1), AUD_ERR_OUTPUT_INIT);
    EXPECT_EQ(capture.closeCalls, closes + 2) << "closed for the change, then closed again";
    EXPECT_EQ(capture.startCalls, 2);
    ASSERT_EQ(handle.getDriver(&driver), AUD_OK);
    EXPECT_EQ(driver, 0) << "the old driver stays";
    EXPECT_EQ(system->getOutputRate(), 24000);

    // With this flag set a driver change is refused outright, even to driver 0, which is still the
    // current one.
    system->setOutputCreatedSamples(true);
    EXPECT_EQ(handle.setDriver(0), AUD_ERR_NEEDSSOFTWARE);
}

TEST_F(SystemOutputTest, SoftwareFormatIsCheckedAndShapesTheSpeakerMode)
{
    // Each row spoils a single argument, so the error can be traced to it. Too many channels, 3
    // out or 17 in, has its own error code, while a negative count is an invalid parameter like a
    // bad rate or resampler.
    const struct {
        int rate, format, outputChannels, maxInput, resampler;
        AUD_RESULT expected;
    } refused[] = {
        {48000, 2, 3, 0, 1, AUD_ERR_TOOMANYCHANNELS},
        {48000, 2, 0, 17, 1, AUD_ERR_TOOMANYCHANNELS},
        {7999, 2, 0, 0, 1, AUD_ERR_INVALID_PARAM},
        {192001, 2, 0, 0, 1, AUD_ERR_INVALID_PARAM},
        {48000, 2, -1, 0, 1, AUD_ERR_INVALID_PARAM},
        {48000, 2, 0, 0, 4, AUD_ERR_INVALID_PARAM},
    };
    for (const auto& c : refused)
        EXPECT_EQ(handle.setSoftwareFormat(c.rate, c.format, c.outputChannels, c.maxInput, c.resampler), c.expected)
            << c.rate << " Hz, " << c.outputChannels << " out, " << c.maxInput << " in, resampler " << c.resampler;
    int rate, format, channels, maxInput, resampler, bits;
    // Refills all six variables from the system. They have no initial values, so read() must run
    // before the first check on them.
    auto read = [&] {
        EXPECT_EQ(handle.getSoftwareFormat(&rate, &format, &channels, &maxInput, &resampler, &bits), AUD_OK);
    };
    read();
    EXPECT_EQ(rate, 24000) << "refusals change nothing";
    EXPECT_EQ(format, 2);

    // As the engine calls it: stereo stays, a float mixer at 48000 Hz.
    ASSERT_EQ(handle.setSoftwareFormat(48000, 5, 0, 0, 1), AUD_OK);
    // The two zeros passed for channels and inputs read back as 2 and 6: zero leaves the choice to
    // the system instead of asking for none.
    read();
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, 5);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(maxInput, 6);
    EXPECT_EQ(resampler, 1);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(system->getSpeakerMode(), 2);

    // A channel count makes the mode raw.
    ASSERT_EQ(handle.setSoftwareFormat(22050, 1, 1, 8, 0), AUD_OK);
    // An explicit count of 1 is taken as given and moves the speaker mode from 2 to 0, and the
    // explicit 8 inputs replace the 6 seen before.
    read();
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(maxInput, 8);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(system->getSpeakerMode(), 0);
    EXPECT_EQ(handle.getSoftwareFormat(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), AUD_OK);

    // Pairs of format and bits per sample. Formats 0, 6 and 12 are accepted but report 0 bits, so
    // a caller can't divide by this result without checking it. Formats 1 and 5 were covered
    // above.
    const int bitsByFormat[][2] = {{0, 0}, {2, 16}, {3, 24}, {4, 32}, {6, 0}, {12, 0}};
    for (const auto& b : bitsByFormat) {
        ASSERT_EQ(handle.setSoftwareFormat(48000, b[0], 0, 0, 1), AUD_OK);
        ASSERT_EQ(handle.getSoftwareFormat(nullptr, nullptr, nullptr, nullptr, nullptr, &bits), AUD_OK);
        EXPECT_EQ(bits, b[1]) << "format " << b[0];
    }
}

TEST_F(SystemOutputTest, DSPBufferSizeBeforeInitReachesTheOutput)
{
    // The third row guards the size product: 0x40000000 times 4 is 2^32, which wraps to 0 in 32
    // bits, so checking the wrapped product alone would not show how large it is. Only the last
    // row is accepted, so its values are the ones read back below.
    const struct {
        unsigned int length;
        int count;
        AUD_RESULT expected;
    } cases[] = {
        {1024, 1, AUD_ERR_INVALID_PARAM},
        {0, 4, AUD_ERR_INVALID_PARAM},
        {0x40000000u, 4, AUD_ERR_INVALID_PARAM},
        {256, 10, AUD_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handle.setDSPBufferSize(c.length, c.count), c.expected) << c.length << " x " << c.count;
    unsigned int length = 0;
    int count = 0;
    ASSERT_EQ(system->getDSPBufferSize(&length, &count), AUD_OK);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(count, 10);

    // Attaching after the size was set shows that the system keeps the size itself and passes it
    // on at init.
    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(handle.init(8, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_EQ(capture.blockLength, 256);
    EXPECT_EQ(capture.blockCount, 10);
    EXPECT_EQ(handle.setDSPBufferSize(1024, 4), AUD_ERR_INITIALIZED);
}

// This and the next four functions only supply distinct addresses of the right types. The test
// compares pointers and opens no file, so they leave their arguments untouched.
AUD_RESULT openFile(const char*, int, unsigned int*, void**, void**)
{
    return AUD_OK;
}
AUD_RESULT closeFile(void*, void*)
{
    return AUD_OK;
}
AUD_RESULT readFile(void*, void*, unsigned int, unsigned int*, void*)
{
    return AUD_OK;
}
AUD_RESULT seekFile(void*, unsigned int, void*)
{
    return AUD_OK;
}
AUD_RESULT readAsync(FileReadRequest*, void*)
{
    return AUD_OK;
}

TEST_F(SystemOutputTest, HostFileCallbacksCountOnlyAsAUsableSet)
{
    // A set is usable with open and close plus either read and seek, or the asynchronous read
    // alone. The block alignment is stored whether or not the set is used: -1 becomes 2048, while
    // 0 and 4096 stay as they are.
    const struct {
        const char* what;
        AUD_FILE_READCALLBACK read;
        AUD_FILE_SEEKCALLBACK seek;
        AUD_FILE_ASYNCREADCALLBACK async;
        int align;
        bool used;
        int expectedAlign;
    } cases[] = {
        {"open, close, read and seek", readFile, seekFile, nullptr, -1, true, 2048},
        {"no seek", readFile, nullptr, nullptr, 4096, false, 4096},
        {"asynchronous read", nullptr, nullptr, readAsync, 0, true, 0},
    };
    // The order matters: the row without a seek follows a usable set, so finding null callbacks
    // proves that the earlier ones were cleared and not merely left unreplaced. The call itself
    // still returns AUD_OK.
    for (const auto& c : cases) {
        EXPECT_EQ(handle.setFileSystem(openFile, closeFile, c.read, c.seek, c.async, nullptr, c.align), AUD_OK);
        EXPECT_EQ(system->usesHostFileSystem(), c.used) << c.what;
        const AUD_FILE_CALLBACKS& f = system->getFileCallbacks();
        EXPECT_EQ(f.open != nullptr, c.used) << c.what;
        EXPECT_EQ(f.read, c.used ? c.read : nullptr) << c.what;
        EXPECT_EQ(system->getFileBlockAlign(), c.expectedAlign) << c.what;
    }
}

TEST_F(SystemOutputTest, ThePlatformOutputMixesIntoTheDevice)
{
    // Lives only as long as the test body, so the system has to be released before the end of it
    // and not in TearDown.
    pau_test::DiskDevice disk;
    ASSERT_TRUE(disk.ok());

    // The engine's sequence: a float mixer at 48000 Hz, ambient session.
    ASSERT_EQ(handle.setSoftwareFormat(48000, 5, 0, 0, 1), AUD_OK);
    AUD_COREAUDIO_EXTRADRIVERDATA extra = {1, 0, 0};
    ASSERT_EQ(handle.init(32, 0x80 | AUD_INIT_STREAM_FROM_UPDATE, &extra), AUD_OK);
    EXPECT_STREQ(system->getOutputPlugin()->getDescription().name, "AUD Core Audio Output");
    EXPECT_EQ(system->getOutputFormat(), 2) << "the device output mixes 16-bit";
    ASSERT_NE(OutputCoreAudio::current(), nullptr);
    EXPECT_TRUE(OutputCoreAudio::current()->isMixerRunning());
    ASSERT_EQ(connectConstantSource(system), AUD_OK);

    // Two counters are involved: rendered() counts what the device took, getMixedSamples() what
    // the mixer made. The device can be ahead with silence, so neither alone proves that mixed
    // sound came out.
    ASSERT_TRUE(waitFor([&] { return rendered() >= 8 * 1024; }));
    // A loaded machine may give the device silence until the mixer thread runs:
    // wait for mixed blocks, then for the device to take what follows them.
    ASSERT_TRUE(waitFor([&] { return system->getMixedSamples() >= 8u * 1024u; }));
    const auto renderedAfterMix = rendered();
    ASSERT_TRUE(waitFor([&] { return rendered() >= renderedAfterMix + 8 * 1024; }));
    ASSERT_EQ(handle.update(), AUD_OK);
    ASSERT_EQ(handle.release(), AUD_OK);
    // An empty handle tells TearDown that the release has already happened.
    handle = System();

    // Read after the release, when the output has stopped and adds nothing more to the disk data.
    const std::vector<char> bytes = disk.bytes();
    const int16_t* samples = reinterpret_cast<const int16_t*>(bytes.data());
    // The bytes are 16-bit stereo pairs, left then right. 16384 is half of the 32768 full scale,
    // and a difference of 1 allows for rounding. Matching frames are counted wherever they lie,
    // because an unknown stretch of silence may come first.
    size_t mixedFrames = 0;
    for (size_t i = 0; i + 1 < bytes.size() / 2; i += 2)
        if (std::abs(samples[i] - 16384) <= 1 && std::abs(samples[i + 1] - 16384) <= 1)
            ++mixedFrames;
    EXPECT_GE(mixedFrames, 1024u) << "at least a block of the mix reached the device";
}

TEST_F(SystemOutputTest, DeviceLossAndInterruptionsNeitherHangNorStopTheMix)
{
    ASSERT_EQ(handle.init(32, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    ASSERT_EQ(connectConstantSource(system), AUD_OK);
    ASSERT_TRUE(waitFor([&] { return rendered() >= 2 * 1024; }));

    pau::AudioSession::postDeviceLost();
    // The baseline is read after the event, so the wait can only be met by blocks mixed since
    // then; a total from before the loss would prove nothing.
    uint64_t mixed = system->getMixedSamples();
    ASSERT_TRUE(waitFor([&] { return system->getMixedSamples() >= mixed + 2 * 1024; })) << "mixing after the move";

    pau::AudioSession::postInterruption(pau::kInterruptionBegin);
    // Checked without waiting, so the interruption must have suspended the output and stopped its
    // mixer by the time the post returns. An update during the pause must still succeed.
    EXPECT_TRUE(OutputCoreAudio::current()->isSuspended());
    EXPECT_FALSE(OutputCoreAudio::current()->isMixerRunning());
    EXPECT_EQ(handle.update(), AUD_OK);
    pau::AudioSession::postInterruption(pau::kInterruptionEnd);
    ASSERT_FALSE(OutputCoreAudio::current()->isSuspended());
    mixed = system->getMixedSamples();
    ASSERT_TRUE(waitFor([&] { return system->getMixedSamples() >= mixed + 2 * 1024; }))
        << "mixing after the interruption";

    // A driver change after init goes through stop, close, init and start.
    ASSERT_EQ(handle.setDriver(0), AUD_OK);
    // Reopening must leave the mixer running at once, and the wait below then shows that it
    // produces blocks again, not just that a flag is set.
    EXPECT_TRUE(OutputCoreAudio::current()->isMixerRunning());
    mixed = system->getMixedSamples();
    ASSERT_TRUE(waitFor([&] { return system->getMixedSamples() >= mixed + 1024; }));
    // Releasing stops the device and its mixer thread before the system goes.
}

}  // namespace
