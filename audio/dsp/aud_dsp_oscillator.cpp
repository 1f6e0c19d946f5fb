/*
 * Generates sine, square, saw, triangle or noise samples into a single-channel block. setParameter
 * divides the frequency by the output rate to get an increment, and read uses it to move a phase
 * that State keeps between blocks, so a wave continues across block borders. The input pointer is
 * tested for null, but its samples are not used.
 */
#include "audio/dsp/aud_dsp_oscillator.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_effect.h"

#include <cmath>

namespace AUD {

namespace {

AUD_DSP_PARAMETERDESC s_params[2];
AUD_DSP_DESCRIPTION_EX s_description;
const float TWO_PI = 6.2831855f;
const char* const WAVE_NAMES[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

// Wraps a phase that runs from 0 to `top`; true when it wrapped.
bool advance(float& phase, float step, float top)
{
    // Subtracting top rather than setting zero keeps the overshoot, and with it the pitch: 0.95 +
    // 0.1 wraps to 0.05. One subtraction is enough while step stays below top.
    phase += step;
    if (phase < top)
        return false;
    phase -= top;
    return true;
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPOscillator::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_description;
    effect::filterDescription(d, "AUD Oscillator", TYPE, effect::unitSize<State>());
    // read writes out[n] with no channel stride, so the unit is declared mono.
    d->channels = 1;
    effect::parameter(&s_params[0], "Oscillator type", "", 0.0f, 5.0f, 0.0f, "Select a waveform type");
    effect::parameter(&s_params[1], "Frequency", "hz", 1.0f, 22000.0f, 220.0f,
        "Playback frequency of tone, for example music note A above middle C is 440.0.");
    effect::filterCallbacks<DSPOscillator>(d, s_params, 2);
    d->release = release;
    d->getmemoryused = getMemoryUsed;
    return d;
}

AUD_RESULT DSPOscillator::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    // setParameter leaves direction alone, so it must start here: at 0 the square would be silent
    // and the triangle would stand still.
    s->direction = 1;
    return effect::applyDefaults(state);
}

AUD_RESULT DSPOscillator::release(AUD_DSP_STATE*)
{
    return AUD_OK;
}

AUD_RESULT DSPOscillator::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    const float i = s->increment;
    float& p = s->phase;
    for (unsigned int n = 0; n < length; ++n) {
        switch (s->type) {
        case SINE:
            out[n] = static_cast<float>(std::sin(static_cast<double>(p)));
            // The sine keeps its phase in radians, hence the scaled step: 220 Hz at 48000 gives an
            // increment of 0.00458, or 0.0288 radians.
            advance(p, i * TWO_PI, TWO_PI);
            break;
        case SQUARE:
            out[n] = static_cast<float>(s->direction);
            if (advance(p, i, 1.0f))
                s->direction = -s->direction;
            break;
        case SAW_UP:
            out[n] = 2.0f * p - 1.0f;
            advance(p, i, 1.0f);
            break;
        case SAW_DOWN:
            out[n] = 1.0f - 2.0f * p;
            advance(p, i, 1.0f);
            break;
        case TRIANGLE:
            out[n] = p;
            p += 2.0f * i * static_cast<float>(s->direction);
            // Crossing a limit flips the direction and takes the step back, so the output stays
            // within -1 to 1. With i = 0.05, 0.95 goes to 1.05 and returns to 0.95.
            if (p > 1.0f || p < -1.0f) {
                s->direction = -s->direction;
                p += 2.0f * i * static_cast<float>(s->direction);
            }
            break;
        // The factor is 1/16384, so a draw of 0 becomes -1 and 16384 becomes 0.
        case NOISE: out[n] = static_cast<float>(Global::random()) * 6.1035156e-05f - 1.0f; break;
        default: return AUD_OK;
        }
    }
    return AUD_OK;
}

AUD_RESULT DSPOscillator::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    if (index == 0) {
        s->type = static_cast<int>(value);
        // The waveforms use different phase ranges, so a phase left by one may not fit the next.
        s->phase = 0.0f;
    } else if (index == 1) {
        s->frequency = value;
    }
    // Worked out here so that read needs no division per sample.
    s->increment = s->frequency / effect::outputRate(state);
    return AUD_OK;
}

AUD_RESULT DSPOscillator::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    if (index == 0) {
        *value = static_cast<float>(s->type);
        // The range test protects the table lookup, since type is whatever number was set.
        if (s->type >= SINE && s->type <= NOISE)
            std::snprintf(text, 32, "%s", WAVE_NAMES[s->type]);
    } else if (index == 1) {
        effect::parameterText(s->frequency, value, text);
    }
    return AUD_OK;
}

AUD_RESULT DSPOscillator::getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker)
{
    MemoryTracker::add(
        tracker, 0, DSP_MEMORY_UNITS, static_cast<unsigned int>(state->instance->getDescription().mSize));
    return AUD_OK;
}

}  // namespace AUD
