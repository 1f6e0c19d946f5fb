/*
 * Implements two resonant filter effects, a low-pass of two cascaded sections and a high-pass of
 * one, around shared parameter and glide code. setParameter only stores targets. read first moves
 * the current cutoff and resonance towards them one frame at a time, recomputing the coefficients
 * at each step, then handles the rest of the block with fixed coefficients or replaces it by a
 * copy or silence. create sets the current values equal to the targets, so a new unit starts
 * without a glide. Filter histories live in the unit's State and carry over from block to block.
 */
#include "audio/dsp/aud_dsp_lowpass.h"

#include "audio/dsp/aud_dsp_effect.h"

#include <cmath>

namespace AUD {

namespace {

thread_local effect::Guard s_guard {1e-20f};

AUD_DSP_PARAMETERDESC s_lowParams[2];
AUD_DSP_DESCRIPTION_EX s_lowDescription;
AUD_DSP_PARAMETERDESC s_highParams[2];
AUD_DSP_DESCRIPTION_EX s_highDescription;

// One glide step of a parameter towards its target; true while gliding.
void glideTowards(float& current, float target, float step)
{
    // Landing exactly on the target matters, because glide compares with != to know when to stop.
    // From 1 to 3.5 in steps of 1 the values are 2, 3, 3.5.
    if (current < target)
        current = current + step >= target ? target : current + step;
    else if (current > target)
        current = current - step <= target ? target : current - step;
}

float maximumCutoff(AUD_DSP_STATE* state)
{
    // 10 Hz below half the sample rate: 23990 at 48000.
    return effect::outputRate(state) * 0.5f - 10.0f;
}

// Glides one frame at a time while a target is pending, filtering each frame
// with the coefficients of that step; returns the frames consumed.
template <class State, class Update, class Filter>
unsigned int glide(AUD_DSP_STATE* state, State* s, float*& in, float*& out, unsigned int length, int channels,
    Update update, Filter filter)
{
    unsigned int done = 0;
    while (done < length && (s->resonance != s->targetResonance || s->cutoff != s->targetCutoff)) {
        glideTowards(s->resonance, s->targetResonance, 1.0f);
        // The step is 1% of the current cutoff plus 10 Hz, so it grows with the frequency: 60 Hz
        // per frame at 5000, 11 at 100.
        glideTowards(s->cutoff, s->targetCutoff, s->cutoff / 100.0f + 10.0f);
        update();
        effect::channelFrame(state, s_guard, in, out, 1, channels, filter);
        in += channels;
        out += channels;
        ++done;
    }
    return done;
}

// Both filters: the cutoff is held below the ceiling, the resonance as given.
template <class State> AUD_RESULT setCutoffResonance(State* s, int index, float value)
{
    // At 32000 Hz output the ceiling is 15990, so a request for 22000 is stored as 15990.
    if (index == 0)
        s->targetCutoff = value >= s->maxCutoff ? s->maxCutoff : value;
    else if (index == 1)
        s->targetResonance = value;
    return AUD_OK;
}

// Reports the targets, so a value just set reads back at once, after the clamp, even while the
// filter is still gliding.
template <class State> AUD_RESULT getCutoffResonance(State* s, int index, float* value, char* text)
{
    if (index == 0)
        effect::parameterText(s->targetCutoff, value, text);
    else if (index == 1)
        effect::parameterText(s->targetResonance, value, text);
    return AUD_OK;
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPLowPass::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_lowDescription;
    effect::filterDescription(d, "AUD Lowpass", TYPE, effect::unitSize<State>());
    effect::parameter(&s_lowParams[0], "Cutoff freq", "hz", 10.0f, 22000.0f, 5000.0f,
        "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0.");
    effect::parameter(
        &s_lowParams[1], "Resonance", "", 1.0f, 10.0f, 1.0f, "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0.");
    effect::filterCallbacks<DSPLowPass>(d, s_lowParams, 2);
    return d;
}

void DSPLowPass::updateCoefficients(State* s, float q, float fc, float rate)
{
    if (q < 1.0f)
        return;
    // tan runs to infinity at half the rate, so the cutoff is held short of it.
    if (fc > rate * 0.5f)
        fc = rate * 0.5f - 10.0f;
    // Prewarping for the bilinear transform, so that the digital cutoff falls on fc: at 48000 with
    // fc 12000, t is 1 and wp is 96000.
    const double t = std::tan(static_cast<double>(3.14159274f * fc / rate));
    const double R = rate;
    const double wp = 2.0 * R * t;
    for (int i = 0; i < 2; ++i) {
        // proto holds numerator terms in 0 to 2 and denominator terms in 3 to 5, in rising powers
        // of s. Only the middle denominator term is divided by q: less damping gives a higher peak
        // at the cutoff.
        const float* p = s->proto[i];
        const double a1 = p[1] / wp, a2 = p[2] / (wp * wp);
        const double b1 = (p[4] / q) / wp, b2 = p[5] / (wp * wp);
        const double ad = 4.0 * a2 * R * R + 2.0 * a1 * R + p[0];
        const double bd = 4.0 * b2 * R * R + 2.0 * b1 * R + p[3];
        // Both polynomials are scaled to a leading 1 and k takes up the factor. With the numerator
        // 1, 0, 0 from create, ad is 1, alpha1 is 2 and alpha2 is 1.
        const float k = static_cast<float>(ad / bd);
        s->beta1[i] = static_cast<float>((2.0 * p[3] - 8.0 * b2 * R * R) / bd);
        s->beta2[i] = static_cast<float>((4.0 * b2 * R * R - 2.0 * b1 * R + p[3]) / bd);
        s->alpha1[i] = static_cast<float>((2.0 * p[0] - 8.0 * a2 * R * R) / ad);
        s->alpha2[i] = static_cast<float>((4.0 * a2 * R * R - 2.0 * a1 * R + p[0]) / ad);
        if (s->k[i] != 0.0f) {
            const float scale = k / s->k[i];
            for (auto& channel : s->history)
                channel[i] *= scale;
        }
        s->k[i] = k;
    }
    s->gain = s->k[0] * s->k[1];
}

AUD_RESULT DSPLowPass::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    // With q = 1 the two damping terms, 0.765367 and 1.847759, form a fourth-order Butterworth
    // low-pass.
    const float protos[2][6] = {{1, 0, 0, 1, 0.765367f, 1}, {1, 0, 0, 1, 1.847759f, 1}};
    std::memcpy(s->proto, protos, sizeof(protos));
    s->k[0] = s->k[1] = 1.0f;
    // Set before the defaults, because setCutoffResonance clamps the cutoff against it.
    s->maxCutoff = maximumCutoff(state);
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    s->resonance = s->targetResonance;
    s->cutoff = s->targetCutoff;
    updateCoefficients(s, s->resonance, s->cutoff, effect::outputRate(state));
    return AUD_OK;
}

AUD_RESULT DSPLowPass::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    const float rate = effect::outputRate(state);
    // Each section keeps two past values of its inner signal, h[0] and h[1] for the first, h[2]
    // and h[3] for the second. They shift only after y is computed, since the sums need the old
    // ones.
    auto filter = [s](int c, float x, float guard) {
        float* h = s->history[c];
        const float v = (x + guard) * s->gain;
        const float w0 = v - s->beta1[0] * h[0] - s->beta2[0] * h[1];
        const float y0 = w0 + s->alpha1[0] * h[0] + s->alpha2[0] * h[1];
        const float w1 = y0 - s->beta1[1] * h[2] - s->beta2[1] * h[3];
        const float y = w1 + s->alpha1[1] * h[2] + s->alpha2[1] * h[3];
        h[1] = h[0];
        h[0] = w0;
        h[3] = h[2];
        h[2] = w1;
        return y;
    };
    const unsigned int glided = glide(
        state, s, in, out, length, channels, [s, rate]() { updateCoefficients(s, s->resonance, s->cutoff, rate); },
        filter);
    length -= glided;
    if (length == 0)
        return AUD_OK;
    if (effect::maskHasNone(state, channels) || s->cutoff >= s->maxCutoff) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    // Under 10 Hz the output is silence; clearing the history lets filtering start from rest when
    // the cutoff rises again.
    if (s->cutoff < 10.0f) {
        std::memset(out, 0, sizeof(float) * length * static_cast<size_t>(channels));
        for (int c = 0; c < channels && c < effect::MAX_CHANNELS; ++c)
            std::memset(s->history[c], 0, sizeof(s->history[c]));
        return AUD_OK;
    }
    effect::channelFrame(state, s_guard, in, out, length, channels, filter);
    return AUD_OK;
}

AUD_RESULT DSPLowPass::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    return setCutoffResonance(effect::stateOf<State>(state), index, value);
}

AUD_RESULT DSPLowPass::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    return getCutoffResonance(effect::stateOf<State>(state), index, value, text);
}

AUD_DSP_DESCRIPTION_EX* DSPHighPass::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_highDescription;
    effect::filterDescription(d, "AUD Highpass", TYPE, effect::unitSize<State>());
    effect::parameter(&s_highParams[0], "Cutoff freq", "hz", 10.0f, 22000.0f, 5000.0f,
        "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0.");
    effect::parameter(&s_highParams[1], "Resonance", "", 1.0f, 10.0f, 1.0f,
        "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0.");
    effect::filterCallbacks<DSPHighPass>(d, s_highParams, 2);
    // reset clears only the sample histories; cutoff, resonance and coefficients stay.
    d->reset = reset;
    return d;
}

void DSPHighPass::updateCoefficients(State* s, float q, float fc, float rate)
{
    // w is the cutoff in radians per sample. At a quarter of the rate cs is about 0 and sn about
    // 1, which gives b0 0.5, b1 -1 and b2 0.5. These sum to zero, which removes any constant
    // offset.
    const float w = 6.2831855f * fc / rate;
    const float sn = static_cast<float>(std::sin(static_cast<double>(w)));
    const float cs = static_cast<float>(std::cos(static_cast<double>(w)));
    const float alpha = sn / (2.0f * q);
    s->b0 = (1.0f + cs) / 2.0f;
    s->b1 = -(1.0f + cs);
    s->b2 = (1.0f + cs) / 2.0f;
    s->a0 = 1.0f + alpha;
    s->a1 = -2.0f * cs;
    s->a2 = 1.0f - alpha;
}

AUD_RESULT DSPHighPass::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    s->maxCutoff = maximumCutoff(state);
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    reset(state);
    s->resonance = s->targetResonance;
    s->cutoff = s->targetCutoff;
    updateCoefficients(s, s->resonance, s->cutoff, effect::outputRate(state));
    return AUD_OK;
}

AUD_RESULT DSPHighPass::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    for (int c = 0; c < effect::MAX_CHANNELS; ++c)
        s->x1[c] = s->x2[c] = s->y1[c] = s->y2[c] = 0.0f;
    return AUD_OK;
}

AUD_RESULT DSPHighPass::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    const float rate = effect::outputRate(state);
    // Keeps past inputs and outputs rather than an inner signal. The coefficients are stored
    // undivided, so the sum is divided by a0 here.
    auto filter = [s](int c, float x, float guard) {
        const float xg = x + guard;
        const float y =
            (s->b0 * xg + s->b1 * s->x1[c] + s->b2 * s->x2[c] - s->a1 * s->y1[c] - s->a2 * s->y2[c]) / s->a0;
        s->x2[c] = s->x1[c];
        s->x1[c] = xg;
        s->y2[c] = s->y1[c];
        s->y1[c] = y;
        return y;
    };
    const unsigned int glided = glide(
        state, s, in, out, length, channels, [s, rate]() { updateCoefficients(s, s->resonance, s->cutoff, rate); },
        filter);
    length -= glided;
    if (length == 0)
        return AUD_OK;
    // The ends are the reverse of the low-pass: a cutoff near zero leaves nothing to remove, so
    // the input is copied, and at the ceiling the output is silence.
    if (effect::maskHasNone(state, channels) || s->cutoff < 2.0f) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    if (s->cutoff >= s->maxCutoff) {
        std::memset(out, 0, sizeof(float) * length * static_cast<size_t>(channels));
        for (int c = 0; c < channels && c < effect::MAX_CHANNELS; ++c)
            s->x1[c] = s->x2[c] = s->y1[c] = s->y2[c] = 0.0f;
        return AUD_OK;
    }
    effect::channelFrame(state, s_guard, in, out, length, channels, filter);
    return AUD_OK;
}

AUD_RESULT DSPHighPass::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    return setCutoffResonance(effect::stateOf<State>(state), index, value);
}

AUD_RESULT DSPHighPass::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    return getCutoffResonance(effect::stateOf<State>(state), index, value, text);
}

}  // namespace AUD
