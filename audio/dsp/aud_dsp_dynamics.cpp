/*
 * Implements three level-shaping units: a compressor, a distortion and a normalizer. The
 * compressor and normalizer track the peak of the masked channels from frame to frame and apply
 * one gain to all of them, which preserves the balance between those channels; the distortion
 * bends each sample by itself and keeps no history. Channels whose speakermask bit is clear are
 * copied unchanged. The setParameter functions turn user units into the steps and coefficients
 * that read uses, so the defaults must be applied before the first block.
 */
#include "audio/dsp/aud_dsp_dynamics.h"

#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

AUD_DSP_PARAMETERDESC s_compressorParams[4];
AUD_DSP_DESCRIPTION_EX s_compressorDescription;
AUD_DSP_PARAMETERDESC s_distortionParams[1];
AUD_DSP_DESCRIPTION_EX s_distortionDescription;
AUD_DSP_PARAMETERDESC s_normalizeParams[3];
AUD_DSP_DESCRIPTION_EX s_normalizeDescription;

// Converts an amplitude level to a linear factor: 0 dB gives 1, 20 dB gives 10 and -60 dB gives
// 0.001.
float fromDecibels(float dB)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(dB / 20.0f)));
}

// Gives the share of the old distance to the target that remains after one frame. For 50 ms at
// 48000 Hz this is exp(-1/2400), about 0.9996, so after 2400 frames about 37% of the distance is
// left.
float smoothing(float ms, float rate)
{
    return static_cast<float>(std::exp(static_cast<double>(-1000.0f / (ms * rate))));
}

// speakermask has 16 bits, so channels from 16 up test as unmasked and pass through.
bool masked(const AUD_DSP_STATE* state, int c)
{
    return (state->speakermask & (1u << c)) != 0;
}

// Per frame: gainOf(frame) gives the factor for the frame's masked channels.
template <class GainOf>
void applyPerFrame(
    const AUD_DSP_STATE* state, const float* in, float* out, unsigned int length, int channels, GainOf gainOf)
{
    for (unsigned int i = 0; i < length; ++i) {
        const float* x = in + static_cast<size_t>(i) * static_cast<size_t>(channels);
        float* y = out + static_cast<size_t>(i) * static_cast<size_t>(channels);
        // Called exactly once per frame and in order, because the callers' lambdas advance their
        // peak and envelope on each call. It runs before the frame is written, so in and out may
        // be the same buffer.
        const float gain = gainOf(x);
        for (int c = 0; c < channels; ++c)
            y[c] = masked(state, c) ? x[c] * gain : x[c];
    }
}

// The incoming peak acts as a floor: the result is the larger of it and the loudest masked sample.
// Callers pass their decayed previous peak, which gives an instant rise and a gradual fall.
float framePeak(const AUD_DSP_STATE* state, const float* x, int channels, float peak)
{
    for (int c = 0; c < channels; ++c) {
        if (masked(state, c))
            peak = std::max(peak, std::fabs(x[c]));
    }
    return peak;
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPCompressor::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_compressorDescription;
    effect::filterDescription(d, "AUD Compressor", TYPE, effect::unitSize<State>());
    effect::parameter(&s_compressorParams[0], "Threshold", "dB", -60.0f, 0.0f, 0.0f,
        "Compressor threshold [-60dB, 0dB]  Default = 0dB.");
    effect::parameter(&s_compressorParams[1], "Attack", "ms", 10.0f, 200.0f, 50.0f,
        "Compressor attack time. [10ms,200ms]  Default = 50ms.");
    effect::parameter(&s_compressorParams[2], "Release", "ms", 20.0f, 1000.0f, 50.0f,
        "Compressor release time. [10ms,1000ms]  Default = 50ms.");
    effect::parameter(&s_compressorParams[3], "Make up gain", "dB", 0.0f, 30.0f, 0.0f,
        "Compressor make up gain [0dB, 30dB]  Default = 0dB.");
    effect::filterCallbacks<DSPCompressor>(d, s_compressorParams, 4);
    return d;
}

AUD_RESULT DSPCompressor::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    effect::applyDefaults(state);
    // The envelope is the ratio of peak to threshold, so 1 is the point where no reduction takes
    // place.
    s->envelope = 1.0f;
    s->peak = 0.0f;
    return AUD_OK;
}

AUD_RESULT DSPCompressor::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (effect::passesUntouched(state, in, out, length, channels))
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    applyPerFrame(state, in, out, length, channels, [state, s, channels](const float* x) {
        // The held peak falls by 10 / rate per frame, so a full-scale peak dies away in 100 ms, or
        // 4800 frames at 48000 Hz.
        s->peak = framePeak(state, x, channels, s->peak - s->peakStep);
        const float t = s->peak / s->thresholdLinear;
        // The choice depends on whether the level is over the threshold, not on the direction of
        // movement: a ratio falling from 5 to 2 still uses the attack coefficient.
        const float k = t > 1.0f ? s->attackCoefficient : s->releaseCoefficient;
        // Moves the envelope part of the way to t. From 1 towards 5 with k = 0.9, the next value
        // is 5 + 0.9 * (1 - 5) = 1.4.
        s->envelope = t + k * (s->envelope - t);
        // Once settled, a peak of 0.5 over a threshold of 0.1 gives envelope 5 and gain 1/5,
        // bringing the peak back to 0.1. Below the threshold only the make-up gain applies, so
        // quiet signals get no extra boost.
        return s->envelope > 1.0f ? s->gainLinear / s->envelope : s->gainLinear;
    });
    return AUD_OK;
}

AUD_RESULT DSPCompressor::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    const float rate = effect::outputRate(state);
    // Refreshed on every call, whatever the index. The attack and release coefficients keep the
    // rate in force when they were last set.
    s->peakStep = 10.0f / rate;
    switch (index) {
    case 0:
        s->threshold = value;
        s->thresholdLinear = fromDecibels(value);
        break;
    case 1:
        s->attack = value;
        s->attackCoefficient = smoothing(value, rate);
        break;
    case 2:
        s->release = value;
        s->releaseCoefficient = smoothing(value, rate);
        break;
    case 3:
        s->gain = value;
        s->gainLinear = fromDecibels(value);
        break;
    default: break;
    }
    return AUD_OK;
}

AUD_RESULT DSPCompressor::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    const float values[4] = {s->threshold, s->attack, s->release, s->gain};
    if (index >= 0 && index < 4)
        effect::parameterText(values[index], value, text);
    return AUD_OK;
}

AUD_DSP_DESCRIPTION_EX* DSPDistortion::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_distortionDescription;
    effect::filterDescription(d, "AUD Distortion", TYPE, effect::unitSize<State>());
    effect::parameter(
        &s_distortionParams[0], "Level", "", 0.0f, 1.0f, 0.5f, "Distortion value.  0.0 to 1.0.  Default = 0.5.");
    effect::filterCallbacks<DSPDistortion>(d, s_distortionParams, 1);
    // These assignments come after filterCallbacks so that they have the last word on these three
    // callbacks.
    d->release = nothing;
    d->reset = nothing;
    d->getmemoryused = nullptr;
    return d;
}

AUD_RESULT DSPDistortion::create(AUD_DSP_STATE* state)
{
    effect::construct<State>(state);
    return effect::applyDefaults(state);
}

AUD_RESULT DSPDistortion::nothing(AUD_DSP_STATE*)
{
    return AUD_OK;
}

AUD_RESULT DSPDistortion::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (effect::passesUntouched(state, in, out, length, channels))
        return AUD_OK;
    const float level = effect::stateOf<State>(state)->level;
    // Level 0 gives k = 0 and leaves samples unchanged; level 0.5 gives k = 2, which lifts 0.5 to
    // 3 * 0.5 / (2 * 0.5 + 1) = 0.75. An input of 1 or -1 maps to itself for any k. The fixed
    // value avoids dividing by zero at level 1.
    const float k = level < 1.0f ? 2.0f * level / (1.0f - level) : 19994.682f;
    for (size_t i = 0; i < static_cast<size_t>(length) * static_cast<size_t>(channels); ++i) {
        const float x = in[i];
        out[i] = masked(state, static_cast<int>(i % static_cast<size_t>(channels)))
            ? (k + 1.0f) * x / (k * std::fabs(x) + 1.0f)
            : x;
    }
    return AUD_OK;
}

AUD_RESULT DSPDistortion::setParameter(AUD_DSP_STATE* state, int, float value)
{
    effect::stateOf<State>(state)->level = value;
    return AUD_OK;
}

AUD_RESULT DSPDistortion::getParameter(AUD_DSP_STATE* state, int, float* value, char* text)
{
    effect::parameterText(effect::stateOf<State>(state)->level, value, text);
    return AUD_OK;
}

AUD_DSP_DESCRIPTION_EX* DSPNormalize::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_normalizeDescription;
    effect::filterDescription(d, "AUD Normalize", TYPE, effect::unitSize<State>());
    effect::parameter(&s_normalizeParams[0], "Fade in time", "seconds", 0.0f, 20000.0f, 5000.0f,
        "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0.");
    effect::parameter(&s_normalizeParams[1], "Lowest volume", "", 0.0f, 1.0f, 0.1f,
        "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop "
        "amplification of very quiet signals.");
    effect::parameter(&s_normalizeParams[2], "Maximum amp", "x", 0.0f, 100000.0f, 20.0f,
        "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, "
        "higher values allow more boost.");
    effect::filterCallbacks<DSPNormalize>(d, s_normalizeParams, 3);
    d->release = DSPDistortion::nothing;
    d->reset = reset;
    return d;
}

AUD_RESULT DSPNormalize::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    s->peak = 1.0f;
    // Stored before the defaults are applied, because setParameter divides by a product containing
    // this rate.
    s->outputRate = static_cast<int>(effect::outputRate(state));
    return effect::applyDefaults(state);
}

AUD_RESULT DSPNormalize::reset(AUD_DSP_STATE* state)
{
    // A peak of 1 means a gain of 1, unless the maximum is lower, so after a reset amplification
    // builds up again as the peak decays.
    effect::stateOf<State>(state)->peak = 1.0f;
    return AUD_OK;
}

AUD_RESULT DSPNormalize::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (effect::passesUntouched(state, in, out, length, channels))
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    applyPerFrame(state, in, out, length, channels, [state, s, channels](const float* x) {
        // The floor at lowest limits the boost for quiet input: with the defaults 0.1 and 20, the
        // gain stops at 1 / 0.1 = 10. A louder sample raises the peak within its own frame, so the
        // gain drops before that frame is output.
        s->peak = framePeak(state, x, channels, std::max(s->peak - s->peakStep, s->lowest));
        // A peak of 0 (lowest volume 0 on silence) leaves the maximum amplification.
        return s->peak > 0.0f ? std::min(s->maximum, 1.0f / s->peak) : s->maximum;
    });
    return AUD_OK;
}

AUD_RESULT DSPNormalize::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    if (index == 0)
        s->fadeTime = value;
    else if (index == 1)
        s->lowest = value;
    else if (index == 2)
        s->maximum = value;
    // The step takes the peak from 1 to 0 over the fade time: 5000 ms at 48000 Hz gives 1/240000
    // per frame. A fade time of 0 would divide by zero, so it uses a step of 1 instead.
    s->peakStep = s->fadeTime == 0.0f ? 1.0f : 1.0f / (s->fadeTime * static_cast<float>(s->outputRate) / 1000.0f);
    return AUD_OK;
}

AUD_RESULT DSPNormalize::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    const float values[3] = {s->fadeTime, s->lowest, s->maximum};
    if (index >= 0 && index < 3)
        effect::parameterText(values[index], value, text);
    return AUD_OK;
}

}  // namespace AUD
