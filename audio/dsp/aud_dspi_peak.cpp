/*
 * Finds the highest absolute sample of each channel in a block and reduces it to a 5-bit code. The
 * codes of up to 16 channels are packed into ten atomic bytes, from which a reader unpacks one
 * channel at a time. All accesses are relaxed, so a read during an update may mix old and new
 * bits.
 */
#include "audio/dsp/aud_dspi.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

const int kPeakChannels = 16;
const int kPeakBits = 5;
const int kPeakBytes = 10;

}  // namespace

// 0 silence, 31 over full scale, else 2 dB steps below full scale (1..30).
int DSPI::peakLevelCode(float peak)
{
    if (peak <= DSP_SILENCE_LEVEL)
        return 0;
    if (peak > 1.0f)
        return 31;
    // Adding 0.5 before the cut to int rounds to whole dB: a peak of 0.5 gives 6.52, so 6, and
    // code 3.
    const int a = static_cast<int>(-20.0f * std::log10(peak) + 0.5f);
    if (a > 61)
        return 30;
    return std::max(a / 2, 1);
}

void DSPI::updatePeakLevels(const float* buffer, unsigned int length, int channels, DSPI* target)
{
    DSPI* unit = target ? target : this;
    uint8_t record[kPeakBytes] = {};
    // Taken before the clamp below, so frames wider than 16 channels are still stepped over whole.
    const unsigned int stride = static_cast<unsigned int>(std::max(0, channels));
    channels = std::max(0, std::min(channels, kPeakChannels));
    if (buffer) {
        for (int c = 0; c < channels; ++c) {
            float peak = 0.0f;
            for (unsigned int n = 0; n < length; ++n)
                peak = std::max(peak, std::fabs(buffer[n * stride + c]));
            const unsigned int code = static_cast<unsigned int>(peakLevelCode(peak));
            // An 80-bit big-endian number: bit b lives in byte 9 - b / 8.
            for (int bit = 0; bit < kPeakBits; ++bit)
                if (code & (1u << bit)) {
                    // Channel 1, bit 3 gives b = 8, the lowest bit of byte 8.
                    const int b = c * kPeakBits + bit;
                    record[kPeakBytes - 1 - b / 8] |= static_cast<uint8_t>(1u << (b % 8));
                }
        }
    }
    for (int i = 0; i < kPeakBytes; ++i)
        unit->mPeakLevels[i].store(record[i], std::memory_order_relaxed);
    // A null buffer publishes no channels, so getPeakLevel then answers 0 for every channel.
    unit->mPeakChannels.store(static_cast<int16_t>(buffer ? channels : 0), std::memory_order_relaxed);
}

int DSPI::getPeakLevel(int channel) const
{
    if (channel < 0 || channel >= mPeakChannels.load(std::memory_order_relaxed))
        return 0;
    int code = 0;
    for (int bit = 0; bit < kPeakBits; ++bit) {
        const int b = channel * kPeakBits + bit;
        if (mPeakLevels[kPeakBytes - 1 - b / 8].load(std::memory_order_relaxed) & (1u << (b % 8)))
            code |= 1 << bit;
    }
    return code;
}

}  // namespace AUD
