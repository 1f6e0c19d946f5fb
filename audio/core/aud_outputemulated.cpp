/*
 * Sets up the channels of emulated voices through the shared initOutputChannels.
 */
#include "audio/core/aud_outputemulated.h"

namespace AUD {

AUD_RESULT OutputEmulated::init(int channelCount)
{
    return initOutputChannels(*this, channelCount);
}

}  // namespace AUD
