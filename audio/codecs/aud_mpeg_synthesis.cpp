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
static const int kWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,
    -3,     -3,     -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,
    -10,    -11,    -13,    -14,    -16,    -17,    -19,    -21,    -24,    -26,    -29,
    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,    -68,    -73,
    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,
    -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,    218,
    222,    225,    227,    228,    228,    227,    224,    221,    215,    208,    200,
    189,    177,    163,    146,    127,    106,    83,     57,     29,     -2,     -36,
    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,   -459,   -519,   -581,
    -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,  -1283,  -1356,
    -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  -2001,
    -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,   1952,   1893,
    1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,
    -6935,  -7271,  -7597,  -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,
    -9727,  -9838,  -9916,  -9959,  -9966,  -9935,  -9863,  -9750,  -9592,  -9389,  -9139,
    -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,   4561,   3776,   2935,
    2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  -9975,
    -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289,
    -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390,
    -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290,
    -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908, -74313,
    -74630, -74856, -74992, 75038};

alignas(16) float gWindow[512];
float gDctScale[5][16];  // 1 / (2 cos(pi (2k + 1) / (4 n))) per stage of n points
std::once_flag gOnce;

void buildTables() {
  for (int i = 0; i < 257; ++i) gWindow[i] = static_cast<float>(kWindowHalf[i] / 65536.0);
  // The prototype is symmetric about 256; the standard's sign pattern flips
  // every 64 taps, so mirrored taps keep their sign only at multiples of 64.
  for (int i = 257; i < 512; ++i) gWindow[i] = (i % 64 == 0) ? gWindow[512 - i] : -gWindow[512 - i];
  for (int s = 0, n = 32; s < 5; ++s, n >>= 1)
    for (int k = 0; k < n / 2; ++k)
      gDctScale[s][k] = static_cast<float>(1.0 / (2.0 * std::cos(M_PI * (2 * k + 1) / (2.0 * n))));
}

// Lee's recursive DCT-II split into even and odd halves, unfolded at compile
// time so that every stage is straight-line code.
template <int N, int Stage>
inline void dct(const float* in, float* out) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int h = N / 2;
    float a[h], b[h], ea[h], eb[h];
    for (int i = 0; i < h; ++i) {
      a[i] = in[i] + in[N - 1 - i];
      b[i] = (in[i] - in[N - 1 - i]) * gDctScale[Stage][i];
    }
    dct<h, Stage + 1>(a, ea);
    dct<h, Stage + 1>(b, eb);
    for (int k = 0; k < h; ++k) {
      out[2 * k] = ea[k];
      out[2 * k + 1] = eb[k] + (k + 1 < h ? eb[k + 1] : 0.0f);
    }
  }
}

}  // namespace

void MPEGSynthesis::init() { std::call_once(gOnce, buildTables); }

float MPEGSynthesis::window(int i) { return gWindow[i & 511]; }

void MPEGSynthesis::dct32(const float* in, float* out) { dct<32, 0>(in, out); }

int16_t MPEGSynthesis::toPcm(float v) {
  const float s = v * 32767.0f;
  if (s > 32767.0f) return 32767;
  if (s < -32768.0f) return -32768;
  return static_cast<int16_t>(s);
}

void MPEGSynthesis::synthesize(MPEGDecoderState& st, const float (*samples)[32], int channels,
                               int16_t* out, int stride) {
  st.synthesisOffset = (st.synthesisOffset + 15) & 15;
  const int head = st.synthesisOffset;
  for (int ch = 0; ch < channels; ++ch) {
    float x[32];
    dct32(samples[ch], x);
    // V[i] = X[16 + i] extended by X[32] = 0, X[64 - m] = -X[m], X[m + 64] = -X[m].
    float* v = st.synthesisRing[ch][head];
    for (int i = 0; i < 16; ++i) v[i] = x[16 + i];
    v[16] = 0.0f;
    for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];
    // Block i of the window reads the i-th newest V, its first or second half.
#if defined(__SSE2__)
    // Four outputs per register; each output still sums its 16 products in
    // the same order, so the result is the scalar one to the bit.
    __m128 acc[8];
    for (int q = 0; q < 8; ++q) acc[q] = _mm_setzero_ps();
    for (int i = 0; i < 16; ++i) {
      const float* vb = st.synthesisRing[ch][(head + i) & 15] + ((i & 1) ? 32 : 0);
      const float* d = gWindow + 32 * i;
      for (int q = 0; q < 8; ++q)
        acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(_mm_load_ps(d + 4 * q), _mm_loadu_ps(vb + 4 * q)));
    }
    // Clamping before the truncating conversion gives toPcm's result.
    const __m128 scale = _mm_set1_ps(32767.0f), high = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f);
    alignas(16) int32_t pcm[32];
    for (int q = 0; q < 8; ++q) {
      const __m128 v = _mm_max_ps(_mm_min_ps(_mm_mul_ps(acc[q], scale), high), low);
      _mm_store_si128(reinterpret_cast<__m128i*>(pcm + 4 * q), _mm_cvttps_epi32(v));
    }
    for (int j = 0; j < 32; ++j) out[j * stride + ch] = static_cast<int16_t>(pcm[j]);
#else
    float sum[32] = {};
    for (int i = 0; i < 16; ++i) {
      const float* vb = st.synthesisRing[ch][(head + i) & 15] + ((i & 1) ? 32 : 0);
      const float* d = gWindow + 32 * i;
      for (int j = 0; j < 32; ++j) sum[j] += d[j] * vb[j];
    }
    for (int j = 0; j < 32; ++j) out[j * stride + ch] = toPcm(sum[j]);
#endif
  }
}

}  // namespace AUD
