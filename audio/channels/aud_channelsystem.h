#ifndef AUD_CHANNELSYSTEM_H
#define AUD_CHANNELSYSTEM_H

#include "audio/channels/aud_reverbi.h"
#include "audio/channels/aud_speakerlevelspool.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/dsp/aud_dspsystem.h"

// Gain of a 3D channel at a distance, when the host shapes the roll-off.
typedef float (*AUD_3D_ROLLOFFCALLBACK)(unsigned int channel, float distance);

namespace AUD {

class ChannelGroupI;
class ChannelI;
class Output;

const int AUD_MAX_LISTENERS = 4;
const int AUD_MAX_SPEAKERS = 8;

// One entry of the speaker table, indexed by speaker id (0 front left,
// 1 front right, 2 centre, 3 LFE, 4 back left, 5 back right, 6 side left,
// 7 side right). x is to the right, z to the front.
struct Speaker {
    int id = 0;
    AUD_VECTOR position {0.0f, 0.0f, 0.0f};
    AUD_VECTOR direction {0.0f, 0.0f, 0.0f};  // position flattened to y = 0, unit length
    float ringPosition = 0.0f;  // 0 <= value < 8 around the listener
    bool active = false;
    bool notOpposite = false;  // the gap to the next speaker is not half the ring
    float winding = 0.0f;  // sign of the turn to the next speaker
};

struct Listener {
    AUD_VECTOR position {0.0f, 0.0f, 0.0f};
    AUD_VECTOR lastPosition {0.0f, 0.0f, 0.0f};
    AUD_VECTOR velocity {0.0f, 0.0f, 0.0f};
    AUD_VECTOR previousVelocity {0.0f, 0.0f, 0.0f};
    AUD_VECTOR up {0.0f, 1.0f, 0.0f};
    AUD_VECTOR forward {0.0f, 0.0f, 1.0f};
    AUD_VECTOR right {1.0f, 0.0f, 0.0f};
    bool moved = false;
};

// Where a direction meets the square around the listener, clockwise from
// its front-left corner: front 1, right 3, back 5, left 7; (0, 0) gives 0.
float ringPositionOf(float x, float z);

// The channel layer's share of the system object: the channel objects with
// their free, in-use and priority lists, the channel groups, the level
// matrices, the speakers, listeners and 3D factors, and what real voices
// need beyond the mixing graph, with the global and ambient reverbs and the
// application's reverb zones. The system object builds on it.
class ChannelSystem : public DSPSystem {
public:
    static const int REVERB_INSTANCES = 4;
    static constexpr unsigned int INIT_3D_RIGHTHANDED = 0x2;
    static constexpr unsigned int INIT_VOL0_BECOMES_VIRTUAL = 0x80;

    ChannelSystem();
    ~ChannelSystem() override;

    // The live system with that index (1..15), or null.
    static ChannelSystem* findSystem(int index);
    // Index 1..15 in the library's system list; 0 for none.
    virtual int getSystemIndex() const { return 0; }

    // A zeroed matrix of output speakers x maximum input channels levels.
    virtual AUD_RESULT allocSpeakerLevels(float** matrix);
    void freeSpeakerLevels(float* matrix) { mSpeakerLevelsPool.free(matrix); }
    virtual int getNumOutputSpeakers() const { return getMixChannels(); }

    // The record of a channel in instance 0..3 of the global reverb.
    virtual AUD_RESULT setReverbChannelProperties(
        int instance, int channel, const AUD_REVERB_CHANNELPROPERTIES* properties);
    virtual AUD_RESULT getReverbChannelProperties(int instance, int channel, AUD_REVERB_CHANNELPROPERTIES* properties);
    // Forgets a channel's connections into every reverb instance and zone.
    virtual void clearReverbChannelConnections(int channel);
    // Puts a channel's record back to its defaults in every reverb instance
    // and zone that has a unit.
    virtual void resetReverbChannel(int channel);

    ReverbI& getGlobalReverb() { return mGlobalReverb; }
    ReverbI& getAmbientReverb() { return mAmbientReverb; }
    // The application's reverb zones.
    LinkedListNode& reverbZones() { return mReverbZoneHead; }
    bool is3DReverbActive() const { return m3DReverbActive; }
    int countReverbZones(int mode);
    // Blends the zones around listener 0 into the ambient reverb.
    virtual AUD_RESULT update3DReverbs() { return AUD_OK; }
    // A zone left: the blend runs once more and the flags follow the zones left.
    void reverbZoneReleased();

    // The output whose pool gives virtual channels their silent voices.
    virtual Output* getVirtualVoiceOutput() const { return nullptr; }
    // The output plugin, which keeps the "music" group.
    virtual Output* getOutputPlugin() const { return nullptr; }
    // Held while a stream voice is detached from its sample, and around
    // whole seeks and stops of stream channels.
    virtual void lockStreamChannels() { }
    virtual void unlockStreamChannels() { }
    // A stream channel's counters against the stream thread's refill.
    virtual void lockStreamUpdate() { }
    virtual void unlockStreamUpdate() { }
    // The list of playing stream channels the stream thread walks.
    virtual void lockStreamList() { }
    virtual void unlockStreamList() { }
    LinkedListNode& streamChannels() { return mStreamChannelHead; }
    // The stream service walks the list with its lock released while it
    // refills one entry: the entry it works on, and the one it goes on with
    // (a stop that unlinks that one moves it on). Both under the list lock.
    LinkedListNode* mStreamServiceNext = nullptr;
    const void* mStreamServiceCurrent = nullptr;
    // Returns once the stream service no longer works on this entry.
    void waitForStreamService(const void* entry);

    // Channel objects: built by createChannels, one per index; the highest
    // index is taken from the free list first.
    AUD_RESULT createChannels(int count);
    void releaseChannels();
    int getNumChannels() const { return mNumChannels; }
    ChannelI* getChannel(int index) const;
    bool hasChannelArray() const { return mChannels != nullptr; }
    LinkedListNode& freeChannels() { return mFreeChannelHead; }
    LinkedListNode& usedChannels() { return mUsedChannelHead; }
    // Sorted ascending by each channel's priority key, most important first.
    LinkedListNode& priorityChannels() { return mPriorityHead; }

    ChannelGroupI* getMasterGroup() const { return mMasterGroup; }
    void setMasterGroup(ChannelGroupI* group) { mMasterGroup = group; }
    LinkedListNode& channelGroups() { return mChannelGroupHead; }

    // Speakers, listeners and the 3D factors.
    AUD_RESULT get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale) const;
    AUD_RESULT get3DNumListeners(int* count) const;
    AUD_RESULT getListener(int index, Listener* listener) const;
    int getNumListeners() const { return mNumListeners; }
    const Speaker& getSpeaker(int id) const { return mSpeakers[id]; }
    // The active speakers in ring order, null-terminated.
    const Speaker* const* getSpeakerRing() const { return mSpeakerRing; }
    bool isRightHanded() const { return (getInitFlags() & INIT_3D_RIGHTHANDED) != 0; }
    AUD_3D_ROLLOFFCALLBACK getRolloffCallback() const { return mRolloffCallback; }
    void set3DRolloffCallback(AUD_3D_ROLLOFFCALLBACK callback) { mRolloffCallback = callback; }
    float getVirtualVolume() const { return mVirtualVolume; }
    float getDistanceFilterFrequency() const { return mDistanceFilterFrequency; }

protected:
    int mNumChannels = 0;
    float mVirtualVolume = 0.0f;
    float mDistanceFilterFrequency = 1500.0f;

    Speaker mSpeakers[AUD_MAX_SPEAKERS];
    const Speaker* mSpeakerRing[AUD_MAX_SPEAKERS + 1] = {};
    Listener mListeners[AUD_MAX_LISTENERS];
    int mNumListeners = 1;
    float mDopplerScale = 1.0f;
    float mDistanceFactor = 1.0f;
    float mRolloffScale = 1.0f;
    AUD_3D_ROLLOFFCALLBACK mRolloffCallback = nullptr;

    SpeakerLevelsPool mSpeakerLevelsPool;

    ReverbI mGlobalReverb;
    ReverbI mAmbientReverb;
    LinkedListNode mReverbZoneHead;
    bool m3DReverbActive = false;
    AUD_REVERB_PROPERTIES mAmbientProperties = defaultReverbProperties();

private:
    ChannelI* mChannels = nullptr;
    LinkedListNode mFreeChannelHead;
    LinkedListNode mUsedChannelHead;
    LinkedListNode mPriorityHead;
    ChannelGroupI* mMasterGroup = nullptr;
    LinkedListNode mChannelGroupHead;
    LinkedListNode mStreamChannelHead;
};

}  // namespace AUD

#endif
