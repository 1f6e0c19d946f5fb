#include "audio/system/aud_systemi.h"

#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputemulated.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_soundi.h"
#include "audio/sound/aud_stream.h"
#include "audio/system/aud_soundgroupi.h"

namespace AUD {

namespace {

const unsigned int MODE_UNIQUE = 0x20000;
const unsigned int STOP_FOR_REUSE = 0x18;
const unsigned int STOP_STOLEN = 0x1D;
const unsigned int STOP_FAILED_PLAY = 0x56;
const unsigned int STOP_SOUND = 0x57;
const int CHANNEL_REUSE = -2;
const int CHANNEL_FREE = -1;
const int SOUND_TYPE_PLAYLIST = 14;

void moveToUsedEnd(ChannelSystem& system, ChannelI* channel)
{
    channel->mFreeNode.removeNode();
    channel->mFreeNode.addBefore(&system.usedChannels());
}

}  // namespace

AUD_RESULT SystemI::reserveVoices(ChannelI* channel, SoundI* sound)
{
    if (sound->isStream() && reserveStreamVoices(channel, static_cast<Stream*>(sound)) == AUD_OK)
        return AUD_OK;
    const int needed = sound->voicesNeeded();
    ChannelReal* voices[ChannelI::MAX_VOICES] = {};
    int found = 0;
    AUD_RESULT result = AUD_ERR_CHANNEL_ALLOC;
    if (!(sound->mMode & SOUND_SOFTWARE) && mOutput && mOutput->mChannelPool && !isCompressedVoice(sound))
        result = mOutput->getFreeChannel(voices, needed, &found, false);
    else
        result = freeSoftwareVoices(sound, needed, voices, &found);
    const bool isVirtual = sound->isStream() || result != AUD_OK || found < needed;
    if (isVirtual) {
        for (int i = 0; i < found; i++)
            if (voices[i])
                voices[i]->mFlags &= ~(ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE);
        found = 0;
        if (!mEmulatedOutput)
            return AUD_ERR_CHANNEL_ALLOC;
        result = mEmulatedOutput->getFreeChannel(voices, 1, &found, false);
        if (result != AUD_OK)
            return result;
        if (found < 1)
            return AUD_ERR_CHANNEL_ALLOC;
    }
    channel->setRealChannels(voices, found);
    return AUD_OK;
}

AUD_RESULT SystemI::findChannel(int index, SoundI* sound, ChannelI** channelInOut)
{
    if (!channelInOut || !sound)
        return AUD_ERR_INVALID_PARAM;
    if (sound->mMode & MODE_UNIQUE)
        stopSound(sound);
    ChannelI* channel = nullptr;
    bool reuse = false;
    if (index == CHANNEL_REUSE && *channelInOut) {
        channel = *channelInOut;
        ChannelReal* first = channel->getRealChannel(0);
        if (!first || first->hasFlag(ChannelReal::FLAG_STOPPED))
            index = channel->mIndex;
        else {
            channel->stopEx(STOP_FOR_REUSE);
            reuse = true;
        }
    }
    if (!reuse) {
        if (index == CHANNEL_FREE || index == CHANNEL_REUSE) {
            if (!freeChannels().isEmpty())
                channel = ChannelI::fromFreeNode(freeChannels().next);
            else if (!priorityChannels().isEmpty()) {
                channel = static_cast<ChannelI*>(priorityChannels().prev->owner);
                channel->stopEx(STOP_STOLEN);
            } else
                return AUD_ERR_CHANNEL_ALLOC;
        } else {
            if (index < 0 || index >= getNumChannels())
                return AUD_ERR_INVALID_PARAM;
            channel = getChannel(index);
            channel->stopEx(STOP_STOLEN);
        }
    }
    moveToUsedEnd(*this, channel);
    const AUD_RESULT result = reserveVoices(channel, sound);
    if (result != AUD_OK)
        return result;
    *channelInOut = channel;
    return AUD_OK;
}

AUD_RESULT SystemI::playSound(int index, SoundI* sound, bool paused, ChannelI** channelInOut)
{
    ChannelI* channel = nullptr;
    if (index == CHANNEL_REUSE && channelInOut && *channelInOut)
        channel = *channelInOut;
    if (!sound) {
        if (channelInOut)
            *channelInOut = nullptr;
        return AUD_ERR_INVALID_PARAM;
    }
    // A container of one shared stream plays through that stream: its
    // sentence, or else the sub-sound it is on.
    if (sound->mSharedSubSound && sound->mSharedSubSound != sound && sound->mSharedSubSound->isStream()) {
        Stream* shared = static_cast<Stream*>(sound->mSharedSubSound);
        if (sound->mSentenceCount > 0 && !shared->mSentenceActive && shared->openState() == AUD_OPENSTATE_READY) {
            const AUD_RESULT started = sound->startSharedSentence();
            if (started != AUD_OK) {
                if (channelInOut)
                    *channelInOut = nullptr;
                return started;
            }
        }
        sound = shared;
    }
    if (sound->openState() != AUD_OPENSTATE_READY) {
        if (channelInOut)
            *channelInOut = nullptr;
        return AUD_ERR_NOTREADY;
    }
    if (sound->mType == SOUND_TYPE_PLAYLIST)
        return AUD_ERR_FORMAT;
    bool startFaded = false;
    AUD_RESULT result = applySoundGroupLimit(sound, &index, &startFaded);
    if (result != AUD_OK)
        return result;

    result = findChannel(index, sound, &channel);
    if (result != AUD_OK) {
        if (channelInOut)
            *channelInOut = nullptr;
        return result;
    }
    result = channel->play(sound, paused, true, startFaded);
    if (result != AUD_OK) {
        if (channelInOut)
            *channelInOut = nullptr;
        channel->stopEx(STOP_FAILED_PLAY);
        return result;
    }
    result = channel->updateAudibility();
    if (result != AUD_OK) {
        if (channelInOut)
            *channelInOut = nullptr;
        return result;
    }
    if (index != CHANNEL_REUSE || !channelInOut || *channelInOut != channel)
        channel->bumpGeneration(true);
    if (channelInOut)
        *channelInOut = channel;
    return AUD_OK;
}

AUD_RESULT SystemI::applySoundGroupLimit(SoundI* sound, int* index, bool* startFaded)
{
    SoundGroupI* group = static_cast<SoundGroupI*>(sound->mSoundGroup);
    if (!group || group->mMaxAudible < 0)
        return AUD_OK;
    int playing = 0;
    AUD_RESULT result = group->getNumPlaying(&playing);
    if (result != AUD_OK || playing < group->mMaxAudible)
        return result;
    if (group->mBehavior == SoundGroupI::BEHAVIOR_FAIL)
        return AUD_ERR_MAXAUDIBLE;
    if (group->mBehavior == SoundGroupI::BEHAVIOR_MUTE) {
        *startFaded = true;
        return AUD_OK;
    }
    float lowest = 9999.0f;
    for (LinkedListNode* node = group->mChannelHead.next; node != &group->mChannelHead; node = node->next) {
        const ChannelI* channel = static_cast<const ChannelI*>(node->owner);
        float audible = 0.0f;
        if (channel->getAudibility(&audible, false) == AUD_OK && audible < lowest) {
            lowest = audible;
            *index = channel->mIndex;
        }
    }
    return AUD_OK;
}

AUD_RESULT SystemI::createSoundGroup(const char* name, SoundGroupI** group)
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    SoundGroupI* made = SoundGroupI::alloc();
    if (!made)
        return AUD_ERR_MEMORY;
    made->mSystem = this;
    made->mInUseHead = &mSoundGroupUsedHead;
    AUD_OS_CRITICALSECTION* cs = Global::get()->mSoundListLock;
    if (cs)
        AUD_OS_CriticalSection_Enter(cs);
    made->mNode.addAfter(&mSoundGroupIdleHead);
    if (cs)
        AUD_OS_CriticalSection_Leave(cs);
    if (made->setName(name) != AUD_OK) {
        made->releaseInternal();
        return AUD_ERR_MEMORY;
    }
    *group = made;
    return AUD_OK;
}

AUD_RESULT SystemI::createMasterSoundGroup()
{
    if (mMasterSoundGroup)
        return AUD_OK;
    return createSoundGroup("AUD master group", &mMasterSoundGroup);
}

void SystemI::releaseSoundGroups()
{
    LinkedListNode* lists[] = {&mSoundGroupUsedHead, &mSoundGroupIdleHead};
    for (LinkedListNode* head : lists)
        while (!head->isEmpty()) {
            SoundGroupI* group = SoundGroupI::fromNode(head->next);
            // Sounds still listed (made without this system) are let go.
            while (!group->mSoundHead.isEmpty()) {
                SoundI* sound = static_cast<SoundI*>(group->mSoundHead.next->owner);
                sound->mSoundGroupNode.removeNode();
                sound->mSoundGroup = nullptr;
            }
            group->releaseInternal();
        }
    mMasterSoundGroup = nullptr;
}

void* SystemI::SoundHostAdapter::attachToSoundGroup(SoundI* sound, void* group)
{
    SoundGroupI* target = group ? static_cast<SoundGroupI*>(group) : mOwner->mMasterSoundGroup;
    sound->mSoundGroupNode.removeNode();
    if (!target)
        return nullptr;
    sound->mSoundGroupNode.addBefore(&target->mSoundHead);
    target->activate();
    return target;
}

AUD_RESULT SystemI::stopSound(SoundI* sound)
{
    if (!sound)
        return AUD_ERR_INVALID_PARAM;
    // Streams and recordings stop their own channels once they exist.
    const bool software = (sound->mMode & SOUND_SOFTWARE) != 0;
    if (sound->mParent && sound->mParent != sound && software) {
        // The mixer leaves a sub-sound before it goes.
        DSPSystem::lockDSP();
        DSPSystem::unlockDSP();
        return AUD_OK;
    }
    // A software sound's channels leave the graph while the mixer waits; a
    // stream's stop takes the stream locks, which come before the DSP lock.
    const bool underDSPLock = software && !sound->isStream();
    if (underDSPLock)
        DSPSystem::lockDSP();
    LinkedListNode& used = usedChannels();
    for (LinkedListNode* node = used.next; node != &used;) {
        LinkedListNode* next = node->next;
        ChannelI* channel = ChannelI::fromFreeNode(node);
        ChannelSound* current = nullptr;
        if (channel->getCurrentSound(&current) == AUD_OK && current == sound)
            channel->stopEx(STOP_SOUND);
        node = next;
    }
    if (underDSPLock)
        DSPSystem::unlockDSP();
    return AUD_OK;
}

void SystemI::followSubSoundLength(SoundI* sound, int index, unsigned int oldLength, unsigned int newLength)
{
    unsigned int length = 0;
    if (!sound || sound->getLength(&length, AUD_TIMEUNIT_PCM) != AUD_OK || length == 0)
        return;
    const int count = sound->sentenceCount();
    const DSPSentenceEntry* entries = sound->sentenceEntries();
    const int64_t change = static_cast<int64_t>(newLength) - static_cast<int64_t>(oldLength);
    LinkedListNode& used = usedChannels();
    for (LinkedListNode* node = used.next; node != &used; node = node->next) {
        ChannelI* channel = ChannelI::fromFreeNode(node);
        ChannelSound* current = nullptr;
        if (channel->getCurrentSound(&current) != AUD_OK || current != sound)
            continue;
        // The entry the voice plays is the mixer's own count, not one found
        // from lengths that have just changed.
        const ChannelReal* voice = channel->getRealChannel(0);
        const int playing = voice ? voice->mSentenceIndex.load(std::memory_order_relaxed) : 0;
        int passed = 0;
        for (int i = 0; entries && i < count && i < playing; ++i)
            if (entries[i].subsound == index)
                ++passed;
        unsigned int position = 0;
        const bool moves = passed > 0 && change != 0 && channel->getPosition(&position, AUD_TIMEUNIT_PCM) == AUD_OK;
        channel->setLoopPoints(0, AUD_TIMEUNIT_PCM, length - 1, AUD_TIMEUNIT_PCM);
        if (moves) {
            const int64_t moved = static_cast<int64_t>(position) + change * passed;
            if (moved >= 0 && moved < static_cast<int64_t>(length))
                channel->setPosition(static_cast<unsigned int>(moved), AUD_TIMEUNIT_PCM);
        }
    }
}

AUD_RESULT SystemI::SoundHostAdapter::stopSound(SoundI* sound)
{
    return mOwner->stopSound(sound);
}

void SystemI::SoundHostAdapter::followSubSoundLength(
    SoundI* sound, int index, unsigned int oldLength, unsigned int newLength)
{
    mOwner->followSubSoundLength(sound, index, oldLength, newLength);
}

}  // namespace AUD
