/*
 * Runs a second-order peaking filter over each channel. setParameter changes target values alone;
 * read compares them with the values in use and, on a difference, takes over all three and
 * recomputes the coefficients before filtering. The input and output history belongs to the
 * channel and survives such a change, while reset clears it and leaves the settings.
 */
#include "audio/dsp/aud_dsp_parameq.h"

#include "audio/dsp/aud_dsp_effect.h"

#include <cmath>

namespace AUD {

namespace {

thread_local effect::Guard s_guard {1e-20f};
AUD_DSP_PARAMETERDESC s_params[3];
AUD_DSP_DESCRIPTION_EX s_description;

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPParamEq::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_description;
    effect::filterDescription(d, "AUD ParamEQ", TYPE, effect::unitSize<State>());
    effect::parameter(&s_params[0], "Center freq", "hz", 20.0f, 22000.0f, 8000.0f,
        "Frequency center.  20.0 to 22000.0.  Default = 8000.0.");
    effect::parameter(&s_params[1], "Octave range", "octaves", 0.2f, 5.0f, 1.0f,
        "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0.");
    effect::parameter(
        &s_params[2], "Frequency gain", "", 0.05f, 3.0f, 1.0f, "Frequency Gain.  0.05 to 3.0.  Default = 1.0.");
    effect::filterCallbacks<DSPParamEq>(d, s_params, 3);
    d->reset = reset;
    return d;
}

void DSPParamEq::updateCoefficients(State* s, float rate)
{
    const float w = 6.2831855f * s->center / rate;
    const float c = static_cast<float>(std::cos(static_cast<double>(w)));
    const float sn = static_cast<float>(std::sin(static_cast<double>(w)));
    // The same as sin(w) * octaves / 2, so a wider range gives a larger alpha. For 8000 Hz at a
    // rate of 48000, w is 1.047, the sine 0.866, and one octave gives 0.433.
    const float alpha = sn / (2.0f / s->octaves);
    const float g = s->gain;
    // The gain multiplies alpha on the input side and divides it on the output side, so the
    // response at the center is gain squared: 2 boosts fourfold, 0.5 cuts to a quarter. At 1 both
    // sides are equal and the signal is unchanged. Zero must not get here, because of the
    // division; the declared minimum is 0.05.
    s->b0 = 1.0f + alpha * g;
    s->b1 = -2.0f * c;
    s->b2 = 1.0f - alpha * g;
    s->a0 = 1.0f + alpha / g;
    s->a1 = -2.0f * c;
    s->a2 = 1.0f - alpha / g;
}

AUD_RESULT DSPParamEq::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    reset(state);
    // The defaults have set the targets by now; copying them makes the coefficients below match,
    // so read finds no change.
    s->center = s->targetCenter;
    s->octaves = s->targetOctaves;
    s->gain = s->targetGain;
    updateCoefficients(s, effect::outputRate(state));
    return AUD_OK;
}

AUD_RESULT DSPParamEq::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    std::memset(s->x, 0, sizeof(s->x));
    std::memset(s->y, 0, sizeof(s->y));
    return AUD_OK;
}

AUD_RESULT DSPParamEq::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    // A masked-out unit keeps its old coefficients until a block reaches it.
    if (effect::passesUntouched(state, in, out, length, channels))
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    if (s->center != s->targetCenter || s->octaves != s->targetOctaves || s->gain != s->targetGain) {
        s->center = s->targetCenter;
        s->octaves = s->targetOctaves;
        s->gain = s->targetGain;
        updateCoefficients(s, effect::outputRate(state));
    }
    // The coefficients are stored unscaled, so the whole sum is divided by a0, once per block as a
    // reciprocal.
    const float r = 1.0f / s->a0;
    effect::channelFrame(state, s_guard, in, out, length, channels, [s, r](int c, float x, float guard) {
        float* xh = s->x[c];
        float* yh = s->y[c];
        const float xg = x + guard;
        const float y = (s->b0 * xg + s->b1 * xh[0] + s->b2 * xh[1] - s->a1 * yh[0] - s->a2 * yh[1]) * r;
        // The older slot must take the newer value before that one is overwritten.
        xh[1] = xh[0];
        xh[0] = xg;
        yh[1] = yh[0];
        yh[0] = y;
        return y;
    });
    return AUD_OK;
}

AUD_RESULT DSPParamEq::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    if (index == 0) {
        // Keeps the center 100 Hz below half the output rate, as past that point the sine in alpha
        // turns negative and the filter unstable. At 44100 the limit is 21950, so a request for
        // 22000 is lowered; getParameter then reports 21950.
        const float limit = effect::outputRate(state) * 0.5f - 100.0f;
        s->targetCenter = value >= limit ? limit : value;
    } else if (index == 1) {
        s->targetOctaves = value;
    } else if (index == 2) {
        s->targetGain = value;
    }
    return AUD_OK;
}

AUD_RESULT DSPParamEq::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    const float targets[3] = {s->targetCenter, s->targetOctaves, s->targetGain};
    if (index >= 0 && index < 3)
        effect::parameterText(targets[index], value, text);
    return AUD_OK;
}

}  // namespace AUD
