/*
 * Checks the path from a source position to what a voice is told to play. A channel first takes
 * position and velocity, calculate3D turns them into distance gain, cone gain and Doppler factor,
 * and the voice's update3D then spreads the source over the speakers. The tests read the
 * intermediate factors from the channel and the final levels from the recording voice. The
 * listener starts at the origin, and the speaker layout is chosen in SetUp before anything is
 * panned. The pool that hands out level matrices is tested by itself at the end.
 */
#include "channel_object_fixture.h"

#include <cmath>

namespace {

using namespace AUD;

const unsigned int MODE_3D_SOFTWARE = ChannelReal::MODE_LOOP_OFF | ChannelReal::MODE_3D | 0x40;

class Channel3D : public ChannelObjectTest {
protected:
    // The mode is set on the sound before play, so channel 0 starts as a 3D channel; c can be
    // fetched only after that.
    void SetUp() override
    {
        ChannelObjectTest::SetUp();
        sound.mMode = MODE_3D_SOFTWARE;
        system.useStereoSpeakers();
        play(0, sound);
        c = channel(0);
    }
    // Places the source and runs one frame's 3D calculation.
    void placeAt(float x, float y, float z, const AUD_VECTOR* velocity = nullptr)
    {
        // A failed ASSERT leaves this helper but not the calling test, which goes on with the
        // values of the earlier placement.
        const AUD_VECTOR p {x, y, z};
        ASSERT_EQ(c->set3DAttributes(&p, velocity), AUD_OK);
        ASSERT_EQ(c->calculate3D(), AUD_OK);
    }

    // Pans a mono source at p and compares the eight levels its voice got.
    void expectMix(const AUD_VECTOR& p, const float (&expected)[8])
    {
        placeAt(p.x, p.y, p.z);
        // The voice is asked only after placeAt has run the channel's calculation; update3D then
        // sends the levels compared below.
        TrackVoice* v = voiceOf(0);
        ASSERT_EQ(v->update3D(), AUD_OK);
        for (int s = 0; s < 8; ++s)
            EXPECT_NEAR(v->mMixSent[s], expected[s], 1e-5f) << "speaker " << s << " at " << p.x << "," << p.z;
    }

    ObjectSound sound;
    ChannelI* c = nullptr;
};

// The callback is a plain function and can't capture, so it reports through this global. The start
// value -1 is no possible distance and would show that it was not called.
float g_callbackDistance = -1.0f;
float halfDistance(unsigned int, float distance)
{
    g_callbackDistance = distance;
    return 0.5f;
}

TEST_F(Channel3D, RolloffModelsTurnDistanceIntoGain)
{
    static const RolloffPoint curve[] = {{2, 1.0f, 0}, {10, 0.5f, 0}, {20, 0.0f, 0}};
    struct Case {
        unsigned int model;
        float min, max, rolloffScale, distance, gain;
    };
    // Between minimum and maximum, 0x100000 gives min / (min + (distance - min) * scale), so 1 /
    // (1 + 9 * 2) = 1/19, and distances are limited to that range. 0x200000 falls linearly, (11 -
    // 6) / 10 = 0.5, and 0x400000 squares that. The custom curve interpolates between its points,
    // 0.75 at 6, and ignores the maximum: at 25 it gives 0, not the value at 11.
    const Case cases[] = {
        {0, 1, 1000, 1, 10, 0.1f},
        {0, 1, 1000, 1, 5000, 0.001f},
        {0, 1, 1000, 1, 0.5f, 1.0f},
        {0x100000, 1, 1000, 2, 10, 1.0f / 19.0f},
        {0x200000, 1, 11, 1, 6, 0.5f},
        {0x200000, 1, 11, 1, 20, 0.0f},
        {0x400000, 1, 11, 1, 6, 0.25f},
        {0x4000000, 1, 11, 1, 6, 0.75f},
        {0x4000000, 1, 11, 1, 25, 0.0f},
        {0x4000000, 1, 11, 1, 1, 1.0f},
    };
    sound.m3D.rolloff = curve;
    sound.m3D.rolloffCount = 3;
    // Channel 0 was started in SetUp without the curve, so a second channel is started now that
    // the sound has one.
    play(1, sound);
    ChannelI* custom = channel(1);
    for (const Case& k : cases) {
        ChannelI* target = k.model == 0x4000000 ? custom : c;
        system.set3D(1.0f, 1.0f, k.rolloffScale);
        // A table entry of 0 stands for the default model and is passed as 0x100000.
        ASSERT_EQ(target->setMode(k.model ? k.model : 0x100000), AUD_OK);
        target->set3DMinMaxDistance(k.min, k.max);
        const AUD_VECTOR p {0, 0, k.distance};
        target->set3DAttributes(&p, nullptr);
        // Raised by hand, so that the calculation doesn't depend on whether one of the setters
        // noticed a change.
        target->mFlags |= ChannelI::FLAG_3D_CHANGED;
        ASSERT_EQ(target->calculate3D(), AUD_OK);
        EXPECT_NEAR(target->mDistanceGain, k.gain, 1e-6f)
            << "model " << std::hex << k.model << std::dec << " distance " << k.distance;
        EXPECT_FLOAT_EQ(target->getDistance(), k.distance);
    }
    system.set3DRolloffCallback(halfDistance);
    // Sides of 3 and 4 give a distance of exactly 5, which the callback must receive.
    placeAt(0, 3, 4);
    EXPECT_EQ(c->mDistanceGain, 0.5f) << "the host's curve wins";
    EXPECT_FLOAT_EQ(g_callbackDistance, 5.0f);
    system.set3DRolloffCallback(nullptr);
}

TEST_F(Channel3D, ConeGainByAngleBetweenOrientationAndListener)
{
    // Full gain up to 90 degrees and 0.2 from 270 on, with a linear change between. Angles are
    // full cone widths, twice the angle off the axis, so a source seen from the side is at 180:
    // (180 - 90) / (270 - 90) = 0.5, and the gain is 0.6.
    ASSERT_EQ(c->set3DConeSettings(90.0f, 270.0f, 0.2f), AUD_OK);
    struct Case {
        AUD_VECTOR orientation;
        float gain;
    };
    const Case cases[] = {
        {{0, 0, -1}, 1.0f},  // facing the listener: angle 0
        {{0, 0, 1}, 0.2f},  // facing away: angle 360
        {{1, 0, 0}, 0.5f * 1.0f + 0.5f * 0.2f},  // side on: angle 180, half way
    };
    for (const Case& k : cases) {
        ASSERT_EQ(c->set3DConeOrientation(&k.orientation), AUD_OK);
        placeAt(0, 0, 10);
        EXPECT_NEAR(c->mConeGain, k.gain, 1e-5f) << k.orientation.x << "," << k.orientation.z;
    }
    // The source is still side on, so only the full 360 degree setting can bring the gain back to
    // 1.
    ASSERT_EQ(c->set3DConeSettings(360.0f, 360.0f, 0.2f), AUD_OK);
    placeAt(0, 0, 11);
    EXPECT_EQ(c->mConeGain, 1.0f) << "no cone";
}

TEST_F(Channel3D, DopplerFromTheRelativeSpeedWithOneListenerOnly)
{
    // Moving away at 34 against a sound speed of 340 gives (340 - 34) / 340 = 0.9. Approaching at
    // 1000 raises the factor above 1, and receding faster than sound would make it negative, which
    // the floor prevents.
    const AUD_VECTOR away {0, 0, 34};
    placeAt(0, 0, 10, &away);
    EXPECT_FLOAT_EQ(c->mDopplerFactor, 0.9f);
    system.set3D(1.0f, 2.0f, 1.0f);
    placeAt(0, 0, 12, &away);
    EXPECT_FLOAT_EQ(c->mDopplerFactor, (680.0f - 34.0f) / 680.0f) << "the distance factor scales sound speed";
    // With two listeners there is no single relative speed, so the factor stays at 1.
    system.setListeners(2);
    placeAt(0, 0, 14, &away);
    EXPECT_EQ(c->mDopplerFactor, 1.0f);
    system.setListeners(1);
    const AUD_VECTOR fast {0, 0, -1000};
    system.set3D(1.0f, 1.0f, 1.0f);
    placeAt(0, 0, 15, &fast);
    EXPECT_FLOAT_EQ(c->mDopplerFactor, (340.0f + 1000.0f) / 340.0f);
    const AUD_VECTOR receding {0, 0, 1000};
    placeAt(0, 0, 16, &receding);
    EXPECT_FLOAT_EQ(c->mDopplerFactor, 0.000001f) << "never below the floor";
}

TEST_F(Channel3D, GainsAreRecomputedOnlyWhenTheChannelOrAListenerMoved)
{
    placeAt(0, 0, 10);
    ASSERT_EQ(c->update(0, false), AUD_OK);
    EXPECT_FALSE(c->mFlags & ChannelI::FLAG_3D_CHANGED) << "cleared once the audibility was updated";
    // Writes the position without setting moved. The next update keeps the old gain of 0.1, so
    // code that moves a listener has to raise the flag too.
    system.listener(0).position = AUD_VECTOR {0, 0, 9};
    ASSERT_EQ(c->update(16, false), AUD_OK);
    EXPECT_FLOAT_EQ(c->mDistanceGain, 0.1f) << "the listener did not report a move";
    system.listener(0).moved = true;
    ASSERT_EQ(c->update(16, false), AUD_OK);
    // Once the move is reported, the distance is 10 - 9 = 1, the minimum distance, and the gain is
    // full.
    EXPECT_FLOAT_EQ(c->mDistanceGain, 1.0f);
    EXPECT_FLOAT_EQ(c->getDistance(), 1.0f);
}

TEST_F(Channel3D, StereoPanningByDirection)
{
    const float h = std::sqrt(2.0f) / 2.0f;
    struct Case {
        AUD_VECTOR position;
        float left, right, angle;
    };
    // The squares of left and right add up to 1 for each direction, so loudness holds as the
    // source moves round. Ahead and behind give the same levels in stereo and differ only in the
    // angle.
    const Case cases[] = {
        {{10, 0, 0}, 0.0f, 1.0f, 90.0f}, {{-10, 0, 0}, 1.0f, 0.0f, 90.0f}, {{0, 0, 10}, h, h, 0.0f},
        {{0, 0, -10}, h, h, 180.0f}, {{0, 0, 0}, h, h, 90.0f},  // at the listener: sqrt(2) / K on every active speaker
    };
    TrackVoice* v = voiceOf(0);
    for (const Case& k : cases) {
        // Inactive speakers get nothing; the LFE takes the channel's own mix level.
        expectMix(k.position, {k.left, k.right, 0, 1, 0, 0, 0, 0});
        EXPECT_NEAR(v->getAngle(), k.angle, 1e-3f);
    }
    c->setVolume(0.7f, false);
    v->update3D();
    EXPECT_FLOAT_EQ(v->mVolumeSent, 0.7f);
    EXPECT_FLOAT_EQ(v->mFrequencySent, 44100.0f);

    // A right vector of length 3 is not a unit vector, so update3D refuses the listener.
    system.listener(0).right = AUD_VECTOR {3, 0, 0};
    placeAt(10, 0, 0);
    // Taken after placeAt, so that only the refused update3D could raise the count.
    const int before = v->mMixCalls;
    EXPECT_EQ(v->update3D(), AUD_ERR_INVALID_VECTOR);
    EXPECT_EQ(v->mMixCalls, before) << "a bad listener changes nothing";
}

TEST_F(Channel3D, MultichannelSourcesGetALevelRowPerSpeaker)
{
    ObjectSound stereo;
    stereo.mChannels = 2;
    stereo.mMode = MODE_3D_SOFTWARE;
    play(1, stereo);
    TrackVoice* v = voiceOf(1);
    const AUD_VECTOR right {10, 0, 0};
    channel(1)->set3DAttributes(&right, nullptr);
    // Drops rows sent while the channel was started, so the two counted below come from this
    // update.
    v->mLevelRows.clear();
    ASSERT_EQ(v->update3D(), AUD_OK);
    ASSERT_EQ(v->mLevelRows.size(), 2u);
    // One row per speaker with one level per source channel: a source to the right leaves the left
    // speaker silent and sends both its channels in full to the right one.
    EXPECT_EQ(v->mLevelRows[0].second, (std::vector<float> {0.0f, 0.0f}));
    EXPECT_EQ(v->mLevelRows[1].second, (std::vector<float> {1.0f, 1.0f}));
    // The sound is local to this test, so the channel must let go of it before it is destroyed.
    channel(1)->stop();
}

class Channel3DQuad : public Channel3D {
protected:
    void SetUp() override
    {
        Channel3D::SetUp();
        // Must follow the base SetUp, which selects the stereo speakers.
        system.useQuadSpeakers();
    }
    DSPSettings settings() const override
    {
        DSPSettings s = ChannelObjectTest::settings();
        s.speakerMode = 3;
        s.outputChannels = 4;
        return s;
    }
};

TEST_F(Channel3DQuad, NeighbouringSpeakersShareTheSourceByDirection)
{
    const float h = std::sqrt(2.0f) / 2.0f;
    const float q = std::sqrt(2.0f) / 4.0f;  // sqrt(2) / K at the listener
    const float lfe[8] = {0, 0, 0, 0.5f, 0, 0, 0, 0};
    // Only the entry at index 3 has an effect here: the zeros for the other speakers don't mute
    // the panned levels.
    ASSERT_EQ(c->setSpeakerMix(lfe, true), AUD_OK);
    expectMix({10, 0, 0}, {0, h, 0, 0.5f, 0, h, 0, 0});
    // A source midway between two speakers gives each sqrt(1/2), and one exactly in a speaker's
    // direction goes wholly to that speaker. Indexes 0 and 1 are the front pair, 4 and 5 the rear
    // pair.
    expectMix({0, 0, 10}, {h, h, 0, 0.5f, 0, 0, 0, 0});
    expectMix({-10, 0, 10}, {1, 0, 0, 0.5f, 0, 0, 0, 0});
    expectMix({10, 0, -10}, {0, 0, 0, 0.5f, 0, 1, 0, 0});
    expectMix({-10, 0, 0}, {h, 0, 0, 0.5f, h, 0, 0, 0});
    expectMix({0, 0, 0}, {q, q, 0, 0.5f, q, q, 0, 0});
}

TEST(SpeakerLevelsPool, RecyclesZeroedMatricesAndRefusesWhenFull)
{
    SpeakerLevelsPool pool;
    float* matrix = nullptr;
    EXPECT_EQ(pool.alloc(&matrix), AUD_ERR_INTERNAL) << "no channels, no entries";
    // Makes room for two matrices of 2 * 3 = 6 levels, so a third request fails until one is
    // returned.
    pool.configure(2, 2, 3);
    float *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(pool.alloc(&a), AUD_OK);
    ASSERT_EQ(pool.alloc(&b), AUD_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.alloc(&c), AUD_ERR_INTERNAL);
    // Fills the matrix with values that must be gone when it is handed out again.
    for (int i = 0; i < 6; ++i)
        a[i] = 0.5f;
    float stranger = 0.0f;
    // Returning an unknown pointer is reported as success, so the result of free doesn't show
    // whether anything was released.
    EXPECT_EQ(pool.free(&stranger), AUD_OK);
    EXPECT_EQ(pool.alloc(&c), AUD_ERR_INTERNAL) << "a matrix the pool does not hold frees nothing";
    EXPECT_EQ(pool.free(a), AUD_OK);
    ASSERT_EQ(pool.alloc(&c), AUD_OK);
    EXPECT_EQ(c, a);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c[i], 0.0f) << "zeroed again";
    // Succeeds although two matrices are still handed out; their pointers must not be used after
    // this.
    EXPECT_EQ(pool.release(), AUD_OK);
}

}  // namespace
