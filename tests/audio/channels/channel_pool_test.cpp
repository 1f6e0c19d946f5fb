/*
 * Exercises the voice pool: how it reserves voices for a channel, counts those in use, refuses bad
 * requests and closes its voices on release. The Pool fixture owns four voices, lends them to the
 * pool and moves them through their states by hand: allocation reserves, prepareSound adds to the
 * count, stop takes away from it, and clearing FLAG_IN_USE makes a stopped voice allocatable
 * again. The Emulated fixture goes through the same cycle by way of ChannelOutputs, which builds
 * the pool and its emulated voices on an output.
 */
#include "audio/channels/aud_channelemulated.h"
#include "audio/channels/aud_channeloutputs.h"
#include "audio/channels/aud_channelpool.h"
#include "audio/channels/aud_channelrealmanual3d.h"
#include "audio/core/aud_outputemulated.h"
#include "channel_test_fixture.h"

namespace {

using namespace AUD;

class Pool : public ChannelTest {
protected:
    void SetUp() override
    {
        // The system has to run before the pool is made, since init takes it and setChannel passes
        // it on to the voices.
        ChannelTest::SetUp();
        ASSERT_EQ(ChannelPool::create(&pool), AUD_OK);
        ASSERT_EQ(pool->init(&system, nullptr, 4), AUD_OK);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(pool->setChannel(i, &voices[i], nullptr), AUD_OK);
    }
    void TearDown() override
    {
        // The pool goes first, while the system runs and the voices still exist, because release
        // closes the voices it was given. The check covers a SetUp that failed before the pool was
        // made.
        if (pool)
            pool->release();
        ChannelTest::TearDown();
    }

    // Reserved, then started and prepared as a channel plays it.
    void play(ChannelReal* voice)
    {
        voice->prepareSound();
        // Swaps the reserved bit for the playing one and leaves FLAG_IN_USE as the allocation set
        // it.
        voice->mFlags = (voice->mFlags & ~ChannelReal::FLAG_RESERVED) | ChannelReal::FLAG_PLAYING;
    }

    int used()
    {
        // Starts at -1, which is no real count, so a value that was never written shows.
        int count = -1;
        EXPECT_EQ(pool->getChannelsUsed(&count), AUD_OK);
        return count;
    }

    ChannelPool* pool = nullptr;
    ChannelRealManual3D voices[4];
};

TEST_F(Pool, HandsOutFreeVoicesAndGivesNoneOnAShortScan)
{
    ChannelReal* got[4] = {};
    int found = -1;
    // Index -1 asks for a scan from the first voice on. Three of the four are taken in order, and
    // voice 3 stays free for the steps below.
    ASSERT_EQ(pool->allocateChannel(got, -1, 3, &found, false), AUD_OK);
    EXPECT_EQ(found, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i], &voices[i]);
        EXPECT_TRUE(voices[i].hasFlag(ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE));
        play(got[i]);
    }
    EXPECT_EQ(used(), 3);

    // Two asked, one free: nothing stays reserved.
    ChannelReal* more[2] = {};
    // The failed call still reports the one voice it found. If voice 3 stayed reserved, the single
    // request that follows would fail too.
    EXPECT_EQ(pool->allocateChannel(more, -1, 2, &found, false), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(voices[3].hasFlag(ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE));
    EXPECT_TRUE(voices[3].hasFlag(ChannelReal::FLAG_STOPPED));
    ASSERT_EQ(pool->allocateChannel(more, -1, 1, &found, false), AUD_OK);
    EXPECT_EQ(more[0], &voices[3]);

    // Exhausted until a voice stops and its channel lets go of it.
    EXPECT_EQ(pool->allocateChannel(more, -1, 1, &found, false), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(found, 0);
    // Voice 3 is reserved but was never prepared, so it does not count: three prepared voices less
    // this one leave two.
    voices[1].stop();
    EXPECT_EQ(used(), 2);
    // The channel's half of giving a voice back, done by hand as there is no channel here.
    voices[1].mFlags &= ~ChannelReal::FLAG_IN_USE;
    ASSERT_EQ(pool->allocateChannel(more, -1, 1, &found, false), AUD_OK);
    EXPECT_EQ(more[0], &voices[1]);
}

TEST_F(Pool, VoicesByIndexHeldBackAndPlaying)
{
    ChannelReal* got[2] = {};
    // An odd start value, so an untouched count can be told from a written one.
    int found = 77;
    play(&voices[2]);
    ASSERT_EQ(pool->allocateChannel(got, 2, 1, &found, false), AUD_OK) << "by index, even while it plays";
    EXPECT_EQ(got[0], &voices[2]);
    EXPECT_EQ(found, 77) << "the count is not written for an index";
    // An index names one voice, so a request for two is refused, and so is index 4, one past the
    // last voice.
    EXPECT_EQ(pool->allocateChannel(got, 1, 2, &found, false), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(pool->allocateChannel(got, 4, 1, &found, false), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(found, 0);
    // Set again so that the zero below must come from the call without an array.
    found = 5;
    EXPECT_EQ(pool->allocateChannel(nullptr, -1, 1, &found, false), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(found, 0);

    // A voice playing without a reservation is skipped, so is one held back
    // unless the caller allows those.
    voices[0].mFlags = ChannelReal::FLAG_PLAYING;
    voices[1].mFlags = ChannelReal::FLAG_HELD_BACK;
    voices[3].mFlags = ChannelReal::FLAG_HELD_BACK;
    voices[2].stop();
    voices[2].mFlags &= ~ChannelReal::FLAG_IN_USE;
    // Voice 0 plays and voice 1 is held back, so the scan gets as far as voice 2.
    ASSERT_EQ(pool->allocateChannel(got, -1, 1, &found, false), AUD_OK);
    EXPECT_EQ(got[0], &voices[2]);
    // Voice 2 is reserved by now. With held-back voices allowed the scan takes voice 1, the first
    // of the two, and clears its mark.
    ASSERT_EQ(pool->allocateChannel(got, -1, 1, &found, true), AUD_OK);
    EXPECT_EQ(got[0], &voices[1]);
    EXPECT_FALSE(voices[1].hasFlag(ChannelReal::FLAG_HELD_BACK));
}

TEST_F(Pool, InUseCountFollowsPrepareAndStopOnly)
{
    // Two calls on voice 0 add one, and prepareDSP counts voice 1 just as prepareSound would,
    // which gives 2.
    voices[0].prepareSound();
    voices[0].prepareSound();
    voices[1].prepareDSP(nullptr);
    EXPECT_EQ(used(), 2) << "a voice prepared twice is one voice";
    // The first stop takes the count from 2 to 1. The second one, and the stop and close of voice
    // 3, which was never prepared, must leave it there.
    voices[0].stop();
    voices[0].stop();
    voices[3].stop();
    voices[3].close();
    EXPECT_EQ(used(), 1) << "stopping idle voices must not count below the voices in use";
    int count = 0;
    EXPECT_EQ(pool->getNumChannels(&count), AUD_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(pool->getNumChannels(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(pool->getChannelsUsed(nullptr), AUD_ERR_INVALID_PARAM);
}

TEST_F(Pool, InitAndSetChannelRefusals)
{
    ChannelPool* empty = nullptr;
    ASSERT_EQ(ChannelPool::create(&empty), AUD_OK);
    // A negative count is refused without marking the pool as initialised, so the init with zero
    // voices after it succeeds.
    EXPECT_EQ(empty->init(&system, nullptr, -1), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(empty->init(&system, nullptr, 0), AUD_OK);
    RecordingVoice voice;
    // With zero voices not even index 0 is valid.
    EXPECT_EQ(empty->setChannel(0, &voice, nullptr), AUD_ERR_INVALID_PARAM);
    int count = -1;
    EXPECT_EQ(empty->getNumChannels(&count), AUD_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(empty->release(), AUD_OK);

    EXPECT_EQ(pool->setChannel(0, nullptr, nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(pool->setChannel(4, &voice, nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(pool->init(&system, nullptr, 2), AUD_ERR_INITIALIZED) << "the voices of the first init stay";

    // Release closes every voice it holds and leaves them to their owner.
    ChannelPool* owned = nullptr;
    ASSERT_EQ(ChannelPool::create(&owned), AUD_OK);
    // Slot 1 is left without a voice, so release also has to pass over a gap.
    ASSERT_EQ(owned->init(&system, nullptr, 3), AUD_OK);
    RecordingVoice a, b;
    ASSERT_EQ(owned->setChannel(0, &a, nullptr), AUD_OK);
    ASSERT_EQ(owned->setChannel(2, &b, nullptr), AUD_OK);
    EXPECT_EQ(a.mIndex, 0);
    EXPECT_EQ(b.mIndex, 2);
    EXPECT_EQ(b.mSystem, &system);
    EXPECT_EQ(owned->release(), AUD_OK);
    // The voices can still be read because they belong to the test. One close for each shows that
    // release neither misses nor repeats a voice.
    EXPECT_EQ(a.mCloses, 1);
    EXPECT_EQ(b.mCloses, 1);
}

class Emulated : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        output.setSystem(&system);
    }
    void TearDown() override
    {
        // Undoes initEmulated while the system is still running, in the reverse order of SetUp.
        ChannelOutputs::releaseEmulated(output);
        ChannelTest::TearDown();
    }

    OutputEmulated output;
};

TEST_F(Emulated, OutputPoolHandsOutVirtualVoicesWithHeadUnits)
{
    ASSERT_EQ(ChannelOutputs::initEmulated(output, &system, 8), AUD_OK);
    ASSERT_NE(output.mChannelPool, nullptr);
    ChannelReal* got[9] = {};
    int found = 0;
    ASSERT_EQ(ChannelOutputs::getFreeChannel(output, got, 8, &found, false), AUD_OK);
    for (int i = 0; i < 8; ++i) {
        bool isVirtual = false;
        ASSERT_EQ(got[i]->isVirtual(&isVirtual), AUD_OK);
        EXPECT_TRUE(isVirtual);
        EXPECT_EQ(got[i]->mIndex, i);
        EXPECT_EQ(got[i]->mOutput, &output);
        EXPECT_EQ(got[i]->mMinFrequency, -1000000.0f) << "reverse play stays possible";
        DSPI* head = nullptr;
        ASSERT_EQ(got[i]->getDSPHead(&head), AUD_OK);
        ASSERT_NE(head, nullptr);
        char name[32] = {};
        head->getInfo(name, nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(name, "EmulatedChannel DSPHead Unit");
        EXPECT_EQ(head->getDescription().mFormat, AUD_SOUND_FORMAT_PCMFLOAT);
        // Makes the voice count as used, which the total of 7 at the end relies on.
        got[i]->prepareSound();
    }
    EXPECT_EQ(ChannelOutputs::getFreeChannel(output, got, 1, &found, false), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(found, 0);
    got[5]->stop();
    got[5]->mFlags &= ~ChannelReal::FLAG_IN_USE;
    ChannelReal* back = nullptr;
    ASSERT_EQ(ChannelOutputs::getFreeChannel(output, &back, 1, &found, false), AUD_OK);
    EXPECT_EQ(back, got[5]);
    int used = 0;
    // Eight voices were prepared and one stopped. The one handed out again is reserved but not
    // prepared, so 7 remain.
    static_cast<ChannelPool*>(output.mChannelPool)->getChannelsUsed(&used);
    EXPECT_EQ(used, 7);
}

TEST_F(Emulated, CountsAndSystemsAtInit)
{
    EXPECT_EQ(ChannelOutputs::initEmulated(output, nullptr, 4), AUD_ERR_UNINITIALIZED);
    // Zero voices is a success that makes no pool, so a later init may still add one, while an
    // init over an existing pool is refused.
    ASSERT_EQ(ChannelOutputs::initEmulated(output, &system, 0), AUD_OK);
    EXPECT_EQ(output.mChannelPool, nullptr);
    ChannelReal* got = nullptr;
    int found = 0;
    EXPECT_EQ(ChannelOutputs::getFreeChannel(output, &got, 1, &found, false), AUD_ERR_CHANNEL_ALLOC);
    ASSERT_EQ(ChannelOutputs::initEmulated(output, &system, 2), AUD_OK);
    EXPECT_EQ(ChannelOutputs::initEmulated(output, &system, 2), AUD_ERR_INITIALIZED);
}

class NoSoftware : public ChannelTest {
protected:
    DSPSettings settings() const override
    {
        DSPSettings s = ChannelTest::settings();
        s.initFlags = AUD_INIT_SOFTWARE_DISABLE;
        return s;
    }
};

TEST_F(NoSoftware, EmulatedVoicesHaveNoHead)
{
    ChannelEmulated voice;
    ASSERT_EQ(voice.init(0, &system, nullptr, nullptr), AUD_OK);
    // A non-null start value: the null read afterwards must have been written by getDSPHead.
    DSPFilter sentinel;
    DSPI* head = &sentinel;
    ASSERT_EQ(voice.getDSPHead(&head), AUD_OK);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(voice.mMinFrequency, 100.0f);
    EXPECT_EQ(voice.close(), AUD_OK);
}

}  // namespace
