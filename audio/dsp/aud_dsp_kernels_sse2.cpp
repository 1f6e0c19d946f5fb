/*
 * Computes linear resampling and stereo mixing four floats at a time with SSE2. The exported
 * resamplers rebuild the 64-bit speed from its halves and enter one of four loops: for integer
 * samples the inputs of eight outputs are gathered into Tap records and blended by lerp4, while
 * float samples are loaded straight into vectors. Each loop leaves the position and the output
 * pointer advanced, so the caller's scalar loop can carry on from there. The blend keeps the
 * scalar order of operations.
 */
#include "audio/dsp/aud_dsp_kernels_sse2.h"

#if AUD_DSP_HAVE_SSE2

#include "audio/dsp/aud_dsp_sample.h"

#include <emmintrin.h>

namespace AUD {

namespace {

int64_t speedOf(uint32_t fraction, int32_t integer)
{
    // The halves are a floor split: -0.5 arrives as integer -1 and fraction 0x80000000. The shift
    // is made on an unsigned value, as the integer part may be negative.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(integer)) << 32) | fraction);
}

// One output's inputs: the two samples around the position and the top 24
// bits of its fraction word (the scalar form derives f the same way).
struct Tap {
    // Dropping the low 8 bits keeps the fraction below 16777216: it stays positive in an int32_t,
    // which the SSE2 conversion treats as signed, and fits a float exactly.
    int32_t y0, y1, fraction;
};

// y1 is the next element in memory, which is the next frame only for mono; linearStereo replaces
// it.
template <typename Sample> Tap tapAt(const Sample* samples, int64_t index, int64_t position)
{
    return Tap {samples[index], samples[index + 1], static_cast<int32_t>(static_cast<uint32_t>(position) >> 8)};
}

// y1 * f + y0 * (1 - f), in the scalar form's order.
__m128 lerp(__m128 y0, __m128 y1, __m128 f)
{
    return _mm_add_ps(_mm_mul_ps(y1, f), _mm_mul_ps(y0, _mm_sub_ps(_mm_set1_ps(1.0f), f)));
}

// y1 * scale * f + y0 * scale * (1 - f) for four outputs.
__m128 lerp4(const Tap& a, const Tap& b, const Tap& c, const Tap& d, __m128 scale)
{
    // Dividing by 2^24 brings the fraction into the range 0 to just under 1: fraction word
    // 0x80000000 becomes 8388608 and then 0.5.
    const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(a.fraction, b.fraction, c.fraction, d.fraction)),
        _mm_set1_ps(1.0f / 16777216.0f));
    const __m128 y0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(a.y0, b.y0, c.y0, d.y0)), scale);
    const __m128 y1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(a.y1, b.y1, c.y1, d.y1)), scale);
    return lerp(y0, y1, f);
}

// The eight sample pairs are fetched one by one, as SSE2 has no gather instruction; only the
// conversion and the blend are vector work.
template <typename Sample>
void linearMono(float*& out, int passes, const void* data, int64_t& position, int64_t speed, float scale)
{
    const Sample* samples = static_cast<const Sample*>(data);
    const __m128 vscale = _mm_set1_ps(scale);
    int64_t pos = position;
    for (int pass = 0; pass < passes; ++pass) {
        Tap t[8];
        for (Tap& tap : t) {
            tap = tapAt(samples, dspPositionIndex(pos), pos);
            pos = dspPositionAdvance(pos, speed);
        }
        _mm_storeu_ps(out, lerp4(t[0], t[1], t[2], t[3], vscale));
        _mm_storeu_ps(out + 4, lerp4(t[4], t[5], t[6], t[7], vscale));
        out += 8;
    }
    position = pos;
}

template <typename Sample>
void linearStereo(float*& out, int passes, const void* data, int64_t& position, int64_t speed, float scale)
{
    const Sample* samples = static_cast<const Sample*>(data);
    const __m128 vscale = _mm_set1_ps(scale);
    int64_t pos = position;
    for (int pass = 0; pass < passes; ++pass) {
        // Left and right of each frame side by side, already interleaved for the store.
        Tap t[8];
        for (int k = 0; k < 4; ++k) {
            // The position counts frames, so doubling its index gives the left sample. For frame 5
            // the left output uses samples 10 and 12, the right 11 and 13.
            const int64_t index = dspPositionIndex(pos) * 2;
            t[2 * k] = tapAt(samples, index, pos);
            t[2 * k + 1] = tapAt(samples + 1, index, pos);
            // tapAt took the neighbouring element, which belongs to the other channel; the same
            // channel lies two elements on.
            t[2 * k].y1 = samples[index + 2];
            t[2 * k + 1].y1 = samples[index + 3];
            pos = dspPositionAdvance(pos, speed);
        }
        _mm_storeu_ps(out, lerp4(t[0], t[1], t[2], t[3], vscale));
        _mm_storeu_ps(out + 4, lerp4(t[4], t[5], t[6], t[7], vscale));
        out += 8;
    }
    position = pos;
}

// f of four positions, derived as dspFraction does.
__m128 fractions4(int64_t a, int64_t b, int64_t c, int64_t d)
{
    const __m128i words = _mm_setr_epi32(static_cast<int32_t>(static_cast<uint32_t>(a) >> 8),
        static_cast<int32_t>(static_cast<uint32_t>(b) >> 8), static_cast<int32_t>(static_cast<uint32_t>(c) >> 8),
        static_cast<int32_t>(static_cast<uint32_t>(d) >> 8));
    return _mm_mul_ps(_mm_cvtepi32_ps(words), _mm_set1_ps(1.0f / 16777216.0f));
}

// Float samples need no conversion: each output's pair of neighbours is one
// 8-byte load, and the pairs of four outputs split into y0 and y1 by shuffles.
// The four positions are spelt out: held in arrays indexed in a loop, they
// stayed in memory in the checked build, every access checked.
void linearMonoFloat(float*& out, int passes, const float* samples, int64_t& position, int64_t speed)
{
    // The __m64 pointer only marks an 8-byte address for the half-register loads, which need no
    // alignment.
    const auto pair = [samples](int64_t at) { return reinterpret_cast<const __m64*>(samples + dspPositionIndex(at)); };
    int64_t pos = position;
    float* dst = out;
    // One turn writes four outputs, so two turns make a pass of eight.
    for (int pass = 0; pass < 2 * passes; ++pass, dst += 4) {
        const int64_t p0 = pos;
        const int64_t p1 = dspPositionAdvance(p0, speed);
        const int64_t p2 = dspPositionAdvance(p1, speed);
        const int64_t p3 = dspPositionAdvance(p2, speed);
        pos = dspPositionAdvance(p3, speed);
        // low becomes the y0 and y1 of p0, then those of p1. Each load replaces one half of the
        // register, so the zeros do not survive.
        const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(p0)), pair(p1));
        const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(p2)), pair(p3));
        // Lanes 0 and 2 of both registers are the y0 values; lanes 1 and 3, picked next, are the
        // y1 values.
        const __m128 y0 = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 y1 = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(dst, lerp(y0, y1, fractions4(p0, p1, p2, p3)));
    }
    out = dst;
    position = pos;
}

// A stereo frame and the next are four consecutive floats: one load each.
void linearStereoFloat(float*& out, int passes, const float* samples, int64_t& position, int64_t speed)
{
    int64_t pos = position;
    float* dst = out;
    for (int pass = 0; pass < 2 * passes; ++pass, dst += 4) {
        const int64_t pa = pos;
        const __m128 a = _mm_loadu_ps(samples + 2 * dspPositionIndex(pos));
        pos = dspPositionAdvance(pos, speed);
        const int64_t pb = pos;
        const __m128 b = _mm_loadu_ps(samples + 2 * dspPositionIndex(pos));
        pos = dspPositionAdvance(pos, speed);
        // The low halves of a and b hold the current frames, the high halves the next ones; each
        // fraction is used twice because left and right share it.
        _mm_storeu_ps(dst, lerp(_mm_movelh_ps(a, b), _mm_movehl_ps(b, a), fractions4(pa, pa, pb, pb)));
    }
    out = dst;
    position = pos;
}

}  // namespace

// Mono samples are doubled before the gains: unpacklo turns a0 a1 a2 a3 into a0 a0 a1 a1, which
// lines up with left, right, left, right.
void dspMixMonoToStereoSSE2(const float*& in, float*& out, int passes, float left, float right)
{
    // Local copies keep the pointers in registers.
    const float* src = in;
    float* dst = out;
    const __m128 gains = _mm_setr_ps(left, right, left, right);
    for (int pass = 0; pass < passes; ++pass, src += 8, dst += 16) {
        const __m128 a = _mm_load_ps(src);
        const __m128 b = _mm_load_ps(src + 4);
        _mm_store_ps(dst, _mm_add_ps(_mm_load_ps(dst), _mm_mul_ps(_mm_unpacklo_ps(a, a), gains)));
        _mm_store_ps(dst + 4, _mm_add_ps(_mm_load_ps(dst + 4), _mm_mul_ps(_mm_unpackhi_ps(a, a), gains)));
        _mm_store_ps(dst + 8, _mm_add_ps(_mm_load_ps(dst + 8), _mm_mul_ps(_mm_unpacklo_ps(b, b), gains)));
        _mm_store_ps(dst + 12, _mm_add_ps(_mm_load_ps(dst + 12), _mm_mul_ps(_mm_unpackhi_ps(b, b), gains)));
    }
    in = src;
    out = dst;
}

void dspMixStereoToStereoSSE2(const float*& in, float*& out, int passes, float left, float right)
{
    const float* src = in;
    float* dst = out;
    // The input is already interleaved, so the gains line up without a shuffle.
    const __m128 gains = _mm_setr_ps(left, right, left, right);
    for (int pass = 0; pass < passes; ++pass, src += 8, dst += 8) {
        _mm_store_ps(dst, _mm_add_ps(_mm_load_ps(dst), _mm_mul_ps(_mm_load_ps(src), gains)));
        _mm_store_ps(dst + 4, _mm_add_ps(_mm_load_ps(dst + 4), _mm_mul_ps(_mm_load_ps(src + 4), gains)));
    }
    in = src;
    out = dst;
}

// The integer wrappers fix only the sample type and join the speed; scale is the scalar reader's
// factor, 1/128 for this one.
void dspResampleLinearPCM8MonoSSE2(float*& out, int passes, const void* data, int64_t& position, uint32_t speedFraction,
    int32_t speedInteger, float scale)
{
    linearMono<int8_t>(out, passes, data, position, speedOf(speedFraction, speedInteger), scale);
}

void dspResampleLinearPCM16MonoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale)
{
    linearMono<int16_t>(out, passes, data, position, speedOf(speedFraction, speedInteger), scale);
}

void dspResampleLinearPCM8StereoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale)
{
    linearStereo<int8_t>(out, passes, data, position, speedOf(speedFraction, speedInteger), scale);
}

void dspResampleLinearPCM16StereoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale)
{
    linearStereo<int16_t>(out, passes, data, position, speedOf(speedFraction, speedInteger), scale);
}

// The last parameter is unnamed because float samples need no scaling; it remains so that the
// function fits the same pointer type as the others.
void dspResampleLinearFloatMonoSSE2(
    float*& out, int passes, const void* data, int64_t& position, uint32_t speedFraction, int32_t speedInteger, float)
{
    linearMonoFloat(out, passes, static_cast<const float*>(data), position, speedOf(speedFraction, speedInteger));
}

void dspResampleLinearFloatStereoSSE2(
    float*& out, int passes, const void* data, int64_t& position, uint32_t speedFraction, int32_t speedInteger, float)
{
    linearStereoFloat(out, passes, static_cast<const float*>(data), position, speedOf(speedFraction, speedInteger));
}

}  // namespace AUD

#endif
