#ifndef AUD_MPEG_DECODERSTATE_H
#define AUD_MPEG_DECODERSTATE_H

#include <cstdint>

namespace AUD {

// Everything one MPEG audio stream carries from frame to frame. Cleared to
// zero by a reset, after which start() gives the few non-zero start values.
struct MPEGDecoderState {
    static const int kMaxBody = 1792;  // largest frame body accepted
    static const int kReservoirRoom = 512;  // main-data-begin is at most 511
    static const int kMainDataSize = kReservoirRoom + kMaxBody;
    static const int kPadding = 8;  // zeros after the main data

    // Main data of the frames seen so far (layer III bit reservoir).
    uint8_t mainData[kMainDataSize + kPadding];
    int mainDataLength;

    // Polyphase synthesis: 16 matrixed blocks of 64 values per channel, each
    // kept twice (at n and n + 16) so the 16 newest always lie in a row.
    float synthesisRing[2][32][64];
    int synthesisOffset;

    // Layer III overlap-add memory per channel, sample and sub-band.
    float overlap[2][18][32];

    // Header fields of the frame being decoded.
    uint32_t headerWord;
    int lsf;  // 1 for MPEG-2 and 2.5
    int mpeg25;
    int layer;
    int errorProtection;
    int bitrateIndex;
    int samplingIndex;  // 0..8
    int padding;
    int privateBit;
    int mode;
    int modeExtension;
    int copyright;
    int original;
    int emphasis;
    int channels;  // of the frame: 1 or 2
    int jointBound;  // layer II: first sub-band coded jointly
    int subbandLimit;  // layer II
    int allocTable;  // layer II table index 0..4

    int lockedLayer;  // 0 = none
    int pendingFrameSize;  // body bytes of the parsed header, 0 = none parsed
    int previousFrameSize;  // -1 = no previous frame

    // Kept by the codec (frame offset table and Xing data); a reset keeps the
    // table but forgets the Xing fields like every other field.
    uint32_t frameCount;
    uint32_t* frameOffsets;
    uint8_t xingToc[100];
    uint8_t xingFrameCountFlag;
    uint8_t xingTocFlag;

    void start();
    void reset();  // clears everything but the frame offset table and count
};

}  // namespace AUD

#endif
