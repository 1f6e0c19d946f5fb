/*
 * Resamples interleaved integer or float samples into float output and adds float blocks into a
 * stereo mix. A reader type decodes one sample, Taps finds its neighbours in the same channel and
 * an interpolator type blends them; resampleFrames runs the three as one loop, with the format
 * tested once per call. Where an SSE2 form applies it runs first over whole passes, then the
 * scalar loop finishes from the advanced pointer and position. The position belongs to the caller
 * and is written back, so successive calls continue one stream. The only state kept here is the
 * vector switch.
 */
#include "audio/dsp/aud_dsp_kernels.h"

#include "audio/dsp/aud_dsp_kernels_sse2.h"
#include "audio/dsp/aud_dsp_sample.h"

#include <atomic>

namespace AUD {

namespace {

// Relaxed order is enough because the flag guards no other data; a change made during a kernel
// call takes effect at the next one.
std::atomic<bool> gVectorKernels {true};

bool useVector()
{
    return AUD_DSP_HAVE_SSE2 && gVectorKernels.load(std::memory_order_relaxed);
}

// The SSE2 mixers use aligned loads and stores, which fault unless the low four address bits are
// zero.
bool isAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// Sample readers: integer samples scale by a power of two.
struct ReadPCM8 {
    // PCM8 runs from -128 / 128 = -1.0 to 127 / 128 = 0.9921875.
    static constexpr float kScale = 1.0f / 128.0f;
    static float at(const void* d, int64_t i) { return static_cast<float>(static_cast<const int8_t*>(d)[i]) * kScale; }
};
struct ReadPCM16 {
    static constexpr float kScale = 1.0f / 32768.0f;
    static float at(const void* d, int64_t i) { return static_cast<float>(static_cast<const int16_t*>(d)[i]) * kScale; }
};
struct ReadPCM24 {
    static float at(const void* d, int64_t i)
    {
        return static_cast<float>(dspReadPCM24(static_cast<const uint8_t*>(d) + 3 * i)) * (1.0f / 8388608.0f);
    }
};
struct ReadPCM32 {
    static float at(const void* d, int64_t i)
    {
        // A float keeps 24 significant bits, so the largest input, 2147483647, rounds up and reads
        // as exactly 1.0.
        return static_cast<float>(static_cast<const int32_t*>(d)[i]) * (1.0f / 2147483648.0f);
    }
};
struct ReadFloat {
    static float at(const void* d, int64_t i) { return static_cast<const float*>(d)[i]; }
};

// The samples of one channel around the current frame: y(k) is frame index + k.
template <class Reader> struct Taps {
    const void* data;
    // Counts samples, not frames: for stereo frame 10, right channel, base is 21 and y(1) reads
    // sample 23.
    int64_t base;
    int stride;
    float y(int k) const { return Reader::at(data, base + static_cast<int64_t>(k) * stride); }
};

struct Nearest {
    template <class T> static float apply(const T& t, float) { return t.y(0); }
};

struct Linear {
    template <class T> static float apply(const T& t, float f) { return t.y(1) * f + t.y(0) * (1.0f - f); }
};

// Catmull-Rom cubic in nested form: f = 0 gives y0 and f = 1 gives y1, so segments join without a
// step. With samples 0, 0, 1, 1 and f = 0.5 the result is 0.5.
struct Cubic {
    template <class T> static float apply(const T& t, float f)
    {
        const float ym1 = t.y(-1), y0 = t.y(0), y1 = t.y(1), y2 = t.y(2);
        return y0 +
            f *
            ((y1 - ym1) * 0.5f +
                f * ((ym1 + 2.0f * y1 - (5.0f * y0 + y2) * 0.5f) + f * ((3.0f * (y0 - y1) - ym1 + y2) * 0.5f)));
    }
};

// Fifth-order polynomial over six samples; c1 to c5 share the divisor 24, applied once at the end.
// The coefficients cancel to y0 at f = 0 and to y1 at f = 1.
struct Spline {
    template <class T> static float apply(const T& t, float f)
    {
        const float ym2 = t.y(-2), ym1 = t.y(-1), y0 = t.y(0), y1 = t.y(1), y2 = t.y(2), y3 = t.y(3);
        const float c5 = 5.0f * (y3 - ym2) + 25.0f * (ym1 - y2) + 50.0f * (y1 - y0);
        const float c4 = 126.0f * y0 - 124.0f * y1 + 61.0f * y2 - 64.0f * ym1 - 12.0f * y3 + 13.0f * ym2;
        const float c3 = -70.0f * y0 + 66.0f * y1 - 33.0f * y2 + 39.0f * ym1 + 7.0f * y3 - 9.0f * ym2;
        const float c2 = 16.0f * (ym1 + y1) - ym2 - 30.0f * y0 - y2;
        const float c1 = 16.0f * (y1 - ym1) + 2.0f * (ym2 - y2);
        return y0 + f / 24.0f * (c1 + f * (c2 + f * (c3 + f * (c4 + f * c5))));
    }
};

template <class Reader, class Interp>
void resampleFrames(float* out, int count, const void* data, int64_t& position, int64_t speed, int channels)
{
    int64_t pos = position;
    for (int n = 0; n < count; ++n) {
        const int64_t frame = dspPositionIndex(pos);
        // The cast keeps the low 32 bits, which are the fraction; every channel of the frame uses
        // the same value.
        const float f = dspFraction(static_cast<uint32_t>(pos));
        for (int c = 0; c < channels; ++c) {
            const Taps<Reader> taps {data, frame * channels + c, channels};
            *out++ = Interp::apply(taps, f);
        }
        pos = dspPositionAdvance(pos, speed);
    }
    position = pos;
}

// Nearest at exactly one frame per frame reads consecutive frames whatever
// the fraction: a plain conversion the compiler can vectorise.
template <class Reader> void copyFrames(float* out, int count, const void* data, int64_t& position, int channels)
{
    const int64_t first = dspPositionIndex(position) * channels;
    const int64_t samples = int64_t(count) * channels;
    for (int64_t i = 0; i < samples; ++i)
        out[i] = Reader::at(data, first + i);
    // Whole frames are added, so the fraction survives unused and a later call at another speed
    // resumes from it.
    position = dspPositionAdvance(position, int64_t(count) << 32);
}

template <class Interp>
void resampleScalar(float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels)
{
    // Also ends the call when the vector kernel left no remainder; the position then stays as it
    // is.
    if (count <= 0 || channels <= 0)
        return;
    switch (format) {
    case 1: resampleFrames<ReadPCM8, Interp>(out, count, data, *position, speed, channels); break;
    case 2: resampleFrames<ReadPCM16, Interp>(out, count, data, *position, speed, channels); break;
    case 3: resampleFrames<ReadPCM24, Interp>(out, count, data, *position, speed, channels); break;
    case 4: resampleFrames<ReadPCM32, Interp>(out, count, data, *position, speed, channels); break;
    case 5: resampleFrames<ReadFloat, Interp>(out, count, data, *position, speed, channels); break;
    default: break;
    }
}

#if AUD_DSP_HAVE_SSE2
using LinearVectorKernel = void (*)(float*&, int, const void*, int64_t&, uint32_t, int32_t, float);

// The vector kernel for 8/16-bit or float mono or stereo data, with its
// frames per pass.
LinearVectorKernel linearVectorKernel(int format, int channels, int& framesPerPass, float& scale)
{
    static const LinearVectorKernel kKernels[3][2] = {
        {dspResampleLinearPCM8MonoSSE2, dspResampleLinearPCM8StereoSSE2},
        {dspResampleLinearPCM16MonoSSE2, dspResampleLinearPCM16StereoSSE2},
        {dspResampleLinearFloatMonoSSE2, dspResampleLinearFloatStereoSSE2},
    };
    // Rejected combinations return before the table is indexed and leave both output arguments
    // untouched.
    if ((format != 1 && format != 2 && format != 5) || (channels != 1 && channels != 2))
        return nullptr;
    framesPerPass = channels == 1 ? 8 : 4;
    scale = format == 1 ? ReadPCM8::kScale : format == 2 ? ReadPCM16::kScale : 1.0f;
    return kKernels[format == 5 ? 2 : format - 1][channels - 1];
}
#endif

}  // namespace

void dspSetVectorKernels(bool enabled)
{
    gVectorKernels.store(enabled, std::memory_order_relaxed);
}

bool dspVectorKernelsEnabled()
{
    return useVector();
}

bool dspVectorKernelsAvailable()
{
    return AUD_DSP_HAVE_SSE2 != 0;
}

void dspResampleNoInterp(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels)
{
    // copyFrames would move the position backwards for a negative count, hence the test here.
    if (speed == (int64_t(1) << 32) && count > 0 && channels > 0) {
        switch (format) {
        case 1: copyFrames<ReadPCM8>(out, count, data, *position, channels); return;
        case 2: copyFrames<ReadPCM16>(out, count, data, *position, channels); return;
        case 5: copyFrames<ReadFloat>(out, count, data, *position, channels); return;
        default: break;
        }
    }
    resampleScalar<Nearest>(out, count, data, format, position, speed, channels);
}

void dspResampleLinear(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels)
{
#if AUD_DSP_HAVE_SSE2
    int framesPerPass = 0;
    float scale = 0.0f;
    const LinearVectorKernel kernel =
        useVector() && count > 0 ? linearVectorKernel(format, channels, framesPerPass, scale) : nullptr;
    if (kernel) {
        // 21 mono frames make two passes of 8 and leave 5 for the scalar loop.
        const int passes = count / framesPerPass;
        // The kernel moves out and *position itself. The speed goes over in halves: 1.5 becomes
        // fraction 0x80000000 and integer 1.
        kernel(out, passes, data, *position, static_cast<uint32_t>(speed), static_cast<int32_t>(speed >> 32), scale);
        count -= passes * framesPerPass;
    }
#endif
    resampleScalar<Linear>(out, count, data, format, position, speed, channels);
}

void dspResampleCubic(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels)
{
    resampleScalar<Cubic>(out, count, data, format, position, speed, channels);
}

void dspResampleSpline(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels)
{
    resampleScalar<Spline>(out, count, data, format, position, speed, channels);
}

DSPResampleKernel dspResampleKernel(int method, int64_t speed)
{
    // The speed is tested before the method, since at 1.0 the fraction never changes and each
    // output frame maps to one input frame.
    if (speed == (int64_t(1) << 32))
        return dspResampleNoInterp;
    switch (method) {
    case 0: return dspResampleNoInterp;
    case 2: return dspResampleCubic;
    case 3: return dspResampleSpline;
    default: return dspResampleLinear;
    }
}

void dspMixMonoToStereo(const float* in, float* out, int count, float left, float right)
{
#if AUD_DSP_HAVE_SSE2
    // Aligned loads only; a caller that cannot align both buffers gets the scalar form.
    if (useVector() && isAligned16(in) && isAligned16(out) && count >= 8) {
        // For 20 samples this is two passes; in and out then point past the first 16, so the
        // scalar loop still counts from k = 0.
        const int passes = count / 8;
        dspMixMonoToStereoSSE2(in, out, passes, left, right);
        count -= passes * 8;
    }
#endif
    for (int k = 0; k < count; ++k) {
        out[2 * k] += left * in[k];
        out[2 * k + 1] += right * in[k];
    }
}

void dspMixStereoToStereo(const float* in, float* out, int count, float left, float right)
{
#if AUD_DSP_HAVE_SSE2
    // A pass moves both pointers by 32 bytes, so buffers aligned at the start stay aligned
    // throughout.
    if (useVector() && isAligned16(in) && isAligned16(out) && count >= 4) {
        const int passes = count / 4;
        dspMixStereoToStereoSSE2(in, out, passes, left, right);
        count -= passes * 4;
    }
#endif
    for (int k = 0; k < count; ++k) {
        out[2 * k] += left * in[2 * k];
        out[2 * k + 1] += right * in[2 * k + 1];
    }
}

}  // namespace AUD
