#ifndef AUD_OUTPUTEMULATED_H
#define AUD_OUTPUTEMULATED_H

#include "audio/core/aud_output.h"

namespace AUD {

// The system's output of emulated (virtual) voices.
class OutputEmulated : public Output {
public:
    AUD_RESULT init(int channelCount);
    AUD_RESULT update() { return AUD_OK; }

    void* mChannels = nullptr;
};

}  // namespace AUD

#endif
