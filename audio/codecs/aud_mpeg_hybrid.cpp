// The hybrid filter bank of a whole granule, four sub-bands at a time: each
// SSE lane carries one sub-band, so the transform is straight-line code and
// its results are already in time-major order.
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/codecs/aud_mpeg_imdct.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AUD {

#if defined(__SSE2__)
namespace {

using V = __m128;

// The 36-point IMDCT is a DCT-IV of 18 points (inputs reversed and every
// other one negated, outputs alternately negated), computed through a
// 9-point complex DFT of 3 x 3 between a pre- and a post-rotation.
struct Tables {
    float pre[9][2];  // cos, -sin of pi (4n + 1) / 72
    float post[9][2];  // cos, -sin of pi k / 18
    float twiddle[3][3][2];  // exp(-2 pi i n k / 9) for the 3 x 3 split
    // Windows with the transform's output order and the sign of its first
    // nine outputs folded in: time i reads mid[kIn[i]] x window[i], the
    // overlap of time i reads mid[kOv[i]] x window[18 + i].
    float window[4][36];
    float shortWindow[12];
    float cos12[12][6];
};
Tables gT;
std::once_flag gOnce;

const int kIn[18] = {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
const int kOv[18] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 17, 16, 15, 14, 13, 12, 11, 10, 9};

void build()
{
    MPEGIMDCT::init();
    for (int n = 0; n < 9; ++n) {
        gT.pre[n][0] = static_cast<float>(std::cos(M_PI * (4 * n + 1) / 72.0));
        gT.pre[n][1] = static_cast<float>(-std::sin(M_PI * (4 * n + 1) / 72.0));
        gT.post[n][0] = static_cast<float>(std::cos(M_PI * n / 18.0));
        gT.post[n][1] = static_cast<float>(-std::sin(M_PI * n / 18.0));
    }
    for (int n2 = 0; n2 < 3; ++n2)
        for (int k1 = 0; k1 < 3; ++k1) {
            gT.twiddle[n2][k1][0] = static_cast<float>(std::cos(2 * M_PI * n2 * k1 / 9.0));
            gT.twiddle[n2][k1][1] = static_cast<float>(-std::sin(2 * M_PI * n2 * k1 / 9.0));
        }
    for (int bt = 0; bt < 4; ++bt)
        for (int i = 0; i < 36; ++i) {
            const float w = MPEGIMDCT::window(bt, i);
            gT.window[bt][i] = i < 9 ? -w : w;
        }
    for (int i = 0; i < 12; ++i)
        gT.shortWindow[i] = MPEGIMDCT::window(2, i);
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 6; ++k)
            gT.cos12[i][k] = static_cast<float>(std::cos(M_PI / 24.0 * (2 * i + 1 + 6) * (2 * k + 1)));
}

inline V splat(float f)
{
    return _mm_set1_ps(f);
}

struct C {
    V re, im;
};

inline C add(C a, C b)
{
    return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)};
}
inline C mul(C a, const float* w)
{
    const V c = splat(w[0]), s = splat(w[1]);
    return {_mm_sub_ps(_mm_mul_ps(a.re, c), _mm_mul_ps(a.im, s)), _mm_add_ps(_mm_mul_ps(a.re, s), _mm_mul_ps(a.im, c))};
}

// 3-point DFT in place.
inline void dft3(C& a, C& b, C& c)
{
    const V half = splat(0.5f), r3 = splat(0.8660254037844386f);
    const C s = add(b, c);
    const V dre = _mm_sub_ps(b.re, c.re), dim = _mm_sub_ps(b.im, c.im);
    const C t = {_mm_sub_ps(a.re, _mm_mul_ps(s.re, half)), _mm_sub_ps(a.im, _mm_mul_ps(s.im, half))};
    a = add(a, s);
    // t -/+ i (sqrt(3) / 2) d
    const V ire = _mm_mul_ps(dim, r3), iim = _mm_mul_ps(dre, r3);
    b = {_mm_add_ps(t.re, ire), _mm_sub_ps(t.im, iim)};
    c = {_mm_sub_ps(t.re, ire), _mm_add_ps(t.im, iim)};
}

// The 18 middle values of the 36-point IMDCT (outputs 9..26) of four sub-bands.
void imdct36x4(const V* x, V* mid)
{
    C z[9];
    for (int n = 0; n < 9; ++n) {
        // (x[17 - 2n] - i x[2n]) rotated
        const V a = x[17 - 2 * n], b = x[2 * n];
        const V c = splat(gT.pre[n][0]), s = splat(gT.pre[n][1]);
        z[n] = {_mm_add_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, s)), _mm_sub_ps(_mm_mul_ps(a, s), _mm_mul_ps(b, c))};
    }
    // n = 3 n1 + n2: DFTs over n1, twiddles, DFTs over n2; k = k1 + 3 k2.
    for (int n2 = 0; n2 < 3; ++n2)
        dft3(z[n2], z[3 + n2], z[6 + n2]);
    z[4] = mul(z[4], gT.twiddle[1][1]);
    z[7] = mul(z[7], gT.twiddle[1][2]);
    z[5] = mul(z[5], gT.twiddle[2][1]);
    z[8] = mul(z[8], gT.twiddle[2][2]);
    // Now z[3 k1 + n2]; the DFT over n2 gives Z[k1 + 3 k2] at z[3 k1 + k2].
    for (int k1 = 0; k1 < 3; ++k1)
        dft3(z[3 * k1], z[3 * k1 + 1], z[3 * k1 + 2]);
    for (int k1 = 0; k1 < 3; ++k1)
        for (int k2 = 0; k2 < 3; ++k2) {
            const int k = k1 + 3 * k2;
            const C y = k ? mul(z[3 * k1 + k2], gT.post[k]) : z[0];
            mid[2 * k] = y.re;
            mid[17 - 2 * k] = y.im;
        }
}

// Three 12-point IMDCTs, windowed and overlapped into 36 values (0..5 and
// 30..35 stay zero).
void shortx4(const V* x, V* y)
{
    for (int i = 0; i < 36; ++i)
        y[i] = _mm_setzero_ps();
    for (int win = 0; win < 3; ++win) {
        for (int i = 0; i < 12; ++i) {
            V s = _mm_setzero_ps();
            for (int k = 0; k < 6; ++k)
                s = _mm_add_ps(s, _mm_mul_ps(x[win + 3 * k], splat(gT.cos12[i][k])));
            y[6 + 6 * win + i] = _mm_add_ps(y[6 + 6 * win + i], _mm_mul_ps(s, splat(gT.shortWindow[i])));
        }
    }
}

// Loads sub-bands sb..sb + 3 as 18 vectors of one value index each.
void load4(const float* xr, int sb, V* x)
{
    const float* r0 = xr + 18 * sb;
    for (int k : {0, 4, 8, 12, 14}) {
        V a = _mm_loadu_ps(r0 + k), b = _mm_loadu_ps(r0 + 18 + k), c = _mm_loadu_ps(r0 + 36 + k),
          d = _mm_loadu_ps(r0 + 54 + k);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        x[k] = a;
        x[k + 1] = b;
        x[k + 2] = c;
        x[k + 3] = d;
    }
}

}  // namespace

void MPEGIMDCT::granule(
    const float* xr, int blockType, bool mixed, int subbands, float (*overlap)[32], float (*out)[32])
{
    std::call_once(gOnce, build);
    // Odd sub-bands (lanes 1 and 3) invert their odd time samples.
    const V invert = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const int groups = (subbands + 3) / 4;
    for (int g = 0; g < 8; ++g) {
        const int sb = 4 * g;
        if (g >= groups) {
            for (int i = 0; i < 18; ++i) {
                const V r = _mm_loadu_ps(overlap[i] + sb);
                _mm_storeu_ps(out[i] + sb, (i & 1) ? _mm_xor_ps(r, invert) : r);
                _mm_storeu_ps(overlap[i] + sb, _mm_setzero_ps());
            }
            continue;
        }
        V x[18];
        load4(xr, sb, x);
        V res[18], ov[18];
        const bool shortHere = blockType == 2;
        if (!shortHere || (mixed && g == 0)) {
            V mid[18];
            imdct36x4(x, mid);
            const float* w = gT.window[shortHere ? 0 : blockType & 3];
            for (int i = 0; i < 18; ++i) {
                res[i] = _mm_mul_ps(mid[kIn[i]], splat(w[i]));
                ov[i] = _mm_mul_ps(mid[kOv[i]], splat(w[18 + i]));
            }
        }
        if (shortHere) {
            V y[36];
            shortx4(x, y);
            if (mixed && g == 0) {
                // Sub-bands 0 and 1 of a mixed block are long.
                const V longLanes = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1));
                for (int i = 0; i < 18; ++i) {
                    res[i] = _mm_or_ps(_mm_and_ps(longLanes, res[i]), _mm_andnot_ps(longLanes, y[i]));
                    ov[i] = _mm_or_ps(_mm_and_ps(longLanes, ov[i]), _mm_andnot_ps(longLanes, y[18 + i]));
                }
            } else {
                for (int i = 0; i < 18; ++i) {
                    res[i] = y[i];
                    ov[i] = y[18 + i];
                }
            }
        }
        for (int i = 0; i < 18; ++i) {
            V r = _mm_add_ps(res[i], _mm_loadu_ps(overlap[i] + sb));
            if (i & 1)
                r = _mm_xor_ps(r, invert);
            _mm_storeu_ps(out[i] + sb, r);
            _mm_storeu_ps(overlap[i] + sb, ov[i]);
        }
    }
}

#else

void MPEGIMDCT::granule(
    const float* xr, int blockType, bool mixed, int subbands, float (*overlap)[32], float (*out)[32])
{
    (void)subbands;
    for (int sb = 0; sb < 32; ++sb) {
        const int bt = (blockType == 2 && mixed && sb < 2) ? 0 : blockType;
        float ov[18], t[18];
        for (int i = 0; i < 18; ++i)
            ov[i] = overlap[i][sb];
        subband(xr + 18 * sb, bt, ov, t);
        for (int i = 0; i < 18; ++i) {
            overlap[i][sb] = ov[i];
            out[i][sb] = (sb & 1) && (i & 1) ? -t[i] : t[i];
        }
    }
}

#endif

}  // namespace AUD
