/*
 * Lays out the state of three delay units and the static callbacks that run them. The State of
 * each points to heap memory, so all three declare release, reset and getMemoryUsed, the extra
 * names effect::bufferedCallbacks asks for. DSPEcho also has update, which moves settings from
 * target to live fields; DSPITEcho has none and applies its settings within setParameter.
 */
#ifndef AUD_DSP_ECHO_H
#define AUD_DSP_ECHO_H

// Delay-line effects: a feedback echo on every channel, the tracker's
// stereo echo with its own left and right delays, and a plain per-channel
// delay without feedback.

#include "audio/dsp/aud_dsp_description.h"

#include <cstdint>

namespace AUD {

class DSPEcho {
public:
    static const int TYPE = 6;
    struct State {
        float delay, decay, dry, wet;
        int maxChannels;
        // Written by setParameter and copied to the live fields by update; read does not look at
        // them.
        float targetDelay, targetDecay, targetDry, targetWet;
        // Interleaved 16-bit samples, starting on a 16-byte boundary inside block.
        short* ring;
        void* block;
        int ringBytes;
        unsigned int position;
        // In frames, not samples or bytes; position runs from 0 to one below it.
        int delayLength;
        // The first is the count the ring was sized for, the second the one the next update will
        // use.
        int channels, requestedChannels;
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
    static AUD_RESULT update(AUD_DSP_STATE* state);
    static AUD_RESULT getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker);
};

class DSPITEcho {
public:
    static const int TYPE = 15;
    struct State {
        float wet, feedback, leftDelay, rightDelay;
        bool pan;
        // Index 0 is left and 1 is right. Each ring holds a single channel and starts right at its
        // block.
        float* ring[2];
        void* block[2];
        int ringBytes[2];
        unsigned int position[2];
        // In frames. Zero is possible and makes read copy that side.
        unsigned int length[2];
        int outputRate;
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
};

class DSPDelay {
public:
    static const int TYPE = 19;
    struct State {
        float maxDelay, targetMaxDelay;
        float delay[16], targetDelay[16];
        // Sized for 16 channels like the other arrays here, so a channel index has to stay below
        // 16.
        int frames[16];
        float* ring;
        void* block;
        int ringBytes;
        unsigned int ringLength, writePosition;
        // One per channel against a single writePosition, so channels can lag the shared writer by
        // different amounts.
        unsigned int readPosition[16];
        int channels;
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
};

}  // namespace AUD

#endif
