/*
 * Declares two DSP units as sets of static functions whose signatures match the callback types of
 * AUD_DSP_DESCRIPTION_EX, so a description can point straight at them. Neither class has instance
 * members: what must last between calls belongs in its State. Both States hold a sample ring, a
 * write position, a sweep phase and pairs of current and target settings.
 */
#ifndef AUD_DSP_CHORUS_H
#define AUD_DSP_CHORUS_H

// Modulated-delay effects: a three-tap chorus and a one-tap flange, each
// reading a 16-bit ring through a sweeping, interpolated tap.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

// Each State embeds a table of this many floats, 8192 * 4 = 32768 bytes, which makes a State too
// large to put casually on a stack.
const int DSP_COSINE_TABLE = 8192;

class DSPChorus {
public:
    static const int TYPE = 12;
    struct State {
        float depth, targetDepth, dry, targetDry;
        // One entry for each tap; offsets below has the same length, so a different tap count
        // means resizing all three arrays together.
        float wet[3], targetWet[3];
        float delay, targetDelay, rate, targetRate;
        short* ring;
        void* block;
        unsigned int ringLength;
        int ringBytes;
        unsigned int writePosition;
        float phase, increment;
        int outputRate;
        float targetSweep, sweep;
        float offsets[3];
        unsigned short lastMask;
        float table[DSP_COSINE_TABLE];
    };
    static AUD_DSP_DESCRIPTION_EX* getDescriptionEx();

    static AUD_RESULT create(AUD_DSP_STATE* state);
    static AUD_RESULT release(AUD_DSP_STATE* state);
    static AUD_RESULT reset(AUD_DSP_STATE* state);
    static AUD_RESULT read(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    static AUD_RESULT setParameter(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameter(AUD_DSP_STATE* state, int index, float* value, char* text);
};

class DSPFlange {
public:
    static const int TYPE = 7;
    struct State {
        float depth, targetDepth, dry, targetDry, wet, targetWet, rate, targetRate;
        void* block;
        short* ring;
        unsigned int ringLength;
        int ringBytes;
        unsigned int writePosition;
        float phase, increment;
        float targetSweep, sweep;
        int outputRate;
        float table[DSP_COSINE_TABLE];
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
};

}  // namespace AUD

#endif
