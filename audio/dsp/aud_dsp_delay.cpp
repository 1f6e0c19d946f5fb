/*
 * Delays each channel by its own time through one interleaved float ring that all channels share.
 * Parameter changes only store targets; read adopts them at the start of a block, where it may
 * rebuild the ring and move the read positions before it touches samples. The ring has one write
 * position and a read position per channel, and the gap between the two, modulo the ring length,
 * is that channel's delay in frames.
 */
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_echo.h"
#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>

namespace AUD {

namespace {

AUD_DSP_PARAMETERDESC s_params[17];
char s_names[16][16];
// A parameter record holds its description as a pointer, so these texts need static storage to
// outlive getDescriptionEx.
char s_texts[16][64];
AUD_DSP_DESCRIPTION_EX s_description;

// Adding 0.5 before the cast rounds non-negative values to the nearest frame: 15 ms at 44100 Hz is
// 661.5 frames and gives 662.
int roundedFrames(float rate, float ms)
{
    return static_cast<int>(rate * ms / 1000.0f + 0.5f);
}

// Every read position restarts relative to a write position of 0.
void restartReads(DSPDelay::State* s)
{
    s->writePosition = 0;
    // With a ring of 481 frames, a delay of 480 starts at 1, which is 480 frames behind 0 once
    // wrapped. A delay of 0 is handled apart because 481 - 0 would lie one past the end.
    for (int j = 0; j < effect::MAX_CHANNELS; ++j)
        s->readPosition[j] = s->frames[j] != 0 ? s->ringLength - static_cast<unsigned int>(s->frames[j]) : 0;
    if (s->ring)
        std::memset(s->ring, 0, static_cast<size_t>(s->ringBytes));
}

AUD_RESULT allocateRing(DSPDelay::State* s, float rate, int channels)
{
    // The extra frame keeps the longest delay distinct from none. At 48000 Hz, 10 ms needs 480
    // frames; in a ring of just 480 that delay would land on the frame being written.
    s->ringLength = static_cast<unsigned int>(roundedFrames(rate, s->maxDelay)) + 1;
    effect::freeBlock(&s->block, &s->ring);
    s->ringBytes = static_cast<int>(s->ringLength) * channels * 4;
    return effect::allocAligned(&s->block, &s->ring, static_cast<size_t>(s->ringBytes)) ? AUD_OK : AUD_ERR_MEMORY;
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPDelay::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_description;
    effect::filterDescription(d, "AUD Delay", TYPE, effect::unitSize<State>());
    for (int j = 0; j < 16; ++j) {
        std::snprintf(s_names[j], sizeof(s_names[j]), "Delay ch%d", j & 15);
        std::snprintf(s_texts[j], sizeof(s_texts[j]), "Channel #%d delay in ms.  0  to 10000.  Default = 0.", j);
        effect::parameter(&s_params[j], s_names[j], "ms", 0.0f, 10000.0f, 0.0f, s_texts[j]);
    }
    effect::parameter(
        &s_params[16], "Max delay", "ms", 1.0f, 10000.0f, 10.0f, "Maximum delay in ms.  1  to 10000.  Default = 10.");
    effect::bufferedCallbacks<DSPDelay>(d, s_params, 17);
    return d;
}

AUD_RESULT DSPDelay::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    s->lastMask = 0xFFFF;
    AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    const DSPSystem* system = state->instance->getSystem();
    const float rate = effect::outputRate(state);
    // Set before the loop and the allocation, since it caps every delay and sizes the ring.
    s->maxDelay = s->targetMaxDelay;
    s->channels = system ? system->getOutputChannels() : 2;
    for (int j = 0; j < effect::MAX_CHANNELS; ++j) {
        s->delay[j] = std::min(s->targetDelay[j], s->maxDelay);
        s->frames[j] = roundedFrames(rate, s->delay[j]);
    }
    result = allocateRing(s, rate, s->channels);
    if (result != AUD_OK)
        return result;
    restartReads(s);
    return AUD_OK;
}

AUD_RESULT DSPDelay::release(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    effect::freeBlock(&s->block, &s->ring);
    return AUD_OK;
}

AUD_RESULT DSPDelay::reset(AUD_DSP_STATE* state)
{
    restartReads(effect::stateOf<State>(state));
    return AUD_OK;
}

AUD_RESULT DSPDelay::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    const float rate = effect::outputRate(state);
    bool reallocate = !s->ring;
    // Frames are interleaved, so a new channel count changes the stride and makes the old ring
    // contents unusable.
    if (channels != s->channels) {
        s->channels = channels;
        reallocate = true;
    }
    if (s->maxDelay != s->targetMaxDelay) {
        s->maxDelay = s->targetMaxDelay;
        reallocate = true;
    }
    if (reallocate && allocateRing(s, rate, channels) != AUD_OK)
        return AUD_ERR_MEMORY;
    for (int j = 0; j < channels && j < effect::MAX_CHANNELS; ++j) {
        // An unchanged target still needs work if the maximum has dropped below it. With the
        // maximum cut from 100 to 10, a 50 ms target is overwritten with 10, so getParameter then
        // reports 10 and raising the maximum later does not bring 50 back.
        if (s->targetDelay[j] == s->delay[j] && s->delay[j] <= s->maxDelay)
            continue;
        if (s->targetDelay[j] > s->maxDelay)
            s->targetDelay[j] = s->maxDelay;
        s->delay[j] = s->targetDelay[j];
        s->frames[j] = roundedFrames(rate, s->delay[j]);
        // Computed signed so that a wrap shows as a negative: write position 100 minus 480 is
        // -380, and adding 481 gives 101.
        const int at = static_cast<int>(s->writePosition) - s->frames[j];
        s->readPosition[j] = static_cast<unsigned int>(at < 0 ? at + static_cast<int>(s->ringLength) : at);
    }
    // Must follow the loop, as it needs the new frame counts. It also replaces positions just
    // derived from a write position that may not fit the new ring.
    if (reallocate)
        restartReads(s);
    effect::clearChangedChannels(s->lastMask, state->speakermask, s->ring, s->ringLength, channels, channels);
    if (!s->ring || effect::maskHasNone(state, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    const size_t stride = static_cast<size_t>(channels);
    for (unsigned int i = 0; i < length; ++i) {
        float* row = s->ring + s->writePosition * stride;
        // The whole input frame is stored before any output, so a delay of 0 returns the current
        // sample and in may equal out.
        for (int c = 0; c < channels; ++c)
            row[c] = in[i * stride + c];
        for (int c = 0; c < channels; ++c) {
            unsigned int& read = s->readPosition[std::min(c, effect::MAX_CHANNELS - 1)];
            out[i * stride + c] = s->ring[read * stride + c];
            if (++read >= s->ringLength)
                read = 0;
        }
        if (++s->writePosition >= s->ringLength)
            s->writePosition = 0;
    }
    return AUD_OK;
}

AUD_RESULT DSPDelay::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    if (index >= 0 && index < 16)
        s->targetDelay[index] = value;
    else if (index == 16)
        s->targetMaxDelay = value;
    return AUD_OK;
}

AUD_RESULT DSPDelay::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    if (index >= 0 && index < 16)
        effect::parameterText(s->targetDelay[index], value, text);
    else if (index == 16)
        effect::parameterText(s->targetMaxDelay, value, text);
    return AUD_OK;
}

AUD_RESULT DSPDelay::getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker)
{
    State* s = effect::stateOf<State>(state);
    if (s->ring)
        MemoryTracker::add(tracker, 0, DSP_MEMORY_UNITS, static_cast<unsigned int>(s->ringBytes + 16));
    return AUD_OK;
}

}  // namespace AUD
