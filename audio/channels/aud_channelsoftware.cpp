/*
 * Plays a voice through a chain of DSP units: a head, optional lowpass and highpass filters, and a
 * source. The source is the wavetable for plain samples, a borrowed codec unit for compressed
 * ones, or a resampler above a user's unit. init makes the lasting units, prepareSound or
 * prepareDSP wires them inactive below the channel group, start activates them, stop takes the
 * chain apart and close releases the rest. Levels are set on the one connection from head to
 * group, mGroupConnection, which is null while the voice is not wired. A set mCodec takes
 * precedence when a call picks its source.
 */
#include "audio/channels/aud_channelsoftware.h"

#include "audio/dsp/aud_dspfft.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dspcodec.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspresampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AUD {

namespace {

const unsigned int MODE_COMPRESSED = 0x200;
const unsigned int MASK_LAYOUT_1 = 0x10000000;
const unsigned int MASK_LAYOUT_2 = 0x20000000;
const unsigned int MASK_LAYOUT_3 = 0x40000000;
const float FULL_BAND = 22050.0f;
const unsigned int INIT_FILTER_BITS = 0x8 | 0x10 | 0x200;
const unsigned int INIT_ANGLE_FILTER = 0x10;
const unsigned int INIT_DISTANCE_FILTER = 0x200;
const int DSP_TYPE_LOWPASS_SIMPLE = 18;
const int DSP_TYPE_HIGHPASS_SIMPLE = 22;

// Null is accepted, so callers can pass optional units of the chain without checking.
void setActive(DSPI* unit, bool active)
{
    if (!unit)
        return;
    if (active)
        unit->setFlag(DSP_FLAG_ACTIVE);
    else
        unit->clearFlag(DSP_FLAG_ACTIVE);
}

// This is a copy: a later change to the channel's clocks reaches the source when setDelay runs
// again.
void copyTimes(DSPPlayTimes& times, const ChannelParent* parent)
{
    times.mStartTime.store(parent->mStartClock, std::memory_order_relaxed);
    times.mStopTime.store(parent->mEndClock, std::memory_order_relaxed);
    times.mPauseTime.store(parent->mPauseClock, std::memory_order_relaxed);
}

}  // namespace

ChannelSoftware::~ChannelSoftware() = default;

// Gives start and setPaused the same set of units. The wavetable exists for as long as the voice
// is open, so it is visited just when a plain sample plays through it. Pointers may be null, and
// step must cope with that.
template <class Step> void ChannelSoftware::eachUnit(Step step) const
{
    step(mHead);
    if (mSound && !mCodec)
        step(static_cast<DSPI*>(mWaveTable));
    step(static_cast<DSPI*>(mResampler));
    step(mLowpass);
    step(mHighpass);
    step(mCodec);
    step(mDSP);
}

AUD_RESULT ChannelSoftware::getMemoryUsedImpl(MemoryTracker* tracker)
{
    AUD_RESULT result = ChannelRealManual3D::getMemoryUsedImpl(tracker);
    if (result == AUD_OK && mHead)
        result = mHead->getMemoryUsed(tracker);
    return result;
}

AUD_RESULT ChannelSoftware::init(int index, ChannelSystem* system, Output* output, void* extra)
{
    AUD_RESULT result = ChannelRealManual3D::init(index, system, output, extra);
    if (result != AUD_OK)
        return result;
    if (!system)
        return AUD_ERR_UNINITIALIZED;

    AUD_DSP_DESCRIPTION_EX description {};
    std::strcpy(description.name, "AUD Channel DSPHead Unit");
    description.version = 0x00010100;
    description.mFormat = AUD_SOUND_FORMAT_PCMFLOAT;
    description.mCategory = AUD_DSP_CATEGORY_FILTER;
    // The head and the wavetable are members of the voice, handed in by address. close therefore
    // releases them with false, but the filters, which the system made, with true.
    DSPI* head = &mHeadUnit;
    if ((result = system->createDSP(&description, &head, false)) != AUD_OK)
        return result;
    mHead = head;

    // The filters are optional extras: a system without the simple filter
    // plugins still plays, just without occlusion filtering.
    const unsigned int flags = system->getInitFlags();
    // Each of the three bits asks for the lowpass, and the distance bit for the highpass as well:
    // 0x10 makes one filter, 0x200 both.
    if (flags & INIT_FILTER_BITS) {
        if (system->createDSPByType(DSP_TYPE_LOWPASS_SIMPLE, &mLowpass) != AUD_OK)
            mLowpass = nullptr;
        if ((flags & INIT_DISTANCE_FILTER) && system->createDSPByType(DSP_TYPE_HIGHPASS_SIMPLE, &mHighpass) != AUD_OK)
            mHighpass = nullptr;
    }

    // The extra pointer is a unit that supplies the mixing rate. It may be null, and the output
    // rate is used then.
    DSPI* tickSource = static_cast<DSPI*>(extra);
    DSPWaveTable::describe(&description, tickSource);
    DSPI* wavetable = &mWaveTableUnit;
    if ((result = system->createDSP(&description, &wavetable, false)) != AUD_OK)
        return result;
    mWaveTable = &mWaveTableUnit;
    // Marked finished from the start, so the unit does not count as playing before a sound is
    // prepared.
    mWaveTable->setFinished(true, true);
    mWaveTable->setDescriptionUserData(this);
    mMixerRate = tickSource ? tickSource->mDefaultFrequency : static_cast<float>(system->getOutputRate());
    // A negative minimum lets the wavetable run backwards: -44100 passes the clamp in
    // setFrequency. prepareCodec and prepareDSP raise the minimum to 0, which turns the same
    // request into 0.
    mMinFrequency = -mMaxFrequency;
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::close()
{
    // The wavetable drops its sound and voice before anything is torn down, so it keeps no pointer
    // to either.
    if (mWaveTable) {
        mWaveTable->setSound(nullptr);
        mWaveTable->setVoice(nullptr);
    }
    // stop still uses the units, so it must run before they are released. Its result is returned
    // at the end, and a failure does not cut the cleanup short.
    const AUD_RESULT result = stop();
    if (mWaveTable)
        mWaveTable->release(false);
    mWaveTable = nullptr;
    if (mHead)
        mHead->release(false);
    mHead = nullptr;
    DSPI* filters[] = {mLowpass, mHighpass};
    for (DSPI* filter : filters)
        if (filter)
            filter->release(true);
    mLowpass = mHighpass = nullptr;
    mCodec = nullptr;
    return result;
}

void ChannelSoftware::disconnectChain()
{
    DSPI* units[] = {mHead, mLowpass, mHighpass, mWaveTable};
    for (DSPI* unit : units)
        if (unit)
            unit->disconnectAll(true, true);
}

// Links from the group downwards: group, head, lowpass, highpass, source. Null entries are left
// out, so without filters the source feeds the head directly. The first failure ends the linking,
// and the links made until then stay until the chain is next disconnected.
AUD_RESULT ChannelSoftware::wireChain(DSPI* source, bool withFilters)
{
    // A channel without a group unit of its own plays into the system's channel group target.
    DSPI* group = mParent ? mParent->mGroupUnit : nullptr;
    if (!group && mSystem)
        group = static_cast<DSPI*>(mSystem->getChannelGroupTarget());
    if (!group || !mHead)
        return AUD_ERR_INTERNAL;
    mGroupConnection = nullptr;
    // Just this connection is remembered, because volume, matrix and group moves all work on it.
    AUD_RESULT result = group->addInputQueued(mHead, false, nullptr, &mGroupConnection);
    DSPI* above = mHead;
    DSPI* chain[] = {withFilters ? mLowpass : nullptr, withFilters ? mHighpass : nullptr, source};
    for (DSPI* unit : chain) {
        if (!unit || result != AUD_OK)
            continue;
        result = above->addInputQueued(unit, false, nullptr, nullptr);
        above = unit;
    }
    return result;
}

AUD_RESULT ChannelSoftware::prepareSound()
{
    AUD_RESULT result = ChannelRealManual3D::prepareSound();
    if (result != AUD_OK)
        return result;
    if (mSound && (getMode() & MODE_COMPRESSED))
        return prepareCodec();
    if (!mWaveTable)
        return AUD_ERR_INTERNAL;
    // The voice may have played a compressed sound before. Its codec unit has to go first, since a
    // set mCodec would take the calls meant for the wavetable.
    giveBackCodec();
    disconnectChain();
    if ((result = wireChain(mWaveTable, true)) != AUD_OK)
        return result;
    addReverbSends(mWaveTable);
    // An earlier codec or DSP unit on this voice may have left the minimum at 0.
    mMinFrequency = -mMaxFrequency;
    // State of the previous sound is cleared before the new one is attached.
    mWaveTable->resetPlayState();
    mWaveTable->setVoice(this);
    mWaveTable->setSound(mSound);
    // The chain is wired but stays inactive until start, while the finished mark is already
    // cleared so that isPlaying reports the voice as playing.
    setActive(mHead, false);
    setActive(mLowpass, false);
    setActive(mHighpass, false);
    mWaveTable->setFinished(false, false);
    setActive(mWaveTable, false);
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::prepareCodec()
{
    disconnectChain();
    giveBackCodec();
    DSPI* unit = nullptr;
    AUD_RESULT result = mSystem->allocateCodecUnit(mSound->pcmFormat(), &unit);
    if (result != AUD_OK)
        return result;
    // Stored before prepare can fail, so that the next stop or prepare finds the unit and gives it
    // back.
    mCodec = unit;
    DSPCodec* codec = static_cast<DSPCodec*>(unit);
    // The codec is prepared for the rate of the group unit it will feed, or for the mixer rate
    // found in init.
    const float rate = mParent && mParent->mGroupUnit ? mParent->mGroupUnit->mDefaultFrequency : mMixerRate;
    // The codec gets loop values of its own here, which is why setLoopPoints, setLoopCount and
    // setMode must pass later changes on to it.
    result = codec->prepare(mSound, mLoopCount.load(std::memory_order_relaxed),
        mLoopStart.load(std::memory_order_relaxed), mLoopLength.load(std::memory_order_relaxed), getMode(), rate);
    if (result != AUD_OK)
        return result;
    // The codec plays from here on, so the wavetable lets go of any earlier sample.
    mWaveTable->setSound(nullptr);
    setActive(mHead, false);
    codec->setFinished(false, false);
    setActive(mCodec, false);
    mMinFrequency = 0.0f;
    if ((result = wireChain(mCodec, true)) != AUD_OK)
        return result;
    addReverbSends(mCodec);
    return AUD_OK;
}

void ChannelSoftware::giveBackCodec()
{
    if (!mCodec)
        return;
    DSPCodec* codec = static_cast<DSPCodec*>(mCodec);
    // Finished, made inactive and unlinked before it is handed back, because the unit must not
    // stay tied to this voice's chain afterwards.
    codec->setFinished(true, false);
    setActive(mCodec, false);
    mCodec->disconnectAll(false, true);
    codec->giveBack();
    mCodec = nullptr;
}

AUD_RESULT ChannelSoftware::prepareDSP(DSPI* unit)
{
    AUD_RESULT result = ChannelReal::prepareDSP(unit);
    if (result != AUD_OK)
        return result;
    giveBackCodec();
    // Made on first use and released by stop; a second prepareDSP without a stop in between uses
    // the same resampler again.
    if (!mResampler) {
        AUD_DSP_DESCRIPTION_EX description {};
        DSPInputResampler::describe(&description);
        std::strcpy(description.name, "AUD Resampler Unit");
        DSPI* made = nullptr;
        if ((result = mSystem->createDSP(&description, &made)) != AUD_OK)
            return result;
        mResampler = static_cast<DSPResampler*>(made);
        mResampler->setDescriptionUserData(this);
    }
    mMinFrequency = 0.0f;
    disconnectChain();
    // The filters are left out for a user's unit: the chain is head, resampler, unit.
    if ((result = wireChain(mResampler, false)) != AUD_OK)
        return result;
    if ((result = mResampler->addInputQueued(unit, false, nullptr, nullptr)) != AUD_OK)
        return result;
    addReverbSends(mResampler);
    mResampler->setLength(static_cast<int>(mLength));
    mResampler->setLoopCount(mLoopCount.load(std::memory_order_relaxed));
    DSPPlayRecord* record = mResampler->getPlayRecord();
    record->mLoopStart.store(static_cast<int>(mLoopStart.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    record->mLoopLength.store(static_cast<int>(mLoopLength.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    // The record knows looping as on or off, and just the normal loop mode switches it on.
    record->mMode.store((getMode() & MODE_LOOP_NORMAL) ? DSPPlayRecord::MODE_LOOP : 0, std::memory_order_relaxed);
    mWaveTable->setSound(nullptr);
    setActive(mHead, false);
    setActive(mResampler, false);
    setActive(unit, false);
    mResampler->setFinished(false, false);
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::start()
{
    // A paused voice keeps its units inactive; setPaused(false) activates them later.
    if (hasFlag(FLAG_PAUSED))
        return AUD_OK;
    eachUnit([](DSPI* unit) { setActive(unit, true); });
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::stop()
{
    // The mixer walks these units under the DSP lock: they leave the graph
    // between two blocks, never while one is mixed.
    struct DSPLock {
        // The guard unlocks when stop returns, after ChannelReal::stop has run, and does nothing
        // for a voice without a system.
        ChannelSystem* system;
        explicit DSPLock(ChannelSystem* s) : system(s)
        {
            if (system)
                system->lockDSP();
        }
        ~DSPLock()
        {
            if (system)
                system->unlockDSP();
        }
    } lock(mSystem);
    if (mHead) {
        setActive(mHead, false);
        mHead->disconnectAll(false, true);
        // Ends the output history that getSpectrum and getWaveData read; their next call starts it
        // again.
        mHead->stopBuffering();
    }
    removeReverbSends();
    giveBackCodec();
    if (mResampler) {
        mResampler->setFinished(true, false);
        setActive(mResampler, false);
        // The resampler goes entirely, while the wavetable below is reset and kept for the next
        // sound.
        mResampler->release(true);
        mResampler = nullptr;
    }
    if (mWaveTable) {
        mWaveTable->reset();
        mWaveTable->setFinished(true, false);
        setActive(mWaveTable, false);
        mWaveTable->disconnectAll(false, true);
    }
    // The user's unit is unlinked but not released here.
    if (mDSP)
        mDSP->disconnectAll(false, true);
    // The head has just been unlinked, so the pointer is cleared to keep later level calls away
    // from that connection.
    mGroupConnection = nullptr;
    return ChannelReal::stop();
}

AUD_RESULT ChannelSoftware::setPaused(bool paused)
{
    // Touches the same units as start, so unpausing also sets going a chain that start skipped.
    eachUnit([paused](DSPI* unit) { setActive(unit, !paused); });
    return ChannelReal::setPaused(paused);
}

AUD_RESULT ChannelSoftware::getPaused(bool* paused)
{
    if (!paused)
        return AUD_ERR_INVALID_PARAM;
    // One inactive unit is enough to report a pause, so a voice that is prepared but not yet
    // started counts as paused. The filters are not asked.
    bool inactive = mHead && !mHead->hasFlag(DSP_FLAG_ACTIVE);
    const DSPI* sources[] = {mSound && !mCodec ? mWaveTable : nullptr, mResampler, mCodec, mDSP};
    for (const DSPI* unit : sources)
        if (unit && !unit->hasFlag(DSP_FLAG_ACTIVE))
            inactive = true;
    *paused = inactive || hasFlag(FLAG_PAUSED);
    return AUD_OK;
}

// Multiplies everything that affects the direct path into one gain and, if there is a lowpass,
// updates the filters on the way. The parent must be set; setVolume checks that.
float ChannelSoftware::directLevel(float volume)
{
    ChannelI* channel = static_cast<ChannelI*>(mParent);
    const float L = channel->m3DLevel;
    // m3DLevel blends each 3D gain with 1. At 0 distance and cone have no effect, at 1 they count
    // fully, and at 0.5 a distance gain of 0.2 becomes 0.6.
    float level = volume * channel->getFadeLevel() * channel->mReverbDirectGain *
        (1.0f - L + channel->mDistanceGain * L) * (1.0f - L + channel->mConeGain * L);
    const ChannelGroupI* group = channel->getChannelGroup();
    if (group)
        level *= group->getEffectiveVolume();
    ChannelSound* sound = nullptr;
    if (channel->getCurrentSound(&sound) == AUD_OK && sound)
        level *= sound->soundGroupVolume();
    // Occlusions combine as what each lets through: 0.5 and 0.5 leave 0.25.
    float occlusion = (1.0f - channel->mOwnOcclusion[0]) * (1.0f - channel->mOcclusion[0]);
    if (group)
        occlusion *= group->getOcclusionFactor(0);
    // Without a lowpass the occlusion lowers the volume. With one it lowers the cutoff instead and
    // stays out of the returned level.
    if (!mLowpass)
        return level * occlusion;
    applyFilters(occlusion);
    return level;
}

void ChannelSoftware::applyFilters(float occlusion)
{
    ChannelI* channel = static_cast<ChannelI*>(mParent);
    const unsigned int flags = mSystem->getInitFlags();
    float angleCutoff = FULL_BAND;
    if (flags & INIT_ANGLE_FILTER) {
        float theta = mAngle;
        if (theta > 180.0f)
            theta = 360.0f - theta;
        // Up to 90 degrees the full band passes, from 180 just 4000, with a straight line between:
        // 135 degrees gives 13025.
        const float low = 180.0f / 2.0f, high = 360.0f / 2.0f, cutoff = 4000.0f;
        if (theta >= high)
            angleCutoff = cutoff;
        else if (theta > low)
            angleCutoff = cutoff + (FULL_BAND - cutoff) * (1.0f - (theta - low) / (high - low));
    }
    float distance = 0.0f;
    const float D = channel->mDistanceFilterFrequency;
    if ((flags & INIT_DISTANCE_FILTER) && mHighpass) {
        float minimum = 0.0f, maximum = 0.0f;
        channel->get3DMinMaxDistance(&minimum, &maximum);
        const float d = channel->getDistance();
        // Runs from 0 at the minimum distance to 1 at the maximum. If the two are equal the
        // division is skipped, and the result is 0 up to that distance and 1 beyond it.
        if (d > maximum)
            distance = 1.0f;
        else if (d > minimum && maximum > minimum)
            distance = (d - minimum) / (maximum - minimum);
        if (distance > 0.0f) {
            // The cutoff climbs with the square of the distance share. With D = 1500 and a share
            // of 0.5 it is 382.5.
            mHighpass->setParameter(0, distance * distance * (D - 10.0f) + 10.0f);
            mHighpass->clearFlag(DSP_FLAG_BYPASS);
        } else
            mHighpass->setFlag(DSP_FLAG_BYPASS);
    }
    const float L = channel->m3DLevel;
    const float g = occlusion * channel->mLowPassGain;
    // The 3D level weakens the angle effect, so a channel with level 0 keeps the full band.
    const float blended = angleCutoff * L + (1.0f - L) * FULL_BAND;
    if (g < 1.0f || blended < FULL_BAND || distance > 0.0f) {
        // Falls from the full band at share 0 to D at share 1; with D = 1500 a share of 0.5 gives
        // 6637.5.
        const float far = D + (1.0f - distance) * (1.0f - distance) * (FULL_BAND - D);
        // The lowest of the three limits wins. An occlusion gain of 0.5 alone gives 0.25 * 22050 =
        // 5512.5.
        mLowpass->setParameter(0, std::min({g * g * FULL_BAND, blended, far}));
        mLowpass->clearFlag(DSP_FLAG_BYPASS);
    } else
        mLowpass->setFlag(DSP_FLAG_BYPASS);
}

AUD_RESULT ChannelSoftware::setVolume(float volume)
{
    // One software voice carries all channels of its sample, so a voice with another sub-index
    // leaves the level to the first.
    if (mSubIndex != 0 || !mParent)
        return AUD_OK;
    const float level = directLevel(volume);
    if (mGroupConnection)
        mGroupConnection->setVolume(level);
    updateReverbLevels(volume);
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::refreshVolume()
{
    // Applies the channel's stored volume again, so that changed gains or occlusion take effect.
    // The qualified call stays in this class even if a derived voice overrides setVolume.
    return mParent ? ChannelSoftware::setVolume(mParent->mVolume) : AUD_OK;
}

AUD_RESULT ChannelSoftware::set3DOcclusion(float direct, float reverb)
{
    if (mSubIndex != 0 || !mParent)
        return AUD_OK;
    ChannelI* channel = static_cast<ChannelI*>(mParent);
    // Slot 0 is the direct path and slot 1 the reverb path; refreshVolume brings both into the
    // levels.
    channel->mOwnOcclusion[0] = direct;
    channel->mOwnOcclusion[1] = reverb;
    return refreshVolume();
}

AUD_RESULT ChannelSoftware::setFrequency(float frequency)
{
    if (!mParent)
        return AUD_OK;
    ChannelI* channel = static_cast<ChannelI*>(mParent);
    const float L = channel->m3DLevel;
    // Doppler is blended in by the 3D level: 44100 with a factor of 1.1 and level 1 becomes 48510.
    // Group pitch follows, and the clamp comes last so that the limits hold for the final value.
    float value = frequency * (1.0f - L + channel->mDopplerFactor * L);
    if (const ChannelGroupI* group = channel->getChannelGroup())
        value *= group->getEffectivePitch();
    value = std::min(mMaxFrequency, std::max(mMinFrequency, value));
    if (mCodec)
        return static_cast<DSPResampler*>(mCodec)->setFrequency(value);
    if (mResampler)
        return mResampler->setFrequency(value);
    if (mWaveTable)
        return mWaveTable->setFrequency(value);
    return AUD_OK;
}

// Returns 0 when there is no source, which callers report as an invalid handle. A unit that
// declares no channel count is taken to have the mixer's.
int ChannelSoftware::sourceChannels() const
{
    if (mSound)
        return mSound->pcmChannels();
    if (mDSP) {
        const int channels = mDSP->getDescription().channels;
        return channels > 0 ? channels : (mSystem ? mSystem->getMixChannels() : 2);
    }
    return 0;
}

AUD_RESULT ChannelSoftware::setPan(float leftRight, float)
{
    const int channels = sourceChannels();
    if (channels <= 0)
        return AUD_ERR_INVALID_HANDLE;
    // Maps pan from -1..1 to 0..1; the front-back value is not used.
    const float g = (leftRight + 1.0f) / 2.0f;
    float left, right;
    const int speakerMode = mParent ? static_cast<ChannelI*>(mParent)->mSpeakerMode : 2;
    if (channels == 1) {
        left = 1.0f - g;
        right = g;
        // Square roots keep the power constant: the middle gives 0.707 on both sides instead of
        // 0.5. Speaker mode 1000 keeps the straight values.
        if (speakerMode != 1000) {
            left = std::sqrt(left);
            right = std::sqrt(right);
        }
        return setSpeakerMix(left, right, 0, 0, 0, 0, 0, 0);
    }
    // Sources with more channels are balanced, not moved: one side stays at 1 and the other fades.
    // A pan of 0.5 gives g = 0.75, so left is 0.5 and right 1.
    if (g <= 0.5f) {
        left = 1.0f;
        right = 2.0f * g;
    } else {
        left = 2.0f * (1.0f - g);
        right = 1.0f;
    }
    const unsigned int mask = mSound ? mSound->pcmChannelMask() : 0;
    if (channels == 2 && !(mask & MASK_LAYOUT_1))
        return setSpeakerMix(left, right, 0, 0, 0, 0, 0, 0);
    // Wider sources, or stereo with the first layout bit, use all speakers: back and side follow
    // the balance, centre and LFE stay full.
    return setSpeakerMix(left, right, 1, 1, left, right, left, right);
}

// Expands eight speaker levels into a matrix of output speakers by source channels and sets it on
// the group connection. An unwired voice skips this without an error.
AUD_RESULT ChannelSoftware::applyMatrix(const float levels[8])
{
    if (!mGroupConnection || !mSystem)
        return AUD_OK;
    int layout = 0;
    int channels = 0;
    if (mSound) {
        const unsigned int mask = mSound->pcmChannelMask();
        layout = (mask & MASK_LAYOUT_1) ? 1 : (mask & MASK_LAYOUT_2) ? 2 : (mask & MASK_LAYOUT_3) ? 3 : 0;
        // A channel mask of 0x33 has four bits set and is counted as four channels, whatever the
        // sample reports.
        channels = mask == 0x33 ? 4 : mSound->pcmChannels();
    } else
        channels = sourceChannels();
    const int speakerMode = mParent ? static_cast<ChannelI*>(mParent)->mSpeakerMode : mSystem->getSpeakerMode();
    float matrix[DSPConnectionI::MAX_ROWS * DSPConnectionI::MAX_COLUMNS] = {};
    int columns = 0;
    AUD_RESULT result = DSPI::calculateSpeakerLevels(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5],
        levels[6], levels[7], speakerMode, channels, layout, matrix, &columns);
    if (result != AUD_OK || columns <= 0)
        return result;
    // The reverb sends are given the matrix before the direct connection is.
    applySendMatrix(matrix, columns);
    return mGroupConnection->setLevels(matrix, columns, mSystem->getNumOutputSpeakers());
}

AUD_RESULT ChannelSoftware::setSpeakerMix(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
    float backRight, float sideLeft, float sideRight)
{
    if (mSubIndex != 0)
        return AUD_OK;
    const float levels[8] = {frontLeft, frontRight, centre, lfe, backLeft, backRight, sideLeft, sideRight};
    return applyMatrix(levels);
}

AUD_RESULT ChannelSoftware::setSpeakerLevels(int speaker, const float* levels, int count)
{
    if (mSubIndex != 0 || !mGroupConnection || !mParent)
        return AUD_OK;
    if (!levels || count < 0)
        return AUD_ERR_INVALID_PARAM;
    ChannelI* channel = static_cast<ChannelI*>(mParent);
    // Unlike the base version, this writes the row straight to the connection and does not fill
    // the parent's matrix. Each input is scaled by the channel's input level, and inputs beyond
    // MAX_COLUMNS are dropped.
    float row[DSPConnectionI::MAX_COLUMNS] = {};
    const int width = std::min(count, DSPConnectionI::MAX_COLUMNS);
    for (int i = 0; i < width; ++i)
        row[i] = levels[i] * channel->mInputLevels[i];
    return mGroupConnection->setLevelsRow(speaker, row, width);
}

AUD_RESULT ChannelSoftware::setDelay()
{
    if (!mParent)
        return AUD_OK;
    if (mWaveTable)
        copyTimes(mWaveTable->getPlayTimes(), mParent);
    // The wavetable gets the times in any case, and a codec or resampler that plays instead gets
    // them too.
    DSPResampler* player = mCodec ? static_cast<DSPResampler*>(mCodec) : mResampler;
    if (player)
        copyTimes(*player->getPlayRecord(), mParent);
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::setPosition(unsigned int position, unsigned int unit)
{
    if (mSubIndex != 0)
        return AUD_OK;
    if (unit == 0x10)
        return AUD_OK;  // a sub-sample fraction is not kept across voices
    if (unit != AUD_TIMEUNIT_MS && unit != AUD_TIMEUNIT_PCM && unit != AUD_TIMEUNIT_PCMBYTES)
        return AUD_ERR_FORMAT;
    unsigned int pcm = position;
    if (mSound) {
        // Worked out in double so that large positions do not overflow: 500 ms at 44100 Hz is
        // frame 22050.
        if (unit == AUD_TIMEUNIT_MS)
            pcm = static_cast<unsigned int>(static_cast<double>(position) * mSound->pcmFrequency() / 1000.0);
        else if (unit == AUD_TIMEUNIT_PCMBYTES)
            pcm = pcmFromBytes(position, mSound->pcmFormat(), mSound->pcmChannels());
        const bool loopOff = (getMode() & MODE_LOOP_OFF) || !(getMode() & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI));
        // A looping sound must start before its loop end, any other before the sample's end. The
        // sum is 64 bits wide, so start plus length cannot wrap.
        const uint64_t end = loopOff ? mSound->pcmLength()
                                     : static_cast<uint64_t>(mLoopStart.load(std::memory_order_relaxed)) +
                mLoopLength.load(std::memory_order_relaxed);
        // The end itself is out of range: with 1000 frames, 999 is the last valid start. Position
        // 0 passes even for an empty sample.
        if (pcm > 0 && pcm >= end)
            return AUD_ERR_INVALID_POSITION;
    } else if (!mDSP)
        return AUD_ERR_INVALID_HANDLE;
    mPosition = pcm;
    if (mCodec)
        return mCodec->setPosition(pcm, false);
    if (mSound && mWaveTable)
        return mWaveTable->setPosition(pcm, false);
    if (mResampler)
        return mResampler->setPosition(pcm, true);
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::getPosition(unsigned int* position, unsigned int unit)
{
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    // Source positions are fixed point with the frame in the upper 32 bits and the fraction in the
    // lower. At frame 1.5 this returns 0x80000000.
    if ((unit & ~0x10000000u) == 0x10) {
        const int64_t fixed = mCodec ? static_cast<int64_t>(static_cast<DSPResampler*>(mCodec)->getSourcePosition())
            : mSound && mWaveTable   ? mWaveTable->getPosition()
            : mResampler             ? static_cast<int64_t>(mResampler->getSourcePosition())
                                     : 0;
        *position = static_cast<unsigned int>(fixed & 0xFFFFFFFF);
        return AUD_OK;
    }
    // mPosition is refreshed from whichever source plays before the base class answers from it.
    if (mCodec)
        mPosition = static_cast<DSPCodec*>(mCodec)->getPlayPosition();
    else if (mSound && mWaveTable)
        mPosition = static_cast<unsigned int>(mWaveTable->getPosition() >> 32);
    else if (mResampler)
        mPosition = static_cast<unsigned int>(mResampler->getSourcePosition() >> 32);
    return ChannelReal::getPosition(position, unit);
}

AUD_RESULT ChannelSoftware::setLoopPoints(unsigned int start, unsigned int length)
{
    const AUD_RESULT result = ChannelReal::setLoopPoints(start, length);
    // The wavetable shares the voice's loop state, but a codec reads its own play record and needs
    // a copy.
    if (result == AUD_OK && mCodec) {
        DSPPlayRecord* record = static_cast<DSPResampler*>(mCodec)->getPlayRecord();
        record->mLoopStart.store(static_cast<int>(start), std::memory_order_relaxed);
        record->mLoopLength.store(static_cast<int>(length), std::memory_order_relaxed);
    }
    return result;
}

AUD_RESULT ChannelSoftware::setLoopCount(int count)
{
    const AUD_RESULT result = ChannelReal::setLoopCount(count);
    if (result == AUD_OK && mCodec) {
        DSPPlayRecord* record = static_cast<DSPResampler*>(mCodec)->getPlayRecord();
        // The count is stored before the serial is raised with release order, so a reader that
        // acquires the new serial also sees the new count. Asking for the same count twice still
        // shows as a new request.
        record->mLoopCountRequest.store(count, std::memory_order_relaxed);
        record->mLoopCountSerial.fetch_add(1, std::memory_order_release);
    }
    return result;
}

AUD_RESULT ChannelSoftware::getLoopCount(int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    // The codec counts its loops itself, so the voice's own counter is not asked.
    if (mCodec) {
        *count = static_cast<DSPResampler*>(mCodec)->getLoopCount();
        return AUD_OK;
    }
    return ChannelReal::getLoopCount(count);
}

AUD_RESULT ChannelSoftware::setMode(unsigned int mode)
{
    const AUD_RESULT result = ChannelReal::setMode(mode);
    if (result == AUD_OK && mCodec)
        static_cast<DSPResampler*>(mCodec)->getPlayRecord()->mMode.store(
            (getMode() & MODE_LOOP_NORMAL) ? DSPPlayRecord::MODE_LOOP : 0, std::memory_order_relaxed);
    return result;
}

AUD_RESULT ChannelSoftware::isPlaying(bool* playing, bool)
{
    if (!playing)
        return AUD_ERR_INVALID_PARAM;
    // A reserved voice reports playing although no source may be running yet, so it does not look
    // free.
    if (hasFlag(FLAG_RESERVED)) {
        *playing = true;
        return AUD_OK;
    }
    // Stays true when there is no source at all, so an empty voice is reported as not playing.
    bool finished = true;
    if (mCodec)
        static_cast<DSPResampler*>(mCodec)->getFinished(&finished);
    else if (mResampler)
        mResampler->getFinished(&finished);
    else if (mSound && mWaveTable)
        mWaveTable->getFinished(&finished);
    *playing = !finished;
    if (!*playing)
        mFlags &= ~(FLAG_PLAYING | FLAG_RESERVED);
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::getDSPHead(DSPI** unit)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    *unit = mHead;
    return AUD_OK;
}

AUD_RESULT ChannelSoftware::moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force)
{
    // force relinks the head even when the group stays the same.
    if (from == to && !force)
        return AUD_OK;
    if (!mHead || !mGroupConnection || !to)
        return AUD_OK;
    DSPI* oldUnit = from ? from->getTargetUnit() : nullptr;
    DSPI* newUnit = to->getTargetUnit();
    if (!newUnit)
        return AUD_OK;
    DSPConnectionI* old = mGroupConnection;
    AUD_RESULT result = oldUnit ? oldUnit->disconnectFrom(mHead, old) : mHead->disconnectAll(false, true);
    if (result != AUD_OK)
        return result;
    // Cleared between unlinking and linking, so a failing addInputQueued leaves no stale
    // connection behind. The old one is passed along to the new link.
    mGroupConnection = nullptr;
    return newUnit->addInputQueued(mHead, false, old, &mGroupConnection);
}

}  // namespace AUD

namespace AUD {

// Hands out the head's output history after checking the channel. Recording starts with the first
// request, so early calls can find too little in the ring.
AUD_RESULT ChannelSoftware::historyFor(
    int channelOffset, float** ring, int* position, int* length, int* channels, int* filled)
{
    if (!mHead)
        return AUD_ERR_INITIALIZATION;
    *channels = sourceChannels();
    if (*channels <= 0)
        return AUD_ERR_INVALID_HANDLE;
    // Samples of all channels are interleaved in the ring, so a larger offset would read from the
    // next frame.
    if (channelOffset < 0 || channelOffset >= *channels)
        return AUD_ERR_INVALID_PARAM;
    const AUD_RESULT result = mHeadUnit.startBuffering();
    if (result != AUD_OK)
        return result;
    *filled = mHeadUnit.getHistoryFilled();
    return mHeadUnit.getHistoryBuffer(ring, position, length);
}

AUD_RESULT ChannelSoftware::getSpectrum(float* spectrum, int count, int channelOffset, int window)
{
    if (!spectrum)
        return AUD_ERR_INVALID_PARAM;
    // The transform needs two points per spectrum value and a power of two: count 64 is the
    // smallest, with 128 points.
    const int points = count * 2;
    if (points < 128 || points > DSPFFT::MAX_POINTS || (points & (points - 1)) != 0)
        return AUD_ERR_INVALID_PARAM;
    float* ring = nullptr;
    int position = 0, length = 0, channels = 0, filled = 0;
    AUD_RESULT result = historyFor(channelOffset, &ring, &position, &length, &channels, &filled);
    if (result != AUD_OK)
        return result;
    // Until that much has played the ring holds no output of this channel.
    if (!ring || filled < points)
        return AUD_ERR_INVALID_PARAM;
    DSPFFT* analyser = nullptr;
    result = DSPFFT::shared(&analyser);
    if (result != AUD_OK)
        return result;
    // Takes the newest frames, wrapping backwards: position 100 with 128 points in a ring of 4096
    // starts at 4068.
    int start = position - points;
    if (start < 0)
        start += length;
    return analyser->getSpectrum(ring, start, length, spectrum, points, channelOffset, channels, window);
}

AUD_RESULT ChannelSoftware::getWaveData(float* wave, int count, int channelOffset)
{
    if (!wave || count < 0)
        return AUD_ERR_INVALID_PARAM;
    float* ring = nullptr;
    int position = 0, length = 0, channels = 0, filled = 0;
    const AUD_RESULT result = historyFor(channelOffset, &ring, &position, &length, &channels, &filled);
    if (result != AUD_OK)
        return result;
    if (!ring || filled < count)
        return AUD_ERR_INVALID_PARAM;
    // Steps back to the oldest of the newest count frames. The filled check above keeps this
    // within what was recorded.
    int at = position - count;
    if (at < 0)
        at += length;
    for (int i = 0; i < count; ++i) {
        // With 2 channels, frame 10 at offset 1 is ring element 21.
        wave[i] = ring[static_cast<size_t>(at) * static_cast<size_t>(channels) + static_cast<size_t>(channelOffset)];
        at = at + 1 >= length ? 0 : at + 1;
    }
    return AUD_OK;
}

}  // namespace AUD
