#ifndef AUD_DSP_EFFECT_H
#define AUD_DSP_EFFECT_H

// What every built-in effect shares: its state kept in the unit's own
// memory after the filter object, the description frame, the denormal guard
// and the per-channel walk under the speaker mask.

#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dspfilter.h"
#include "audio/dsp/aud_dspsystem.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace AUD
{
namespace effect
{

const unsigned int VERSION = 0x00010100;
const int MAX_CHANNELS = 16;

// The effect's own fields live right after the filter object, in the memory
// the registry sized from the description.
const size_t STATE_OFFSET = (sizeof(DSPFilter) + 15) & ~static_cast<size_t>(15);

template <class State>
int unitSize()
{
    return static_cast<int>(STATE_OFFSET + sizeof(State));
}

template <class State>
State *stateOf(AUD_DSP_STATE *state)
{
    return reinterpret_cast<State *>(reinterpret_cast<char *>(state->instance) + STATE_OFFSET);
}

// The memory is cleared at creation; this only starts the object's life.
template <class State>
State *construct(AUD_DSP_STATE *state)
{
    return new (reinterpret_cast<char *>(state->instance) + STATE_OFFSET) State();
}

inline float outputRate(AUD_DSP_STATE *state)
{
    const DSPSystem *system = state->instance->getSystem();
    return static_cast<float>(system ? system->getOutputRate() : 48000);
}

inline void filterDescription(AUD_DSP_DESCRIPTION_EX *d, const char *name, int type, int size)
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
inline AUD_RESULT noMemory(AUD_DSP_STATE *, MemoryTracker *)
{
    return AUD_OK;
}

// The callbacks every filter effect has; Unit names them alike.
template <class Unit>
void filterCallbacks(AUD_DSP_DESCRIPTION_EX *d, AUD_DSP_PARAMETERDESC *params, int count)
{
    d->numparameters = count;
    d->paramdesc = params;
    d->create = Unit::create;
    d->read = Unit::read;
    d->setparameter = Unit::setParameter;
    d->getparameter = Unit::getParameter;
    d->getmemoryused = noMemory;
}

inline void parameter(AUD_DSP_PARAMETERDESC *p, const char *name, const char *label, float min, float max,
                      float value, const char *text)
{
    std::memset(p, 0, sizeof(*p));
    std::strncpy(p->name, name, sizeof(p->name) - 1);
    std::strncpy(p->label, label, sizeof(p->label) - 1);
    p->min = min;
    p->max = max;
    p->defaultval = value;
    p->description = text;
}

// Applies every default through the unit's own set-parameter path.
inline AUD_RESULT applyDefaults(AUD_DSP_STATE *state)
{
    const AUD_DSP_DESCRIPTION_EX &d = state->instance->getDescription();
    for (int i = 0; i < d.numparameters; ++i)
    {
        const AUD_RESULT result = state->instance->setParameter(i, d.paramdesc[i].defaultval);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

inline void parameterText(float value, float *out, char *text)
{
    *out = value;
    if (text)
        std::snprintf(text, 32, "%.02f", value);
}

inline unsigned int channelBits(int channels)
{
    return channels >= 16 ? 0xFFFFu : ((1u << channels) - 1u);
}

inline bool maskHasNone(const AUD_DSP_STATE *state, int channels)
{
    return (state->speakermask & channelBits(channels)) == 0;
}

inline void copyBlock(const float *in, float *out, unsigned int frames, int channels)
{
    if (in != out)
        std::memmove(out, in, sizeof(float) * frames * static_cast<size_t>(channels));
}

// Alternating tiny offset: keeps recursive filters out of denormal numbers.
struct Guard
{
    float value;
    void flip() { value = -value; }
};

// Runs f(channel, sample with guard) over the block: interleaved when every
// channel is masked in, else channel by channel, copying masked-out ones.
template <class F>
void channelFrame(const AUD_DSP_STATE *state, Guard &guard, const float *in, float *out, unsigned int frames,
                  int channels, F f)
{
    const unsigned int bits = channelBits(channels);
    const bool all = (state->speakermask & bits) == bits;
    if (all && (channels == 1 || channels == 2 || channels == 6 || channels == 8))
    {
        for (unsigned int i = 0; i < frames; ++i)
        {
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] = f(c, in[i * channels + c], guard.value);
            guard.flip();
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        if (!(state->speakermask & (1u << c)))
        {
            for (unsigned int i = 0; i < frames; ++i)
                out[i * channels + c] = in[i * channels + c];
            continue;
        }
        for (unsigned int i = 0; i < frames; ++i)
        {
            out[i * channels + c] = f(c, in[i * channels + c], guard.value);
            guard.flip();
        }
    }
}

} // namespace effect
} // namespace AUD

#endif
