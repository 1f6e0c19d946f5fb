#ifndef AUD_MPEG_LAYER3_H
#define AUD_MPEG_LAYER3_H

#include <cstdint>

#include "audio/codecs/aud_mpeg_decoderstate.h"

namespace AUD {

// Side information of one granule and channel.
struct MPEGGranuleInfo {
    int part23Length;
    int bigValues;
    int globalGain;
    int scalefacCompress;
    int windowSwitching;
    int blockType;
    int mixedBlock;
    int tableSelect[3];
    int subblockGain[3];
    int region1Start;  // in values
    int region2Start;
    int preflag;
    int scalefacScale;
    int count1Table;
};

struct MPEGSideInfo {
    int mainDataBegin;
    int scfsi[2];
    MPEGGranuleInfo granule[2][2];  // [granule][channel]
};

// Layer III: side information, bit reservoir, scale factors, Huffman
// decoding, requantisation, stereo processing and the hybrid filter bank.
class MPEGLayer3 {
public:
    static void init();

    // Decodes the body after the header and CRC; 0 on success, else the
    // frame is damaged beyond decoding (the bytes produced stay 0).
    static int decode(
        MPEGDecoderState& st, const uint8_t* data, int size, int16_t* pcm, int stride, int slotAdvance, int* bytesOut);

    static int sideInfoSize(const MPEGDecoderState& st);
    // 0, or 19 for big values above 288 or window switching with block type 0.
    static int readSideInfo(const MPEGDecoderState& st, const uint8_t* data, MPEGSideInfo* si);

    // Gain 2^(e / 4) of a requantisation exponent, clamped to the table.
    static float gain(int e);
    static float power43(int v);  // |v|^(4/3) with v's sign
};

}  // namespace AUD

#endif
