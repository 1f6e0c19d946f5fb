/*
 * Works out how loud a channel is heard, ranks it by that and moves it to a virtual voice when it
 * is too quiet. update drives this: it refreshes the 3D values, reports passed sync points and
 * calls updateAudibility, which sets the sort keys and calls setVirtual. A move saves a
 * ChannelState with getState, stops the channel, plays it again on a voice of the virtual output
 * and restores the state with setState. The methods share mFlags, the real voice array and the two
 * sort keys, which isPlaying resets once a channel has finished.
 */
#include "audio/channels/aud_channeli.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_output.h"
#include "audio/dsp/aud_dspi.h"

#include <algorithm>

namespace AUD {

// Multiplies the gains acting on the channel; a muted one is 0 whatever its volume. A 2D voice
// leaves out distance, cone, occlusion and reverb, so volume 0.5, group volume 0.5 and fade 1 give
// 0.25. Occlusion is a loss: 0.25 of it leaves a factor of 0.75.
AUD_RESULT ChannelI::getAudibility(float* audibility, bool includeFade) const
{
    if (!audibility)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (mFlags & FLAG_MUTED) {
        *audibility = 0.0f;
        return AUD_OK;
    }
    const float fade = includeFade ? mFadeLevel : 1.0f;
    if (!(voice0()->getMode() & ChannelReal::MODE_3D)) {
        *audibility = mVolume * groupVolume() * fade;
        return AUD_OK;
    }
    const float groupOcclusion = mGroup ? mGroup->getOcclusionFactor(0) : 1.0f;
    *audibility = mVolume * mDistanceGain * mConeGain * (1.0f - mOcclusion[0]) * (1.0f - mOwnOcclusion[0]) * fade *
        groupOcclusion * mReverbDirectGain * groupVolume();
    return AUD_OK;
}

// Null unless the first voice itself plays a sound, so a channel playing a DSP unit stays out of
// the sound group's list. Callers must test for null.
LinkedListNode* ChannelI::soundGroupList() const
{
    return voice0() && voice0()->mSound && mSound ? mSound->getSoundGroupChannels() : nullptr;
}

// Keeps the list ascending by key. The search stops at the first larger key, so equal keys stay in
// order of arrival: 700 put into 500, 700, 900 lands just before 900.
void ChannelI::insertSorted(LinkedListNode* head, LinkedListNode* node, unsigned int key, bool bySoundGroup)
{
    node->removeNode();
    LinkedListNode* at = head->next;
    for (; at != head; at = at->next) {
        const ChannelI* other = static_cast<const ChannelI*>(at->owner);
        if ((bySoundGroup ? other->mSoundGroupKey : other->mPriorityKey) > key)
            break;
    }
    node->addBefore(at);
}

// The list is a ring closed by head, so the place just before head is the last one.
void ChannelI::moveToEnd(LinkedListNode* head, LinkedListNode* node)
{
    node->removeNode();
    node->addBefore(head);
}

AUD_RESULT ChannelI::updateAudibility()
{
    // A codec's voice channel belongs to its codec: the system neither ranks
    // it nor moves it onto another voice.
    if (mFlags & (FLAG_NOT_UNPAUSED | FLAG_MUSIC))
        return AUD_OK;
    if (!mSystem || !voice0())
        return AUD_ERR_INVALID_HANDLE;
    float audible = 0.0f;
    // The fade is multiplied in separately because the keys differ in it: the priority key counts
    // the fade, the sound group key does not.
    getAudibility(&audible, false);
    const float mixed = audible * mFadeLevel;
    const bool streamKept = mPriority == 0 && mSound && mSound->isStream();
    const bool goVirtual = mixed <= mSystem->getVirtualVolume() &&
        (mSystem->getInitFlags() & ChannelSystem::INIT_VOL0_BECOMES_VIRTUAL) && !streamKept;
    const AUD_RESULT moved = setVirtual(goVirtual);
    // Lower keys rank first. A priority spans 1001 values, so an audibility from 0 to 1 sorts
    // channels within their priority without reaching the next: priority 2 at 0.25 gives 3002 -
    // 250 = 2752, and silent 3002, still below 3003, the loudest key of priority 3.
    const unsigned int base = static_cast<unsigned int>(mPriority) * 1001u + 1000u;
    const unsigned int priorityKey = base - static_cast<unsigned int>(mixed * 1000.0f);
    const unsigned int soundGroupKey = base - static_cast<unsigned int>(audible * 1000.0f);
    if (priorityKey != mPriorityKey || mPriorityNode.isEmpty()) {
        mPriorityKey = priorityKey;
        insertSorted(&mSystem->priorityChannels(), &mPriorityNode, priorityKey, false);
    }
    LinkedListNode* groupList = soundGroupList();
    if (groupList && (soundGroupKey != mSoundGroupKey || mSoundGroupNode.isEmpty())) {
        mSoundGroupKey = soundGroupKey;
        insertSorted(groupList, &mSoundGroupNode, soundGroupKey, true);
    }
    // A failed move is reported after the lists are up to date, so the ranking does not depend on
    // it.
    return moved;
}

// Leaving the virtual state clears the flag and does not touch the voice. Entering it swaps the
// channel onto a voice of the virtual output, unless its first voice is emulated already.
AUD_RESULT ChannelI::setVirtual(bool makeVirtual)
{
    if (!makeVirtual) {
        mFlags &= ~FLAG_VIRTUAL;
        return AUD_OK;
    }
    if (mFlags & FLAG_VIRTUAL)
        return AUD_OK;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    bool emulated = false;
    AUD_RESULT result = voice0()->isVirtual(&emulated);
    if (result != AUD_OK)
        return result;
    // Set before the move, since setState ends in update, which can come back here through
    // updateAudibility; a further request to go virtual is then turned away by the flag test
    // above.
    mFlags |= FLAG_VIRTUAL;
    if (emulated)
        return AUD_OK;
    Output* output = mSystem ? mSystem->getVirtualVoiceOutput() : nullptr;
    ChannelReal* voice = nullptr;
    int found = 0;
    if (!output)
        return AUD_ERR_CHANNEL_ALLOC;
    if ((result = output->getFreeChannel(&voice, 1, &found, false)) != AUD_OK)
        return result;
    // Group, flag and state must be read before the stop: the state comes from the old voice,
    // which setRealChannels replaces, and FLAG_NOT_UNPAUSED is cleared further down.
    ChannelGroupI* group = mGroup;
    const bool notUnpaused = (mFlags & FLAG_NOT_UNPAUSED) != 0;
    ChannelState state;
    getState(&state);
    // The levels have to outlive the stop, since state.levels points at them and setState takes
    // them up again.
    stopEx(STOP_KEEP_LEVELS | STOP_MASTER_GROUP);
    setRealChannels(&voice, 1);
    if (state.sound || state.dsp) {
        if (state.sound)
            play(state.sound, true, false, false);
        else
            playDSP(state.dsp, true, false, false);
        setChannelGroupInternal(group, true, false);
        setState(state);
        mFlags &= ~FLAG_NOT_UNPAUSED;
        // The pause state goes in after position, loop and levels are restored, so a running
        // channel resumes with them in place.
        setPaused(state.paused);
    }
    if (notUnpaused)
        mFlags |= FLAG_WAITING_FOR_VOICE;
    return AUD_OK;
}

AUD_RESULT ChannelI::isVirtual(bool* isVirtual) const
{
    if (!isVirtual)
        return AUD_ERR_INVALID_PARAM;
    *isVirtual = false;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    return voice0()->isVirtual(isVirtual);
}

AUD_RESULT ChannelI::getState(ChannelState* state) const
{
    ChannelReal* voice = voice0();
    if (!state)
        return AUD_ERR_INVALID_PARAM;
    if (!voice)
        return AUD_ERR_INVALID_HANDLE;
    *state = ChannelState();
    state->levels = mLevels;
    voice->getPosition(&state->position, AUD_TIMEUNIT_PCM);
    state->loopStart = voice->mLoopStart.load(std::memory_order_relaxed);
    // The voice stores a start and a length, while the state holds the last frame of the loop:
    // start 1000 and length 500 give 1499.
    state->loopEnd = state->loopStart + voice->mLoopLength.load(std::memory_order_relaxed) - 1;
    state->oldVoice = voice;
    if (voice->mSound)
        state->sound = mSound;
    else
        state->dsp = voice->mDSP;
    voice->getLoopCount(&state->loopCount);
    state->mute = (mFlags & FLAG_MUTED) != 0;
    state->paused = (mFlags & FLAG_PAUSED) != 0;
    // A pause can be pending without FLAG_PAUSED on the channel; the voice's own flag then
    // decides.
    if (!state->paused && (mFlags & FLAG_PAUSE_PENDING))
        voice->getPaused(&state->paused);
    state->mode = voice->getMode();
    return AUD_OK;
}

// Values the state does not carry, such as volume, frequency and 3D position, come from the
// channel itself and are set again so that the newly attached voices receive them.
AUD_RESULT ChannelI::setState(const ChannelState& state)
{
    setMode(state.mode);
    setVolume(mVolume, false);
    setFrequency(mFrequency);
    if (mLevelMode == LEVELS_SPEAKER_LEVELS) {
        // A different matrix is given back before the saved one replaces it; when both are the
        // same pointer it must be kept.
        if (mLevels != state.levels) {
            returnLevels();
            mLevels = state.levels;
        }
        if (mLevels && mSystem)
            applyLevelRows(mLevels);
    } else
        reapplyPanning(nullptr);
    const AUD_VECTOR position = mPosition3D, velocity = mVelocity;
    set3DAttributes(&position, &velocity);
    setDelay(1, static_cast<unsigned int>(mStartClock >> 32), static_cast<unsigned int>(mStartClock));
    setPosition(state.position, AUD_TIMEUNIT_PCM);
    setLoopPoints(state.loopStart, AUD_TIMEUNIT_PCM, state.loopEnd, AUD_TIMEUNIT_PCM);
    if (state.loopCount >= -1)
        for (int i = 0; i < mNumRealChannels; ++i)
            if (mRealChannels[i])
                mRealChannels[i]->setLoopCount(state.loopCount);
    setMute(state.mute);
    for (int instance = 0; instance < ChannelSystem::REVERB_INSTANCES && voice0(); ++instance) {
        AUD_REVERB_CHANNELPROPERTIES properties {};
        properties.flags = 0x10u << instance;
        if (voice0()->getReverbProperties(&properties) != AUD_OK)
            continue;
        for (int i = 0; i < mNumRealChannels; ++i)
            if (mRealChannels[i])
                mRealChannels[i]->setReverbProperties(&properties);
    }
    DSPI* head = nullptr;
    if (mInsertedUnit && getDSPHead(&head) == AUD_OK && head)
        head->insertInput(mInsertedUnit, 0, false, nullptr);
    if (mCallback) {
        bool emulated = false;
        if (voice0())
            voice0()->isVirtual(&emulated);
        mCallback(mHandle, 1, emulated ? 1 : 0, 0);
    }
    // Zero milliseconds refresh the 3D values without running down mEndDelay.
    update(0, false);
    return AUD_OK;
}

AUD_RESULT ChannelI::update(int milliseconds, bool)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (mFlags & FLAG_NOT_UNPAUSED)
        return AUD_OK;
    // The end delay runs once isPlaying has found the voices finished. The step is capped at what
    // is left, so 30 with 50 ms passed ends at 0 and does not wrap.
    if (mEndDelay && (mFlags & FLAG_STOP_PENDING))
        mEndDelay -= std::min(mEndDelay, static_cast<unsigned int>(milliseconds > 0 ? milliseconds : 0));
    AUD_RESULT result = calculate3D();
    if (result != AUD_OK)
        return result;
    for (int i = 0; i < mNumRealChannels; ++i)
        if (mRealChannels[i] && (result = mRealChannels[i]->update3D()) != AUD_OK)
            return result;
    // Comes before the stopped test, so points passed just before the voice ended are still
    // reported.
    updateSyncPoints(false);
    if (voice0()->hasFlag(ChannelReal::FLAG_STOPPED))
        return AUD_OK;
    for (int i = 0; i < mNumRealChannels; ++i)
        if (mRealChannels[i] && (result = mRealChannels[i]->update(milliseconds)) != AUD_OK)
            return result;
    Listener listener;
    const bool moved = mSystem && mSystem->getListener(0, &listener) == AUD_OK && listener.moved;
    if ((mFlags & FLAG_3D_CHANGED) || moved) {
        // The flag stays set when ranking fails, so the next update tries again.
        if (updateAudibility() == AUD_OK)
            mFlags &= ~FLAG_3D_CHANGED;
    }
    return AUD_OK;
}

// More than a query: it starts the end delay and drops a finished channel in the rankings.
AUD_RESULT ChannelI::isPlaying(bool* playing)
{
    if (!playing)
        return AUD_ERR_INVALID_PARAM;
    *playing = false;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (voice0()->hasFlag(ChannelReal::FLAG_STOPPED))
        return AUD_OK;
    for (int i = 0; i < mNumRealChannels; ++i) {
        if (!mRealChannels[i])
            continue;
        bool voicePlaying = false;
        const AUD_RESULT result = mRealChannels[i]->isPlaying(&voicePlaying, false);
        if (result != AUD_OK)
            return result;
        if (voicePlaying) {
            *playing = true;
            return AUD_OK;
        }
    }
    // The voices are done but the channel still counts as playing; the flag lets update count the
    // delay down.
    if (mEndDelay) {
        mFlags |= FLAG_STOP_PENDING;
        *playing = true;
        return AUD_OK;
    }
    mPriorityKey = FREE_KEY;
    if (!mPriorityNode.isEmpty() && mSystem)
        moveToEnd(&mSystem->priorityChannels(), &mPriorityNode);
    LinkedListNode* groupList = soundGroupList();
    if (!mSoundGroupNode.isEmpty() && groupList) {
        mSoundGroupKey = FREE_KEY;
        moveToEnd(groupList, &mSoundGroupNode);
    }
    return AUD_OK;
}

void ChannelI::passSyncPoint(const SyncPoint* point)
{
    if (!mCallback)
        return;
    if (mSound->hasSharedSubSound() && point->subSound != mSound->getCurrentSubSound())
        return;
    mCallback(mHandle, 2, point->index, 0);
}

// The list runs between the end nodes head and tail, and mSyncCursor is the next point to pass in
// the direction of play. A reset places the cursor by position without calling back.
AUD_RESULT ChannelI::updateSyncPoints(bool reset)
{
    if (!voice0() || !voice0()->mSound || !mSound)
        return AUD_OK;
    SyncPoint* head = mSound->getSyncPointHead();
    SyncPoint* tail = mSound->getSyncPointTail();
    if (mSound->getNumSyncPoints() > 0 && !mSyncCursor && head)
        mSyncCursor = head->next;
    if (!mSyncCursor || !head || !tail)
        return AUD_OK;
    unsigned int position = 0;
    voice0()->getPosition(&position, AUD_TIMEUNIT_PCM);
    if (reset) {
        if (mFrequency > 0.0f) {
            mSyncCursor = head->next;
            while (mSyncCursor != tail && mSyncCursor->offset < position)
                mSyncCursor = mSyncCursor->next;
        } else {
            mSyncCursor = tail->prev;
            while (mFrequency < 0.0f && mSyncCursor != head && mSyncCursor->offset > position)
                mSyncCursor = mSyncCursor->prev;
        }
    } else if (mFrequency > 0.0f) {
        // A position behind the last one means the sound looped. With points at 100 and 500, going
        // from 450 to 50 passes 500, reaches tail, restarts at 100 and stops there, since 100 is
        // not below 50. Clearing wrapped limits the walk to one lap.
        bool wrapped = mLastSyncPosition > position;
        for (;;) {
            if (mSyncCursor == tail) {
                if (!wrapped)
                    break;
                mSyncCursor = head->next;
                wrapped = false;
                continue;
            }
            if (!(mSyncCursor->offset < position || wrapped))
                break;
            passSyncPoint(mSyncCursor);
            mSyncCursor = mSyncCursor->next;
        }
    } else if (mFrequency < 0.0f) {
        // The mirror case for backward play: the position jumps up at a loop, and the walk goes
        // from head round to the last point.
        bool wrapped = mLastSyncPosition < position;
        for (;;) {
            if (mSyncCursor == head) {
                if (!wrapped)
                    break;
                mSyncCursor = tail->prev;
                wrapped = false;
                continue;
            }
            if (!(mSyncCursor->offset > position || wrapped))
                break;
            passSyncPoint(mSyncCursor);
            mSyncCursor = mSyncCursor->prev;
        }
    }
    mLastSyncPosition = position;
    return AUD_OK;
}

// Hands out the channel's own array, not a copy, so writes through it change the channel. Either
// pointer may be null.
AUD_RESULT ChannelI::getRealChannels(ChannelReal*** voices, int* count)
{
    // Stream voices, which carry inner voices of their own, come with streams.
    if (voices)
        *voices = mRealChannels;
    if (count)
        *count = mNumRealChannels;
    return AUD_OK;
}

}  // namespace AUD
