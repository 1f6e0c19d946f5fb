/*
 * Filters each channel with a two-pole recursion whose resonance and cutoff come from targets.
 * setParameter only stores the targets; read compares them with the live values at the start of a
 * block and recomputes the coefficients when they differ. The last two outputs of each channel are
 * kept in the state, so the filter runs on smoothly from block to block until reset clears them.
 */
#include "audio/dsp/aud_dsp_itlowpass.h"

#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

// Shared by the units that run on one thread; being thread_local, its sign flips do not race
// between threads.
thread_local effect::Guard s_guard {1e-20f};
AUD_DSP_PARAMETERDESC s_params[2];
AUD_DSP_DESCRIPTION_EX s_description;

bool isClosed(const DSPITLowPass::State* s)
{
    // Exact comparison works because updateCoefficients assigns these very constants at its
    // limits.
    return s->a == 0.0f && s->b == 2.0f && s->c == -1.0f;
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPITLowPass::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_description;
    effect::filterDescription(d, "AUD IT Lowpass", TYPE, effect::unitSize<State>());
    effect::parameter(&s_params[0], "Cutoff freq", "hz", 1.0f, 22000.0f, 5000.0f,
        "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0");
    effect::parameter(
        &s_params[1], "Resonance", "", 1.0f, 127.0f, 1.0f, "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0");
    effect::filterCallbacks<DSPITLowPass>(d, s_params, 2);
    d->reset = reset;
    return d;
}

void DSPITLowPass::updateCoefficients(State* s, float rate)
{
    // Resonance counts in steps of 0.1875 dB: 1 gives about 0.979 and 127 about 0.065, and a
    // smaller value means less damping.
    const float d = static_cast<float>(std::pow(10.0, static_cast<double>((0.1875f * s->resonance) / -20.0f)));
    const float w = (6.2831855f / rate) * s->cutoff;
    const float e = (1.0f / w) * (1.0f / w);
    const float damping = (2.0f * d - std::min(2.0f, (1.0f - 2.0f * d) * w)) / w;
    const float sum = 1.0f + damping + e;
    // Dividing all three by the same sum makes a equal 1 - b - c, so a constant input keeps its
    // level. At 5000 Hz, resonance 1 and a rate of 48000, they are about 0.137, 1.183 and -0.321.
    s->a = 1.0f / sum;
    s->b = (damping + 2.0f * e) / sum;
    s->c = -e / sum;
    if (s->a < 1e-5f)
        s->a = 0.0f;
    // The limit of very low cutoffs: the read outputs silence there.
    if (s->b > 1.999f && s->c < -0.999f) {
        // At 1 Hz, with the same rate and resonance, b is about 1.9997 and c about -0.9997, so
        // both limits are passed.
        s->b = 2.0f;
        s->c = -1.0f;
    }
}

AUD_RESULT DSPITLowPass::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    reset(state);
    s->resonance = s->targetResonance;
    s->cutoff = s->targetCutoff;
    updateCoefficients(s, effect::outputRate(state));
    return AUD_OK;
}

AUD_RESULT DSPITLowPass::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    std::memset(s->history, 0, sizeof(s->history));
    return AUD_OK;
}

AUD_RESULT DSPITLowPass::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    if (s->resonance != s->targetResonance || s->cutoff != s->targetCutoff) {
        s->resonance = s->targetResonance;
        s->cutoff = s->targetCutoff;
        updateCoefficients(s, effect::outputRate(state));
    }
    if (effect::maskHasNone(state, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    // With b at 2 and c at -1 the recursion would extend its last slope without end, so it is
    // bypassed and its history cleared.
    if (isClosed(s)) {
        std::memset(out, 0, sizeof(float) * length * static_cast<size_t>(channels));
        for (int c = 0; c < channels && c < effect::MAX_CHANNELS; ++c)
            s->history[c][0] = s->history[c][1] = 0.0f;
        return AUD_OK;
    }
    effect::channelFrame(state, s_guard, in, out, length, channels, [s](int c, float x, float guard) {
        float* h = s->history[c];
        const float y = s->a * (x + guard) + s->b * h[0] + s->c * h[1];
        // The older output has to move first, or h[0] would be lost.
        h[1] = h[0];
        h[0] = y;
        return y;
    });
    return AUD_OK;
}

AUD_RESULT DSPITLowPass::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    if (index == 0)
        s->targetCutoff = value;
    else if (index == 1)
        s->targetResonance = value;
    return AUD_OK;
}

AUD_RESULT DSPITLowPass::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    if (index == 0)
        effect::parameterText(s->targetCutoff, value, text);
    else if (index == 1)
        effect::parameterText(s->targetResonance, value, text);
    return AUD_OK;
}

}  // namespace AUD
