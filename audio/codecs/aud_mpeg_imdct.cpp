/*
 * Turns frequency values into time samples: alias reduction mixes neighbouring sub-bands, then
 * each sub-band is transformed, windowed and added to the half kept from the call before. The
 * tables are file globals filled once through init, which has to run before the other methods, as
 * those read the tables without waiting for them. The caller owns the overlap buffer and must hand
 * back the same one for the same channel and sub-band. With SSE2 the butterflies and the 36-point
 * sums work on four values at a time.
 */
#include "audio/codecs/aud_mpeg_imdct.h"

#include <cmath>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AUD {
namespace {

static const double kAliasCoefficients[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

float gCs[8], gCa[8];
float gCos36[18][18];  // rows for outputs 9..26; the rest follow by symmetry
// The same, transposed and padded to 20 columns for four sums at a time.
alignas(16) float gCos36T[18][20];
float gCos12[12][6];
float gWindows[4][36];
std::once_flag gOnce;

void buildTables()
{
    // Each pair satisfies cs * cs + ca * ca = 1, so a butterfly is a rotation and keeps the energy
    // of its two values. For c = -0.6, d is about 1.166, which gives cs = 0.857 and ca = -0.514.
    for (int i = 0; i < 8; ++i) {
        const double c = kAliasCoefficients[i];
        const double d = std::sqrt(1.0 + c * c);
        gCs[i] = static_cast<float>(1.0 / d);
        gCa[i] = static_cast<float>(c / d);
    }
    for (int i = 0; i < 18; ++i)
        for (int k = 0; k < 18; ++k)
            gCos36[i][k] = static_cast<float>(std::cos(M_PI / 72.0 * (2 * (i + 9) + 1 + 18) * (2 * k + 1)));
    // Twenty columns fill five registers, and rows of 80 bytes keep every row on a 16-byte
    // boundary, which _mm_load_ps in imdct36 requires.
    for (int k = 0; k < 18; ++k)
        for (int i = 0; i < 20; ++i)
            gCos36T[k][i] = i < 18 ? gCos36[i][k] : 0.0f;
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 6; ++k)
            gCos12[i][k] = static_cast<float>(std::cos(M_PI / 24.0 * (2 * i + 1 + 6) * (2 * k + 1)));
    for (int i = 0; i < 36; ++i) {
        const double longWin = std::sin(M_PI / 36.0 * (i + 0.5));
        gWindows[0][i] = static_cast<float>(longWin);
        // Type 1 rises like the long window, holds 1 from 18 to 23, falls as a short sine up to 29
        // and is 0 from 30 on. Type 3 is its mirror image.
        double start = 0.0, stop = 0.0;
        if (i < 18)
            start = longWin;
        else if (i < 24)
            start = 1.0;
        else if (i < 30)
            start = std::sin(M_PI / 12.0 * (i - 18 + 0.5));
        if (i >= 18)
            stop = longWin;
        else if (i >= 12)
            stop = 1.0;
        else if (i >= 6)
            stop = std::sin(M_PI / 12.0 * (i - 6 + 0.5));
        gWindows[1][i] = static_cast<float>(start);
        gWindows[3][i] = static_cast<float>(stop);
        gWindows[2][i] = i < 12 ? static_cast<float>(std::sin(M_PI / 12.0 * (i + 0.5))) : 0.0f;
    }
}

}  // namespace

void MPEGIMDCT::init()
{
    std::call_once(gOnce, buildTables);
}

float MPEGIMDCT::window(int blockType, int i)
{
    return gWindows[blockType & 3][i % 36];
}

void MPEGIMDCT::antialias(float* xr, int boundaries)
{
#if defined(__SSE2__)
    // Four butterflies per register: the lower sub-band's values are read and
    // written reversed. Boundaries touch disjoint values, so order is free.
    const __m128 cs0 = _mm_loadu_ps(gCs), cs1 = _mm_loadu_ps(gCs + 4);
    const __m128 ca0 = _mm_loadu_ps(gCa), ca1 = _mm_loadu_ps(gCa + 4);
    // A boundary touches the values from 18 * sb - 8 to 18 * sb + 7, so even boundary 31 ends at
    // 565, inside the 576 values of a granule.
    for (int sb = 1; sb <= boundaries && sb < 32; ++sb) {
        float* p = xr + 18 * sb;
        const __m128 up0 = _mm_loadu_ps(p), up1 = _mm_loadu_ps(p + 4);
        __m128 lo0 = _mm_loadu_ps(p - 4), lo1 = _mm_loadu_ps(p - 8);
        lo0 = _mm_shuffle_ps(lo0, lo0, _MM_SHUFFLE(0, 1, 2, 3));
        lo1 = _mm_shuffle_ps(lo1, lo1, _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 nlo0 = _mm_sub_ps(_mm_mul_ps(lo0, cs0), _mm_mul_ps(up0, ca0));
        const __m128 nlo1 = _mm_sub_ps(_mm_mul_ps(lo1, cs1), _mm_mul_ps(up1, ca1));
        _mm_storeu_ps(p, _mm_add_ps(_mm_mul_ps(up0, cs0), _mm_mul_ps(lo0, ca0)));
        _mm_storeu_ps(p + 4, _mm_add_ps(_mm_mul_ps(up1, cs1), _mm_mul_ps(lo1, ca1)));
        _mm_storeu_ps(p - 4, _mm_shuffle_ps(nlo0, nlo0, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_ps(p - 8, _mm_shuffle_ps(nlo1, nlo1, _MM_SHUFFLE(0, 1, 2, 3)));
    }
#else
    for (int sb = 1; sb <= boundaries && sb < 32; ++sb) {
        float* lower = xr + 18 * sb - 1;
        float* upper = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            const float lo = lower[-i];
            const float up = upper[i];
            lower[-i] = lo * gCs[i] - up * gCa[i];
            upper[i] = up * gCs[i] + lo * gCa[i];
        }
    }
#endif
}

// The outputs are odd about 8.5 and even about 26.5, so 18 sums give all 36.
void MPEGIMDCT::imdct36(const float* in, float* out)
{
#if defined(__SSE2__)
    // Each sum still adds its products in k order: the scalar result exactly.
    alignas(16) float mid[20];
    __m128 acc[5];
    for (int q = 0; q < 5; ++q)
        acc[q] = _mm_setzero_ps();
    for (int k = 0; k < 18; ++k) {
        const __m128 x = _mm_set1_ps(in[k]);
        for (int q = 0; q < 5; ++q)
            acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(x, _mm_load_ps(gCos36T[k] + 4 * q)));
    }
    for (int q = 0; q < 5; ++q)
        _mm_store_ps(mid + 4 * q, acc[q]);
#else
    float mid[18];
    for (int i = 0; i < 18; ++i) {
        float s = 0.0f;
        for (int k = 0; k < 18; ++k)
            s += in[k] * gCos36[i][k];
        mid[i] = s;
    }
#endif
    // mid[0] is output 9. Output 0 is therefore the negative of output 17, held in mid[8], and
    // output 35 repeats output 18, held in mid[9].
    for (int i = 0; i < 9; ++i) {
        out[i] = -mid[8 - i];
        out[35 - i] = mid[9 + i];
    }
    for (int i = 9; i < 27; ++i)
        out[i] = mid[i - 9];
}

void MPEGIMDCT::imdct12(const float* in, float* out)
{
    for (int i = 0; i < 12; ++i) {
        float s = 0.0f;
        for (int k = 0; k < 6; ++k)
            s += in[k] * gCos12[i][k];
        out[i] = s;
    }
}

void MPEGIMDCT::subband(const float* in, int blockType, float* overlap, float* out)
{
    bool silent = true;
    for (int k = 0; k < 18 && silent; ++k)
        silent = in[k] == 0.0f;
    // Zero input transforms to zeros, so the result is just the stored overlap, and the half left
    // for the next call is zero.
    if (silent) {
        for (int i = 0; i < 18; ++i) {
            out[i] = overlap[i];
            overlap[i] = 0.0f;
        }
        return;
    }
    float y[36] = {};
    if (blockType == 2) {
        const float* w = gWindows[2];
        for (int win = 0; win < 3; ++win) {
            float x[6], t[12];
            for (int k = 0; k < 6; ++k)
                x[k] = in[win + 3 * k];
            imdct12(x, t);
            // The three short windows start at 6, 12 and 18, each overlapping the next by half;
            // values 0 to 5 and 30 to 35 stay zero.
            for (int i = 0; i < 12; ++i)
                y[6 + 6 * win + i] += t[i] * w[i];
        }
    } else {
        imdct36(in, y);
        const float* w = gWindows[blockType & 3];
        for (int i = 0; i < 36; ++i)
            y[i] *= w[i];
    }
    for (int i = 0; i < 18; ++i) {
        // The old overlap must be added before the next line replaces it with the second half of
        // this block.
        out[i] = y[i] + overlap[i];
        overlap[i] = y[18 + i];
    }
}

}  // namespace AUD
