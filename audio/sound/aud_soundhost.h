#ifndef AUD_SOUNDHOST_H
#define AUD_SOUNDHOST_H

// What a sound needs of the system that made it. The system object
// implements it; a sound without a host (made by hand) skips these steps.

#include <cstdint>

#include "audio/core/aud_codec.h"

namespace AUD {

class Sample;
class SoundI;

class SoundHost {
public:
    // Stops every channel that plays the sound.
    virtual AUD_RESULT stopSound(SoundI* sound) = 0;
    // A slot of the sound's sentence changed length: every channel playing
    // the sound loops over its new whole, and one already past an entry of
    // that slot moves by the change for each such entry. Under the DSP lock.
    virtual void followSubSoundLength(SoundI*, int /*index*/, unsigned int /*oldLength*/, unsigned int /*newLength*/) {
    }
    // The sample lock serialises locks of split samples (recursive).
    virtual void lockSamples() = 0;
    virtual void unlockSamples() = 0;
    // The mixer's DSP lock and the stream-channel lock.
    virtual void lockDSP() { }
    virtual void unlockDSP() { }
    virtual void lockStreamChannels() { }
    virtual void unlockStreamChannels() { }
    virtual void lockStreamList() { }
    virtual void unlockStreamList() { }
    // The mixer clock now, compared with a sample's last-stop clock.
    virtual uint64_t mixerClock() const { return 0; }
    // Moves the sound into the group's sound list (null: the master group)
    // and the group to the front of the in-use list; returns the group.
    virtual void* attachToSoundGroup(SoundI*, void* group) { return group; }
    // The sample factory: a sample for one sub-sound of that wave format.
    virtual AUD_RESULT createSample(unsigned int, const AUD_CODEC_WAVEFORMAT*, Sample**) { return AUD_ERR_UNSUPPORTED; }
    // Gives back the shared 16384-byte interleave buffer a split sample took.
    virtual void releaseInterleaveBuffer() { }

protected:
    ~SoundHost() = default;
};

}  // namespace AUD

#endif
