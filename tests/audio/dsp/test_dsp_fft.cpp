/*
 * Feeds known sines, silence and a wrapped ring to the shared spectrum analyser and checks which
 * bin peaks and how high. One helper fetches the analyser, another builds interleaved input, and a
 * third finds the strongest bin. All tests use the same analyser instance, and each passes its own
 * input and output buffers. The last test checks the analyser's cosine lookup directly.
 */
#include "audio/dsp/aud_dspfft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace AUD;

namespace {

// Returns the instance that DSPFFT hands out, or null if the call left the pointer unset; a failed
// EXPECT does not stop the test, so the pointer can still be null afterwards.
DSPFFT* analyser()
{
    DSPFFT* fft = nullptr;
    EXPECT_EQ(DSPFFT::shared(&fft), AUD_OK);
    return fft;
}

// A ring of `frames` interleaved frames with a sine of `bin` cycles per
// `points` frames in channel `channel` and noise-free zeros elsewhere.
std::vector<float> ring(int frames, int channels, int channel, double bin, int points, double amplitude)
{
    std::vector<float> x(static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
    // Frame i of the chosen channel is at i * channels + channel. A whole number for bin fits that
    // many full cycles into the analysed block, which puts the energy into one bin.
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i) * channels + channel] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * bin * i / points));
    return x;
}

int peakBin(const std::vector<float>& spectrum)
{
    // Returns the lowest index if several bins tie for the maximum. The spectrum must not be
    // empty.
    return static_cast<int>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
}

}  // namespace

TEST(SpectrumAnalyser, FindsASineBinAndLevel)
{
    DSPFFT* fft = analyser();
    ASSERT_NE(fft, nullptr);
    // For the rectangle, 2.5 * 0.4 / 2 = 0.5. Hanning has a coherent gain of 0.5, giving 0.25, and
    // Hamming 0.54, giving 0.27. Blackman-Harris has 0.35875, and 2.5 * 0.8 / 2 = 1 leaves 0.3587.
    // The clamped case has no tolerance because it must be exactly 1.
    struct Case {
        int points, bin, window;
        double amplitude, level, tolerance;
    };
    // Level is 2.5 x half the amplitude, less the window's coherent gain.
    const Case cases[] = {
        {1024, 37, DSPFFT::WINDOW_RECT, 0.4, 0.5, 0.01},
        {1024, 200, DSPFFT::WINDOW_RECT, 1.0, 1.0, 0.0},  // 1.25 clamped to 1
        {4096, 1000, DSPFFT::WINDOW_HANNING, 0.4, 0.25, 0.01}, {256, 9, DSPFFT::WINDOW_HAMMING, 0.4, 0.27, 0.01},
        {16384, 5000, DSPFFT::WINDOW_BLACKMANHARRIS, 0.8, 0.3587, 0.01},
        {512, 100, 7, 0.4, 0.5, 0.01},  // unknown windows are rectangles
    };
    for (const Case& c : cases) {
        // The sine is in channel 1 of two and channel 0 is silent, so reading the wrong channel
        // would show no peak.
        const std::vector<float> x = ring(c.points, 2, 1, c.bin, c.points, c.amplitude);
        // The analyser fills half as many bins as it reads points.
        std::vector<float> spectrum(static_cast<size_t>(c.points / 2));
        ASSERT_EQ(fft->getSpectrum(x.data(), 0, c.points, spectrum.data(), c.points, 1, 2, c.window), AUD_OK);
        EXPECT_EQ(peakBin(spectrum), c.bin) << c.points << " points, window " << c.window;
        EXPECT_NEAR(spectrum[static_cast<size_t>(c.bin)], c.level, c.tolerance)
            << c.points << " points, window " << c.window;
        // A rectangle over whole cycles leaks nothing into far bins.
        if (c.window == DSPFFT::WINDOW_RECT) {
            EXPECT_LT(spectrum[static_cast<size_t>(c.bin / 2)], 1e-3) << c.points;
        }
    }
}

TEST(SpectrumAnalyser, SilenceLeavesOnlyTheOffsetInBinZero)
{
    DSPFFT* fft = analyser();
    const std::vector<float> x(1024, 0.0f);
    std::vector<float> spectrum(512, -1.0f);
    ASSERT_EQ(fft->getSpectrum(x.data(), 0, 1024, spectrum.data(), 1024, 0, 1, DSPFFT::WINDOW_RECT), AUD_OK);
    // The expected value is 2.56e-5, small but well above the 1e-7 allowed in the other bins, so
    // the offset is told apart from true zero.
    EXPECT_NEAR(spectrum[0], 2.5 * 1024 * 1e-8, 1e-7);
    for (size_t i = 1; i < spectrum.size(); ++i)
        ASSERT_LT(spectrum[i], 1e-7) << "bin " << i;
}

TEST(SpectrumAnalyser, ReadsAcrossTheRingsEnd)
{
    DSPFFT* fft = analyser();
    // The sine sits in frames 16000..16383 and 0..639 of the ring only.
    const int ringFrames = 16384, points = 1024, start = 16000;
    // All other frames are silent. The block takes 384 frames up to the end and 640 from the
    // start; a read that failed to wrap would miss most of the sine.
    std::vector<float> x(ringFrames, 0.0f);
    for (int i = 0; i < points; ++i)
        x[static_cast<size_t>((start + i) % ringFrames)] =
            static_cast<float>(0.4 * std::sin(2.0 * M_PI * 50 * i / points));
    std::vector<float> spectrum(points / 2);
    ASSERT_EQ(
        fft->getSpectrum(x.data(), start, ringFrames, spectrum.data(), points, 0, 1, DSPFFT::WINDOW_RECT), AUD_OK);
    EXPECT_EQ(peakBin(spectrum), 50);
    EXPECT_NEAR(spectrum[50], 0.5, 0.01);
}

TEST(SpectrumAnalyser, TableCosineAtTheQuadrants)
{
    DSPFFT* fft = analyser();
    // The argument is in turns, not radians: 0.5 is half a circle and gives -1.
    EXPECT_FLOAT_EQ(fft->cosine(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(fft->cosine(0.5f), -1.0f);
    EXPECT_NEAR(fft->cosine(0.25f), 0.0f, 3e-4f);
    // At a quarter turn the lookup lands slightly below zero, not on it; the sign is pinned here
    // and the size by the check above.
    EXPECT_LT(fft->cosine(0.25f), 0.0f);
    // Covers negative phases as well. The reference is computed from the same phase, so rounding
    // in the repeated 0.01 steps does not matter.
    for (float phase = -1.0f; phase < 1.0f; phase += 0.01f)
        ASSERT_NEAR(fft->cosine(phase), std::cos(2.0 * M_PI * phase), 1e-3) << phase;
}
