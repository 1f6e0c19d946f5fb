/*
 * Turns runs of samples from 8, 16, 24 or 32-bit integer PCM into float and back, applying a
 * volume in the same pass. DSPI::convert looks at which side is float and hands over to toFloat or
 * fromFloat, which pick a loop by format. Towards integers, products are truncated toward zero and
 * held within the target range, with NaN becoming zero. Strides count samples, not bytes, so one
 * channel of interleaved data can be walked alone.
 */
#include "audio/dsp/aud_dspi.h"

#include "audio/dsp/aud_dsp_sample.h"

#include <cstdint>

namespace AUD {

namespace {

// The range test relies on the PCM enumerators lying in one unbroken run from PCM8 to PCMFLOAT.
bool isPcm(int format)
{
    return format >= AUD_SOUND_FORMAT_PCM8 && format <= AUD_SOUND_FORMAT_PCMFLOAT;
}

// Truncation toward zero that saturates beyond the 32-bit range.
int32_t truncateSaturating(float value)
{
    // 2147483648.0f is exactly representable while INT32_MAX is not, so the test uses the power of
    // two; casting a float beyond the int32 range would be undefined.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    // NaN fails both comparisons above, so it must be caught before the cast.
    if (value != value)
        return 0;
    return static_cast<int32_t>(value);
}

int32_t clampInt(int32_t value, int32_t lo, int32_t hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

void toFloat(float* dst, const void* src, int format, unsigned int count, int dstStride, int srcStride, float volume)
{
    switch (format) {
    case AUD_SOUND_FORMAT_PCM8: {
        // Scale and volume fold into one factor, so each sample costs a single multiplication: at
        // volume 1, -64 becomes -0.5.
        const float k = volume * (1.0f / 128.0f);
        const int8_t* s = static_cast<const int8_t*>(src);
        for (unsigned int i = 0; i < count; ++i)
            dst[i * dstStride] = static_cast<float>(s[i * srcStride]) * k;
        break;
    }
    case AUD_SOUND_FORMAT_PCM16: {
        const float k = volume * (1.0f / 32768.0f);
        const int16_t* s = static_cast<const int16_t*>(src);
        for (unsigned int i = 0; i < count; ++i)
            dst[i * dstStride] = static_cast<float>(s[i * srcStride]) * k;
        break;
    }
    case AUD_SOUND_FORMAT_PCM24: {
        const float k = volume * (1.0f / 8388608.0f);
        // Samples are three packed bytes, hence the byte pointer: with a stride of 2, sample 1
        // starts at byte 6.
        const uint8_t* s = static_cast<const uint8_t*>(src);
        for (unsigned int i = 0; i < count; ++i)
            dst[i * dstStride] = static_cast<float>(dspReadPCM24(s + 3 * i * srcStride)) * k;
        break;
    }
    case AUD_SOUND_FORMAT_PCM32: {
        // A float holds 24 significant bits, so large samples are rounded: 2147483647 at volume 1
        // comes out as 1.0.
        const float k = volume * (1.0f / 2147483648.0f);
        const int32_t* s = static_cast<const int32_t*>(src);
        for (unsigned int i = 0; i < count; ++i)
            dst[i * dstStride] = static_cast<float>(s[i * srcStride]) * k;
        break;
    }
    case AUD_SOUND_FORMAT_PCMFLOAT: {
        const float* s = static_cast<const float*>(src);
        for (unsigned int i = 0; i < count; ++i)
            dst[i * dstStride] = s[i * srcStride] * volume;
        break;
    }
    default: break;
    }
}

void fromFloat(void* dst, const float* src, int format, unsigned int count, int dstStride, int srcStride, float volume)
{
    switch (format) {
    case AUD_SOUND_FORMAT_PCM8: {
        // Full scale is uneven: 1.0 gives 128 and is clamped to 127, while -1.0 gives -128 and
        // fits.
        const float k = volume * 128.0f;
        int8_t* d = static_cast<int8_t*>(dst);
        for (unsigned int i = 0; i < count; ++i)
            d[i * dstStride] = static_cast<int8_t>(clampInt(truncateSaturating(src[i * srcStride] * k), -128, 127));
        break;
    }
    case AUD_SOUND_FORMAT_PCM16: {
        const float k = volume * 32768.0f;
        int16_t* d = static_cast<int16_t*>(dst);
        if (dstStride == 1 && srcStride == 1) {
            // The output's own step: clamping before truncating gives the
            // same values without branches, so the loop vectorises.
            for (unsigned int i = 0; i < count; ++i) {
                float p = src[i] * k;
                // NaN would slip through both clamps below, since its comparisons are false, and
                // reach the cast.
                p = p == p ? p : 0.0f;
                p = p < -32768.0f ? -32768.0f : p;
                p = p > 32767.0f ? 32767.0f : p;
                d[i] = static_cast<int16_t>(static_cast<int32_t>(p));
            }
            break;
        }
        for (unsigned int i = 0; i < count; ++i)
            d[i * dstStride] =
                static_cast<int16_t>(clampInt(truncateSaturating(src[i * srcStride] * k), -32768, 32767));
        break;
    }
    case AUD_SOUND_FORMAT_PCM24: {
        const float k = volume * 8388608.0f;
        uint8_t* d = static_cast<uint8_t*>(dst);
        for (unsigned int i = 0; i < count; ++i)
            dspWritePCM24(
                d + 3 * i * dstStride, clampInt(truncateSaturating(src[i * srcStride] * k), -8388608, 8388607));
        break;
    }
    case AUD_SOUND_FORMAT_PCM32: {
        // The clamp is decided on the product; the low end stays symmetric.
        const float k = volume * 2147483648.0f;
        int32_t* d = static_cast<int32_t*>(dst);
        for (unsigned int i = 0; i < count; ++i) {
            // 1.0 at volume 1 gives 2147483648.0, which truncateSaturating turns into INT32_MAX.
            const float p = src[i * srcStride] * k;
            d[i * dstStride] = p < -2147483648.0f ? -2147483647 : truncateSaturating(p);
        }
        break;
    }
    case AUD_SOUND_FORMAT_PCMFLOAT: {
        float* d = static_cast<float*>(dst);
        for (unsigned int i = 0; i < count; ++i)
            d[i * dstStride] = src[i * srcStride] * volume;
        break;
    }
    default: break;
    }
}

}  // namespace

AUD_RESULT DSPI::convert(void* destination, const void* source, int destinationFormat, int sourceFormat,
    unsigned int count, int destinationStride, int sourceStride, float volume)
{
    // The destination is tested first, so float to float goes through toFloat and is only scaled,
    // not clamped.
    if (destinationFormat == AUD_SOUND_FORMAT_PCMFLOAT) {
        if (isPcm(sourceFormat))
            toFloat(
                static_cast<float*>(destination), source, sourceFormat, count, destinationStride, sourceStride, volume);
        return AUD_OK;
    }
    if (sourceFormat == AUD_SOUND_FORMAT_PCMFLOAT) {
        if (isPcm(destinationFormat))
            fromFloat(destination, static_cast<const float*>(source), destinationFormat, count, destinationStride,
                sourceStride, volume);
        return AUD_OK;
    }
    // Neither side is float: going from one integer format to another takes two calls with a float
    // buffer between.
    return AUD_ERR_DSP_FORMAT;
}

}  // namespace AUD
