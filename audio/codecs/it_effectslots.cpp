#include "audio/codecs/it_codec.h"

#include <algorithm>
#include <cstring>

#include "audio/codecs/music_reader.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_dspsystem.h"
#include "audio/system/aud_systemi.h"

namespace AUD
{

namespace
{
const size_t MIDI_CONFIGURATION_BYTES = 4896;
const size_t PLUGIN_HEADER_BYTES = 128;
const size_t PARAMETERS_AT = 132;

struct EffectKind
{
    const char *name;
    size_t compared;
    unsigned int parameterBytes;
    int type;
};
const EffectKind KINDS[] = {{"Echo", 4, 24, 15}, {"Flanger", 7, 32, 7}, {"Chorus", 6, 32, 12}};

float floatAt(const uint8_t *p)
{
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t u32At(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

AUD_RESULT CodecIT::loadExtensions(const MusicBytes &file, size_t at, size_t messageAt, size_t instrumentTable,
                                   size_t sampleTable, size_t patternTable, int instruments, int samples, int patterns)
{
    // Chunks lie between the header tables and the first thing the tables name.
    const size_t firstInstrument = instruments ? file.le32(instrumentTable) : 0;
    const size_t firstSample = samples ? file.le32(sampleTable) : 0;
    const size_t firstPattern = patterns ? file.le32(patternTable) : 0;
    auto gate = [&](size_t p) {
        return (messageAt == 0 || p < messageAt) && (firstInstrument == 0 || p < firstInstrument) && p < firstSample &&
               p < firstPattern;
    };
    if (gate(at) && (mFlags & 0x80))
        at += MIDI_CONFIGURATION_BYTES;
    for (const char *name : {"PNAM", "CNAM"})
        if (gate(at) && file.matches(at, name, 4))
            at += 8 + size_t(file.le32(at + 4));
    while (gate(at) && file.has(at, 8))
    {
        const uint8_t *id = file.at(at);
        const size_t size = file.le32(at + 4);
        at += 8;
        if (std::memcmp(id, "CHFX", 4) == 0)
        {
            const size_t entries = std::min<size_t>(64, (size + 3) / 4);
            for (size_t i = 0; i < entries; ++i)
                mChannelEffect[i] = file.le32(at + 4 * i);
            at += 4 * entries;
        }
        else if (std::memcmp(id, "EQFX", 4) == 0)
            at += size;
        else if (id[0] == 'F' && id[1] == 'X' && id[2] >= '0' && id[3] >= '0')
        {
            const int slot = (id[2] - '0') * 10 + (id[3] - '0');
            if (slot < MAX_SLOTS && size >= PARAMETERS_AT && file.has(at, size))
            {
                const AUD_RESULT result = buildSlot(slot, file.at(at), size);
                if (result != AUD_OK)
                    return result;
            }
            at += size;
        }
        else
            break;
    }
    return AUD_OK;
}

AUD_RESULT CodecIT::buildSlot(int index, const uint8_t *payload, size_t size)
{
    if (!mSlots[index])
    {
        mSlots[index] = static_cast<ITEffectSlot *>(AUD_Calloc(sizeof(ITEffectSlot)));
        if (!mSlots[index])
            return AUD_ERR_MEMORY;
    }
    ITEffectSlot &slot = *mSlots[index];
    if (slot.unit)
        slot.unit->release(true);
    slot.unit = nullptr;
    std::memcpy(slot.header, payload, PLUGIN_HEADER_BYTES);
    const uint32_t routing = u32At(payload + 8);
    slot.wholeMix = (routing & 1) != 0;
    slot.bypassed = (routing & 2) != 0;
    slot.output = static_cast<int>(u32At(payload + 12) & 0x7F);
    const uint32_t length = u32At(payload + 128);
    const EffectKind *kind = nullptr;
    for (const EffectKind &k : KINDS)
        if (std::strncmp(reinterpret_cast<const char *>(payload + 64), k.name, k.compared) == 0 && length == k.parameterBytes)
            kind = &k;
    DSPSystem *system = mCodec ? mCodec->mSystem : nullptr;
    // Units come from the system; a song opened without one plays dry.
    if (!kind || length == 0 || length > size - PARAMETERS_AT || !system)
        return AUD_OK;
    float f[8] = {};
    for (unsigned int k = 0; k < length / 4 && k < 8; ++k)
        f[k] = floatAt(payload + PARAMETERS_AT + 4 * k);
    AUD_RESULT result = system->createDSPByType(kind->type, &slot.unit);
    if (result != AUD_OK)
        return result;
    struct Parameter
    {
        int index;
        float value;
    };
    Parameter echo[] = {{0, f[1] * 100}, {1, f[2] * 100}, {2, f[3] * 2000}, {3, f[4] * 2000}, {4, f[5]}};
    Parameter flange[] = {{0, 1 - f[1]}, {1, f[1]}, {2, f[4] * f[7] * 0.5f}, {3, f[3] * 10}};
    Parameter chorus[] = {{0, 1 - f[1]}, {1, f[1]}, {2, f[1]}, {3, 0}, {6, f[2]}, {4, f[7] * 20}, {5, f[3] * 10}};
    const Parameter *set = kind->type == 15 ? echo : kind->type == 7 ? flange : chorus;
    const size_t count = kind->type == 15 ? 5 : kind->type == 7 ? 4 : 7;
    for (size_t k = 0; k < count; ++k)
        if ((result = slot.unit->setParameter(set[k].index, set[k].value)) != AUD_OK)
            return result;
    mHasEffects = true;
    return AUD_OK;
}

AUD_RESULT CodecIT::prepareSlots()
{
    if (!mHasEffects)
        return AUD_OK;
    mScratch = static_cast<float *>(AUD_Calloc(sizeof(float) * MIX_FRAMES * 2));
    if (!mScratch)
        return AUD_ERR_MEMORY;
    int feeds[MAX_SLOTS], incoming[MAX_SLOTS] = {};
    for (int s = 0; s < MAX_SLOTS; ++s)
    {
        ITEffectSlot *slot = mSlots[s];
        feeds[s] = -1;
        if (!slot || !slot->unit || slot->wholeMix)
            continue;
        slot->buffer = static_cast<float *>(AUD_Calloc(sizeof(float) * MIX_FRAMES * 2));
        if (!slot->buffer)
            return AUD_ERR_MEMORY;
        const int k = slot->output;
        if (k != 0 && k != s && k < MAX_SLOTS && mSlots[k] && mSlots[k]->unit && !mSlots[k]->wholeMix)
            feeds[s] = k;
    }
    for (int s = 0; s < MAX_SLOTS; ++s)
        if (feeds[s] >= 0)
            ++incoming[feeds[s]];
    // A slot runs after every slot that feeds it; a ring feeds the mix.
    bool done[MAX_SLOTS] = {};
    mNumOrdered = 0;
    for (bool progress = true; progress;)
    {
        progress = false;
        for (int s = 0; s < MAX_SLOTS; ++s)
            if (!done[s] && mSlots[s] && mSlots[s]->buffer && incoming[s] == 0)
            {
                done[s] = progress = true;
                mSlotOrder[mNumOrdered++] = s;
                if (feeds[s] >= 0)
                    --incoming[feeds[s]];
            }
    }
    for (int s = 0; s < MAX_SLOTS; ++s)
        if (!done[s] && mSlots[s] && mSlots[s]->buffer)
        {
            mSlots[s]->output = 0;
            mSlotOrder[mNumOrdered++] = s;
        }
    return AUD_OK;
}

void CodecIT::releaseSlots()
{
    for (ITEffectSlot *&slot : mSlots)
    {
        if (!slot)
            continue;
        if (slot->unit)
            slot->unit->release(true);
        if (slot->buffer)
            AUD_Free(slot->buffer);
        AUD_Free(slot);
        slot = nullptr;
    }
    if (mScratch)
        AUD_Free(mScratch);
    mScratch = nullptr;
}

int CodecIT::busOf(const MusicVirtualChannel &v) const
{
    if (!mHasEffects)
        return -1;
    int slot = -1;
    if (instrumentMode() && v.instrument < mNumInstruments && (mInstruments[v.instrument].midiChannel & 0x80))
        slot = (mInstruments[v.instrument].midiChannel & 0x7F) - 1;
    const uint32_t entry = mChannelEffect[v.owner & 63];
    if (entry != 0 && entry <= MAX_SLOTS)
        slot = static_cast<int>(entry) - 1;
    if (slot < 0 || slot >= MAX_SLOTS || !mSlots[slot] || !mSlots[slot]->buffer)
        return -1;
    return slot;
}

void CodecIT::mixVoices(float *mix, unsigned int frames)
{
    if (!mHasEffects || !mScratch)
    {
        MusicSong::mixVoices(mix, frames);
        return;
    }
    const size_t bytes = sizeof(float) * frames * 2;
    std::memset(mix, 0, bytes);
    for (int k = 0; k < mNumOrdered; ++k)
        std::memset(mSlots[mSlotOrder[k]]->buffer, 0, bytes);
    for (int i = 0; i < mNumVoices * 2; ++i)
    {
        const int bus = mReals[i].bus();
        float *target = bus >= 0 && mSlots[bus] && mSlots[bus]->buffer ? mSlots[bus]->buffer : mix;
        mReals[i].mix(target, frames, mOutputRate);
    }
    auto run = [&](ITEffectSlot &slot, float *in) -> const float * {
        if (slot.bypassed)
            return in;
        const AUD_DSP_DESCRIPTION_EX &d = slot.unit->getDescription();
        // The unit is run outside the graph, on both speakers of the mix.
        AUD_DSP_STATE *state = slot.unit->getState();
        state->speakermask = 0x3;
        if (!d.read || d.read(state, in, mScratch, frames, 2, 2) != AUD_OK)
            return in;
        return mScratch;
    };
    for (int k = 0; k < mNumOrdered; ++k)
    {
        ITEffectSlot &slot = *mSlots[mSlotOrder[k]];
        const float *out = run(slot, slot.buffer);
        float *to = slot.output > 0 && mSlots[slot.output] && mSlots[slot.output]->buffer ? mSlots[slot.output]->buffer : mix;
        for (unsigned int i = 0; i < frames * 2; ++i)
            to[i] += out[i];
    }
    for (ITEffectSlot *slot : mSlots)
        if (slot && slot->unit && slot->wholeMix)
        {
            const float *out = run(*slot, mix);
            if (out != mix)
                std::memcpy(mix, out, bytes);
        }
}

} // namespace AUD
