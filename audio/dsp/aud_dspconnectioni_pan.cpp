/*
 * Turns a pan position and a speaker layout into a connection's target mix matrix, with outputs as
 * rows and inputs as columns. The matrix is zeroed first and one branch then fills the cells it
 * needs, so cells it leaves alone contribute nothing. The levels are marked as set and the ramp
 * started last, once the targets are complete.
 */
#include "audio/dsp/aud_dspconnectioni.h"

#include "audio/dsp/aud_dspi.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

// Rows 0 (left or only output) and 1 (right) of the default matrices for
// multichannel sources folded to stereo; l and r scale the left and right side.
struct Fold {
    int channels;
    float left[8];
    float right[8];
};

const Fold kStereoFolds[] = {
    {2, {1, 0}, {0, 1}},
    {4, {1, 0, 0.707f, -0.707f}, {0, 1, 0.707f, -0.707f}},
    {6, {1, 0, 0.707f, 0, -0.872f, -0.49f}, {0, 1, 0.707f, 0, 0.49f, 0.872f}},
    {8, {1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0}, {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1}},
};

// Gives null for widths without an entry, such as 3 or 5; setPan then falls back to the identity
// matrix.
const Fold* findFold(int channels)
{
    for (const Fold& fold : kStereoFolds)
        if (fold.channels == channels)
            return &fold;
    return nullptr;
}

}  // namespace

AUD_RESULT DSPConnectionI::setPan(float pan, int outputChannels, int inputChannels, int speakerMode)
{
    if (!mInputUnit || !mInputUnit->getSystem())
        return AUD_ERR_INTERNAL;
    const int rows = std::min<int>(outputChannels, mRows);
    const int columns = std::min<int>(inputChannels, mColumns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            mTarget[r][c].store(0.0f, std::memory_order_relaxed);

    const float b = (pan + 1.0f) / 2.0f;
    const float cpan = 1.0f - b;
    // Balance for folded input: the side panned towards stays at full level while the other falls
    // linearly. Pan 0.5 gives b = 0.75, so l = 0.5 and r = 1; the centre gives 1 for both.
    const float l = b <= 0.5f ? 1.0f : 2.0f * (1.0f - b);
    const float r = b <= 0.5f ? 2.0f * b : 1.0f;
    auto set = [&](int row, int column, float value) {
        // Drops cells outside the clipped matrix, which the mono and fold branches do not check
        // for themselves.
        if (row < rows && column < columns)
            mTarget[row][column].store(value, std::memory_order_relaxed);
    };
    auto identity = [&]() {
        for (int i = 0; i < columns; ++i)
            set(i, i, 1.0f);
    };

    const bool stereo = speakerMode == 2 || speakerMode == 1000;
    const bool surround = speakerMode >= 3 && speakerMode <= 8;
    if (speakerMode == 0)
        identity();
    else if (speakerMode == 1) {
        for (int c = 0; c < columns; ++c)
            set(0, c, 1.0f);
    } else if ((stereo || surround) && inputChannels == 1) {
        // Stereo output pans mono with equal power, the raw stereo mode linearly.
        const bool linear = speakerMode == 1000;
        set(0, 0, linear ? cpan : std::sqrt(cpan));
        set(1, 0, linear ? b : std::sqrt(b));
    } else if (stereo || surround) {
        const Fold* fold = findFold(inputChannels);
        // Surround output uses the table for stereo input alone; wider input goes channel to
        // channel without pan.
        if (fold && (stereo || inputChannels == 2)) {
            for (int c = 0; c < inputChannels; ++c) {
                set(0, c, fold->left[c] * l);
                set(1, c, fold->right[c] * r);
            }
        } else
            identity();
    }
    markLevelsSet();
    rampTo();
    return AUD_OK;
}

}  // namespace AUD
