#ifndef AUD_DSP_ITLOWPASS_H
#define AUD_DSP_ITLOWPASS_H

// The tracker's resonant two-pole low-pass: cutoff in hertz, resonance on
// the 0..127 scale, new values taken at the next block.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPITLowPass {
public:
    static const int TYPE = 4;
    struct State {
        float resonance, targetResonance, cutoff, targetCutoff;
        float history[16][2];
        float a, b, c;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();
    static void updateCoefficients(State* s, float rate);

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

}  // namespace AUD

#endif
