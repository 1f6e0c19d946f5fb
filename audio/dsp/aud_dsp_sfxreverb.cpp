/*
 * Turns room-style reverb settings into gains, filter coefficients and delay times for an
 * SfxReverbCore, which does the signal work. Settings other than the dry level travel in two
 * steps: setParameter() stores them in a pending record and queues a request, then update() copies
 * the fields that differ into the current record and reruns the helpers that depend on them. Some
 * helpers build on others: the line gains need the line delays, and the late gain needs the line
 * gains. read() runs the core, or copies the input when its speakers are off.
 */
#include "audio/dsp/aud_dsp_sfxreverb.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace AUD {

namespace {

AUD_DSP_PARAMETERDESC s_params[DSPSfxReverb::PARAMETERS];
AUD_DSP_DESCRIPTION_EX s_description;

// Eight equal gains of this size have squares that add up to 1, so a signal spread over eight
// lines keeps its energy.
const float INV_SQRT8 = 0.35355338f;
const float PI = 3.14159265f;

// One decade of amplitude per `scale` millibels: -2000 gives 0.1, and the lowest level, -10000,
// gives 0.00001, so a level turned fully down is still not zero. A scale of 4000 gives the square
// root of that gain.
float millibels(float mB, float scale = 2000.0f)
{
    return std::pow(10.0f, mB / scale);
}

int roundAway(float value)
{
    return static_cast<int>(value < 0.0f ? value - 0.5f : value + 0.5f);
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The properties stored as int, which getParameter() prints without decimals. The dry level is in
// millibels too but is kept as a float, so it is not among them.
bool isIntegerParameter(int index)
{
    return index == DSPSfxReverb::ROOM || index == DSPSfxReverb::ROOM_HF || index == DSPSfxReverb::REFLECTIONS ||
        index == DSPSfxReverb::REVERB || index == DSPSfxReverb::ROOM_LF;
}

float rateOf(const DSPSfxReverb::State* s)
{
    return static_cast<float>(s->rate);
}

// The lower bound keeps the divisions by the decay time in setLineGains() away from zero.
float decayTime(const DSPSfxReverb::Properties& p)
{
    return clampf(p.decayTime, 0.1f, 10000.0f);
}

void setReflectionsGain(DSPSfxReverb::State* s)
{
    const DSPSfxReverb::Properties& p = s->current;
    // Adding millibels multiplies gains: a room of -1000 and reflections of -1000 give 0.1 before
    // the factor for eight lines.
    s->core.G.target = millibels(static_cast<float>(p.room + p.reflections)) * INV_SQRT8;
}

// The late input gain makes up for the energy the lines keep circulating.
void setLateGain(DSPSfxReverb::State* s)
{
    const DSPSfxReverb::Properties& p = s->current;
    float z = millibels(static_cast<float>(p.room + p.reverb)) * INV_SQRT8;
    // Mean square of the line gains, read from the targets setLineGains() writes, so those have to
    // be up to date first.
    float m = 0.0f;
    for (int k = 0; k < SfxReverbCore::LINES; ++k)
        m += s->core.g[k].target * s->core.g[k].target;
    m /= static_cast<float>(SfxReverbCore::LINES);
    // c equals 1 / (1 - m), the sum of 1 + m + m * m and so on over repeated passes. With m = 0.75
    // it is 4, which halves z. An m of exactly 1 would divide by zero and one above 1 makes c
    // negative; both leave z as it is.
    if (m != 1.0f) {
        const float c = m / (1.0f - m) + 1.0f;
        if (c > 0.0f)
            z /= std::sqrt(c);
    }
    s->core.Z.target = z;
}

void setInputFilter(DSPSfxReverb::State* s)
{
    const DSPSfxReverb::Properties& p = s->current;
    // The scale of 4000 makes -2000 mB a gain of 0.316 here, not 0.1. The cap at 1 keeps to what
    // lowpassPole() accepts.
    const float gain = std::min(1.0f, millibels(static_cast<float>(p.roomHF), 4000.0f));
    // A gain of 1 must not reach lowpassPole(), whose divisor would be zero; a pole of 0 passes
    // the signal unfiltered.
    const float a = gain == 1.0f ? 0.0f : DSPSfxReverb::lowpassPole(gain, p.hfReference, rateOf(s));
    s->core.A.target = 1.0f - a;
}

// Gives each line the loss that its own delay adds to a fall of 60 dB per decay time. A 0.061 s
// line with a 1 s decay loses 3.66 dB a pass, a gain of 0.656. Gains follow from lines[k].time, so
// a change of delays has to be followed by this call.
void setLineGains(DSPSfxReverb::State* s)
{
    const DSPSfxReverb::Properties& p = s->current;
    const float t = decayTime(p);
    const float perSecond = -60.0f / t;
    const float perSecondHF = -60.0f / (t * p.decayHFRatio);
    for (int k = 0; k < SfxReverbCore::LINES; ++k) {
        const float time = s->core.lines[k].time;
        s->core.g[k].target = std::pow(10.0f, perSecond * time / 20.0f);
        // Only the extra loss at the HF reference goes to the damping filter, as the line gain
        // already holds the rest. A ratio of 0.5 doubles the loss in dB, so h is 0.656 again in
        // the example above. Ratios over 1 would ask for a boost and are capped to no damping.
        const float h = std::min(1.0f, std::pow(10.0f, (perSecondHF * time - perSecond * time) / 20.0f));
        const float a = h == 1.0f ? 0.0f : DSPSfxReverb::lowpassPole(h, p.hfReference, rateOf(s));
        s->core.V[k].target = 1.0f - a;
    }
    setLateGain(s);
}

void setTaps(DSPSfxReverb::State* s)
{
    const DSPSfxReverb::Properties& p = s->current;
    s->core.setReflectionsTap(p.reflectionsDelay, rateOf(s));
    // The reverb delay counts from the reflections, so a new reflections delay moves the late taps
    // as well.
    s->core.setLateTaps(p.reflectionsDelay + p.reverbDelay, 0.0187f, 1.29f, rateOf(s));
}

// Diffusion sets a rotation angle from 0 to 45 degrees. At 100 percent B is 1 and K is 0.354, the
// cube of the cosine; at 0 percent B is 0 and K is 1.
void setMatrix(DSPSfxReverb::State* s)
{
    const float theta = s->current.diffusion * 0.01f * PI * 0.25f;
    s->core.B.target = std::tan(theta);
    s->core.K.target = std::pow(std::cos(theta), static_cast<float>(s->cosineExponent));
}

void setDensity(DSPSfxReverb::State* s)
{
    const float d = s->current.density / 100.0f;
    // The cube keeps the delays short over much of the range: densities of 0, 50 and 100 give
    // scales of 0.1, 0.2125 and 1, or 6.1, 13 and 61 ms for the first delay.
    const float scale = clampf(0.9f * d * d * d + 0.1f, 0.1f, 1.0f);
    s->core.setLineDelays(0.061f * scale, 1.32f, 0.0015f, 1.47f, rateOf(s));
    setLineGains(s);
}

// Second-order low shelf, with unity gain at the top of the band and gain * gain at 0 Hz. The
// exponent is therefore half the level: -2000 mB gives a gain of 0.316, whose square is 0.1. At 0
// mB e equals t and numerator and denominator cancel.
void setShelf(DSPSfxReverb::State* s)
{
    const DSPSfxReverb::LowFrequency& lf = s->currentLF;
    const float gain = std::exp(static_cast<float>(lf.roomLF) / 100.0f * 0.0575646274f);
    const float t = std::tan(PI * lf.lfReference / rateOf(s));
    const float e = t / gain;
    const float root2 = 1.41421356f;
    const float n = 1.0f / (e * e + root2 * e + 1.0f);
    SfxReverbCore& core = s->core;
    core.b0 = (t * t + root2 * t + 1.0f) * n;
    core.b1 = 2.0f * (t * t - 1.0f) * n;
    core.b2 = (t * t - root2 * t + 1.0f) * n;
    // The feedback coefficients are stored negated, to be added and not subtracted; n has already
    // scaled the leading one to 1.
    core.na1 = -2.0f * (e * e - 1.0f) * n;
    core.na2 = -(e * e - root2 * e + 1.0f) * n;
    core.shelfEnable = static_cast<float>(lf.roomLF) / 100.0f;
}

// setDensity() also runs setLineGains() and setLateGain(), which is why neither is called here.
void computeAll(DSPSfxReverb::State* s)
{
    setDensity(s);
    setReflectionsGain(s);
    setInputFilter(s);
    setTaps(s);
    setMatrix(s);
    setShelf(s);
}

// One field of the pending record, copied when it differs; true when it did.
template <class T> bool take(T& current, const T& pending)
{
    if (current == pending)
        return false;
    current = pending;
    return true;
}

}  // namespace

// Solves the squared gain of the filter at `hz` for the pole, a quadratic whose two roots multiply
// to 1; the smaller one is taken, as the stable one. At a quarter of the rate with gain 0.5, k is
// 0.25, p is 2, root is 1.323 and the pole is 0.451. A gain of 1 is the caller's to handle, since
// it makes the divisor zero.
float DSPSfxReverb::lowpassPole(float gain, float hz, float rate)
{
    assert(rate > 0.0f && "sampleRate");
    const float k = gain * gain;
    const float c = static_cast<float>(std::cos(static_cast<double>(6.2831855f * hz / rate)));
    const float p = 2.0f * (1.0f - k * c);
    const float q = -4.0f * (k - 1.0f) * (k - 1.0f);
    const float root = std::sqrt(std::max(0.0f, p * p + q));
    float a = (root - p) / (2.0f * (k - 1.0f));
    return clampf(a, 0.0f, 0.99f);
}

AUD_DSP_DESCRIPTION_EX* DSPSfxReverb::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_description;
    effect::filterDescription(d, "SFX Reverb", TYPE, effect::unitSize<State>());
    struct Row {
        const char *name, *label;
        float min, max, value;
        const char* text;
    };
    // Rows stand in the order of the Parameter enum, because a row's position is the index that
    // setParameter() and getParameter() switch on. The numbers are minimum, maximum and default.
    static const Row rows[PARAMETERS] = {
        {"Dry Level", "mB", -10000.0f, 0.0f, 0.0f, "Dry Level"},
        {"Room", "mB", -10000.0f, 0.0f, -10000.0f, "Room"},
        {"Room HF", "mB", -10000.0f, 0.0f, 0.0f, "Room HF"},
        {"Decay Time", "s", 0.1f, 20.0f, 1.0f, "Decay Time"},
        {"Decay HF Ratio", "", 0.1f, 2.0f, 0.5f, "Decay HF Ratio"},
        {"Reflections", "mB", -10000.0f, 1000.0f, -10000.0f, "Reflections"},
        {"Reflect Delay", "", 0.0f, 0.3f, 0.02f, "Reflections Delay"},
        {"Reverb", "mB", -10000.0f, 2000.0f, 0.0f, "Reverb"},
        {"Reverb Delay", "s", 0.0f, 0.1f, 0.04f, "Reverb Delay"},
        {"Diffusion", "%", 0.0f, 100.0f, 100.0f, "Diffusion"},
        {"Density", "%", 0.0f, 100.0f, 100.0f, "Density"},
        {"HF Reference", "Hz", 20.0f, 20000.0f, 5000.0f, "HF Reference"},
        {"Room LF", "mB", -10000.0f, 0.0f, 0.0f, "Room LF"},
        {"LF Reference", "Hz", 20.0f, 1000.0f, 250.0f, "LF Reference"},
    };
    for (int i = 0; i < PARAMETERS; ++i)
        effect::parameter(
            &s_params[i], rows[i].name, rows[i].label, rows[i].min, rows[i].max, rows[i].value, rows[i].text);
    effect::bufferedCallbacks<DSPSfxReverb>(d, s_params, PARAMETERS);
    d->update = update;
    return d;
}

AUD_RESULT DSPSfxReverb::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    // Counts every channel as heard so far, so a first block with its speakers off resets the core
    // once.
    s->lastMask = 0xFFFF;
    s->rate = static_cast<int>(effect::outputRate(state));
    const DSPSystem* system = state->instance->getSystem();
    const int block = system ? system->getDSPBlockLength() : 1024;
    if (s->core.init(s->rate) != 0 || s->core.setBlockLength(block) != 0)
        return AUD_ERR_MEMORY;
    s->core.lineCount = SfxReverbCore::LINES;
    s->cosineExponent = 3;
    s->core.reset();
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    // update() acts only on fields that differ, so the first set is copied whole and everything is
    // computed from it here.
    s->current = s->pending;
    s->currentLF = s->pendingLF;
    computeAll(s);
    return AUD_OK;
}

AUD_RESULT DSPSfxReverb::release(AUD_DSP_STATE* state)
{
    effect::stateOf<State>(state)->core.release();
    return AUD_OK;
}

// Fetches the block length again before clearing the core. The properties and the gains made from
// them stay.
AUD_RESULT DSPSfxReverb::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    const DSPSystem* system = state->instance->getSystem();
    if (s->core.setBlockLength(system ? system->getDSPBlockLength() : 1024) != 0)
        return AUD_ERR_MEMORY;
    s->core.reset();
    return AUD_OK;
}

AUD_RESULT DSPSfxReverb::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    const unsigned int bits = effect::channelBits(channels);
    // One audible channel among those of the block is enough to run the core for all of them; the
    // mask goes along with the call.
    if (state->speakermask & bits) {
        s->lastMask = state->speakermask;
        s->core.process(in, out, channels, length, s->dryGain, state->speakermask);
        return AUD_OK;
    }
    effect::copyBlock(in, out, length, channels);
    // Channels coming back later start from a silent reverb.
    if (s->lastMask & bits) {
        // Storing the mask first means the reset happens once, on the change to silence, and not
        // on each silent block.
        s->lastMask = state->speakermask;
        return reset(state);
    }
    return AUD_OK;
}

// The dry level takes effect with the next read(); other values wait in the pending record for
// update(). Level properties are rounded to whole millibels.
AUD_RESULT DSPSfxReverb::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    if (index < 0 || index >= PARAMETERS)
        return AUD_ERR_INVALID_PARAM;
    State* s = effect::stateOf<State>(state);
    Properties& p = s->pending;
    switch (index) {
    case DRY_LEVEL:
        s->dryLevel = value;
        s->dryGain = millibels(value);
        break;
    case ROOM: p.room = roundAway(value); break;
    case ROOM_HF: p.roomHF = roundAway(value); break;
    case DECAY_TIME: p.decayTime = value; break;
    case DECAY_HF_RATIO: p.decayHFRatio = value; break;
    case REFLECTIONS: p.reflections = roundAway(value); break;
    case REFLECTIONS_DELAY: p.reflectionsDelay = value; break;
    case REVERB: p.reverb = roundAway(value); break;
    case REVERB_DELAY: p.reverbDelay = value; break;
    case DIFFUSION: p.diffusion = value; break;
    case DENSITY: p.density = value; break;
    case HF_REFERENCE: p.hfReference = value; break;
    case ROOM_LF: s->pendingLF.roomLF = roundAway(value); break;
    // The range check above leaves LF_REFERENCE as the only index that gets here.
    default: s->pendingLF.lfReference = value; break;
    }
    DSPSystem* system = state->instance->getSystem();
    if (system)
        system->queueRequest(DSP_REQUEST_UPDATE, state->instance, nullptr, nullptr, 0);
    return AUD_OK;
}

// Reports the current record, so a value just set reads back as the old one until update() has
// run; the dry level shows at once. The text buffer must hold 32 bytes.
AUD_RESULT DSPSfxReverb::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    if (index < 0 || index >= PARAMETERS)
        return AUD_ERR_INVALID_PARAM;
    const State* s = effect::stateOf<State>(state);
    const Properties& p = s->current;
    const float values[PARAMETERS] = {s->dryLevel, static_cast<float>(p.room), static_cast<float>(p.roomHF),
        p.decayTime, p.decayHFRatio, static_cast<float>(p.reflections), p.reflectionsDelay,
        static_cast<float>(p.reverb), p.reverbDelay, p.diffusion, p.density, p.hfReference,
        static_cast<float>(s->currentLF.roomLF), s->currentLF.lfReference};
    if (value)
        *value = values[index];
    if (text) {
        if (isIntegerParameter(index))
            std::snprintf(text, 32, "%d", static_cast<int>(values[index]));
        else
            std::snprintf(text, 32, "%f", values[index]);
    }
    return AUD_OK;
}

AUD_RESULT DSPSfxReverb::getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, DSP_MEMORY_UNITS, effect::stateOf<State>(state)->core.memoryBytes());
    return AUD_OK;
}

AUD_RESULT DSPSfxReverb::update(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    Properties& c = s->current;
    const Properties& p = s->pending;
    // Every field is taken over before any helper runs, so each helper sees the complete new set
    // and not a mix of old and new.
    const bool room = take(c.room, p.room);
    const bool roomHF = take(c.roomHF, p.roomHF);
    const bool decay = take(c.decayTime, p.decayTime);
    const bool decayHF = take(c.decayHFRatio, p.decayHFRatio);
    const bool reflections = take(c.reflections, p.reflections);
    const bool reflectionsDelay = take(c.reflectionsDelay, p.reflectionsDelay);
    const bool reverb = take(c.reverb, p.reverb);
    const bool reverbDelay = take(c.reverbDelay, p.reverbDelay);
    const bool diffusion = take(c.diffusion, p.diffusion);
    const bool density = take(c.density, p.density);
    const bool hfReference = take(c.hfReference, p.hfReference);
    const bool roomLF = take(s->currentLF.roomLF, s->pendingLF.roomLF);
    const bool lfReference = take(s->currentLF.lfReference, s->pendingLF.lfReference);

    // setDensity() ends with setLineGains(), so the second branch is needed only when the delays
    // stay.
    if (density)
        setDensity(s);
    else if (decay || decayHF || hfReference)
        setLineGains(s);
    if (room || reflections)
        setReflectionsGain(s);
    if (room || reverb)
        setLateGain(s);
    // The HF reference shapes both the damping in the lines and this input filter, so it triggers
    // both.
    if (roomHF || hfReference)
        setInputFilter(s);
    if (reflectionsDelay || reverbDelay)
        setTaps(s);
    if (diffusion)
        setMatrix(s);
    if (roomLF || lfReference)
        setShelf(s);
    return AUD_OK;
}

}  // namespace AUD
