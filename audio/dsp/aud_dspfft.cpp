/*
 * Computes magnitude spectra with a radix-2 transform over one work area of interleaved real and
 * imaginary floats. getSpectrum loads windowed samples there, process transforms them in place,
 * and the bins are read back through bitReverse because the transform leaves them out of order.
 * Twiddles and the cosine-based windows share the table filled at construction.
 */
#include "audio/dsp/aud_dspfft.h"

#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace AUD {

// (16384 * 2 + 8192) floats of 4 bytes make 163840, so a change to either array size must be
// matched here.
static_assert(sizeof(DSPFFT) == 163840, "the analyser fills the global state's block exactly");

DSPFFT::DSPFFT()
{
    effect::fillQuarterCosine(mCosine);
}

AUD_RESULT DSPFFT::shared(DSPFFT** analyser)
{
    if (!analyser)
        return AUD_ERR_INVALID_PARAM;
    void* block = nullptr;
    const AUD_RESULT result = Global::get()->getSpectrumBlock(&block, [](void* memory) { new (memory) DSPFFT(); });
    if (result != AUD_OK)
        return result;
    *analyser = static_cast<DSPFFT*>(block);
    return AUD_OK;
}

float DSPFFT::cosine(float phase) const
{
    return effect::cosineOf(mCosine, phase);
}

unsigned int DSPFFT::bitReverse(unsigned int value, int bits)
{
    unsigned int result = 0;
    for (int i = 0; i < bits; ++i) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}

AUD_RESULT DSPFFT::process(int m)
{
    if (m < 1)
        return AUD_OK;
    const int n = 1 << m;
    int half = n / 2;
    int groups = 1;
    for (int stage = 0; stage < m; ++stage) {
        for (int g = 0; g < groups; ++g) {
            // The twiddle phase is the bit-reversed group index as a fraction of a turn. For m = 3
            // and g = 1, 2 reversed in three bits is still 2, so a = 0.25, wr = 0 and wi = -1.
            const float a = static_cast<float>(bitReverse(static_cast<unsigned int>(2 * g), m)) / static_cast<float>(n);
            const float wr = cosine(a);
            const float wi = -cosine(a - 0.25f);
            float* top = mWork + 2 * (2 * g * half);
            float* bottom = top + 2 * half;
            for (int k = 0; k < half; ++k) {
                const float br = bottom[2 * k], bi = bottom[2 * k + 1];
                const float ur = wr * br - wi * bi;
                const float ui = wr * bi + wi * br;
                const float tr = top[2 * k], ti = top[2 * k + 1];
                top[2 * k] = tr + ur;
                top[2 * k + 1] = ti + ui;
                bottom[2 * k] = tr - ur;
                bottom[2 * k + 1] = ti - ui;
            }
        }
        groups *= 2;
        half /= 2;
    }
    return AUD_OK;
}

// x starts at 0 and stays below 1. Hanning, for example, gives 0 at x = 0 and 1 at x = 0.5;
// unknown window values weigh every sample by 1.
float DSPFFT::windowAt(int window, float x) const
{
    switch (window) {
    case WINDOW_TRIANGLE: return 1.0f - std::fabs(2.0f * x - 1.0f);
    case WINDOW_HAMMING: return 0.54f - 0.46f * cosine(x);
    case WINDOW_HANNING: return 0.5f * (1.0f - cosine(x));
    case WINDOW_BLACKMAN: return 0.42f - 0.5f * cosine(x) + 0.08f * cosine(2.0f * x);
    case WINDOW_BLACKMANHARRIS:
        return 0.35875f - 0.48829f * cosine(x) + 0.14128f * cosine(2.0f * x) - 0.01168f * cosine(3.0f * x);
    default: return 1.0f;
    }
}

// points may be at most MAX_POINTS, the capacity of mWork, and start must already lie inside the
// ring, since wrapping is applied only after a frame has been read.
AUD_RESULT DSPFFT::getSpectrum(
    const float* source, int start, int ringLength, float* out, int points, int channel, int channels, int window)
{
    int m = 0;
    // Finds the largest m with 2^m <= points, so 512 gives 9.
    while ((2 << m) <= points)
        ++m;
    if (points < 2)
        m = 0;
    int j = start;
    for (int i = 0; i < points; ++i) {
        const float s = source[channel + channels * j];
        const float x = static_cast<float>(i) / static_cast<float>(points);
        mWork[2 * i] = s * windowAt(window, x) / static_cast<float>(points);
        mWork[2 * i + 1] = 1e-8f;
        j = j + 1 >= ringLength ? 0 : j + 1;
    }
    process(m);
    for (int i = 0; i < points / 2; ++i) {
        const float* bin = mWork + 2 * bitReverse(static_cast<unsigned int>(i), m);
        // The samples were divided by points, so a bin-centred sine of amplitude 0.2 under the
        // rectangular window has magnitude 0.1 and comes out as 0.25.
        out[i] = std::min(1.0f, 2.5f * std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]));
    }
    return AUD_OK;
}

}  // namespace AUD
