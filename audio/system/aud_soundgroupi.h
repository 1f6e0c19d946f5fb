#ifndef AUD_SOUNDGROUPI_H
#define AUD_SOUNDGROUPI_H

// A sound group: sounds whose channels are limited and scaled together.
// The system owns a master group that every sound belongs to until moved.

#include "audio/core/aud_common.h"
#include "audio/sound/aud_soundgrouplinks.h"

namespace AUD {

class SystemI;

class SoundGroupI : public SoundGroupLinks {
public:
    enum { BEHAVIOR_FAIL = 0, BEHAVIOR_MUTE = 1, BEHAVIOR_STEAL_LOWEST = 2 };

    SoundGroupI();

    // Zero-filled, constructed; freed by releaseInternal.
    static SoundGroupI* alloc();
    static SoundGroupI* fromNode(LinkedListNode* node) { return static_cast<SoundGroupI*>(node->owner); }

    // 36 for the master group; otherwise members go to the master group.
    AUD_RESULT release();
    // Frees the name, unlinks and frees the group; always 0.
    AUD_RESULT releaseInternal();
    // Channels playing member sounds; 37 without a software output.
    AUD_RESULT getNumPlaying(int* count) const;
    AUD_RESULT setName(const char* name);

    SystemI* mSystem = nullptr;
    char* mName = nullptr;
    int mMaxAudible = -1;
    int mBehavior = BEHAVIOR_FAIL;
    int mPlayingCount = 0;
    float mFadeSpeed = 0.0f;  // seconds
};

}  // namespace AUD

#endif
