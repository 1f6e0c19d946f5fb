/*
 * Mixes delayed copies of the sound back into it, using rings that outlive a single block. DSPEcho
 * has one interleaved 16-bit ring: setParameter writes targets and queues an update, update copies
 * them to the live fields and rebuilds the ring when needed, and read uses only the live fields.
 * DSPITEcho has a float ring for each of the first two channels and rebuilds it inside
 * setParameter, under the DSP lock. Both copy masked-out channels through and clear a channel's
 * delay line when its mask bit changes.
 */
#include "audio/dsp/aud_dsp_echo.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>

namespace AUD {

namespace {

// The descriptions handed out point into these tables, so they need static lifetime and are shared
// by all units of a kind.
AUD_DSP_PARAMETERDESC s_echoParams[5];
AUD_DSP_DESCRIPTION_EX s_echoDescription;
AUD_DSP_PARAMETERDESC s_itParams[5];
AUD_DSP_DESCRIPTION_EX s_itDescription;

const float FROM_SHORT = 3.0518509e-05f;  // 1 / 32767

int outputChannels(AUD_DSP_STATE* state)
{
    const DSPSystem* system = state->instance->getSystem();
    return system ? system->getOutputChannels() : 2;
}

// Multiplies before dividing, with both steps cut to whole numbers: 500 ms at 48000 Hz gives
// 24000000 / 1000 = 24000 frames, and 1 ms at 44100 Hz gives 44. The product has to fit an int;
// 5000 ms at 192000 Hz is 960000000 and does.
unsigned int framesOf(float ms, float rate)
{
    return static_cast<unsigned int>(static_cast<int>(ms * rate) / 1000);
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPEcho::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_echoDescription;
    effect::filterDescription(d, "AUD Echo", TYPE, effect::unitSize<State>());
    effect::parameter(
        &s_echoParams[0], "Delay", "ms", 1.0f, 5000.0f, 500.0f, "Echo delay in ms.  10  to 5000.  Default = 500.");
    effect::parameter(&s_echoParams[1], "Decay", "%", 0.0f, 1.0f, 0.5f,
        "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5.");
    effect::parameter(&s_echoParams[2], "Max channels", "channels", 0.0f, 16.0f, 0.0f,
        "Maximum channels supported.  0 to 16.  0 = same as aud's default output polyphony, 1 = mono, "
        "2 = stereo etc.  Default = 0.  It is suggested to leave at 0!");
    effect::parameter(&s_echoParams[3], "Drymix", "%", 0.0f, 1.0f, 1.0f,
        "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0.");
    effect::parameter(&s_echoParams[4], "Wetmix", "%", 0.0f, 1.0f, 1.0f,
        "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0.");
    effect::bufferedCallbacks<DSPEcho>(d, s_echoParams, 5);
    // Has to come after filterDescription, which zeroes the whole description; bufferedCallbacks
    // does not set this callback.
    d->update = update;
    return d;
}

AUD_RESULT DSPEcho::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    s->channels = 0;
    // Compared with the mask of the first read, so that read clears just the channels its mask
    // leaves out.
    s->lastMask = 0xFFFF;
    const AUD_RESULT result = effect::applyDefaults(state);
    if (result != AUD_OK)
        return result;
    // The live values are taken over at once, but the ring is left to update, which builds it when
    // it finds none. Until then read copies its input.
    s->channels = s->requestedChannels;
    s->delay = s->targetDelay;
    s->decay = s->targetDecay;
    s->dry = s->targetDry;
    s->wet = s->targetWet;
    return AUD_OK;
}

AUD_RESULT DSPEcho::release(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    // The block is what was allocated; ring is only an aligned address inside it. Both become
    // null, so a repeated release frees nothing twice.
    effect::freeBlock(&s->block, &s->ring);
    return AUD_OK;
}

AUD_RESULT DSPEcho::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    // The ring keeps its size and the settings stay; only the pending echoes are lost.
    s->position = 0;
    if (s->ring)
        std::memset(s->ring, 0, static_cast<size_t>(s->ringBytes));
    return AUD_OK;
}

// Runs on the mixer thread, so the ring never changes under a read.
AUD_RESULT DSPEcho::update(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    bool changed = false;
    if (s->channels != s->requestedChannels) {
        s->channels = s->requestedChannels;
        changed = true;
    }
    if (s->delay != s->targetDelay) {
        s->delay = s->targetDelay;
        changed = true;
    }
    // Levels do not affect the size of the ring, so they change without dropping the echoes in it.
    s->decay = s->targetDecay;
    s->dry = s->targetDry;
    s->wet = s->targetWet;
    // A missing ring forces a build even when nothing changed, which covers the first update and a
    // retry after a failed allocation.
    if (!changed && s->ring)
        return AUD_OK;
    s->delayLength = static_cast<int>(framesOf(s->delay, effect::outputRate(state)));
    effect::freeBlock(&s->block, &s->ring);
    // Two bytes per sample: 2 channels of 24000 frames take 96000 bytes.
    s->ringBytes = s->channels * s->delayLength * 2;
    // The new ring starts zeroed, so a change of delay or channel count cuts off the old echoes.
    // On failure ring stays null and read passes its input through.
    if (!effect::allocAligned(&s->block, &s->ring, static_cast<size_t>(s->ringBytes)))
        return AUD_ERR_MEMORY;
    // The old position could lie beyond the end of a shorter ring.
    s->position = 0;
    return AUD_OK;
}

AUD_RESULT DSPEcho::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    effect::clearChangedChannels(
        s->lastMask, state->speakermask, s->ring, static_cast<size_t>(s->delayLength), channels, std::max(channels, 1));
    // In these cases the sound passes unchanged and the ring position stands still, so echoes
    // already stored wait for the next processed block.
    if (s->channels < channels || !s->ring || s->delayLength <= 0 || effect::maskHasNone(state, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    const float dry = s->dry, wet = s->wet, decay = s->decay;
    unsigned int done = 0;
    while (done < length) {
        // Stops at the end of the ring so the inner loop needs no wrap test. With 24000 frames,
        // position 23500 and a block of 1024, the chunks are 500 and 524 frames. The position
        // stays below delayLength, so a chunk is never empty and the loop ends.
        const unsigned int chunk = std::min(length - done, static_cast<unsigned int>(s->delayLength) - s->position);
        for (unsigned int i = 0; i < chunk; ++i) {
            // The stride is the channel count of the block, so a ring built for more channels is
            // used only in part.
            short* ring = s->ring + static_cast<size_t>(s->position + i) * static_cast<size_t>(channels);
            const size_t at = static_cast<size_t>(done + i) * static_cast<size_t>(channels);
            for (int c = 0; c < channels; ++c) {
                // Fetched before out is written, which keeps the result right when in and out are
                // the same buffer.
                const float x = in[at + c];
                if (!(state->speakermask & (1u << c))) {
                    out[at + c] = x;
                    continue;
                }
                const float e = ring[c] * FROM_SHORT;
                out[at + c] = x * dry + e * wet;
                // Decay acts on what goes back into the ring, not on the first echo. With decay
                // 0.5 and wet 1, a lone sample of 0.5 returns as about 0.5, then 0.25, then 0.125.
                const float v = x + e * decay;
                // Input and echo can add up beyond full scale, above all with decay near 1;
                // without the clamp the conversion to short would overflow.
                ring[c] = v > 1.0f ? static_cast<short>(32767)
                                   : (v < -1.0f ? static_cast<short>(-32768) : static_cast<short>(v * 32767.0f));
            }
        }
        done += chunk;
        s->position += chunk;
        if (s->position >= static_cast<unsigned int>(s->delayLength))
            s->position = 0;
    }
    return AUD_OK;
}

AUD_RESULT DSPEcho::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    s->requestedChannels = outputChannels(state);
    switch (index) {
    case 0: s->targetDelay = value; break;
    case 1: s->targetDecay = value; break;
    case 2:
        s->maxChannels = static_cast<int>(value);
        // Zero keeps the output channel count fetched above.
        if (s->maxChannels != 0)
            s->requestedChannels = s->maxChannels;
        break;
    case 3: s->targetDry = value; break;
    case 4: s->targetWet = value; break;
    // An unknown index leaves before the request, so it causes no update.
    default: return AUD_OK;
    }
    // Only targets have changed so far; the ring belongs to the mixer thread, so the rest is left
    // to update.
    DSPSystem* system = state->instance->getSystem();
    if (system)
        system->queueRequest(DSP_REQUEST_UPDATE, state->instance, nullptr, nullptr, 0);
    return AUD_OK;
}

AUD_RESULT DSPEcho::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    // Reports targets rather than live values, so a caller reads back what it has just set even
    // before update has run.
    State* s = effect::stateOf<State>(state);
    switch (index) {
    case 0: effect::parameterText(s->targetDelay, value, text); break;
    case 1:
        *value = s->targetDecay;
        // The text is in percent while the value keeps its 0 to 1 range: 0.5 reads "50.0".
        std::snprintf(text, 32, "%.1f", s->targetDecay * 100.0f);
        break;
    case 2:
        *value = static_cast<float>(s->maxChannels);
        std::snprintf(text, 32, "%d", s->maxChannels);
        break;
    case 3:
    case 4:
        *value = index == 3 ? s->targetDry : s->targetWet;
        std::snprintf(text, 32, "%.1f", *value * 100.0f);
        break;
    default: break;
    }
    return AUD_OK;
}

AUD_RESULT DSPEcho::getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker)
{
    State* s = effect::stateOf<State>(state);
    // The extra 16 bytes are the alignment room that allocAligned adds.
    if (s->ring)
        MemoryTracker::add(tracker, 0, DSP_MEMORY_UNITS, static_cast<unsigned int>(s->ringBytes + 16));
    return AUD_OK;
}

AUD_DSP_DESCRIPTION_EX* DSPITEcho::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_itDescription;
    effect::filterDescription(d, "AUD IT Echo", TYPE, effect::unitSize<State>());
    effect::parameter(&s_itParams[0], "WetDryMix", "", 0.0f, 100.0f, 50.0f,
        "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 "
        "through 100.0 (all wet). The default value is 50.");
    effect::parameter(&s_itParams[1], "Feedback", "%", 0.0f, 100.0f, 50.0f,
        "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default "
        "value is 50.");
    effect::parameter(&s_itParams[2], "LeftDelay", "ms", 1.0f, 2000.0f, 500.0f,
        "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default "
        "value is 500 ms.");
    effect::parameter(&s_itParams[3], "RightDelay", "ms", 1.0f, 2000.0f, 500.0f,
        "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default "
        "value is 500 ms.");
    effect::parameter(&s_itParams[4], "PanDelay", "", 0.0f, 1.0f, 0.0f,
        "Value that specifies whether to swap left and right delays with each successive echo. The "
        "default value is zero, meaning no swap. Possible values are defined as 0.0 (equivalent to "
        "FALSE) and 1.0 (equivalent to TRUE).");
    effect::bufferedCallbacks<DSPITEcho>(d, s_itParams, 5);
    return d;
}

AUD_RESULT DSPITEcho::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    s->lastMask = 0xFFFF;
    // The first default already builds both sides, as neither has a block. The delays are still 0
    // then, so these are empty rings; defaults 2 and 3 replace them with full ones.
    return effect::applyDefaults(state);
}

AUD_RESULT DSPITEcho::release(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    for (int side = 0; side < 2; ++side)
        effect::freeBlock(&s->block[side], &s->ring[side]);
    return AUD_OK;
}

AUD_RESULT DSPITEcho::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    for (int side = 0; side < 2; ++side) {
        // Both sides go back to frame 0 together. No lock is taken here, so setParameter can call
        // this while holding it.
        s->position[side] = 0;
        if (s->ring[side])
            std::memset(s->ring[side], 0, static_cast<size_t>(s->ringBytes[side]));
    }
    return AUD_OK;
}

AUD_RESULT DSPITEcho::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    const int sides = std::min(channels, 2);
    // A side that was switched off or on starts with a silent line, instead of replaying sound
    // from before the switch.
    const unsigned int changed = static_cast<unsigned int>(s->lastMask ^ state->speakermask);
    for (int c = 0; c < sides; ++c) {
        if ((changed & (1u << c)) && s->ring[c])
            std::memset(s->ring[c], 0, static_cast<size_t>(s->ringBytes[c]));
    }
    // Stored ahead of the early return below, or a change seen there would clear the rings again
    // on the next block.
    s->lastMask = state->speakermask;
    if (effect::maskHasNone(state, sides)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    // Channels from the third on have no ring. The whole block is copied first and the loop then
    // overwrites the first two.
    if (channels > 2)
        effect::copyBlock(in, out, length, channels);
    const float wet = s->wet, feedback = s->feedback;
    for (int c = 0; c < sides; ++c) {
        if (!(state->speakermask & (1u << c)) || !s->ring[c] || s->length[c] == 0) {
            for (unsigned int i = 0; i < length; ++i)
                out[i * channels + c] = in[i * channels + c];
            continue;
        }
        float* ring = s->ring[c];
        // A reference, so the position carries over to the next block.
        unsigned int& position = s->position[c];
        for (unsigned int i = 0; i < length; ++i) {
            const float x = in[i * channels + c];
            const float d = ring[position];
            // A crossfade, unlike the separate dry and wet levels of DSPEcho. With wet and
            // feedback at 0.5, a lone sample of 1 gives 0.5 at once, 0.5 after one delay and 0.25
            // after two.
            out[i * channels + c] = wet * d + (1.0f - wet) * x;
            // Stored as float, so sums above full scale are kept without clamping.
            ring[position] = x + feedback * d;
            if (++position >= s->length[c])
                position = 0;
        }
    }
    return AUD_OK;
}

AUD_RESULT DSPITEcho::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    DSPSystem* system = state->instance->getSystem();
    // Reallocation must not overlap a read.
    if (system)
        system->lockDSP();
    s->outputRate = static_cast<int>(effect::outputRate(state));
    // Compared with the values after the switch to find which side needs a new ring; setting the
    // same delay again keeps its echoes.
    const float before[2] = {s->leftDelay, s->rightDelay};
    switch (index) {
    case 0: s->wet = value / 100.0f; break;
    case 1: s->feedback = value / 100.0f; break;
    case 2: s->leftDelay = value; break;
    case 3: s->rightDelay = value; break;
    case 4: s->pan = value >= 0.5f; break;
    default: break;
    }
    const float now[2] = {s->leftDelay, s->rightDelay};
    bool reallocated = false;
    for (int side = 0; side < 2; ++side) {
        if (now[side] == before[side] && s->block[side])
            continue;
        // 500 ms at 48000 Hz makes 24000 frames, or 96000 bytes of float.
        s->length[side] = framesOf(now[side], static_cast<float>(s->outputRate));
        effect::freeBlock(&s->block[side], &s->ring[side]);
        s->ringBytes[side] = static_cast<int>(s->length[side] * 4);
        // An empty ring still gets a block, so the side counts as allocated.
        s->block[side] = AUD_Calloc(static_cast<unsigned int>(std::max(s->ringBytes[side], 4)));
        // The ring is null as well by now, so read copies this side's input, and the next set call
        // tries again. The lock has to be given back on this way out too.
        if (!s->block[side]) {
            if (system)
                system->unlockDSP();
            return AUD_ERR_MEMORY;
        }
        s->ring[side] = static_cast<float*>(s->block[side]);
        reallocated = true;
    }
    // One new ring restarts both sides: moving the left delay also silences the right echo.
    if (reallocated)
        reset(state);
    if (system)
        system->unlockDSP();
    return AUD_OK;
}

AUD_RESULT DSPITEcho::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    switch (index) {
    case 0:
    case 1:
        *value = (index == 0 ? s->wet : s->feedback) * 100.0f;
        std::snprintf(text, 32, "%.1f", *value);
        break;
    case 2: effect::parameterText(s->leftDelay, value, text); break;
    case 3: effect::parameterText(s->rightDelay, value, text); break;
    case 4:
        *value = s->pan ? 1.0f : 0.0f;
        std::snprintf(text, 32, "%s", s->pan ? "on" : "off");
        break;
    default: break;
    }
    return AUD_OK;
}

AUD_RESULT DSPITEcho::getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker)
{
    State* s = effect::stateOf<State>(state);
    for (int side = 0; side < 2; ++side) {
        if (s->ring[side])
            MemoryTracker::add(tracker, 0, DSP_MEMORY_UNITS, static_cast<unsigned int>(s->ringBytes[side]));
    }
    return AUD_OK;
}

}  // namespace AUD
