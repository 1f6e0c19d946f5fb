/*
 * Follows channels, channel groups and handles through the life of a system that plays into a
 * captured output. The fixture creates the system and attaches the output, but each test calls
 * init itself because the channel count and flags differ. Teardown releases the system, which also
 * covers whatever a test left open.
 */
#include "system_test_output.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/core/aud_outputemulated.h"
#include "tests/audio/channels/channel_object_fixture.h"

using namespace AUD;

namespace {

class SystemChannelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        system = handle.address();
        ASSERT_EQ(capture.attach(system), AUD_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(handle.release(), AUD_OK);
        // The list is global, so a system left behind would carry over into later tests.
        EXPECT_TRUE(Global::get()->mSystemHead.isEmpty());
    }

    System handle;
    SystemI* system = nullptr;
    // As a member it is destroyed after TearDown, so it outlives the release of the system that
    // plays into it.
    CaptureOutput capture;
};

TEST_F(SystemChannelsTest, InitBuildsChannelsInTheMasterGroupHighestIndexFreeFirst)
{
    ASSERT_EQ(handle.init(8, ChannelSystem::INIT_VOL0_BECOMES_VIRTUAL | AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    ASSERT_EQ(system->getNumChannels(), 8);
    EXPECT_EQ(ChannelI::fromFreeNode(system->freeChannels().next), system->getChannel(7));
    ChannelGroup* masterHandle = nullptr;
    ASSERT_EQ(handle.getMasterChannelGroup(&masterHandle), AUD_OK);
    ChannelGroupI* master = static_cast<ChannelGroupI*>(masterHandle);
    EXPECT_EQ(master, system->getMasterGroup());
    EXPECT_STREQ(master->getName(), "AUD master group");
    EXPECT_EQ(master->getNumChannels(), 8);
    ASSERT_NE(master->getHeadUnit(), nullptr);
    // The top four bits of a channel handle carry the system's index: with index 1, the handle
    // starts with hex digit 1.
    EXPECT_EQ(system->getChannel(0)->getHandle() >> 28, static_cast<unsigned int>(system->getIndex()));

    ChannelReal* voices[8] = {};
    int found = 0;
    ASSERT_EQ(system->getEmulatedOutput()->getFreeChannel(voices, 8, &found, false), AUD_OK);
    EXPECT_EQ(found, 8) << "one emulated voice per channel";
    // The test took these voices without playing them, so it clears their reserved and in-use
    // marks itself.
    for (ChannelReal* voice : voices)
        voice->mFlags &= ~(ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE);
    EXPECT_EQ(static_cast<ChannelGroup*>(master)->release(), AUD_ERR_INVALID_HANDLE);
}

TEST_F(SystemChannelsTest, AMusicGroupIsHandedToTheOutputUntilReleased)
{
    ASSERT_EQ(handle.init(4, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    ChannelGroup* music = nullptr;
    // The odd capitals show that the name is matched without regard to case.
    ASSERT_EQ(handle.createChannelGroup("MuSiC", &music), AUD_OK);
    EXPECT_EQ(system->getOutputPlugin()->mChannelGroup, static_cast<ChannelGroupI*>(music));
    ChannelGroup* master = nullptr;
    handle.getMasterChannelGroup(&master);
    ASSERT_EQ(master->addGroup(music), AUD_OK);
    ASSERT_EQ(music->release(), AUD_OK);
    // The output must drop its pointer here, or it would go on using a released group.
    EXPECT_EQ(system->getOutputPlugin()->mChannelGroup, nullptr);
    ChannelGroup* loose = nullptr;
    ASSERT_EQ(handle.createChannelGroup("never added", &loose), AUD_OK);
    // Close releases it with the master group's tree (leaks would show here).
}

TEST_F(SystemChannelsTest, HandlesAreCheckedAgainstTheLiveSystem)
{
    ASSERT_EQ(handle.init(2, ChannelSystem::INIT_VOL0_BECOMES_VIRTUAL | AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    ObjectSound sound;
    ChannelI* channel = system->getChannel(1);
    ChannelReal* voice = nullptr;
    int found = 0;
    ASSERT_EQ(system->getEmulatedOutput()->getFreeChannel(&voice, 1, &found, false), AUD_OK);
    // The channel is played directly, so the test has to give it a voice first.
    channel->setRealChannels(&voice, 1);
    ASSERT_EQ(channel->play(&sound, false, true, false), AUD_OK);
    channel->bumpGeneration(true);
    Channel played(channel->getHandle());
    EXPECT_EQ(played.setVolume(0.5f), AUD_OK);
    unsigned int mode = 0;
    EXPECT_EQ(played.getMode(&mode), AUD_OK);
    EXPECT_EQ(mode, sound.mMode);

    // Closes here and not in TearDown, because `sound` is a local that is gone by then while the
    // channel would still point to it. The system stays alive, so the old channel handle reports
    // an uninitialized system.
    ASSERT_EQ(system->close(true), AUD_OK);
    EXPECT_EQ(played.setVolume(0.5f), AUD_ERR_UNINITIALIZED) << "the system has no channels now";
    EXPECT_EQ(sound.mPlayCount, 0) << "close stopped the channel";
}

}  // namespace
