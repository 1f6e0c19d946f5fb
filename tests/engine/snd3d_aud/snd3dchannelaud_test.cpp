// Sounds open as samples or streams by size and play on library channels
// that take the stored settings, the group, 3D placement, volume and
// frequency; the end callback replays loops and stops the rest.

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_systemi.h"
#include "engine/platform/frametimer.h"
#include "engine/snd3d/snd3dsoundfactory.h"
#include "engine/snd3d_aud/snd3dchannelaud.h"
#include "engine/snd3d_aud/snd3dsoundaud.h"
#include "tests/engine/snd3d_aud/snd3daudfixture.h"

namespace {

// Goes from the layer's channel to the library object behind its handle. The handle is looked up
// only while the layer says the channel plays, and a handle that no longer validates also gives
// null, so callers assert the result before using it.
AUD::ChannelI* libraryChannel(snd3dChannelAUD* channel)
{
    AUD::ChannelI* c = nullptr;
    if (!channel->playing() || AUD::ChannelI::validate(channel->channel().handle(), &c) != AUD_OK)
        return nullptr;
    return c;
}

// The sound's own frequency as the library holds it. The layer's setFrequency is a factor on this
// value, so expected frequencies are built from it: a factor of 0.5 must give half of what this
// returns.
float defaultFrequency(snd3dChannelAUD* channel)
{
    float frequency = 0.0f;
    static_cast<snd3dSoundAUD*>(channel->sound())->sound()->getDefaults(&frequency, nullptr, nullptr, nullptr);
    return frequency;
}

}  // namespace

class snd3dChannelAudTest : public snd3dAudFixture {
protected:
    // Makes the WAV file, then a channel on it in the effects group. The caller has to see to its
    // end: either keep() it for TearDown, or give it to playAndRelease(). Never do both.
    snd3dChannelAUD* channelFor(const std::string& name, const char* seconds = "0.2", long size = 0)
    {
        const int32_t id = wavFile(name, seconds, size);
        EXPECT_NE(-1, id) << "sox could not make " << name;
        return static_cast<snd3dChannelAUD*>(snd3dSubsystem::createChannel(id, snd3dSubsystem::s_groupEffects));
    }

    // Cleaning up here and not in the tests covers a failed ASSERT too, which leaves the test body
    // early. The channels go before the base fixture is torn down.
    void TearDown() override
    {
        for (snd3dChannelAUD* c : channels)
            snd3dSubsystem::deleteChannel(c);
        snd3dAudFixture::TearDown();
    }

    // Passes null through without storing it, so a test can wrap the creation in keep() and assert
    // afterwards, and TearDown meets real channels only.
    snd3dChannelAUD* keep(snd3dChannelAUD* c)
    {
        if (c)
            channels.push_back(c);
        return c;
    }

    std::vector<snd3dChannelAUD*> channels;
};

TEST_F(snd3dChannelAudTest, FilesUpTo65535BytesAreSamplesLargerOnesStreams)
{
    ASSERT_EQ(1, start());
    // Set before the first channel is made, because the mode bits checked in the loop belong to
    // sounds opened after this call.
    driver()->setHardware3D(false);
    // The same 1.4 s of sound (61784 bytes) padded to either side of the line.
    const struct {
        const char* name;
        const char* seconds;
        long size;
        bool streamed;
    } cases[] = {
        {"short.wav", "0.2", 8864, false},
        {"edge.wav", "1.4", 65535, false},
        {"over.wav", "1.4", 65536, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        snd3dChannelAUD* channel = keep(channelFor(c.name, c.seconds, c.size));
        // Proves that the padding hit the exact byte count; otherwise the cases at 65535 and 65536
        // would not test the limit itself.
        ASSERT_EQ(c.size, fileSize(world.path(c.name)));
        ASSERT_NE(nullptr, channel) << log.plain;
        snd3dSoundAUD* sound = static_cast<snd3dSoundAUD*>(channel->sound());
        ASSERT_NE(nullptr, sound);
        EXPECT_EQ(c.streamed, sound->streamed());
        unsigned int mode = 0;
        ASSERT_EQ(AUD_OK, sound->sound()->getMode(&mode));
        // The mask 0x70 covers three bits. The value 0x50 asks for 0x10 and 0x40 to be set and for
        // 0x20 to be clear.
        EXPECT_EQ(0x50u, mode & 0x70u) << "software 3D without hardware 3D";
        EXPECT_EQ(c.streamed ? 0x80u : 0u, mode & 0x80u);
        EXPECT_EQ(1, channel->play());
        EXPECT_EQ(0, channel->isFinished());
    }
}

TEST_F(snd3dChannelAudTest, PlayHandsTheStoredSettingsToTheLibraryChannel)
{
    ASSERT_EQ(1, start());
    snd3dChannelAUD* channel = keep(channelFor("tone.wav"));
    ASSERT_NE(nullptr, channel);
    EXPECT_EQ(1, channel->isFinished()) << "never played";

    // No library channel exists yet, so these calls can only store their values; play() has to
    // pass them all on.
    EXPECT_EQ(1, channel->setVolume(0.5f, 0.0f));
    EXPECT_EQ(1, channel->setFrequency(0.5f));
    EXPECT_EQ(1, channel->setPaused(true));
    // Out of range on purpose: the library channel is expected to report 256, so the value is cut
    // on the way.
    EXPECT_EQ(1, channel->setPriority(300));
    EXPECT_EQ(1, channel->play());
    AUD::ChannelI* c = libraryChannel(channel);
    ASSERT_NE(nullptr, c);

    float volume = 0.0f;
    float frequency = 0.0f;
    bool paused = false;
    c->getVolume(&volume);
    c->getFrequency(&frequency);
    c->getPaused(&paused);
    EXPECT_FLOAT_EQ(0.375f, volume) << "default 1.0 x 0.5 x 0.75";
    EXPECT_FLOAT_EQ(defaultFrequency(channel) * 0.5f, frequency);
    EXPECT_TRUE(paused) << "a channel meant to wait stays paused";
    EXPECT_EQ(256, c->getPriority());

    AUD::ChannelGroupI* effects = nullptr;
    // The driver's group holds a handle, so it is resolved to the object first; the comparison
    // below is then between two object pointers.
    ASSERT_EQ(AUD_OK, AUD::ChannelGroupI::validate(driver()->group(snd3dSubsystem::s_groupEffects)->group, &effects));
    EXPECT_EQ(effects, c->getChannelGroup());

    unsigned int mode = 0;
    c->getMode(&mode);
    // The mask joins two bits, 0x40000 and 0x80000, of which exactly one may be set. Switching to
    // head-relative must swap them and leave the rest of the mode as it was.
    EXPECT_EQ(0x80000u, mode & 0xC0000u) << "world-relative";
    const unsigned int others = mode & ~0xC0000u;
    EXPECT_EQ(1, channel->setHeadRelative(true));
    c->getMode(&mode);
    EXPECT_EQ(0x40000u, mode & 0xC0000u);
    EXPECT_EQ(others, mode & ~0xC0000u) << "other mode bits kept";

    // A fade from 0.5 to 0 over one second. After the update of half a second the stored volume is
    // 0.25, and with the factor 0.75 the library gets 0.1875.
    EXPECT_EQ(1, channel->setVolume(0.0f, 1.0f));
    channel->update(0.5f);
    c->getVolume(&volume);
    EXPECT_FLOAT_EQ(0.5f * 0.5f * 0.75f, volume) << "a running fade reaches the library";

    EXPECT_EQ(1, channel->stop());
    EXPECT_EQ(1, channel->isFinished());
    EXPECT_EQ(0, channel->stop()) << "nothing left to stop";
}

TEST_F(snd3dChannelAudTest, UpdateScalesFrequencyByStepAndPlacesTheSoundOnItsMatrix)
{
    ASSERT_EQ(1, start());
    snd3dChannelAUD* channel = keep(channelFor("tone.wav"));
    ASSERT_NE(nullptr, channel);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The channel reads this array again at update(): the values written after play() must show up
    // in the library position. The array therefore has to stay alive for as long as the channel is
    // updated.
    channel->setAttachedMatrix(matrix);
    ASSERT_EQ(1, channel->play());
    AUD::ChannelI* c = libraryChannel(channel);
    ASSERT_NE(nullptr, c);

    // Elements 12 to 14 hold the translation, so this moves the sound to x = 2 and z = -1.
    matrix[12] = 2.0f;
    matrix[14] = -1.0f;
    channel->update(0.5f);
    EXPECT_FLOAT_EQ(2.0f, c->getPosition3D().x);
    EXPECT_FLOAT_EQ(-1.0f, c->getPosition3D().z);
    EXPECT_FLOAT_EQ(2.0f, channel->lastPosition()[0]);

    // Without a ticked frame clock the step counts as one frame.
    float frequency = 0.0f;
    channel->setFrequency(1.5f);
    channel->update(0.25f);
    c->getFrequency(&frequency);
    EXPECT_FLOAT_EQ(defaultFrequency(channel) * 1.5f * frameTimer().timeScale(), frequency);
    EXPECT_GT(channel->getLength(), 0.0f);
    // The length follows the frequency factor: 0.2 s played 1.5 times as fast lasts about 0.133 s.
    EXPECT_NEAR(0.2f / 1.5f, channel->getLength(), 0.002f) << "0.2 s at 1.5x speed";
}

TEST_F(snd3dChannelAudTest, TheEndReplaysALoopWithItsSettingsAndStopsTheRest)
{
    ASSERT_EQ(1, start());
    snd3dChannelAUD* once = keep(channelFor("a.wav"));
    snd3dChannelAUD* loop = keep(channelFor("b.wav"));
    ASSERT_TRUE(once && loop);
    loop->setLoop(true);
    loop->setVolume(0.5f, 0.0f);
    ASSERT_EQ(1, once->play());
    ASSERT_EQ(1, loop->play());

    // Called by hand with type 0, the end of a sound, so the test need not wait for the file to
    // play out.
    EXPECT_EQ(AUD_OK, snd3dChannelAUD::endCallback(once->channel().handle(), 0, 0, 0));
    EXPECT_EQ(1, once->isFinished());

    const unsigned int first = loop->channel().handle();
    EXPECT_EQ(AUD_OK, snd3dChannelAUD::endCallback(first, 1, 0, 0)) << "other callback types are ignored";
    EXPECT_EQ(first, loop->channel().handle());
    EXPECT_EQ(AUD_OK, snd3dChannelAUD::endCallback(first, 0, 0, 0));
    EXPECT_EQ(0, loop->isFinished());
    // Looked up again after the replay, because playing anew can put the loop on another library
    // channel with another handle.
    AUD::ChannelI* c = libraryChannel(loop);
    ASSERT_NE(nullptr, c);
    float volume = 0.0f;
    c->getVolume(&volume);
    EXPECT_FLOAT_EQ(0.375f, volume) << "the replay takes the stored volume";
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, snd3dChannelAUD::endCallback(0, 0, 0, 0));

    // Stopping a loop issues the end callback at once; it must not replay.
    EXPECT_EQ(1, loop->stop());
    EXPECT_EQ(1, loop->isFinished());
    EXPECT_FALSE(loop->playing());
}

TEST_F(snd3dChannelAudTest, AChannelWithoutASoundStoresSettingsButNeverPlays)
{
    ASSERT_EQ(1, start());
    // Built directly with the sound id -1, since createChannel() gives null for an id it does not
    // know. It is not kept, so the test deletes it itself under the same memory tag.
    snd3dChannelAUD* channel = memNew(MEM_SOUND, snd3dChannelAUD)(-1, snd3dSubsystem::s_groupEffects);
    EXPECT_EQ(1, channel->setVolume(0.3f, 0.0f));
    EXPECT_FLOAT_EQ(0.3f, channel->volume());
    log.clear();
    EXPECT_EQ(0, channel->play());
    EXPECT_EQ("", log.plain) << "nothing is logged";
    EXPECT_EQ(1, channel->isFinished());
    EXPECT_EQ(0.0f, channel->getLength());
    memDelete(MEM_SOUND, channel);

    EXPECT_EQ(nullptr, snd3dSubsystem::createChannel(wavFile("gone.wav", "0.01") + 1000, 0)) << "no such file id";
}

TEST_F(snd3dChannelAudTest, FireAndForgetChannelsGoOnceStopped)
{
    ASSERT_EQ(1, start());
    // Not passed to keep(): after playAndRelease() the layer deletes the channel, and TearDown
    // would delete it a second time.
    snd3dChannelAUD* channel = channelFor("tone.wav");
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(1, channel->play());
    EXPECT_EQ(1, snd3dSubsystem::playAndRelease(channel));
    layer->step(0.0f);
    EXPECT_EQ(1u, layer->fireAndForgetCount()) << "still playing";
    // The pointer may still be used here because the layer still counts the channel. The next step
    // drops it, and after that it must not be touched.
    channel->stop();
    layer->step(0.0f);
    EXPECT_EQ(0u, layer->fireAndForgetCount());
}

TEST_F(snd3dChannelAudTest, AChannelTheLibraryGaveAwayHasEndedWithoutErrors)
{
    ASSERT_EQ(1, start());
    // Two seconds long, so that the sound does not run out by itself before the channel is taken.
    snd3dChannelAUD* channel = keep(channelFor("long.wav", "2"));
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(1, channel->play());
    AUD::ChannelI* c = libraryChannel(channel);
    ASSERT_NE(nullptr, c);
    AUD::ChannelSound* sound = nullptr;
    ASSERT_EQ(AUD_OK, c->getCurrentSound(&sound));
    // Another sound takes the very channel, as a louder one would.
    AUD::ChannelI* taken = nullptr;
    // Playing on the index of c reuses that library channel, which makes the handle stored in the
    // layer's channel stale. The update below has to take this as a normal end, not as an error to
    // log.
    ASSERT_EQ(
        AUD_OK, driver()->system().address()->playSound(c->mIndex, static_cast<AUD::SoundI*>(sound), false, &taken));
    channel->update(1.0f / 60.0f);
    EXPECT_FALSE(channel->playing());
    EXPECT_EQ(std::string::npos, log.plain.find("[ Error ]")) << log.plain;
}
