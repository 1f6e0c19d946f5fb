/*
 * Handles the identity and bookkeeping side of a playing channel: it packs and checks handles,
 * resets play state, holds the voices and forwards queries to them. Callers hold a number, which
 * validate turns back into a channel by finding the system, then the slot, then comparing
 * generations. bumpGeneration makes older numbers stop matching. Voice 0 stands for the whole
 * channel in most queries, and an empty slot 0 makes those calls return AUD_ERR_INVALID_HANDLE.
 * Settings meant for the sound as a whole go to each voice through eachVoice.
 */
#include "audio/channels/aud_channeli.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dspi.h"

namespace AUD {

namespace {

unsigned int generationOf(unsigned int handle)
{
    return handle & 0xFFFFu;
}

// Wraps 0xFFFF to 1 and skips 0, because validate accepts generation 0 without comparing it to the
// channel's current handle.
unsigned int nextGeneration(unsigned int generation)
{
    return generation >= 0xFFFFu ? 1u : generation + 1u;
}

}  // namespace

// Packs four bits of system index, twelve of channel index and sixteen of generation. System 1,
// channel 5, generation 3 gives 0x10050003. Larger values are masked, so channel indices above
// 4095 would alias lower ones.
unsigned int ChannelI::makeHandle(int systemIndex, int index, unsigned int generation)
{
    return (static_cast<unsigned int>(systemIndex & 0xF) << 28) | (static_cast<unsigned int>(index & 0xFFF) << 16) |
        (generation & 0xFFFFu);
}

ChannelI::ChannelI(int index, ChannelSystem* system) : mSystem(system)
{
    // The lists link bare nodes, so each node needs its owner set before a list walk can lead back
    // to the channel.
    mFreeNode.owner = this;
    mPriorityNode.owner = this;
    mSoundGroupNode.owner = this;
    mGroupNode.owner = this;
    mIndex = index;
    // Reads mSystem for the speaker mode, which is why the initializer list sets the system first.
    resetPlayFields();
    mHandle = makeHandle(system ? system->getSystemIndex() : 0, index, 1);
    mPlayHandle = mHandle;
}

ChannelI::~ChannelI()
{
    mFreeNode.removeNode();
    mPriorityNode.removeNode();
    mSoundGroupNode.removeNode();
    // The group node goes through leaveGroup instead of a plain removeNode so that the group's
    // channel count drops with it.
    leaveGroup();
}

// Restores per-play defaults but leaves list nodes, group, handles and system alone. It overwrites
// mLevels without freeing it, so a caller that still owns a level table must release it first, as
// init does.
void ChannelI::resetPlayFields()
{
    mUserData = nullptr;
    mNumRealChannels = 1;
    for (ChannelReal*& voice : mRealChannels)
        voice = nullptr;
    mFlags = 0;
    mLevelMode = LEVELS_PAN;
    mPriority = 128;
    // The highest possible key, so in a list sorted ascending an unranked channel belongs behind
    // every ranked one.
    mPriorityKey = FREE_KEY;
    mSoundGroupKey = FREE_KEY;
    mSyncCursor = nullptr;
    mLastSyncPosition = 0;
    mFadeLevel = 1.0f;
    mFadeTarget = 1.0f;
    mEndDelay = 0;
    mStartClock = mEndClock = mPauseClock = 0;
    mLowPassGain = 1.0f;
    mInsertedUnit = nullptr;
    mSound = nullptr;
    mSpeakerMode = mSystem ? mSystem->getSpeakerMode() : 2;
    mVolume = 1.0f;
    mFrequency = 44100.0f;
    mPan = 0.0f;
    for (float& level : mSpeakerMix)
        level = 1.0f;
    for (float& level : mInputLevels)
        level = 1.0f;
    mLevels = nullptr;
    mReverbDirectGain = mDistanceGain = mDopplerFactor = mConeGain = 1.0f;
    mPosition3D = mVelocity = AUD_VECTOR {0.0f, 0.0f, 0.0f};
    mDistance = 0.0f;
    mMinDistance = 1.0f;
    mMaxDistance = 1000000000.0f;
    mConeInsideAngle = mConeOutsideAngle = 360.0f;
    mConeOutsideVolume = 1.0f;
    mConeOrientation = AUD_VECTOR {0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 2; ++i)
        mOcclusion[i] = mOcclusionTarget[i] = mOwnOcclusion[i] = mOcclusionRate[i] = 0.0f;
    mRolloff = nullptr;
    mRolloffCount = 0;
    m3DLevel = 1.0f;
    mDistanceFilterLevel = 0.0f;
    mDistanceFilterFrequency = 1500.0f;
    mCallback = nullptr;
}

AUD_RESULT ChannelI::init()
{
    // The levels go back through the system, so this has to come before mSystem is cleared and
    // before the reset drops the pointer.
    if (mLevels && mSystem)
        mSystem->freeSpeakerLevels(mLevels);
    mSystem = nullptr;
    // With mSystem already null, the speaker mode falls back to 2; the channel has no system until
    // setSystem is called again.
    resetPlayFields();
    mHandle = 0;
    mPlayHandle = 0;
    return AUD_OK;
}

AUD_RESULT ChannelI::validate(unsigned int handle, ChannelI** channel)
{
    if (!channel)
        return AUD_ERR_INVALID_PARAM;
    *channel = nullptr;
    ChannelSystem* system = ChannelSystem::findSystem(static_cast<int>(handle >> 28));
    if (!system)
        return AUD_ERR_INVALID_HANDLE;
    if (!system->hasChannelArray())
        return AUD_ERR_UNINITIALIZED;
    ChannelI* found = system->getChannel(static_cast<int>((handle >> 16) & 0xFFF));
    if (!found)
        return AUD_ERR_INVALID_HANDLE;
    const unsigned int generation = generationOf(handle);
    // Generation 0 skips the comparison and names whatever the slot currently holds.
    if (generation != 0 && handle != found->mHandle) {
        // The distance tells a finished play from a replaced one. With the channel at generation
        // 7, a handle of generation 6 gives AUD_ERR_INVALID_HANDLE and one of generation 5 gives
        // AUD_ERR_CHANNEL_STOLEN.
        const unsigned int behind = generationOf(found->mHandle) - generation;
        return behind <= 1 ? AUD_ERR_INVALID_HANDLE : AUD_ERR_CHANNEL_STOLEN;
    }
    *channel = found;
    return AUD_OK;
}

// With false, counting starts from the play handle, so repeated calls settle on the same value;
// with true, it starts from the current handle and both handles move. From play generation 5,
// false gives 6 however often it is called, and a following true gives 7 for both. The first
// play's handle is then two behind, the distance validate reports as stolen.
void ChannelI::bumpGeneration(bool makePlayHandle)
{
    const unsigned int from = generationOf(makePlayHandle ? mHandle : mPlayHandle);
    mHandle = (mHandle & 0xFFFF0000u) | nextGeneration(from);
    if (makePlayHandle)
        mPlayHandle = mHandle;
}

AUD_RESULT ChannelI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, ChannelReal::MEMORY_BIT, sizeof(ChannelI));
    for (int i = 0; i < mNumRealChannels; ++i)
        if (mRealChannels[i]) {
            const AUD_RESULT result = mRealChannels[i]->getMemoryUsed(tracker);
            if (result != AUD_OK)
                return result;
        }
    return AUD_OK;
}

AUD_RESULT ChannelI::getMemoryUsed(MemoryTracker* tracker)
{
    return MemoryTracker::countOnce(mCounted, tracker, [this, tracker]() { return getMemoryUsedImpl(tracker); });
}

// Clamps the count to 1..16 and clears the slots past it, so no voice of an earlier play lingers.
// A count of 2 fills slots 0 and 1 and nulls 2 to 15. A count of 0 still reads voices[0], so a
// non-null array needs at least one entry; a null array empties every slot.
void ChannelI::setRealChannels(ChannelReal* const* voices, int count)
{
    if (count < 1)
        count = 1;
    if (count > MAX_VOICES)
        count = MAX_VOICES;
    mNumRealChannels = count;
    for (int i = 0; i < MAX_VOICES; ++i)
        mRealChannels[i] = i < count && voices ? voices[i] : nullptr;
}

void ChannelI::leaveGroup()
{
    // The count drops only when the node is really linked, which keeps mNumChannels equal to the
    // list length when a channel has a group but is not in its list.
    if (mGroup && !mGroupNode.isEmpty()) {
        mGroupNode.removeNode();
        --mGroup->mNumChannels;
    }
    mGroup = nullptr;
    mGroupUnit = nullptr;
}

AUD_RESULT ChannelI::getCurrentSound(ChannelSound** sound) const
{
    if (!sound)
        return AUD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    // The voice's sound serves only as a test; the result is the sound bound to the channel. A
    // voice without a sound gives AUD_OK with a null result.
    if (voice0()->mSound)
        *sound = mSound;
    return AUD_OK;
}

AUD_RESULT ChannelI::getCurrentDSP(DSPI** unit) const
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    *unit = nullptr;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    *unit = voice0()->mDSP;
    return AUD_OK;
}

AUD_RESULT ChannelI::getDSPHead(DSPI** unit) const
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    return voice0()->getDSPHead(unit);
}

AUD_RESULT ChannelI::addDSP(DSPI* unit, DSPConnectionI** connection)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    // Starts as null because getDSPHead can return without writing its output.
    DSPI* head = nullptr;
    const AUD_RESULT result = getDSPHead(&head);
    if (result != AUD_OK)
        return result;
    // A voice that reports success but has no head unit offers nothing to connect to.
    if (!head)
        return AUD_ERR_NEEDSSOFTWARE;
    const AUD_RESULT inserted = head->insertInput(unit, 0, false, connection);
    // Recorded only once the insertion has succeeded; a later successful call replaces it.
    if (inserted == AUD_OK)
        mInsertedUnit = unit;
    return inserted;
}

AUD_RESULT ChannelI::setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    // eachVoice carries on after a failure, so the remaining voices still get the properties and
    // the first error is returned.
    return eachVoice([properties](ChannelReal* voice, int) { return voice->setReverbProperties(properties); });
}

AUD_RESULT ChannelI::getReverbProperties(AUD_REVERB_CHANNELPROPERTIES* properties) const
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    return eachVoice([properties](ChannelReal* voice, int) { return voice->getReverbProperties(properties); });
}

AUD_RESULT ChannelI::getSpectrum(float* spectrum, int count, int channelOffset, int window) const
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    return voice0()->getSpectrum(spectrum, count, channelOffset, window);
}

AUD_RESULT ChannelI::getWaveData(float* wave, int count, int channelOffset) const
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    return voice0()->getWaveData(wave, count, channelOffset);
}

AUD_RESULT ChannelI::setCallback(AUD_CHANNEL_CALLBACK callback)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    mCallback = callback;
    return AUD_OK;
}

// Works without a voice, unlike setCallback, but resetPlayFields clears both values.
AUD_RESULT ChannelI::setUserData(void* userData)
{
    mUserData = userData;
    return AUD_OK;
}

AUD_RESULT ChannelI::getUserData(void** userData) const
{
    if (!userData)
        return AUD_ERR_INVALID_PARAM;
    *userData = mUserData;
    return AUD_OK;
}

AUD_RESULT ChannelI::getMode(unsigned int* mode) const
{
    if (!mode)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    *mode = voice0()->getMode();
    return AUD_OK;
}

AUD_RESULT ChannelI::getPosition(unsigned int* position, unsigned int unit) const
{
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    return voice0()->getPosition(position, unit);
}

bool ChannelI::groupPaused() const
{
    return mGroup && mGroup->isPausedInTree();
}

bool ChannelI::groupMuted() const
{
    return mGroup && mGroup->isMutedInTree();
}

// Reads the product the group has already stored, whereas the paused and muted checks ask about
// the whole ancestor chain. Without a group the neutral value 1 leaves the channel's volume
// unchanged.
float ChannelI::groupVolume() const
{
    return mGroup ? mGroup->getEffectiveVolume() : 1.0f;
}

}  // namespace AUD
