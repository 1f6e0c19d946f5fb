#ifndef AUD_OUTPUTNOSOUND_H
#define AUD_OUTPUTNOSOUND_H

#include "audio/core/aud_output.h"

namespace AUD {

// Outputs without a device. The real-time one is polled against a simulated
// play position that follows the clock and drops the mix; the non-real-time
// one mixes one block on every system update.
class OutputNoSound {
public:
    static const AUD_OUTPUT_DESCRIPTION_EX* getDescriptionEx();
    static const AUD_OUTPUT_DESCRIPTION_EX* getDescriptionNonRealTimeEx();

    static const int TYPE = 2;
    static const int TYPE_NONREALTIME = 4;
};

}  // namespace AUD

#endif
