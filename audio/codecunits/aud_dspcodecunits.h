#ifndef AUD_DSPCODECUNITS_H
#define AUD_DSPCODECUNITS_H

#include "audio/dsp/aud_dspcodec.h"

namespace AUD {

// Builds the codec unit of a kind (1 MPEG, 2 IMA ADPCM, 5 raw PCM16) in
// fresh memory; the pool frees it. Any other kind answers 25.
AUD_RESULT createCodecUnit(DSPSystem* system, int kind, int blockLength, DSPCodec** unit);

// The object alone of a kind's codec unit, zero-filled memory of its own
// (freed by the unit's releasePlugin); null for another kind or without
// memory. The plugin registry builds codec-unit descriptions with it.
DSPI* constructCodecUnit(int kind);

}  // namespace AUD

#endif
