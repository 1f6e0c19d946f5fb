/*
 * Two light one-pole filters, a two-stage low-pass and a single-stage high-pass, built to the same
 * pattern. setParameter stores just a target cutoff; the next read with input compares it with the
 * cutoff in use, recomputes the coefficient g when they differ, then filters the block. The values
 * 0 and 1 of g do not reach the recursion: read answers them with a plain copy or a silent block.
 * create applies the defaults before it computes the first g, because g depends on the target they
 * set.
 */
#include "audio/dsp/aud_dsp_lowpass_simple.h"

#include "audio/dsp/aud_dsp_effect.h"

namespace AUD {

namespace {

// Seed for the tiny offset added to the filter input. 1e-20 is far below hearing but far above the
// denormal range, where decaying filter memory could make arithmetic slow.
thread_local effect::Guard s_guard {1e-20f};
const float PI = 3.14159274f;
const float TWO_PI = 6.2831855f;
const float TOP = 22000.0f;

AUD_DSP_PARAMETERDESC s_lowParams[1];
AUD_DSP_DESCRIPTION_EX s_lowDescription;
AUD_DSP_PARAMETERDESC s_highParams[1];
AUD_DSP_DESCRIPTION_EX s_highDescription;

}  // namespace

float DSPLowPassSimple::coefficient(float f, float rate)
{
    // At or above 22000 Hz the filter counts as fully open, and 1 is the value read tests for to
    // copy the block.
    if (f >= TOP)
        return 1.0f;
    // Up to rate / pi the usual one-pole formula applies; above it a straight line climbs to 1 at
    // 22000. The two meet at 2/3, so a sweep has no jump. At 48000 Hz the knee is about 15279 Hz,
    // and a cutoff of 5000 gives 31416 / (31416 + 48000), about 0.396.
    const float knee = rate / PI;
    if (f <= knee)
        return (1.0f / rate) / (1.0f / rate + 1.0f / (TWO_PI * f));
    return (f - knee) / ((TOP - knee) * 3.0f) + 0.6666667f;
}

float DSPHighPassSimple::coefficient(float f, float rate)
{
    // Here 1 is a marker that read turns into silence. Used as a factor in the recursion it would
    // let the input through.
    if (f >= TOP)
        return 1.0f;
    // The curve is rate / (rate + 2 pi f), which has fallen to 1/3 at the knee; from there a line
    // runs towards 0. At 48000 Hz a cutoff of 1000 gives 48000 / 54283, about 0.884.
    const float knee = rate / PI;
    if (f <= knee)
        return (1.0f / (TWO_PI * f)) / (1.0f / rate + 1.0f / (TWO_PI * f));
    return (TOP - f) / ((TOP - knee) * 3.0f);
}

AUD_DSP_DESCRIPTION_EX* DSPLowPassSimple::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_lowDescription;
    effect::filterDescription(d, "AUD Lowpass Simple", TYPE, effect::unitSize<State>());
    effect::parameter(&s_lowParams[0], "Cutoff freq", "hz", 10.0f, 22000.0f, 5000.0f,
        "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0");
    effect::filterCallbacks<DSPLowPassSimple>(d, s_lowParams, 1);
    d->reset = reset;
    return d;
}

AUD_RESULT DSPLowPassSimple::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    reset(state);
    // Taking over the target here keeps the first read from seeing a change and computing g again.
    s->cutoff = s->targetCutoff;
    s->g = coefficient(s->cutoff, effect::outputRate(state));
    return AUD_OK;
}

// Clears the filter memory alone; cutoff and g stay valid, so the unit goes on with the same
// setting.
AUD_RESULT DSPLowPassSimple::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    for (auto& channel : s->stage)
        channel[0] = channel[1] = 0.0f;
    return AUD_OK;
}

AUD_RESULT DSPLowPassSimple::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    // A new cutoff takes effect in one step at the start of a block, while the stage memory
    // carries over.
    if (s->cutoff != s->targetCutoff) {
        s->cutoff = s->targetCutoff;
        s->g = s->cutoff >= TOP ? 1.0f : coefficient(s->cutoff, effect::outputRate(state));
    }
    // With g at 1 both stages would just follow the input, so a copy gives the same result for
    // less work.
    if (s->g == 1.0f || effect::maskHasNone(state, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    if (s->g == 0.0f) {
        std::memset(out, 0, sizeof(float) * length * static_cast<size_t>(channels));
        // Clearing the memory lets the filter start from silence when the cutoff opens again.
        for (int c = 0; c < channels && c < effect::MAX_CHANNELS; ++c)
            s->stage[c][0] = s->stage[c][1] = 0.0f;
        return AUD_OK;
    }
    const float g = s->g;
    effect::channelFrame(state, s_guard, in, out, length, channels, [s, g](int c, float x, float guard) {
        float* st = s->stage[c];
        // The second stage reads the value the first has just updated, so the order matters. With
        // g = 0.396 an input step from 0 to 1 leaves 0.396 and 0.157 in the stages, and 0.157 is
        // returned.
        st[0] += g * (x + guard - st[0]);
        st[1] += g * (st[0] - st[1]);
        return st[1];
    });
    return AUD_OK;
}

AUD_RESULT DSPLowPassSimple::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    if (index == 0)
        effect::stateOf<State>(state)->targetCutoff = value;
    return AUD_OK;
}

AUD_RESULT DSPLowPassSimple::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    // Reports the requested cutoff, which read may not have taken up yet.
    if (index == 0)
        effect::parameterText(effect::stateOf<State>(state)->targetCutoff, value, text);
    return AUD_OK;
}

AUD_DSP_DESCRIPTION_EX* DSPHighPassSimple::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_highDescription;
    effect::filterDescription(d, "AUD Highpass Simple", TYPE, effect::unitSize<State>());
    effect::parameter(&s_highParams[0], "Cutoff freq", "hz", 10.0f, 22000.0f, 1000.0f,
        "Highpass cutoff frequency in hz.  10.0 to 22000.0.  Default = 1000.0");
    effect::filterCallbacks<DSPHighPassSimple>(d, s_highParams, 1);
    d->reset = reset;
    return d;
}

AUD_RESULT DSPHighPassSimple::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    reset(state);
    s->cutoff = s->targetCutoff;
    s->g = coefficient(s->cutoff, effect::outputRate(state));
    return AUD_OK;
}

AUD_RESULT DSPHighPassSimple::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    for (int c = 0; c < effect::MAX_CHANNELS; ++c)
        s->x1[c] = s->y1[c] = 0.0f;
    return AUD_OK;
}

AUD_RESULT DSPHighPassSimple::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    if (s->cutoff != s->targetCutoff) {
        s->cutoff = s->targetCutoff;
        s->g = coefficient(s->cutoff, effect::outputRate(state));
    }
    if (s->g == 0.0f || effect::maskHasNone(state, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    if (s->g == 1.0f) {
        std::memset(out, 0, sizeof(float) * length * static_cast<size_t>(channels));
        for (int c = 0; c < channels && c < effect::MAX_CHANNELS; ++c)
            s->x1[c] = s->y1[c] = 0.0f;
        return AUD_OK;
    }
    const float g = s->g;
    effect::channelFrame(state, s_guard, in, out, length, channels, [s, g](int c, float x, float guard) {
        // Movement in the input adds to an output that shrinks by g per sample, so a constant
        // input fades: with g = 0.884 a step from 0 to 1 gives 0.884, then 0.782. x1 keeps the
        // input without the guard, so the next difference does not cancel the offset.
        const float y = g * (s->y1[c] + x + guard - s->x1[c]);
        s->x1[c] = x;
        s->y1[c] = y;
        return y;
    });
    return AUD_OK;
}

AUD_RESULT DSPHighPassSimple::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    if (index == 0)
        effect::stateOf<State>(state)->targetCutoff = value;
    return AUD_OK;
}

AUD_RESULT DSPHighPassSimple::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    if (index == 0)
        effect::parameterText(effect::stateOf<State>(state)->targetCutoff, value, text);
    return AUD_OK;
}

}  // namespace AUD
