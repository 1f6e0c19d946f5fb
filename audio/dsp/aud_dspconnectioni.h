#ifndef AUD_DSPCONNECTIONI_H
#define AUD_DSPCONNECTIONI_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_memoryreporter.h"

#include <atomic>
#include <cstdint>

namespace AUD {

class DSPI;

// Level cells are written by the owner's thread and read by the mixer.
typedef std::atomic<float> DSPLevel;
static_assert(sizeof(DSPLevel) == sizeof(float), "level cells are carved from float memory");

// An edge of the mixing graph: adds its input unit's channels into the
// reading unit's channels through a gain matrix [output][input]. Level and
// volume changes ramp linearly over the next 64 mixed samples.
//
// Setters run on any thread without a lock: they write targets and deltas
// first and publish the ramp counter with release order; the mixer reads the
// counter with acquire order before it uses the deltas. The counter word also
// counts restarts, so the mixer's compare-and-swap never overwrites a ramp an
// owner restarted while the mixer was using the old one.
class DSPConnectionI : public MemoryReporter {
public:
    static constexpr int MAX_ROWS = 8;
    static constexpr int MAX_COLUMNS = 16;
    static constexpr int RAMP_LENGTH = 64;

    DSPConnectionI();

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    // Carves the rows' target, current and delta arrays from cursor.
    void init(DSPLevel*& cursor, int rows, int columns);
    void reset();
    void setUnity();
    void copyFrom(const DSPConnectionI& other);
    // levels holds rows x width values, row-major; rows past levelRows get 0.
    AUD_RESULT setLevels(const float* levels, int width, int levelRows = MAX_ROWS);
    AUD_RESULT setLevelsRow(int row, const float* levels, int width);
    AUD_RESULT setVolume(float volume);
    AUD_RESULT getVolume(float* volume) const;
    void rampTo();
    AUD_RESULT checkUnity(int inputChannels, int outputChannels) const;
    AUD_RESULT setPan(float pan, int outputChannels, int inputChannels, int speakerMode);
    void mix(float* out, const float* in, int outputChannels, int inputChannels, unsigned int length);
    // Returns the frames it ramped (at most length).
    unsigned int mixAndRamp(float* out, const float* in, int outputChannels, int inputChannels, unsigned int length);
    // Ends a running ramp at once (the mixer skipped this connection).
    void settle();

    DSPI* getInputUnit() const { return mInputUnit; }
    DSPI* getOutputUnit() const { return mOutputUnit; }
    int getRows() const { return mRows; }
    int getColumns() const { return mColumns; }
    int getRamp() const { return rampOf(mRamp.load(std::memory_order_acquire)); }
    bool levelsSet() const { return mLevelsSet.load(std::memory_order_acquire) != 0; }
    void markLevelsSet() { mLevelsSet.store(1, std::memory_order_release); }
    float volume() const { return mVolume.load(std::memory_order_relaxed); }
    float target(int row, int column) const { return mTarget[row][column].load(std::memory_order_relaxed); }
    float current(int row, int column) const { return mCurrent[row][column].load(std::memory_order_relaxed); }

    LinkedListNode mInputNode;  // in the reading unit's input list
    LinkedListNode mOutputNode;  // in the input unit's output list
    LinkedListNode* mPoolNode = nullptr;
    DSPI* mInputUnit = nullptr;
    DSPI* mOutputUnit = nullptr;

private:
    short mRows = 0;
    short mColumns = 0;
    DSPLevel* mTarget[MAX_ROWS] = {};
    DSPLevel* mCurrent[MAX_ROWS] = {};
    DSPLevel* mDelta[MAX_ROWS] = {};
    std::atomic<uint32_t> mRamp {0};  // restart count << 16 | samples of ramp left
    std::atomic<int> mLevelsSet {0};
    std::atomic<float> mVolume {1.0f};

    static int rampOf(uint32_t word) { return static_cast<int>(word & 0xFFFFu); }
    // Stores a new ramp length as a fresh restart.
    void restartRamp(int samples);
    void setTargetRow(int row, const float* levels, int width);
    void finishRamp();
    // The settled gains of the first rows and columns, 0 past the
    // connection's own: a block reads only those its channels use.
    void loadGains(float gains[MAX_ROWS][MAX_COLUMNS], int rows, int columns) const;
    void mixSettled(float* out, const float* in, int outputChannels, int inputChannels, unsigned int length) const;
};

}  // namespace AUD

#endif
