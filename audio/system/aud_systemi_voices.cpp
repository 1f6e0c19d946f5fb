/*
 * Moves playing channels between emulated and real software voices, and carries out the channel
 * and sound group steps of an update. Channels in use advance first and ended ones are stopped,
 * then manageVoices serves the priority list from its front while stealing from its back; sound
 * group fades come after that. A move reads a ChannelState, stops the channel and starts it again
 * through restartOn, so the state has to be read before the stop. Two codec pools, one for MPEG
 * and one for IMA ADPCM, also limit which compressed samples can get a voice, and file codecs
 * reach them through a table of functions.
 */
#include "audio/system/aud_systemi.h"

#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelpool.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/codecs/aud_codechost.h"
#include "audio/codecunits/aud_dspcodecunits.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputemulated.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_soundi.h"
#include "audio/sound/aud_stream.h"
#include "audio/system/aud_soundgroupi.h"

#include <algorithm>

namespace AUD {

namespace {

// The two stop masks share no bit: this one fills the low seven, STOP_FOR_SWAP is the next bit
// alone. stopEx can so tell an ended channel from one that is about to be restarted.
const unsigned int STOP_FINISHED = 0x7F;
const unsigned int STOP_FOR_SWAP = 0x80;
// Reported to the file codecs by hostMaxPoolCodecs, whatever the system or kind.
const int DEFAULT_CODEC_UNITS = 32;

// For nodes of the priority list, whose owner is the channel. The cast is unchecked, so the loops
// compare with the list head before they call this. Nodes of the used list go through
// ChannelI::fromFreeNode instead.
ChannelI* channelOf(LinkedListNode* node)
{
    return static_cast<ChannelI*>(node->owner);
}

}  // namespace

// True for a sample that stays compressed in memory and so needs a unit of a codec pool. Streams
// are left out even when they carry the flag. Null gives false, which manageVoices relies on for a
// victim that plays no sound.
bool SystemI::isCompressedVoice(const ChannelSound* sound)
{
    return sound && (sound->pcmMode() & SOUND_CREATECOMPRESSED) && !sound->isStream();
}

// Null means the format has no pool; callers must test for it before using the result.
DSPCodecPool* SystemI::codecPoolFor(int format)
{
    if (format == AUD_SOUND_FORMAT_IMAADPCM)
        return &mADPCMPool;
    if (format == AUD_SOUND_FORMAT_MPEG)
        return &mMPEGPool;
    return nullptr;
}

// The kind is a DSP category here, not a sound format as in codecPoolFor. Without a software
// output there is nothing to decode for, and the call fails before touching a pool.
AUD_RESULT SystemI::initCodecPool(int kind, int blockLength, int count)
{
    if (!mSoftwareOutput)
        return AUD_ERR_NEEDSSOFTWARE;
    DSPCodecPool* pool = kind == AUD_DSP_CATEGORY_CODEC_MPEG ? &mMPEGPool
        : kind == AUD_DSP_CATEGORY_CODEC_IMAADPCM            ? &mADPCMPool
                                                             : nullptr;
    if (!pool)
        return AUD_ERR_FORMAT;
    // The lock is optional, so both the enter and the leave test for it. There is no return
    // between them, and a failed init leaves the lock released too.
    if (mCodecPoolLock)
        AUD_OS_CriticalSection_Enter(mCodecPoolLock);
    const AUD_RESULT result = pool->init(this, kind, blockLength, count, createCodecUnit);
    if (mCodecPoolLock)
        AUD_OS_CriticalSection_Leave(mCodecPoolLock);
    return result;
}

void SystemI::closeCodecPools()
{
    mMPEGPool.close();
    mADPCMPool.close();
}

// Unlike freeSoftwareVoices, which just asks whether a unit is free, this takes one from the pool
// of the format.
AUD_RESULT SystemI::allocateCodecUnit(int format, DSPI** unit)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    DSPCodecPool* pool = codecPoolFor(format);
    if (!pool)
        return AUD_ERR_FORMAT;
    return pool->alloc(unit);
}

// Stops the channels in use that play this unit. Finding none is not an error.
AUD_RESULT SystemI::stopDSP(DSPI* unit)
{
    LinkedListNode& used = usedChannels();
    for (LinkedListNode* node = used.next; node != &used;) {
        // Read before the stop, since stopping can take the channel out of the list being walked.
        LinkedListNode* next = node->next;
        ChannelI* channel = ChannelI::fromFreeNode(node);
        DSPI* current = nullptr;
        if (channel->getCurrentDSP(&current) == AUD_OK && current == unit)
            channel->stop();
        node = next;
    }
    return AUD_OK;
}

// Sets found to 0 before any check, so a caller that ignores the result can still trust the count.
// The codec pool is asked before voices are reserved: a compressed sample without a free unit
// fails with nothing to hand back. The voice scan itself may reserve fewer than needed, and the
// caller then has to release those.
AUD_RESULT SystemI::freeSoftwareVoices(const ChannelSound* sound, int needed, ChannelReal** voices, int* found)
{
    *found = 0;
    if (!mSoftwareOutput)
        return AUD_ERR_CHANNEL_ALLOC;
    if (isCompressedVoice(sound)) {
        DSPCodecPool* pool = codecPoolFor(sound->pcmFormat());
        if (!pool || pool->areAnyFree() != AUD_OK)
            return AUD_ERR_CHANNEL_ALLOC;
    }
    return mSoftwareOutput->getFreeChannel(voices, needed, found, true);
}

// Voice management comes last, so that voices given up by channels that ended in this pass can go
// to virtual channels at once.
AUD_RESULT SystemI::updateChannels(int elapsedMs)
{
    LinkedListNode& used = usedChannels();
    for (LinkedListNode* node = used.next; node != &used;) {
        LinkedListNode* next = node->next;
        ChannelI* channel = ChannelI::fromFreeNode(node);
        bool playing = false;
        if (channel->isPlaying(&playing) == AUD_OK && playing) {
            channel->update(elapsedMs, false);
            // Asked again because the update itself can bring the channel to its end; it is then
            // stopped in this same pass.
            channel->isPlaying(&playing);
        }
        if (!playing)
            channel->stopEx(STOP_FINISHED);
        node = next;
    }
    return manageVoices();
}

// Two positions close in on each other: cursor goes from the front of the priority list towards
// the back, looking for virtual channels that should be real, and steal goes from the back towards
// the front, looking for real ones to displace. The pass ends when they meet or the cursor runs
// out, so a channel never loses its voice to one behind it.
AUD_RESULT SystemI::manageVoices()
{
    ChannelPool* emulated = mEmulatedOutput ? static_cast<ChannelPool*>(mEmulatedOutput->mChannelPool) : nullptr;
    int inUse = 0;
    // With no emulated voice in use no channel is virtual, and the list need not be walked.
    if (!emulated || emulated->getChannelsUsed(&inUse) != AUD_OK || inUse == 0)
        return AUD_OK;

    LinkedListNode& head = priorityChannels();
    LinkedListNode* cursor = head.next;
    // Every voice here is a software voice: one class, one steal cursor.
    LinkedListNode* steal = &head;
    for (;;) {
        bool isVirtualNow = false;
        while (cursor != &head) {
            ChannelI* channel = channelOf(cursor);
            if (channel->isVirtual(&isVirtualNow) != AUD_OK)
                return AUD_OK;
            // Stops at a channel that sits on an emulated voice without FLAG_VIRTUAL set. One with
            // the flag is left virtual.
            if (isVirtualNow && !(channel->mFlags & ChannelParent::FLAG_VIRTUAL))
                break;
            cursor = cursor->next;
        }
        if (cursor == &head || cursor == steal)
            return AUD_OK;
        ChannelI* candidate = channelOf(cursor);
        ChannelReal* first = candidate->getRealChannel(0);
        if (!first)
            return AUD_OK;
        ChannelSound* currentSound = nullptr;
        candidate->getCurrentSound(&currentSound);
        // The first voice tells what the channel plays: a sound if it holds one, otherwise a DSP
        // unit. Just one of the two is set from here on, and restartOn chooses between play and
        // playDSP by that.
        ChannelSound* sound = first->mSound ? currentSound : nullptr;
        DSPI* unit = sound ? nullptr : first->mDSP;
        if (!sound && !unit)
            return AUD_ERR_INTERNAL;
        const int needed = sound ? sound->voicesNeeded() : 1;

        ChannelReal* voices[ChannelI::MAX_VOICES] = {};
        int found = 0;
        // A stream whose seek waits for its worker is given no free voice.
        const bool seekQueued =
            sound && sound->isStream() && static_cast<const SoundI*>(sound)->openState() == AUD_OPENSTATE_SETPOSITION;
        if (sound && !seekQueued)
            freeSoftwareVoices(sound, needed, voices, &found);
        else if (unit && mSoftwareOutput)
            mSoftwareOutput->getFreeChannel(voices, 1, &found, true);
        if (found < needed) {
            // Free what a partial scan reserved; stealing gathers whole channels.
            for (int i = 0; i < found; ++i)
                voices[i]->mFlags &= ~(ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE);
            found = 0;
        }

        // Stealing from the least important end of the list.
        ChannelI* taken[ChannelI::MAX_VOICES] = {};
        int takenCount = 0;
        // With the codec pool used up, a plain voice would not help. An MPEG sample then passes
        // over victims that play PCM or ADPCM and takes one that plays compressed MPEG.
        const bool compressedNoUnit = sound && isCompressedVoice(sound) &&
            (!codecPoolFor(sound->pcmFormat()) || codecPoolFor(sound->pcmFormat())->areAnyFree() != AUD_OK);
        if (found < needed) {
            // The list head stands for "nothing looked at yet" and starts the walk at the last
            // channel. Later candidates go on from where the previous walk stopped.
            LinkedListNode* walk = steal == &head ? head.prev : steal;
            while (walk != &head && walk != cursor && found < needed && takenCount < ChannelI::MAX_VOICES) {
                ChannelI* victim = channelOf(walk);
                bool victimVirtual = false;
                victim->isVirtual(&victimVirtual);
                steal = walk;
                // A channel that is virtual already has no real voice to give.
                if (victimVirtual) {
                    victim->mFlags &= ~ChannelParent::FLAG_WAITING_FOR_VOICE;
                    walk = walk->prev;
                    continue;
                }
                ChannelReal* victimVoice = victim->getRealChannel(0);
                ChannelSound* victimSound = nullptr;
                victim->getCurrentSound(&victimSound);
                const ChannelSound* playing = victimVoice && victimVoice->mSound ? victimSound : nullptr;
                const bool eligible =
                    !compressedNoUnit || (isCompressedVoice(playing) && playing->pcmFormat() == sound->pcmFormat());
                if (eligible) {
                    taken[takenCount++] = victim;
                    // A stream's voices sit inside its stream channel.
                    const ChannelStream* streamVoice = victimVoice && victimVoice->isStream()
                        ? static_cast<const ChannelStream*>(victimVoice)
                        : nullptr;
                    const int count = streamVoice ? streamVoice->getNumVoices() : victim->getNumRealChannels();
                    // Voices add up over victims: a candidate needing 2 takes a mono channel, has
                    // 1, walks on and takes another. The bound keeps a victim with many voices
                    // from running past the array.
                    for (int i = 0; i < count && found < ChannelI::MAX_VOICES; ++i)
                        voices[found++] = streamVoice ? streamVoice->getVoice(i) : victim->getRealChannel(i);
                    if (found >= needed)
                        break;
                }
                walk = walk->prev;
            }
            if (walk == &head || walk == cursor)
                steal = walk;
        }

        if (found < needed) {
            candidate->mFlags &= ~ChannelParent::FLAG_WAITING_FOR_VOICE;
            continue;
        }
        // Enough voices were free, so the candidate moves at once and nobody is displaced.
        if (takenCount == 0) {
            swapVoices(candidate, voices, found, sound, unit);
            continue;
        }
        // The taken channels go virtual; their voices serve the candidate at
        // its next look, in this pass or the next update.
        ChannelState states[ChannelI::MAX_VOICES];
        // All states are saved and all victims stopped before the first restart, because restartOn
        // needs what the stop ends.
        for (int i = 0; i < takenCount; ++i) {
            taken[i]->getState(&states[i]);
            taken[i]->stopEx(STOP_FOR_SWAP);
        }
        for (int i = 0; i < takenCount; ++i) {
            ChannelReal* emulatedVoice[1] = {};
            int got = 0;
            if (mEmulatedOutput->getFreeChannel(emulatedVoice, 1, &got, true) != AUD_OK || got < 1)
                continue;
            restartOn(taken[i], emulatedVoice, 1, states[i]);
            if (cursor != &head)
                cursor = cursor->next;
        }
    }
}

// The sound and unit found by manageVoices replace those in the saved state, so that restartOn
// starts exactly what the voice was playing.
void SystemI::swapVoices(ChannelI* channel, ChannelReal** voices, int count, ChannelSound* sound, DSPI* unit)
{
    ChannelState state;
    channel->getState(&state);
    state.sound = sound;
    state.dsp = unit;
    channel->stopEx(STOP_FOR_SWAP);
    channel->mFlags &= ~ChannelParent::FLAG_WAITING_FOR_VOICE;
    restartOn(channel, voices, count, state);
}

// Expects a channel already stopped and a state read before that stop. The group is remembered
// across the restart and put back, and the pause state is set last, once the rest is in place.
void SystemI::restartOn(ChannelI* channel, ChannelReal** voices, int count, const ChannelState& state)
{
    ChannelGroupI* group = channel->getChannelGroup();
    ChannelStream* stream = nullptr;
    // A stream gets its stream channel back only if there are voices and none of them is emulated.
    // Otherwise the channel takes the given voices directly.
    bool realVoices = count > 0;
    for (int i = 0; i < count && realVoices; ++i) {
        bool emulated = false;
        voices[i]->isVirtual(&emulated);
        realVoices = !emulated;
    }
    if (realVoices && state.sound && state.sound->isStream())
        stream = static_cast<Stream*>(static_cast<SoundI*>(state.sound))->mStreamChannel;
    if (stream) {
        // The stream channel carries the voices; the channel has it alone.
        stream->setVoices(voices, count);
        ChannelReal* single = stream;
        channel->setRealChannels(&single, 1);
    } else
        channel->setRealChannels(voices, count);
    if (state.sound)
        channel->play(state.sound, true, false, false);
    else if (state.dsp)
        channel->playDSP(state.dsp, true, false, false);
    channel->setState(state);
    channel->setChannelGroup(group);
    channel->setPaused(state.paused);
}

// Fades the channels of groups with the mute behaviour towards their targets. The global sound
// list lock, if there is one, is held over the whole walk.
AUD_RESULT SystemI::updateSoundGroups(int elapsedMs)
{
    AUD_OS_CRITICALSECTION* lock = Global::get()->mSoundListLock;
    if (lock)
        AUD_OS_CriticalSection_Enter(lock);
    LinkedListNode& active = mSoundGroupUsedHead;
    for (LinkedListNode* node = active.next; node != &active;) {
        LinkedListNode* next = node->next;
        SoundGroupI* group = SoundGroupI::fromNode(node);
        group->mPlayingCount = 0;
        if (group->mBehavior == SoundGroupI::BEHAVIOR_MUTE)
            group->getNumPlaying(&group->mPlayingCount);
        // Groups of another behaviour keep the count of 0 and go to the idle list as well, so
        // later updates do not visit them while they stay there.
        if (group->mPlayingCount == 0) {
            group->mNode.removeNode();
            group->mNode.addAfter(&mSoundGroupIdleHead);
            node = next;
            continue;
        }
        int counted = 0;
        for (LinkedListNode* c = group->mChannelHead.next; c != &group->mChannelHead; c = c->next) {
            ChannelI* channel = static_cast<ChannelI*>(c->owner);
            float target = channel->getFadeTarget();
            // The order in the group decides who is heard: with a limit of 2 and four channels,
            // the first two head for 1 and the others for 0. A negative limit leaves each channel
            // its own target.
            if (group->mMaxAudible >= 0)
                target = counted++ < group->mMaxAudible ? 1.0f : 0.0f;
            float level = channel->getFadeLevel();
            // Also keeps the division below from a speed of zero.
            if (group->mFadeSpeed < 0.001f)
                level = target;
            else {
                // The speed is the seconds a full fade takes: at 0.5 and 20 ms per update the step
                // is 20 / 500 = 0.04, or 25 updates from 0 to 1. The min and max stop the level at
                // the target.
                const float step = static_cast<float>(elapsedMs) / (group->mFadeSpeed * 1000.0f);
                level = level < target ? std::min(target, level + step) : std::max(target, level - step);
            }
            channel->setFade(level, target);
            float volume = 0.0f;
            channel->getVolume(&volume);
            channel->setVolume(volume, false);
        }
        node = next;
    }
    if (lock)
        AUD_OS_CriticalSection_Leave(lock);
    return AUD_OK;
}

// The codec pools as the file codecs reach them when they open a
// compressed sample.
namespace {

int hostPoolCount(SystemI* system, int kind)
{
    return system ? system->codecPoolCount(kind) : 0;
}

// Null for a missing system, an unknown kind or a pool without such a unit, so the codec has one
// test to make.
Codec* hostPoolCodec(SystemI* system, int kind, int index)
{
    const DSPCodecPool* pool = !system ? nullptr
        : kind == CODEC_POOL_MPEG      ? system->codecPoolFor(AUD_SOUND_FORMAT_MPEG)
        : kind == CODEC_POOL_IMAADPCM  ? system->codecPoolFor(AUD_SOUND_FORMAT_IMAADPCM)
                                       : nullptr;
    const DSPCodec* unit = pool ? pool->getUnit(index) : nullptr;
    return unit ? unit->getCodec() : nullptr;
}

AUD_RESULT hostInitPool(SystemI* system, int kind, int blockSamples, int count)
{
    return system ? system->initCodecPool(kind, blockSamples, count) : AUD_ERR_INVALID_PARAM;
}

int hostMaxPoolCodecs(SystemI*, int)
{
    return DEFAULT_CODEC_UNITS;
}

}  // namespace

int SystemI::codecPoolCount(int kind) const
{
    if (kind == CODEC_POOL_MPEG)
        return mMPEGPool.getCount();
    if (kind == CODEC_POOL_IMAADPCM)
        return mADPCMPool.getCount();
    return 0;
}

// The system is an argument of each function, so the table itself holds no state of one system.
void SystemI::fillCodecPoolHost(CodecHost* host)
{
    host->codecPoolCount = hostPoolCount;
    host->codecPoolCodec = hostPoolCodec;
    host->initCodecPool = hostInitPool;
    host->maxPoolCodecs = hostMaxPoolCodecs;
    host->adpcmSharedBlock = nullptr;
}

}  // namespace AUD
