#ifndef TESTS_AUDIO_DSP_DSP_SOURCE_FIXTURE_H
#define TESTS_AUDIO_DSP_DSP_SOURCE_FIXTURE_H

#include "audio/dsp/aud_dsp_kernels.h"
#include "audio/dsp/aud_dspsound.h"
#include "dsp_test_fixture.h"

#include <cstdint>
#include <vector>

// A sample in memory: PCM16 or float frames with zeroed padding around
// them, as the software output lays samples out.
class TestSound : public AUD::DSPSound {
public:
    static const int kPad = 8;

    TestSound(int format, int channels, const std::vector<float>& samples)
        : mFormat(format),
          mChannels(channels),
          mLength(static_cast<unsigned int>(samples.size() / static_cast<size_t>(channels))),
          mValues(samples)
    {
        const size_t padded = samples.size() + 2 * kPad * channels;
        if (format == AUD_SOUND_FORMAT_PCM16) {
            mPcm16.assign(padded, 0);
            for (size_t i = 0; i < samples.size(); ++i) {
                mPcm16[kPad * channels + i] = static_cast<int16_t>(samples[i] * 32768.0f);
                mValues[i] = mPcm16[kPad * channels + i] / 32768.0f;
            }
        } else {
            mFloat.assign(padded, 0.0f);
            for (size_t i = 0; i < samples.size(); ++i)
                mFloat[kPad * channels + i] = samples[i];
        }
    }

    int pcmFormat() const override { return mFormat; }
    int pcmChannels() const override { return mChannels; }
    unsigned int pcmLength() const override { return mLength; }
    unsigned int pcmMode() const override { return mMode; }
    float pcmFrequency() const override { return mFrequency; }
    const void* pcmData() const override
    {
        if (!mHasData)
            return nullptr;
        if (mFormat == AUD_SOUND_FORMAT_PCM16)
            return mPcm16.data() + kPad * mChannels;
        return mFloat.data() + kPad * mChannels;
    }
    int sentenceCount() const override { return static_cast<int>(mSentence.size()); }
    const AUD::DSPSentenceEntry* sentenceEntries() const override { return mSentence.data(); }
    const AUD::DSPSound* subSound(int index) const override
    {
        return index >= 0 && index < static_cast<int>(mSubSounds.size()) ? mSubSounds[index] : nullptr;
    }

    // The stored value of a frame; 0 outside the data, as the padding reads.
    float value(int64_t frame, int channel) const
    {
        if (frame < 0 || frame >= mLength)
            return 0.0f;
        return mValues[static_cast<size_t>(frame) * mChannels + channel];
    }

    unsigned int mMode = 0;
    float mFrequency = 48000.0f;
    bool mHasData = true;
    std::vector<AUD::DSPSentenceEntry> mSentence;
    std::vector<const AUD::DSPSound*> mSubSounds;

private:
    int mFormat;
    int mChannels;
    unsigned int mLength;
    std::vector<float> mValues;
    std::vector<int16_t> mPcm16;
    std::vector<float> mFloat;
};

// Frames of a repeatable signal in -0.9..0.9: frame n, channel c.
inline float testSignal(int64_t n, int c)
{
    const uint32_t h = static_cast<uint32_t>(n * 2654435761u + static_cast<uint32_t>(c) * 40503u);
    return (static_cast<float>((h >> 8) % 36001u) - 18000.0f) / 20000.0f;
}

inline std::vector<float> testSignalFrames(unsigned int frames, int channels, int64_t first = 0)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (unsigned int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(n) * channels + c] = testSignal(first + n, c);
    return v;
}

// The kernels' definition: the frame at the integer part, and linear
// interpolation by the top 24 bits of the fraction.
template <class ValueAt> float referenceSample(ValueAt valueAt, int64_t position, int channel, bool linear)
{
    const int64_t frame = position >> 32;
    if (!linear)
        return valueAt(frame, channel);
    const float f = static_cast<float>(static_cast<uint32_t>(position) >> 8) / 16777216.0f;
    return valueAt(frame + 1, channel) * f + valueAt(frame, channel) * (1.0f - f);
}

// One block of a source unit as its reader pulls it: the reader's tick and
// the DSP clock move on with it.
inline std::vector<float> pullBlock(
    AUD::DSPSystem& system, AUD::DSPI* unit, unsigned int tick, int channels, unsigned int length = 256)
{
    float* out = nullptr;
    int outChannels = 0;
    EXPECT_EQ(unit->execute(&out, &outChannels, &length, 2, 2, tick), AUD_OK);
    unit->mLastTick = tick;
    system.getSoundCard()->mLastTick = tick;
    system.addMixedSamples(length);
    EXPECT_EQ(outChannels, channels);
    return std::vector<float>(out, out + length * static_cast<unsigned int>(channels));
}

// Restores the kernels' defaults whatever a test chose.
struct KernelChoice {
    explicit KernelChoice(bool vector) { AUD::dspSetVectorKernels(vector); }
    ~KernelChoice() { AUD::dspSetVectorKernels(true); }
};

#endif
