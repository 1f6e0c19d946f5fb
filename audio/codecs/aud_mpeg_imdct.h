#ifndef AUD_MPEG_IMDCT_H
#define AUD_MPEG_IMDCT_H

namespace AUD {

// Layer III hybrid filter bank: alias reduction, IMDCT with the four block
// windows, overlap-add and frequency inversion.
class MPEGIMDCT {
public:
    static void init();

    // Alias reduction over the sub-band boundaries below `boundaries` + 1
    // (31 for long blocks, 1 for mixed blocks).
    static void antialias(float* xr, int boundaries);

    // One sub-band: 18 values (for short blocks reordered, window w at w + 3k)
    // to 18 time samples; `overlap` carries the second half between granules.
    static void subband(const float* in, int blockType, float* overlap, float* out);

    // The whole granule of one channel after alias reduction: xr holds 18
    // values per sub-band, only the first `subbands` sub-bands may be non-zero;
    // overlap and out are time-major, odd sub-bands already frequency-inverted.
    static void granule(
        const float* xr, int blockType, bool mixed, int subbands, float (*overlap)[32], float (*out)[32]);

    // 36-point and 12-point transforms without windows, as the standard writes them.
    static void imdct36(const float* in, float* out);
    static void imdct12(const float* in, float* out);
    static float window(int blockType, int i);
};

}  // namespace AUD

#endif
