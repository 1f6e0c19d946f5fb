/*
 * Checks the resampling and mixing kernels by recomputing each result with a plain formula or
 * comparing two code paths. Resamplers take a source, a format number, a position and a speed, and
 * move the position on as they write. Sources are built together with the values a kernel should
 * read from them, so one formula serves several formats. A process-wide switch chooses vector or
 * scalar code, and the fixture puts it back after each test.
 */
#include "audio/dsp/aud_dsp_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace AUD;

// Positions and speeds are 32.32 fixed point: the upper half is the frame index and the lower half
// the fraction. This constant is one frame, and 2 * kOne + 0x80000000 is frame 2.5.
const int64_t kOne = int64_t(1) << 32;

// Restores the default kernel choice whatever a test does.
class Kernels : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early with the scalar kernels selected, so the choice
    // does not leak into later tests.
    void TearDown() override { dspSetVectorKernels(true); }
};

// A float buffer whose first element sits `offset` floats past a 16-byte boundary.
class Floats {
public:
    // The four spare floats leave room for the shift of up to three that alignment needs. mBase
    // fits only this allocation: a copied object would hold another address with the old shift.
    Floats(size_t count, size_t offset) : mStore(count + offset + 4, 0.0f), mOffset(offset)
    {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(mStore.data());
        // Floats to skip to the next boundary. An address 8 bytes past one gives 8 / 4 = 2; an
        // aligned one gives 16 / 4 = 4, which the modulo turns into 0.
        mBase = (16 - (addr & 15)) / sizeof(float) % 4;
    }
    float* data() { return mStore.data() + mBase + mOffset; }

private:
    std::vector<float> mStore;
    size_t mOffset;
    size_t mBase = 0;
};

// Source frames of a few formats built from one set of integer values, plus
// the value of each sample as the kernels should read it.
struct Source {
    // Bytes are packed without padding; values has one entry per sample, interleaved like the
    // bytes.
    std::vector<uint8_t> bytes;
    std::vector<double> values;
};

// The values are taken from the truncated integers and not from the sine, so quantisation does not
// show up as a kernel error. The factor 0.9 keeps every sample inside the range of its format.
// Samples count across channels, so callers multiply frames by channels.
Source makeSource(int format, int samples)
{
    Source s;
    for (int i = 0; i < samples; ++i) {
        const double v = std::sin(i * 0.37) * 0.9;
        switch (format) {
        case 1: {
            const int8_t x = int8_t(v * 127);
            s.bytes.push_back(uint8_t(x));
            s.values.push_back(x / 128.0);
            break;
        }
        case 2: {
            const int16_t x = int16_t(v * 32767);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&x);
            s.bytes.insert(s.bytes.end(), p, p + 2);
            s.values.push_back(x / 32768.0);
            break;
        }
        case 3: {
            const int32_t x = int32_t(v * 8388607);
            // Written out byte by byte, lowest first, because no three-byte integer type exists to
            // copy from.
            s.bytes.push_back(uint8_t(x));
            s.bytes.push_back(uint8_t(x >> 8));
            s.bytes.push_back(uint8_t(x >> 16));
            s.values.push_back(x / 8388608.0);
            break;
        }
        case 4: {
            const int32_t x = int32_t(v * 2147483647.0);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&x);
            s.bytes.insert(s.bytes.end(), p, p + 4);
            s.values.push_back(x / 2147483648.0);
            break;
        }
        case 5: {
            // Rounded to float first and only then stored as the reference, so the double holds
            // exactly what the bytes hold.
            const float x = float(v);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&x);
            s.bytes.insert(s.bytes.end(), p, p + 4);
            s.values.push_back(x);
            break;
        }
        }
    }
    return s;
}

using Resampler = void (*)(float*, int, const void*, int, int64_t*, int64_t, int);

TEST_F(Kernels, LinearMatchesFormulaOnEveryPathAndShape)
{
    struct Case {
        int format, channels, count;
        int64_t start, speed;
    };
    // Counts are mixed so that some runs end inside a vector block and some never fill one.
    // Forward runs start at frame 4 or later. The reverse ones start at 40 and 30 and walk down,
    // the first by 16 * 3/5 = 9.6 frames, so every read stays inside the 64 frames.
    const Case cases[] = {
        {2, 1, 13, 4 * kOne + 0x12345678, kOne * 3 / 7},  // 8 vector + 5 scalar
        {2, 1, 64, 4 * kOne, kOne * 22050 / 48000},
        {1, 1, 21, 4 * kOne + 0x40000000, kOne * 5 / 4},
        {2, 2, 11, 4 * kOne + 1, kOne * 2 / 3},  // 8 vector + 3 scalar frames
        {1, 2, 4, 4 * kOne, kOne / 3},
        {2, 1, 7, 4 * kOne, kOne / 2},  // below one vector pass
        {2, 1, 16, 40 * kOne + 0x7FFFFFFF, -kOne * 3 / 5},  // reverse play
        {3, 1, 9, 4 * kOne + 0x9000000, kOne * 7 / 9},
        {4, 2, 9, 4 * kOne, kOne * 7 / 9},
        {5, 1, 10, 4 * kOne + 0xF0000000, kOne * 3 / 2},
        {5, 2, 11, 4 * kOne + 0x30000000, kOne * 5 / 7},
        {5, 2, 12, 30 * kOne, -kOne * 2 / 3},
        {2, 3, 6, 4 * kOne, kOne * 4 / 5},
    };
    for (const Case& c : cases) {
        const Source src = makeSource(c.format, 64 * c.channels);
        for (bool vector : {false, true}) {
            dspSetVectorKernels(vector);
            // One element more than requested serves as a guard against writing too far.
            std::vector<float> out(c.count * c.channels + 1, -7.0f);
            int64_t pos = c.start;
            dspResampleLinear(out.data(), c.count, src.bytes.data(), c.format, &pos, c.speed, c.channels);
            // Must match exactly: a block that lost a fraction here would make the next one start
            // slightly off.
            EXPECT_EQ(pos, c.start + c.count * c.speed) << "format " << c.format << " vector " << vector;
            EXPECT_EQ(out.back(), -7.0f) << "wrote past the requested frames";
            int64_t p = c.start;
            for (int n = 0; n < c.count; ++n, p += c.speed) {
                // For p = 4 * kOne + 0x40000000 the index is 4 and the fraction 0.25, giving 0.75
                // * y0 + 0.25 * y1. The shift also holds for reverse play, since the position
                // itself stays positive.
                const int64_t idx = p >> 32;
                const double f = double(uint32_t(p)) / 4294967296.0;
                for (int ch = 0; ch < c.channels; ++ch) {
                    const double y0 = src.values[idx * c.channels + ch];
                    const double y1 = src.values[(idx + 1) * c.channels + ch];
                    // The reference is computed in double and the kernel delivers floats, hence
                    // the small tolerance.
                    EXPECT_NEAR(out[n * c.channels + ch], (1 - f) * y0 + f * y1, 2e-6)
                        << "format " << c.format << " channels " << c.channels << " frame " << n << " vector "
                        << vector;
                }
            }
        }
    }
}

TEST_F(Kernels, VectorAndScalarLinearAgreeBitForBit)
{
    for (int format : {1, 2, 5}) {
        const Source src = makeSource(format, 600);
        for (int channels : {1, 2}) {
            // Both calls write 256 samples, whatever the channel count. The rest stays zero, so
            // the comparison over all 512 also catches one path writing further than the other.
            std::vector<float> a(512), b(512);
            // Each call advances its own copy, so both start from the same position.
            int64_t pa = 3 * kOne + 0x1234, pb = pa;
            const int64_t speed = kOne * 22050 / 48000;
            dspSetVectorKernels(false);
            dspResampleLinear(a.data(), 256 / channels, src.bytes.data(), format, &pa, speed, channels);
            dspSetVectorKernels(true);
            dspResampleLinear(b.data(), 256 / channels, src.bytes.data(), format, &pb, speed, channels);
            EXPECT_EQ(pa, pb);
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(a[i], b[i]) << "format " << format << " channels " << channels << " sample " << i;
        }
    }
}

TEST_F(Kernels, NearestAtUnitSpeedCopiesTheSourceScaled)
{
    // Three stereo frames. Scaling is by 32768, so -32768 gives exactly -1.
    const int16_t data[] = {0, 16384, -32768, 32767, -1, 5};
    float out[6];
    int64_t pos = 0;
    dspResampleNoInterp(out, 3, data, 2, &pos, kOne, 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], data[i] / 32768.0f) << i;
    EXPECT_EQ(pos, 3 * kOne);

    // The unit-speed copy reads what stepping frame by frame reads, from any
    // fraction, and leaves the same position; a speed a hair above one steps.
    for (int format : {1, 2, 3, 5})
        for (int channels : {1, 2, 3})
            for (int64_t speed : {kOne, kOne + 1}) {
                const Source src = makeSource(format, 40 * channels);
                // The fraction is 16 steps short of a whole frame. At speed kOne + 1 it carries
                // over at output frame 16, which then reads source frame 22 and not 21. A kernel
                // that took this speed for unit speed would copy the wrong frames from there on.
                int64_t pos = 5 * kOne + 0xFFFFFFF0;
                // Long enough to pass the carry. The last read is source frame 5 + 32 + 1 = 38,
                // inside the 40 available.
                const int count = 33;
                std::vector<float> got(count * channels + 1, -7.0f);
                const int64_t start = pos;
                dspResampleNoInterp(got.data(), count, src.bytes.data(), format, &pos, speed, channels);
                EXPECT_EQ(pos, start + count * speed);
                EXPECT_EQ(got.back(), -7.0f) << "wrote past the requested frames";
                int64_t p = start;
                for (int n = 0; n < count; ++n, p += speed)
                    for (int ch = 0; ch < channels; ++ch)
                        ASSERT_EQ(got[n * channels + ch], float(src.values[(p >> 32) * channels + ch]))
                            << "format " << format << " channels " << channels << " frame " << n;
            }
}

TEST_F(Kernels, InterpolatorsAtHalfwayBetweenZeroAndOne)
{
    // Frames -2 .. 3 around the position: 0 0 0 1 1 1.
    const float data[] = {0, 0, 0, 1, 1, 1};
    struct Case {
        const char* name;
        Resampler fn;
        float expected;
    };
    const Case cases[] = {
        {"linear", dspResampleLinear, 0.5f},
        {"cubic", dspResampleCubic, 0.5f},
        {"spline", dspResampleSpline, 0.5f},
        {"nearest", dspResampleNoInterp, 0.0f},
    };
    for (const Case& c : cases) {
        float out = -1;
        // Position 2.5 lies between a 0 and a 1 with two frames to spare on either side, just what
        // a six-point kernel reads. The step is symmetric, so every interpolating kernel gives
        // 0.5, while the nearest one drops the fraction and returns frame 2.
        int64_t pos = 2 * kOne + 0x80000000LL;
        c.fn(&out, 1, data, 5, &pos, kOne, 1);
        EXPECT_FLOAT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(Kernels, HigherOrderInterpolatorsFollowSmoothCurves)
{
    // Catmull-Rom reproduces quadratics and the six-point spline cubics;
    // both pass through the samples at fraction 0.
    struct Case {
        const char* name;
        Resampler fn;
        int degree;
    };
    const Case cases[] = {{"cubic", dspResampleCubic, 2}, {"spline", dspResampleSpline, 3}};
    for (const Case& c : cases) {
        std::vector<float> data(16);
        for (int i = 0; i < 16; ++i)
            data[i] = float(std::pow((i - 8) * 0.1, c.degree));
        // Eight outputs per source frame, so every eighth one falls on a sample. The 24 outputs
        // run from frame 5 to 7.875, which leaves enough neighbours on both sides of the 16.
        const int64_t speed = kOne / 8;
        std::vector<float> out(24);
        int64_t pos = 5 * kOne;
        c.fn(out.data(), 24, data.data(), 5, &pos, speed, 1);
        for (int n = 0; n < 24; ++n) {
            // Maps the output back to the curve's argument: n = 4 is frame 5.5, so x = -0.25, with
            // 0.0625 expected for degree 2 and -0.015625 for degree 3.
            const double x = (5 + n / 8.0 - 8) * 0.1;
            EXPECT_NEAR(out[n], std::pow(x, c.degree), 1e-6) << c.name << " frame " << n;
        }
    }
}

TEST_F(Kernels, Pcm24ExtremesAndUnknownFormats)
{
    const uint8_t pcm24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    float out[2];
    int64_t pos = 0;
    dspResampleNoInterp(out, 2, pcm24, 3, &pos, kOne, 1);
    // The low end checks sign extension of the top byte; without it 0x800000 would read as +1.
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);

    for (int format : {0, 6, 7, 11}) {
        for (Resampler fn : {dspResampleNoInterp, dspResampleLinear, dspResampleCubic, dspResampleSpline}) {
            float sentinel[4] = {9, 9, 9, 9};
            int64_t p = 2 * kOne;
            fn(sentinel, 4, pcm24, format, &p, kOne, 1);
            EXPECT_EQ(sentinel[0], 9.0f) << "format " << format;
            // For a format it does not know, a kernel has to return without moving the position as
            // well as without writing, so a caller cannot rely on the position advancing.
            EXPECT_EQ(p, 2 * kOne) << "format " << format;
        }
    }
}

TEST_F(Kernels, MixAddsMatchFormulaOnAlignedAndMisalignedBuffers)
{
    struct Case {
        int count;
        size_t inOffset, outOffset;
        bool stereo;
    };
    // Counts such as 11, 13 and 37 leave a remainder after blocks of four. The offsets shift input
    // and output separately, so either one can be misaligned while the other is aligned. Zero
    // frames must leave even the first output untouched.
    const Case cases[] = {
        {11, 0, 0, false},
        {37, 0, 0, false},
        {16, 1, 2, false},
        {40, 0, 2, false},
        {4, 0, 0, true},
        {11, 0, 0, true},
        {13, 1, 1, true},
        {13, 2, 0, true},
        {0, 0, 0, true},
    };
    for (const Case& c : cases) {
        const int inSamples = c.count * (c.stereo ? 2 : 1);
        for (bool vector : {false, true}) {
            dspSetVectorKernels(vector);
            // The output has one float more than the frames need, checked at the end as a guard.
            Floats in(inSamples, c.inOffset), out(2 * c.count + 1, c.outOffset);
            for (int i = 0; i < inSamples; ++i)
                in.data()[i] = 0.01f * float(i) - 0.2f;
            for (int i = 0; i < 2 * c.count + 1; ++i)
                out.data()[i] = 0.5f - 0.003f * float(i);
            // The kernels add to what is already in the output, so the formula needs the values
            // from before the call.
            std::vector<float> before(out.data(), out.data() + 2 * c.count + 1);
            if (c.stereo)
                dspMixStereoToStereo(in.data(), out.data(), c.count, 0.3f, -0.7f);
            else
                dspMixMonoToStereo(in.data(), out.data(), c.count, 0.3f, -0.7f);
            for (int k = 0; k < c.count; ++k) {
                const float l = c.stereo ? in.data()[2 * k] : in.data()[k];
                const float r = c.stereo ? in.data()[2 * k + 1] : in.data()[k];
                // Exact equality, with the product and sum in single precision, so both paths have
                // to round in the same way. The gains differ in size and sign, which exposes
                // swapped channels.
                ASSERT_EQ(out.data()[2 * k], before[2 * k] + 0.3f * l) << "count " << c.count << " frame " << k;
                ASSERT_EQ(out.data()[2 * k + 1], before[2 * k + 1] + -0.7f * r)
                    << "count " << c.count << " frame " << k;
            }
            EXPECT_EQ(out.data()[2 * c.count], before[2 * c.count]) << "count " << c.count;
        }
    }
}

}  // namespace
