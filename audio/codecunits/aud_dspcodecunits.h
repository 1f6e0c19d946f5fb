#ifndef AUD_DSPCODECUNITS_H
#define AUD_DSPCODECUNITS_H

#include "audio/dsp/aud_dspcodec.h"

namespace AUD
{

// Builds the codec unit of a kind (1 MPEG, 2 IMA ADPCM) in fresh memory;
// the pool frees it. Any other kind answers 25.
AUD_RESULT createCodecUnit(DSPSystem *system, int kind, int blockLength, DSPCodec **unit);

} // namespace AUD

#endif
