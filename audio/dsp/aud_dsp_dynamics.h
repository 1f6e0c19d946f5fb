/*
 * Keeps the settings and running values of three gain effects, with the static functions that work
 * on them. No class holds data of its own: apart from getDescriptionEx, each function reaches its
 * unit through the AUD_DSP_STATE it is given, so one set of functions can serve many units. The
 * names create, read, setParameter and getParameter are those effect::filterCallbacks takes from
 * its Unit argument, so a renamed one no longer fits there.
 */
#ifndef AUD_DSP_DYNAMICS_H
#define AUD_DSP_DYNAMICS_H

// Gain effects without delay lines: a peak limiter with attack, release and
// make-up gain; a soft-clipping wave shaper; an automatic gain that lifts
// quiet passages towards full scale.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPCompressor {
public:
    static const int TYPE = 16;
    struct State {
        float peakStep;
        float attack, attackCoefficient;
        float release, releaseCoefficient;
        float threshold, thresholdLinear;
        float gain, gainLinear;
        // A single value, like peak below, rather than one per channel, so the channels of a block
        // have to share it.
        float envelope;
        float peak;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

class DSPDistortion {
public:
    static const int TYPE = 8;
    struct State {
        float level;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT nothing(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

class DSPNormalize {
public:
    static const int TYPE = 9;
    // Plain numbers with no pointer among them, so the state itself owns no buffer to free.
    struct State {
        float lowest, maximum, fadeTime, peakStep, peak;
        int outputRate;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

}  // namespace AUD

#endif
