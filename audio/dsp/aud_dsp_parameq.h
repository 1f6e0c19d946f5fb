/*
 * Declares the equaliser band, whose State pairs the settings in use with the requested ones so
 * that read can detect a change.
 */
#ifndef AUD_DSP_PARAMEQ_H
#define AUD_DSP_PARAMEQ_H

// One peaking-equaliser band: boosts or cuts around a center frequency.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPParamEq {
public:
    static const int TYPE = 10;
    struct State {
        float center, octaves, gain, targetCenter, targetOctaves, targetGain;
        // Last two inputs per channel, newest first; y holds the outputs in the same order.
        float x[16][2];
        float y[16][2];
        // The b set weights inputs and the a set past outputs, before the division by a0.
        float a0, a1, a2, b0, b1, b2;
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
