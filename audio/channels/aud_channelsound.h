#ifndef AUD_CHANNELSOUND_H
#define AUD_CHANNELSOUND_H

// What a channel object reads and keeps of the sound it plays, beyond what
// its voices read (DSPSound). The sound object implements it.

#include "audio/core/aud_linkedlist.h"
#include "audio/dsp/aud_dspsound.h"

#include <cstdint>

namespace AUD {

class ChannelSystem;

// A sync point of a sound: a node of the sound's list, which runs from a
// head sentinel (offset 0) to a tail sentinel (offset 0xFFFFFFFF).
struct SyncPoint {
    SyncPoint* next;
    SyncPoint* prev;
    void* ownerData;
    unsigned int sortKey;
    char* name;  // null, or the buffer allocated right after the node
    void* sound;  // the owning sound
    unsigned int offset;  // PCM samples
    uint16_t subSound;
    uint16_t index;
    bool callerMemory;  // supplied by the caller, never freed by the sound
};

// One point of a custom roll-off curve; the third value is not read.
struct RolloffPoint {
    float distance;
    float volume;
    float unused;
};

// The defaults a channel starts with.
struct ChannelSoundDefaults {
    float frequency;
    float volume;
    float pan;
    int priority;
    float frequencyVariation;
    float volumeVariation;
    float panVariation;
};

// The 3D settings a channel copies at play.
struct ChannelSound3D {
    float minDistance;
    float maxDistance;
    float coneInsideAngle;
    float coneOutsideAngle;
    float coneOutsideVolume;
    const RolloffPoint* rolloff;
    int rolloffCount;
};

class ChannelSound : public DSPSound {
public:
    // Status flag a play sets on the sound and its parent.
    static const unsigned int STATUS_PLAYED = 0x4;

    virtual bool isStream() const = 0;
    virtual int getNumSubSounds() const = 0;
    // The per-channel sample i of a split sample, or the sound itself.
    virtual DSPSound* getChannelSample(int index) = 0;
    virtual ChannelSoundDefaults getChannelDefaults() const = 0;
    virtual ChannelSound3D get3DSettings() const = 0;
    virtual unsigned int getLoopStart() const = 0;
    virtual unsigned int getLoopLength() const = 0;
    virtual int getLoopCount() const = 0;
    // Length in a plain unit (1 ms, 2 PCM, 4 bytes).
    virtual AUD_RESULT getLength(unsigned int* length, unsigned int unit) const = 0;
    // Length of sub-sound index in a plain unit.
    virtual AUD_RESULT getSubSoundLength(int index, unsigned int unit, unsigned int* length) const = 0;
    virtual void markPlayed() = 0;
    virtual void addPlayCount(int delta) = 0;
    virtual int getPlayCount() const = 0;
    // The mixer clock at which its last channel stopped.
    virtual void setLastUsedClock(uint64_t clock) = 0;

    // The sync points; null head without any.
    virtual int getNumSyncPoints() const = 0;
    virtual SyncPoint* getSyncPointHead() const = 0;
    virtual SyncPoint* getSyncPointTail() const = 0;
    // A stream whose sub-sounds share one object fires only the points of
    // the current sub-sound.
    virtual bool hasSharedSubSound() const = 0;
    virtual int getCurrentSubSound() const = 0;

    // The sound group's channel list, sorted by audibility key; null when
    // the sound belongs to no group.
    virtual LinkedListNode* getSoundGroupChannels() { return nullptr; }
    // Moves the sound's group to the front of the system's in-use list;
    // called under the library's sound-list lock.
    virtual void activateSoundGroup(ChannelSystem*) { }
    // Real voices a channel needs to play it: one per piece of a split sample.
    virtual int voicesNeeded() const { return 1; }
    // The volume of the sound's group, which scales its channels' levels.
    virtual float soundGroupVolume() const { return 1.0f; }

protected:
    ~ChannelSound() = default;
};

}  // namespace AUD

#endif
