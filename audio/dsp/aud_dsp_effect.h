#ifndef AUD_DSP_EFFECT_H
#define AUD_DSP_EFFECT_H

// What every built-in effect shares: its state kept in the unit's own
// memory after the filter object, the description frame, the denormal guard
// and the per-channel walk under the speaker mask.

#include "audio/core/aud_global.h"
#include "audio/core/aud_mempool.h"
#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dspfilter.h"
#include "audio/dsp/aud_dspsystem.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace AUD {
namespace effect {

const unsigned int VERSION = 0x00010100;
const int MAX_CHANNELS = 16;

// The effect's own fields live right after the filter object, in the memory
// the registry sized from the description.
const size_t STATE_OFFSET = (sizeof(DSPFilter) + 15) & ~static_cast<size_t>(15);

template <class State> int unitSize()
{
    return static_cast<int>(STATE_OFFSET + sizeof(State));
}

template <class State> State* stateOf(AUD_DSP_STATE* state)
{
    return reinterpret_cast<State*>(reinterpret_cast<char*>(state->instance) + STATE_OFFSET);
}

// The memory is cleared at creation; this only starts the object's life.
template <class State> State* construct(AUD_DSP_STATE* state)
{
    return new (reinterpret_cast<char*>(state->instance) + STATE_OFFSET) State();
}

inline float outputRate(AUD_DSP_STATE* state)
{
    const DSPSystem* system = state->instance->getSystem();
    return static_cast<float>(system ? system->getOutputRate() : 48000);
}

inline void filterDescription(AUD_DSP_DESCRIPTION_EX* d, const char* name, int type, int size)
{
    std::memset(d, 0, sizeof(*d));
    std::strncpy(d->name, name, sizeof(d->name) - 1);
    d->version = VERSION;
    d->channels = 0;
    d->mCategory = AUD_DSP_CATEGORY_FILTER;
    d->mFormat = AUD_SOUND_FORMAT_PCMFLOAT;
    d->mType = type;
    d->mSize = size;
}

// Effects own no memory beyond the unit itself.
inline AUD_RESULT noMemory(AUD_DSP_STATE*, MemoryTracker*)
{
    return AUD_OK;
}

// The callbacks every filter effect has; Unit names them alike.
template <class Unit> void filterCallbacks(AUD_DSP_DESCRIPTION_EX* d, AUD_DSP_PARAMETERDESC* params, int count)
{
    d->numparameters = count;
    d->paramdesc = params;
    d->create = Unit::create;
    d->read = Unit::read;
    d->setparameter = Unit::setParameter;
    d->getparameter = Unit::getParameter;
    d->getmemoryused = noMemory;
}

// Effects with buffers of their own also free, clear and report them.
template <class Unit> void bufferedCallbacks(AUD_DSP_DESCRIPTION_EX* d, AUD_DSP_PARAMETERDESC* params, int count)
{
    filterCallbacks<Unit>(d, params, count);
    d->release = Unit::release;
    d->reset = Unit::reset;
    d->getmemoryused = Unit::getMemoryUsed;
}

inline void parameter(
    AUD_DSP_PARAMETERDESC* p, const char* name, const char* label, float min, float max, float value, const char* text)
{
    std::memset(p, 0, sizeof(*p));
    std::snprintf(p->name, sizeof(p->name), "%s", name);
    std::snprintf(p->label, sizeof(p->label), "%s", label);
    p->min = min;
    p->max = max;
    p->defaultval = value;
    p->description = text;
}

// Applies every default through the unit's own set-parameter path.
inline AUD_RESULT applyDefaults(AUD_DSP_STATE* state)
{
    const AUD_DSP_DESCRIPTION_EX& d = state->instance->getDescription();
    for (int i = 0; i < d.numparameters; ++i) {
        const AUD_RESULT result = state->instance->setParameter(i, d.paramdesc[i].defaultval);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

inline void parameterText(float value, float* out, char* text)
{
    *out = value;
    if (text)
        std::snprintf(text, 32, "%.02f", value);
}

inline unsigned int channelBits(int channels)
{
    return channels >= 16 ? 0xFFFFu : ((1u << channels) - 1u);
}

inline bool maskHasNone(const AUD_DSP_STATE* state, int channels)
{
    return (state->speakermask & channelBits(channels)) == 0;
}

inline void copyBlock(const float* in, float* out, unsigned int frames, int channels)
{
    if (in != out)
        std::memmove(out, in, sizeof(float) * frames * static_cast<size_t>(channels));
}

// A zeroed buffer starting on a 16-byte boundary inside its block.
template <class T> bool allocAligned(void** block, T** data, size_t bytes)
{
    *block = AUD_Calloc(static_cast<unsigned int>(bytes + 16));
    if (!*block) {
        *data = nullptr;
        return false;
    }
    const uintptr_t at = (reinterpret_cast<uintptr_t>(*block) + 15) & ~static_cast<uintptr_t>(15);
    *data = reinterpret_cast<T*>(at);
    return true;
}

template <class T> void freeBlock(void** block, T** data)
{
    if (*block)
        AUD_Free(*block);
    *block = nullptr;
    *data = nullptr;
}

// Clears the delay line of every channel whose mask bit changed since the
// last block; the ring is interleaved with `stride` channels.
template <class T>
void clearChangedChannels(
    unsigned short& lastMask, unsigned short mask, T* ring, size_t frames, int channels, int stride)
{
    if (lastMask == mask)
        return;
    const unsigned int changed = static_cast<unsigned int>(lastMask ^ mask);
    for (int c = 0; c < channels && c < stride && ring; ++c) {
        if (changed & (1u << c)) {
            for (size_t i = 0; i < frames; ++i)
                ring[i * static_cast<size_t>(stride) + static_cast<size_t>(c)] = 0;
        }
    }
    lastMask = mask;
}

// Blocks an effect leaves alone: no input (nothing is written) or no
// channel of the block in the mask (copied). True when the block is done.
inline bool passesUntouched(const AUD_DSP_STATE* state, const float* in, float* out, unsigned int frames, int channels)
{
    if (!in)
        return true;
    if (!maskHasNone(state, channels))
        return false;
    copyBlock(in, out, frames, channels);
    return true;
}

// The quarter-wave cosine table of the modulated effects: entry i is
// cos(i * pi / 16384), 8192 entries.
const int COSINE_ENTRIES = 8192;

inline void fillQuarterCosine(float* table)
{
    for (int i = 0; i < COSINE_ENTRIES; ++i)
        table[i] =
            static_cast<float>(std::cos(static_cast<double>(static_cast<float>(i) * 1.5707964f * 0.00012207031f)));
}

// cos(2 pi t) for t in cycles, from the table's four quadrants.
inline float cosineOf(const float* table, float cycles)
{
    const int h = std::abs(static_cast<int>(cycles * 32768.0f)) & 32767;
    switch (h >> 13) {
    case 0: return table[h];
    case 1: return -table[16383 - h];
    case 2: return -table[h - 16384];
    default: return table[32767 - h];
    }
}

// Alternating tiny offset: keeps recursive filters out of denormal numbers.
struct Guard {
    float value;
    void flip() { value = -value; }
};

// Runs f(channel, sample with guard) over the block: interleaved when every
// channel is masked in, else channel by channel, copying masked-out ones.
template <class F>
void channelFrame(
    const AUD_DSP_STATE* state, Guard& guard, const float* in, float* out, unsigned int frames, int channels, F f)
{
    const unsigned int bits = channelBits(channels);
    const bool all = (state->speakermask & bits) == bits;
    if (all && (channels == 1 || channels == 2 || channels == 6 || channels == 8)) {
        for (unsigned int i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] = f(c, in[i * channels + c], guard.value);
            guard.flip();
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        if (!(state->speakermask & (1u << c))) {
            for (unsigned int i = 0; i < frames; ++i)
                out[i * channels + c] = in[i * channels + c];
            continue;
        }
        for (unsigned int i = 0; i < frames; ++i) {
            out[i * channels + c] = f(c, in[i * channels + c], guard.value);
            guard.flip();
        }
    }
}

}  // namespace effect
}  // namespace AUD

#endif
