/*
 * Exercises the static AudioSession calls: status codes, properties, listeners, activation and the
 * signals behind an interruption. The session outlives a single test, so the fixture resets it
 * around each one, and a test that needs it initialized does that itself. Notices are raised by
 * calling the post functions or the device and foreground signals directly. The callbacks write
 * what arrives into a Heard object passed as their context, and the test compares it right after
 * the call, without waiting, because delivery is expected before the call returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/audiosession.h"

namespace {

using namespace pau;

// Reset runs on both sides because a session left initialized would break the next test:
// initialize would answer kAlreadyInitialized, and NothingAnswersBeforeInitialize would find a
// session that answers.
class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { AudioSession::reset(); }
    void TearDown() override { AudioSession::reset(); }
};

// Collects what the callbacks receive. The flag starts at 99, which is neither 0 nor 1, so a
// listener that was never called cannot pass for one that was.
struct Heard {
    std::vector<uint32_t> interruptions;
    std::vector<uint32_t> properties;
    int32_t reason = -1;
    std::string oldRoute;
    uint32_t inputAvailable = 99;
};

// Appends instead of overwriting, so a test sees order and repeats: a begin followed by an end
// leaves {1, 0}.
void onInterruption(void* heard, uint32_t state)
{
    static_cast<Heard*>(heard)->interruptions.push_back(state);
}

// One callback serves several properties: the id decides how value is read, as a RouteChange
// object or as a 32-bit flag. Other ids are only recorded.
void onProperty(void* data, uint32_t property, uint32_t, const void* value)
{
    Heard* heard = static_cast<Heard*>(data);
    heard->properties.push_back(property);
    if (property == kPropertyRouteChange) {
        const RouteChange* change = static_cast<const RouteChange*>(value);
        char old[256];
        EXPECT_TRUE(change->getNumber(RouteChange::kReasonKey, &heard->reason));
        EXPECT_TRUE(change->getText(RouteChange::kOldRouteKey, old, sizeof(old)));
        // Asking for the text entry as a number must fail and leave reason alone;
        // NoticesReachTheirListenersOnce still expects the reason read two lines above.
        EXPECT_FALSE(change->getNumber(RouteChange::kOldRouteKey, &heard->reason));
        heard->oldRoute = old;
    } else if (property == kPropertyInputAvailable) {
        // Copying the bytes assumes nothing about the alignment of value.
        std::memcpy(&heard->inputAvailable, value, sizeof(uint32_t));
    }
}

// The size goes in as the room in the buffer and comes back as the bytes used, terminating zero
// included: "Speaker" gives 8.
std::string route()
{
    char text[256] = {};
    uint32_t size = sizeof(text);
    EXPECT_EQ(AudioSession::getProperty(kPropertyRoute, &size, text), kNoError);
    EXPECT_EQ(size, std::strlen(text) + 1);
    return text;
}

// Reading, writing, activating and listening are all refused until initialize succeeds, and a
// second initialize is an error of its own.
TEST_F(AudioSessionTest, NothingAnswersBeforeInitialize)
{
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    EXPECT_EQ(AudioSession::getProperty(kPropertyCategory, &size, &value), kNotInitialized);
    EXPECT_EQ(AudioSession::setProperty(kPropertyCategory, sizeof(value), &value), kNotInitialized);
    EXPECT_EQ(AudioSession::setActive(true), kNotInitialized);
    EXPECT_EQ(AudioSession::addPropertyListener(kPropertyRouteChange, onProperty, nullptr), kNotInitialized);
    EXPECT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    EXPECT_EQ(AudioSession::initialize(nullptr, nullptr), kAlreadyInitialized);
}

TEST_F(AudioSessionTest, PropertiesAreCheckedStoredAndReadBack)
{
    ASSERT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    uint32_t category = 0;
    uint32_t size = sizeof(category);
    ASSERT_EQ(AudioSession::getProperty(kPropertyCategory, &size, &category), kNoError);
    EXPECT_EQ(category, kCategorySoloAmbient);

    const uint32_t ambient = kCategoryAmbient;
    const uint32_t unknown = fourCC("xxxx");
    const uint32_t speaker = kRouteOverrideSpeaker;
    // 1024 frames at 44100 Hz, about 0.023 s.
    const float seconds = 1024.0f / 44100.0f;
    const float tooLong = 5.0f;
    const double rate = 44100.0;
    // Two real bytes, so the short row fails for its size and not for a bad pointer.
    const uint16_t shortValue = 1;
    // Rows run in order against one session, so the reads after the loop see what the accepted
    // rows stored. A read-only property is refused with the same status as an unknown id.
    const struct {
        const char* what;
        uint32_t property;
        uint32_t size;
        const void* value;
        Status expected;
    } sets[] = {
        {"category", kPropertyCategory, 4, &ambient, kNoError},
        {"unknown category", kPropertyCategory, 4, &unknown, kCategoryRefused},
        {"category of 2 bytes", kPropertyCategory, 2, &shortValue, kBadPropertySize},
        {"IO buffer duration", kPropertyIOBufferDuration, 4, &seconds, kNoError},
        {"IO buffer of 5 s", kPropertyIOBufferDuration, 4, &tooLong, kInvalidParameter},
        {"hardware rate", kPropertyHardwareRate, 8, &rate, kNoError},
        {"route override", kPropertyRouteOverride, 4, &speaker, kNoError},
        {"route is read only", kPropertyRoute, 4, &speaker, kUnsupportedProperty},
        {"other audio is read only", kPropertyOtherAudioPlaying, 4, &speaker, kUnsupportedProperty},
        {"null value", kPropertyMixWithOthers, 4, nullptr, kInvalidParameter},
    };
    for (const auto& c : sets)
        EXPECT_EQ(AudioSession::setProperty(c.property, c.size, c.value), c.expected) << c.what;

    // The size is also an output of getProperty, so it is set afresh before each read.
    size = sizeof(category);
    ASSERT_EQ(AudioSession::getProperty(kPropertyCategory, &size, &category), kNoError);
    EXPECT_EQ(category, kCategoryAmbient) << "a refused category leaves the last one";
    float readSeconds = 0.0f;
    size = sizeof(readSeconds);
    ASSERT_EQ(AudioSession::getProperty(kPropertyIOBufferDuration, &size, &readSeconds), kNoError);
    EXPECT_FLOAT_EQ(readSeconds, seconds);
    double readRate = 0.0;
    // Four bytes cannot hold the 8-byte double, and the read is refused instead of returning half
    // a value.
    size = 4;
    EXPECT_EQ(AudioSession::getProperty(kPropertyHardwareRate, &size, &readRate), kBadPropertySize);
    size = sizeof(readRate);
    ASSERT_EQ(AudioSession::getProperty(kPropertyHardwareRate, &size, &readRate), kNoError);
    EXPECT_EQ(readRate, 44100.0);
    uint32_t other = 7;
    size = sizeof(other);
    ASSERT_EQ(AudioSession::getProperty(kPropertyOtherAudioPlaying, &size, &other), kNoError);
    EXPECT_EQ(other, 0u);
    size = sizeof(other);
    EXPECT_EQ(AudioSession::getProperty(fourCC("zzzz"), &size, &other), kUnsupportedProperty);
    EXPECT_EQ(route(), "Speaker");
    // "Speaker" needs 8 bytes with its zero; a buffer of 4 gets an error, not a shortened text.
    char tiny[4];
    size = sizeof(tiny);
    EXPECT_EQ(AudioSession::getProperty(kPropertyRoute, &size, tiny), kBadPropertySize);
}

TEST_F(AudioSessionTest, NoticesReachTheirListenersOnce)
{
    Heard heard;
    ASSERT_EQ(AudioSession::initialize(onInterruption, &heard), kNoError);
    ASSERT_EQ(AudioSession::addPropertyListener(kPropertyRouteChange, onProperty, &heard), kNoError);
    // An identical registration succeeds but adds nothing. The same function under another
    // property, as on the next line, is a listener of its own.
    ASSERT_EQ(AudioSession::addPropertyListener(kPropertyRouteChange, onProperty, &heard), kNoError);
    ASSERT_EQ(AudioSession::addPropertyListener(kPropertyInputAvailable, onProperty, &heard), kNoError);

    AudioSession::postInterruption(kInterruptionBegin);
    AudioSession::postInterruption(kInterruptionEnd);
    EXPECT_EQ(heard.interruptions, (std::vector<uint32_t> {1, 0}));

    // The notice carries the route in force before the call, while a read afterwards returns the
    // new one.
    AudioSession::postRouteChange(kRouteChangeNewDevice, "Headphone");
    EXPECT_EQ(heard.properties, (std::vector<uint32_t> {kPropertyRouteChange})) << "added twice, heard once";
    EXPECT_EQ(heard.reason, kRouteChangeNewDevice);
    EXPECT_EQ(heard.oldRoute, "Speaker");
    EXPECT_EQ(route(), "Headphone");

    AudioSession::postServerDied();  // nobody listens
    AudioSession::postInputAvailable(true);
    EXPECT_EQ(heard.inputAvailable, 1u);
    uint32_t available = 0;
    uint32_t size = sizeof(available);
    ASSERT_EQ(AudioSession::getProperty(kPropertyInputAvailable, &size, &available), kNoError);
    EXPECT_EQ(available, 1u);

    ASSERT_EQ(AudioSession::removePropertyListener(kPropertyRouteChange, onProperty, &heard), kNoError);
    // Had the listener still been registered, it would have overwritten reason with this new
    // value.
    AudioSession::postRouteChange(kRouteChangeOldDeviceUnavailable, nullptr);
    EXPECT_EQ(heard.reason, kRouteChangeNewDevice) << "a removed listener hears nothing";
    EXPECT_EQ(route(), "Headphone") << "a change without a new route keeps it";
}

TEST_F(AudioSessionTest, OtherAudioReadsTheLastNoticeUntilReset)
{
    // Starts from 7, which is neither answer, so a 0 must have come from the session.
    const auto other = [] {
        uint32_t value = 7;
        uint32_t size = sizeof(value);
        EXPECT_EQ(AudioSession::getProperty(kPropertyOtherAudioPlaying, &size, &value), kNoError);
        return value;
    };
    AudioSession::postOtherAudio(true);  // before initialize: kept for the first read
    ASSERT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    EXPECT_EQ(other(), 1u);
    AudioSession::postOtherAudio(false);
    EXPECT_EQ(other(), 0u);
    AudioSession::postOtherAudio(true);
    // Initialize alone keeps a posted value, as the first read shows, so it is reset that clears
    // the flag here.
    AudioSession::reset();
    ASSERT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    EXPECT_EQ(other(), 0u) << "a new session hears no other audio";
}

TEST_F(AudioSessionTest, ActivationBringsUpTheMachinesAudio)
{
    ASSERT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    EXPECT_EQ(AudioSession::setActive(true), kNoError);
    EXPECT_TRUE(AudioSession::isActive());
    // Activations are not counted: a second one succeeds, and a single deactivation undoes both.
    EXPECT_EQ(AudioSession::setActive(true), kNoError);
    EXPECT_EQ(AudioSession::setActive(false), kNoError);
    EXPECT_FALSE(AudioSession::isActive());
}

TEST_F(AudioSessionTest, AMachineWithoutAudioRefusesActivation)
{
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const char* driver = getenv("SDL_AUDIODRIVER");
    const std::string saved = driver ? driver : "";
    // SDL looks the driver up by this name when its audio starts, so it must be set before
    // setActive.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_EQ(AudioSession::initialize(nullptr, nullptr), kNoError);
    EXPECT_EQ(AudioSession::setActive(true), kActivationRefused);
    EXPECT_FALSE(AudioSession::isActive());
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
}

// The program's signals: an interruption begins with its first cause and
// ends with its last; a device that comes while none is away, or a capture
// device, changes nothing.
TEST_F(AudioSessionTest, SignalsBeginAndEndOneInterruptionOverTheirCauses)
{
    const char* driver = getenv("SDL_AUDIODRIVER");
    const std::string saved = driver ? driver : "";
    Heard heard;
    ASSERT_EQ(AudioSession::initialize(onInterruption, &heard), kNoError);
    const std::vector<uint32_t> begin {kInterruptionBegin};
    const std::vector<uint32_t> both {kInterruptionBegin, kInterruptionEnd};

    // None of these is a cause: an output added with none lost, a capture device removed, and a
    // foreground with no background before it. The argument is true for a capture device.
    AudioSession::deviceAdded(false);
    AudioSession::deviceRemoved(true);
    AudioSession::enteredForeground();
    EXPECT_TRUE(heard.interruptions.empty());

    AudioSession::enteredBackground();
    EXPECT_EQ(heard.interruptions, begin);
    EXPECT_TRUE(AudioSession::isInterrupted());
    // The device goes too, with none left; the foreground alone does not end it.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // This second cause joins the background one, so no second begin is sent.
    AudioSession::deviceRemoved(false);
    AudioSession::enteredForeground();
    EXPECT_EQ(heard.interruptions, begin);
    EXPECT_TRUE(AudioSession::isInterrupted());
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    AudioSession::deviceAdded(true);
    EXPECT_EQ(heard.interruptions, begin) << "a microphone is no output";
    AudioSession::deviceAdded(false);
    EXPECT_EQ(heard.interruptions, both);
    EXPECT_FALSE(AudioSession::isInterrupted());

    // A device lost while another is there: over at once, onto that one.
    heard.interruptions.clear();
    // Begin and end both arrive within this one call, so the session is no longer interrupted when
    // it returns.
    AudioSession::deviceRemoved(false);
    EXPECT_EQ(heard.interruptions, both);
    EXPECT_FALSE(AudioSession::isInterrupted());
}

}  // namespace
