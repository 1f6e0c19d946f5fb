#ifndef AUD_CHANNELI_H
#define AUD_CHANNELI_H

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channelparent.h"
#include "audio/channels/aud_channelsound.h"
#include "audio/channels/aud_channelsystem.h"
#include "audio/core/aud_linkedlist.h"

#include <cstdint>

namespace AUD {

class ChannelGroupI;
class ChannelReal;
class DSPConnectionI;
class DSPI;
class MemoryTracker;

// The channel callback is told when a channel ends (type 0), swaps real and
// virtual voices (type 1, argument 1 when the new voice is emulated) or
// passes a sync point (type 2, argument the point's index). Its result is
// ignored.

// What a channel carries from one voice to another.
struct ChannelState {
    float* levels = nullptr;  // ownership moves with the record
    unsigned int position = 0;
    unsigned int loopStart = 0;
    unsigned int loopEnd = 0;
    ChannelReal* oldVoice = nullptr;
    ChannelSound* sound = nullptr;
    DSPI* dsp = nullptr;
    int loopCount = -1;
    bool mute = false;
    bool paused = false;
    unsigned int mode = 0;
};

// The playing instance behind a channel handle. It owns up to sixteen real
// voices and keeps what the caller set — levels, pitch, pan, 3D settings,
// group, callback — pushing it to the voices; it keeps itself sorted by
// audibility and can move onto an emulated voice while inaudible. All calls
// run on the thread of the public calls and the system update.
class ChannelI : public ChannelParent {
public:
    static constexpr int MAX_VOICES = 16;
    static constexpr unsigned int FREE_KEY = 0xFFFFFFFFu;

    enum {
        FLAG_PAUSED = 0x1,
        FLAG_MUTED = 0x2,
        FLAG_REALLY_MUTED = 0x8,
        FLAG_3D_CHANGED = 0x10,
        FLAG_NOT_UNPAUSED = 0x100,
        FLAG_PAUSE_PENDING = 0x200,
        FLAG_STOP_PENDING = 0x400,
        FLAG_MUSIC = 0x800
    };
    enum {
        STOP_GENERATION = 0x1,
        STOP_FREE = 0x2,
        STOP_CLEAR_CALLBACK = 0x4,
        STOP_CALLBACK = 0x8,
        STOP_MASTER_GROUP = 0x10,
        STOP_DEFER = 0x20,
        STOP_SYNC_POINTS = 0x40,
        STOP_KEEP_LEVELS = 0x80,
        STOP_DEFAULT = 0x5F
    };
    enum LevelMode { LEVELS_PAN = 0, LEVELS_SPEAKER_MIX = 1, LEVELS_SPEAKER_LEVELS = 2 };

    ChannelI(int index, ChannelSystem* system);
    virtual ~ChannelI();
    ChannelI(const ChannelI&) = delete;
    ChannelI& operator=(const ChannelI&) = delete;

    virtual AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker);
    virtual AUD_RESULT getMemoryUsed(MemoryTracker* tracker);

    // The channel a handle names; 36 stale or unknown, 11 played again since.
    static AUD_RESULT validate(unsigned int handle, ChannelI** channel);
    static unsigned int makeHandle(int systemIndex, int index, unsigned int generation);

    // Play fields back to their defaults, links untouched; handles and system cleared.
    AUD_RESULT init();
    AUD_RESULT bindToSound(ChannelSound* sound, bool reset);
    AUD_RESULT bindToDSP(DSPI* unit, bool reset);
    AUD_RESULT applySoundDefaults();
    AUD_RESULT play(ChannelSound* sound, bool paused, bool reset, bool startFaded);
    AUD_RESULT playDSP(DSPI* unit, bool paused, bool reset, bool startFaded);
    AUD_RESULT stopEx(unsigned int flags);
    AUD_RESULT stop() { return stopEx(STOP_DEFAULT); }
    void bumpGeneration(bool makePlayHandle);

    AUD_RESULT setVolume(float volume, bool force);
    AUD_RESULT getVolume(float* volume) const;
    AUD_RESULT setFrequency(float frequency);
    AUD_RESULT getFrequency(float* frequency) const;
    AUD_RESULT setPan(float pan, bool apply);
    AUD_RESULT setSpeakerMix(const float levels[8], bool apply);
    AUD_RESULT setSpeakerLevels(int speaker, const float* levels, int count, bool apply);
    AUD_RESULT setMute(bool mute);
    AUD_RESULT setPaused(bool paused);
    AUD_RESULT getPaused(bool* paused) const;
    AUD_RESULT setPriority(int priority);

    AUD_RESULT set3DAttributes(const AUD_VECTOR* position, const AUD_VECTOR* velocity);
    AUD_RESULT set3DMinMaxDistance(float minDistance, float maxDistance);
    AUD_RESULT set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    AUD_RESULT set3DConeOrientation(const AUD_VECTOR* orientation);
    // Distance gain, cone gain and Doppler factor from the listeners.
    AUD_RESULT calculate3D();

    AUD_RESULT setMode(unsigned int mode);
    AUD_RESULT getMode(unsigned int* mode) const;
    AUD_RESULT setDelay(int type, unsigned int high, unsigned int low);
    AUD_RESULT setPosition(unsigned int position, unsigned int unit);
    AUD_RESULT getPosition(unsigned int* position, unsigned int unit) const;
    AUD_RESULT setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit);
    AUD_RESULT getLoopPoints(
        unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit) const;

    AUD_RESULT getCurrentSound(ChannelSound** sound) const;
    AUD_RESULT getCurrentDSP(DSPI** unit) const;
    AUD_RESULT getDSPHead(DSPI** unit) const;

    AUD_RESULT setChannelGroup(ChannelGroupI* group) { return setChannelGroupInternal(group, true, false); }
    AUD_RESULT setChannelGroupInternal(ChannelGroupI* group, bool apply, bool force);
    ChannelGroupI* getChannelGroup() const { return mGroup; }
    AUD_RESULT setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties);
    AUD_RESULT getReverbProperties(AUD_REVERB_CHANNELPROPERTIES* properties) const;
    // Magnitudes of `count` bins of what the channel played last (count
    // doubled is a power of two, 128..16384), and its last samples.
    AUD_RESULT getSpectrum(float* spectrum, int count, int channelOffset, int window) const;
    AUD_RESULT getWaveData(float* wave, int count, int channelOffset) const;
    AUD_RESULT addDSP(DSPI* unit, DSPConnectionI** connection);

    AUD_RESULT setCallback(AUD_CHANNEL_CALLBACK callback);
    AUD_RESULT setUserData(void* userData);
    AUD_RESULT getUserData(void** userData) const;

    // Audibility and voice management.
    AUD_RESULT getAudibility(float* audibility, bool includeFade) const;
    AUD_RESULT updateAudibility();
    AUD_RESULT setVirtual(bool makeVirtual);
    AUD_RESULT isVirtual(bool* isVirtual) const;
    AUD_RESULT getState(ChannelState* state) const;
    AUD_RESULT setState(const ChannelState& state);
    AUD_RESULT update(int milliseconds, bool firstUpdate);
    AUD_RESULT isPlaying(bool* playing);
    AUD_RESULT updateSyncPoints(bool reset);
    AUD_RESULT getRealChannels(ChannelReal*** voices, int* count);

    // Voices placed by the system's channel allocation.
    void setRealChannels(ChannelReal* const* voices, int count);
    // Leaves the group's list without joining another (its group is going).
    void leaveGroup();
    // Leaves a released sound group's channel list at full fade; key 0 marks
    // the channel for its volume to be applied again.
    void leaveSoundGroup()
    {
        mSoundGroupNode.removeNode();
        mSoundGroupKey = 0;
        mFadeLevel = mFadeTarget = 1.0f;
    }
    ChannelReal* getRealChannel(int index) const
    {
        return index >= 0 && index < mNumRealChannels ? mRealChannels[index] : nullptr;
    }
    int getNumRealChannels() const { return mNumRealChannels; }

    ChannelSystem* getSystem() const { return mSystem; }
    void setSystem(ChannelSystem* system) { mSystem = system; }
    unsigned int getHandle() const { return mHandle; }
    unsigned int getPlayHandle() const { return mPlayHandle; }
    void restorePlayHandle() { mHandle = mPlayHandle; }
    unsigned int getPriorityKey() const { return mPriorityKey; }
    unsigned int getSoundGroupKey() const { return mSoundGroupKey; }
    int getPriority() const { return mPriority; }
    int getLevelMode() const { return mLevelMode; }
    float getPan() const { return mPan; }
    const float* getSpeakerMix() const { return mSpeakerMix; }
    float getDistance() const { return mDistance; }
    void get3DMinMaxDistance(float* minimum, float* maximum) const
    {
        *minimum = mMinDistance;
        *maximum = mMaxDistance;
    }
    const AUD_VECTOR& getPosition3D() const { return mPosition3D; }
    float getFadeLevel() const { return mFadeLevel; }
    float getFadeTarget() const { return mFadeTarget; }
    void setFade(float level, float target)
    {
        mFadeLevel = level;
        mFadeTarget = target;
    }
    unsigned int getEndDelay() const { return mEndDelay; }
    SyncPoint* getSyncCursor() const { return mSyncCursor; }

    // Node owners lead back to the channel.
    static ChannelI* fromFreeNode(LinkedListNode* node) { return static_cast<ChannelI*>(node->owner); }

    LinkedListNode mFreeNode;  // system's free or in-use list
    LinkedListNode mPriorityNode;  // system's priority list
    LinkedListNode mSoundGroupNode;
    LinkedListNode mGroupNode;  // channel group's list

    // Fields the software voice reads.
    float mInputLevels[MAX_VOICES];
    float mLowPassGain = 1.0f;
    float mOwnOcclusion[2] = {0.0f, 0.0f};
    float m3DLevel = 1.0f;
    float mDistanceFilterLevel = 0.0f;
    float mDistanceFilterFrequency = 1500.0f;
    int mSpeakerMode = 2;

private:
    void* mUserData = nullptr;
    unsigned int mPlayHandle = 0;
    ChannelSystem* mSystem = nullptr;
    int mNumRealChannels = 1;
    ChannelReal* mRealChannels[MAX_VOICES] = {};
    unsigned int mHandle = 0;
    int mLevelMode = LEVELS_PAN;
    int mPriority = 128;
    unsigned int mPriorityKey = FREE_KEY;
    unsigned int mSoundGroupKey = FREE_KEY;
    SyncPoint* mSyncCursor = nullptr;
    unsigned int mLastSyncPosition = 0;
    ChannelGroupI* mGroup = nullptr;
    float mFadeLevel = 1.0f;
    float mFadeTarget = 1.0f;
    unsigned int mEndDelay = 0;
    DSPI* mInsertedUnit = nullptr;
    ChannelSound* mSound = nullptr;  // the sound bound at the last play
    float mPan = 0.0f;
    AUD_VECTOR mVelocity {0.0f, 0.0f, 0.0f};
    float mDistance = 0.0f;
    float mMinDistance = 1.0f;
    float mMaxDistance = 1000000000.0f;
    float mConeInsideAngle = 360.0f;
    float mConeOutsideAngle = 360.0f;
    float mConeOutsideVolume = 1.0f;
    AUD_VECTOR mConeOrientation {0.0f, 0.0f, 1.0f};
    float mOcclusionTarget[2] = {0.0f, 0.0f};
    float mOcclusionRate[2] = {0.0f, 0.0f};
    const RolloffPoint* mRolloff = nullptr;
    int mRolloffCount = 0;
    AUD_CHANNEL_CALLBACK mCallback = nullptr;
    bool mCounted = false;

    ChannelReal* voice0() const { return mRealChannels[0]; }
    // Runs a step on every voice; the first error is kept.
    template <class Step> AUD_RESULT eachVoice(Step step) const
    {
        AUD_RESULT first = AUD_OK;
        for (int i = 0; i < mNumRealChannels; ++i)
            if (mRealChannels[i]) {
                const AUD_RESULT result = step(mRealChannels[i], i);
                if (first == AUD_OK)
                    first = result;
            }
        return first;
    }
    void resetPlayFields();
    void resetForPlay();
    // Unlinks and re-inserts a node by key in a list sorted ascending.
    static void insertSorted(LinkedListNode* head, LinkedListNode* node, unsigned int key, bool bySoundGroup);
    void moveToEnd(LinkedListNode* head, LinkedListNode* node);
    LinkedListNode* soundGroupList() const;
    void freeToSystem();
    // A play is paused and left unsorted until its first unpause.
    AUD_RESULT holdUntilUnpaused();
    // Starts every voice: playing, no longer reserved or stopped.
    AUD_RESULT startVoices();
    // A 3D play starts where listener 0 stands, standing still.
    AUD_RESULT placeAtListener();
    void returnLevels();
    bool groupPaused() const;
    bool groupMuted() const;
    float groupVolume() const;
    // Whichever panning the level mode says, sent again.
    AUD_RESULT reapplyPanning(const float* rows);
    AUD_RESULT applyLevelRows(const float* rows);
    // 3D to 2D: one-hot rows for the speakers the sound's mask names, else the panning.
    AUD_RESULT reapplyMaskOrPanning();
    // Stores the sentence entry holding a position in every voice.
    void seatSentence(unsigned int position, unsigned int unit);
    AUD_RESULT toPcm(unsigned int value, unsigned int unit, unsigned int* pcm) const;
    AUD_RESULT fromPcm(unsigned int pcm, unsigned int unit, unsigned int* value) const;
    void passSyncPoint(const SyncPoint* point);
    // Roll-off gain at a distance; a custom curve keeps the previous gain before its first point.
    float rolloffGain(unsigned int mode, float dist, float rolloffScale, float previous) const;
    float coneGain(const AUD_VECTOR& d, float dist, bool rightHanded) const;
};

}  // namespace AUD

#endif
