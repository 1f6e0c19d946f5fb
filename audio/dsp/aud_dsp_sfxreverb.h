#ifndef AUD_DSP_SFXREVERB_H
#define AUD_DSP_SFXREVERB_H

// The environmental reverb effect: room-style properties in millibels,
// seconds and percent, turned into the reverb core's gains and times.
// Everything but the dry level waits for the deferred update the system
// runs before the next mix.

#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dsp_reverbcore.h"

namespace AUD {

class DSPSfxReverb {
public:
    static const int TYPE = 17;
    static const int PARAMETERS = 14;

    enum Parameter {
        DRY_LEVEL,
        ROOM,
        ROOM_HF,
        DECAY_TIME,
        DECAY_HF_RATIO,
        REFLECTIONS,
        REFLECTIONS_DELAY,
        REVERB,
        REVERB_DELAY,
        DIFFUSION,
        DENSITY,
        HF_REFERENCE,
        ROOM_LF,
        LF_REFERENCE
    };

    struct Properties {
        int room, roomHF;
        float decayTime, decayHFRatio;
        int reflections;
        float reflectionsDelay;
        int reverb;
        float reverbDelay, diffusion, density, hfReference;
    };
    struct LowFrequency {
        int roomLF;
        float lfReference;
    };
    struct State {
        SfxReverbCore core;
        int cosineExponent;
        Properties current, pending;
        LowFrequency currentLF, pendingLF;
        float dryLevel, dryGain;
        int rate;
        unsigned short lastMask;
    };

    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT release(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
    static AUD_RESULT getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker);
    static AUD_RESULT update(AUD_DSP_STATE* state);

    // Pole of the one-pole low-pass y = (1 - a) x + a y' whose gain at
    // `hz` is `gain` (at most 1).
    static float lowpassPole(float gain, float hz, float rate);
};

}  // namespace AUD

#endif
