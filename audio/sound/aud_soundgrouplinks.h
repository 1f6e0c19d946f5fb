#ifndef AUD_SOUNDGROUPLINKS_H
#define AUD_SOUNDGROUPLINKS_H

// The lists of a sound group that its sounds and their channels reach: the
// group object itself (AUD::SoundGroupI) belongs to the system and starts
// with these, so a sound's group pointer is also a pointer to its links.

#include "audio/core/aud_linkedlist.h"

namespace AUD {

struct SoundGroupLinks {
    LinkedListNode mNode;  // the system's idle or in-use group list
    LinkedListNode mSoundHead;  // member sounds, through each sound's group node
    LinkedListNode mChannelHead;  // channels playing members, sorted by audibility key
    unsigned int mChannelKey = 0xFFFFFFFFu;
    LinkedListNode* mInUseHead = nullptr;  // the system's in-use list
    float mVolume = 1.0f;  // 0..1, scales every member channel

    // To the front of the in-use list; under the sound-list lock.
    void activate()
    {
        if (!mInUseHead)
            return;
        mNode.removeNode();
        mNode.addAfter(mInUseHead);
    }
};

}  // namespace AUD

#endif
