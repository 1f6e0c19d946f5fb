#ifndef AUD_DSP_LOWPASS_H
#define AUD_DSP_LOWPASS_H

// Resonant filters that glide to new settings frame by frame: a 24 dB per
// octave low-pass (two cascaded sections) and a 12 dB per octave high-pass.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPLowPass {
public:
    static const int TYPE = 3;
    struct State {
        float resonance, targetResonance, cutoff, targetCutoff, maxCutoff;
        float k[2];
        float history[16][4];  // section 0 h1, h2; section 1 h1, h2
        float gain;
        float beta1[2], beta2[2], alpha1[2], alpha2[2];
        float proto[2][6];  // analogue a0, a1, a2, b0, b1, b2 per section
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();
    static void updateCoefficients(State* s, float resonance, float cutoff, float rate);

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

class DSPHighPass {
public:
    static const int TYPE = 5;
    struct State {
        float cutoff, targetCutoff, maxCutoff, resonance, targetResonance;
        float x1[16], x2[16], y1[16], y2[16];
        float a0, a1, a2, b0, b1, b2;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();
    static void updateCoefficients(State* s, float resonance, float cutoff, float rate);

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

}  // namespace AUD

#endif
