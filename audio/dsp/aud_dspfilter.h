#ifndef AUD_DSPFILTER_H
#define AUD_DSPFILTER_H

#include "audio/dsp/aud_dspi.h"

namespace AUD {

// A unit that is not a source: pulls its inputs, sums them through their
// connections (or passes one unchanged input straight through), runs its
// read callback, and may keep a history ring of its output.
class DSPFilter : public DSPI {
public:
    DSPFilter() = default;

    AUD_RESULT execute(float** outBuffer, int* outChannels, unsigned int* length, int speakerMode, int channels,
        unsigned int tick) override;
    AUD_RESULT release(bool freeMemory) override;
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;
    AUD_RESULT stopBuffering() override;

    AUD_RESULT startBuffering();
    AUD_RESULT getHistoryBuffer(float** buffer, int* position, int* length) const;
    // Frames written since buffering started, up to the ring's length: a
    // reader must not take older frames than these for the unit's output.
    int getHistoryFilled() const { return mHistoryFilled; }

protected:
    float* mHistory = nullptr;
    int mHistoryPosition = 0;
    int mHistoryFilled = 0;
    int mCachedChannels = 0;

    struct PullState {
        float** out;
        int* outChannels;
        unsigned int* length;
        int speakerMode;
        int channels;
        unsigned int tick;
        bool mixed;
        uint64_t stamp;
        float* target;  // where inputs are mixed: the unit's output buffer unless a caller needs another
    };

    AUD_RESULT pullInputs(PullState& pull);
    void mixInput(DSPConnectionI* connection, PullState& pull);
    bool mustMix(const DSPConnectionI* connection, int inputChannels, int channels) const;
    void runReadCallback(float** out, int* outChannels, unsigned int length, int channels);
    void keepForReaders(float** out, int outChannels, unsigned int length);
    void writeHistory(const float* out, int* outChannels, unsigned int length, int channels);
    int historyWidth() const;
    void profileAdd(uint64_t& stamp);
    static uint64_t nowUs();
};

}  // namespace AUD

#endif
