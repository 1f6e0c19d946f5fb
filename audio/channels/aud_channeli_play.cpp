/*
 * Starts a channel on a sound or a DSP unit and stops it again. Both play paths bind the source to
 * the voices, hold the channel paused, apply defaults on a reset, start the voices and only then
 * unpause, unless the caller wants it paused. stopEx stops the voices, lowers the sound's play
 * count, may put the channel back on the free list, runs the callback and then detaches the
 * source. FLAG_NOT_UNPAUSED links the two: starting sets it, the first unpause clears it, and
 * stopEx tests it to see whether its callback started the channel again.
 */
#include "audio/channels/aud_channeli.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

// stopEx clears these together when it marks a voice as stopped.
const unsigned int VOICE_LIVE_FLAGS =
    ChannelReal::FLAG_IN_USE | ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_PLAYING | ChannelReal::FLAG_PAUSED;

// r / 16384 - 1 (or r / 8192 - 2 for pan), r the next library-wide draw.
float variation(float amount, float scale)
{
    const float r = static_cast<float>(Global::random());
    // With an amount of 100, a draw of 24576 gives 100 * (1.5 - 1) = 50 at scale 16384, and 100 *
    // (3 - 2) = 100 at scale 8192. A draw of 16384 changes nothing.
    return amount * (r / scale - 16384.0f / scale);
}

}  // namespace

// Puts the channel in a neutral state before a new source sets its own values. Volume, frequency
// and pan are not touched here; applySoundDefaults sets them later.
void ChannelI::resetForPlay()
{
    // The cursor points into the previous sound's list of sync points.
    mSyncCursor = nullptr;
    if (mSystem) {
        // A codec's voice stays in its codec's group: it plays on the codec's
        // thread, and the master group's list belongs to the caller's thread.
        if (!(mFlags & FLAG_MUSIC))
            setChannelGroupInternal(mSystem->getMasterGroup(), false, false);
        mSpeakerMode = mSystem->getSpeakerMode();
    }
    mFlags &= ~(FLAG_PAUSED | FLAG_MUTED | FLAG_REALLY_MUTED | FLAG_VIRTUAL | FLAG_PAUSE_PENDING | FLAG_3D_CHANGED);
    for (float& level : mInputLevels)
        level = 1.0f;
    mEndDelay = 0;
    mEndClock = mPauseClock = 0;
    // Without a delay the channel starts from the current mixer clock.
    mStartClock = mSystem ? mSystem->getMixedSamples() : 0;
    mDistanceGain = mConeGain = mDopplerFactor = mReverbDirectGain = 1.0f;
    mLowPassGain = 1.0f;
    m3DLevel = 1.0f;
    for (int i = 0; i < 2; ++i)
        mOcclusion[i] = mOcclusionTarget[i] = mOwnOcclusion[i] = mOcclusionRate[i] = 0.0f;
    mConeOrientation = AUD_VECTOR {0.0f, 0.0f, 1.0f};
    mDistance = 0.0f;
}

// Points each voice at its part of the sound and copies the sound's mode and loop settings.
// Without reset the channel keeps its present 3D settings, flags and clocks.
AUD_RESULT ChannelI::bindToSound(ChannelSound* sound, bool reset)
{
    if (!sound)
        return AUD_ERR_INVALID_PARAM;
    // A sound made of subsounds can be played only as a sentence with a length.
    if (sound->getNumSubSounds() > 0 && (sound->pcmLength() == 0 || sound->sentenceCount() == 0))
        return AUD_ERR_SUBSOUNDS;
    if (reset) {
        resetForPlay();
        const ChannelSound3D settings = sound->get3DSettings();
        mMinDistance = settings.minDistance;
        mMaxDistance = settings.maxDistance;
        mConeInsideAngle = settings.coneInsideAngle;
        mConeOutsideAngle = settings.coneOutsideAngle;
        mConeOutsideVolume = settings.coneOutsideVolume;
        mRolloff = settings.rolloff;
        mRolloffCount = settings.rolloffCount;
        if (mSystem)
            mSystem->resetReverbChannel(mIndex);
    }
    mSound = sound;
    // A stream or a single voice plays the whole sound. Otherwise voice 0 gets channel sample 0,
    // voice 1 gets sample 1, and so on.
    const bool whole = sound->isStream() || mNumRealChannels == 1;
    for (int i = 0; i < mNumRealChannels; ++i) {
        ChannelReal* voice = mRealChannels[i];
        if (!voice)
            return AUD_ERR_INVALID_HANDLE;
        voice->mSound = whole ? sound : sound->getChannelSample(i);
        voice->mSubIndex = i;
        voice->mDSP = nullptr;
        voice->mMode.store(sound->pcmMode(), std::memory_order_relaxed);
        voice->mLoopStart.store(sound->getLoopStart(), std::memory_order_relaxed);
        voice->mLoopLength.store(sound->getLoopLength(), std::memory_order_relaxed);
        voice->mLoopCount.store(sound->getLoopCount(), std::memory_order_relaxed);
        voice->mLength = sound->pcmLength();
        voice->mParent = this;
        voice->mSentenceIndex.store(0, std::memory_order_relaxed);
        voice->mFlags |= ChannelReal::FLAG_BOUND;
        const AUD_RESULT result = voice->prepareSound();
        if (result != AUD_OK)
            return result;
    }
    // Reached only after each voice has been prepared without an error.
    sound->markPlayed();
    return AUD_OK;
}

// Binds the voices to a unit in place of a sound. A unit brings no 3D settings as a sound does, so
// a reset uses the fixed values below.
AUD_RESULT ChannelI::bindToDSP(DSPI* unit, bool reset)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    for (int i = 0; i < mNumRealChannels; ++i) {
        ChannelReal* voice = mRealChannels[i];
        if (!voice)
            return AUD_ERR_INVALID_HANDLE;
        voice->mSubIndex = i;
        voice->mSound = nullptr;
        voice->mDSP = unit;
        voice->mLoopStart.store(0, std::memory_order_relaxed);
        // The loop spans the whole unsigned range instead of a length taken from a sound.
        voice->mLoopLength.store(0xFFFFFFFFu, std::memory_order_relaxed);
        voice->mLoopCount.store(-1, std::memory_order_relaxed);
        voice->mMode.store(0x48, std::memory_order_relaxed);
        voice->mParent = this;
        voice->mFlags |= ChannelReal::FLAG_BOUND;
    }
    mSound = nullptr;
    if (reset) {
        resetForPlay();
        mMinDistance = 1.0f;
        mMaxDistance = 10000.0f;
        mConeInsideAngle = mConeOutsideAngle = 360.0f;
        mConeOutsideVolume = 1.0f;
        mRolloff = nullptr;
        mRolloffCount = 0;
        mDistanceFilterLevel = 0.0f;
        if (mSystem) {
            mDistanceFilterFrequency = mSystem->getDistanceFilterFrequency();
            mSystem->resetReverbChannel(mIndex);
        }
    }
    // A second pass, so that a unit is prepared only when all voices are bound and the channel has
    // been reset.
    for (int i = 0; i < mNumRealChannels; ++i) {
        const AUD_RESULT result = mRealChannels[i]->prepareDSP(unit);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

// Takes frequency, volume, pan and priority from the bound sound or unit, so binding has to come
// first. The setters clamp the values after any random variation has been added.
AUD_RESULT ChannelI::applySoundDefaults()
{
    ChannelReal* voice = voice0();
    if (!voice)
        return AUD_ERR_INVALID_HANDLE;
    ChannelSoundDefaults d {};
    unsigned int mask = 0;
    // One voice may carry several channels of a sound, so its count then comes from the sound.
    int channels = mNumRealChannels;
    if (voice->mSound && mSound) {
        d = mSound->getChannelDefaults();
        mask = mSound->pcmChannelMask();
        if (mNumRealChannels == 1)
            channels = mSound->pcmChannels();
    } else if (voice->mDSP) {
        DSPI* unit = voice->mDSP;
        d.frequency = unit->mDefaultFrequency;
        d.volume = unit->mDefaultVolume;
        d.pan = unit->mDefaultPan;
        d.priority = unit->mDefaultPriority;
    } else
        return AUD_ERR_INTERNAL;
    mPriority = d.priority;
    for (int i = 0; i < 2; ++i)
        mOcclusion[i] = mOcclusionTarget[i] = mOcclusionRate[i] = 0.0f;
    // A draw is made only for a positive amount, so sounds without variation don't advance the
    // shared random sequence.
    if (d.frequencyVariation > 0.0f)
        d.frequency += variation(d.frequencyVariation, 16384.0f);
    if (d.volumeVariation > 0.0f)
        d.volume += variation(d.volumeVariation, 16384.0f);
    if (d.panVariation > 0.0f)
        d.pan += variation(d.panVariation, 8192.0f);
    setFrequency(d.frequency);
    setVolume(d.volume, false);
    // With none of the low 20 mask bits set, the sound is placed by its pan. Otherwise a speaker
    // mix replaces the pan.
    if ((mask & 0xFFFFF) == 0)
        return setPan(d.pan, true);
    float levels[8] = {};
    int next = 0;
    // The bounds keep the shift within 32 bits and next within the eight levels.
    for (int j = 0; j < channels && j < 32 && next < 8; ++j)
        if (mask & (1u << j))
            levels[next++] = 1.0f;
    return setSpeakerMix(levels, true);
}

// With reset false, the volume, fade and position of the channel are left alone and only the
// source is bound and started. The first error ends the call.
AUD_RESULT ChannelI::play(ChannelSound* sound, bool paused, bool reset, bool startFaded)
{
    if (!sound)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    AUD_RESULT result = bindToSound(sound, reset);
    // The pause goes on before the voices start, so nothing is heard until the settings below have
    // been applied.
    if (result == AUD_OK)
        result = holdUntilUnpaused();
    if (result != AUD_OK)
        return result;
    if (reset) {
        setFade(startFaded ? 0.0f : 1.0f, startFaded ? 0.0f : 1.0f);
        if ((result = applySoundDefaults()) != AUD_OK)
            return result;
        if ((result = setPosition(0, AUD_TIMEUNIT_PCM)) != AUD_OK)
            return result;
    }
    if ((result = startVoices()) != AUD_OK)
        return result;
    sound->addPlayCount(1);
    if (sound->getSoundGroupChannels() && mSystem) {
        // The sound list lock, where there is one, is held while the sound group is activated.
        AUD_OS_CRITICALSECTION* lock = Global::get()->mSoundListLock;
        if (lock)
            AUD_OS_CriticalSection_Enter(lock);
        sound->activateSoundGroup(mSystem);
        if (lock)
            AUD_OS_CriticalSection_Leave(lock);
    }
    if (reset) {
        // A 3D sound starts at the first listener with no velocity until the caller places it.
        if ((sound->pcmMode() & ChannelReal::MODE_3D) && (result = placeAtListener()) != AUD_OK)
            return result;
        ChannelGroupI* master = mSystem ? mSystem->getMasterGroup() : nullptr;
        // resetForPlay changed groups without applying the group's state, so running setMute again
        // picks up the master's mute.
        if (master && master->getOwnMute() && (result = setMute((mFlags & FLAG_MUTED) != 0)) != AUD_OK)
            return result;
    }
    if (sound->getNumSyncPoints() > 0 && sound->getSyncPointHead()) {
        // The head is only the list's anchor; the first sync point is the one after it.
        mSyncCursor = sound->getSyncPointHead()->next;
        mLastSyncPosition = 0;
    }
    return paused ? AUD_OK : setPaused(false);
}

// Follows the same order as play, but has no play count, sound group or sync points to handle. The
// fade is set even when reset is false.
AUD_RESULT ChannelI::playDSP(DSPI* unit, bool paused, bool reset, bool startFaded)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    AUD_RESULT result = bindToDSP(unit, reset);
    if (result == AUD_OK)
        result = holdUntilUnpaused();
    if (result != AUD_OK)
        return result;
    setFade(startFaded ? 0.0f : 1.0f, startFaded ? 0.0f : 1.0f);
    if (reset) {
        if ((result = applySoundDefaults()) != AUD_OK)
            return result;
        if ((result = setPosition(0, AUD_TIMEUNIT_PCM)) != AUD_OK)
            return result;
    }
    if ((result = startVoices()) != AUD_OK)
        return result;
    if (reset && (voice0()->getMode() & ChannelReal::MODE_3D) && (result = placeAtListener()) != AUD_OK)
        return result;
    return paused ? AUD_OK : setPaused(false);
}

// setPaused(true) leaves FLAG_NOT_UNPAUSED alone, so the next setPaused(false) finds it and does
// the first-time work.
AUD_RESULT ChannelI::holdUntilUnpaused()
{
    mFlags |= FLAG_NOT_UNPAUSED;
    return setPaused(true);
}

// The voices must be bound already, since binding is what checks that none of them is null.
AUD_RESULT ChannelI::startVoices()
{
    for (int i = 0; i < mNumRealChannels; ++i) {
        ChannelReal* voice = mRealChannels[i];
        const AUD_RESULT result = voice->start();
        if (result != AUD_OK)
            return result;
        voice->changeFlags(ChannelReal::FLAG_STOPPED | ChannelReal::FLAG_RESERVED, ChannelReal::FLAG_PLAYING);
    }
    // A stop left over from before must not end the new sound.
    mFlags &= ~FLAG_STOP_PENDING;
    return AUD_OK;
}

AUD_RESULT ChannelI::placeAtListener()
{
    Listener listener;
    const AUD_VECTOR still {0.0f, 0.0f, 0.0f};
    // Having no listener is not an error; the channel just keeps its position.
    if (!mSystem || mSystem->getListener(0, &listener) != AUD_OK)
        return AUD_OK;
    return set3DAttributes(&listener.position, &still);
}

// Needs mSystem, which stopEx checks first. The channel leaves its other lists before it joins the
// free list, and FREE_KEY marks it as free for the test near the end of stopEx.
void ChannelI::freeToSystem()
{
    mEndDelay = 0;
    mStartClock = 0;
    mPriorityNode.removeNode();
    mSoundGroupNode.removeNode();
    mFreeNode.removeNode();
    mFreeNode.addAfter(&mSystem->freeChannels());
    mPriorityKey = FREE_KEY;
    mFlags &= ~FLAG_WAITING_FOR_VOICE;
    mInsertedUnit = nullptr;
}

// Clearing the pointer makes a second call do nothing and lets setSpeakerLevels allocate a new
// matrix.
void ChannelI::returnLevels()
{
    if (mLevels && mSystem)
        mSystem->freeSpeakerLevels(mLevels);
    mLevels = nullptr;
}

// The flags choose which parts of the clean-up run. The order matters because the callback may
// start this very channel again before the last steps.
AUD_RESULT ChannelI::stopEx(unsigned int flags)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    // A second stop does nothing, so the play count isn't lowered twice.
    if (voice0()->hasFlag(ChannelReal::FLAG_STOPPED))
        return AUD_OK;
    // With an end delay set, the stop is only noted and the voices play on.
    if ((flags & STOP_DEFER) && mEndDelay != 0) {
        mFlags |= FLAG_STOP_PENDING;
        return AUD_OK;
    }
    if (flags & STOP_SYNC_POINTS)
        updateSyncPoints(false);
    // Each voice is marked as stopped before the first stop call below, which may return early.
    for (int i = 0; i < mNumRealChannels; ++i)
        if (ChannelReal* voice = mRealChannels[i])
            voice->changeFlags(VOICE_LIVE_FLAGS, ChannelReal::FLAG_STOPPED);
    AUD_RESULT result = AUD_OK;
    if ((flags & STOP_MASTER_GROUP) && (result = setChannelGroupInternal(nullptr, false, false)) != AUD_OK)
        return result;
    for (int i = 0; i < mNumRealChannels; ++i) {
        ChannelReal* voice = mRealChannels[i];
        if (!voice)
            continue;
        if ((result = voice->stop()) != AUD_OK)
            return result;
        // Only the first voice lowers the count, which matches the single count that play added
        // for the whole channel.
        if (i == 0 && voice->mSound && mSound) {
            mSound->addPlayCount(-1);
            if (mSound->getPlayCount() == 0 && mSystem)
                mSound->setLastUsedClock(mSystem->getMixedSamples());
        }
    }
    if (flags & STOP_FREE) {
        if (!mSystem)
            return AUD_ERR_INVALID_PARAM;
        freeToSystem();
    }
    mFlags &= ~(0x80u | FLAG_NOT_UNPAUSED);
    // The callback may play on this channel and change its voices, so the ones being stopped are
    // remembered here.
    ChannelReal* stopped[MAX_VOICES];
    const int count = mNumRealChannels;
    for (int i = 0; i < MAX_VOICES; ++i)
        stopped[i] = mRealChannels[i];
    // The channel has already been freed, if STOP_FREE was given, when the callback runs.
    if ((flags & STOP_CALLBACK) && mCallback)
        mCallback(mHandle, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
        ChannelReal* voice = stopped[i];
        if (!voice)
            continue;
        bool playing = false;
        voice->isPlaying(&playing, false);
        const bool replaced = i >= mNumRealChannels || mRealChannels[i] != voice;
        // A voice that is playing again on this channel was restarted by the callback and must
        // keep its source.
        if (playing && !replaced)
            continue;
        // Worked out before mSound is cleared, because the same answer decides on the unlock
        // below.
        const bool stream = voice->mSound && voice->mSound->isStreamSound();
        if (stream && mSystem)
            mSystem->lockStreamChannels();
        voice->mSound = nullptr;
        voice->mDSP = nullptr;
        voice->mParent = nullptr;
        if (stream && mSystem)
            mSystem->unlockStreamChannels();
    }
    // FLAG_NOT_UNPAUSED was cleared above, so finding it set means that the callback started the
    // channel. Voices and sound are dropped only if that hasn't happened and the channel is still
    // free.
    if (mPriorityKey == FREE_KEY && !(mFlags & FLAG_NOT_UNPAUSED)) {
        for (ChannelReal*& voice : mRealChannels)
            voice = nullptr;
        mSound = nullptr;
        if (flags & STOP_CLEAR_CALLBACK) {
            mCallback = nullptr;
            mSyncCursor = nullptr;
        }
        if (flags & STOP_GENERATION)
            bumpGeneration(false);
    }
    // The matrix goes back to the system unless the caller asks to keep it.
    if (!(flags & STOP_KEEP_LEVELS))
        returnLevels();
    return AUD_OK;
}

}  // namespace AUD
