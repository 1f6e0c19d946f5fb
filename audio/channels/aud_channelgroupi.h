#ifndef AUD_CHANNELGROUPI_H
#define AUD_CHANNELGROUPI_H

#include "audio/channels/aud_channelgroup.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/dsp/aud_dspfilter.h"

namespace AUD {

class ChannelSystem;
class DSPI;
class MemoryTracker;

// A node of the channel-group tree under the system's master group. Volume
// and pitch multiply down the tree, paused and mute OR; each reaches every
// channel of the group and of its descendants. A group with a head unit is
// one mixing node of the graph; a head-less group feeds its parent's unit.
class ChannelGroupI : public ChannelGroup {
public:
    // A group linked at the front of the system's group list; with a head
    // when asked and the system mixes in software. 37 null out, 43.
    static AUD_RESULT create(
        ChannelSystem* system, const char* name, bool withHead, bool storeName, ChannelGroupI** group);
    static AUD_RESULT validate(ChannelGroup* handle, ChannelGroupI** group);

    virtual ~ChannelGroupI();
    ChannelGroupI(const ChannelGroupI&) = delete;
    ChannelGroupI& operator=(const ChannelGroupI&) = delete;

    virtual AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker);
    virtual AUD_RESULT getMemoryUsed(MemoryTracker* tracker);

    AUD_RESULT setVolume(float volume);
    AUD_RESULT updateVolume();
    AUD_RESULT setPitch(float pitch);
    AUD_RESULT updatePitch();
    AUD_RESULT setPaused(bool paused, bool store);
    AUD_RESULT getPaused(bool* paused) const;
    AUD_RESULT setMute(bool mute, bool store);
    AUD_RESULT stop();
    AUD_RESULT addGroup(ChannelGroupI* child);
    AUD_RESULT setTargetUnit(DSPI* unit);
    // 37 null unit; 49 for a group without a head unit of its own.
    AUD_RESULT addDSP(DSPI* unit, DSPConnectionI** connection);
    // Frees the group; its channels and remaining children go to the master group.
    AUD_RESULT release(bool releaseChildren);

    // Paused or muted here or in any ancestor.
    bool isPausedInTree() const;
    bool isMutedInTree() const;

    ChannelSystem* getSystem() const { return mSystem; }
    ChannelGroupI* getParent() const { return mParent; }
    DSPI* getHeadUnit() const { return mHead; }
    DSPI* getTargetUnit() const { return mTarget; }
    const char* getName() const { return mName; }
    int getNumChannels() const { return mNumChannels; }
    float getVolume() const { return mVolume; }
    float getEffectiveVolume() const { return mEffectiveVolume; }
    float getPitch() const { return mPitch; }
    float getEffectivePitch() const { return mEffectivePitch; }
    float getOcclusionFactor(int index) const { return mOcclusionFactor[index]; }
    bool getOwnMute() const { return (mMute & 1) != 0; }

    static ChannelGroupI* fromNode(LinkedListNode* node) { return static_cast<ChannelGroupI*>(node->owner); }

    LinkedListNode mNode;  // system's group list or the parent's child list
    LinkedListNode mChannelHead;  // the group's channels
    int mNumChannels = 0;

private:
    ChannelGroupI() = default;

    bool mCounted = false;
    ChannelSystem* mSystem = nullptr;
    DSPI* mHead = nullptr;
    DSPI* mTarget = nullptr;
    ChannelGroupI* mParent = nullptr;
    LinkedListNode* mChildHead = nullptr;
    char* mName = nullptr;
    float mVolume = 1.0f;
    float mEffectiveVolume = 1.0f;
    float mOcclusionFactor[2] = {1.0f, 1.0f};
    float mPitch = 1.0f;
    float mEffectivePitch = 1.0f;
    unsigned char mMute = 0;
    unsigned char mPaused = 0;
    DSPFilter mHeadStorage;

    AUD_RESULT createHead();
    void unlinkFromList();
};

}  // namespace AUD

#endif
