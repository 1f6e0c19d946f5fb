#ifndef AUD_OUTPUTWAVWRITER_H
#define AUD_OUTPUTWAVWRITER_H

#include "audio/core/aud_output.h"

namespace AUD {

// Outputs that write the mix to a RIFF/WAVE file ("audoutput.wav" unless
// the extra driver data names another). The real-time one is polled against
// the clock like a device; the non-real-time one mixes one block on every
// system update, so a program without a sound card writes what it would
// have played.
class OutputWavWriter {
public:
    static const AUD_OUTPUT_DESCRIPTION_EX* getDescriptionEx();
    static const AUD_OUTPUT_DESCRIPTION_EX* getDescriptionNonRealTimeEx();

    static const int TYPE = 3;
    static const int TYPE_NONREALTIME = 5;
    static const unsigned int HEADER_BYTES = 68;
};

}  // namespace AUD

#endif
