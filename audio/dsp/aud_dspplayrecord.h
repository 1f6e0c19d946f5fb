#ifndef AUD_DSPPLAYRECORD_H
#define AUD_DSPPLAYRECORD_H

// What a voice hands the source unit it plays: sample-accurate start, stop
// and pause times on the DSP clock, the loop state, and the value-and-serial
// requests of the codec units. The voice's thread writes them while the mixer
// reads them, so every field is a word of its own.

#include <atomic>
#include <cstdint>

namespace AUD {

// DSP clock values (output frames mixed); 0 = none.
struct DSPPlayTimes {
    std::atomic<uint64_t> mStartTime {0};
    std::atomic<uint64_t> mStopTime {0};
    std::atomic<uint64_t> mPauseTime {0};
};

// The play record of a resampler unit.
struct DSPPlayRecord : DSPPlayTimes {
    static const uint8_t MODE_LOOP = 0x2;

    std::atomic<uint8_t> mMode {0};
    std::atomic<int> mLoopStart {0};  // frames
    std::atomic<int> mLoopLength {0};  // frames
    // The unit counts as played out once its tick source passes this tick.
    std::atomic<uint32_t> mEndTick {0xFFFFFFFFu};
    // Codec units: a request is carried out when its serial moves past the one seen.
    std::atomic<int> mLoopCountRequest {-2};
    std::atomic<uint32_t> mLoopCountSerial {0};
    std::atomic<int> mSeekPosition {-1};
    std::atomic<uint32_t> mSeekSerial {0};
};

// The loop state of the real voice that plays a wavetable unit: the voice
// sets it, the mixer reads it and counts loops and sentence entries down.
struct DSPVoiceLoop {
    static const unsigned int MODE_LOOP_NORMAL = 0x2;
    static const unsigned int MODE_LOOP_BIDI = 0x4;

    std::atomic<unsigned int> mMode {0};
    std::atomic<int> mLoopCount {-1};  // -1 forever
    std::atomic<unsigned int> mLoopStart {0};
    std::atomic<unsigned int> mLoopLength {0};
    std::atomic<int> mSentenceIndex {0};
};

// A block of frames cut to the window the play times leave open: frames
// before `first` and from first + count on are already cleared.
struct DSPTimeCut {
    unsigned int first = 0;
    unsigned int count = 0;
    bool stopped = false;  // the stop time fell inside the block
    bool paused = false;  // the pause time fell inside the block (and is reset)
};

// Applies stop, pause and start times to a block of n frames that begins at
// DSP clock `clock`, clearing the frames outside the window.
DSPTimeCut dspCutForPlayTimes(DSPPlayTimes& times, float* out, int channels, unsigned int n, uint64_t clock);

}  // namespace AUD

#endif
