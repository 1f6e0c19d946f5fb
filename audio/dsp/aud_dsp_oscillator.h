/*
 * Declares a generator whose static callbacks share one State per unit, with setParameter
 * preparing what read steps through.
 */
#ifndef AUD_DSP_OSCILLATOR_H
#define AUD_DSP_OSCILLATOR_H

// A one-channel tone and noise generator.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPOscillator {
public:
    static const int TYPE = 2;
    // The values also index the table of waveform names, so numbering and table order must agree.
    enum Wave { SINE = 0, SQUARE = 1, SAW_UP = 2, SAW_DOWN = 3, TRIANGLE = 4, NOISE = 5 };
    struct State {
        float increment;
        int type;
        float frequency;
        // Either 1 or -1: the square's output level and the triangle's slope.
        int direction;
        // Radians for the sine, 0 to 1 for square and saws, -1 to 1 for the triangle.
        float phase;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT release(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
    static AUD_RESULT getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker);
};

}  // namespace AUD

#endif
