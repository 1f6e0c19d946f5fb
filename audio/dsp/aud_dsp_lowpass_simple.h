#ifndef AUD_DSP_LOWPASS_SIMPLE_H
#define AUD_DSP_LOWPASS_SIMPLE_H

// Cheap one-parameter filters a voice can carry in front of its source: two
// one-pole low-pass stages sharing a coefficient, and a one-pole high-pass.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPLowPassSimple {
public:
    static const int TYPE = 18;
    struct State {
        float cutoff;
        float targetCutoff;
        float stage[16][2];
        float g;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();
    // Coefficient for a cutoff at an output rate.
    static float coefficient(float cutoff, float rate);

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

class DSPHighPassSimple {
public:
    static const int TYPE = 22;
    struct State {
        float cutoff;
        float targetCutoff;
        float x1[16];
        float y1[16];
        float g;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();
    static float coefficient(float cutoff, float rate);

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

}  // namespace AUD

#endif
