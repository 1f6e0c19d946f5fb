/*
 * Resets a stream's decoding state by zeroing the whole struct, saving the frame table pointer and
 * count around the wipe.
 */
#include "audio/codecs/aud_mpeg_decoderstate.h"

#include <cstring>

namespace AUD {

void MPEGDecoderState::start()
{
    previousFrameSize = -1;
    synthesisOffset = 1;
}

void MPEGDecoderState::reset()
{
    const uint32_t keptCount = frameCount;
    uint32_t* const keptTable = frameOffsets;
    std::memset(this, 0, sizeof(*this));
    frameCount = keptCount;
    frameOffsets = keptTable;
    start();
}

}  // namespace AUD
