#ifndef AUD_REVERBI_H
#define AUD_REVERBI_H

// Reverb settings of a system: up to four instances, each driving one
// environmental reverb unit fed by the channels' voices, with a record per
// channel of how strongly it feeds the instance. The system keeps a global
// one, an ambient one for 3D zones, and the zones the application makes.

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_memoryreporter.h"

// How strongly a channel feeds the reverb instances; bits 0x10..0x80 of
// flags select instances 0..3.
struct AUD_REVERB_CHANNELPROPERTIES {
    int direct;
    int room;
    unsigned int flags;
    unsigned int reserved;  // stored unchanged
};

// The reverb's room description; every field is four bytes.
struct AUD_REVERB_PROPERTIES {
    int instance;  // 0..3
    int environment;  // -1 none, else a preset number up to 25
    float envSize;  // stored unchanged
    int room;  // mB
    int roomHF;  // mB
    int roomLF;  // mB
    float decayTime;  // s
    float decayHFRatio;
    float decayLFRatio;  // stored unchanged
    int reflections;  // mB
    float reflectionsDelay;  // s
    int reverb;  // mB
    float reverbDelay;  // s
    float modulationTime;  // stored unchanged
    float modulationDepth;  // stored unchanged
    float hfReference;  // Hz
    float lfReference;  // Hz
    float diffusion;  // %
    float density;  // %
    unsigned int flags;  // stored unchanged
};

namespace AUD {

class ChannelSystem;
class DSPConnectionI;
class DSPI;

// The reverb "off": no environment, a silent room.
AUD_REVERB_PROPERTIES defaultReverbProperties(int instance = 0);

class ReverbI : public MemoryReporter {
public:
    static const int INSTANCES = 4;
    // Memory category of reverb objects and their per-channel tables.
    static const unsigned int MEMORY_BIT = 0x40000;

    struct ChannelRecord {
        AUD_REVERB_CHANNELPROPERTIES properties;
        DSPConnectionI* connection;
        float weight;
    };
    // Weighted sums of properties, for blending zones.
    struct Mix {
        float room, roomHF, roomLF, reflections, reverb;
        float decayTime, decayHFRatio, reflectionsDelay, reverbDelay, diffusion, density;
        float hfReference, lfReference;
    };

    ReverbI();
    ~ReverbI() override;
    ReverbI(const ReverbI&) = delete;
    ReverbI& operator=(const ReverbI&) = delete;

    AUD_RESULT init(ChannelSystem* system, bool zone, int mode);
    // Drops every unit and table; frees the object when asked.
    AUD_RESULT release(bool freeObject);

    AUD_RESULT setProperties(const AUD_REVERB_PROPERTIES* properties);
    AUD_RESULT getProperties(AUD_REVERB_PROPERTIES* properties) const;
    AUD_RESULT createInstance(int instance);
    AUD_RESULT releaseInstance(int instance);
    DSPI* getInstanceUnit(int instance) const;

    AUD_RESULT getChannelProperties(
        int instance, int channel, AUD_REVERB_CHANNELPROPERTIES* properties, DSPConnectionI** connection) const;
    AUD_RESULT setChannelProperties(
        int instance, int channel, const AUD_REVERB_CHANNELPROPERTIES* properties, DSPConnectionI* connection);
    AUD_RESULT resetChannelProperties(int instance, int channel);
    void clearChannelConnection(int instance, int channel);
    AUD_RESULT setChannel3DWeight(int instance, int channel, float weight);
    AUD_RESULT getChannel3DWeight(int instance, int channel, float* weight) const;

    AUD_RESULT set3DAttributes(const AUD_VECTOR* position, float minimum, float maximum);
    AUD_RESULT get3DAttributes(AUD_VECTOR* position, float* minimum, float* maximum) const;
    bool getActive() const { return mActive; }
    void setActive(bool active) { mActive = active; }
    // Gain (1 inside the minimum distance, 0.001 near the maximum) and the
    // linear weight of a listener at `position`.
    void getPresence(const AUD_VECTOR& position, float* gain, float* weight) const;
    int getMode() const { return mMode; }
    bool isSystemReverb() const { return mSystemReverb; }
    void setSystemReverb(bool on) { mSystemReverb = on; }
    float getZoneGain() const { return mZoneGain; }
    void setZoneGain(float gain) { mZoneGain = gain; }

    static void accumulateProperties(Mix* mix, const AUD_REVERB_PROPERTIES& properties, float weight);
    static void accumulateRoom(Mix* mix, const AUD_REVERB_PROPERTIES& properties, float weight);
    static void finishMix(AUD_REVERB_PROPERTIES* properties, const Mix& mix, float scale);

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    static ReverbI* fromNode(LinkedListNode* node) { return static_cast<ReverbI*>(node->owner); }
    LinkedListNode mNode;

private:
    struct Instance {
        DSPI* unit;
        ChannelRecord* table;
        AUD_REVERB_PROPERTIES properties;
    };

    Instance mInstances[INSTANCES];
    ChannelSystem* mSystem = nullptr;
    float mZoneGain = 0.0f;
    bool mSystemReverb = false;
    bool mZone = false;
    bool mActive = true;
    int mMode = 0;
    AUD_VECTOR mPosition {0.0f, 0.0f, 0.0f};
    float mMinimum = 0.0f, mMaximum = 0.0f, mSpan = 0.0f;

    AUD_RESULT makeTable(int instance);
    AUD_RESULT recordFor(int instance, int channel, ChannelRecord** record) const;
    AUD_RESULT applyToUnit(int instance, const AUD_REVERB_PROPERTIES& previous);
};

}  // namespace AUD

#endif
