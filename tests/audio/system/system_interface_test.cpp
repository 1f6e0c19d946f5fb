/*
 * Pins down what the public system interface answers in each state: null handle, released handle,
 * created, initialized, closed and released. A table of calls runs against bad handles, and the
 * other tests take live systems through their states in order, since many answers depend on what
 * was called before. Several out arguments are filled with a marker first, so that a test can tell
 * "left alone" from "set to null". Systems are registered globally, so each test releases the ones
 * it made.
 */
#include "system_test_output.h"

#include "audio/core/aud_global.h"

#include <functional>
#include <string>

using namespace AUD;

namespace {

// Every public call, with harmless arguments, for the handle-check table.
struct PublicCall {
    const char* name;
    // Takes the handle as an argument, so one entry can run against both the null and the released
    // handle.
    std::function<AUD_RESULT(System&)> call;
};

std::vector<PublicCall> publicCalls()
{
    // The lambdas run after this function has returned, so their out arguments need static
    // storage, which they can also use without a capture. The tests don't look at the values.
    static int count;
    static unsigned int word;
    static char name[64];
    static AUD_VECTOR v;
    static ChannelGroup* group;
    return {
        {"setOutput", [](System& s) { return s.setOutput(2); }},
        {"getNumDrivers", [](System& s) { return s.getNumDrivers(&count); }},
        {"getDriverInfo", [](System& s) { return s.getDriverInfo(0, name, 64, nullptr); }},
        {"getDriverCaps", [](System& s) { return s.getDriverCaps(0, &word, &count, &count); }},
        {"setDriver", [](System& s) { return s.setDriver(-1); }},
        {"getDriver", [](System& s) { return s.getDriver(&count); }},
        {"setSoftwareFormat", [](System& s) { return s.setSoftwareFormat(48000, 5, 0, 0, 1); }},
        {"getSoftwareFormat",
            [](System& s) { return s.getSoftwareFormat(&count, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"setDSPBufferSize", [](System& s) { return s.setDSPBufferSize(1024, 10); }},
        {"setFileSystem",
            [](System& s) { return s.setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1); }},
        {"setSpeakerMode", [](System& s) { return s.setSpeakerMode(2); }},
        {"getSpeakerMode", [](System& s) { return s.getSpeakerMode(&count); }},
        {"init", [](System& s) { return s.init(100, 0x80, nullptr); }},
        {"update", [](System& s) { return s.update(); }},
        {"set3DSettings", [](System& s) { return s.set3DSettings(1.0f, 1.0f, 1.0f); }},
        {"set3DNumListeners", [](System& s) { return s.set3DNumListeners(1); }},
        {"set3DListenerAttributes", [](System& s) { return s.set3DListenerAttributes(0, &v, &v, &v, &v); }},
        {"getVersion", [](System& s) { return s.getVersion(&word); }},
        {"getHardwareChannels", [](System& s) { return s.getHardwareChannels(&count); }},
        {"createChannelGroup", [](System& s) { return s.createChannelGroup("music", &group); }},
        {"getMasterChannelGroup", [](System& s) { return s.getMasterChannelGroup(&group); }},
        {"release", [](System& s) { return s.release(); }},
    };
}

TEST(SystemInterface, NullAndReleasedHandlesAnswer36)
{
    // A live system elsewhere must not make a stale handle valid. It is made
    // first: handles are addresses, so a system made later could reuse the
    // released one's memory and rightly answer to its handle.
    System live;
    ASSERT_EQ(System_Create(&live), AUD_OK);
    System released;
    ASSERT_EQ(System_Create(&released), AUD_OK);
    ASSERT_EQ(released.release(), AUD_OK);

    // The whole table goes through both handles, including calls such as `init` and `release` that
    // would change a live system. The handle check has to come before any other work for all of
    // them to give the same answer.
    for (const PublicCall& c : publicCalls()) {
        System null;
        EXPECT_EQ(c.call(null), AUD_ERR_INVALID_HANDLE) << c.name << " on a null handle";
        EXPECT_EQ(c.call(released), AUD_ERR_INVALID_HANDLE) << c.name << " on a released handle";
    }
    EXPECT_EQ(live.release(), AUD_OK);
}

TEST(SystemInterface, FailingHandleCheckLeavesOutArgumentsAlone)
{
    System null;
    int mode = 1234;
    unsigned int version = 99;
    // Any recognizable non-null address will do as a marker; it is compared but never followed.
    ChannelGroup* group = reinterpret_cast<ChannelGroup*>(&mode);
    EXPECT_EQ(null.getSpeakerMode(&mode), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(null.getVersion(&version), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(null.getMasterChannelGroup(&group), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(mode, 1234);
    EXPECT_EQ(version, 99u);
    EXPECT_EQ(group, reinterpret_cast<ChannelGroup*>(&mode));
}

// The answers of a live system before init, after init and after close.
TEST(SystemInterface, ResultsBeforeInitAfterInitAndAfterClose)
{
    System s;
    ASSERT_EQ(System_Create(&s), AUD_OK);
    SystemI* system = s.address();

    unsigned int version = 0;
    EXPECT_EQ(s.getVersion(&version), AUD_OK);
    EXPECT_EQ(version, 0x00043804u);
    EXPECT_EQ(s.getVersion(nullptr), AUD_ERR_INVALID_PARAM);
    int mode = -1;
    EXPECT_EQ(s.getSpeakerMode(&mode), AUD_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(s.getSpeakerMode(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s.getNumDrivers(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s.getDriver(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s.getMasterChannelGroup(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s.createChannelGroup("x", nullptr), AUD_ERR_INVALID_PARAM);
    // Starts out non-null so that the reset shows. A valid handle without init clears the pointer,
    // whereas a bad handle leaves it as it was.
    ChannelGroup* group = reinterpret_cast<ChannelGroup*>(&mode);
    EXPECT_EQ(s.getMasterChannelGroup(&group), AUD_ERR_UNINITIALIZED);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(s.update(), AUD_ERR_UNINITIALIZED);
    // 4096 channels and -1 are both out of range. A refused init leaves the system uninitialized,
    // so the init with 100 channels further down still works.
    EXPECT_EQ(s.init(4096, 0, nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s.init(-1, 0, nullptr), AUD_ERR_INVALID_PARAM);

    // Speaker modes: the channel count follows; an unknown mode sets stereo.
    EXPECT_EQ(s.setSpeakerMode(5), AUD_OK);
    EXPECT_EQ(system->getOutputChannels(), 6);
    // The error does not mean that nothing changed: the mode goes from 5 to 2 and the channel
    // count from 6 to 2.
    EXPECT_EQ(s.setSpeakerMode(9), AUD_ERR_UNSUPPORTED);
    EXPECT_EQ(system->getSpeakerMode(), 2);
    EXPECT_EQ(system->getOutputChannels(), 2);

    // The output must be attached before init, since setOutput is among the calls refused
    // afterwards.
    CaptureOutput capture;
    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(s.init(100, 0x80, nullptr), AUD_OK);

    // Calls that shape the mixer are refused once it is built.
    static unsigned int caps;
    const struct {
        const char* name;
        std::function<AUD_RESULT()> call;
    } refused[] = {
        {"setOutput", [&] { return s.setOutput(CaptureOutput::TYPE); }},
        {"setSpeakerMode", [&] { return s.setSpeakerMode(2); }},
        {"setSoftwareFormat", [&] { return s.setSoftwareFormat(48000, 5, 0, 0, 1); }},
        {"setDSPBufferSize", [&] { return s.setDSPBufferSize(1024, 10); }},
        {"getDriverCaps", [&] { return s.getDriverCaps(0, &caps, nullptr, nullptr); }},
        {"init", [&] { return s.init(100, 0x80, nullptr); }},
    };
    // The arguments are ordinary ones, so the refusal comes from the state of the system. The
    // update that follows shows that the refused calls left it running.
    for (const auto& c : refused)
        EXPECT_EQ(c.call(), AUD_ERR_INITIALIZED) << c.name;
    EXPECT_EQ(s.update(), AUD_OK);
    EXPECT_EQ(s.getMasterChannelGroup(nullptr), AUD_ERR_INVALID_PARAM);

    // Close ends the initialized state but keeps the system object, so the handle stays valid:
    // update reports uninitialized, not an invalid handle, and the speaker mode can be set again.
    // Only the release at the end makes the handle invalid.
    ASSERT_EQ(system->close(false), AUD_OK);
    EXPECT_EQ(s.update(), AUD_ERR_UNINITIALIZED);
    EXPECT_EQ(s.setSpeakerMode(1), AUD_OK);
    // The earlier call set this to null, so the marker is put back before the reset is tested
    // again.
    group = reinterpret_cast<ChannelGroup*>(&mode);
    EXPECT_EQ(s.getMasterChannelGroup(&group), AUD_ERR_UNINITIALIZED);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(s.release(), AUD_OK);
    EXPECT_EQ(s.update(), AUD_ERR_INVALID_HANDLE);
}

TEST(SystemInterface, CreateRefusesNullAndSixteenthSystemAndReusesFreedIndices)
{
    EXPECT_EQ(System_Create(nullptr), AUD_ERR_INVALID_PARAM);

    System systems[AUD_MAX_SYSTEMS];
    for (int i = 0; i < AUD_MAX_SYSTEMS; ++i) {
        ASSERT_EQ(System_Create(&systems[i]), AUD_OK);
        // Indices start at 1, so array slot 2 holds the system with index 3 that is looked up
        // below.
        EXPECT_EQ(systems[i].address()->getIndex(), i + 1);
    }
    // Begins with a made-up address that is never followed. A failed create must overwrite it with
    // null, so that the caller is not left with a handle that looks usable.
    System extra(reinterpret_cast<SystemI*>(&systems[0]));
    EXPECT_EQ(System_Create(&extra), AUD_ERR_MEMORY);
    EXPECT_EQ(extra, System());

    // Memory set-up is refused while any system exists.
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFF), AUD_ERR_INITIALIZED);

    SystemI* found = nullptr;
    EXPECT_EQ(SystemI::getInstance(3, &found), AUD_OK);
    EXPECT_EQ(found, systems[2].address());
    ASSERT_EQ(systems[2].release(), AUD_OK);
    // Points to a live system first, so the null afterwards can only come from the failed lookup.
    found = systems[0].address();
    EXPECT_EQ(SystemI::getInstance(3, &found), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(SystemI::getInstance(0, nullptr), AUD_ERR_INVALID_PARAM);

    // Every other index is still taken, so the new system has to get the freed 3.
    ASSERT_EQ(System_Create(&systems[2]), AUD_OK);
    EXPECT_EQ(systems[2].address()->getIndex(), 3);
    for (System& s : systems)
        EXPECT_EQ(s.release(), AUD_OK);
    // Needs the global list to be empty, so a system leaked by an earlier test in the same program
    // would fail here too. With no system left, the same memory set-up call that was refused above
    // is accepted.
    EXPECT_TRUE(Global::get()->mSystemHead.isEmpty());
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFF), AUD_OK);
}

TEST(SystemInterface, ValidateChecksHandleBeforeOut)
{
    System s;
    ASSERT_EQ(System_Create(&s), AUD_OK);
    SystemI* out = nullptr;
    // Both arguments are null here, and the handle error wins. With a valid handle, the null out
    // pointer is reported instead.
    EXPECT_EQ(SystemI::validate(nullptr, nullptr), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(SystemI::validate(s.address(), nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(SystemI::validate(s.address(), &out), AUD_OK);
    EXPECT_EQ(out, s.address());
    EXPECT_EQ(s.release(), AUD_OK);
}

TEST(SystemInterface, ResultTextsByCode)
{
    // Texts are compared exactly, including the trailing space that some of them have. 96 is one
    // past AUD_ERR_MUSIC_NOCALLBACK and -1 lies below zero, so both ends of the lookup are tried.
    const struct {
        AUD_RESULT code;
        const char* text;
    } cases[] = {
        {AUD_OK, "No errors."},
        {AUD_ERR_INITIALIZED, "Cannot call this command after System::init. "},
        {AUD_ERR_INVALID_HANDLE, "An invalid object handle was used. "},
        {AUD_ERR_INVALID_PARAM, "An invalid parameter was passed to this function. "},
        {AUD_ERR_UNINITIALIZED, "This command failed because System::init or System::setDriver was not called. "},
        {AUD_ERR_MUSIC_NOCALLBACK, "The music callback is required, but it has not been set. "},
        {96, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(AUD_ErrorString(c.code), c.text) << "code " << c.code;
    // The table reaches these codes through their constants, so their numeric values are checked
    // separately.
    EXPECT_EQ(AUD_ERR_MUSIC_NOCALLBACK, 95);
    EXPECT_EQ(AUD_ERR_UNINITIALIZED, 79);
}

}  // namespace
