/*
 * Chorus and flange share one method: the input goes into a ring of 16-bit frames and is read back
 * at a delay that a cosine moves between zero and the sweep, then mixed with the dry signal.
 * Parameter calls change only target values. The next read that processes a block takes them over,
 * and the sweep then glides to its new size. A reset jumps straight to the targets and silences
 * the ring. In create the output rate comes first, then the ring, the defaults and the reset,
 * since each step needs the earlier ones.
 */
#include "audio/dsp/aud_dsp_chorus.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

AUD_DSP_PARAMETERDESC s_chorusParams[8];
AUD_DSP_DESCRIPTION_EX s_chorusDescription;
AUD_DSP_PARAMETERDESC s_flangeParams[4];
AUD_DSP_DESCRIPTION_EX s_flangeDescription;

const float FROM_RING = 6.1035156e-05f;  // 2^-14

// Inputs beyond the ring's range are held at its ends instead of wrapping.
short toRing(float x)
{
    // One step is 2^-14, so the ring holds about -2.0 to 2.0: an input of 1.0 is stored as 16384,
    // and 2.0 is held at 32767.
    const float v = x * 16384.0f;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<short>(v);
}

// Corrects by one ring length only, so p must not lie further outside than that.
float wrap(float p, float length)
{
    if (p < 0.0f)
        return p + length;
    if (p >= length)
        return p - length;
    return p;
}

// Linear interpolation between ring frames at p and p + 1 for channel c.
float tap(const short* ring, float p, float length, int channels, int c)
{
    const float p1 = wrap(p + 1.0f, length);
    // At a whole position the fraction is 0 and the second frame has no weight, so reading at the
    // newest frame takes nothing from the one after it.
    const float f = p - std::trunc(p);
    const float a = ring[static_cast<size_t>(p) * static_cast<size_t>(channels) + static_cast<size_t>(c)] * FROM_RING;
    const float b = ring[static_cast<size_t>(p1) * static_cast<size_t>(channels) + static_cast<size_t>(c)] * FROM_RING;
    return a * (1.0f - f) + b * f;
}

float glideSweep(float sweep, float target)
{
    // The sweep moves 1/64 of a frame per frame, so a changed depth bends the delay gradually
    // instead of making it jump. Going from 4 to 20 takes 1024 frames; closer than one step it
    // lands on the target exactly.
    const float step = 0.015625f;
    if (sweep < target - step)
        return sweep + step;
    if (sweep > target + step)
        return sweep - step;
    return target;
}

float atLeastFour(float sweep)
{
    return sweep < 4.0f ? 4.0f : sweep;
}

// Holds the longest sweep plus a block, and never less than two blocks.
template <class State> AUD_RESULT allocateRing(AUD_DSP_STATE* state, State* s, float longestMs)
{
    const DSPSystem* system = state->instance->getSystem();
    const int rate = s->outputRate;
    const int channels = system ? system->getOutputChannels() : 2;
    // Kept at 1 or more because the next line divides by it.
    const int block = std::max(system ? system->getDSPBlockLength() : 1024, 1);
    // Rounded to whole blocks: 100 ms at 48000 Hz is 4800 frames, 4800 / 1024 + 1 = 5 blocks, so
    // 5120 frames. In stereo that takes 5120 * 2 * 2 = 20480 bytes.
    const int blocks = std::max(2, (static_cast<int>(static_cast<float>(rate) * longestMs) / 1000) / block + 1);
    s->ringLength = static_cast<unsigned int>(block * blocks);
    s->ringBytes = channels * static_cast<int>(s->ringLength) * 2;
    return effect::allocAligned(&s->block, &s->ring, static_cast<size_t>(s->ringBytes)) ? AUD_OK : AUD_ERR_MEMORY;
}

// Does not wrap: the caller must keep chunk within the space left up to the end of the ring.
template <class State> void storeChunk(State* s, const float* in, unsigned int chunk, int channels)
{
    short* row = s->ring + static_cast<size_t>(s->writePosition) * static_cast<size_t>(channels);
    for (size_t k = 0; k < static_cast<size_t>(chunk) * static_cast<size_t>(channels); ++k)
        row[k] = toRing(in[k]);
}

// Stores each chunk (up to the ring's end) and hands every frame to
// `frame` with its newest ring position and the gliding sweep; then steps
// the oscillator.
template <class State, class Frame>
void sweepThroughRing(State* s, const float* in, float* out, unsigned int length, int channels, Frame frame)
{
    const size_t stride = static_cast<size_t>(channels);
    unsigned int done = 0;
    while (done < length) {
        // With a ring of 5120 and the write position at 4608, a block of 1024 is split into 512
        // frames up to the end and 512 from the start.
        const unsigned int chunk = std::min(length - done, s->ringLength - s->writePosition);
        // The whole chunk is stored before any of its output is written, so the ring gets the
        // input even when both buffers are the same.
        storeChunk(s, in + done * stride, chunk, channels);
        for (unsigned int i = done; i < done + chunk; ++i) {
            s->sweep = glideSweep(s->sweep, s->targetSweep);
            frame(in + i * stride, out + i * stride, static_cast<float>(s->writePosition + (i - done)), s->sweep);
            // The phase counts cycles: 0.8 Hz at 48000 Hz adds 1/60000 per frame, so one cycle
            // lasts 60000 frames. The step is far below 1, and one subtraction is enough to bring
            // the phase back.
            s->phase += s->increment;
            if (s->phase > 1.0f)
                s->phase -= 1.0f;
        }
        done += chunk;
        s->writePosition += chunk;
        if (s->writePosition >= s->ringLength)
            s->writePosition = 0;
    }
}

// A ring sized for fewer channels than the block cannot serve it.
template <class State> bool ringFits(const State* s, int channels)
{
    // The ring was sized for the channel count known at create; a block with more channels would
    // index past its end, one with fewer fits.
    return s->ring && s->ringBytes >= channels * static_cast<int>(s->ringLength) * 2;
}

float chorusSweep(const DSPChorus::State* s)
{
    // Depth counts twice: 0.5 with 40 ms at 48000 Hz gives 960 * 0.5 = 480 frames. The defaults
    // give only 1.728 frames and are raised to 4.
    return atLeastFour(((s->depth * s->delay) * static_cast<float>(s->outputRate) / 1000.0f) * s->depth);
}

float flangeSweep(const DSPFlange::State* s)
{
    // Based on a fixed 40 ms: depth 1 at 48000 Hz gives 1920 * 0.5 = 960 frames, and depth 0.5
    // gives 240.
    return atLeastFour(((s->depth * 40.0f) * static_cast<float>(s->outputRate) / 1000.0f) * (s->depth * 0.5f));
}

}  // namespace

// Fills the static description again on every call and returns the same pointer, so callers share
// one record.
AUD_DSP_DESCRIPTION_EX* DSPChorus::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_chorusDescription;
    effect::filterDescription(d, "AUD Chorus", TYPE, effect::unitSize<State>());
    effect::parameter(&s_chorusParams[0], "Dry mix", "", 0.0f, 1.0f, 0.5f,
        "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5.");
    effect::parameter(&s_chorusParams[1], "Wet mix tap 1", "", 0.0f, 1.0f, 0.5f,
        "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5.");
    effect::parameter(&s_chorusParams[2], "Wet mix tap 2", "", 0.0f, 1.0f, 0.5f,
        "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  "
        "Default = 0.5.");
    effect::parameter(&s_chorusParams[3], "Wet mix tap 3", "", 0.0f, 1.0f, 0.5f,
        "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  "
        "Default = 0.5.");
    effect::parameter(&s_chorusParams[4], "Delay", "ms", 0.0f, 100.0f, 40.0f,
        "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms.");
    effect::parameter(&s_chorusParams[5], "Rate", "hz", 0.0f, 20.0f, 0.8f,
        "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz.");
    effect::parameter(
        &s_chorusParams[6], "Depth", "", 0.0f, 1.0f, 0.03f, "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03.");
    effect::parameter(&s_chorusParams[7], "Feedback", "", -1.0f, 1.0f, 0.0f,
        "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  "
        "-1.0 to 1.0.  Default = 0.0.");
    effect::filterCallbacks<DSPChorus>(d, s_chorusParams, 8);
    d->release = release;
    d->reset = reset;
    d->getmemoryused = nullptr;
    return d;
}

AUD_RESULT DSPChorus::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    s->lastMask = 0x0FFF;
    effect::fillQuarterCosine(s->table);
    // Set before allocateRing, which works out the ring's length from it.
    s->outputRate = static_cast<int>(effect::outputRate(state));
    AUD_RESULT result = allocateRing(state, s, 100.0f);
    if (result != AUD_OK)
        return result;
    result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    // Phase offsets in cycles, putting each tap a quarter cycle after the one before.
    s->offsets[0] = 0.0f;
    s->offsets[1] = 0.25f;
    s->offsets[2] = 0.5f;
    return reset(state);
}

// Frees only the ring's block and leaves the state record itself alone.
AUD_RESULT DSPChorus::release(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    effect::freeBlock(&s->block, &s->ring);
    return AUD_OK;
}

AUD_RESULT DSPChorus::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    s->depth = s->targetDepth;
    s->dry = s->targetDry;
    std::copy(s->targetWet, s->targetWet + 3, s->wet);
    s->delay = s->targetDelay;
    s->rate = s->targetRate;
    // Computed from the current depth and delay, so these must be copied from the targets first.
    s->targetSweep = chorusSweep(s);
    // Placed right on the target, so there is no glide after a reset.
    s->sweep = s->targetSweep;
    s->phase = 0.0f;
    s->writePosition = 0;
    s->increment = s->rate / static_cast<float>(s->outputRate);
    if (s->ring)
        std::memset(s->ring, 0, static_cast<size_t>(s->ringBytes));
    return AUD_OK;
}

AUD_RESULT DSPChorus::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    effect::clearChangedChannels(s->lastMask, state->speakermask, s->ring, s->ringLength, channels, channels);
    if (effect::passesUntouched(state, in, out, length, channels))
        return AUD_OK;
    // A ring that cannot serve this channel count leaves the block unprocessed instead of silent.
    if (!ringFits(s, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    // Compared before the current values are overwritten. Only depth and delay affect the sweep;
    // levels and rate take effect at once for the whole block.
    const bool sweepChanged = s->depth != s->targetDepth || s->delay != s->targetDelay;
    if (sweepChanged || s->dry != s->targetDry || s->rate != s->targetRate ||
        !std::equal(s->wet, s->wet + 3, s->targetWet)) {
        s->depth = s->targetDepth;
        s->dry = s->targetDry;
        std::copy(s->targetWet, s->targetWet + 3, s->wet);
        s->delay = s->targetDelay;
        s->rate = s->targetRate;
        if (sweepChanged)
            s->targetSweep = chorusSweep(s);
    }
    s->increment = s->rate / static_cast<float>(s->outputRate);
    const float ringFrames = static_cast<float>(s->ringLength);
    sweepThroughRing(s, in, out, length, channels, [&](const float* x, float* y, float newest, float S) {
        for (int c = 0; c < channels; ++c) {
            // Channels outside the speaker mask pass through unchanged, though their input has
            // been stored in the ring as well.
            if (!(state->speakermask & (1u << c))) {
                y[c] = x[c];
                continue;
            }
            // Each channel hears one tap, in turn: channels 0 and 3 use the first, 1 and 4 the
            // second, 2 and 5 the third. A stereo block therefore never uses the third.
            const int t = c % 3;
            const float wave = effect::cosineOf(s->table, s->phase + s->offsets[t]);
            // The wave sets the delay: 1 reads the newest frame, 0 half the sweep back and -1 the
            // full sweep. With newest 100, a sweep of 480 and wave -1, the position is -380, which
            // wraps to 4740 in a ring of 5120.
            const float p = wrap(newest + ((wave + 1.0f) * 0.5f * S - S), ringFrames);
            y[c] = x[c] * s->dry + tap(s->ring, p, ringFrames, channels, c) * s->wet[t];
        }
    });
    return AUD_OK;
}

// Stores targets only, so a change is heard from the next processed block on.
AUD_RESULT DSPChorus::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    switch (index) {
    case 0: s->targetDry = value; break;
    case 1:
    case 2:
    case 3: s->targetWet[index - 1] = value; break;
    case 4: s->targetDelay = value; break;
    case 5: s->targetRate = value; break;
    case 6: s->targetDepth = value; break;
    default: break;  // feedback is accepted and has no effect
    }
    return AUD_OK;
}

AUD_RESULT DSPChorus::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    const float targets[7] = {
        s->targetDry, s->targetWet[0], s->targetWet[1], s->targetWet[2], s->targetDelay, s->targetRate, s->targetDepth};
    // Index 7, the feedback, also ends here: the call succeeds but leaves value and text
    // untouched.
    if (index < 0 || index >= 7)
        return AUD_OK;
    effect::parameterText(targets[index], value, text);
    // The dry text shows the level in use, which differs from the target until the next processed
    // block. The text buffer must hold 32 bytes.
    if (index == 0)
        std::snprintf(text, 32, "%.02f", s->dry);
    return AUD_OK;
}

AUD_DSP_DESCRIPTION_EX* DSPFlange::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_flangeDescription;
    effect::filterDescription(d, "AUD Flange", TYPE, effect::unitSize<State>());
    effect::parameter(&s_flangeParams[0], "Drymix", "%", 0.0f, 1.0f, 0.45f,
        "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45.");
    effect::parameter(&s_flangeParams[1], "Wetmix", "%", 0.0f, 1.0f, 0.55f,
        "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55.");
    effect::parameter(
        &s_flangeParams[2], "Depth", "", 0.01f, 1.0f, 1.0f, "Flange depth.  0.01 to 1.0.  Default = 1.0.");
    effect::parameter(
        &s_flangeParams[3], "Rate", "hz", 0.0f, 20.0f, 0.1f, "Flange speed in hz.  0.0 to 20.0.  Default = 0.1.");
    effect::bufferedCallbacks<DSPFlange>(d, s_flangeParams, 4);
    return d;
}

AUD_RESULT DSPFlange::create(AUD_DSP_STATE* state)
{
    // The same order as in the chorus: the ring needs the rate, and the reset needs the ring and
    // the default targets.
    State* s = effect::construct<State>(state);
    effect::fillQuarterCosine(s->table);
    s->outputRate = static_cast<int>(effect::outputRate(state));
    AUD_RESULT result = allocateRing(state, s, 40.0f);
    if (result != AUD_OK)
        return result;
    result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    return reset(state);
}

AUD_RESULT DSPFlange::release(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    effect::freeBlock(&s->block, &s->ring);
    return AUD_OK;
}

AUD_RESULT DSPFlange::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    s->depth = s->targetDepth;
    s->dry = s->targetDry;
    s->wet = s->targetWet;
    s->rate = s->targetRate;
    // Uses the depth copied above, so it must follow that copy.
    s->targetSweep = flangeSweep(s);
    s->sweep = s->targetSweep;
    s->phase = 0.0f;
    s->writePosition = 0;
    s->increment = s->rate / static_cast<float>(s->outputRate);
    if (s->ring)
        std::memset(s->ring, 0, static_cast<size_t>(s->ringBytes));
    return AUD_OK;
}

AUD_RESULT DSPFlange::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (effect::passesUntouched(state, in, out, length, channels))
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    if (!ringFits(s, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    // Only the depth shapes the flange's sweep; a new rate changes the speed of the oscillator
    // alone.
    const bool sweepChanged = s->depth != s->targetDepth;
    if (sweepChanged || s->dry != s->targetDry || s->wet != s->targetWet || s->rate != s->targetRate) {
        s->depth = s->targetDepth;
        s->dry = s->targetDry;
        s->wet = s->targetWet;
        s->rate = s->targetRate;
        if (sweepChanged)
            s->targetSweep = flangeSweep(s);
    }
    s->increment = s->rate / static_cast<float>(s->outputRate);
    const float ringFrames = static_cast<float>(s->ringLength);
    sweepThroughRing(s, in, out, length, channels, [&](const float* x, float* y, float newest, float S) {
        // Worked out once per frame outside the channel loop: all channels share one delay, so the
        // flange moves them together.
        const float wave = effect::cosineOf(s->table, s->phase);
        const float p = wrap(newest + ((wave + 1.0f) * 0.5f * S - S), ringFrames);
        for (int c = 0; c < channels; ++c)
            y[c] = (state->speakermask & (1u << c)) ? x[c] * s->dry + tap(s->ring, p, ringFrames, channels, c) * s->wet
                                                    : x[c];
    });
    return AUD_OK;
}

AUD_RESULT DSPFlange::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    float* targets[4] = {&s->targetDry, &s->targetWet, &s->targetDepth, &s->targetRate};
    // Other indexes are ignored and the call still succeeds.
    if (index >= 0 && index < 4)
        *targets[index] = value;
    return AUD_OK;
}

AUD_RESULT DSPFlange::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    const float targets[4] = {s->targetDry, s->targetWet, s->targetDepth, s->targetRate};
    // The text shows the values in use, with the two mix levels as percentages: 0.45 reads as
    // 45.0. The value returned is the target, so both can differ until a block has been processed.
    const float currents[4] = {s->dry * 100.0f, s->wet * 100.0f, s->depth, s->rate};
    if (index < 0 || index >= 4)
        return AUD_OK;
    *value = targets[index];
    std::snprintf(text, 32, index < 2 ? "%.1f" : "%.02f", currents[index]);
    return AUD_OK;
}

AUD_RESULT DSPFlange::getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker)
{
    State* s = effect::stateOf<State>(state);
    // Counts the ring's own bytes, not what allocAligned may have added for the alignment.
    if (s->ring)
        MemoryTracker::add(tracker, 0, DSP_MEMORY_UNITS, static_cast<unsigned int>(s->ringBytes));
    return AUD_OK;
}

}  // namespace AUD
