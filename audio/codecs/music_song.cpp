/*
 * Plays a loaded module as a stream. finishOpen() turns the samples into system sounds, builds the
 * target unit, the voices and their real channels, may run the song silently to measure it, and
 * then rewinds it. read() alternates between update(), which runs one tick of the sequencer and
 * pushes changes to the voices, and pull(), which renders frames from the unit those voices mix
 * into. Two real channels per voice let an old note ramp out under a new one. close() takes
 * everything down and must come before the song's memory is freed; the codec callbacks at the end
 * reach all this through MusicSong::of().
 */
#include "audio/codecs/music_song.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelpool.h"
#include "audio/channels/aud_channelsoftware.h"
#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

namespace {
const int FORMAT_PCM8 = 1, FORMAT_PCM16 = 2, FORMAT_PCM24 = 3, FORMAT_PCM32 = 4, FORMAT_FLOAT = 5;
const unsigned int MODE_SOFTWARE = 0x40, MODE_CREATESAMPLE = 0x100, MODE_ACCURATETIME = 0x4000;
// A sample sound: software, 2D, made from the caller's PCM.
const unsigned int SAMPLE_MODE = 0x40 | 0x8 | 0x100 | 0x400;
const unsigned int LOOP_OFF = 0x1, LOOP_NORMAL = 0x2, LOOP_BIDI = 0x4;
// Linear panning: gains 1 - p and p instead of their square roots.
const int SPEAKERMODE_LINEAR = 1000;
// A length scan gives up past this many ticks (a day at the fastest tempo):
// pattern loops fighting each other may never revisit a marked row.
const long MAX_SCAN_TICKS = 20000000;
// The longest length a wave format holds (0xFFFFFFFF is "unknown"); a scan
// that reaches it has nothing more to find.
const uint64_t MAX_SCAN_LENGTH = 0xFFFFFFFEu;
// Stands in for a row outside the song. rowNotes() casts the const away to return it, so rows
// obtained there must not be written without knowing they are real.
const MusicNote EMPTY_ROW[MusicSong::MAX_CHANNELS] = {};
// Enough of a file for every format's signature (MOD's lies at 1080).
const unsigned int SIGNATURE_BYTES = 1084;

// With these init flags a real channel makes filter units of the system's
// unit list (as ChannelSoftware::init reads them).
const unsigned int INIT_CHANNEL_FILTERS = 0x8 | 0x10 | 0x200;

// The two real channels of a voice, aligned for their units inside the voice's block.
ChannelSoftware* realPair(void* memory)
{
    // Rounds up to the next multiple of 16, for instance 0x1009 to 0x1010; the 16 spare bytes
    // asked for in makeReals() leave room for this. AUD_Free needs the unrounded pointer, which is
    // why mRealMemory keeps it.
    return reinterpret_cast<ChannelSoftware*>((reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t(15));
}
}  // namespace

// Every channel points here after play(), so effect code finds a sample even before the first
// note.
MusicSample MusicSong::s_dummySample {{}, nullptr, 8363, 255, 0, 0, 0, 0, 128, 64, 0, 0, 0, 0, {}};
// Shared by all songs, and therefore atomic.
std::atomic<uint32_t> MusicSong::s_randomSeed {0x1234};

MusicSong::MusicSong(Codec* codec) : mCodec(codec)
{
    mSystem = codec ? codec->mSystem : nullptr;
    if (mSystem) {
        mOutputRate = mSystem->getOutputRate();
        // Upper limit for one pull(), so a read is cut into pieces no longer than the system's DSP
        // block.
        mReadFrames = std::max(1, mSystem->getDSPBlockLength());
    }
    if (mOutputRate <= 0)
        mOutputRate = 44100;
}

MusicSong::~MusicSong()
{
    // Channels and units are released first because they refer to the voices and sounds whose
    // arrays are freed below.
    close();
    // The channel was built in storage inside the song, so it is destroyed but not freed.
    if (mMusicChannel)
        mMusicChannel->~ChannelMusic();
    for (int i = 0; mPatterns && i < mNumPatterns; ++i)
        if (mPatterns[i].notes)
            AUD_Free(mPatterns[i].notes);
    if (mPatterns)
        AUD_Free(mPatterns);
    for (int i = 0; mSamples && i < mNumSamples; ++i)
        if (mSamples[i].data.frames)
            AUD_Free(mSamples[i].data.frames);
    if (mSamples)
        AUD_Free(mSamples);
    if (mVoices)
        AUD_Free(mVoices);
    if (mVisited)
        AUD_Free(mVisited);
}

void MusicSong::close()
{
    // musicCodecClose() calls this and the destructor calls it again, so the second call must do
    // nothing.
    if (mClosed)
        return;
    mClosed = true;
    // The order matters: stop() detaches the voices from their real channels, then the output side
    // goes, and the sounds go last, when no channel can be playing them.
    stop();
    releaseOutput();
    releaseSampleSounds();
}

void MusicSong::releaseOutput()
{
    // Voices leave the song's group before it goes, so it hands none to the master group.
    for (int i = 0; mVoiceChannels && i < mNumVoices; ++i)
        mVoiceChannels[i].leaveGroup();
    if (mPool)
        mPool->release();
    mPool = nullptr;
    for (int i = 0; mRealMemory && i < mNumVoices; ++i) {
        if (!mRealMemory[i])
            continue;
        // Both objects of a pair exist whenever its memory does, since makeReals() constructs them
        // before any step that can fail.
        ChannelSoftware* pair = realPair(mRealMemory[i]);
        pair[0].~ChannelSoftware();
        pair[1].~ChannelSoftware();
        AUD_Free(mRealMemory[i]);
    }
    if (mRealMemory)
        AUD_Free(mRealMemory);
    mRealMemory = nullptr;
    if (mReals)
        AUD_Free(mReals);
    mReals = nullptr;
    for (int i = 0; mVoiceChannels && i < mNumVoices; ++i) {
        mVoiceChannels[i].setSystem(nullptr);
        mVoiceChannels[i].~ChannelI();
    }
    if (mVoiceChannels)
        AUD_Free(mVoiceChannels);
    mVoiceChannels = nullptr;
    if (mVoiceUnits) {
        // There are two units for each voice, one per real channel; slots left null by an opening
        // that failed partway are skipped.
        for (int i = 0; i < mNumVoices * 2; ++i)
            if (mVoiceUnits[i])
                mVoiceUnits[i]->release(true);
        AUD_Free(mVoiceUnits);
    }
    mVoiceUnits = nullptr;
    releaseOutputUnits();
    if (mGroup)
        mGroup->release(false);
    mGroup = nullptr;
}

void MusicSong::releaseOutputUnits()
{
    // Both pointers can name the same unit, as buildOutputUnits() sets them up, and it must be
    // released only once.
    if (mReadUnit && mReadUnit != mTarget)
        mReadUnit->release(true);
    if (mTarget)
        mTarget->release(true);
    mReadUnit = mTarget = nullptr;
}

void MusicSong::releaseSampleSound(MusicSample& sample)
{
    if (sample.sound)
        sample.sound->release(true);
    sample.sound = nullptr;
}

void MusicSong::releaseSampleSounds()
{
    for (int i = 0; mSamples && i < mNumSamples; ++i)
        releaseSampleSound(mSamples[i]);
}

AUD_RESULT MusicSong::createSampleSounds()
{
    for (int i = 0; i < mNumSamples; ++i) {
        const AUD_RESULT result = createSampleSound(mSamples[i]);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

// Moves a sample's float frames into a system sound and frees them. A sample without frames gets
// no sound and still succeeds; playSound() later refuses it.
AUD_RESULT MusicSong::createSampleSound(MusicSample& sample)
{
    MusicSampleData& d = sample.data;
    AUD_RESULT result = AUD_OK;
    if (d.frames && d.length && !sample.sound) {
        if (!mSystem)
            return AUD_ERR_UNINITIALIZED;
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        // The length is in bytes: 1000 stereo frames take 4 * 1000 * 2 = 8000.
        info.length = static_cast<unsigned int>(sizeof(float) * d.length * static_cast<unsigned int>(d.channels));
        info.numchannels = d.channels;
        // The field is a signed int, so the speed is held between 1 and 0x7FFFFFFF; a speed of 0
        // would otherwise give a sound that cannot advance.
        info.defaultfrequency = static_cast<int>(std::max(1u, std::min(sample.c2speed, 0x7FFFFFFFu)));
        info.format = FORMAT_FLOAT;
        const bool loops = d.loopMode != MUSIC_LOOP_OFF && d.loopEnd > d.loopStart;
        const unsigned int mode = SAMPLE_MODE |
            (!loops                                     ? LOOP_OFF
                    : d.loopMode == MUSIC_LOOP_PINGPONG ? LOOP_BIDI
                                                        : LOOP_NORMAL);
        SoundI* sound = nullptr;
        if ((result = mSystem->createSound(nullptr, mode, &info, &sound)) != AUD_OK)
            return result;
        // Stored before the lock, so that if a later step fails releaseSampleSounds() still finds
        // the sound and releases it.
        sample.sound = sound;
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        if ((result = sound->lock(0, info.length, &p1, &p2, &l1, &l2)) != AUD_OK)
            return result;
        std::memcpy(p1, d.frames, std::min(l1, info.length));
        if ((result = sound->unlock(p1, p2, l1, l2)) != AUD_OK)
            return result;
        // loopEnd is exclusive while the sound takes its last looped frame, hence the minus one: a
        // loop over 100..150 is passed as 100 and 149.
        if (loops)
            sound->setLoopPoints(d.loopStart, AUD_TIMEUNIT_PCM, d.loopEnd - 1, AUD_TIMEUNIT_PCM);
    }
    // The sound holds the data now.
    if (d.frames)
        AUD_Free(d.frames);
    d.frames = nullptr;
    return result;
}

MusicSong* MusicSong::of(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? codecMembers<MusicCodecMembers>(codec)->song : nullptr;
}

AUD_RESULT musicCodecClose(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    MusicCodecMembers* members = codecMembers<MusicCodecMembers>(codec);
    if (members->song) {
        members->song->close();
        // The song lives in pool memory, so its destructor is called by hand before AUD_Free.
        members->song->~MusicSong();
        AUD_Free(members->song);
        members->song = nullptr;
    }
    // It pointed at mWaveFormat inside the song just freed.
    state->waveformat = nullptr;
    return AUD_OK;
}

unsigned int MusicSong::finetuneToC2Speed(unsigned int finetune)
{
    // Only 0 to 15 index the table; anything else plays at the neutral 8363.
    return finetune < 16 ? finetuneSpeeds[finetune] : 8363;
}

// Advances a linear congruential generator and returns bits 16 to 23 of its state. From 0x1234 the
// next state is 999831591, which gives 152. When another thread changes the seed first, the
// exchange reloads state and the step is computed again, so no step is lost.
int MusicSong::random()
{
    uint32_t state = s_randomSeed.load(std::memory_order_relaxed), next;
    do
        next = state * 214013u + 2531011u;
    while (!s_randomSeed.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0xFF);
}

// ---- timing and state -------------------------------------------------------

void MusicSong::recomputeTick()
{
    mBPM = std::max(1, mBPM);
    // Ticks per second are two fifths of the tempo: 125 BPM gives 50, so a tick at 44100 Hz lasts
    // 882 samples. The speed multiplier scales the rate, and 2 makes it 441.
    const float x = mSpeedMultiplier * (static_cast<float>(mBPM) * 2.0f / 5.0f);
    // A multiplier near zero would divide by almost nothing, so the last tick length is kept;
    // read() handles a multiplier of exactly 0 by giving silence.
    if (x >= 0.01f)
        mSamplesPerTick = std::max(1, static_cast<int>(static_cast<float>(mOutputRate) / x));
}

void MusicSong::setBPM(int bpm)
{
    mBPM = std::max(1, bpm);
    recomputeTick();
}

void MusicSong::stop()
{
    mPlaying = false;
    mFinished = true;
    for (int i = 0; i < mNumChannels; ++i)
        mChannels[i].voice = nullptr;
    for (int i = 0; mVoices && i < mNumVoices; ++i) {
        MusicVirtualChannel& voice = mVoices[i];
        // Must run while voice.real is still set, because endPrevious() compares the old real
        // channel with it.
        endPrevious(voice);
        if (voice.real) {
            // The unit is found through voice.real, so it has to come out of the graph before that
            // pointer is cleared.
            removeVoiceUnit(voice);
            voice.channel->stopEx(ChannelI::STOP_CLEAR_CALLBACK);
        }
        voice.real = nullptr;
        voice.inUse = false;
        voice.flags = 0;
    }
    if (mSystem && mPool)
        mSystem->flushDSPConnectionRequests(true);
}

// Rewinds the song to its first order and restores its default tempo, speed and volumes. It is
// used for the first start, the silent length scan and backward seeks. No tick runs here; the
// first update() does that.
void MusicSong::play(bool audible)
{
    // Releases the real channels while the voices still name them; the loop below overwrites those
    // records.
    stop();
    mGlobalVolume = mDefaultGlobalVolume;
    mSpeed = mDefaultSpeed;
    mRow = mOrder = 0;
    mNextRow = mNextOrder = 0;
    mSamplesLeft = 0;
    mTick = 0;
    mPatternDelay = 0;
    mPCMPosition = 0;
    mFinished = mRevisited = false;
    // Each order has 256 marks, one per row; old marks would end the new run at its first row.
    if (mVisited)
        std::memset(mVisited, 0, size_t(std::max(1, mNumOrders)) * 256);
    mBPM = mDefaultBPM;
    recomputeTick();
    for (int i = 0; i < mNumChannels; ++i) {
        // A restart for seeking keeps the channel volumes the caller has set; only an audible
        // start puts them back to 1.
        const float kept = mChannels[i].channelVolume;
        mChannels[i] = MusicChannel {};
        mChannels[i].defaultPan = mDefaultPan[i];
        mChannels[i].defaultVolume = mDefaultVolume[i];
        mChannels[i].channelVolume = audible ? 1.0f : kept;
        mChannels[i].sample = &s_dummySample;
    }
    for (int i = 0; i < mNumVoices; ++i) {
        mVoices[i] = MusicVirtualChannel {};
        // The reset above wiped the voice's index and channel pointer, and realIndex() and
        // playSound() rely on both.
        mVoices[i].index = i;
        mVoices[i].channel = &mVoiceChannels[i];
        mVoiceChannels[i].leaveGroup();
        mVoiceChannels[i].init();
        mVoiceChannels[i].setSystem(mSystem);
        mVoiceChannels[i].mFlags |= ChannelI::FLAG_MUSIC;
        mVoiceChannels[i].setChannelGroupInternal(mGroup, false, false);
    }
    if (audible)
        mReadTick = 1;
    onPlay();
    mPlaying = true;
    startSong();
}

// Takes the first voice not in use and gives it to the channel with fresh envelopes and fade-out.
// It returns null when all are taken, leaving the channel's current voice as it was, so the caller
// must test the result.
MusicVirtualChannel* MusicSong::allocVirtualChannel(MusicChannel& channel)
{
    for (int i = 0; i < mNumVoices; ++i) {
        MusicVirtualChannel& voice = mVoices[i];
        if (voice.inUse)
            continue;
        voice.inUse = true;
        voice.envVolume = MusicEnvelopeState {0, 0, 64, false, 64 << 16, 0};
        voice.envPan = MusicEnvelopeState {0, 0, 32, false, 32 << 16, 0};
        voice.fadeoutVolume = 1024;
        channel.voice = &voice;
        return &voice;
    }
    return nullptr;
}

// Starts the voice's sample on whichever of its two real channels is next in turn. Any failure
// before the swap leaves the current note playing; a failed play leaves the voice with no real
// channel.
AUD_RESULT MusicSong::playSound(MusicVirtualChannel& voice, bool addUnit, ChannelGroupI* group)
{
    if (!mPool || !voice.channel)
        return AUD_ERR_UNINITIALIZED;
    if (!voice.sample || !voice.sample->sound)
        return AUD_ERR_INVALID_PARAM;
    // With 32 voices, voice 3 alternates between real channels 3 and 35.
    const int index = voice.index + (voice.alternate ? mNumVoices : 0);
    AUD_RESULT result = makeReals(voice.index);
    if (result != AUD_OK)
        return result;
    ChannelReal* next = nullptr;
    int got = 0;
    result = mPool->allocateChannel(&next, index, 1, &got, false);
    if (result != AUD_OK)
        return result;
    // Flipped only once the allocation has succeeded, so a failed attempt tries the same channel
    // again.
    voice.alternate = !voice.alternate;
    ChannelI& channel = *voice.channel;
    // The previous note ramps out on its own real channel instead of being
    // cut; it is stopped at the next tick.
    endPrevious(voice);
    // The old real channel is silenced and remembered together with its sound, which must be
    // fetched before the channel object takes on the new one.
    if (voice.real && voice.real != next) {
        channel.setVolume(0.0f, false);
        voice.previous = voice.real;
        channel.getCurrentSound(&voice.previousSound);
    }
    // Done while voice.real still names the old channel, since that is how its unit is found.
    removeVoiceUnit(voice);
    voice.real = next;
    channel.setRealChannels(&next, 1);
    result = channel.play(voice.sample->sound, true, true, false);
    // A voice mixes linearly into the group its note asks for.
    channel.mSpeakerMode = SPEAKERMODE_LINEAR;
    channel.setChannelGroupInternal(group ? group : mGroup, true, true);
    next->mFlags |= ChannelReal::FLAG_MUSIC;
    if (result != AUD_OK) {
        channel.stopEx(ChannelI::STOP_CLEAR_CALLBACK);
        voice.real = nullptr;
        return result;
    }
    // The offset applies to one note only, so it is cleared once used.
    if (voice.sampleOffset) {
        channel.setPosition(voice.sampleOffset, AUD_TIMEUNIT_PCM);
        voice.sampleOffset = 0;
    }
    if (addUnit && mVoiceUnits && mVoiceUnits[index])
        channel.addDSP(mVoiceUnits[index], nullptr);
    // Unpaused last, so that start offset, group and unit are all in place before the first frame
    // is heard.
    channel.setPaused(false);
    if (mSystem)
        mSystem->flushDSPConnectionRequests(true);
    return AUD_OK;
}

// Ends the note that playSound() left ramping out. Both pointers are cleared first, so a second
// call finds nothing to do.
void MusicSong::endPrevious(MusicVirtualChannel& voice)
{
    ChannelReal* old = voice.previous;
    ChannelSound* sound = voice.previousSound;
    voice.previous = nullptr;
    voice.previousSound = nullptr;
    // If the old channel is again the voice's current one it is playing a new note and must not be
    // stopped.
    if (!old || old == voice.real)
        return;
    // The play the channel object left behind ends here.
    if (sound)
        sound->addPlayCount(-1);
    const int index = realIndex(voice, old);
    if (mVoiceUnits && index >= 0 && mVoiceUnits[index])
        mVoiceUnits[index]->remove();
    old->stop();
    // The real channel waits for its next turn and must not refer to a sound that may be released,
    // nor to the channel object that has moved on.
    old->mSound = nullptr;
    old->mParent = nullptr;
}

DSPI* MusicSong::voiceUnit(const MusicVirtualChannel& voice) const
{
    if (!mVoiceUnits || !voice.real)
        return nullptr;
    const int index = realIndex(voice, voice.real);
    return index >= 0 ? mVoiceUnits[index] : nullptr;
}

// Finds which of the voice's two slots holds the given real channel, the same index its unit has
// in mVoiceUnits. It is -1 when the channel belongs to neither slot, and pairs appear in mReals
// only once makeReals() has completed them.
int MusicSong::realIndex(const MusicVirtualChannel& voice, const ChannelReal* real) const
{
    if (!mReals || !real || voice.index < 0 || voice.index >= mNumVoices)
        return -1;
    for (int index : {voice.index, voice.index + mNumVoices})
        if (mReals[index] == real)
            return index;
    return -1;
}

void MusicSong::removeVoiceUnit(MusicVirtualChannel& voice)
{
    if (DSPI* unit = voiceUnit(voice))
        if (unit->hasFlag(DSP_FLAG_INSERTED))
            unit->remove();
}

void MusicSong::setVoiceVolume(MusicVirtualChannel& voice, float volume)
{
    if (voice.real)
        voice.channel->setVolume(volume, false);
}

void MusicSong::setVoicePan(MusicVirtualChannel& voice, float pan)
{
    if (voice.real)
        voice.channel->setPan(pan, true);
}

void MusicSong::setVoiceFrequency(MusicVirtualChannel& voice, float hz)
{
    if (voice.real)
        voice.channel->setFrequency(hz);
}

// Ends the voice's note at once. The real channel is dropped, but inUse stays set, so the voice
// still belongs to its song channel.
void MusicSong::stopVoice(MusicVirtualChannel& voice)
{
    if (voice.real) {
        removeVoiceUnit(voice);
        voice.channel->stopEx(ChannelI::STOP_CLEAR_CALLBACK);
        voice.real = nullptr;
        if (mSystem)
            mSystem->flushDSPConnectionRequests(true);
    }
    // Cleared even when nothing was playing, or a later note would start at the offset meant for
    // this one.
    voice.sampleOffset = 0;
}

bool MusicSong::voicePlaying(const MusicVirtualChannel& voice) const
{
    bool playing = false;
    return voice.real && voice.channel->isPlaying(&playing) == AUD_OK && playing;
}

// Applies to the real channel what the tick left in the voice's flags. The order is fixed: trigger
// first, as it provides the channel the others act on, and stop last, so it wins over a trigger in
// the same tick.
void MusicSong::updateVoice(MusicChannel& channel, MusicVirtualChannel& voice)
{
    // The dummy only absorbs writes from channels without a voice and has nothing to play on.
    if (&voice == &mDummyVoice)
        return;
    // By now the previous note has had a tick to ramp down.
    endPrevious(voice);
    // A period of zero means that no pitch is known yet, so the frequency is left alone.
    if (voice.period + voice.periodDelta == 0)
        voice.flags &= ~MUSIC_FREQ;
    if (voice.flags & MUSIC_TRIGGER) {
        playSound(voice);
        // A fresh real channel knows nothing of the voice yet.
        voice.flags |= MUSIC_VOLUME | MUSIC_PAN;
        if (voice.period + voice.periodDelta != 0)
            voice.flags |= MUSIC_FREQ;
    }
    if (!voice.real)
        return;
    if (voice.flags & MUSIC_VOLUME)
        setVoiceVolume(voice, volumeOf(voice, channel));
    if (voice.flags & MUSIC_PAN)
        setVoicePan(voice, panOf(voice));
    // An effect can push the sum below zero; the floor of 1 keeps frequencyOf() from dividing by
    // zero or turning negative.
    if (voice.flags & MUSIC_FREQ)
        setVoiceFrequency(voice, frequencyOf(std::max(1, voice.period + voice.periodDelta)));
    if (voice.flags & MUSIC_STOP)
        stopVoice(voice);
}

float MusicSong::panOf(const MusicVirtualChannel& voice) const
{
    // 128 is the centre. At separation 1, pan 0 gives -1 and pan 255 gives 127 / 128, about 0.99;
    // a separation of 0 would make the song mono.
    return static_cast<float>(voice.pan - 128) * mPanSeparation / 128.0f;
}

float MusicSong::frequencyOf(int period) const
{
    // In linear mode 768 period units are one octave: 4608 gives 8363 Hz and 3840 gives 16726. In
    // the other mode frequency is inverse to period, so 1712 gives about 8363.
    if (mLinearFrequency)
        return static_cast<float>(static_cast<int>(8363.0 * std::pow(2.0, (4608.0 - period) / 768.0)));
    return 14317056.0f / static_cast<float>(period);
}

// ---- rows -------------------------------------------------------------------

int MusicSong::patternRows() const
{
    // Orders that name no existing pattern count as 64 empty rows, matching the empty row that
    // rowNotes() returns for them.
    if (mOrder < 0 || mOrder >= mNumOrders || mOrders[mOrder] >= mNumPatterns)
        return 64;
    return mPatterns[mOrders[mOrder]].rows;
}

// Runs the effects of the current row for one tick. A channel without a voice works on the shared
// dummy voice, so effect code can write to a voice without testing for null.
void MusicSong::tickSongChannels()
{
    const MusicNote* row = rowNotes();
    for (int ch = 0; ch < mNumChannels; ++ch) {
        MusicChannel& c = mChannels[ch];
        MusicVirtualChannel* voice = c.voice ? c.voice : &mDummyVoice;
        // Deltas last one tick: an effect that does not renew them lets the voice fall back to its
        // own volume and pitch.
        voice->volumeDelta = 0;
        voice->periodDelta = 0;
        voice->flags = 0;
        tickChannelEffect(c, *voice, row[ch]);
        // The voice is looked up again because the effect may have given the channel one.
        updateVoice(c, c.voice ? *c.voice : *voice);
    }
}

MusicNote* MusicSong::rowNotes()
{
    if (mOrder < 0 || mOrder >= mNumOrders || mOrders[mOrder] >= mNumPatterns)
        return const_cast<MusicNote*>(EMPTY_ROW);
    const MusicPattern& pattern = mPatterns[mOrders[mOrder]];
    if (mRow < 0 || mRow >= pattern.rows || !pattern.notes)
        return const_cast<MusicNote*>(EMPTY_ROW);
    // Notes are stored row by row, so with 4 channels row 3 starts at note 12.
    return pattern.notes + size_t(mRow) * size_t(mNumChannels);
}

// Marks the current row as played and reports false when it was marked already, which finishes the
// song. Without a map, or for rows it cannot hold, every row is accepted.
bool MusicSong::enterRow()
{
    if (!mVisited || mOrder < 0 || mOrder >= mNumOrders || mRow < 0 || mRow > 255)
        return true;
    // Order 2, row 10 is byte 2 * 256 + 10 = 522.
    uint8_t& mark = mVisited[mOrder * 256 + mRow];
    if (mark) {
        mFinished = mRevisited = true;
        return false;
    }
    mark = 1;
    return true;
}

void MusicSong::clearVisited(int order, int fromRow, int toRow)
{
    if (!mVisited || order < 0 || order >= mNumOrders)
        return;
    // Both ends are included, and the range is kept inside the order's own 256 marks.
    for (int r = std::max(0, fromRow); r <= toRow && r < 256; ++r)
        mVisited[order * 256 + r] = 0;
}

// Runs one tick. Tick 0 enters the pending row and works out the one after it; the other ticks
// only run effects, and only when audible, so a silent scan skips them.
void MusicSong::update(bool audible)
{
    if (mTick == 0) {
        // Checked only at a row's first tick, so the last row plays to its end before the song
        // stops.
        if (mFinished && !mLooping) {
            stop();
            return;
        }
        if (mNumOrders <= 0) {
            mFinished = true;
            return;
        }
        // -1 means nothing is pending. Jump effects in updateRow() fill these fields again, so
        // they are emptied before the row runs.
        if (mNextOrder >= 0) {
            mOrder = mNextOrder;
            mNextOrder = -1;
        }
        if (mNextRow >= 0) {
            mRow = mNextRow;
            mNextRow = -1;
        }
        updateRow(audible);
        // No effect chose a row, so the song goes to the next one, then to the next order, and
        // after the last order to mRestartOrder.
        if (mNextRow == -1) {
            mNextRow = mRow + 1;
            if (mNextRow >= patternRows()) {
                mNextOrder = mOrder + 1 >= mNumOrders ? mRestartOrder : mOrder + 1;
                mNextRow = 0;
            }
        }
    } else if (audible)
        updateTick();
    ++mTick;
    // At speed 6 a row takes ticks 0 to 5; a pattern delay of 6 stretches it to 12 ticks and is
    // then used up.
    if (mTick >= mSpeed + mPatternDelay) {
        mPatternDelay = 0;
        mTick = 0;
    }
    if (mSpeed == 0 && mFinishOnSpeedZero)
        mFinished = true;
    mPCMPosition += static_cast<unsigned int>(mSamplesPerTick);
}

// ---- loader helpers ---------------------------------------------------------

AUD_RESULT MusicSong::allocChannels(int count)
{
    // mChannels has a fixed size, so a count from a damaged file must be refused here before
    // anything indexes with it.
    if (count < 1 || count > MAX_CHANNELS)
        return AUD_ERR_FORMAT;
    mNumChannels = count;
    for (int i = 0; i < count; ++i)
        mChannels[i].channelVolume = 1.0f;
    return AUD_OK;
}

AUD_RESULT MusicSong::allocPatterns(int count)
{
    // At least one entry is requested, so that a null result means a lack of memory and not an
    // empty song.
    mPatterns = static_cast<MusicPattern*>(AUD_Calloc(sizeof(MusicPattern) * std::max(1, count)));
    if (!mPatterns)
        return AUD_ERR_MEMORY;
    mNumPatterns = count;
    return AUD_OK;
}

AUD_RESULT MusicSong::allocSamples(int count)
{
    mSamples = static_cast<MusicSample*>(AUD_Calloc(sizeof(MusicSample) * std::max(1, count)));
    if (!mSamples)
        return AUD_ERR_MEMORY;
    mNumSamples = count;
    // Neutral defaults, in case a loader has nothing to set: unscaled pitch and centre pan.
    for (int i = 0; i < count; ++i) {
        mSamples[i].c2speed = 8363;
        mSamples[i].pan = 128;
    }
    return AUD_OK;
}

AUD_RESULT MusicSong::allocPatternNotes(MusicPattern& pattern, int rows)
{
    pattern.rows = rows;
    // The size depends on mNumChannels, so allocChannels() has to run before any pattern is
    // allocated.
    pattern.notes = static_cast<MusicNote*>(AUD_Calloc(sizeof(MusicNote) * size_t(std::max(1, rows)) * mNumChannels));
    return pattern.notes ? AUD_OK : AUD_ERR_MEMORY;
}

float* MusicSong::allocFrames(MusicSampleData& data, unsigned int frames, int channels)
{
    // The pool takes 32-bit sizes: a sample that large is refused, not wrapped.
    if (uint64_t(std::max(1u, frames)) * channels * sizeof(float) > 0x7FFFFFFFu)
        return nullptr;
    data.frames = static_cast<float*>(AUD_Calloc(sizeof(float) * size_t(std::max(1u, frames)) * channels));
    // The length stays 0 when allocation fails, so nothing treats the missing frames as data.
    data.length = data.frames ? frames : 0;
    data.channels = channels;
    return data.frames;
}

void MusicSong::setSampleLoop(MusicSample& sample, unsigned int loopStart, unsigned int loopLength, int mode)
{
    MusicSampleData& d = sample.data;
    // The sample keeps the values as the file gave them; only the copy in data is cut to fit. The
    // frames must be allocated first, since the cut uses their length.
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    // The mixer only ever sees a loop that lies inside the data.
    if (mode == MUSIC_LOOP_OFF || loopStart >= d.length || loopLength == 0) {
        d.loopMode = MUSIC_LOOP_OFF;
        d.loopStart = d.loopEnd = 0;
        return;
    }
    d.loopMode = mode;
    d.loopStart = loopStart;
    // For 1000 frames, a loop from 900 with length 200 ends at 1000 instead of 1100.
    d.loopEnd = loopStart + std::min(loopLength, d.length - loopStart);
}

void MusicSong::addTag(const char* name, const void* data, unsigned int length, int dataType)
{
    if (mCodec)
        mCodec->addTag(9, name, data, length, dataType, false);
}

// Last step of opening, called once the loader has set up channels, orders, patterns and samples.
// On an error it returns with what it has built still attached, for close() to release.
AUD_RESULT MusicSong::finishOpen(unsigned int mode, void* createinfo, int voices)
{
    const AUD_SOUND_CREATEINFO* info = static_cast<const AUD_SOUND_CREATEINFO*>(createinfo);
    AUD_CODEC_WAVEFORMAT& wf = mWaveFormat;
    wf = AUD_CODEC_WAVEFORMAT {};
    // The caller's format wins; otherwise software mode gives float and other modes 16-bit. Values
    // outside the known range fall back to 16-bit.
    wf.format = info && info->format ? info->format : (mode & MODE_SOFTWARE) ? FORMAT_FLOAT : FORMAT_PCM16;
    if (wf.format < FORMAT_PCM8 || wf.format > FORMAT_FLOAT)
        wf.format = FORMAT_PCM16;
    wf.channels = 2;
    // The name is cut to leave room for its terminator.
    const size_t nameLength = strnlen(mName, sizeof(wf.name) - 1);
    std::memcpy(wf.name, mName, nameLength);
    wf.name[nameLength] = '\0';
    wf.frequency = mOutputRate;
    wf.lengthbytes = mCodec ? mCodec->mState.filesize : 0;
    wf.blockalign = codecBlockAlign(wf.format, 2);
    mCodec->mState.waveformat = &wf;
    mCodec->mState.numsubsounds = 0;

    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    AUD_RESULT result = createSampleSounds();
    if (result != AUD_OK)
        return result;
    // Comes after the wave format is settled, because the unit is created with that format, and
    // before the voices, which are connected to it.
    if ((result = buildOutputUnits()) != AUD_OK)
        return result;
    // Without a request each song channel gets one voice; a request is capped at 256.
    mNumVoices = voices > 0 ? std::min(voices, 256) : mNumChannels;
    if ((result = createVoices()) != AUD_OK)
        return result;

    if (mode & (MODE_ACCURATETIME | MODE_CREATESAMPLE)) {
        // Only a song whose length is measured gets this map. It stays in use afterwards, so a
        // song that returns to a played row finishes during playback as well.
        mVisited = static_cast<uint8_t*>(AUD_Calloc(size_t(std::max(1, mNumOrders)) * 256));
        if (!mVisited)
            return AUD_ERR_MEMORY;
        uint64_t length = 0;
        play(false);
        // The tick that comes back to a played row is not part of the song,
        // nor is a row at speed 0; a row that jumps out of the song plays out.
        for (long ticks = 0; mPlaying && ticks < MAX_SCAN_TICKS && length < MAX_SCAN_LENGTH; ++ticks) {
            update(false);
            if (mFinished && (mRevisited || mSpeed == 0))
                break;
            // Tick lengths are added one by one because the tempo can change along the way.
            length += static_cast<unsigned int>(mSamplesPerTick);
            // Tick 0 here means that the final row has just completed, so its full duration is
            // counted.
            if (mFinished && mTick == 0)
                break;
        }
        wf.lengthpcm = static_cast<unsigned int>(std::min(length, MAX_SCAN_LENGTH));
        stop();
    } else
        wf.lengthpcm = 0xFFFFFFFFu;
    // The scan has moved the song's position and tempo, so playback starts afresh from the top.
    play(true);
    return AUD_OK;
}

// ---- output side --------------------------------------------------------------

AUD_RESULT MusicSong::createUnit(const char* name, int category, int channels, int format, DSPI** unit)
{
    AUD_DSP_DESCRIPTION_EX description {};
    // Bounded copy: a long name is truncated to the description's buffer.
    std::snprintf(description.name, sizeof(description.name), "%s", name);
    description.version = 0x00010100;
    description.channels = channels;
    description.mFormat = format;
    description.mCategory = category;
    const AUD_RESULT result = mSystem->createDSP(&description, unit);
    if (result != AUD_OK)
        return result;
    (*unit)->mDefaultFrequency = static_cast<float>(mOutputRate);
    (*unit)->setFlag(DSP_FLAG_ACTIVE);
    return AUD_OK;
}

AUD_RESULT MusicSong::buildOutputUnits()
{
    // The unit mixes the real channels into the caller's buffer in the song's format.
    const AUD_RESULT result = createUnit(targetUnitName(), AUD_DSP_CATEGORY_SOUNDCARD, 2, mWaveFormat.format, &mTarget);
    // Reading and mixing use one unit here; releaseOutputUnits() relies on comparing the two
    // pointers to release it once.
    mReadUnit = mTarget;
    return result;
}

// Builds the voices, their channel objects, the song's group and a pool with two real channels per
// voice. The target unit must exist already, as the group and the real channels are attached to
// it.
AUD_RESULT MusicSong::createVoices()
{
    mVoices = static_cast<MusicVirtualChannel*>(AUD_Calloc(sizeof(MusicVirtualChannel) * mNumVoices));
    mVoiceChannels = static_cast<ChannelI*>(AUD_Calloc(sizeof(ChannelI) * mNumVoices));
    if (!mVoices || !mVoiceChannels)
        return AUD_ERR_MEMORY;
    for (int i = 0; i < mNumVoices; ++i) {
        // The pool returns raw zeroed memory, so each channel object is constructed in place and
        // later destroyed by hand in releaseOutput().
        new (&mVoiceChannels[i]) ChannelI(-1, mSystem);
        mVoices[i].index = i;
        mVoices[i].channel = &mVoiceChannels[i];
    }
    AUD_RESULT result = ChannelGroupI::create(mSystem, nullptr, false, false, &mGroup);
    if (result != AUD_OK)
        return result;
    mGroup->setTargetUnit(mTarget);
    const int reals = mNumVoices * 2;
    mReals =
        static_cast<ChannelSoftware**>(AUD_Calloc(static_cast<unsigned int>(sizeof(ChannelSoftware*) * size_t(reals))));
    mRealMemory = static_cast<void**>(AUD_Calloc(static_cast<unsigned int>(sizeof(void*) * size_t(mNumVoices))));
    if (!mReals || !mRealMemory)
        return AUD_ERR_MEMORY;
    if ((result = ChannelPool::create(&mPool)) != AUD_OK)
        return result;
    if ((result = mPool->init(mSystem, mSystem->getSoftwareOutput(), reals)) != AUD_OK)
        return result;
    // Units that join the system's list of units are made here, on the
    // opening thread, not where a voice first sounds.
    if (mSystem->getInitFlags() & INIT_CHANNEL_FILTERS)
        for (int i = 0; i < mNumVoices; ++i)
            if ((result = makeReals(i)) != AUD_OK)
                return result;
    if (wantsVoiceUnits()) {
        mVoiceUnits = static_cast<DSPI**>(AUD_Calloc(static_cast<unsigned int>(sizeof(DSPI*) * size_t(reals))));
        if (!mVoiceUnits)
            return AUD_ERR_MEMORY;
        // One unit per real channel, not per voice, so a note ramping out keeps its own while the
        // new note uses the other.
        for (int i = 0; i < reals; ++i) {
            if ((result = mSystem->createDSPByType(VOICE_UNIT_TYPE, &mVoiceUnits[i])) != AUD_OK)
                return result;
            mVoiceUnits[i]->mDefaultFrequency = static_cast<float>(mOutputRate);
            mVoiceUnits[i]->setFlag(DSP_FLAG_ACTIVE);
        }
    }
    return AUD_OK;
}

// Creates the two real channels of a voice on first use and does nothing when they exist.
// playSound() calls it before each note, so voices that never sound cost no channel memory.
AUD_RESULT MusicSong::makeReals(int voice)
{
    if (!mReals || !mPool || voice < 0 || voice >= mNumVoices)
        return AUD_ERR_UNINITIALIZED;
    // A pair that failed to start is never handed out.
    if (mRealMemory[voice])
        return mReals[voice] ? AUD_OK : AUD_ERR_CHANNEL_ALLOC;
    void* memory = AUD_Calloc(static_cast<unsigned int>(sizeof(ChannelSoftware) * 2 + 16));
    if (!memory)
        return AUD_ERR_MEMORY;
    // Recorded before anything can fail, so releaseOutput() frees the block even when a channel
    // could not join the pool.
    mRealMemory[voice] = memory;
    ChannelSoftware* pair = realPair(memory);
    new (&pair[0]) ChannelSoftware();
    new (&pair[1]) ChannelSoftware();
    for (int slot = 0; slot < 2; ++slot) {
        const int index = voice + slot * mNumVoices;
        AUD_RESULT result = mPool->setChannel(index, &pair[slot], mTarget);
        if (result != AUD_OK)
            return result;
        pair[slot].mFlags |= ChannelReal::FLAG_MUSIC;
    }
    // Published only after both channels have joined the pool; until then a repeated call reports
    // the pair as unusable.
    mReals[voice] = &pair[0];
    mReals[voice + mNumVoices] = &pair[1];
    return AUD_OK;
}

// ---- rendering --------------------------------------------------------------

AUD_RESULT MusicSong::pull(unsigned char* out, unsigned int frames)
{
    // The graph edits of other threads wait while this song's graph renders.
    if (mPullBoth)
        mSystem->lockConnectionRequests();
    // Locks are taken in the order connection requests, then graph, and released in reverse;
    // another order could deadlock with code that takes them this way round.
    mSystem->lockDSPGraph();
    unsigned int length = frames;
    // Each pull passes a new tick number, so the unit can tell one pass from the next.
    const AUD_RESULT result = mReadUnit->read(out, &length, SPEAKERMODE_LINEAR, 2, mReadTick++);
    mSystem->unlockDSPGraph();
    if (mPullBoth)
        mSystem->unlockConnectionRequests();
    return result;
}

// Fills the buffer by cutting it at tick borders, so that every tick's changes take effect on
// their exact frame. What a finished, stopped or failing song leaves over is filled with silence.
AUD_RESULT MusicSong::read(void* buffer, unsigned int size, unsigned int* read)
{
    const unsigned int frameBytes = static_cast<unsigned int>(std::max(1, mWaveFormat.blockalign));
    unsigned int frames = size / frameBytes;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    AUD_RESULT result = AUD_OK;
    while (frames > 0 && mPlaying && mSpeedMultiplier != 0.0f && mReadUnit && result == AUD_OK) {
        if (mSamplesLeft <= 0) {
            update(true);
            mSamplesLeft = mSamplesPerTick;
            // update() may have stopped the song at its end, and then there is nothing more to
            // render.
            if (!mPlaying)
                break;
        }
        // With 882-sample ticks, a block of 1024 and 2000 frames wanted, the pulls are 882, 882
        // and 236; the remaining 646 samples of the tick wait in mSamplesLeft for the next call.
        const unsigned int n =
            std::min({static_cast<unsigned int>(mSamplesLeft), frames, static_cast<unsigned int>(mReadFrames)});
        if ((result = pull(out, n)) != AUD_OK)
            break;
        out += n * frameBytes;
        frames -= n;
        mSamplesLeft -= static_cast<int>(n);
    }
    // A stopped song plays silence for the rest.
    if (frames > 0)
        std::memset(out, 0, size_t(frames) * frameBytes);
    // The whole size is reported even when the rest is silence, so the end of the song does not
    // show as a short read.
    if (read)
        *read = size;
    return result;
}

// Seeks by order or by PCM frame. A PCM seek has to run the sequencer tick by tick, as tempo and
// effects along the way decide where a frame lies; going backwards therefore starts from the
// beginning.
AUD_RESULT MusicSong::setPosition(unsigned int position, unsigned int unit)
{
    if (unit == AUD_TIMEUNIT_MODORDER) {
        if (position >= static_cast<unsigned int>(std::max(0, mNumOrders)))
            return AUD_ERR_INVALID_POSITION;
        play(false);
        // mNextOrder makes the next tick start there; mOrder is set too, so getPosition() reports
        // the new order at once.
        mOrder = mNextOrder = static_cast<int>(position);
        return AUD_OK;
    }
    if (unit != AUD_TIMEUNIT_PCM)
        return AUD_ERR_FORMAT;
    if (position == mPCMPosition)
        return AUD_OK;
    const bool replay = position < mPCMPosition;
    if (replay)
        play(false);
    // Stops at the first tick border at or after the target: with 882-sample ticks, position 1000
    // lands on 1764.
    while (mPCMPosition < position && mPlaying)
        update(true);
    // Drops the rest of the interrupted tick, so the next read() starts with a new one.
    mSamplesLeft = 0;
    if (replay) {
        // stop() silences the notes that the replay left sounding, but it also marks the song as
        // ended. The two flags are saved and put back so that playback goes on from here.
        const bool playing = mPlaying, finished = mFinished;
        stop();
        mPlaying = playing;
        mFinished = finished;
    }
    return AUD_OK;
}

AUD_RESULT MusicSong::getLength(unsigned int* length, unsigned int unit) const
{
    if (!length)
        return AUD_ERR_INVALID_PARAM;
    // Rows are those of the pattern being played, so this value can change as the song moves on.
    if (unit == AUD_TIMEUNIT_MODORDER)
        *length = static_cast<unsigned int>(mNumOrders);
    else if (unit == AUD_TIMEUNIT_MODROW)
        *length = static_cast<unsigned int>(patternRows());
    else if (unit == AUD_TIMEUNIT_MODPATTERN)
        *length = static_cast<unsigned int>(mNumPatterns);
    return AUD_OK;
}

AUD_RESULT MusicSong::getPosition(unsigned int* position, unsigned int unit) const
{
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    if (unit == AUD_TIMEUNIT_MODORDER)
        *position = static_cast<unsigned int>(mOrder);
    else if (unit == AUD_TIMEUNIT_MODROW)
        *position = static_cast<unsigned int>(mRow);
    else if (unit == AUD_TIMEUNIT_MODPATTERN)
        *position = mOrder >= 0 && mOrder < mNumOrders ? mOrders[mOrder] : 0;
    return AUD_OK;
}

// ---- codec callbacks --------------------------------------------------------

namespace {

AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    MusicSong* song = MusicSong::of(state);
    return song && buffer ? song->read(buffer, size, read) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT setPositionCallback(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int unit)
{
    MusicSong* song = MusicSong::of(state);
    return song ? song->setPosition(position, unit) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT getLengthCallback(AUD_CODEC_STATE* state, unsigned int* length, unsigned int unit)
{
    MusicSong* song = MusicSong::of(state);
    return song ? song->getLength(length, unit) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT getPositionCallback(AUD_CODEC_STATE* state, unsigned int* position, unsigned int unit)
{
    MusicSong* song = MusicSong::of(state);
    return song ? song->getPosition(position, unit) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT getNumChannelsCallback(AUD_CODEC_STATE* state, int* count)
{
    MusicSong* song = MusicSong::of(state);
    if (!song || !count)
        return AUD_ERR_INVALID_PARAM;
    *count = song->mNumChannels;
    return AUD_OK;
}

AUD_RESULT setChannelVolumeCallback(AUD_CODEC_STATE* state, int channel, float volume)
{
    MusicSong* song = MusicSong::of(state);
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!song || channel < 0 || channel >= song->mNumChannels || !(volume >= 0.0f && volume <= 1.0f))
        return AUD_ERR_INVALID_PARAM;
    song->mChannels[channel].channelVolume = volume;
    return AUD_OK;
}

AUD_RESULT getChannelVolumeCallback(AUD_CODEC_STATE* state, int channel, float* volume)
{
    MusicSong* song = MusicSong::of(state);
    if (!song || !volume || channel < 0 || channel >= song->mNumChannels)
        return AUD_ERR_INVALID_PARAM;
    *volume = song->mChannels[channel].channelVolume;
    return AUD_OK;
}

AUD_RESULT setSpeedCallback(AUD_CODEC_STATE* state, float speed)
{
    MusicSong* song = MusicSong::of(state);
    if (!song)
        return AUD_ERR_INVALID_PARAM;
    song->mSpeedMultiplier = speed;
    // The tick in progress keeps the samples it has left; the new length applies from the next
    // one.
    song->recomputeTick();
    return AUD_OK;
}

AUD_RESULT getSpeedCallback(AUD_CODEC_STATE* state, float* speed)
{
    MusicSong* song = MusicSong::of(state);
    if (!song || !speed)
        return AUD_ERR_INVALID_PARAM;
    *speed = song->mSpeedMultiplier;
    return AUD_OK;
}

}  // namespace

// Fills in what all module formats share, leaving each format to supply its name, type and open
// callback.
void describeMusicCodec(AUD_CODEC_DESCRIPTION_EX* d, const char* name, int type, AUD_CODEC_OPENCALLBACK open)
{
    initCodecDescription(d, name, 0x702, type, codecInstanceSize<MusicCodecMembers>());
    MusicSong::installCallbacks(d);
    d->open = open;
}

AUD_RESULT loadModuleBytes(AUD_CODEC_STATE* state, int soundType, bool (*accepts)(const MusicBytes&), MusicBytes* bytes)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, soundType, &file);
    if (result != AUD_OK)
        return result;
    // Every other format's files pass through here: the signature is read
    // on its own before a module's worth of memory is taken.
    uint8_t head[SIGNATURE_BYTES];
    unsigned int got = 0;
    result = file->read(head, 1, sizeof head, &got);
    // Files shorter than the signature block are fine: the end-of-file result is accepted, and the
    // prefix reads zeros beyond what arrived.
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return result;
    MusicBytes prefix;
    if ((result = prefix.assign(head, got)) != AUD_OK)
        return result;
    // The test sees only the first 1084 bytes, so it must not depend on anything later in the
    // file. load() then seeks back to the start and reads the whole of it.
    if (!accepts(prefix))
        return AUD_ERR_FORMAT;
    return bytes->load(file);
}

ChannelMusic* MusicSong::musicChannel()
{
    // Built on first request inside the song's own storage, so no allocation can fail here, and
    // the pointer is valid only as long as the song.
    if (!mMusicChannel)
        mMusicChannel = new (mMusicChannelStorage) ChannelMusic(this);
    return mMusicChannel;
}

AUD_RESULT MusicSong::getHardwareMusicChannelCallback(AUD_CODEC_STATE* state, void** channel)
{
    MusicSong* song = of(state);
    if (!song || !channel)
        return AUD_ERR_INVALID_PARAM;
    *channel = song->musicChannel();
    return AUD_OK;
}

// Sets every callback except open, which describeMusicCodec() adds because it differs by format.
void MusicSong::installCallbacks(AUD_CODEC_DESCRIPTION_EX* d)
{
    d->defaultasstream = 1;
    d->close = musicCodecClose;
    d->read = readCallback;
    d->setposition = setPositionCallback;
    d->getlength = getLengthCallback;
    d->getposition = getPositionCallback;
    d->getmusicnumchannels = getNumChannelsCallback;
    d->setmusicchannelvolume = setChannelVolumeCallback;
    d->getmusicchannelvolume = getChannelVolumeCallback;
    d->setmusicspeed = setSpeedCallback;
    d->getmusicspeed = getSpeedCallback;
}

}  // namespace AUD
