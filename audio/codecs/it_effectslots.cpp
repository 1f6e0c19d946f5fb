/*
 * Reads the optional chunks behind the header tables of an IT module and turns effect chunks into
 * DSP units for voices to play through. loadExtensions walks the chunks and gives each usable FX
 * chunk to buildSlot, which fills an entry of mSlots. buildOutputUnits later creates the mixdown
 * and the target and links the slot units to them, so the slots have to be filled first. During
 * play groupOf picks the channel group, and so the effect, for a voice.
 */
#include "audio/codecs/it_codec.h"

#include <algorithm>
#include <cstring>

#include "audio/channels/aud_channelgroupi.h"
#include "audio/codecs/music_reader.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_dspsystem.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

namespace {
const size_t MIDI_CONFIGURATION_BYTES = 4896;
const size_t PLUGIN_HEADER_BYTES = 128;
const size_t PARAMETERS_AT = 132;

// A plugin is recognised when the first compared characters of its name match and its parameter
// block is exactly parameterBytes long. The type also selects the parameter table in buildSlot,
// where anything but 15 or 7 gets the chorus table, so a new kind needs its own table there.
struct EffectKind {
    const char* name;
    size_t compared;
    unsigned int parameterBytes;
    int type;
};
const EffectKind KINDS[] = {{"Echo", 4, 24, 15}, {"Flanger", 7, 32, 7}, {"Chorus", 6, 32, 12}};

// Assembles little-endian bytes, so alignment does not matter: 00 00 80 3F gives 1.0.
float floatAt(const uint8_t* p)
{
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t u32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

// Needs mFlags set beforehand, as bit 0x80 tells whether a fixed-size block comes first. An
// unknown chunk id ends the walk without an error; errors come only from buildSlot.
AUD_RESULT CodecIT::loadExtensions(const MusicBytes& file, size_t at, size_t messageAt, size_t instrumentTable,
    size_t sampleTable, size_t patternTable, int instruments, int samples, int patterns)
{
    // Chunks lie between the header tables and the first thing the tables name.
    const size_t firstInstrument = instruments ? file.le32(instrumentTable) : 0;
    const size_t firstSample = samples ? file.le32(sampleTable) : 0;
    const size_t firstPattern = patterns ? file.le32(patternTable) : 0;
    // An offset passes while it lies before the first item of each kind; a messageAt or
    // firstInstrument of 0 sets no limit.
    auto gate = [&](size_t p) {
        return (messageAt == 0 || p < messageAt) && (firstInstrument == 0 || p < firstInstrument) && p < firstSample &&
            p < firstPattern;
    };
    if (gate(at) && (mFlags & 0x80))
        at += MIDI_CONFIGURATION_BYTES;
    // Both chunks are optional but are looked for in this order. The step covers id, length field
    // and payload, so a length of 40 moves at by 48.
    for (const char* name : {"PNAM", "CNAM"})
        if (gate(at) && file.matches(at, name, 4))
            at += 8 + size_t(file.le32(at + 4));
    while (gate(at) && file.has(at, 8)) {
        const uint8_t* id = file.at(at);
        const size_t size = file.le32(at + 4);
        at += 8;
        if (std::memcmp(id, "CHFX", 4) == 0) {
            // The size is rounded up to whole entries, so 10 bytes count as 3, and the cap leaves
            // one entry per channel. groupOf reads the entries as slot numbers counted from 1.
            const size_t entries = std::min<size_t>(64, (size + 3) / 4);
            for (size_t i = 0; i < entries; ++i)
                mChannelEffect[i] = file.le32(at + 4 * i);
            at += 4 * entries;
        } else if (std::memcmp(id, "EQFX", 4) == 0)
            at += size;
        else if (id[0] == 'F' && id[1] == 'X' && id[2] >= '0' && id[3] >= '0') {
            const int slot = (id[2] - '0') * 10 + (id[3] - '0');
            // buildSlot relies on these checks: it reads the first PARAMETERS_AT bytes unasked and
            // subtracts PARAMETERS_AT from the unsigned size. The id "FX12" stands for slot 12.
            if (slot < MAX_SLOTS && size >= PARAMETERS_AT && file.has(at, size)) {
                const AUD_RESULT result = buildSlot(slot, file.at(at), size);
                if (result != AUD_OK)
                    return result;
            }
            at += size;
        } else
            break;
    }
    return AUD_OK;
}

// An unknown plugin is no error: the slot is kept with a null unit. If setting a parameter fails,
// the unit stays in the slot, where releaseSlots finds it. A second chunk for the same slot
// replaces the first one's unit.
AUD_RESULT CodecIT::buildSlot(int index, const uint8_t* payload, size_t size)
{
    if (!mSlots[index]) {
        mSlots[index] = static_cast<ITEffectSlot*>(AUD_Calloc(sizeof(ITEffectSlot)));
        if (!mSlots[index])
            return AUD_ERR_MEMORY;
    }
    ITEffectSlot& slot = *mSlots[index];
    if (slot.unit)
        slot.unit->release(true);
    slot.unit = nullptr;
    std::memcpy(slot.header, payload, PLUGIN_HEADER_BYTES);
    const uint32_t routing = u32At(payload + 8);
    slot.wholeMix = (routing & 1) != 0;
    slot.bypassed = (routing & 2) != 0;
    slot.output = static_cast<int>(u32At(payload + 12) & 0x7F);
    const uint32_t length = u32At(payload + 128);
    const EffectKind* kind = nullptr;
    for (const EffectKind& k : KINDS)
        if (std::strncmp(reinterpret_cast<const char*>(payload + 64), k.name, k.compared) == 0 &&
            length == k.parameterBytes)
            kind = &k;
    DSPSystem* system = mSystem;
    if (!kind || length == 0 || length > size - PARAMETERS_AT || !system)
        return AUD_OK;
    float f[8] = {};
    for (unsigned int k = 0; k < length / 4 && k < 8; ++k)
        f[k] = floatAt(payload + PARAMETERS_AT + 4 * k);
    AUD_RESULT result = system->createDSPByType(kind->type, &slot.unit);
    if (result != AUD_OK)
        return result;
    struct Parameter {
        int index;
        float value;
    };
    Parameter echo[] = {{0, f[1] * 100}, {1, f[2] * 100}, {2, f[3] * 2000}, {3, f[4] * 2000}, {4, f[5]}};
    // Parameters 0 and 1 add up to 1: an f[1] of 0.25 gives 0.75 and 0.25.
    Parameter flange[] = {{0, 1 - f[1]}, {1, f[1]}, {2, f[4] * f[7] * 0.5f}, {3, f[3] * 10}};
    Parameter chorus[] = {{0, 1 - f[1]}, {1, f[1]}, {2, f[1]}, {3, 0}, {6, f[2]}, {4, f[7] * 20}, {5, f[3] * 10}};
    const Parameter* set = kind->type == 15 ? echo : kind->type == 7 ? flange : chorus;
    const size_t count = kind->type == 15 ? 5 : kind->type == 7 ? 4 : 7;
    for (size_t k = 0; k < count; ++k)
        if ((result = slot.unit->setParameter(set[k].index, set[k].value)) != AUD_OK)
            return result;
    return AUD_OK;
}

AUD_RESULT CodecIT::buildOutputUnits()
{
    // The read pulls the mixdown unit; the real channels mix into the target below it.
    AUD_RESULT result =
        createUnit("AUD IT final mixdown unit", AUD_DSP_CATEGORY_SOUNDCARD, 2, mWaveFormat.format, &mReadUnit);
    if (result != AUD_OK)
        return result;
    DSPI* mixdown = mReadUnit;
    if ((result = createUnit(targetUnitName(), AUD_DSP_CATEGORY_FILTER, 0, AUD_SOUND_FORMAT_PCMFLOAT, &mTarget)) !=
        AUD_OK)
        return result;
    DSPI* target = mTarget;
    if ((result = mixdown->addInput(target, nullptr)) != AUD_OK)
        return result;
    mPullBoth = true;

    for (int s = 0; s < MAX_SLOTS; ++s) {
        ITEffectSlot* slot = mSlots[s];
        if (!slot)
            continue;
        // Voices routed to a slot play in its group, whose mix target is the slot's unit.
        if ((result = ChannelGroupI::create(mSystem, nullptr, false, false, &slot->group)) != AUD_OK)
            return result;
        slot->group->setTargetUnit(slot->unit);
        DSPI* unit = slot->unit;
        if (!unit)
            continue;
        unit->mDefaultFrequency = static_cast<float>(mOutputRate);
        if (slot->wholeMix) {
            // Whole-mix effects chain between the target and the mixdown, in slot order.
            DSPI* below = nullptr;
            // The mixdown has a single input here, the end of the chain so far. With whole-mix
            // slots 2 and 5 the target feeds 2, 2 feeds 5 and 5 feeds the mixdown.
            if ((result = mixdown->getInput(0, &below, nullptr, true)) != AUD_OK ||
                (result = mixdown->disconnectFrom(below)) != AUD_OK ||
                (result = mixdown->addInput(unit, nullptr)) != AUD_OK ||
                (result = unit->addInput(below, nullptr)) != AUD_OK)
                return result;
        } else {
            const int k = slot->output;
            // A slot naming itself or an empty slot feeds the target.
            DSPI* into = k != 0 && k != s && k < MAX_SLOTS && mSlots[k] && mSlots[k]->unit ? mSlots[k]->unit : target;
            if ((result = into->addInput(unit, nullptr)) != AUD_OK)
                return result;
        }
        unit->setFlag(DSP_FLAG_ACTIVE);
        if (slot->bypassed)
            unit->setFlag(DSP_FLAG_BYPASS);
    }
    return mSystem->flushDSPConnectionRequests(true);
}

void CodecIT::releaseOutputUnits()
{
    if (mReadUnit)
        mReadUnit->release(true);
    if (mTarget)
        mTarget->release(true);
    mReadUnit = mTarget = nullptr;
    releaseSlots();
}

void CodecIT::resetSlots()
{
    for (ITEffectSlot* slot : mSlots)
        if (slot && slot->unit)
            slot->unit->reset();
}

void CodecIT::releaseSlots()
{
    // Taken by reference so that the entry itself is cleared and a second call, such as the
    // destructor's, skips it. The group goes first because its mix target is the unit.
    for (ITEffectSlot*& slot : mSlots) {
        if (!slot)
            continue;
        if (slot->group)
            slot->group->release(false);
        if (slot->unit)
            slot->unit->release(true);
        AUD_Free(slot);
        slot = nullptr;
    }
}

// The instrument is asked first: a midiChannel of 0x83 gives slot 2. A channel entry from 1 to
// MAX_SLOTS then overrides it. Null means the voice has no slot group; whole-mix slots return null
// too, since their effect already works on the complete mix.
ChannelGroupI* CodecIT::groupOf(const MusicVirtualChannel& v) const
{
    int slot = -1;
    if (instrumentMode() && v.instrument < mNumInstruments && (mInstruments[v.instrument].midiChannel & 0x80))
        slot = (mInstruments[v.instrument].midiChannel & 0x7F) - 1;
    const uint32_t entry = mChannelEffect[v.owner & 63];
    if (entry != 0 && entry <= MAX_SLOTS)
        slot = static_cast<int>(entry) - 1;
    if (slot < 0 || slot >= MAX_SLOTS || !mSlots[slot] || mSlots[slot]->wholeMix)
        return nullptr;
    return mSlots[slot]->group;
}

}  // namespace AUD
