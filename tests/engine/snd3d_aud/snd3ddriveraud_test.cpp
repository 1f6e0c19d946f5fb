// The audio-library driver under the sound layer: start-up and release,
// the per-frame update with the other-audio check, listeners and the tree
// of channel groups with their fades.

#include "audio/channels/aud_channelgroup.h"
#include "audio/channels/aud_channelgroupi.h"
#include "tests/engine/snd3d_aud/snd3daudfixture.h"

namespace {

// Reads the volume the library really holds, which differs from Group::volume while a group is
// muted. An unknown id or a stale handle gives -1, which no volume expected in these tests equals.
float libraryVolume(snd3dDriverAUD* d, int id)
{
    snd3dDriverAUD::Group* g = d->group(id);
    AUD::ChannelGroupI* group = nullptr;
    if (!g || AUD::ChannelGroupI::validate(g->group, &group) != AUD_OK)
        return -1.0f;
    return group->getVolume();
}

}  // namespace

TEST_F(snd3dAudFixture, StartsTheLibraryAndBuildsTheLayersGroups)
{
    ASSERT_EQ(1, start());
    snd3dDriverAUD* d = driver();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(d, snd3dDriverAUD::current());
    EXPECT_NE(nullptr, d->system().address());
    EXPECT_GT(d->getOutputRate(), 0);
    EXPECT_TRUE(logged("AUD::System_Create(): Success")) << log.plain;
    EXPECT_TRUE(logged("AUD::System::init(): Success")) << log.plain;
    EXPECT_TRUE(logged("Output Sample Rate:   " + std::to_string(d->getOutputRate())));

    EXPECT_EQ(snd3dSubsystem::s_groupMusic, snd3dSubsystem::findGroup("music"));
    EXPECT_EQ(snd3dSubsystem::s_groupMusic, snd3dSubsystem::findGroup("Music")) << "names match ignoring case";
    EXPECT_EQ(snd3dSubsystem::s_groupAmbient, snd3dSubsystem::findGroup("ambient"));
    EXPECT_EQ(-1, snd3dSubsystem::findGroup("voices"));
    EXPECT_EQ(1, layer->step(1.0f / 60.0f));

    // Stopped by hand, since the release and its log line can only be checked while the test still
    // runs.
    stop();
    EXPECT_EQ(nullptr, snd3dDriverAUD::current());
    EXPECT_TRUE(logged("AUD::System::release(): Success"));
}

TEST_F(snd3dAudFixture, GroupsRefuseDotsAndDuplicatesAndResolveDottedPaths)
{
    ASSERT_EQ(1, start());
    snd3dDriverAUD* d = driver();
    const int effects = snd3dSubsystem::s_groupEffects;

    // The dot separates the parts of a path in findGroup(), so a name that contains one could not
    // be told from a nested group.
    EXPECT_EQ(-1, d->createGroup("a.b", effects));
    EXPECT_EQ(-1, d->createGroup("MUSIC", snd3dSubsystem::s_groupMaster)) << "duplicate ignoring case";
    EXPECT_EQ(-1, d->createGroup("orphan", 999));

    const int x = d->createGroup("x", effects);
    ASSERT_NE(-1, x);
    const int y = d->createGroup("y", x);
    ASSERT_NE(-1, y);
    EXPECT_EQ(x, d->findGroup("effects.x"));
    EXPECT_EQ(y, d->findGroup("Effects.X.y"));
    EXPECT_EQ(-1, d->findGroup("effects.z"));
    // A path that goes on below the last existing group must fail as a whole, not return the
    // deepest group it reached.
    EXPECT_EQ(-1, d->findGroup("effects.x.y.z"));

    // More groups than one pool block; freed ids come back last.
    int made[12];
    for (int i = 0; i < 12; ++i) {
        made[i] = d->createGroup(("g" + std::to_string(i)).c_str(), snd3dSubsystem::s_groupAmbient);
        ASSERT_NE(-1, made[i]);
    }
    EXPECT_EQ(made[11], d->findGroup("ambient.g11"));
    // The child goes before its parent, so y is not left below a group that is gone.
    d->destroyGroup(y);
    d->destroyGroup(x);
    EXPECT_EQ(nullptr, d->group(x));
    EXPECT_EQ(-1, d->findGroup("effects.x"));
    d->destroyGroup(x);  // freed ids are ignored
    d->setGroupVolume(x, 0.5f, 0.0f);
    // The lookup still walks the tree correctly after two groups were taken out of it.
    EXPECT_EQ(made[5], d->findGroup("ambient.g5"));
    for (int id : made)
        d->destroyGroup(id);
}

TEST_F(snd3dAudFixture, GroupVolumesFadeWithFrameTimeAndMutingHoldsTheFade)
{
    ASSERT_EQ(1, start());
    snd3dDriverAUD* d = driver();
    const int music = snd3dSubsystem::s_groupMusic;

    // From 1.0 to 0 in two seconds is 0.5 per second, so each update of half a second takes 0.25
    // off. The fifth update checks that the volume stays at 0 and does not go below it.
    d->setGroupVolume(music, 0.0f, 2.0f);
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
    for (float v : expected) {
        ASSERT_EQ(1, d->update(0.5f));
        EXPECT_FLOAT_EQ(v, d->group(music)->volume);
        EXPECT_FLOAT_EQ(v, libraryVolume(d, music));
    }
    EXPECT_EQ(0.0f, d->group(music)->fadeRate);

    // The fade starts from 0 and gains 1.0 per second, so 0.25 s brings the stored volume to 0.25
    // while the library stays at 0 until the mute is lifted.
    d->setGroupVolume(music, 1.0f, 1.0f);
    d->setGroupMute(music, 1);
    EXPECT_FLOAT_EQ(0.0f, libraryVolume(d, music));
    d->update(0.25f);
    EXPECT_FLOAT_EQ(0.25f, d->group(music)->volume) << "a muted group keeps fading";
    EXPECT_FLOAT_EQ(0.0f, libraryVolume(d, music));
    d->setGroupMute(music, 0);
    EXPECT_FLOAT_EQ(0.25f, libraryVolume(d, music));

    d->setGroupVolume(music, 0.6f, 0.0f);
    EXPECT_FLOAT_EQ(0.6f, libraryVolume(d, music)) << "no fade: at once";
}

TEST_F(snd3dAudFixture, OtherAudioMutesTheMusicAtTheNextUpdate)
{
    // Posted before start(), so that the driver finds the other audio already running when it
    // comes up.
    pau::AudioSession::postOtherAudio(true);
    ASSERT_EQ(1, start());
    snd3dDriverAUD* d = driver();
    const int music = snd3dSubsystem::s_groupMusic;
    EXPECT_TRUE(d->group(music)->muted) << "the start-up check";

    pau::AudioSession::postOtherAudio(false);
    // No time passes in this update, which shows that the check for other audio does not depend on
    // the frame time.
    d->update(0.0f);
    EXPECT_FALSE(d->group(music)->muted);
    EXPECT_FLOAT_EQ(1.0f, libraryVolume(d, music));

    pau::AudioSession::postOtherAudio(true);
    d->update(0.0f);
    EXPECT_TRUE(d->group(music)->muted);
    EXPECT_FLOAT_EQ(0.0f, libraryVolume(d, music));
    EXPECT_FALSE(d->group(snd3dSubsystem::s_groupEffects)->muted);
}

TEST_F(snd3dAudFixture, ListenersTakeFourSlotsAndFollowTheirMatrices)
{
    ASSERT_EQ(1, start());
    snd3dDriverAUD* d = driver();
    int slots[4];
    for (int& s : slots) {
        s = d->createListener();
        ASSERT_NE(-1, s);
    }
    EXPECT_EQ(-1, d->createListener());

    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A null matrix leaves the slot taken but not attached, and listenerCount() counts attached
    // listeners only.
    d->attachListener(slots[0], nullptr);
    EXPECT_EQ(0, d->listenerCount());
    d->attachListener(slots[0], matrix);
    d->attachListener(slots[1], matrix);
    EXPECT_EQ(2, d->listenerCount());
    matrix[12] = 2.0f;
    d->updateListener(slots[0], 0.5f);
    d->updateListener(slots[2], 0.5f);  // not attached: ignored
    // Failed library calls are logged with the function's name, so its absence means that the
    // update raised no error.
    EXPECT_FALSE(logged("set3DListenerAttributes")) << log.plain;

    d->destroyListener(slots[1]);
    EXPECT_EQ(1, d->listenerCount());
    EXPECT_EQ(slots[1], d->createListener()) << "the freed slot is taken again";
    d->destroyListener(slots[2]);  // never attached
    EXPECT_EQ(1, d->listenerCount());
}

TEST_F(snd3dAudFixture, ResultTextsComeFromTheLibraryTable)
{
    EXPECT_STREQ("No errors.", snd3dDriverAUD::resultText(0));
    EXPECT_STREQ("Error creating hardware sound buffer. ", snd3dDriverAUD::resultText(56));
    // Codes past either end of the table, here 96 and -1, must give the fallback text.
    EXPECT_STREQ("Unknown error.", snd3dDriverAUD::resultText(96));
    EXPECT_STREQ("Unknown error.", snd3dDriverAUD::resultText(-1));
    // The code is turned into its text and logged behind the name of the call, which is the form
    // the other tests search the log for.
    snd3dDriverAUD::check("AUD::System::update()", 37);
    EXPECT_TRUE(logged("AUD::System::update(): An invalid parameter was passed to this function. "));
}

TEST_F(snd3dAudFixture, DisabledSoundStartsNoLibrary)
{
    // Switched off before start(), which must then answer 0 and leave no current driver. The
    // checks are EXPECT and not ASSERT, so the test always reaches the line that switches sound on
    // again.
    soundPrefs().enable = false;
    EXPECT_EQ(0, start());
    EXPECT_EQ(nullptr, snd3dDriverAUD::current());
    EXPECT_EQ(-1, snd3dSubsystem::findGroup("music"));
    soundPrefs().enable = true;
}
