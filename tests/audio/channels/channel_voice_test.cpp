/*
 * Tests a single voice without a channel around it: first the shared behaviour of the base voice,
 * then the emulated voice that keeps time without sound. The Voice fixture hangs a RecordingVoice
 * on a bare ChannelParent and compares the position, mode, volume, pan and reverb records that
 * come out of each call. The EmulatedVoice fixture steps a voice by update() and compares the
 * positions reached, through loops, pauses and start clocks. Its last test follows the DSP head
 * from joining a group to leaving it, where queued connection requests must be flushed before the
 * graph can be checked.
 */
#include "audio/channels/aud_channelemulated.h"
#include "audio/channels/aud_channelrealmanual3d.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_output.h"
#include "channel_test_fixture.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

using namespace AUD;

class Voice : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        voice.init(0, &system, nullptr, nullptr);
        voice.mParent = &parent;
        // A volume other than 1 makes it visible in the results that the parent's volume is
        // multiplied in.
        parent.mVolume = 0.5f;
        // Reverb records are kept under this number, the parent's index, and not under the voice's
        // own index 0.
        parent.mIndex = 7;
    }

    RecordingVoice voice;
    ChannelParent parent;
};

TEST_F(Voice, SetPositionConvertsEveryUnitAndClampsToTheLength)
{
    struct Case {
        int format;
        int channels;
        unsigned int position;
        unsigned int unit;
        unsigned int expected;
    };
    // Bytes turn into samples by frame or block size. 4000 bytes of 16-bit stereo are 4000 / 4 =
    // 1000 samples, and 600 bytes of 24-bit stereo are 600 / 6 = 100. GCADPCM packs 14 samples in
    // 8 bytes, so 80 bytes give 140. IMA ADPCM packs 64 in 36 bytes per channel, so 144 stereo
    // bytes give 128. VAG packs 28 in 16 bytes, so 32 bytes give 56. 5000 ms would be sample
    // 110250 and is cut to the length. Zero channels give 0 and no division by zero.
    const Case cases[] = {
        {AUD_SOUND_FORMAT_PCM16, 2, 1000, AUD_TIMEUNIT_MS, 22050},
        {AUD_SOUND_FORMAT_PCM16, 2, 5000, AUD_TIMEUNIT_MS, 30000},
        {AUD_SOUND_FORMAT_PCM16, 2, 1234, AUD_TIMEUNIT_PCM, 1234},
        {AUD_SOUND_FORMAT_PCM16, 2, 4000, AUD_TIMEUNIT_PCMBYTES, 1000},
        {AUD_SOUND_FORMAT_PCM8, 1, 4000, AUD_TIMEUNIT_PCMBYTES, 4000},
        {AUD_SOUND_FORMAT_PCM24, 2, 600, AUD_TIMEUNIT_PCMBYTES, 100},
        {AUD_SOUND_FORMAT_PCMFLOAT, 1, 400, AUD_TIMEUNIT_PCMBYTES, 100},
        {AUD_SOUND_FORMAT_GCADPCM, 1, 80, AUD_TIMEUNIT_PCMBYTES, 140},
        {AUD_SOUND_FORMAT_IMAADPCM, 2, 144, AUD_TIMEUNIT_PCMBYTES, 128},
        {AUD_SOUND_FORMAT_VAG, 1, 32, AUD_TIMEUNIT_PCMBYTES, 56},
        {AUD_SOUND_FORMAT_MPEG, 2, 777, AUD_TIMEUNIT_PCMBYTES, 777},
        {AUD_SOUND_FORMAT_NONE, 2, 777, AUD_TIMEUNIT_PCMBYTES, 0},
        {AUD_SOUND_FORMAT_PCM16, 0, 777, AUD_TIMEUNIT_PCMBYTES, 0},
    };
    for (const Case& c : cases) {
        FakeSound sound(c.format, c.channels, 30000, 22050.0f);
        voice.mSound = &sound;
        ASSERT_EQ(voice.setPosition(c.position, c.unit), AUD_OK);
        EXPECT_EQ(voice.mPosition, c.expected) << "format " << c.format << " unit " << c.unit;
    }
    EXPECT_EQ(voice.setPosition(1, AUD_TIMEUNIT_RAWBYTES), AUD_ERR_FORMAT);
    voice.mSound = nullptr;
    // A marker value that must survive the call.
    voice.mPosition = 5;
    EXPECT_EQ(voice.setPosition(1, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(voice.mPosition, 5u) << "nothing to place without a sample";
}

TEST_F(Voice, GetPositionInEveryUnitAndThroughASentence)
{
    FakeSound sound(AUD_SOUND_FORMAT_PCM16, 2, 1000, 1000.0f);
    FakeSound a(AUD_SOUND_FORMAT_PCM16, 2, 300, 1000.0f), b(AUD_SOUND_FORMAT_PCM16, 2, 200, 1000.0f),
        c(AUD_SOUND_FORMAT_PCM16, 2, 500, 1000.0f);
    sound.mSubSounds = {&a, &b, &c};
    // The entries start at samples 0, 300 and 500, so position 650 lies 150 samples into entry 2.
    sound.mSentence = {{0, 300}, {1, 200}, {2, 500}};
    voice.mSound = &sound;
    voice.mPosition = 650;
    // The first four rows measure from the start of the whole sound; 650 samples of 4 bytes are
    // 2600 bytes. The others look inside the sentence: 650 - 300 - 200 = 150 samples, which is
    // also 150 ms at 1000 Hz and 600 bytes, and the last two rows give the entry number 2.
    const struct {
        unsigned int unit;
        unsigned int expected;
    } cases[] = {
        {AUD_TIMEUNIT_PCM, 650},
        {AUD_TIMEUNIT_MS, 650},
        {AUD_TIMEUNIT_PCMBYTES, 2600},
        {0x10000000 | AUD_TIMEUNIT_PCM, 650},
        {0x20000, 150},
        {0x10000, 150},
        {0x40000, 600},
        {0x80000, 2},
        {0x100000, 2},
    };
    for (const auto& c : cases) {
        unsigned int position = 0;
        ASSERT_EQ(voice.getPosition(&position, c.unit), AUD_OK) << std::hex << c.unit;
        EXPECT_EQ(position, c.expected) << std::hex << c.unit;
    }
    unsigned int position = 0;
    EXPECT_EQ(voice.getPosition(&position, AUD_TIMEUNIT_RAWBYTES), AUD_ERR_FORMAT);
    EXPECT_EQ(voice.getPosition(nullptr, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_PARAM);
    // A missing sub-sound ends the walk there.
    sound.mSubSounds = {&a};
    // The walk gets past entry 0 and finds no sub-sound for entry 1, so it reports 1.
    ASSERT_EQ(voice.getPosition(&position, 0x80000), AUD_OK);
    EXPECT_EQ(position, 1u);
    // Without a sentence there is no entry to name, and such a unit becomes an error.
    sound.mSentence.clear();
    EXPECT_EQ(voice.getPosition(&position, 0x80000), AUD_ERR_INVALID_PARAM);
    voice.mSound = nullptr;
    EXPECT_EQ(voice.getPosition(&position, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_PARAM);
}

TEST_F(Voice, SetModeReplacesEachGroupOfBits)
{
    // A given bit replaces the bit set in its own group and leaves the other groups alone: 0x80000
    // pushes out 0x40000 while 0x2 stays. When two bits of one group are given one is kept, so 0x2
    // | 0x4 ends as 0x2. Giving 0 changes nothing.
    const struct {
        unsigned int before, given, after;
    } cases[] = {
        {0x1, 0x2 | 0x4, 0x2},
        {0x2 | 0x40000, 0x80000, 0x2 | 0x80000},
        {0x100000, 0x400000 | 0x4000000, 0x400000},
        {0x40000000, 0x80000000u, 0x80000000u},
        {0x10 | 0x2, 0x8, 0x8 | 0x2},
        {0x8, 0x10, 0x10},
        {0x8 | 0x40, 0, 0x8 | 0x40},
    };
    for (const auto& c : cases) {
        voice.mMode = c.before;
        ASSERT_EQ(voice.setMode(c.given), AUD_OK);
        EXPECT_EQ(voice.getMode(), c.after) << std::hex << c.before << " + " << c.given;
    }
    parent.mDistanceGain = parent.mConeGain = parent.mDopplerFactor = parent.mReverbDirectGain = 0.25f;
    parent.mOcclusion[0] = parent.mOcclusion[1] = 0.5f;
    // Mode 0x10 leaves the 3D factors on the parent as they are.
    voice.setMode(0x10);
    EXPECT_EQ(parent.mDistanceGain, 0.25f);
    // Mode 0x8 returns the gains to 1 and the occlusion to 0, so that old 3D results no longer act
    // on the channel.
    voice.setMode(0x8);
    for (float gain : {parent.mDistanceGain, parent.mConeGain, parent.mDopplerFactor, parent.mReverbDirectGain})
        EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(parent.mOcclusion[0], 0.0f);
    EXPECT_EQ(parent.mOcclusion[1], 0.0f);
}

TEST_F(Voice, SpeakerMixOnOneVoice)
{
    // The eight levels are folded into one volume and one pan. They add up to 1.5, which is cut to
    // 1 before the parent's 0.5 is applied; left speakers pull the pan to -1 and right ones to 1,
    // and front and back do the same on the other axis.
    ASSERT_EQ(voice.setSpeakerMix(0.5f, 0.25f, 0.25f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f), AUD_OK);
    EXPECT_FLOAT_EQ(voice.mVolume, 1.0f * 0.5f) << "the sum is capped at 1";
    EXPECT_FLOAT_EQ(voice.mLeftRight, 0.25f);  // -0.5 + 0.25 + 0.5
    EXPECT_FLOAT_EQ(voice.mFrontBack, 0.5f);  // 0.5 + 0.25 + 0.25 - 0.5
    // The last level is the right side speaker: 0.75 * 0.5 = 0.375, with a pull to the right and
    // none to front or back.
    ASSERT_EQ(voice.setSpeakerMix(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f), AUD_OK);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.375f);
    EXPECT_FLOAT_EQ(voice.mLeftRight, 0.75f);
    ASSERT_EQ(voice.setSpeakerMix(3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), AUD_OK);
    EXPECT_FLOAT_EQ(voice.mLeftRight, -1.0f) << "clamped";
    EXPECT_FLOAT_EQ(voice.mFrontBack, 1.0f);

    DSPFilter unit;
    voice.mDSP = &unit;
    // Marks the volume, so a call that sends nothing can be seen.
    voice.mVolume = -1.0f;
    ASSERT_EQ(voice.setSpeakerMix(1, 1, 1, 1, 1, 1, 1, 1), AUD_OK);
    EXPECT_EQ(voice.mVolume, -1.0f) << "a DSP unit is not mixed by speaker";
}

// Answers two channels for whatever format it is asked about, enough to carry a stereo sample on
// one voice.
int maxTwoPerVoice(AUD_OUTPUT_STATE*, unsigned int, int)
{
    return 2;
}

TEST_F(Voice, SplitSampleVoicesArePlacedBySubIndex)
{
    FakeSound sound(AUD_SOUND_FORMAT_PCM16, 1, 1000, 44100.0f);
    // The sound itself has one channel but its owner has six, which marks the voice as one part of
    // a sample split over several voices.
    sound.mOwnerChannels = 6;
    voice.mSound = &sound;
    const float levels[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    // A split voice takes the level of its own speaker and a fixed place. Sub-index 4 gets level
    // 0.5 * 0.5 = 0.25 at left and back; sub-index 3 sits in the middle.
    const float pans[8][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    for (int sub = 0; sub < 8; ++sub) {
        voice.mSubIndex = sub;
        ASSERT_EQ(
            voice.setSpeakerMix(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], levels[6], levels[7]),
            AUD_OK);
        EXPECT_FLOAT_EQ(voice.mVolume, levels[sub] * 0.5f) << sub;
        EXPECT_EQ(voice.mLeftRight, pans[sub][0]) << sub;
        EXPECT_EQ(voice.mFrontBack, pans[sub][1]) << sub;
    }
    voice.mSubIndex = 9;
    voice.mVolume = -1.0f;
    voice.setSpeakerMix(1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(voice.mVolume, -1.0f) << "sub-indices from 8 on are left alone";

    voice.mSubIndex = 5;
    // With this mask the sub-index no longer picks the level: voice 5 takes the third one, 0.3.
    sound.mMask = 0x10000000;
    voice.setSpeakerMix(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], levels[6], levels[7]);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.3f * 0.5f) << "every voice in the centre";
    // With this mask odd and even sub-indices part ways: 5 is odd and takes the second level, 0.2.
    sound.mMask = 0x20000000;
    voice.setSpeakerMix(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], levels[6], levels[7]);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.2f * 0.5f) << "odd voices on the right";

    // An output whose voices carry six channels plays the sample on one voice.
    sound.mMask = 0;
    sound.mOwnerChannels = 2;
    Output output;
    AUD_OUTPUT_DESCRIPTION_EX description {};
    description.getsamplemaxchannels = maxTwoPerVoice;
    output.setDescription(description);
    voice.mOutput = &output;
    // The sub-index is still 5, but a sample on one voice is folded again: 0.5 + 0.5 = 1, times
    // 0.5, and the two sides cancel in the pan.
    voice.setSpeakerMix(0.5f, 0.5f, 0, 0, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.5f);
    EXPECT_FLOAT_EQ(voice.mLeftRight, 0.0f);
}

TEST_F(Voice, SpeakerLevelsFillTheParentsMatrixAndBecomeVolumeAndPan)
{
    const float right[] = {2.0f, 0.0f};  // input channels 0 and 1 into the right speaker
    // The row is the output speaker and the column the input channel, with six columns to a row.
    // Only the right speaker has a level in column 0, so the pan is fully right and the volume 1 *
    // 0.5.
    ASSERT_EQ(voice.setSpeakerLevels(1, right, 2), AUD_OK);
    ASSERT_NE(parent.mLevels, nullptr);
    EXPECT_EQ(parent.mLevels[6], 1.0f) << "row 1, column 0, clamped";
    EXPECT_FLOAT_EQ(voice.mVolume, 0.5f);
    EXPECT_FLOAT_EQ(voice.mLeftRight, 1.0f);
    EXPECT_FLOAT_EQ(voice.mFrontBack, 1.0f);

    const float left[] = {0.6f};
    ASSERT_EQ(voice.setSpeakerLevels(0, left, 1), AUD_OK);
    EXPECT_EQ(system.mMatrices.size(), 1u) << "the matrix is taken once";
    // x = sqrt(0.36 + 1) > 1: volume capped; t0 = 0.6 / x, t1 = 1 / x.
    const float x = std::sqrt(1.36f);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.5f);
    EXPECT_FLOAT_EQ(voice.mLeftRight, (1.0f - 0.6f) / x);
    EXPECT_FLOAT_EQ(voice.mFrontBack, 1.0f);

    // The sub-index picks the column that the voice reads. Column 1 was filled with zeros, so the
    // volume passed in makes no difference.
    voice.mSubIndex = 1;
    ASSERT_EQ(voice.updateSpeakerLevels(0.8f), AUD_OK);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.0f) << "column 1 holds no level";

    EXPECT_EQ(voice.setSpeakerLevels(2, left, 1), AUD_ERR_INVALID_SPEAKER) << "no third output speaker";
    // A parent without a matrix forces a new allocation, which the system now refuses.
    ChannelParent fresh;
    voice.mParent = &fresh;
    system.mHasLevelPool = false;
    EXPECT_EQ(voice.setSpeakerLevels(0, left, 1), AUD_ERR_INTERNAL) << "a system without channels has no matrices";
    // Without a parent there is nowhere to keep levels, and the call succeeds without doing
    // anything.
    voice.mParent = nullptr;
    EXPECT_EQ(voice.setSpeakerLevels(0, left, 1), AUD_OK);
}

TEST_F(Voice, ReverbPropertiesGoToTheChosenInstances)
{
    // Each instance starts with its own direct level and the same room level, so it can be seen
    // which of the two fields a call changed.
    for (int i = 0; i < 4; ++i)
        system.mReverb[{i, 7}] = AUD_REVERB_CHANNELPROPERTIES {-100 * i, -5, 0, 0};
    // The flag 0x20 names instance 1 and 0x40 instance 2; 0x10 and 0x80 name 0 and 3.
    AUD_REVERB_CHANNELPROPERTIES props {-300, -2000, 0x20 | 0x40, 9};
    ASSERT_EQ(voice.setReverbProperties(&props), AUD_OK);
    EXPECT_EQ(system.mReverb[std::make_pair(1, 7)].room, -2000);
    EXPECT_EQ(system.mReverb[std::make_pair(2, 7)].reserved, 9u);
    EXPECT_EQ(system.mReverb[std::make_pair(0, 7)].room, -5) << "other instances take only the direct level";
    EXPECT_EQ(system.mReverb[std::make_pair(0, 7)].direct, -300);
    EXPECT_EQ(system.mReverb[std::make_pair(3, 7)].direct, -300);

    // On a read the flags are input too: 0x40 picks the record of instance 2. With no flag set, as
    // further down, instance 0 is read.
    AUD_REVERB_CHANNELPROPERTIES read {0, 0, 0x40, 0};
    ASSERT_EQ(voice.getReverbProperties(&read), AUD_OK);
    EXPECT_EQ(read.room, -2000);
    read.flags = 0;
    ASSERT_EQ(voice.getReverbProperties(&read), AUD_OK);
    EXPECT_EQ(read.room, -5);

    // No instance named: instance 0 whole; its failure is the call's.
    system.mFailingInstance = 0;
    AUD_REVERB_CHANNELPROPERTIES plain {-1, -1, 0, 0};
    EXPECT_EQ(voice.setReverbProperties(&plain), AUD_ERR_REVERB_INSTANCE);
    // With two instances named a failing one does not end the call.
    AUD_REVERB_CHANNELPROPERTIES two {-1, -1, 0x10 | 0x80, 0};
    EXPECT_EQ(voice.setReverbProperties(&two), AUD_OK);
    EXPECT_EQ(system.mReverb[std::make_pair(3, 7)].room, -1);
    EXPECT_EQ(voice.setReverbProperties(nullptr), AUD_ERR_INVALID_PARAM);
}

TEST_F(Voice, SimpleSlots)
{
    FakeSound sound(AUD_SOUND_FORMAT_PCM16, 1, 1000, 44100.0f);
    EXPECT_EQ(voice.setLoopPoints(0, 10), AUD_ERR_INVALID_PARAM) << "no sample";
    voice.mSound = &sound;
    // Start plus length may equal the sound's length: 100 + 900 = 1000. One more is refused, and
    // so is a start at 1000, which lies outside even with length 0.
    EXPECT_EQ(voice.setLoopPoints(100, 900), AUD_OK);
    EXPECT_EQ(voice.mLoopStart.load(), 100u);
    EXPECT_EQ(voice.mLoopLength.load(), 900u);
    EXPECT_EQ(voice.setLoopPoints(100, 901), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(voice.setLoopPoints(1000, 0), AUD_ERR_INVALID_PARAM);
    // A refused call must not leave half of its values behind.
    EXPECT_EQ(voice.mLoopStart.load(), 100u);

    int count = 0;
    voice.setLoopCount(3);
    ASSERT_EQ(voice.getLoopCount(&count), AUD_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(voice.getLoopCount(nullptr), AUD_ERR_INVALID_PARAM);

    bool flag = true;
    voice.setPaused(true);
    ASSERT_EQ(voice.getPaused(&flag), AUD_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(voice.getPaused(nullptr), AUD_ERR_INVALID_PARAM);
    // With the second argument true a reserved voice already counts as playing, although it has
    // not started.
    voice.mFlags = ChannelReal::FLAG_RESERVED;
    ASSERT_EQ(voice.isPlaying(&flag, true), AUD_OK);
    EXPECT_TRUE(flag);
    voice.stop();
    ASSERT_EQ(voice.isPlaying(&flag, true), AUD_OK);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(voice.hasFlag(ChannelReal::FLAG_STOPPED));
    ASSERT_EQ(voice.isVirtual(&flag), AUD_OK);
    EXPECT_FALSE(flag);

    // The volume is sent again from the parent's 0.5, without the occlusion values scaling it
    // here; without a parent it becomes 0.
    voice.set3DOcclusion(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.5f) << "the parent's volume";
    voice.mParent = nullptr;
    voice.set3DOcclusion(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(voice.mVolume, 0.0f);

    DSPI* head = nullptr;
    // The base voice has no DSP head, so the head and both kinds of analysis answer with the same
    // error.
    EXPECT_EQ(voice.getDSPHead(&head), AUD_ERR_NEEDSSOFTWARE);
    EXPECT_EQ(voice.getSpectrum(nullptr, 0, 0, 0), AUD_ERR_NEEDSSOFTWARE);
    EXPECT_EQ(voice.getWaveData(nullptr, 0, 0), AUD_ERR_NEEDSSOFTWARE);

    ChannelRealManual3D panned;
    EXPECT_EQ(panned.getAngle(), 0.0f);
    EXPECT_EQ(panned.prepareSound(), AUD_OK);
    EXPECT_EQ(panned.getAngle(), 0.0f);
}

class EmulatedVoice : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        ASSERT_EQ(voice.init(3, &system, nullptr, nullptr), AUD_OK);
        voice.mParent = &parent;
        voice.mSound = &sound;
        // One sample passes in one millisecond, so the positions below can be read as time.
        parent.mFrequency = 1000.0f;
        // Differs from the voice's own index 3, so the last test can tell which of the two is
        // used.
        parent.mIndex = 11;
        voice.prepareSound();
        voice.mFlags |= ChannelReal::FLAG_PLAYING;
    }
    void TearDown() override
    {
        // The voice is closed while the system is still running, since closing works on the
        // voice's DSP side.
        voice.close();
        ChannelTest::TearDown();
    }

    // Positions after each update of `ms` milliseconds.
    std::vector<unsigned int> run(int updates, int ms)
    {
        std::vector<unsigned int> positions;
        for (int i = 0; i < updates; ++i) {
            EXPECT_EQ(voice.update(ms), AUD_OK);
            positions.push_back(voice.mPosition);
        }
        return positions;
    }

    FakeSound sound {AUD_SOUND_FORMAT_PCM16, 1, 1000, 1000.0f};
    ChannelParent parent;
    ChannelEmulated voice;
};

TEST_F(EmulatedVoice, NormalLoopWrapsByItsCountAndStopsAtTheLoopEnd)
{
    voice.mMode = DSPVoiceLoop::MODE_LOOP_NORMAL;
    voice.mLoopStart = 100;
    voice.mLoopLength = 400;
    voice.mLoopCount = 2;
    // The loop runs from 100 to 500. A step that would reach 500 goes back to 100 and uses up one
    // of the two repeats; once they are gone the voice stops at 500, and the last update does not
    // move it.
    const std::vector<unsigned int> expected = {100, 200, 300, 400, 100, 200, 300, 400, 100, 200, 300, 400, 500, 500};
    EXPECT_EQ(run(14, 100), expected);
    EXPECT_FALSE(voice.hasFlag(ChannelReal::FLAG_PLAYING));
    EXPECT_EQ(voice.mLoopCount.load(), 0);
}

TEST_F(EmulatedVoice, BidirectionalLoopTurnsAtBothEnds)
{
    voice.mMode = DSPVoiceLoop::MODE_LOOP_BIDI;
    voice.mLoopStart = 100;
    voice.mLoopLength = 200;
    // A count of -1 keeps the loop going, so the voice still plays after the run.
    voice.mLoopCount = -1;
    // The loop spans 100 to 300. A step that would touch an end turns the direction and leaves the
    // position in place for one update, which is why 250 and 150 appear twice. Passing 100 on the
    // way in is no turn.
    const std::vector<unsigned int> expected = {50, 100, 150, 200, 250, 250, 200, 150, 150, 200, 250, 250};
    EXPECT_EQ(run(12, 50), expected);
    EXPECT_TRUE(voice.hasFlag(ChannelReal::FLAG_PLAYING));
}

TEST_F(EmulatedVoice, WhenItDoesNotMove)
{
    parent.mStartClock = 5000;
    EXPECT_EQ(run(1, 100)[0], 0u) << "start clock in the future";
    // Mixing 5000 samples brings the system clock up to the start clock, and the next update
    // moves.
    system.addMixedSamples(5000);
    EXPECT_EQ(run(1, 100)[0], 100u);

    // While the channel waits for a voice, time runs only once it is also marked virtual, as the
    // next step shows.
    parent.mFlags = ChannelParent::FLAG_WAITING_FOR_VOICE;
    EXPECT_EQ(run(1, 100)[0], 100u) << "virtual for lack of a voice, not yet marked virtual";
    parent.mFlags |= ChannelParent::FLAG_VIRTUAL;
    EXPECT_EQ(run(1, 100)[0], 200u);

    voice.setPaused(true);
    EXPECT_EQ(run(1, 100)[0], 200u);
    voice.setPaused(false);
    voice.mMode = ChannelReal::MODE_VIRTUAL_PAUSED;
    EXPECT_EQ(run(1, 100)[0], 200u);
    voice.mMode = 0;

    // Doppler scales the step; reverse direction runs back, never below 0.
    parent.mDopplerFactor = 0.5f;
    EXPECT_EQ(run(1, 100)[0], 250u);
    voice.mDirection = 1;
    EXPECT_EQ(run(6, 100).back(), 0u);
}

TEST_F(EmulatedVoice, OneShotStopsAtTheLength)
{
    // Eleven steps would make 1100; the position is held at the length of 1000 and the voice
    // stops.
    EXPECT_EQ(run(11, 100).back(), 1000u);
    EXPECT_FALSE(voice.hasFlag(ChannelReal::FLAG_PLAYING));
}

TEST_F(EmulatedVoice, HeadJoinsTheGroupAndLeavesOnStop)
{
    AUD_DSP_DESCRIPTION_EX d {};
    std::strcpy(d.name, "group");
    d.version = 0x00010100;
    DSPI* group = nullptr;
    ASSERT_EQ(system.createDSP(&d, &group), AUD_OK);
    // SetUp prepared the voice before there was a group, so it is prepared again below to connect
    // the head.
    parent.mGroupUnit = group;
    DSPI* head = nullptr;
    ASSERT_EQ(voice.getDSPHead(&head), AUD_OK);
    ASSERT_EQ(voice.prepareSound(), AUD_OK);
    // Connections are queued, so the group has no input to show until the queue is flushed.
    ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
    DSPI* input = nullptr;
    ASSERT_EQ(group->getInput(0, &input, nullptr, true), AUD_OK);
    EXPECT_EQ(input, head);

    sound.mStream = true;
    // Set by hand so that its absence after stop() proves that stop() cleared it.
    head->setFlag(DSP_FLAG_ACTIVE);
    ASSERT_EQ(voice.stop(), AUD_OK);
    // The disconnection is queued as well and must be flushed before the outputs are counted.
    ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
    int outputs = -1;
    head->getNumOutputs(&outputs, true);
    EXPECT_EQ(outputs, 0);
    EXPECT_FALSE(head->hasFlag(DSP_FLAG_ACTIVE));
    EXPECT_EQ(sound.mStreamStops, 1);
    // Stopping drops the reverb connections under the parent's index, 11.
    EXPECT_EQ(system.mCleared, std::vector<int> {11});
    EXPECT_TRUE(voice.hasFlag(ChannelReal::FLAG_STOPPED));

    bool isVirtual = false;
    EXPECT_EQ(voice.isVirtual(&isVirtual), AUD_OK);
    EXPECT_TRUE(isVirtual);
    // A voice without sound accepts speaker levels and ignores them, even a null array.
    EXPECT_EQ(voice.setSpeakerLevels(0, nullptr, 0), AUD_OK);
    EXPECT_EQ(voice.setSpeakerMix(1, 1, 1, 1, 1, 1, 1, 1), AUD_OK);
}

}  // namespace
