/*
 * Checks the sample conversion between floats and 8, 16, 24 and 32 bit PCM, in both directions,
 * against hand-worked values. Single floats go through a helper that converts one value and reads
 * the integer back; the other tests pass whole arrays with strides and a volume. Guard values in
 * the destinations show that nothing is written outside the requested samples. No state is shared
 * between the tests, so their order does not matter.
 */
#include "audio/dsp/aud_dspi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using AUD::DSPI;

// Loads the three bytes, lowest first, into the top 24 bits and shifts back down, so that the sign
// bit of the sample fills the upper byte. Bytes 00 00 80 become 0x80000000 and then -8388608;
// without the detour through the top they would read as +8388608.
int32_t pcm24(const uint8_t* b)
{
    return static_cast<int32_t>((uint32_t(b[0]) << 8) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 24)) >> 8;
}

// Converts one float to a PCM format and reads the integer back.
int64_t fromFloat(float value, int format)
{
    // Filled with a pattern so that a byte the conversion leaves alone can be told from one it
    // wrote; the PCM24 case relies on this for out[3].
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(DSPI::convert(out, &value, format, AUD_SOUND_FORMAT_PCMFLOAT, 1, 1, 1, 1.0f), AUD_OK);
    switch (format) {
    case AUD_SOUND_FORMAT_PCM8: return int8_t(out[0]);
    case AUD_SOUND_FORMAT_PCM16: {
        int16_t v;
        std::memcpy(&v, out, 2);
        return v;
    }
    case AUD_SOUND_FORMAT_PCM24: EXPECT_EQ(out[3], 0xAA) << "PCM24 wrote a fourth byte"; return pcm24(out);
    // Reached for PCM32, the one remaining format in the table; all four bytes belong to the
    // sample.
    default: {
        int32_t v;
        std::memcpy(&v, out, 4);
        return v;
    }
    }
}

TEST(Convert, FloatToPcmClampsAndTruncates)
{
    // Each input is scaled by 2^(bits-1), clamped, then cut towards zero. For PCM8, -0.99 * 128 =
    // -126.72 gives -126, not -127, and -0.004 * 128 = -0.512 gives 0. For PCM16, 1.0 scales to
    // 32768 and clamps to 32767. PCM32 clamps symmetrically: -1.5 ends at -2147483647, one above
    // the type's minimum.
    struct Case {
        float in;
        int format;
        int64_t expected;
    };
    const Case cases[] = {
        {1.0f, AUD_SOUND_FORMAT_PCM16, 32767},
        {-1.0f, AUD_SOUND_FORMAT_PCM16, -32768},
        {0.5f, AUD_SOUND_FORMAT_PCM16, 16384},
        {-0.00002f, AUD_SOUND_FORMAT_PCM16, 0},
        {3.0f, AUD_SOUND_FORMAT_PCM16, 32767},
        {-1e30f, AUD_SOUND_FORMAT_PCM16, -32768},
        {0.99999f, AUD_SOUND_FORMAT_PCM8, 127},
        {-0.004f, AUD_SOUND_FORMAT_PCM8, 0},
        {-1.0f, AUD_SOUND_FORMAT_PCM8, -128},
        {-0.99f, AUD_SOUND_FORMAT_PCM8, -126},
        {1.0f, AUD_SOUND_FORMAT_PCM24, 8388607},
        {-1.0f, AUD_SOUND_FORMAT_PCM24, -8388608},
        {-0.25f, AUD_SOUND_FORMAT_PCM24, -2097152},
        {-1.5f, AUD_SOUND_FORMAT_PCM32, -2147483647},
        {1.5f, AUD_SOUND_FORMAT_PCM32, 2147483647},
        {0.5f, AUD_SOUND_FORMAT_PCM32, 1073741824},
        {-0.5f, AUD_SOUND_FORMAT_PCM32, -1073741824},
        {1e20f, AUD_SOUND_FORMAT_PCM32, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromFloat(c.in, c.format), c.expected) << "value " << c.in << " format " << c.format;
}

TEST(Convert, Pcm24BytesAreLittleEndianThreeByteSamples)
{
    const float in[2] = {1.0f, -1.0f};
    uint8_t out[6];
    ASSERT_EQ(DSPI::convert(out, in, AUD_SOUND_FORMAT_PCM24, AUD_SOUND_FORMAT_PCMFLOAT, 2, 1, 1, 1.0f), AUD_OK);
    // 8388607 is 0x7FFFFF and -8388608 is 0x800000 in 24 bits, each stored lowest byte first. The
    // second sample starts at byte 3, so there is no padding between samples.
    const uint8_t expected[6] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    EXPECT_EQ(0, std::memcmp(out, expected, 6));
}

TEST(Convert, PcmToFloatScalesByPowersOfTwo)
{
    // Each array holds the most negative value, which must give exactly -1, and a half-scale
    // value. The positive maximum stays just below 1, as in 127 / 128, since the divisor is the
    // power of two and not the maximum.
    const int8_t s8[] = {-128, 64, 127};
    const int16_t s16[] = {-32768, 16384, 1};
    // The third sample is 0x400000 = 4194304, and 4194304 / 8388608 = 0.5.
    const uint8_t s24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40};
    const int32_t s32[] = {INT32_MIN, 1 << 30, -1};
    // The -2 checks that float to float passes values beyond full scale through unclamped.
    const float sf[] = {0.25f, -2.0f, 1.0f};
    struct Case {
        const void* src;
        int format;
        float expected[3];
    };
    const Case cases[] = {
        {s8, AUD_SOUND_FORMAT_PCM8, {-1.0f, 0.5f, 127.0f / 128}},
        {s16, AUD_SOUND_FORMAT_PCM16, {-1.0f, 0.5f, 1.0f / 32768}},
        {s24, AUD_SOUND_FORMAT_PCM24, {-1.0f, 8388607.0f / 8388608, 0.5f}},
        {s32, AUD_SOUND_FORMAT_PCM32, {-1.0f, 0.5f, -1.0f / 2147483648.0f}},
        {sf, AUD_SOUND_FORMAT_PCMFLOAT, {0.25f, -2.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        float out[3] = {};
        ASSERT_EQ(DSPI::convert(out, c.src, AUD_SOUND_FORMAT_PCMFLOAT, c.format, 3, 1, 1, 1.0f), AUD_OK);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "format " << c.format << " sample " << i;
    }
}

TEST(Convert, VolumeAndStridesApplyOnBothSides)
{
    // Strides count samples, not bytes. With stride 2 the values 111, 222 and 333 must be skipped,
    // and the odd places of dst must keep their 9. The first result is 16384 / 32768 * 0.5 = 0.25.
    const int16_t src[6] = {16384, 111, -16384, 222, 8192, 333};
    float dst[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(DSPI::convert(dst, src, AUD_SOUND_FORMAT_PCMFLOAT, AUD_SOUND_FORMAT_PCM16, 3, 2, 2, 0.5f), AUD_OK);
    EXPECT_FLOAT_EQ(dst[0], 0.25f);
    EXPECT_FLOAT_EQ(dst[2], -0.25f);
    EXPECT_FLOAT_EQ(dst[4], 0.125f);
    EXPECT_EQ(dst[1], 9.0f);

    // The volume is applied before the clamp: 0.5 * 2 = 1.0 scales to 32768 and is held at 32767
    // instead of wrapping to -32768. A count of 1 leaves out[1] alone.
    const float in[2] = {0.5f, 0.5f};
    int16_t out[2] = {7, 7};
    ASSERT_EQ(DSPI::convert(out, in, AUD_SOUND_FORMAT_PCM16, AUD_SOUND_FORMAT_PCMFLOAT, 1, 1, 1, 2.0f), AUD_OK);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 7);
}

TEST(Convert, ContiguousAndStridedPcm16Agree)
{
    // The contiguous form takes its own path; both must clamp, truncate and
    // zero NaN alike at every position of a long run.
    std::vector<float> in;
    // Runs from -1.23 to about 1.25, so both clamps are reached. The odd length 203 leaves a
    // remainder after any even-sized block of samples.
    for (int i = 0; i < 203; ++i)
        in.push_back(float(i - 100) * 0.0123f);
    in[7] = std::nanf("");
    in[8] = 1e30f;
    in[9] = -1e30f;
    in[10] = 0.999999f;
    in[11] = -1.00001f;
    // The same samples at every second place, which makes the strided call see the same input as
    // the contiguous one.
    std::vector<float> spaced(in.size() * 2, 0.0f);
    for (size_t i = 0; i < in.size(); ++i)
        spaced[2 * i] = in[i];
    // The second volume makes both paths multiply before they scale, so a difference in rounding
    // would show up as a different integer.
    for (float volume : {1.0f, 0.7f}) {
        std::vector<int16_t> contiguous(in.size()), strided(in.size() * 2, 0);
        const unsigned int n = static_cast<unsigned int>(in.size());
        ASSERT_EQ(DSPI::convert(
                      contiguous.data(), in.data(), AUD_SOUND_FORMAT_PCM16, AUD_SOUND_FORMAT_PCMFLOAT, n, 1, 1, volume),
            AUD_OK);
        ASSERT_EQ(DSPI::convert(strided.data(), spaced.data(), AUD_SOUND_FORMAT_PCM16, AUD_SOUND_FORMAT_PCMFLOAT, n, 2,
                      2, volume),
            AUD_OK);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(contiguous[i], strided[2 * i]) << "sample " << i << " volume " << volume;
        // These three hold at either volume: NaN stays NaN, and 0.7 * 1e30 is still far beyond
        // full scale.
        EXPECT_EQ(contiguous[7], 0);
        EXPECT_EQ(contiguous[8], 32767);
        EXPECT_EQ(contiguous[9], -32768);
    }
}

TEST(Convert, PairsWithoutFloatAreRefusedAndUnknownFormatsIgnored)
{
    int16_t pcm16[2] = {1000, -1000};
    int8_t pcm8[2] = {5, 5};
    // One side has to be float. The refusal must come before the first write, so pcm8 keeps its 5.
    EXPECT_EQ(
        DSPI::convert(pcm8, pcm16, AUD_SOUND_FORMAT_PCM8, AUD_SOUND_FORMAT_PCM16, 2, 1, 1, 1.0f), AUD_ERR_DSP_FORMAT);
    EXPECT_EQ(pcm8[0], 5);

    const float in[2] = {0.5f, -0.5f};
    // Unlike a pair without float, these formats report AUD_OK and still write nothing, so a
    // caller cannot tell from the result that the data was left alone.
    for (int format : {AUD_SOUND_FORMAT_NONE, AUD_SOUND_FORMAT_IMAADPCM, AUD_SOUND_FORMAT_MPEG}) {
        uint8_t out[8];
        std::memset(out, 0x5A, sizeof(out));
        EXPECT_EQ(DSPI::convert(out, in, format, AUD_SOUND_FORMAT_PCMFLOAT, 2, 1, 1, 1.0f), AUD_OK) << format;
        for (uint8_t b : out)
            ASSERT_EQ(b, 0x5A) << "format " << format << " wrote data";
    }
    // A count of zero is a valid call that leaves the destination as it was.
    EXPECT_EQ(DSPI::convert(pcm16, in, AUD_SOUND_FORMAT_PCM16, AUD_SOUND_FORMAT_PCMFLOAT, 0, 1, 1, 1.0f), AUD_OK);
    EXPECT_EQ(pcm16[0], 1000);
}

}  // namespace
