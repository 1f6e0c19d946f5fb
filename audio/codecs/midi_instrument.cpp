/*
 * Resolves a bank, program and note to a wave in two steps: the first instrument matching bank and
 * program, then its first region whose key range holds the note. Tuning and level come from the
 * region's own wave sample if it has one, otherwise from that of the linked pool wave. The result
 * keeps pointers into the bank, so it must not outlive the bank's data.
 */
#include "audio/codecs/midi_instrument.h"

#include <cmath>

#include "audio/codecs/dls_codec.h"

namespace AUD {

float MidiNoteSound::attenuationGain() const
{
    // 13107200 is 200 * 65536: -3932160 stands for -60 centibels, or -6 dB, and gives 10^-0.3,
    // about 0.5. Zero gives 1.
    return std::pow(10.0f, static_cast<float>(attenuation) / 13107200.0f);
}

AUD_RESULT midiFindSound(const CodecDLS& bank, uint32_t bankNumber, uint32_t program, int note, MidiNoteSound* out)
{
    *out = MidiNoteSound {};
    out->wave = -1;
    const CodecDLSInstrument* instrument = nullptr;
    for (int i = 0; i < bank.mNumInstruments && !instrument; i++)
        if (bank.mInstruments[i].bank == bankNumber && bank.mInstruments[i].program == program)
            instrument = &bank.mInstruments[i];
    if (!instrument)
        return AUD_OK;
    const CodecDLSRegion* region = nullptr;
    for (uint32_t r = 0; instrument->regions && r < instrument->numRegions && !region; r++) {
        const CodecDLSRegion& candidate = instrument->regions[r];
        if (candidate.keyLow <= note && note <= candidate.keyHigh)
            region = &candidate;
    }
    if (!region)
        return AUD_ERR_FILE_BAD;
    const bool linked = region->tableIndex < static_cast<uint32_t>(bank.mNumWaves);
    const CodecDLSWaveSample* ws = nullptr;
    if (region->waveSample.size)
        ws = &region->waveSample;
    else if (linked)
        ws = &bank.mWaves[region->tableIndex].waveSample;
    out->unityNote = ws ? ws->unityNote : 60;
    out->fineTune = ws ? ws->fineTune : 0;
    out->attenuation = ws ? ws->attenuation : 0;
    out->keyGroup = region->keyGroup;
    out->numConnections = region->numConnections;
    out->connections = region->connections;
    // A link outside the pool plays nothing rather than another wave.
    if (!linked)
        return AUD_ERR_FILE_BAD;
    out->instrument = instrument;
    out->wave = static_cast<int>(region->tableIndex);
    // Blocks of the instrument replace those of the region; they are not merged.
    if (instrument->numConnections && instrument->connections) {
        out->numConnections = instrument->numConnections;
        out->connections = instrument->connections;
    }
    return AUD_OK;
}

}  // namespace AUD
