#ifndef AUD_OUTPUTSYSTEM_H
#define AUD_OUTPUTSYSTEM_H

#include "audio/core/aud_common.h"

namespace AUD {

class TimeStamp;

// What an output needs of the system that drives it: the mixer format, the
// locks of a mix, the graph's root unit and the clocks a mix advances. The
// mixing graph implements it; the system object completes it.
class OutputSystem {
public:
    virtual ~OutputSystem() = default;

    virtual int getOutputFormat() const = 0;
    virtual int getOutputRate() const = 0;
    virtual int getSpeakerMode() const = 0;
    virtual int getOutputChannels() const = 0;
    virtual int getDSPBlockLength() const = 0;
    virtual int getNumDSPBlocks() const = 0;
    virtual unsigned int getInitFlags() const = 0;

    // Whether the graph has its root (sound-card) unit.
    virtual bool hasMixerUnit() const = 0;
    // Carries out queued graph edits without taking the graph lock.
    virtual void flushForMix() = 0;
    virtual AUD_RESULT lockDSP() = 0;
    virtual AUD_RESULT unlockDSP() = 0;
    virtual void lockDSPGraph() = 0;
    virtual void unlockDSPGraph() = 0;
    // One read of the root unit; it may lower length to what it produced.
    virtual AUD_RESULT readMixerUnit(
        void* destination, unsigned int* length, int speakerMode, int channels, unsigned int tick) = 0;
    virtual void setInMix(bool inMix) = 0;
    virtual void addMixedSamples(unsigned int samples) = 0;
    virtual TimeStamp* getMixerTimeStamp() = 0;
    // The target unit of software channels' heads (opaque here).
    virtual void* getChannelGroupTarget() { return nullptr; }
};

}  // namespace AUD

#endif
