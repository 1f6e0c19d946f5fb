/*
 * Runs the sound layer against the recording driver and checks start-up, groups, channel lifetime
 * and shutdown. A test starts the layer, acts through the static calls of snd3dSubsystem, and then
 * compares the journal of driver calls, the live-object counts and the factory's reference counts.
 * Channels reach their sound by handle, and each one holds a reference until it is deleted. Many
 * tests clear the journal after start(), because start-up writes its own lines there.
 */
#include "engine/snd3d/snd3dsubsystem.h"

#include <cmath>
#include <limits>

#include "engine/platform/preferences.h"
#include "engine/snd3d/snd3dsoundfactory.h"
#include "tests/engine/snd3d/snd3dfixture.h"

namespace {

using snd3dSubsystemTest = snd3dFixture;

TEST_F(snd3dSubsystemTest, StartUpBindsTheDriverAndBuildsTheGroupTree)
{
    ASSERT_EQ(1, start());
    // The root group has an empty name and parent -1. It gets id 0, which its three children then
    // name as their parent, so it has to be created first.
    const std::vector<std::string> expected = {"init", "createGroup '' -1", "createGroup 'music' 0",
        "createGroup 'effects' 0", "createGroup 'ambient' 0", "checkAudioSession"};
    EXPECT_EQ(expected, recording().calls);
    EXPECT_EQ(0, snd3dSubsystem::s_groupMaster);
    EXPECT_EQ(1, snd3dSubsystem::s_groupMusic);
    EXPECT_EQ(2, snd3dSubsystem::s_groupEffects);
    EXPECT_EQ(3, snd3dSubsystem::s_groupAmbient);
    EXPECT_EQ(layer, snd3dSubsystem::instance());
    EXPECT_EQ(256, recording().sounds) << "every sound object is made up front";
}

TEST_F(snd3dSubsystemTest, StartUpReportsTheAudioSessionCheck)
{
    recording().sessionResult = 0;
    EXPECT_EQ(0, start());
    EXPECT_NE(nullptr, snd3dSubsystem::driver()) << "the driver stays: only the session check failed";
}

TEST_F(snd3dSubsystemTest, SoundDisabledInThePreferencesStartsNothing)
{
    // SetUp left enable on, so finding it off below proves that the value came from this file.
    ASSERT_TRUE(world.write("game.prefs.gvf", "Sound\r\n{\r\n   Enable = false\r\n}\r\n"));
    ASSERT_EQ(1, Preferences::open(world.path("game.prefs.gvf").c_str(), 0));
    ASSERT_EQ(1, Preferences::load(1));
    Preferences::close();
    ASSERT_FALSE(soundPrefs().enable);
    const int32_t boom = soundFile("boom.wav");

    EXPECT_EQ(0, start());
    EXPECT_NE(std::string::npos, log.plain.find("snd3dSubsystem::_initialize(): Sound is disabled in preferences."))
        << log.plain;
    EXPECT_EQ(0, recording().drivers);
    EXPECT_EQ(-1, snd3dSubsystem::findGroup("music"));
    EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(boom, snd3dSubsystem::s_groupEffects));
    // With no driver running, group calls are dropped quietly: the journal must stay empty, and
    // step() still returns 1.
    snd3dSubsystem::setGroupVolume(0, 0.5f, 0.0f);
    snd3dSubsystem::setGroupMute(0, 1);
    EXPECT_TRUE(recording().calls.empty());
    EXPECT_EQ(1, layer->step(0.1f));
}

TEST_F(snd3dSubsystemTest, FailedStartUpLeavesNothingBehind)
{
    struct Case {
        const char* what;
        bool entryPoints;
        bool failDriver;
        int initResult;
        const char* logged;
    };
    // The rows fail one stage later each time: no entry points, then no driver object, then a
    // driver whose init() returns 0. A null message means that the log is not checked for that
    // row.
    const Case cases[] = {
        {"no driver library", false, false, 1, "Driver module 'snd3d_aud' has no entry points."},
        {"no driver", true, true, 1, "Failed to create the sound driver."},
        {"init fails", true, false, 0, nullptr},
    };
    const int32_t boom = soundFile("boom.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Journal, knobs and log start clean for each row, otherwise a message or object count
        // from the row before could decide this one.
        recording().reset();
        log.clear();
        snd3dDriverModule::setEntryPoints(c.entryPoints ? &recordingEntryPoints() : nullptr);
        recording().failDriver = c.failDriver;
        recording().initResult = c.initResult;

        EXPECT_EQ(0, start());
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.plain.find(c.logged)) << log.plain;
        }
        EXPECT_EQ(0, recording().drivers);
        EXPECT_EQ(0, recording().sounds);
        EXPECT_EQ(nullptr, snd3dSubsystem::driver());
        EXPECT_EQ(nullptr, snd3dSubsystem::soundFactory());
        EXPECT_EQ(-1, snd3dSubsystem::s_groupMaster);
        EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(boom, 0));
        // Just this row gets as far as calling init(), so here the driver must also be told to
        // release.
        if (c.initResult == 0) {
            EXPECT_TRUE(recording().has("release")) << "a half-started library is stopped";
        }
        // start() overwrites the layer pointer, so the failed layer has to be freed before the
        // next row.
        stop();
    }
}

TEST_F(snd3dSubsystemTest, FindGroupNeedsAPath)
{
    ASSERT_EQ(1, start());
    recording().calls.clear();
    EXPECT_EQ(-1, snd3dSubsystem::findGroup(nullptr));
    EXPECT_EQ(-1, snd3dSubsystem::findGroup(""));
    EXPECT_TRUE(recording().calls.empty()) << "the driver is not asked";
    EXPECT_EQ(snd3dSubsystem::s_groupMusic, snd3dSubsystem::findGroup("music"));
    // Case does not matter in the name: 'Effects' gives the id of the group created as 'effects'.
    EXPECT_EQ(snd3dSubsystem::s_groupEffects, snd3dSubsystem::findGroup("Effects"));
    EXPECT_EQ(-1, snd3dSubsystem::findGroup("music.x"));
}

TEST_F(snd3dSubsystemTest, GroupVolumeAndMuteReachTheDriverWithinRange)
{
    ASSERT_EQ(1, start());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float volume, fade;
        const char* sent;
    };
    // The text sent is group id, volume, fade. Volume is clamped to 0..1 and NaN becomes 0, so 1.5
    // goes out as 1 and -0.2 as 0. A negative, NaN or infinite fade goes out as 0, an immediate
    // change.
    const Case cases[] = {
        {0.5f, 2.0f, "setGroupVolume 1 0.5 2"},
        {0.0f, 0.5f, "setGroupVolume 1 0 0.5"},
        {1.5f, 0.0f, "setGroupVolume 1 1 0"},
        {-0.2f, 1.0f, "setGroupVolume 1 0 1"},
        {nan, 1.0f, "setGroupVolume 1 0 1"},
        {0.25f, -1.0f, "setGroupVolume 1 0.25 0"},
        {0.25f, nan, "setGroupVolume 1 0.25 0"},
        {0.25f, inf, "setGroupVolume 1 0.25 0"},
    };
    for (const Case& c : cases) {
        recording().calls.clear();
        snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, c.volume, c.fade);
        // Exactly one driver call per request; this has to stop the test on failure because the
        // next line indexes the journal.
        ASSERT_EQ(1u, recording().calls.size());
        EXPECT_EQ(c.sent, recording().calls[0]) << c.volume << " over " << c.fade;
    }
    recording().calls.clear();
    snd3dSubsystem::setGroupMute(snd3dSubsystem::s_groupMaster, 1);
    snd3dSubsystem::setGroupMute(snd3dSubsystem::s_groupMaster, 0);
    EXPECT_EQ((std::vector<std::string> {"setGroupMute 0 1", "setGroupMute 0 0"}), recording().calls);
}

TEST_F(snd3dSubsystemTest, SoundsAreLoadedOnceAndSharedByPath)
{
    ASSERT_EQ(1, start());
    const int32_t boom = soundFile("sounds/boom.wav");
    const int32_t ping = soundFile("sounds/ping.wav");
    snd3dSoundFactory* factory = snd3dSubsystem::soundFactory();

    // The same file in two groups: the group belongs to the channel, so a and b can share one
    // loaded sound and still play in different groups.
    snd3dChannel* a = snd3dSubsystem::createChannel(boom, snd3dSubsystem::s_groupEffects);
    snd3dChannel* b = snd3dSubsystem::createChannel(boom, snd3dSubsystem::s_groupMusic);
    snd3dChannel* c = snd3dSubsystem::createChannel(ping, snd3dSubsystem::s_groupEffects);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(1, recording().count("load sounds/boom.wav"));
    EXPECT_EQ(a->soundHandle(), b->soundHandle());
    EXPECT_NE(a->soundHandle(), c->soundHandle());
    // Two channels on one sound make two references, though the file was loaded once.
    EXPECT_EQ(2, factory->refCount(a->soundHandle()));
    ASSERT_NE(nullptr, a->sound());
    EXPECT_EQ(a->sound(), b->sound());
    EXPECT_STREQ("sounds/boom.wav", a->sound()->name);
    EXPECT_EQ(snd3dSubsystem::s_groupMusic, b->group());
    EXPECT_FALSE(recorded(a)->playing) << "a new channel starts stopped";
    EXPECT_EQ(1, a->play());

    // Kept aside because a is gone after the next line, and the count must still be read by
    // handle.
    const int32_t handle = a->soundHandle();
    snd3dSubsystem::deleteChannel(a);
    EXPECT_EQ(1, factory->refCount(handle));
    snd3dSubsystem::deleteChannel(b);
    EXPECT_EQ(0, factory->refCount(handle));
    snd3dSubsystem::deleteChannel(c);
    snd3dSubsystem::deleteChannel(nullptr);
    EXPECT_EQ(0, recording().channels);
}

TEST_F(snd3dSubsystemTest, ChannelsThatCannotBeMadeHoldNoSound)
{
    ASSERT_EQ(1, start());
    const int32_t boom = soundFile("boom.wav");
    // The path is registered but no file is written, so this id is valid and the failure comes
    // from loading.
    const int32_t missing = registered("sounds/none.wav");
    snd3dSoundFactory* factory = snd3dSubsystem::soundFactory();

    EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(-1, 0));
    EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(9999, 0)) << "an id without a path";
    EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(missing, 0));
    EXPECT_NE(std::string::npos, log.plain.find("Failed to load asset: 'sounds/none.wav'")) << log.plain;

    // The driver cannot make the channel: the reference taken for it goes back.
    recording().failChannels = true;
    EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(boom, 0));
    recording().failChannels = false;
    snd3dChannel* channel = snd3dSubsystem::createChannel(boom, 0);
    ASSERT_NE(nullptr, channel);
    // Had the failed attempt kept its reference, the count would be 2 here.
    EXPECT_EQ(1, factory->refCount(channel->soundHandle()));
    snd3dSubsystem::deleteChannel(channel);
}

TEST_F(snd3dSubsystemTest, FinishedFireAndForgetChannelsGoAtTheNextFrame)
{
    ASSERT_EQ(1, start());
    const int32_t boom = soundFile("boom.wav");
    snd3dSoundFactory* factory = snd3dSubsystem::soundFactory();
    snd3dChannel* ended = snd3dSubsystem::createChannel(boom, snd3dSubsystem::s_groupEffects);
    snd3dChannel* still = snd3dSubsystem::createChannel(boom, snd3dSubsystem::s_groupEffects);
    ASSERT_TRUE(ended && still);
    const int32_t handle = still->soundHandle();
    ASSERT_EQ(1, ended->play());
    ASSERT_EQ(1, still->play());
    still->setVolume(0.0f, 1.0f);
    // playAndRelease() returns how many channels the layer now holds for release, so null leaves
    // the answer at 2.
    EXPECT_EQ(1, snd3dSubsystem::playAndRelease(ended));
    EXPECT_EQ(2, snd3dSubsystem::playAndRelease(still));
    EXPECT_EQ(2, snd3dSubsystem::playAndRelease(nullptr));

    recording().calls.clear();
    // isFinished() of a recording channel just reads this flag, so clearing it is how a sound ends
    // here.
    recorded(ended)->playing = false;  // its sound ran out
    EXPECT_EQ(1, layer->step(0.25f));
    EXPECT_EQ(1u, layer->fireAndForgetCount());
    EXPECT_EQ(1, recording().channels);
    EXPECT_EQ(1, factory->refCount(handle)) << "the ended channel gave its reference back";
    EXPECT_EQ(std::vector<float> {0.25f}, recorded(still)->updates) << "the frame's other channels still update";
    // The fade set above runs from 1 to 0 in one second, so a frame of 0.25 s takes it to 0.75.
    EXPECT_FLOAT_EQ(0.75f, still->volume());
    EXPECT_EQ((std::vector<std::string> {"~channel " + std::to_string(handle), "update 0.25"}), recording().calls)
        << "the driver updates after the channels";

    recorded(still)->playing = false;
    layer->step(0.25f);
    EXPECT_EQ(0u, layer->fireAndForgetCount());
    EXPECT_EQ(0, recording().channels);
    EXPECT_EQ(0, factory->refCount(handle));
}

TEST_F(snd3dSubsystemTest, AHandedOverChannelIsDeletedOnce)
{
    ASSERT_EQ(1, start());
    const int32_t boom = soundFile("boom.wav");
    snd3dChannel* twice = snd3dSubsystem::createChannel(boom, 0);
    snd3dChannel* taken = snd3dSubsystem::createChannel(boom, 0);
    ASSERT_TRUE(twice && taken);
    twice->play();
    taken->play();
    EXPECT_EQ(1, snd3dSubsystem::playAndRelease(twice));
    // The count staying at 1 shows that the pointer was not listed a second time, which would lead
    // to a second delete later.
    EXPECT_EQ(1, snd3dSubsystem::playAndRelease(twice)) << "handed over once only";
    EXPECT_EQ(2, snd3dSubsystem::playAndRelease(taken));
    // Its owner deletes it after all: the list must not keep it.
    snd3dSubsystem::deleteChannel(taken);
    // deleteChannel() also takes the channel off the list; a pointer left there would be used
    // after its delete by the next step().
    EXPECT_EQ(1u, layer->fireAndForgetCount());

    recorded(twice)->playing = false;
    layer->step(0.1f);
    // The second step would meet any entry that the first left behind. Two '~channel' lines in
    // total mean one delete for each of the two channels.
    layer->step(0.1f);
    EXPECT_EQ(0u, layer->fireAndForgetCount());
    EXPECT_EQ(0, recording().channels);
    EXPECT_EQ(2, recording().count("~channel"));
}

TEST_F(snd3dSubsystemTest, ShutDownTakesEverythingDownInOrder)
{
    ASSERT_EQ(1, start());
    const int32_t boom = soundFile("boom.wav");
    snd3dChannel* channel = snd3dSubsystem::createChannel(boom, snd3dSubsystem::s_groupEffects);
    ASSERT_NE(nullptr, channel);
    channel->play();
    snd3dSubsystem::playAndRelease(channel);
    // Built before shutdown, which deletes this handed-over channel.
    const std::string deleted = "~channel " + std::to_string(channel->soundHandle());
    recording().calls.clear();

    EXPECT_EQ(1, layer->shutdown());
    // Users go before what they use: the channel before its group and sound, child groups 1 to 3
    // before their parent 0, the sound before the library is released, and the driver object last.
    // The sound is unloaded here and not when its last channel goes.
    const std::vector<std::string> expected = {deleted, "destroyGroup 1", "destroyGroup 2", "destroyGroup 3",
        "destroyGroup 0", "unload boom.wav", "release", "~driver"};
    EXPECT_EQ(expected, recording().calls);
    EXPECT_EQ(0, recording().sounds);
    EXPECT_EQ(0, recording().drivers);
    EXPECT_EQ(nullptr, snd3dSubsystem::instance());
    // The static ids outlive the layer, so they must return to -1 or a later call could name a
    // group that no longer exists.
    for (int32_t id : {snd3dSubsystem::s_groupMaster, snd3dSubsystem::s_groupMusic, snd3dSubsystem::s_groupEffects,
             snd3dSubsystem::s_groupAmbient})
        EXPECT_EQ(-1, id) << "no stale group ids";
    EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(boom, 0));
    EXPECT_EQ(-1, snd3dSubsystem::findGroup("music"));
}

TEST_F(snd3dSubsystemTest, AChannelOutlivingTheLayerLosesItsSoundAndNothingElse)
{
    ASSERT_EQ(1, start());
    const int32_t boom = soundFile("boom.wav");
    // This channel is not handed over with playAndRelease(), so it stays the test's to delete and
    // shutdown leaves it alive.
    snd3dChannel* kept = snd3dSubsystem::createChannel(boom, 0);
    ASSERT_NE(nullptr, kept);
    ASSERT_NE(nullptr, kept->sound());
    stop();
    // The reference still held by kept is logged at shutdown but does not keep the sound object
    // alive.
    EXPECT_NE(std::string::npos, log.plain.find("Node (boom.wav) still has 1 outstanding reference(s).")) << log.plain;
    EXPECT_EQ(nullptr, kept->sound()) << "its sound object is gone with the factory";
    EXPECT_EQ(0, kept->play());

    // A later layer's node for the same sound is not the old channel's to release.
    ASSERT_EQ(1, start());
    snd3dChannel* fresh = snd3dSubsystem::createChannel(boom, 0);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(nullptr, kept->sound());
    // The new node has one reference, held by fresh. If deleting kept released into the new
    // factory, that count could drop to 0 and fresh would be left on a sound nobody holds.
    snd3dSubsystem::deleteChannel(kept);
    EXPECT_EQ(1, snd3dSubsystem::soundFactory()->refCount(fresh->soundHandle()));
    EXPECT_NE(nullptr, fresh->sound());
    snd3dSubsystem::deleteChannel(fresh);
}

TEST_F(snd3dSubsystemTest, HandingOverWithoutALayerDeletesTheChannel)
{
    ASSERT_EQ(1, start());
    snd3dChannel* kept = snd3dSubsystem::createChannel(soundFile("boom.wav"), 0);
    ASSERT_NE(nullptr, kept);
    stop();
    // Without a layer no step() would ever collect the channel, so it is deleted on the spot and
    // the count returned is 0.
    EXPECT_EQ(0, snd3dSubsystem::playAndRelease(kept));
    EXPECT_EQ(0, recording().channels);
}

}  // namespace
