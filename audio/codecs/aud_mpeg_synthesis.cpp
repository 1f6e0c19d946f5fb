/*
 * Turns sub-band slots into 16-bit PCM by a 32-point DCT per slot, a ring of the last 16 DCT
 * results and a windowed sum over that ring. The tables are shared by all decoders and built once
 * by init, which has to run before any other method that reads them. The ring and its offset live
 * in the decoder state, so consecutive calls on one state continue the same signal. With SSE2 four
 * slots are transformed together and the sums run four samples at a time; the plain branch
 * computes the same steps one by one.
 */
#include "audio/codecs/aud_mpeg_synthesis.h"

#include <cmath>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AUD {
namespace {

// The first 257 synthesis window coefficients in units of 2^-16; the rest
// follow by symmetry (see buildWindow).
static const int kWindowHalf[257] = {0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5, -5, -6, -7, -7, -8,
    -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26, -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73,
    -79, -85, -91, -97, -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    213, 218, 222, 225, 227, 228, 228, 227, 224, 221, 215, 208, 200, 189, 177, 163, 146, 127, 106, 83, 57, 29, -2, -36,
    -72, -111, -153, -197, -244, -294, -347, -401, -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137,
    -1210, -1283, -1356, -1428, -1498, -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057,
    -2075, -2085, -2087, -2080, -2063, 2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605,
    402, 185, -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540, -9975, -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838,
    -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038};

// Aligned to 16 bytes because the SSE2 sum reads the window with aligned loads.
alignas(16) float gWindow[512];
// The window with the signs of the matrixed values folded in, so the ring
// holds the DCT outputs as they are (see ringEntry).
alignas(16) float gSignedWindow[512];
// Stage s works on n = 32 >> s points and uses only the first n / 2 entries of its row: 16, 8, 4,
// 2, 1.
float gDctScale[5][16];  // 1 / (2 cos(pi (2k + 1) / (4 n))) per stage of n points
std::once_flag gOnce;

void buildTables()
{
    for (int i = 0; i < 257; ++i)
        gWindow[i] = static_cast<float>(kWindowHalf[i] / 65536.0);
    // The prototype is symmetric about 256; the standard's sign pattern flips
    // every 64 taps, so mirrored taps keep their sign only at multiples of 64.
    for (int i = 257; i < 512; ++i)
        gWindow[i] = (i % 64 == 0) ? gWindow[512 - i] : -gWindow[512 - i];
    // Ring values 0..15 are stored with their true sign and 16..63 need negating. Even blocks read
    // the first half of an entry, so only taps 16..31 flip; odd blocks read the second half, so
    // all 32 flip. This has to stay in step with ringEntry and with the half chosen in synthesize.
    for (int i = 0; i < 512; ++i) {
        const int block = i / 32, j = i % 32;
        const bool negative = (block & 1) || j >= 16;
        gSignedWindow[i] = negative ? -gWindow[i] : gWindow[i];
    }
    for (int s = 0, n = 32; s < 5; ++s, n >>= 1)
        for (int k = 0; k < n / 2; ++k)
            gDctScale[s][k] = static_cast<float>(1.0 / (2.0 * std::cos(M_PI * (2 * k + 1) / (2.0 * n))));
}

inline float scaled(float v, float s)
{
    return v * s;
}
#if defined(__SSE2__)
inline __m128 scaled(__m128 v, float s)
{
    return _mm_mul_ps(v, _mm_set1_ps(s));
}
#endif

// Lee's recursive DCT-II split into even and odd halves, unfolded at compile
// time so that every stage is straight-line code. T is a float, or four
// independent transforms side by side in an SSE register.
template <typename T, int N, int Stage> inline void dct(const T* in, T* out)
{
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int h = N / 2;
        T a[h], b[h], ea[h], eb[h];
        for (int i = 0; i < h; ++i) {
            a[i] = in[i] + in[N - 1 - i];
            b[i] = scaled(in[i] - in[N - 1 - i], gDctScale[Stage][i]);
        }
        dct<T, h, Stage + 1>(a, ea);
        dct<T, h, Stage + 1>(b, eb);
        for (int k = 0; k < h; ++k) {
            out[2 * k] = ea[k];
            // Each odd output is the sum of two neighbours of the second half transform; the
            // neighbour past the end counts as 0, so the last output takes eb[k] alone. For N = 2
            // this gives (in[0] - in[1]) * 0.7071.
            out[2 * k + 1] = k + 1 < h ? eb[k] + eb[k + 1] : eb[k];
        }
    }
}

// The DCTs of `count` slots (samples + t * slotStride) into x[t][0..31];
// x[t][32..35] are zero.
void dctSlots(const float* samples, int slotStride, int count, float (*x)[36])
{
    int t = 0;
#if defined(__SSE2__)
    // Transposing puts sample k of four slots into one register, so a single pass of dct
    // transforms all four. A batch of 18 slots takes four such passes and leaves two slots to the
    // scalar loop.
    for (; t + 4 <= count; t += 4) {
        const float* r = samples + t * slotStride;
        __m128 in[32], out[32];
        for (int k = 0; k < 32; k += 4) {
            __m128 a = _mm_loadu_ps(r + k), b = _mm_loadu_ps(r + slotStride + k),
                   c = _mm_loadu_ps(r + 2 * slotStride + k), d = _mm_loadu_ps(r + 3 * slotStride + k);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            in[k] = a, in[k + 1] = b, in[k + 2] = c, in[k + 3] = d;
        }
        dct<__m128, 32, 0>(in, out);
        for (int k = 0; k < 32; k += 4) {
            __m128 a = out[k], b = out[k + 1], c = out[k + 2], d = out[k + 3];
            _MM_TRANSPOSE4_PS(a, b, c, d);
            // Aligned stores work because a row of x is 36 floats, 144 bytes, so every row starts
            // on a 16-byte boundary if the first does. The input has no such guarantee and is
            // loaded unaligned.
            _mm_store_ps(x[t] + k, a);
            _mm_store_ps(x[t + 1] + k, b);
            _mm_store_ps(x[t + 2] + k, c);
            _mm_store_ps(x[t + 3] + k, d);
        }
    }
#endif
    for (; t < count; ++t)
        dct<float, 32, 0>(samples + t * slotStride, x[t]);
    // ringEntry reads x[32] as the zero term of the matrixing, so it has to be cleared on every
    // call.
    for (t = 0; t < count; ++t)
        x[t][32] = x[t][33] = x[t][34] = x[t][35] = 0.0f;
}

// Matrixing: the ring entry is V[i] = X[16 + i] extended by X[32] = 0,
// X[64 - m] = -X[m], X[m + 64] = -X[m], stored without its signs:
// x[16..31], x[32..17], x[16..1], x[0..15].
// Written to both copies v and w.
void ringEntry(const float* x, float* v, float* w)
{
#if defined(__SSE2__)
    for (int q = 0; q < 4; ++q) {
        const __m128 a = _mm_load_ps(x + 16 + 4 * q), b = _mm_load_ps(x + 4 * q);
        _mm_storeu_ps(v + 4 * q, a);
        _mm_storeu_ps(w + 4 * q, a);
        _mm_storeu_ps(v + 48 + 4 * q, b);
        _mm_storeu_ps(w + 48 + 4 * q, b);
    }
    // Fills entries 16..47 with x[32] down to x[1] by loading four values and reversing them: m =
    // 0 loads x[29..32] and stores 32, 31, 30, 29; m = 7 ends with x[1].
    for (int m = 0; m < 8; ++m) {
        const __m128 l = _mm_loadu_ps(x + 29 - 4 * m);
        const __m128 r = _mm_shuffle_ps(l, l, _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_ps(v + 16 + 4 * m, r);
        _mm_storeu_ps(w + 16 + 4 * m, r);
    }
#else
    for (int i = 0; i < 16; ++i) {
        v[i] = w[i] = x[16 + i];
        v[48 + i] = w[48 + i] = x[i];
    }
    for (int i = 16; i < 48; ++i)
        v[i] = w[i] = x[48 - i];
#endif
}

}  // namespace

void MPEGSynthesis::init()
{
    // Later calls, also from other threads, return only once the tables are complete.
    std::call_once(gOnce, buildTables);
}

float MPEGSynthesis::window(int i)
{
    // The mask wraps the index into 0..511, so 512 reads tap 0 again.
    return gWindow[i & 511];
}

void MPEGSynthesis::dct32(const float* in, float* out)
{
    dct<float, 32, 0>(in, out);
}

int16_t MPEGSynthesis::toPcm(float v)
{
    // Full scale is uneven: 1.0 gives 32767 and -1.0 gives -32767; -32768 appears only for input
    // below -1.0. An input of 0.5 becomes 16383.5 and is cut to 16383.
    const float s = v * 32767.0f;
    if (s > 32767.0f)
        return 32767;
    if (s < -32768.0f)
        return -32768;
    return static_cast<int16_t>(s);
}

void MPEGSynthesis::synthesize(MPEGDecoderState& st, const float* const* samples, int slotStride, int count,
    int channels, int16_t* out, int stride, int advance)
{
    const int kBatch = 18;
    // Bounds the stack use and sets the limit of two channels. More slots than kBatch are worked
    // off in pieces: 40 slots run as 18, 18 and 4.
    alignas(16) float x[2][kBatch][36];
    for (int done = 0; done < count; done += kBatch) {
        const int n = count - done < kBatch ? count - done : kBatch;
        for (int ch = 0; ch < channels; ++ch)
            dctSlots(samples[ch] + done * slotStride, slotStride, n, x[ch]);
        for (int t = 0; t < n; ++t, out += advance) {
            // Adding 15 modulo 16 steps the head back by one, so 0 becomes 15 and the entry at
            // head + i is the i-th newest. The offset is shared by the channels and therefore
            // moves once per slot, before the channel loop.
            st.synthesisOffset = (st.synthesisOffset + 15) & 15;
            const int head = st.synthesisOffset;
#if defined(__SSE2__)
            __m128i pcm[2][8];
            for (int ch = 0; ch < channels; ++ch) {
                // Each entry is written at head and at head + 16, so the 16 newest always lie in
                // one unbroken run from head. Neither the sum nor its index has to wrap, even with
                // head at 15.
                ringEntry(x[ch][t], st.synthesisRing[ch][head], st.synthesisRing[ch][head + 16]);
                // Block i of the window reads the i-th newest entry, its first or second half.
                __m128 acc[8];
                for (int q = 0; q < 8; ++q)
                    acc[q] = _mm_setzero_ps();
                const float* ring = st.synthesisRing[ch][head];
#pragma GCC unroll 16
                for (int i = 0; i < 16; ++i) {
                    // An entry is 64 floats, so the ring is walked as one flat array; head may
                    // place it at any float offset, hence the unaligned load.
                    const float* vb = ring + 64 * i + ((i & 1) ? 32 : 0);
                    const float* d = gSignedWindow + 32 * i;
                    for (int q = 0; q < 8; ++q)
                        acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(_mm_load_ps(d + 4 * q), _mm_loadu_ps(vb + 4 * q)));
                }
                // Clamping before the truncating conversion gives toPcm's result.
                const __m128 scale = _mm_set1_ps(32767.0f), high = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f);
                for (int q = 0; q < 8; ++q)
                    pcm[ch][q] = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_mul_ps(acc[q], scale), high), low));
            }
            if (channels == 2 && stride == 2) {
                for (int q = 0; q < 4; ++q) {
                    // The values are already clamped to the 16-bit range, so the saturating pack
                    // changes nothing. Each round packs eight samples per channel and interleaves
                    // them left, right; four rounds write the slot's 64 values without gaps, which
                    // is why this path needs a stride of exactly 2.
                    const __m128i l = _mm_packs_epi32(pcm[0][2 * q], pcm[0][2 * q + 1]);
                    const __m128i r = _mm_packs_epi32(pcm[1][2 * q], pcm[1][2 * q + 1]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q), _mm_unpacklo_epi16(l, r));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q + 8), _mm_unpackhi_epi16(l, r));
                }
            } else {
                for (int ch = 0; ch < channels; ++ch) {
                    // Any other layout is written sample by sample, leaving the positions between
                    // the strides untouched.
                    alignas(16) int32_t v[32];
                    for (int q = 0; q < 8; ++q)
                        _mm_store_si128(reinterpret_cast<__m128i*>(v + 4 * q), pcm[ch][q]);
                    for (int j = 0; j < 32; ++j)
                        out[j * stride + ch] = static_cast<int16_t>(v[j]);
                }
            }
#else
            for (int ch = 0; ch < channels; ++ch) {
                ringEntry(x[ch][t], st.synthesisRing[ch][head], st.synthesisRing[ch][head + 16]);
                float sum[32] = {};
                for (int i = 0; i < 16; ++i) {
                    const float* vb = st.synthesisRing[ch][head + i] + ((i & 1) ? 32 : 0);
                    const float* d = gSignedWindow + 32 * i;
                    for (int j = 0; j < 32; ++j)
                        sum[j] += d[j] * vb[j];
                }
                for (int j = 0; j < 32; ++j)
                    out[j * stride + ch] = toPcm(sum[j]);
            }
#endif
        }
    }
}

}  // namespace AUD
