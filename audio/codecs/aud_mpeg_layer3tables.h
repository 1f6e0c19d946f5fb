#ifndef AUD_MPEG_LAYER3TABLES_H
#define AUD_MPEG_LAYER3TABLES_H

namespace AUD {

// Constant tables of layer III: scale-factor bands and scale-factor lengths.
class MPEGLayer3Tables {
public:
    struct Bands {
        short longStart[23];  // in values, last entry 576
        short shortStart[14];  // in values of one window, last entry 192
    };
    // By sampling-frequency index 0..8.
    static const Bands& bands(int samplingIndex);

    // Pre-emphasis added to long-band scale factors under preflag.
    static int pretab(int band);

    // MPEG-1: scale-factor bit widths of bands 0..10 and 11..20.
    static int slen1(int compress);
    static int slen2(int compress);

    // MPEG-2/2.5: the four slen widths, band counts per group and preflag of a
    // scale-factor compression value (9 bits); the intensity-coded channel
    // uses its own table of the compression halved.
    struct Lengths {
        int slen[4];
        int count[4];
        int preflag;
    };
    // blockKind: 0 long, 1 short, 2 mixed.
    static Lengths lsfLengths(int compress, bool intensityChannel, int blockKind);
};

}  // namespace AUD

#endif
