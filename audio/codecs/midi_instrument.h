#ifndef MIDI_INSTRUMENT_H
#define MIDI_INSTRUMENT_H

// Which wave of a DLS bank a MIDI note plays, with its tuning, level, key
// group and articulation blocks.

#include <cstdint>

#include "audio/core/aud_common.h"

namespace AUD {

class CodecDLS;
struct CodecDLSConnection;
struct CodecDLSInstrument;

struct MidiNoteSound {
    const CodecDLSInstrument* instrument;  // null: no instrument, the note is silent
    int wave;  // index in the bank's wave pool
    int unityNote;
    int fineTune;  // cents
    int32_t attenuation;  // 1/65536 centibel
    int keyGroup;
    uint32_t numConnections;
    const CodecDLSConnection* connections;

    // The amplitude factor of the attenuation.
    float attenuationGain() const;
};

// AUD_OK with no instrument when the bank has none for bank and program;
// AUD_ERR_FILE_BAD when no region holds the note or the region has no wave.
AUD_RESULT midiFindSound(const CodecDLS& bank, uint32_t bankNumber, uint32_t program, int note, MidiNoteSound* out);

}  // namespace AUD

#endif
