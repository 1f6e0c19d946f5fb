/*
 * Holds the constant scale-factor tables of layer III and answers lookups on them without any
 * mutable state. The band, pre-emphasis and width lookups bound or mask their index, so they stay
 * inside their arrays for any int. The MPEG-2/2.5 lookup instead splits one packed number into
 * four widths, and the range the number falls in also picks the row of band counts.
 */
#include "audio/codecs/aud_mpeg_layer3tables.h"

namespace AUD {
namespace {

// Band b covers start[b] up to but not including start[b + 1], so each row has one more entry than
// bands: 22 long, 13 short. Long rows end at 576 and short rows at 192, because three windows
// share the 576 values. Rows 5, 6 and 7 are equal.
static const MPEGLayer3Tables::Bands kBands[9] = {
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
        {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
        {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
        {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
        {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
        {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
        {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
        {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
        {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
        {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
};

static const int kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Read as a pair with kSlen2 under the same index: compress 4 gives widths 3 and 0, compress 15
// gives 4 and 3.
static const int kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
static const int kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// Band counts per group by [row][long, short, mixed]; short counts are in
// band-windows, and a mixed block's first group holds 6 long bands and the
// rest band-windows.
static const int kLsfCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

}  // namespace

const MPEGLayer3Tables::Bands& MPEGLayer3Tables::bands(int samplingIndex)
{
    // An index outside 0..8 falls back to row 0, so the returned reference is valid in every case.
    return kBands[samplingIndex >= 0 && samplingIndex < 9 ? samplingIndex : 0];
}

int MPEGLayer3Tables::pretab(int band)
{
    return band >= 0 && band < 22 ? kPretab[band] : 0;
}
int MPEGLayer3Tables::slen1(int compress)
{
    return kSlen1[compress & 15];
}
int MPEGLayer3Tables::slen2(int compress)
{
    return kSlen2[compress & 15];
}

// The packed value is a mixed-radix number, undone by division and remainder. The groups' counts
// add up to 21 bands for long blocks, 36 band-windows for short ones and 33 entries for mixed
// ones, whichever row is chosen.
MPEGLayer3Tables::Lengths MPEGLayer3Tables::lsfLengths(int compress, bool intensityChannel, int blockKind)
{
    Lengths r = {{0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    int row;
    int* s = r.slen;
    compress &= 511;
    if (!intensityChannel) {
        // Example: 350 >> 4 is 21, giving 4 and 1; its low four bits are 14, giving 3 and 2.
        if (compress < 400) {
            s[0] = (compress >> 4) / 5;
            s[1] = (compress >> 4) % 5;
            s[2] = (compress & 15) >> 2;
            s[3] = compress & 3;
            row = 0;
        } else if (compress < 500) {
            // Example: 450 leaves c = 50; 50 >> 2 is 12, giving 2 and 2, and the low bits give 2.
            // The fourth width stays 0.
            const int c = compress - 400;
            s[0] = (c >> 2) / 5;
            s[1] = (c >> 2) % 5;
            s[2] = c & 3;
            row = 1;
        } else {
            const int c = compress - 500;
            s[0] = c / 3;
            s[1] = c % 3;
            // Of all the ranges, only this one (500..511) turns preflag on.
            r.preflag = 1;
            row = 2;
        }
    } else {
        // The lowest bit is dropped here, so half is 0..255. Example: half 100 gives 2, 4 and 4.
        const int half = compress >> 1;
        if (half < 180) {
            s[0] = half / 36;
            s[1] = (half % 36) / 6;
            s[2] = half % 6;
            row = 3;
        } else if (half < 244) {
            const int c = half - 180;
            s[0] = (c & 63) >> 4;
            s[1] = (c & 15) >> 2;
            s[2] = c & 3;
            row = 4;
        } else {
            const int c = half - 244;
            s[0] = c / 3;
            s[1] = c % 3;
            row = 5;
        }
    }
    // An unknown block kind is counted as long.
    const int kind = blockKind >= 0 && blockKind < 3 ? blockKind : 0;
    for (int i = 0; i < 4; ++i)
        r.count[i] = kLsfCounts[row][kind][i];
    return r;
}

}  // namespace AUD
