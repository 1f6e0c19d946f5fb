/*
 * Checks the system's speaker layouts, its 3D settings and its listeners, mostly by calling the
 * public handle and reading the result back from the internal system object. Most checks run
 * before init, since the speaker mode can no longer be changed after it. Tests that need an
 * initialised system attach the capture output first and then call init.
 */
#include "system_test_output.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace AUD;

namespace {

class SystemSpeakersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        system = handle.address();
    }
    void TearDown() override { EXPECT_EQ(handle.release(), AUD_OK); }

    // The ring is an array of pointers that ends with a null, so the walk needs no count.
    std::vector<int> ringIds() const
    {
        std::vector<int> ids;
        for (const Speaker* const* s = system->getSpeakerRing(); *s; ++s)
            ids.push_back((*s)->id);
        return ids;
    }
    std::vector<float> ringPositions() const
    {
        std::vector<float> positions;
        for (const Speaker* const* s = system->getSpeakerRing(); *s; ++s)
            positions.push_back((*s)->ringPosition);
        return positions;
    }

    System handle;
    SystemI* system = nullptr;
    // A member, so it outlives the test body: TearDown releases the system that uses it before the
    // fixture's members are destroyed.
    CaptureOutput capture;
};

void expectRing(const std::vector<float>& actual, const std::vector<float>& expected, int mode)
{
    // The size check returns from this helper before the loop can index past the end of actual;
    // the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << "mode " << mode;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-3) << "mode " << mode << " slot " << i;
}

TEST_F(SystemSpeakersTest, EachModeSetsItsChannelsAndRing)
{
    // Rows run in order on one system, and the first depends on the stereo layout a fresh system
    // has, so it must stay first. ids and ring list the same slots by rising position. Speaker 3
    // is in no ring, which is why mode 5 has six channels but five slots, and mode 6 eight but
    // seven.
    const struct {
        int mode;
        int channels;
        std::vector<int> ids;
        std::vector<float> ring;
    } cases[] = {
        {1, 1, {0}, {7.0f}},  // entry 0 as stereo left it
        {2, 2, {1, 0}, {3.0f, 7.0f}},
        {3, 4, {0, 1, 5, 4}, {0.0f, 2.0f, 4.0f, 6.0f}},
        // Five channels, but the back-right speaker is in the ring.
        {4, 5, {0, 2, 1, 5, 4}, {0.0f, 1.0f, 2.0f, 4.0f, 6.0f}},
        {5, 6, {0, 2, 1, 5, 4}, {0.0f, 1.0f, 2.0f, 4.0f, 6.0f}},
        {6, 8, {0, 2, 1, 7, 5, 4, 6}, {0.4226f, 1.0f, 1.5774f, 3.0f, 4.0f, 6.0f, 7.0f}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(handle.setSpeakerMode(c.mode), AUD_OK);
        EXPECT_EQ(system->getOutputChannels(), c.channels) << "mode " << c.mode;
        EXPECT_EQ(ringIds(), c.ids) << "mode " << c.mode;
        expectRing(ringPositions(), c.ring, c.mode);
    }

    // Stereo's two speakers are exactly half the ring apart.
    ASSERT_EQ(handle.setSpeakerMode(2), AUD_OK);
    EXPECT_FALSE(system->getSpeaker(0).notOpposite);
    EXPECT_FALSE(system->getSpeaker(1).notOpposite);
    EXPECT_FLOAT_EQ(system->getSpeaker(1).direction.x, 1.0f);

    // In 5.1 the front-left speaker turns clockwise towards the centre.
    ASSERT_EQ(handle.setSpeakerMode(5), AUD_OK);
    EXPECT_TRUE(system->getSpeaker(0).notOpposite);
    // -0.7071 is the x of a unit vector halfway between straight ahead and left.
    EXPECT_NEAR(system->getSpeaker(0).direction.x, -std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(system->getSpeaker(0).winding, -1.0f);
}

TEST_F(SystemSpeakersTest, RawAndUnknownModes)
{
    // Starts from six channels, so that keeping the layout cannot be mistaken for falling back to
    // stereo.
    ASSERT_EQ(handle.setSpeakerMode(5), AUD_OK);
    const std::vector<int> ring = ringIds();
    ASSERT_EQ(handle.setSpeakerMode(0), AUD_OK);
    EXPECT_EQ(system->getOutputChannels(), 6) << "raw keeps the channel count";
    EXPECT_EQ(ringIds(), ring) << "and the ring";

    // An unknown mode returns an error and still changes the state: the system drops to stereo,
    // mode 2 with two channels.
    EXPECT_EQ(handle.setSpeakerMode(9), AUD_ERR_UNSUPPORTED);
    EXPECT_EQ(system->getSpeakerMode(), 2);
    EXPECT_EQ(system->getOutputChannels(), 2);
    EXPECT_EQ(ringIds(), (std::vector<int> {1, 0}));
    EXPECT_EQ(handle.setSpeakerMode(-1), AUD_ERR_UNSUPPORTED);

    ASSERT_EQ(capture.attach(system), AUD_OK);
    ASSERT_EQ(handle.init(4, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    EXPECT_EQ(handle.setSpeakerMode(5), AUD_ERR_INITIALIZED);
}

TEST_F(SystemSpeakersTest, ThreeDSettingsAreRangeChecked)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Doppler and rolloff may be zero but not negative, while distance must be above zero and
    // finite. NaN has rows of its own because every ordered comparison with it is false, so a
    // plain "less than zero" test would let it through. The accepted row comes last, and its
    // values are read back below.
    const struct {
        float doppler, distance, rolloff;
        AUD_RESULT expected;
    } cases[] = {
        {1.0f, 0.0f, 1.0f, AUD_ERR_INVALID_PARAM},
        {-0.1f, 1.0f, 1.0f, AUD_ERR_INVALID_PARAM},
        {1.0f, 1.0f, -1.0f, AUD_ERR_INVALID_PARAM},
        {nan, 1.0f, 1.0f, AUD_ERR_INVALID_PARAM},
        {1.0f, nan, 1.0f, AUD_ERR_INVALID_PARAM},
        {1.0f, std::numeric_limits<float>::infinity(), 1.0f, AUD_ERR_INVALID_PARAM},
        {0.0f, 2.5f, 0.0f, AUD_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handle.set3DSettings(c.doppler, c.distance, c.rolloff), c.expected)
            << c.doppler << ", " << c.distance << ", " << c.rolloff;
    // Starting at -1, which no accepted setting can have, shows that all three values were
    // written.
    float doppler = -1, distance = -1, rolloff = -1;
    ASSERT_EQ(system->get3DSettings(&doppler, &distance, &rolloff), AUD_OK);
    EXPECT_EQ(doppler, 0.0f);
    EXPECT_EQ(distance, 2.5f);
    EXPECT_EQ(rolloff, 0.0f);
    EXPECT_EQ(system->get3DSettings(nullptr, nullptr, nullptr), AUD_OK);
}

TEST_F(SystemSpeakersTest, ListenersMoveAndTurn)
{
    int count = 0;
    EXPECT_EQ(system->get3DNumListeners(nullptr), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(system->get3DNumListeners(&count), AUD_OK);
    EXPECT_EQ(count, 1);
    // The count may be 1 to 4, so these are the nearest values outside it on either side.
    for (int bad : {0, 5})
        EXPECT_EQ(handle.set3DNumListeners(bad), AUD_ERR_INVALID_PARAM) << bad;
    const AUD_VECTOR there {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(handle.set3DListenerAttributes(4, &there, nullptr, nullptr, nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(handle.set3DListenerAttributes(-1, &there, nullptr, nullptr, nullptr), AUD_ERR_INVALID_PARAM);

    Listener l;
    EXPECT_EQ(system->getListener(1, &l), AUD_ERR_INVALID_PARAM) << "only listener 0 is counted";
    EXPECT_EQ(system->getListener(0, nullptr), AUD_ERR_INVALID_PARAM);

    // A position alone moves the listener and leaves its orientation.
    ASSERT_EQ(handle.set3DListenerAttributes(0, &there, nullptr, nullptr, nullptr), AUD_OK);
    ASSERT_EQ(system->getListener(0, &l), AUD_OK);
    EXPECT_TRUE(l.moved);
    EXPECT_EQ(l.position.z, 3.0f);
    EXPECT_EQ(l.lastPosition.y, 2.0f);
    EXPECT_EQ(l.forward.z, 1.0f);
    EXPECT_EQ(l.up.y, 1.0f);
    EXPECT_EQ(l.right.x, 1.0f);

    // Facing right with the head up, the right hand points backwards.
    ASSERT_EQ(handle.set3DNumListeners(2), AUD_OK);
    const AUD_VECTOR forward {1.0f, 0.0f, 0.0f};
    const AUD_VECTOR up {0.0f, 1.0f, 0.0f};
    const AUD_VECTOR velocity {0.0f, 0.0f, 4.0f};
    ASSERT_EQ(handle.set3DListenerAttributes(1, nullptr, &velocity, &forward, &up), AUD_OK);
    ASSERT_EQ(system->getListener(1, &l), AUD_OK);
    EXPECT_TRUE(l.moved);
    EXPECT_EQ(l.velocity.z, 4.0f);
    EXPECT_EQ(l.previousVelocity.z, 0.0f);
    // right is up cross forward: (0, 1, 0) x (1, 0, 0) = (0, 0, -1). The default forward (0, 0, 1)
    // gives (1, 0, 0) in the same way.
    EXPECT_EQ(l.right.x, 0.0f);
    EXPECT_EQ(l.right.z, -1.0f);

    // The update clears the moved flags; the same position again moves nothing.
    ASSERT_EQ(capture.attach(system), AUD_OK);
    // The right-handed flag takes effect only here, so the vectors checked above used the
    // left-handed rule.
    ASSERT_EQ(handle.init(4, AUD_INIT_STREAM_FROM_UPDATE | AUD_INIT_3D_RIGHTHANDED, nullptr), AUD_OK);
    ASSERT_EQ(handle.update(), AUD_OK);
    ASSERT_EQ(system->getListener(0, &l), AUD_OK);
    EXPECT_FALSE(l.moved);
    ASSERT_EQ(system->getListener(1, &l), AUD_OK);
    EXPECT_FALSE(l.moved);
    ASSERT_EQ(handle.set3DListenerAttributes(0, &there, nullptr, nullptr, nullptr), AUD_OK);
    ASSERT_EQ(system->getListener(0, &l), AUD_OK);
    EXPECT_FALSE(l.moved);
    // Right-handed coordinates flip the z of forward and up for the cross product.
    const AUD_VECTOR ahead {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(handle.set3DListenerAttributes(0, nullptr, nullptr, &ahead, &up), AUD_OK);
    ASSERT_EQ(system->getListener(0, &l), AUD_OK);
    // With z flipped, forward enters the product as (0, 0, -1), and (0, 1, 0) x (0, 0, -1) = (-1,
    // 0, 0).
    EXPECT_EQ(l.right.x, -1.0f);
    EXPECT_EQ(l.forward.z, 1.0f) << "stored as given";
}

}  // namespace
