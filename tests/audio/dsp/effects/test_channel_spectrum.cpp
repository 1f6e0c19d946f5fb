#include "audio/dsp/aud_dspfft.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

class ChannelSpectrum : public EffectSystem { };

// What a channel played last, as the analyser and the wave copy see it.
TEST_F(ChannelSpectrum, ShowsThePlayingTonesBinAndSamples)
{
    const double hz = 1500.0;
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, tone(hz, 16000.0), false, &channel), AUD_OK);
    ChannelI* playing = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    std::vector<float> bins(1024);
    std::vector<float> wave(2048);
    // The head keeps its history from the first ask on, and the queries
    // refuse until the channel has played as many samples as they read.
    EXPECT_EQ(playing->getSpectrum(bins.data(), 1024, 0, DSPFFT::WINDOW_HANNING), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(playing->getWaveData(wave.data(), 1, 0), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(handle.update(), AUD_OK);
    ASSERT_LT(recorder.blockLength, 2048);
    EXPECT_EQ(playing->getSpectrum(bins.data(), 1024, 0, DSPFFT::WINDOW_HANNING), AUD_ERR_INVALID_PARAM)
        << "one block is fewer than the 2048 samples the analysis reads";
    EXPECT_EQ(playing->getWaveData(wave.data(), recorder.blockLength, 0), AUD_OK);
    EXPECT_EQ(playing->getWaveData(wave.data(), recorder.blockLength + 1, 0), AUD_ERR_INVALID_PARAM);
    recorder.mixFor(handle, recorder.seconds() + 1.0);
    ASSERT_EQ(playing->getSpectrum(bins.data(), 1024, 0, DSPFFT::WINDOW_HANNING), AUD_OK);
    const long top = std::max_element(bins.begin(), bins.end()) - bins.begin();
    EXPECT_NEAR(static_cast<double>(top), hz * 2048.0 / TestRecorder::RATE, 1.0);
    // Half scale, Hann window: 2.5 x 0.25 x 0.5 x 0.49.
    EXPECT_NEAR(bins[static_cast<size_t>(top)], 2.5 * 0.25 * 0.49, 0.05);

    ASSERT_EQ(playing->getWaveData(wave.data(), 2048, 0), AUD_OK);
    EXPECT_NEAR(peak(wave), 16000.0 / 32768.0, 0.02);

    EXPECT_EQ(playing->getSpectrum(bins.data(), 1000, 0, 0), AUD_ERR_INVALID_PARAM) << "2000 is no power of two";
    EXPECT_EQ(playing->getSpectrum(bins.data(), 1024, 1, 0), AUD_ERR_INVALID_PARAM) << "a mono sound has no channel 1";
}
