#ifndef AUD_DSPWAVETABLE_H
#define AUD_DSPWAVETABLE_H

#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_dspplayrecord.h"
#include "audio/dsp/aud_dspsound.h"

#include <atomic>
#include <cstdint>

namespace AUD {

// The source unit of a software voice playing a PCM sample from memory:
// resamples straight from the sample data into the mix at the voice's
// frequency, with normal and ping-pong loops, a loop count, reverse play,
// sentences and sample-accurate start, stop and pause times. The number of
// frames to the next loop point is worked out once per run, so the kernels
// never check for it per frame.
class DSPWaveTable : public DSPI {
public:
    static const int64_t SPEED_ONE = int64_t(1) << 32;

    DSPWaveTable() = default;

    // The description a voice creates its unit from: format and width of
    // the reference unit, whose tick tells the unit it has played out.
    static void describe(AUD_DSP_DESCRIPTION_EX* description, DSPI* reference);

    AUD_RESULT alloc(const AUD_DSP_DESCRIPTION_EX* description) override;
    AUD_RESULT execute(float** outBuffer, int* outChannels, unsigned int* length, int speakerMode, int channels,
        unsigned int tick) override;

    // Negative plays backwards; a positive one keeps a running ping-pong's direction.
    AUD_RESULT setFrequency(float frequency);
    float getFrequency() const { return mFrequency.load(std::memory_order_relaxed); }
    AUD_RESULT setFinished(bool finished, bool protect);
    AUD_RESULT getFinished(bool* finished) const;

    void setVoice(DSPVoiceLoop* voice) { mVoice.store(voice, std::memory_order_release); }
    void setSound(const DSPSound* sound) { mSound.store(sound, std::memory_order_release); }
    DSPPlayTimes& getPlayTimes() { return mTimes; }
    // Back to the start for a new play: position, direction and times cleared.
    void resetPlayState();
    // Position in frames (32.32), counted from the first sentence entry; a
    // seek the next mix has yet to apply is already where the unit is.
    int64_t getPosition() const
    {
        const int pending = mPendingPosition.load(std::memory_order_acquire);
        return pending >= 0 ? static_cast<int64_t>(pending) << 32 : mPosition.load(std::memory_order_acquire);
    }
    bool isReverse() const { return mReverse.load(std::memory_order_relaxed) != 0; }
    int64_t getSpeed() const { return mSpeed.load(std::memory_order_relaxed); }

private:
    // The sentence entry (or the whole sound) being played.
    struct Entry {
        const DSPSound* sound = nullptr;
        int index = 0;
        int count = 0;  // sentence entries; 0 without a sentence
        int64_t offset = 0;  // frames of the entries before it
        unsigned int length = 0;
        const void* data = nullptr;
    };
    // The voice's loop as read once per run (positions 32.32).
    struct LoopState {
        unsigned int mode = 0;
        int count = 0;
        int64_t start = 0;
        int64_t length = 0;
        bool loops = false;
    };
    // Speed and direction as read once per block.
    struct Run {
        int64_t speed = 0;
        bool reverse = false;
    };
    enum Event { EVENT_NONE, EVENT_END, EVENT_SENTENCE };

    std::atomic<int64_t> mPosition {0};
    std::atomic<int> mPendingPosition {-1};
    std::atomic<int64_t> mSpeed {0};
    std::atomic<int> mReverse {0};
    std::atomic<float> mFrequency {0.0f};
    std::atomic<DSPVoiceLoop*> mVoice {nullptr};
    std::atomic<const DSPSound*> mSound {nullptr};
    DSPPlayTimes mTimes;
    std::atomic<uint32_t> mEndTick {0xFFFFFFFFu};
    DSPI* mTickSource = nullptr;

    bool findEntry(const DSPSound* sound, const DSPVoiceLoop* voice, Entry& entry) const;
    // Plays frames [from, to) of the output.
    void play(const DSPSound* sound, Entry& entry, float* out, int channels, unsigned int from, unsigned int to,
        unsigned int tick);
    static LoopState loopStateOf(const DSPVoiceLoop* voice);
    unsigned int framesToEvent(const DSPSound* sound, const Entry& entry, const LoopState& loop, const Run& run,
        int64_t local, unsigned int remaining, Event* event) const;
    // A sentence entry boundary; false when the unit finished there.
    bool nextEntry(const DSPSound* sound, Entry& entry, DSPVoiceLoop* voice, const Run& run, int64_t& position);
    // A loop point or the end; false when the unit finished there.
    bool loopOrEnd(const Entry& entry, const LoopState& loop, DSPVoiceLoop* voice, Run& run, int64_t& position);
    void finish(float* out, int channels, unsigned int from, unsigned int to, unsigned int tick);

    static AUD_RESULT resetCallback(AUD_DSP_STATE* state);
    static AUD_RESULT setPositionCallback(AUD_DSP_STATE* state, unsigned int position);
    static AUD_RESULT setParameterCallback(AUD_DSP_STATE* state, int index, float value);
    static AUD_RESULT getParameterCallback(AUD_DSP_STATE* state, int index, float* value, char* text);
};

}  // namespace AUD

#endif
