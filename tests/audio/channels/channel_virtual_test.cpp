/*
 * Checks how channels are ranked, how a silent one moves to an emulated voice and back, and when
 * sync points fire. Volume, mute, fade and priority feed one sort key, and the order of the
 * channels follows it. With the flag that VirtualVoices sets, a channel that becomes inaudible
 * gives up its real voice, keeps its time on an emulated one, and returns to a real voice through
 * promote(). Callbacks are gathered in g_events, which the tests clear between steps so that each
 * check sees the events of its own step.
 */
#include "channel_object_fixture.h"

namespace {

using namespace AUD;

// The callback is a plain function, so its record has to be global. In these tests type 1 carries
// 1 when the channel goes virtual and 0 when it comes back, and type 2 carries the index of the
// sync point passed.
std::vector<std::pair<int, int>> g_events;  // (type, argument 1)

AUD_RESULT recordEvent(unsigned int, int type, int argument1, int)
{
    g_events.push_back({type, argument1});
    return AUD_OK;
}

class ChannelAudibility : public ChannelObjectTest {
protected:
    void SetUp() override
    {
        ChannelObjectTest::SetUp();
        // The list outlives a test, so the events of the previous one are dropped here.
        g_events.clear();
    }
    DSPSettings settings() const override
    {
        DSPSettings s = ChannelObjectTest::settings();
        s.initFlags = virtualFlag();
        return s;
    }
    // Called from settings(), so a derived fixture can switch the virtual moves on before the
    // system starts.
    virtual unsigned int virtualFlag() const { return 0; }

    ObjectSound sound;
};

TEST_F(ChannelAudibility, PriorityFirstThenTheLouderChannel)
{
    play(0, sound);
    play(1, sound);
    play(2, sound);
    channel(0)->setPriority(0);
    // The key is priority * 1001 + 1000 - audibility * 1000, and the lowest key comes first. The
    // audibility part is at most 1000, less than one step of priority, so loudness decides only
    // between channels of equal priority.
    EXPECT_EQ(channel(0)->getPriorityKey(), 0u) << "priority 0 at full volume";
    channel(1)->setPriority(256);
    channel(1)->setVolume(0.0f, false);
    EXPECT_EQ(channel(1)->getPriorityKey(), 256u * 1001u + 1000u);
    channel(2)->setVolume(0.5f, false);
    // Priority 128 is in force without a call to setPriority: 128128 + 500 = 128628, between
    // channel 0 at 0 and channel 1 at 257256.
    EXPECT_EQ(channel(2)->getPriorityKey(), 128u * 1001u + 500u);
    EXPECT_EQ(priorityOrder(), (std::vector<int> {0, 2, 1}));

    play(3, sound);
    channel(3)->setVolume(0.5f, false);
    EXPECT_EQ(priorityOrder(), (std::vector<int> {0, 2, 3, 1})) << "equal keys keep the order they came in";
    // At 0.6 the key drops to 128528. Going back to 0.5 sorts the channel in again, behind channel
    // 3, which has held the same key meanwhile.
    channel(2)->setVolume(0.6f, false);
    channel(2)->setVolume(0.5f, false);
    EXPECT_EQ(priorityOrder(), (std::vector<int> {0, 3, 2, 1})) << "the one re-sorted later goes after";

    float audibility = 1.0f;
    channel(3)->setMute(true);
    ASSERT_EQ(channel(3)->getAudibility(&audibility, true), AUD_OK);
    EXPECT_EQ(audibility, 0.0f);
    // Volume 0.5 times fade 0.5 gives 0.25 when the fade is asked for and 0.5 when it is not.
    channel(3)->setFade(0.5f, 0.5f);
    channel(3)->setMute(false);
    ASSERT_EQ(channel(3)->getAudibility(&audibility, true), AUD_OK);
    EXPECT_FLOAT_EQ(audibility, 0.25f);
    ASSERT_EQ(channel(3)->getAudibility(&audibility, false), AUD_OK);
    EXPECT_FLOAT_EQ(audibility, 0.5f);
    EXPECT_EQ(channel(3)->getPriorityKey(), 128u * 1001u + 1000u - 250u) << "sorted with the fade";
    EXPECT_EQ(channel(3)->getAudibility(nullptr, true), AUD_ERR_INVALID_PARAM);
}

class VirtualVoices : public ChannelAudibility {
protected:
    unsigned int virtualFlag() const override { return ChannelSystem::INIT_VOL0_BECOMES_VIRTUAL; }

    // The system's promotion of a virtual channel onto a free real voice.
    void promote(ChannelI* c)
    {
        // State and group are read before the channel stops and put back once it plays on the new
        // voice. The pause state comes last, so the voice does not run before its position,
        // volume, pan and group are in place.
        ChannelState state;
        ASSERT_EQ(c->getState(&state), AUD_OK);
        ChannelGroupI* group = c->getChannelGroup();
        ASSERT_EQ(c->stopEx(ChannelI::STOP_KEEP_LEVELS), AUD_OK);
        ChannelReal* real = nullptr;
        int got = 0;
        ASSERT_EQ(pool->allocateChannel(&real, -1, 1, &got, true), AUD_OK);
        c->setRealChannels(&real, 1);
        ASSERT_EQ(c->play(state.sound, true, false, false), AUD_OK);
        c->setState(state);
        c->setChannelGroup(group);
        c->setPaused(state.paused);
    }
};

TEST_F(VirtualVoices, AnInaudibleChannelMovesToAnEmulatedVoiceAndBackWithItsState)
{
    // At 1000 samples a second one millisecond is one sample, so update(100) below moves the
    // position from 500 to 600.
    sound.mDefaults.frequency = 1000.0f;
    play(0, sound);
    ChannelI* c = channel(0);
    c->setVolume(0.8f, false);
    c->setPan(0.3f, true);
    ASSERT_EQ(c->setPosition(500, AUD_TIMEUNIT_PCM), AUD_OK);
    ASSERT_EQ(c->setCallback(recordEvent), AUD_OK);

    // Muting takes the audibility to 0, which moves the channel to an emulated voice inside this
    // call.
    ASSERT_EQ(c->setMute(true), AUD_OK);
    bool isVirtual = false;
    ASSERT_EQ(c->isVirtual(&isVirtual), AUD_OK);
    EXPECT_TRUE(isVirtual);
    EXPECT_TRUE(c->mFlags & ChannelParent::FLAG_VIRTUAL);
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>> {{1, 1}}));
    int used = -1;
    pool->getChannelsUsed(&used);
    EXPECT_EQ(used, 0) << "the real voice is free for others";
    unsigned int position = 0;
    ASSERT_EQ(c->getPosition(&position, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(position, 500u);

    ASSERT_EQ(c->update(100, false), AUD_OK);
    ASSERT_EQ(c->getPosition(&position, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(position, 600u) << "the emulated voice keeps time";
    bool playing = false;
    ASSERT_EQ(c->isPlaying(&playing), AUD_OK);
    EXPECT_TRUE(playing);

    // Unmuting just clears the mark; the move to a real voice is the work of promote().
    ASSERT_EQ(c->setMute(false), AUD_OK);
    EXPECT_FALSE(c->mFlags & ChannelParent::FLAG_VIRTUAL) << "audible again: marked for a real voice";
    promote(c);
    ASSERT_EQ(c->isVirtual(&isVirtual), AUD_OK);
    EXPECT_FALSE(isVirtual);
    TrackVoice* v = voiceOf(0);
    EXPECT_EQ(v->mPosition, 600u);
    EXPECT_FLOAT_EQ(v->mVolumeSent, 0.8f);
    EXPECT_FLOAT_EQ(v->mFrequencySent, 1000.0f);
    EXPECT_FLOAT_EQ(v->mPanSent, 0.3f);
    EXPECT_FALSE(v->hasFlag(ChannelReal::FLAG_PAUSED));
    EXPECT_EQ(g_events.back(), (std::pair<int, int> {1, 0}));
    EXPECT_EQ(sound.mPlayCount, 1) << "one channel plays the sound throughout";
}

TEST_F(VirtualVoices, MoreChannelsThanVoicesLeaveTheQuietOnesVirtual)
{
    for (int i = 0; i < CHANNELS; ++i)
        play(i, sound);
    int used = 0;
    pool->getChannelsUsed(&used);
    EXPECT_EQ(used, VOICES);
    channel(2)->setVolume(0.0f, false);
    channel(3)->setVolume(0.0f, false);
    pool->getChannelsUsed(&used);
    EXPECT_EQ(used, VOICES - 2);
    for (int frame = 0; frame < 3; ++frame)
        for (int i = 0; i < CHANNELS; ++i)
            ASSERT_EQ(channel(i)->update(16, false), AUD_OK);
    bool isVirtual = false;
    channel(3)->isVirtual(&isVirtual);
    EXPECT_TRUE(isVirtual);
    EXPECT_EQ(priorityOrder(), (std::vector<int> {0, 1, 2, 3}));
    // Back at full volume channel 3 has the same key as channels 0 and 1. It is placed behind them
    // and ahead of the silent channel 2.
    channel(3)->setVolume(1.0f, false);
    promote(channel(3));
    channel(3)->isVirtual(&isVirtual);
    EXPECT_FALSE(isVirtual);
    EXPECT_EQ(priorityOrder(), (std::vector<int> {0, 1, 3, 2}));
}

TEST_F(VirtualVoices, APausedPlayIsNeitherSortedNorMadeVirtualBeforeItsFirstUnpause)
{
    sound.mDefaults.volume = 0.0f;
    play(0, sound, 1, true);
    ChannelI* c = channel(0);
    EXPECT_TRUE(c->mPriorityNode.isEmpty());
    c->setPriority(5);
    // Preset to true, so the false must have been written by the call.
    bool isVirtual = true;
    c->isVirtual(&isVirtual);
    EXPECT_FALSE(isVirtual);
    // The first unpause sorts the channel in and finds it silent, so it goes virtual at once.
    ASSERT_EQ(c->setPaused(false), AUD_OK);
    c->isVirtual(&isVirtual);
    EXPECT_TRUE(isVirtual);
    EXPECT_FALSE(c->mPriorityNode.isEmpty());
    EXPECT_FALSE(c->getRealChannel(0)->hasFlag(ChannelReal::FLAG_PAUSED)) << "the emulated voice runs";
}

TEST_F(VirtualVoices, WithoutAnEmulatedVoiceTheChannelStaysWhereItIs)
{
    system.mVirtualOutput = nullptr;
    play(0, sound);
    EXPECT_EQ(channel(0)->setVolume(0.0f, false), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(channel(0)->getRealChannel(0), &voices[0]) << "still on its real voice";
    // The mark is set although the move failed, so the flag alone does not tell which kind of
    // voice the channel holds.
    EXPECT_TRUE(channel(0)->mFlags & ChannelParent::FLAG_VIRTUAL);
}

TEST_F(ChannelAudibility, SyncPointsFireAsThePlayPassesThemAndAcrossALoop)
{
    sound.setSyncPoints({100, 200, 300});
    play(0, sound);
    ChannelI* c = channel(0);
    c->setCallback(recordEvent);
    TrackVoice* v = voiceOf(0);
    // Each row gives the position at an update and the points passed since the row before. From
    // 150 to 250 the play passes 200, which is index 1. From 250 to 50 it wrapped, so 300 fires as
    // index 2 and 100 is still ahead.
    const struct {
        unsigned int position;
        std::vector<int> fired;
    } frames[] = {
        {150, {0}},
        {250, {1}},
        {250, {}},
        {50, {2}},  // looped back: the rest of the pass, then nothing before 50
        {120, {0}},
        {400, {1, 2}},
    };
    for (const auto& frame : frames) {
        g_events.clear();
        // Written straight into the voice, as if it had played that far. Going through setPosition
        // would count as a jump and fire nothing.
        v->mPosition = frame.position;
        ASSERT_EQ(c->update(16, false), AUD_OK);
        std::vector<int> fired;
        for (const auto& e : g_events)
            if (e.first == 2)
                fired.push_back(e.second);
        EXPECT_EQ(fired, frame.fired) << "at " << frame.position;
    }
    // Going from 400 to 350 looks like a loop and fires points, so the list is cleared before the
    // jump is tested.
    v->mPosition = 350;
    c->update(16, false);
    g_events.clear();
    ASSERT_EQ(c->setPosition(150, AUD_TIMEUNIT_PCM), AUD_OK);
    ASSERT_EQ(c->update(16, false), AUD_OK);
    EXPECT_TRUE(g_events.empty()) << "a jump fires nothing for the skipped range";
    // From the new place at 150 the play passes 200, so sync points work on after a jump.
    v->mPosition = 250;
    ASSERT_EQ(c->update(16, false), AUD_OK);
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>> {{2, 1}}));
    g_events.clear();
    v->mPosition = 180;
    c->mFrequency = -1000.0f;  // playing backwards
    // Takes 180 as the new starting place without firing, or the step back from 250 would report
    // the point at 200. Playing on down to 50 then passes 100, index 0.
    c->updateSyncPoints(true);
    v->mPosition = 50;
    ASSERT_EQ(c->update(16, false), AUD_OK);
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>> {{2, 0}}));
}

}  // namespace
