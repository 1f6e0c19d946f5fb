#ifndef AUD_MPEG_SYNTHESIS_H
#define AUD_MPEG_SYNTHESIS_H

#include <cstdint>

#include "audio/codecs/aud_mpeg_decoderstate.h"

namespace AUD {

// Polyphase synthesis filter bank: 32 sub-band samples per channel become 32
// signed 16-bit output samples per channel.
class MPEGSynthesis {
public:
    static void init();

    // `count` slots for `channels` channels: slot t of channel ch holds its 32
    // sub-band samples at samples[ch] + t * slotStride; output sample j of
    // channel ch in slot t goes to out[t * advance + j * stride + ch].
    static void synthesize(MPEGDecoderState& st, const float* const* samples, int slotStride, int count, int channels,
        int16_t* out, int stride, int advance);

    // The 32-point DCT-II, X[k] = sum x[n] cos(pi (2n + 1) k / 64).
    static void dct32(const float* in, float* out);

    // Full scale is 1.0: scaled by 32767, clipped, truncated toward zero.
    static int16_t toPcm(float v);

    static float window(int i);  // the standard's D[i], i in 0..511
};

}  // namespace AUD

#endif
