/*
 * Handles a sound group's allocation, name, play count and release. Member sounds and channels
 * hang in two lists whose nodes point back to their owner. release() empties both lists, sending
 * the sounds to the system's master group, before releaseInternal() frees the block.
 */
#include "audio/system/aud_soundgroupi.h"

#include <cstring>
#include <new>

#include "audio/channels/aud_channeli.h"
#include "audio/core/aud_global.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

SoundGroupI::SoundGroupI()
{
    mNode.owner = this;
}

SoundGroupI* SoundGroupI::alloc()
{
    void* memory = AUD_Calloc(sizeof(SoundGroupI));
    return memory ? new (memory) SoundGroupI() : nullptr;
}

AUD_RESULT SoundGroupI::setName(const char* name)
{
    // The old name goes first, so after AUD_ERR_MEMORY the group has no name.
    AUD_Free(mName);
    mName = nullptr;
    if (!name)
        return AUD_OK;
    const size_t length = std::strlen(name) + 1;
    mName = static_cast<char*>(AUD_Calloc(static_cast<unsigned int>(length)));
    if (!mName)
        return AUD_ERR_MEMORY;
    std::memcpy(mName, name, length);
    return AUD_OK;
}

AUD_RESULT SoundGroupI::release()
{
    SoundGroupI* master = mSystem ? mSystem->getMasterSoundGroup() : nullptr;
    // The master group is refused, since the sounds of other groups move to it.
    if (this == master)
        return AUD_ERR_INVALID_HANDLE;
    if (master) {
        // This loop and the next restart at the head, so each pass must take its member off the
        // list or they would not end.
        while (!mChannelHead.isEmpty())
            static_cast<ChannelI*>(mChannelHead.next->owner)->leaveSoundGroup();
        while (!mSoundHead.isEmpty()) {
            SoundI* sound = static_cast<SoundI*>(mSoundHead.next->owner);
            sound->setSoundGroup(master);
            // A sound without a system leaves the list by hand.
            if (!mSoundHead.isEmpty() && mSoundHead.next->owner == sound)
                sound->mSoundGroupNode.removeNode();
        }
        LinkedListNode& used = mSystem->usedChannels();
        for (LinkedListNode* node = used.next; node != &used; node = node->next) {
            ChannelI* channel = ChannelI::fromFreeNode(node);
            if (channel->getSoundGroupKey() != 0)
                continue;
            float volume = 1.0f;
            channel->getVolume(&volume);
            channel->setVolume(volume, true);
        }
    }
    return releaseInternal();
}

// Makes no master check and moves no members; release() does both first.
AUD_RESULT SoundGroupI::releaseInternal()
{
    AUD_Free(mName);
    mName = nullptr;
    mNode.removeNode();
    this->~SoundGroupI();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT SoundGroupI::getNumPlaying(int* count) const
{
    if (!count || !mSystem || !mSystem->getSoftwareOutput())
        return AUD_ERR_INVALID_PARAM;
    int total = 0;
    // Play counts add up: sounds with 2, 0 and 3 give 5.
    for (const LinkedListNode* node = mSoundHead.next; node != &mSoundHead; node = node->next)
        total += static_cast<const SoundI*>(node->owner)->getPlayCount();
    *count = total;
    return AUD_OK;
}

}  // namespace AUD
