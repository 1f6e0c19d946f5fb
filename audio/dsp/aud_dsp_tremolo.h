#ifndef AUD_DSP_TREMOLO_H
#define AUD_DSP_TREMOLO_H

// Amplitude modulation by a low-frequency wave built from a rise and a fall
// of 16 straight segments each, so a frame costs one multiply and one add
// per channel; the wave is evaluated only at segment ends.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPTremolo {
public:
    static const int TYPE = 20;
    enum { FREQUENCY, DEPTH, SHAPE, SKEW, DUTY, SQUARE, PHASE, SPREAD, COUNT };
    struct State {
        float current[COUNT];
        float target[COUNT];
        bool phasePending;
        float riseStart, riseEnd, fallStart, fallEnd;
        int riseStartFrame, riseEndFrame, fallStartFrame, fallEndFrame;
        float period;
        int wholePeriod;
        float fraction, accumulator;
        int extraFrames;
        float riseStep, fallStep, riseSlope, fallSlope;
        float ramp, floor, inversePeriod, segment;
        int position[16];
        float gain[16];
        float change[16];
        int next[16];
        float table[17];
        int outputRate;
        int channels;
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT release(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);

    static void updateTiming(State* s);
    static void updateChannelOffsets(State* s);
    static void evaluateSegment(State* s, int channel);
    static float getGainAt(const State* s, int position);
};

}  // namespace AUD

#endif
