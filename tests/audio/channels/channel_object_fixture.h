#ifndef TESTS_AUDIO_CHANNELS_CHANNEL_OBJECT_FIXTURE_H
#define TESTS_AUDIO_CHANNELS_CHANNEL_OBJECT_FIXTURE_H

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channeloutputs.h"
#include "audio/channels/aud_channelpool.h"
#include "audio/channels/aud_channelrealmanual3d.h"
#include "audio/channels/aud_channelsound.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputemulated.h"
#include "channel_test_fixture.h"

#include <vector>

// A sound as the channel object sees it: defaults, loop, 3D settings and an
// optional list of sync points between two sentinels.
class ObjectSound : public AUD::ChannelSound {
public:
    // The sentinels store the addresses of each other and of this object, so a sound has to stay
    // where it was built; a copy would still point into the original.
    ObjectSound(unsigned int length = 44100, float frequency = 44100.0f) : mLength(length)
    {
        // In order: frequency, volume, pan, priority, then the random variation of frequency,
        // volume and pan. With no variation, play sends exactly these values.
        mDefaults = AUD::ChannelSoundDefaults {frequency, 1.0f, 0.0f, 128, 0.0f, 0.0f, 0.0f};
        m3D = AUD::ChannelSound3D {1.0f, 10000.0f, 360.0f, 360.0f, 1.0f, nullptr, 0};
        mHead = AUD::SyncPoint {&mTail, nullptr, nullptr, 0, nullptr, this, 0, 0, 0, true};
        // Offsets 0 and 0xFFFFFFFF enclose every possible point offset, so real points always fit
        // between the two sentinels.
        mTail = AUD::SyncPoint {nullptr, &mHead, nullptr, 0xFFFFFFFFu, nullptr, this, 0xFFFFFFFFu, 0, 0, true};
    }

    int pcmFormat() const override { return AUD_SOUND_FORMAT_PCM16; }
    int pcmChannels() const override { return mChannels; }
    unsigned int pcmLength() const override { return mLength; }
    unsigned int pcmMode() const override { return mMode; }
    float pcmFrequency() const override { return mDefaults.frequency; }
    const void* pcmData() const override { return nullptr; }
    unsigned int pcmChannelMask() const override { return mMask; }

    bool isStream() const override { return mStream; }
    int getNumSubSounds() const override { return 0; }
    // Every index yields this same sound, so a play with two voices needs no second object.
    AUD::DSPSound* getChannelSample(int) override { return this; }
    AUD::ChannelSoundDefaults getChannelDefaults() const override { return mDefaults; }
    AUD::ChannelSound3D get3DSettings() const override { return m3D; }
    unsigned int getLoopStart() const override { return 0; }
    unsigned int getLoopLength() const override { return mLength; }
    int getLoopCount() const override { return -1; }
    // The product is formed in 64 bits because frames * 1000 passes 32 bits above 4294967 frames.
    // For the default sound the results are 1000 ms, 88200 bytes or 44100 frames; a unit that is
    // neither of the first two gives frames. The frequency is cut to a whole number before
    // dividing, so it must be at least 1.
    AUD_RESULT getLength(unsigned int* length, unsigned int unit) const override
    {
        if (unit == AUD_TIMEUNIT_MS)
            *length = static_cast<unsigned int>(
                static_cast<uint64_t>(mLength) * 1000 / static_cast<unsigned int>(mDefaults.frequency));
        else if (unit == AUD_TIMEUNIT_PCMBYTES)
            *length = AUD::ChannelReal::bytesFromPcm(mLength, pcmFormat(), mChannels);
        else
            *length = mLength;
        return AUD_OK;
    }
    AUD_RESULT getSubSoundLength(int, unsigned int, unsigned int* length) const override
    {
        *length = 0;
        return AUD_ERR_SUBSOUNDS;
    }
    void markPlayed() override { mPlayed = true; }
    // The delta is signed: a play is expected to add one and a stop to take it away, which brings
    // the count back to 0.
    void addPlayCount(int delta) override { mPlayCount += delta; }
    int getPlayCount() const override { return mPlayCount; }
    void setLastUsedClock(uint64_t clock) override { mLastUsed = clock; }
    // Counts the real points only, without the sentinels.
    int getNumSyncPoints() const override { return static_cast<int>(mPoints.size()); }
    // The cast is needed because the getter is const while callers get nodes they may change.
    AUD::SyncPoint* getSyncPointHead() const override { return const_cast<AUD::SyncPoint*>(&mHead); }
    AUD::SyncPoint* getSyncPointTail() const override { return const_cast<AUD::SyncPoint*>(&mTail); }
    bool hasSharedSubSound() const override { return false; }
    int getCurrentSubSound() const override { return 0; }

    // Points at these offsets, indexed in order; call before any play.
    void setSyncPoints(const std::vector<unsigned int>& offsets)
    {
        // Sized before any address is taken, since growing the vector later would move the points
        // and break the links already made.
        mPoints.resize(offsets.size());
        AUD::SyncPoint* prev = &mHead;
        for (size_t i = 0; i < offsets.size(); ++i) {
            mPoints[i] = AUD::SyncPoint {
                nullptr, prev, nullptr, offsets[i], nullptr, this, offsets[i], 0, static_cast<uint16_t>(i), true};
            prev->next = &mPoints[i];
            prev = &mPoints[i];
        }
        // Offsets {100, 500} give head, 100, 500, tail. With no offsets prev is still the head, so
        // the two sentinels link straight to each other.
        prev->next = &mTail;
        mTail.prev = prev;
    }

    unsigned int mLength;
    int mChannels = 1;
    // Public and not fixed, so a test can change mode, channel count or defaults after
    // construction; play reads them, so set them first.
    unsigned int mMode = AUD::ChannelReal::MODE_LOOP_OFF | AUD::ChannelReal::MODE_2D | 0x40;
    unsigned int mMask = 0;
    bool mStream = false;
    AUD::ChannelSoundDefaults mDefaults;
    AUD::ChannelSound3D m3D;
    bool mPlayed = false;
    int mPlayCount = 0;
    uint64_t mLastUsed = 0;
    AUD::SyncPoint mHead;
    AUD::SyncPoint mTail;
    std::vector<AUD::SyncPoint> mPoints;
};

// A voice that pans itself and records what its channel sends it.
class TrackVoice : public AUD::ChannelRealManual3D {
public:
    // Like the other overrides here, this only records and does not call the base class, so a test
    // sees exactly the value the channel sent last.
    AUD_RESULT setVolume(float volume) override
    {
        mVolumeSent = volume;
        return AUD_OK;
    }
    AUD_RESULT setFrequency(float frequency) override
    {
        mFrequencySent = frequency;
        return AUD_OK;
    }
    // The second argument is dropped; only the left-right value is kept.
    AUD_RESULT setPan(float leftRight, float) override
    {
        mPanSent = leftRight;
        return AUD_OK;
    }
    AUD_RESULT setSpeakerMix(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr) override
    {
        // The stored order is front left, front right, centre, LFE, back left, back right, side
        // left, side right, so mMixSent[0] is front left.
        const float mix[8] = {fl, fr, c, lfe, bl, br, sl, sr};
        for (int i = 0; i < 8; ++i)
            mMixSent[i] = mix[i];
        ++mMixCalls;
        return AUD_OK;
    }
    AUD_RESULT setSpeakerLevels(int speaker, const float* levels, int count) override
    {
        // Rows are copied and appended, never overwritten, so a test can check both the values and
        // how many calls got through.
        mLevelRows.push_back({speaker, std::vector<float>(levels, levels + count)});
        return AUD_OK;
    }
    // Only adds up the time. The voice does not move on or run out through this call, so a test
    // that needs an ended voice clears its playing flag by hand.
    AUD_RESULT update(int milliseconds) override
    {
        mUpdatedMs += milliseconds;
        return AUD_OK;
    }

    // The starting values lie outside what tests expect to be sent, volume 0 to 1 and pan -1 to 1,
    // so a check fails if nothing arrived.
    float mVolumeSent = -1.0f;
    float mFrequencySent = -1.0f;
    float mPanSent = -9.0f;
    float mMixSent[8] = {};
    int mMixCalls = 0;
    int mUpdatedMs = 0;
    std::vector<std::pair<int, std::vector<float>>> mLevelRows;
};

// A system in the library's list, so channel handles find it, with a
// master group, channel objects, a pool of tracked voices and an emulated
// output for virtual channels.
class ObjectSystem : public TestChannelSystem {
public:
    // The system index fills the top four bits of a channel handle, so 15 is the largest that
    // fits.
    static constexpr int INDEX = 15;
    int getSystemIndex() const override { return INDEX; }
    // Null until SetUp has initialised the emulated output.
    AUD::Output* getVirtualVoiceOutput() const override { return mVirtualOutput; }

    void setVirtualVolume(float volume) { mVirtualVolume = volume; }
    AUD::Listener& listener(int index) { return mListeners[index]; }
    void setListeners(int count) { mNumListeners = count; }
    void set3D(float doppler, float distance, float rolloff)
    {
        mDopplerScale = doppler;
        mDistanceFactor = distance;
        mRolloffScale = rolloff;
    }
    // Stereo: left at ring 7, right at ring 3, facing each other.
    void useStereoSpeakers()
    {
        mSpeakers[0] = AUD::Speaker {0, {-1, 0, 0}, {-1, 0, 0}, 7.0f, true, false, 0.0f};
        mSpeakers[1] = AUD::Speaker {1, {1, 0, 0}, {1, 0, 0}, 3.0f, true, false, 0.0f};
        // The ring list is sorted by ring position, not by speaker index: right at 3 comes before
        // left at 7. A null entry ends it.
        mSpeakerRing[0] = &mSpeakers[1];
        mSpeakerRing[1] = &mSpeakers[0];
        mSpeakerRing[2] = nullptr;
    }

    // Quad: corners at ring 0, 2, 4, 6, each pair a quarter ring apart.
    void useQuadSpeakers()
    {
        // One over the square root of two, which scales a corner such as (1, 0, 1) to a direction
        // of length 1.
        const float h = 0.70710678f;
        mSpeakers[0] = AUD::Speaker {0, {-1, 0, 1}, {-h, 0, h}, 0.0f, true, true, -1.0f};
        mSpeakers[1] = AUD::Speaker {1, {1, 0, 1}, {h, 0, h}, 2.0f, true, true, -1.0f};
        mSpeakers[5] = AUD::Speaker {5, {1, 0, -1}, {h, 0, -h}, 4.0f, true, true, -1.0f};
        mSpeakers[4] = AUD::Speaker {4, {-1, 0, -1}, {-h, 0, -h}, 6.0f, true, true, -1.0f};
        // Walks round the room: front left, front right, back right, back left. The speaker
        // numbers are those of the mix order, so 5 comes before 4 and slots 2 and 3 are left
        // unset.
        const int order[] = {0, 1, 5, 4};
        for (int i = 0; i < 4; ++i)
            mSpeakerRing[i] = &mSpeakers[order[i]];
        mSpeakerRing[4] = nullptr;
    }

    AUD::Output* mVirtualOutput = nullptr;
};

// Base fixture with a fresh system, pool and set of voices for each test.
class ChannelObjectTest : public ::testing::Test {
protected:
    static constexpr int CHANNELS = 4;
    static constexpr int VOICES = 4;

    // The order matters: the mixer comes before the groups that create units in it, the master
    // group before any channel can be played into it, and the voices before play() asks the pool
    // for them.
    void SetUp() override
    {
        ASSERT_EQ(system.initDSP(settings()), AUD_OK);
        // Owners of different types share this field, ChannelI among them, so the cast settles
        // which base address is stored for readers to cast back.
        node.owner = static_cast<AUD::ChannelSystem*>(&system);
        // Adding before the list's head puts the system at the end of the circular list, where
        // handle lookup can find it.
        node.addBefore(&AUD::Global::get()->mSystemHead);
        AUD::ChannelGroupI* master = nullptr;
        ASSERT_EQ(AUD::ChannelGroupI::create(&system, "AUD master group", true, true, &master), AUD_OK);
        system.setMasterGroup(master);
        ASSERT_EQ(system.createChannels(CHANNELS), AUD_OK);
        ASSERT_EQ(AUD::ChannelPool::create(&pool), AUD_OK);
        ASSERT_EQ(pool->init(&system, nullptr, VOICES), AUD_OK);
        for (int i = 0; i < VOICES; ++i)
            ASSERT_EQ(pool->setChannel(i, &voices[i], nullptr), AUD_OK);
        emulated.setSystem(&system);
        ASSERT_EQ(AUD::ChannelOutputs::initEmulated(emulated, &system, CHANNELS), AUD_OK);
        system.mVirtualOutput = &emulated;
    }

    // Channels are stopped while their groups and voices still exist. The system leaves the
    // library's list before its mixer is closed.
    void TearDown() override
    {
        for (int i = 0; i < CHANNELS; ++i)
            system.getChannel(i)->stopEx(0x57);
        // Takes the first group until none is left, so it ends only because each release unlinks
        // the group from this list.
        while (!system.channelGroups().isEmpty())
            AUD::ChannelGroupI::fromNode(system.channelGroups().next)->release(true);
        system.setMasterGroup(nullptr);
        system.releaseChannels();
        AUD::ChannelOutputs::releaseEmulated(emulated);
        pool->release();
        node.removeNode();
        system.closeDSP();
    }

    // Tests rely on these limits: two output speakers, and six input channels as the width of a
    // level matrix row. It is virtual and called from SetUp, not from a constructor, so a derived
    // fixture's override takes effect.
    virtual AUD::DSPSettings settings() const
    {
        AUD::DSPSettings s;
        s.blockLength = 256;
        s.outputChannels = 2;
        s.maxInputChannels = 6;
        s.speakerMode = 2;
        s.outputFormat = AUD_SOUND_FORMAT_PCMFLOAT;
        return s;
    }

    // As the system's play path does: voices from the pool, play, sort, hand out a play handle.
    unsigned int play(int index, ObjectSound& sound, int voiceCount = 1, bool paused = false)
    {
        AUD::ChannelI* channel = system.getChannel(index);
        AUD::ChannelReal* taken[AUD::ChannelI::MAX_VOICES] = {};
        int got = 0;
        EXPECT_EQ(pool->allocateChannel(taken, -1, voiceCount, &got, false), AUD_OK);
        channel->setRealChannels(taken, voiceCount);
        // A channel belongs to either the free or the used list, so it is unlinked first and then
        // added at the end of the used one.
        channel->mFreeNode.removeNode();
        channel->mFreeNode.addBefore(&system.usedChannels());
        EXPECT_EQ(channel->play(&sound, paused, true, false), AUD_OK);
        channel->updateAudibility();
        // Comes last so that the returned handle carries the new generation; handles from earlier
        // plays of this channel stop matching here.
        channel->bumpGeneration(true);
        return channel->getHandle();
    }

    AUD::ChannelI* channel(int index) { return system.getChannel(index); }
    // The cast holds only while the channel's voice comes from the pool, whose slots are all
    // TrackVoice objects. Once the channel is freed the result is null.
    TrackVoice* voiceOf(int index, int voice = 0)
    {
        return static_cast<TrackVoice*>(channel(index)->getRealChannel(voice));
    }
    // Channels in the system's priority list, most important first.
    std::vector<int> priorityOrder()
    {
        std::vector<int> order;
        AUD::LinkedListNode& head = system.priorityChannels();
        for (AUD::LinkedListNode* n = head.next; n != &head; n = n->next)
            order.push_back(static_cast<AUD::ChannelI*>(n->owner)->mIndex);
        return order;
    }

    ObjectSystem system;
    AUD::LinkedListNode node;
    AUD::ChannelPool* pool = nullptr;
    // Fixture members, not heap objects: a pointer to one stays valid after its channel has given
    // it back, so tests can still inspect it.
    TrackVoice voices[VOICES];
    AUD::OutputEmulated emulated;
};

#endif
