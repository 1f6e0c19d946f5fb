/*
 * Trims a block to the frames that the stop, pause and start times leave open, zeroing the rest
 * and reporting the window that remains.
 */
#include "audio/dsp/aud_dspplayrecord.h"

#include <algorithm>
#include <cstring>

namespace AUD {

namespace {

void clearFrames(float* out, int channels, unsigned int first, unsigned int count)
{
    std::memset(out + static_cast<size_t>(first) * channels, 0, static_cast<size_t>(count) * channels * sizeof(float));
}

// Clears the tail of the window from `time` on when it falls inside it.
bool cutTail(DSPTimeCut& cut, uint64_t time, float* out, int channels, uint64_t clock)
{
    if (!time || time >= clock + cut.count)
        return false;
    // Clock 1000, 512 frames and time 1200 give k = 312, so 200 frames stay. A time already past
    // clears the whole window.
    const unsigned int k = static_cast<unsigned int>(std::min<uint64_t>(cut.count, clock + cut.count - time));
    clearFrames(out, channels, cut.count - k, k);
    cut.count -= k;
    return true;
}

}  // namespace

DSPTimeCut dspCutForPlayTimes(DSPPlayTimes& times, float* out, int channels, unsigned int n, uint64_t clock)
{
    DSPTimeCut cut;
    cut.count = n;
    cut.stopped = cutTail(cut, times.mStopTime.load(std::memory_order_relaxed), out, channels, clock);
    // Measured against the window the stop left, so a pause after the stop is not used up.
    cut.paused = cutTail(cut, times.mPauseTime.load(std::memory_order_relaxed), out, channels, clock);
    // Used once; the stop time stays set.
    if (cut.paused)
        times.mPauseTime.store(0, std::memory_order_relaxed);
    const uint64_t start = times.mStartTime.load(std::memory_order_relaxed);
    if (start && start > clock) {
        const unsigned int k = static_cast<unsigned int>(std::min<uint64_t>(cut.count, start - clock));
        clearFrames(out, channels, 0, k);
        cut.count -= k;
        cut.first = k;
    }
    return cut;
}

}  // namespace AUD
