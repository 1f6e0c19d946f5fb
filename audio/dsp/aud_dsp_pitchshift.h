#ifndef AUD_DSP_PITCHSHIFT_H
#define AUD_DSP_PITCHSHIFT_H

// Pitch change without a change of duration: a short-time Fourier phase
// vocoder per channel, hop a quarter of the FFT size.

#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPPitchShift {
public:
    static const int TYPE = 11;
    static const int MAX_FFT = 4096;
    struct Channel {
        float inQueue[MAX_FFT];
        float outQueue[MAX_FFT];
        float lastPhase[MAX_FFT / 2 + 4];
        float sumPhase[MAX_FFT / 2 + 4];
        float accumulator[2 * MAX_FFT];
        const float* window;
        int position;
        float ratio;
        int fftSize, fftLog2;
        const float* cosine;
        bool phaseReset;
    };
    struct State {
        float cosine[8192];
        float window[MAX_FFT];
        float pitch;
        int fftSize;
        int overlap;
        int maxChannels;
        Channel* channels;
        int outputRate;
        int channelCount;
        int fftLog2;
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

    static void processChannel(Channel* channel, float pitch, unsigned int frames, int overlap, int rate,
        const float* in, float* out, int c, int channels);
};

}  // namespace AUD

#endif
