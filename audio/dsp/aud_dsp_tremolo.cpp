/*
 * Multiplies up to 16 channels by a periodic gain curve that climbs from a floor of 1 - depth to 1
 * and falls back. The curve is a 17-point table laid over a rise and a fall whose bounds are
 * fractions of the cycle. updateTiming() turns these into frames, and read() moves each channel's
 * own position along them, adding a fixed change to its gain per frame until the next evaluation
 * point. setParameter() stores targets, which read() takes over at the start of a block: table and
 * bounds first, then timing, then channel offsets.
 */
#include "audio/dsp/aud_dsp_tremolo.h"

#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

AUD_DSP_PARAMETERDESC s_params[DSPTremolo::COUNT];
AUD_DSP_DESCRIPTION_EX s_description;

// Channel offsets in cycles at full spread. In stereo the two lie half a cycle apart, so one is
// loudest when the other is quietest. Entries of 0 keep a channel on the common phase.
const float SPREAD_2[] = {-0.25f, 0.25f};
const float SPREAD_4[] = {-0.125f, 0.125f, -0.375f, 0.375f};
const float SPREAD_6[] = {-0.2f, 0.2f, 0.0f, 0.0f, -0.4f, 0.4f};
const float SPREAD_8[] = {-0.143f, 0.143f, 0.0f, 0.0f, -0.429f, 0.429f, -0.286f, 0.286f};

// Samples a rise from 0 to 1 at 17 points, the ends of 16 segments. The sine runs from -90 to 90
// degrees, and shape blends it with a straight line: 0 is a triangle, 1 a sine. The fall reads the
// same table backwards.
void buildTable(DSPTremolo::State* s)
{
    const float shape = s->current[DSPTremolo::SHAPE];
    float angle = -1.5707964f;
    float ramp = 0.0f;
    for (int j = 0; j <= 16; ++j) {
        const float curve = static_cast<float>(std::sin(static_cast<double>(angle))) * 0.5f + 0.5f;
        s->table[j] = shape * curve + (1.0f - shape) * ramp;
        angle += 0.0625f * 3.1415927f;
        ramp += 0.0625f;
    }
}

// Places rise and fall as fractions of the cycle. Skew sets the point g that divides them; h and e
// are their middles and always lie d apart, so duty is the time above half height. The defaults
// give g = 0.5, h = 0.25 and e = 0.75, with a rise from 0 to 0.5 and a fall from 0.5 to 1.
void buildBounds(DSPTremolo::State* s)
{
    const float k = s->current[DSPTremolo::SKEW], d = s->current[DSPTremolo::DUTY], q = s->current[DSPTremolo::SQUARE];
    const float g = (k + 1.0f) * 0.5f;
    const float h = g * (1.0f - d);
    // The half width is limited so that the rise stays between 0 and g. Square shrinks it: at 1 it
    // is zero and the rise becomes a jump.
    const float l = std::min(h, g - h) * (1.0f - q);
    s->riseStart = h - l;
    s->riseEnd = h + l;
    const float e = g + d * (1.0f - g);
    const float f = (1.0f - q) * std::min(e - g, 1.0f - e);
    s->fallStart = e - f;
    s->fallEnd = e + f;
}

// Turns a difference between table points into a gain change per frame. The steps are segment
// lengths in frames; a jump has a step of zero, and its slope is set to 0 to avoid the division. A
// change of depth needs this call but no new timing.
void updateSlopes(DSPTremolo::State* s)
{
    const float depth = s->current[DSPTremolo::DEPTH];
    if (s->riseStep <= 0.0f)
        s->riseStep = 0.0f;
    if (s->fallStep <= 0.0f)
        s->fallStep = 0.0f;
    s->riseSlope = s->riseStep > 0.0f ? depth / s->riseStep : 0.0f;
    s->fallSlope = s->fallStep > 0.0f ? depth / s->fallStep : 0.0f;
}

// Where `a` lies on the wave: segment start value, change per frame, the
// unrounded segment start, its rounded start and the next evaluation point.
struct Segment {
    float gain;
    float change;
    float exactStart;
    int start;
    int next;
    int index;  // of the segment within its rise or fall
    // False on the floor and the top, where the gain is constant.
    bool ramp;
};

Segment locate(const DSPTremolo::State* s, int a)
{
    const float m = s->floor;
    const float depth = s->current[DSPTremolo::DEPTH];
    const int rs = s->riseStartFrame, re = s->riseEndFrame, fs = s->fallStartFrame, fe = s->fallEndFrame;
    // Outside the span from rise start to fall end the gain rests on the floor, and the next event
    // is the rise.
    Segment seg {m, 0.0f, 0.0f, 0, rs, 0, false};
    if (a >= fe || a < rs)
        return seg;
    if (a >= re && a < fs)
        return Segment {1.0f, 0.0f, 0.0f, 0, fs, 0, false};
    const bool rise = a < re;
    const int from = rise ? rs : fs, to = rise ? re : fe;
    const float step = rise ? s->riseStep : s->fallStep;
    const float slope = rise ? s->riseSlope : s->fallSlope;
    // An edge of no width never gets here, because `a` would have to lie inside it, so the divisor
    // is above zero. For a rise over frames 0 to 100, frame 37 is in segment 5, with an exact
    // start of 31.25, a rounded start of 31 and the next one at 38.
    const int n = ((a - from) * 16) / (to - from);
    // The last segment ends on the edge's own frame and not on a rounded sum of steps, so the flat
    // part starts where the bounds say.
    seg.next = n + 1 == 16 ? to : from + static_cast<int>(step * static_cast<float>(n + 1) + 0.5f);
    seg.start = from + static_cast<int>(step * static_cast<float>(n) + 0.5f);
    seg.exactStart = static_cast<float>(from) + step * static_cast<float>(n);
    const float startValue = rise ? s->table[n] : s->table[16 - n];
    const float endValue = rise ? s->table[n + 1] : s->table[15 - n];
    seg.change = slope * (endValue - startValue);
    seg.gain = m + depth * startValue;
    seg.index = n;
    seg.ramp = true;
    return seg;
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPTremolo::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_description;
    effect::filterDescription(d, "AUD Tremolo", TYPE, effect::unitSize<State>());
    effect::parameter(
        &s_params[0], "Frequency", "Hz", 0.01f, 20.0f, 5.0f, "LFO frequency in Hz.  0.01 to 20.  Default = 5.");
    effect::parameter(&s_params[1], "Depth", "", 0.0f, 1.0f, 1.0f, "Tremolo depth.  0 to 1.  Default = 1.");
    effect::parameter(&s_params[2], "Shape", "", 0.0f, 1.0f, 0.0f,
        "LFO shape morph between triangle and sine.  0 to 1.  Default = 0.");
    effect::parameter(
        &s_params[3], "Skew", "", -1.0f, 1.0f, 0.0f, "Time-skewing of LFO cycle.  -1 to 1.  Default = 0.");
    effect::parameter(&s_params[4], "Duty", "", 0.0f, 1.0f, 0.5f, "LFO on-time.  0 to 1.  Default = 0.5.");
    effect::parameter(
        &s_params[5], "Square", "", 0.0f, 1.0f, 0.0f, "Flatness of the LFO shape.  0 to 1.  Default = 0.");
    effect::parameter(&s_params[6], "Phase", "", 0.0f, 1.0f, 0.0f, "Instantaneous LFO phase.  0 to 1.  Default = 0.");
    effect::parameter(
        &s_params[7], "Spread", "", -1.0f, 1.0f, 0.0f, "Rotation / auto-pan effect.  -1 to 1.  Default = 0.");
    effect::filterCallbacks<DSPTremolo>(d, s_params, COUNT);
    d->release = release;
    d->reset = reset;
    return d;
}

// Recomputes what depends on the period in frames, keeping each channel at the same fraction of
// its cycle. At 48000 Hz, going from 5 to 10 Hz shortens the period from 9600 to 4800 frames, and
// position 2400 becomes 1200.
void DSPTremolo::updateTiming(State* s)
{
    float positionFraction[16], nextFraction[16];
    for (int c = 0; c < 16; ++c) {
        // These fractions need the old period, so they are taken before it is overwritten.
        positionFraction[c] = static_cast<float>(s->position[c]) * s->inversePeriod;
        nextFraction[c] = static_cast<float>(s->next[c]) * s->inversePeriod;
    }
    const float p = static_cast<float>(s->outputRate) / s->current[FREQUENCY];
    s->period = p;
    s->inversePeriod = 1.0f / p;
    s->wholePeriod = static_cast<int>(std::floor(p));
    // What the whole-frame cycle leaves out; read() collects it and repays it in extra frames.
    s->fraction = p - std::floor(p);
    s->accumulator = 0.0f;
    s->extraFrames = 0;
    s->riseStep = s->segment * ((s->riseEnd - s->riseStart) * p);
    s->fallStep = s->segment * (p * (s->fallEnd - s->fallStart));
    updateSlopes(s);
    s->riseStartFrame = static_cast<int>(s->riseStart * p);
    s->riseEndFrame = static_cast<int>(s->riseEnd * p);
    s->fallStartFrame = static_cast<int>(s->fallStart * p);
    s->fallEndFrame = static_cast<int>(s->fallEnd * p);
    for (int c = 0; c < 16; ++c) {
        const int at = static_cast<int>(p * positionFraction[c]);
        s->position[c] = static_cast<float>(at) >= p ? 0 : at;
        const int next = static_cast<int>(p * nextFraction[c]);
        s->next[c] = next >= s->wholePeriod ? 0 : next;
    }
}

// Puts each channel at the phase plus its share of the spread. It works in frames of the current
// period, so updateTiming() must come first if that is due.
void DSPTremolo::updateChannelOffsets(State* s)
{
    const float* row = nullptr;
    switch (s->channels) {
    case 2: row = SPREAD_2; break;
    case 4: row = SPREAD_4; break;
    case 6: row = SPREAD_6; break;
    case 8: row = SPREAD_8; break;
    default: break;
    }
    const float phase = s->current[PHASE], spread = s->current[SPREAD];
    for (int c = 0; c < s->channels && c < 16; ++c) {
        const float x = row ? phase - spread * row[c] : phase + spread * (-4.0f / static_cast<float>(s->channels));
        int at = static_cast<int>(x * s->period);
        // With a phase of 0 to 1 and a table row, x stays between -0.43 and 1.43, so one period
        // added or taken off is enough: -2400 of 9600 frames becomes 7200.
        if (at >= s->wholePeriod)
            at -= s->wholePeriod;
        if (at < 0)
            at += s->wholePeriod;
        s->position[c] = at;
    }
}

// Sets the gain, the change per frame and the next evaluation point for the channel's position.
// Away from a segment's start the gain is computed from the exact, unrounded start, so that
// rounding does not shift the curve.
void DSPTremolo::evaluateSegment(State* s, int c)
{
    const int a = s->position[c];
    const Segment seg = locate(s, a);
    s->change[c] = seg.change;
    if (!seg.ramp)
        s->gain[c] = seg.gain;
    else if (a != seg.start)
        s->gain[c] = seg.gain + seg.change * (static_cast<float>(a) - seg.exactStart);
    else if (seg.index == 0)
        s->gain[c] = seg.gain;  // later segments carry on from the ramp so far
    // A position wraps before it reaches wholePeriod, so a boundary there is stored as 0, the
    // frame it turns into.
    s->next[c] = seg.next >= s->wholePeriod ? 0 : seg.next;
}

// The curve's value at any frame, without touching the channel state; read() uses it to aim its
// glide.
float DSPTremolo::getGainAt(const State* s, int a)
{
    const Segment seg = locate(s, a);
    return seg.ramp ? seg.gain + seg.change * (static_cast<float>(a) - seg.exactStart) : seg.gain;
}

AUD_RESULT DSPTremolo::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    s->channels = 0;
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    const DSPSystem* system = state->instance->getSystem();
    s->outputRate = static_cast<int>(effect::outputRate(state));
    s->channels = system ? system->getOutputChannels() : 2;
    s->ramp = 0.0078125f;
    s->segment = 0.0625f;
    // Targets are copied straight over, as there is no earlier curve to glide from. The calls
    // below then build on each other and must keep their order.
    std::copy(s->target, s->target + COUNT, s->current);
    s->floor = 1.0f - s->current[DEPTH];
    s->phasePending = false;
    buildTable(s);
    buildBounds(s);
    updateTiming(s);
    updateChannelOffsets(s);
    return AUD_OK;
}

// The table and the channel values need no freeing here.
AUD_RESULT DSPTremolo::release(AUD_DSP_STATE*)
{
    return AUD_OK;
}

// Clears the running state but keeps parameters and tables, so the next unchanged block evaluates
// the curve from frame 0.
AUD_RESULT DSPTremolo::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    for (int c = 0; c < 16; ++c) {
        s->position[c] = 0;
        s->gain[c] = 0.0f;
        s->change[c] = 0.0f;
        s->next[c] = 0;
    }
    s->phasePending = false;
    return AUD_OK;
}

AUD_RESULT DSPTremolo::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    bool timing = false, offsets = false, changed = false;
    if (channels != s->channels) {
        s->channels = channels;
        offsets = true;
    }
    const int rate = static_cast<int>(effect::outputRate(state));
    if (rate != s->outputRate || s->current[FREQUENCY] != s->target[FREQUENCY]) {
        s->outputRate = rate;
        s->current[FREQUENCY] = s->target[FREQUENCY];
        timing = true;
    }
    if (s->current[DEPTH] != s->target[DEPTH]) {
        s->current[DEPTH] = s->target[DEPTH];
        s->floor = 1.0f - s->current[DEPTH];
        updateSlopes(s);
        changed = true;
    }
    if (s->current[SHAPE] != s->target[SHAPE]) {
        s->current[SHAPE] = s->target[SHAPE];
        buildTable(s);
        changed = true;
    }
    // These three move the bounds, and the bounds in frames come from updateTiming(), so it has to
    // run as well.
    if (s->current[SKEW] != s->target[SKEW] || s->current[DUTY] != s->target[DUTY] ||
        s->current[SQUARE] != s->target[SQUARE]) {
        for (int i : {SKEW, DUTY, SQUARE})
            s->current[i] = s->target[i];
        buildBounds(s);
        timing = true;
    }
    // Phase is an event and not a level: setting the same value again still realigns the channels,
    // which a comparison with the current value would miss.
    if (s->phasePending) {
        s->phasePending = false;
        s->current[PHASE] = s->target[PHASE];
        offsets = true;
    }
    if (s->current[SPREAD] != s->target[SPREAD]) {
        s->current[SPREAD] = s->target[SPREAD];
        offsets = true;
    }
    if (timing)
        updateTiming(s);
    if (offsets)
        updateChannelOffsets(s);
    changed = changed || timing || offsets;
    // Stands after the settings have been taken over, so they stay current. When it returns true
    // the block ends here and the positions do not move.
    if (effect::passesUntouched(state, in, out, length, channels))
        return AUD_OK;
    const int count = std::min(channels, 16);
    for (int c = 0; c < count; ++c) {
        if (!changed) {
            evaluateSegment(s, c);
            continue;
        }
        // Glide to the changed curve over 128 frames.
        int next = s->position[c] + 128;
        if (next >= s->wholePeriod)
            next = 0;
        s->next[c] = next;
        // The ramp factor is 1/128, so the gain arrives after 128 frames: from 0.2 to a curve
        // value of 0.84 it moves 0.005 a frame and does not click.
        s->change[c] = s->ramp * (getGainAt(s, next) - s->gain[c]);
    }
    for (unsigned int i = 0; i < length; ++i) {
        const size_t at = static_cast<size_t>(i) * static_cast<size_t>(channels);
        for (int c = 0; c < channels; ++c) {
            // The state holds 16 channels; further ones pass through unchanged.
            if (c >= 16) {
                out[at + c] = in[at + c];
                continue;
            }
            // Frame 0 is left out because the loop above has just set up every channel for it.
            if (i > 0 && s->position[c] >= s->next[c])
                evaluateSegment(s, c);
            out[at + c] = s->gain[c] * in[at + c];
            s->gain[c] += s->change[c];
            if (++s->position[c] < s->wholePeriod)
                continue;
            // Whole-frame cycles; an extra frame now and then keeps the average period.
            if (c == 0) {
                // Channel 0 alone counts the fractions, so one cycle is not counted once per
                // channel. With a period of 100.25 frames every fourth wrap sets up one extra
                // frame per channel, which channels take as they wrap.
                s->accumulator += s->fraction;
                if (s->accumulator >= 1.0f) {
                    s->accumulator -= 1.0f;
                    s->extraFrames = channels;
                }
            }
            if (s->extraFrames > 0) {
                // Starting at -1 makes the coming cycle one frame longer.
                s->position[c] = -1;
                --s->extraFrames;
            } else {
                s->position[c] = 0;
            }
        }
    }
    return AUD_OK;
}

// An index out of range is ignored and still returns AUD_OK. A phase of 0 is stored but asks for
// no realignment, and it cancels a request still waiting.
AUD_RESULT DSPTremolo::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    if (index < 0 || index >= COUNT)
        return AUD_OK;
    s->target[index] = value;
    if (index == PHASE)
        s->phasePending = value > 0.0f;
    return AUD_OK;
}

// Returns the target, so a value reads back as soon as it is set, even before read() takes it
// over.
AUD_RESULT DSPTremolo::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    if (index >= 0 && index < COUNT)
        effect::parameterText(s->target[index], value, text);
    return AUD_OK;
}

}  // namespace AUD
