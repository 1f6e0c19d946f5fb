/*
 * Tests a single channel from play to stop, mostly by calling it directly and reading back both
 * its own state and what the TrackVoice under it recorded. The handle tests use Channel, a value
 * that is checked on every call, against the ChannelI object it refers to. The rest follow
 * defaults taken at play, clamping, speaker levels, 3D settings, delayed stops and unit
 * conversion. Callbacks are collected in g_calls, which outlives a test and is therefore emptied
 * in SetUp.
 */
#include "channel_object_fixture.h"

#include <cmath>

namespace {

using namespace AUD;

std::vector<std::pair<unsigned int, int>> g_calls;  // (type, argument 1)

// A plain function has no object to write to, which is why the list is global. The channel handle
// and the last argument are not recorded.
AUD_RESULT recordCallback(unsigned int, int type, int argument1, int)
{
    g_calls.push_back({static_cast<unsigned int>(type), argument1});
    return AUD_OK;
}

class ChannelObject : public ChannelObjectTest {
protected:
    void SetUp() override
    {
        // The base setup has to run first, as it creates the system and voices that play() uses.
        ChannelObjectTest::SetUp();
        g_calls.clear();
    }
    ObjectSound sound;
};

TEST_F(ChannelObject, HandlesGoStaleWhenTheChannelEndsAndStolenWhenItIsPlayedAgain)
{
    const Channel held(play(3, sound));
    // A handle holds the system index in bits 28 to 31, the channel index in bits 16 to 27 and the
    // generation in the low 16 bits. Here it reads 0xF003 followed by four generation digits.
    EXPECT_EQ(held.handle() >> 28, static_cast<unsigned int>(ObjectSystem::INDEX));
    EXPECT_EQ((held.handle() >> 16) & 0xFFF, 3u);
    Channel channelHandle = held;
    EXPECT_EQ(channelHandle.setVolume(0.25f), AUD_OK);
    // Stopping moves the channel on by one generation and playing it again by one more. That
    // distance tells an ended sound, which gives an invalid handle, from a channel taken over by
    // another play, which gives stolen.
    EXPECT_EQ(channelHandle.stop(), AUD_OK);
    EXPECT_EQ(channelHandle.setVolume(1.0f), AUD_ERR_INVALID_HANDLE) << "one generation behind";
    // Starts at a value that is not 0, so the check proves that the failed call wrote to it.
    unsigned int mode = 77;
    EXPECT_EQ(channelHandle.getMode(&mode), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(mode, 0u) << "a refused getter writes 0";
    void* user = &mode;
    EXPECT_EQ(channelHandle.getUserData(&user), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(user, nullptr);

    play(3, sound);
    EXPECT_EQ(channelHandle.setVolume(1.0f), AUD_ERR_CHANNEL_STOLEN) << "two generations behind";
    // Clearing the low 16 bits leaves generation 0, which skips the check for staleness and
    // reaches whatever is playing there now.
    Channel byIndex(held.handle() & 0xFFFF0000u);
    EXPECT_EQ(byIndex.setPriority(10), AUD_OK) << "generation 0 addresses the channel by index alone";
    EXPECT_EQ(channel(3)->getPriority(), 10);

    EXPECT_EQ(Channel(held.handle() & 0x0FFFFFFFu).stop(), AUD_ERR_INVALID_HANDLE) << "system index 0";
    // Valid indices run from 0 to CHANNELS - 1, so this is the first one out of range.
    EXPECT_EQ(Channel(ChannelI::makeHandle(ObjectSystem::INDEX, CHANNELS, 1)).stop(), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(Channel(ChannelI::makeHandle(14, 0, 1)).stop(), AUD_ERR_INVALID_HANDLE) << "no such system";
    ChannelI* found = nullptr;
    EXPECT_EQ(ChannelI::validate(held.handle(), nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(ChannelI::validate(channel(3)->getHandle(), &found), AUD_OK);
    EXPECT_EQ(found, channel(3));
}

TEST_F(ChannelObject, GenerationWrapsFrom0xFFFFTo1)
{
    ChannelI* c = channel(0);
    // Steps through the generations until the last one that fits in 16 bits.
    while ((c->getHandle() & 0xFFFF) != 0xFFFF)
        c->bumpGeneration(true);
    // The next value after 0xFFFF is 1, because generation 0 is reserved for addressing by index
    // and must never be handed out.
    c->bumpGeneration(true);
    EXPECT_EQ(c->getHandle() & 0xFFFF, 1u);
    EXPECT_EQ(c->getPlayHandle(), c->getHandle());
    // Passing false advances the handle but leaves the play handle behind, which is how an ended
    // channel is told apart.
    c->bumpGeneration(false);
    EXPECT_EQ(c->getHandle() & 0xFFFF, 2u) << "stale: one past the play handle";
}

TEST_F(ChannelObject, PlayTakesTheSoundsDefaultsAndStartsEveryVoice)
{
    // Each value differs from the fixture's default, so none of the checks below can pass by
    // accident.
    sound.mDefaults = ChannelSoundDefaults {22050.0f, 0.5f, -0.5f, 64, 0.0f, 0.0f, 0.0f};
    const unsigned int handle = play(1, sound);
    ChannelI* c = channel(1);
    // Kept in a variable because voiceOf(1) returns null after the stop, while the voice itself
    // still has to be checked.
    TrackVoice* v = voiceOf(1);
    EXPECT_FLOAT_EQ(v->mFrequencySent, 22050.0f);
    EXPECT_FLOAT_EQ(v->mVolumeSent, 0.5f);
    EXPECT_FLOAT_EQ(v->mPanSent, -0.5f);
    EXPECT_EQ(c->getPriority(), 64);
    EXPECT_TRUE(v->hasFlag(ChannelReal::FLAG_PLAYING));
    EXPECT_FALSE(v->hasFlag(ChannelReal::FLAG_PAUSED));
    EXPECT_TRUE(v->hasFlag(ChannelReal::FLAG_BOUND));
    EXPECT_EQ(v->getMode(), sound.mMode);
    EXPECT_EQ(v->mParent, c);
    EXPECT_TRUE(sound.mPlayed);
    EXPECT_EQ(sound.mPlayCount, 1);
    ChannelSound* current = nullptr;
    ASSERT_EQ(c->getCurrentSound(&current), AUD_OK);
    EXPECT_EQ(current, &sound);
    EXPECT_EQ(c->getChannelGroup(), system.getMasterGroup());

    // The mixer clock is moved to a known value, which the sound must receive as its last use when
    // the channel stops.
    system.addMixedSamples(4321);
    ASSERT_EQ(c->setCallback(recordCallback), AUD_OK);
    ASSERT_EQ(Channel(handle).stop(), AUD_OK);
    EXPECT_EQ(g_calls, (std::vector<std::pair<unsigned int, int>> {{0u, 0}})) << "the end callback";
    EXPECT_EQ(sound.mPlayCount, 0);
    EXPECT_EQ(sound.mLastUsed, 4321u);
    EXPECT_EQ(c->getRealChannel(0), nullptr) << "a freed channel gives its voices back";
    EXPECT_EQ(v->mParent, nullptr);
    EXPECT_EQ(c->getPriorityKey(), ChannelI::FREE_KEY);
    EXPECT_EQ(system.freeChannels().next, &c->mFreeNode) << "freed channels go to the front";
    int used = -1;
    pool->getChannelsUsed(&used);
    EXPECT_EQ(used, 0);
}

// Repeats the library's generator step by step to predict the varied values. The order of draws is
// part of the check: frequency first, then pan, and no draw for the volume because its variation
// is 0. An extra draw would shift r2 and fail the pan check.
TEST_F(ChannelObject, RandomVariationDrawsFromTheLibrarySeed)
{
    sound.mDefaults = ChannelSoundDefaults {1000.0f, 0.5f, 0.0f, 128, 100.0f, 0.0f, 0.25f};
    Global::setRandomSeed(12345);
    unsigned int seed = 12345;
    auto draw = [&seed]() {
        // Unsigned arithmetic wraps at 32 bits, as the generator needs. The result is 15 bits
        // wide, 0 to 32767; seed 12345 gives 7584 first.
        seed = seed * 214013u + 2531011u;
        return static_cast<float>((seed & 0x7FFFFFFF) >> 16);
    };
    const float r1 = draw();
    const float r2 = draw();
    play(0, sound);
    // The factor runs from -1 to just below 1, so the frequency stays within 900 to 1100. A draw
    // of 7584 gives 1000 + 100 * (0.4629 - 1), about 946.3.
    EXPECT_FLOAT_EQ(voiceOf(0)->mFrequencySent, 1000.0f + 100.0f * (r1 / 16384.0f - 1.0f));
    // Dividing by 8192 doubles the spread, so a variation of 0.25 can move the pan by up to 0.5
    // either way.
    EXPECT_FLOAT_EQ(channel(0)->getPan(), 0.25f * (r2 / 8192.0f - 2.0f)) << "spread over +-2v";
    EXPECT_FLOAT_EQ(voiceOf(0)->mVolumeSent, 0.5f) << "no volume variation, no draw";
}

TEST_F(ChannelObject, LevelSettersClampStoreAndSend)
{
    play(0, sound);
    ChannelI* c = channel(0);
    TrackVoice* v = voiceOf(0);
    ASSERT_EQ(c->setVolume(2.0f, false), AUD_OK);
    float value = 0.0f;
    c->getVolume(&value);
    EXPECT_EQ(value, 1.0f);
    ASSERT_EQ(c->setMute(true), AUD_OK);
    // Muting affects what is sent, not what is stored, so a volume set meanwhile is heard as soon
    // as the mute is lifted.
    c->setVolume(0.5f, false);
    c->getVolume(&value);
    EXPECT_EQ(value, 0.5f) << "stored while muted";
    EXPECT_EQ(v->mVolumeSent, 0.0f) << "but silent";
    c->setMute(false);
    EXPECT_EQ(v->mVolumeSent, 0.5f);

    // Mix values are limited to 0 to 5, not 0 to 1: 6 becomes 5 and -1 becomes 0.
    const float mix[8] = {6.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(c->setSpeakerMix(mix, true), AUD_OK);
    EXPECT_EQ(c->getSpeakerMix()[0], 5.0f);
    EXPECT_EQ(c->getSpeakerMix()[1], 0.0f);
    EXPECT_EQ(v->mMixSent[0], 5.0f);
    EXPECT_EQ(c->getLevelMode(), ChannelI::LEVELS_SPEAKER_MIX);

    // Priorities run from 0 to 256 with both ends allowed; values outside are refused and not
    // clamped.
    EXPECT_EQ(c->setPriority(257), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(c->setPriority(-1), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(c->setPriority(256), AUD_OK);

    ASSERT_EQ(c->setFrequency(5.0f), AUD_OK);
    c->getFrequency(&value);
    EXPECT_EQ(value, v->mMinFrequency) << "clamped to the voice's range";
}

// With one voice for each side of a stereo sound, the voices must stay hard left and right. The
// requested pan is still stored for getPan(), but is not sent to them as it stands.
TEST_F(ChannelObject, TwoVoicesPanHardLeftAndRight)
{
    sound.mChannels = 2;
    play(0, sound, 2);
    ASSERT_EQ(channel(0)->setPan(0.3f, true), AUD_OK);
    EXPECT_EQ(voiceOf(0, 0)->mPanSent, -1.0f);
    EXPECT_EQ(voiceOf(0, 1)->mPanSent, 1.0f);
    EXPECT_FLOAT_EQ(channel(0)->getPan(), 0.3f);
}

TEST_F(ChannelObject, SpeakerLevelsCheckAndMapTheSpeaker)
{
    play(0, sound);
    ChannelI* c = channel(0);
    const float levels[2] = {0.5f, 2.0f};
    EXPECT_EQ(c->setSpeakerLevels(0, nullptr, 1, true), AUD_ERR_INVALID_PARAM);
    // The fixture allows six input channels, so seven is one too many.
    EXPECT_EQ(c->setSpeakerLevels(0, levels, 7, true), AUD_ERR_TOOMANYCHANNELS);
    EXPECT_EQ(c->setSpeakerLevels(-1, levels, 2, true), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(c->setSpeakerLevels(2, levels, 2, true), AUD_ERR_INVALID_PARAM) << "beyond the output speakers";
    // Speaker 1 exists in the two-speaker output, so this gets past the range check and fails only
    // because mono has no such speaker.
    c->mSpeakerMode = 1;
    EXPECT_EQ(c->setSpeakerLevels(1, levels, 2, true), AUD_ERR_INVALID_SPEAKER) << "mono has no right speaker";
    EXPECT_EQ(c->mLevels, nullptr) << "refused calls take no matrix";
    c->mSpeakerMode = 2;
    ASSERT_EQ(c->setSpeakerLevels(1, levels, 2, true), AUD_OK);
    ASSERT_NE(c->mLevels, nullptr);
    // Cells are found at speaker * 6 + input, so speaker 1 fills cells 6 and 7. The second level
    // is cut from 2.0 to 1.0.
    EXPECT_EQ(c->mLevels[6], 0.5f) << "row 1 of 6 input columns";
    EXPECT_EQ(c->mLevels[7], 1.0f) << "clamped";
    EXPECT_EQ(c->getLevelMode(), ChannelI::LEVELS_SPEAKER_LEVELS);
    // One row only: none of the refused calls above reached the voice.
    ASSERT_EQ(voiceOf(0)->mLevelRows.size(), 1u);
    EXPECT_EQ(voiceOf(0)->mLevelRows[0].first, 1);
    EXPECT_EQ(voiceOf(0)->mLevelRows[0].second, (std::vector<float> {0.5f, 1.0f}));
}

TEST_F(ChannelObject, ThreeDSettersNeedA3DVoiceAndSaneValues)
{
    play(0, sound);
    ChannelI* c = channel(0);
    const AUD_VECTOR v {1, 2, 3};
    EXPECT_EQ(c->set3DAttributes(&v, nullptr), AUD_ERR_NEEDS3D);
    EXPECT_EQ(c->set3DMinMaxDistance(1, 2), AUD_ERR_NEEDS3D);
    // The sound starts in 2D mode, so the same setters are accepted only after this switch.
    ASSERT_EQ(c->setMode(ChannelReal::MODE_3D), AUD_OK);
    // A minimum above the maximum is refused, as is an inside cone angle wider than the outside
    // one below.
    EXPECT_EQ(c->set3DMinMaxDistance(2, 1), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(c->set3DMinMaxDistance(-1, 1), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(c->set3DConeSettings(90, 45, 0.5f), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(c->set3DConeOrientation(nullptr), AUD_ERR_INVALID_PARAM);
    // An update clears the change flag first, so finding it set afterwards can only come from
    // set3DAttributes.
    c->update(0, false);
    EXPECT_FALSE(c->mFlags & ChannelI::FLAG_3D_CHANGED);
    ASSERT_EQ(c->set3DAttributes(&v, nullptr), AUD_OK);
    EXPECT_TRUE(c->mFlags & ChannelI::FLAG_3D_CHANGED);
    EXPECT_EQ(c->getPosition3D().z, 3.0f);
}

TEST_F(ChannelObject, DeferredStopKeepsPlayingUntilTheEndDelayRunsOut)
{
    play(0, sound);
    ChannelI* c = channel(0);
    // Delay type 0 sets the end delay, here 100 ms.
    ASSERT_EQ(c->setDelay(0, 100, 0), AUD_OK);
    // The deferred stop only marks the channel; its voice stays bound and goes on playing.
    ASSERT_EQ(c->stopEx(ChannelI::STOP_DEFAULT | ChannelI::STOP_DEFER), AUD_OK);
    EXPECT_TRUE(c->mFlags & ChannelI::FLAG_STOP_PENDING);
    EXPECT_TRUE(voiceOf(0)->hasFlag(ChannelReal::FLAG_PLAYING));
    voiceOf(0)->mFlags &= ~ChannelReal::FLAG_PLAYING;  // the voice ran out
    bool playing = false;
    ASSERT_EQ(c->isPlaying(&playing), AUD_OK);
    EXPECT_TRUE(playing) << "the end delay still sounds";
    // The delay counts down by the update time: 100 - 60 leaves 40. The second 60 is more than
    // what remains and must stop at 0, as an unsigned value would otherwise wrap to a huge delay.
    c->update(60, false);
    EXPECT_EQ(c->getEndDelay(), 40u);
    c->update(60, false);
    EXPECT_EQ(c->getEndDelay(), 0u) << "not below zero";
    ASSERT_EQ(c->isPlaying(&playing), AUD_OK);
    EXPECT_FALSE(playing);
    EXPECT_EQ(c->getPriorityKey(), ChannelI::FREE_KEY);
    EXPECT_EQ(system.priorityChannels().prev, &c->mPriorityNode) << "finished channels sink to the end";

    ASSERT_EQ(c->setCallback(recordCallback), AUD_OK);
    // A channel that has already run out still gets its one end callback when it is stopped.
    ASSERT_EQ(c->stop(), AUD_OK);
    ASSERT_EQ(g_calls.size(), 1u);
    // Type 4 is an invalid parameter on a playing channel; on a freed one the missing voice is
    // noticed first.
    EXPECT_EQ(c->setDelay(4, 0, 0), AUD_ERR_INVALID_HANDLE) << "a freed channel has no voice";
}

TEST_F(ChannelObject, StoppingAStoppedVoiceCallsNothing)
{
    play(0, sound);
    ChannelI* c = channel(0);
    c->setCallback(recordCallback);
    // With the voice already marked stopped, stop() succeeds but leaves out the callback and keeps
    // the voice, so the channel is not freed.
    voiceOf(0)->mFlags |= ChannelReal::FLAG_STOPPED;
    EXPECT_EQ(c->stop(), AUD_OK);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_NE(c->getRealChannel(0), nullptr);
}

TEST_F(ChannelObject, DelaysPositionsAndLoopPoints)
{
    play(0, sound);  // 44100 frames of 16-bit mono at 44100 Hz
    ChannelI* c = channel(0);
    EXPECT_EQ(c->setDelay(4, 0, 0), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(c->setDelay(3, 1, 2), AUD_OK);
    // Delay type 3 takes the clock as two halves, high then low: 1 and 2 give 4294967298.
    EXPECT_EQ(c->mPauseClock, (uint64_t(1) << 32) | 2);
    EXPECT_TRUE(c->mFlags & ChannelI::FLAG_PAUSE_PENDING);

    // 1000 ms is frame 44100, one past the last frame 44099, so the position is refused although
    // it equals the sound's length.
    EXPECT_EQ(c->setPosition(1000, AUD_TIMEUNIT_MS), AUD_ERR_INVALID_POSITION);
    ASSERT_EQ(c->setPosition(500, AUD_TIMEUNIT_MS), AUD_OK);
    // 500 ms at 44100 Hz is frame 22050. At two bytes a frame, the same position reads back as
    // 44100 bytes.
    EXPECT_EQ(voiceOf(0)->mPosition, 22050u);
    unsigned int position = 0;
    ASSERT_EQ(c->getPosition(&position, AUD_TIMEUNIT_PCMBYTES), AUD_OK);
    EXPECT_EQ(position, 44100u);
    EXPECT_EQ(c->setPosition(1, 0x100000), AUD_ERR_INVALID_PARAM) << "no sentence";

    EXPECT_EQ(c->setLoopPoints(0, AUD_TIMEUNIT_RAWBYTES, 10, AUD_TIMEUNIT_PCM), AUD_ERR_FORMAT);
    // The end has to lie after the start, so equal points are refused.
    EXPECT_EQ(c->setLoopPoints(10, AUD_TIMEUNIT_PCM, 10, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(c->setLoopPoints(50, AUD_TIMEUNIT_MS, 8000, AUD_TIMEUNIT_PCMBYTES), AUD_OK);
    EXPECT_EQ(voiceOf(0)->mLoopStart.load(), 2205u);
    // 50 ms is frame 2205 and 8000 bytes are frame 4000. Both ends belong to the loop, so its
    // length is 1796 and not 1795.
    EXPECT_EQ(voiceOf(0)->mLoopLength.load(), 4000u - 2205u + 1u) << "the end is inclusive";
    unsigned int start = 0, end = 0;
    // Reading back must undo that extra frame: 2205 + 1796 - 1 = 4000, which is 8000 bytes again.
    ASSERT_EQ(c->getLoopPoints(&start, AUD_TIMEUNIT_MS, &end, AUD_TIMEUNIT_PCMBYTES), AUD_OK);
    EXPECT_EQ(start, 50u);
    EXPECT_EQ(end, 8000u);
}

}  // namespace
