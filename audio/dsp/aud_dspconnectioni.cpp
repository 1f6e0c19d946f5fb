/*
 * Mixes one graph edge: each output channel it covers gains the sum of the input channels times
 * their gains, on top of what the buffer already holds. Level and volume setters store their
 * value, then rampTo turns it into per-sample deltas and restarts the 64-sample countdown in
 * mRamp. On the mixer side, mix spends that countdown in mixAndRamp and passes the rest of the
 * block to mixSettled, which picks a path by channel counts. The cells are relaxed atomics, so a
 * new ramp has to be published after its deltas are written and read before they are used.
 */
#include "audio/dsp/aud_dspconnectioni.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dsp_kernels.h"
#include "audio/dsp/aud_dspi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace AUD {

namespace {

const float kRampStep = 1.0f / DSPConnectionI::RAMP_LENGTH;
// Compared with the sum of all absolute deltas, not with a single one.
const float kRampThreshold = 1e-6f;

bool isAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// Relaxed order is enough for a cell because mRamp carries the ordering between threads.
float loadRelaxed(const DSPLevel& cell)
{
    return cell.load(std::memory_order_relaxed);
}

void storeRelaxed(DSPLevel& cell, float value)
{
    cell.store(value, std::memory_order_relaxed);
}

}  // namespace

DSPConnectionI::DSPConnectionI()
{
    mInputNode.owner = this;
    mOutputNode.owner = this;
}

AUD_RESULT DSPConnectionI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, DSP_MEMORY_CONNECTIONS, sizeof(*this));
    return AUD_OK;
}

// Advances cursor by 3 * mRows * mColumns cells, which the caller's memory must hold. Columns are
// at least the requested rows (up to the cap), so an identity matrix fits: 2 rows and 1 column
// become 2x2 and take 12 cells.
void DSPConnectionI::init(DSPLevel*& cursor, int rows, int columns)
{
    mRows = static_cast<short>(std::min(rows, MAX_ROWS));
    mColumns = static_cast<short>(std::min(std::max(rows, columns), MAX_COLUMNS));
    for (int r = 0; r < mRows; ++r) {
        mTarget[r] = cursor;
        mCurrent[r] = cursor + mColumns;
        mDelta[r] = cursor + 2 * mColumns;
        cursor += 3 * mColumns;
        for (int c = 0; c < mColumns; ++c) {
            // Placement new starts the life of each atomic in the raw memory.
            new (&mTarget[r][c]) DSPLevel(0.0f);
            new (&mCurrent[r][c]) DSPLevel(0.0f);
            new (&mDelta[r][c]) DSPLevel(0.0f);
        }
    }
}

// Raises the count in the upper half and replaces the samples in the lower half: 0x00030014
// restarted with 64 becomes 0x00040040. The new count makes a compare-and-swap based on the old
// word fail, even if the sample count is the same.
void DSPConnectionI::restartRamp(int samples)
{
    uint32_t word = mRamp.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = (((word >> 16) + 1u) << 16) | static_cast<uint32_t>(samples);
    while (!mRamp.compare_exchange_weak(word, next, std::memory_order_release, std::memory_order_relaxed));
}

void DSPConnectionI::reset()
{
    mVolume.store(1.0f, std::memory_order_relaxed);
    restartRamp(0);
    for (int r = 0; r < mRows; ++r)
        for (int c = 0; c < mColumns; ++c) {
            storeRelaxed(mTarget[r][c], 0.0f);
            storeRelaxed(mCurrent[r][c], 0.0f);
            storeRelaxed(mDelta[r][c], 0.0f);
        }
    mLevelsSet.store(0, std::memory_order_release);
}

// Writes current as well as target, so the gains hold at once without a ramp. Deltas can stay
// stale because they are not read while the ramp is 0.
void DSPConnectionI::setUnity()
{
    for (int r = 0; r < mRows; ++r)
        for (int c = 0; c < mColumns; ++c) {
            storeRelaxed(mTarget[r][c], r == c ? 1.0f : 0.0f);
            storeRelaxed(mCurrent[r][c], r == c ? 1.0f : 0.0f);
        }
    mVolume.store(1.0f, std::memory_order_relaxed);
    restartRamp(0);
}

// Copies only the cells both matrices have; the others keep their values. The ramp comes last,
// with the samples the other has left, so a copy taken mid-ramp carries on from there.
void DSPConnectionI::copyFrom(const DSPConnectionI& other)
{
    mVolume.store(other.volume(), std::memory_order_relaxed);
    const int rows = std::min(mRows, other.mRows);
    const int columns = std::min(mColumns, other.mColumns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            storeRelaxed(mTarget[r][c], loadRelaxed(other.mTarget[r][c]));
            storeRelaxed(mCurrent[r][c], loadRelaxed(other.mCurrent[r][c]));
            storeRelaxed(mDelta[r][c], loadRelaxed(other.mDelta[r][c]));
        }
    mLevelsSet.store(other.mLevelsSet.load(std::memory_order_acquire), std::memory_order_relaxed);
    restartRamp(other.getRamp());
}

// Cells past width get 0 and levels past mColumns are ignored. A width of 0 silences the row
// without reading levels.
void DSPConnectionI::setTargetRow(int row, const float* levels, int width)
{
    for (int c = 0; c < mColumns; ++c)
        storeRelaxed(mTarget[row][c], c < width ? levels[c] : 0.0f);
}

AUD_RESULT DSPConnectionI::setLevels(const float* levels, int width, int levelRows)
{
    if (!levels)
        return AUD_ERR_INVALID_PARAM;
    if (width <= 0)
        return AUD_OK;
    for (int r = 0; r < mRows; ++r)
        setTargetRow(r, levels + r * width, r < levelRows ? width : 0);
    markLevelsSet();
    rampTo();
    return AUD_OK;
}

// Only this row gets new targets, but rampTo works out the deltas of every row again.
AUD_RESULT DSPConnectionI::setLevelsRow(int row, const float* levels, int width)
{
    if (!levels)
        return AUD_ERR_INVALID_PARAM;
    if (width <= 0)
        return AUD_OK;
    if (row < 0 || row >= mRows)
        return AUD_ERR_INVALID_SPEAKER;
    setTargetRow(row, levels, width);
    markLevelsSet();
    rampTo();
    return AUD_OK;
}

AUD_RESULT DSPConnectionI::setVolume(float volume)
{
    // Negative volumes are allowed and invert the signal.
    volume = std::min(1.0f, std::max(-1.0f, volume));
    if (volume != mVolume.load(std::memory_order_relaxed)) {
        mVolume.store(volume, std::memory_order_relaxed);
        rampTo();
    }
    return AUD_OK;
}

AUD_RESULT DSPConnectionI::getVolume(float* volume) const
{
    if (!volume)
        return AUD_ERR_INVALID_PARAM;
    *volume = this->volume();
    return AUD_OK;
}

// Targets are stored without the volume, while current gains include it, so the volume is
// multiplied in here and in finishRamp. Starting from the current gain lets a change made mid-ramp
// go on without a jump. From 0 to target 0.5 at volume 0.5, each delta is 0.25 / 64 = 0.00390625.
void DSPConnectionI::rampTo()
{
    const float vol = volume();
    float sum = 0.0f;
    for (int r = 0; r < mRows; ++r)
        for (int c = 0; c < mColumns; ++c) {
            const float delta = (vol * loadRelaxed(mTarget[r][c]) - loadRelaxed(mCurrent[r][c])) * kRampStep;
            storeRelaxed(mDelta[r][c], delta);
            sum += std::fabs(delta);
        }
    // A tiny change keeps the running ramp (if any), which now ends at the new levels.
    if (sum >= kRampThreshold)
        restartRamp(RAMP_LENGTH);
}

// Sets the exact end gains, which drops the rounding error gathered by adding deltas.
void DSPConnectionI::finishRamp()
{
    const float vol = volume();
    for (int r = 0; r < mRows; ++r)
        for (int c = 0; c < mColumns; ++c)
            storeRelaxed(mCurrent[r][c], vol * loadRelaxed(mTarget[r][c]));
}

// Jumps to the end gains first, then clears the sample count while keeping the restart count. The
// deltas are zeroed only if that swap succeeds.
void DSPConnectionI::settle()
{
    uint32_t word = mRamp.load(std::memory_order_acquire);
    if (rampOf(word) == 0)
        return;
    finishRamp();
    // An owner that restarted the ramp meanwhile keeps it: its deltas lead to its new target.
    if (!mRamp.compare_exchange_strong(word, word & ~0xFFFFu, std::memory_order_acq_rel))
        return;
    for (int r = 0; r < mRows; ++r)
        for (int c = 0; c < mColumns; ++c)
            storeRelaxed(mDelta[r][c], 0.0f);
}

// Tells whether the edge passes its input through unchanged: equal channel counts, no ramp, volume
// 1 and an exact identity matrix over those channels. Cells beyond them are not checked.
AUD_RESULT DSPConnectionI::checkUnity(int inputChannels, int outputChannels) const
{
    if (inputChannels != outputChannels)
        return AUD_ERR_INVALID_PARAM;
    if (getRamp() != 0 || volume() != 1.0f || inputChannels > mRows || outputChannels > mColumns)
        return AUD_ERR_PAN;
    for (int i = 0; i < inputChannels; ++i)
        for (int j = 0; j < outputChannels; ++j)
            if (loadRelaxed(mTarget[i][j]) != (i == j ? 1.0f : 0.0f))
                return AUD_ERR_PAN;
    return AUD_OK;
}

// Uses up to the remaining ramp samples. With 64 left and a length of 40 it mixes 40 and leaves
// 24; the next call mixes those and finishes the ramp.
unsigned int DSPConnectionI::mixAndRamp(
    float* out, const float* in, int outputChannels, int inputChannels, unsigned int length)
{
    uint32_t word = mRamp.load(std::memory_order_acquire);
    const int ramp = rampOf(word);
    if (ramp <= 0)
        return 0;
    const unsigned int frames = std::min(static_cast<unsigned int>(ramp), length);
    const int rows = std::min<int>(outputChannels, mRows);
    const int columns = std::min<int>(inputChannels, mColumns);
    // Working on local copies keeps the gains consistent through the block while setters may
    // rewrite the deltas.
    float current[MAX_ROWS][MAX_COLUMNS];
    float delta[MAX_ROWS][MAX_COLUMNS];
    for (int o = 0; o < rows; ++o)
        for (int i = 0; i < columns; ++i) {
            current[o][i] = loadRelaxed(mCurrent[o][i]);
            delta[o][i] = loadRelaxed(mDelta[o][i]);
        }
    for (unsigned int n = 0; n < frames; ++n) {
        for (int o = 0; o < rows; ++o) {
            float sum = 0.0f;
            for (int i = 0; i < columns; ++i) {
                // The gain is used before it is stepped, so the first frame has the starting gain.
                sum += in[i] * current[o][i];
                current[o][i] += delta[o][i];
            }
            out[o] += sum;
        }
        // Strides follow the buffers' channel counts, not the capped rows and columns, so frames
        // stay in step when some channels are skipped.
        out += outputChannels;
        in += inputChannels;
    }
    // Stored so that the next block, or a rampTo called later, starts from the gain reached here.
    for (int o = 0; o < rows; ++o)
        for (int i = 0; i < columns; ++i)
            storeRelaxed(mCurrent[o][i], current[o][i]);

    // An owner that restarted the ramp meanwhile keeps its fresh counter.
    const int left = ramp - static_cast<int>(frames);
    if (mRamp.compare_exchange_strong(
            word, (word & ~0xFFFFu) | static_cast<uint32_t>(left), std::memory_order_acq_rel) &&
        left == 0)
        finishRamp();
    return frames;
}

// The zero fill lets mixSettled index any gain within its channel counts, even when the connection
// has fewer rows: with one row on a stereo output, g[1][0] is 0.
void DSPConnectionI::loadGains(float gains[MAX_ROWS][MAX_COLUMNS], int rows, int columns) const
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            gains[r][c] = (r < mRows && c < mColumns) ? loadRelaxed(mCurrent[r][c]) : 0.0f;
}

void DSPConnectionI::mix(float* out, const float* in, int outputChannels, int inputChannels, unsigned int length)
{
    if (!in || outputChannels <= 0 || inputChannels <= 0)
        return;
    // The ramp comes before the silence check because the volume already holds its new value: a
    // fade to 0 must still be mixed. With 256 frames and 64 left to ramp, 192 go on to the settled
    // path.
    if (getRamp() > 0) {
        const unsigned int done = mixAndRamp(out, in, outputChannels, inputChannels, length);
        out += done * outputChannels;
        in += done * inputChannels;
        length -= done;
    }
    if (length == 0 || std::fabs(volume()) < DSP_SILENCE_LEVEL)
        return;
    mixSettled(out, in, outputChannels, inputChannels, length);
}

void DSPConnectionI::mixSettled(
    float* out, const float* in, int outputChannels, int inputChannels, unsigned int length) const
{
    const int rows = std::min(outputChannels, MAX_ROWS);
    const int columns = std::min(inputChannels, MAX_COLUMNS);
    float g[MAX_ROWS][MAX_COLUMNS];
    loadGains(g, rows, columns);
    // A frame moves in by 4 bytes and out by 8. With in 4 bytes and out 8 bytes past a 16-byte
    // boundary, three single frames align both. Some pairs never align together, so the loop stops
    // after three.
    if (outputChannels == 2 && inputChannels == 1) {
        // Mono buffers align every four frames; after that the kernel decides.
        for (int k = 0; k < 3 && length > 0 && !(isAligned16(in) && isAligned16(out)); ++k, --length) {
            out[0] += g[0][0] * in[0];
            out[1] += g[1][0] * in[0];
            out += 2;
            in += 1;
        }
        dspMixMonoToStereo(in, out, static_cast<int>(length), g[0][0], g[1][0]);
        return;
    }
    if (outputChannels == 2 && inputChannels == 2) {
        // With both cross gains silent, left and right stay separate and the two-gain kernel is
        // enough.
        if (std::fabs(g[0][1]) < DSP_SILENCE_LEVEL && std::fabs(g[1][0]) < DSP_SILENCE_LEVEL) {
            // A stereo frame is 8 bytes, so one frame is enough to align an out that sits 8 bytes
            // past a boundary.
            if (length > 0 && !isAligned16(out)) {
                out[0] += g[0][0] * in[0];
                out[1] += g[1][1] * in[1];
                out += 2;
                in += 2;
                --length;
            }
            dspMixStereoToStereo(in, out, static_cast<int>(length), g[0][0], g[1][1]);
            return;
        }
        for (unsigned int n = 0; n < length; ++n, out += 2, in += 2) {
            const float l = in[0], r = in[1];
            out[0] += g[0][0] * l;
            out[0] += g[0][1] * r;
            out[1] += g[1][0] * l;
            out[1] += g[1][1] * r;
        }
        return;
    }
    // General case for other layouts; output channels past MAX_ROWS are stepped over and left as
    // they were.
    for (unsigned int n = 0; n < length; ++n, out += outputChannels, in += inputChannels)
        for (int o = 0; o < rows; ++o) {
            float sum = 0.0f;
            for (int i = 0; i < columns; ++i)
                sum += g[o][i] * in[i];
            out[o] += sum;
        }
}

}  // namespace AUD
