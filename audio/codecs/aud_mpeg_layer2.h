#ifndef AUD_MPEG_LAYER2_H
#define AUD_MPEG_LAYER2_H

#include <cstdint>

#include "audio/codecs/aud_mpeg_bitreader.h"
#include "audio/codecs/aud_mpeg_decoderstate.h"

namespace AUD {

// Layer II: bit allocation, scale factors, grouped and ungrouped samples.
class MPEGLayer2 {
public:
    static void init();

    // Picks the allocation table, sub-band limit and joint-stereo bound for the
    // header fields already in the state.
    static void selectTable(MPEGDecoderState& st);

    // Decodes the frame body (reader after any CRC); returns the bytes of PCM
    // written: 1152 samples per channel.
    static int decode(MPEGDecoderState& st, MPEGBitReader& br, int16_t* pcm, int stride, int slotAdvance);

    // Sample value of `code` for an allocation of `levels` quantisation levels
    // (ungrouped codes, or one digit of a grouped code), before the scale factor.
    static float requantise(int code, int levels);
    static float scaleFactor(int index);  // 2^(1 - index / 3); 0 for index 63
};

}  // namespace AUD

#endif
