/*
 * Turns eight speaker levels into a mix matrix with one row per output speaker of the mode and one
 * column per source channel. The mode picks its row list, then the layout and channel count pick
 * one of three fills: the centre level for all channels, alternating left and right, or a fixed
 * table per output mode. The tables name speakers rather than row numbers, and Matrix turns a
 * speaker into its row or drops the entry, so one table can serve modes with different speaker
 * sets. The matrix is cleared before each fill because the tables write only their non-zero cells.
 */
#include "audio/dsp/aud_dspi.h"

#include <cmath>
#include <initializer_list>

namespace AUD {

namespace {

enum Speaker { FL = 0, FR, C, LFE, BL, BR, SL, SR, SPEAKER_COUNT };

const float kHalf = 0.5f;
const float kQuarter = 0.25f;
const float kFold = 0.707f;
const float kSideFold = 0.75f;

struct Levels {
    float v[SPEAKER_COUNT];
    float operator[](int s) const { return v[s]; }
};

// The rows each speaker mode mixes into, in row order.
struct ModeRows {
    int mode;
    int rows;
    // Entries past `rows` are zero, which reads as FL, so loops must stop at `rows`.
    Speaker speakers[SPEAKER_COUNT];
};

const ModeRows kModeRows[] = {
    {1, 1, {FL}},
    {2, 2, {FL, FR}},
    {1000, 2, {FL, FR}},
    {3, 4, {FL, FR, BL, BR}},
    {4, 5, {FL, FR, C, BL, BR}},
    {5, 6, {FL, FR, C, LFE, BL, BR}},
    {7, 6, {FL, FR, C, LFE, BL, BR}},
    {6, 8, {FL, FR, C, LFE, BL, BR, SL, SR}},
    {8, 8, {FL, FR, C, LFE, BL, BR, SL, SR}},
};

// Where each standard 5.1 channel sits in the FL, C, FR, BL, BR, LFE layout.
const int kLayout3Column[6] = {0, 2, 1, 5, 3, 4};

// Writes cells of a caller-owned, row-major array by speaker and source column. The column remap
// applies to six channels only, since its table has just six entries.
class Matrix {
public:
    Matrix(const ModeRows& rows, int channels, float* out, bool layout3)
        : mRows(rows), mChannels(channels), mOut(out), mLayout3(layout3 && channels == 6)
    {
    }

    void clear()
    {
        for (int i = 0; i < mRows.rows * mChannels; ++i)
            mOut[i] = 0.0f;
    }
    // Rows the mode lacks are dropped.
    void set(Speaker speaker, int column, float value)
    {
        // In mode 3 with 4 channels, BL is row 2, so its column 2 is cell 2 * 4 + 2 = 10.
        const int row = rowOf(speaker);
        if (row >= 0)
            mOut[row * mChannels + (mLayout3 ? kLayout3Column[column] : column)] = value;
    }
    void setRowAll(Speaker speaker, float value)
    {
        for (int k = 0; k < mChannels; ++k)
            set(speaker, k, value);
    }
    int mode() const { return mRows.mode; }

private:
    int rowOf(Speaker speaker) const
    {
        for (int r = 0; r < mRows.rows; ++r)
            if (mRows.speakers[r] == speaker)
                return r;
        return -1;
    }

    const ModeRows& mRows;
    int mChannels;
    float* mOut;
    bool mLayout3;
};

float foldLeft(const Levels& l)
{
    // Adds powers, not amplitudes: with only the centre at 1 this gives sqrt(0.5), about 0.707, on
    // each side. LFE and the side levels take no part.
    return std::sqrt(l[FL] * l[FL] + l[C] * l[C] * kHalf + l[BL] * l[BL] * kQuarter);
}

float foldRight(const Levels& l)
{
    return std::sqrt(l[FR] * l[FR] + l[C] * l[C] * kHalf + l[BR] * l[BR] * kQuarter);
}

void setDiagonal(Matrix& m, const Levels& l, int count)
{
    for (int s = 0; s < count; ++s)
        m.set(Speaker(s), s, l[s]);
}

bool monoOutput(Matrix& m, const Levels& l, int channels)
{
    switch (channels) {
    case 1: m.set(FL, 0, foldLeft(l)); return true;
    case 2:
        m.set(FL, 0, foldLeft(l));
        m.set(FL, 1, foldRight(l));
        return true;
    case 4:
        m.set(FL, 0, l[FL]);
        m.set(FL, 1, l[FR]);
        m.set(FL, 2, l[BL] * kHalf);
        m.set(FL, 3, l[BR] * kHalf);
        return true;
    case 6:
    case 8:
        // All source channels land in the single row, each with the level of the speaker it stands
        // for.
        for (int s = 0; s < channels; ++s)
            m.set(FL, s, l[s]);
        return true;
    default: return false;
    }
}

bool stereoOutput(Matrix& m, const Levels& l, int channels)
{
    switch (channels) {
    case 1:
        m.set(FL, 0, foldLeft(l));
        m.set(FR, 0, foldRight(l));
        return true;
    case 2:
        m.set(FL, 0, foldLeft(l));
        m.set(FR, 1, foldRight(l));
        return true;
    case 4:
        m.set(FL, 0, l[FL]);
        m.set(FL, 2, l[BL] * kHalf);
        m.set(FR, 1, l[FR]);
        m.set(FR, 3, l[BR] * kHalf);
        return true;
    case 6:
    case 8:
        m.set(FL, 0, l[FL]);
        m.set(FL, 2, l[C] * kHalf);
        m.set(FL, 3, l[LFE] * kHalf);
        m.set(FL, 4, l[BL] * kHalf);
        m.set(FR, 1, l[FR]);
        m.set(FR, 2, l[C] * kHalf);
        m.set(FR, 3, l[LFE] * kHalf);
        m.set(FR, 5, l[BR] * kHalf);
        // Stereo has no side rows, so the two extra columns go to the front speaker of their own
        // side.
        if (channels == 8) {
            m.set(FL, 6, kSideFold * l[SL]);
            m.set(FR, 7, kSideFold * l[SR]);
        }
        return true;
    default: return false;
    }
}

// Quad: the LFE feeds every speaker at a quarter.
bool quadOutput(Matrix& m, const Levels& l, int channels)
{
    switch (channels) {
    case 1:
        m.set(FL, 0, l[FL] + l[C]);
        m.set(FR, 0, l[FR] + l[C]);
        m.set(BL, 0, l[BL]);
        m.set(BR, 0, l[BR]);
        return true;
    case 4:
        m.set(FL, 0, l[FL]);
        m.set(FR, 1, l[FR]);
        m.set(BL, 2, l[BL] * kHalf);
        m.set(BR, 3, l[BR] * kHalf);
        return true;
    case 6:
    case 8:
        m.set(FL, 0, l[FL]);
        m.set(FL, 2, l[C] * kHalf);
        m.set(FR, 1, l[FR]);
        m.set(FR, 2, l[C] * kHalf);
        m.set(BL, 4, l[BL]);
        m.set(BR, 5, l[BR]);
        for (Speaker s : {FL, FR, BL, BR})
            m.set(s, 3, l[LFE] * kQuarter);
        if (channels == 8) {
            m.set(FL, 6, l[SL] * kHalf);
            m.set(BL, 6, l[SL] * kHalf);
            m.set(FR, 7, l[SR] * kHalf);
            m.set(BR, 7, l[SR] * kHalf);
        }
        return true;
    default: return false;
    }
}

// Modes 4 to 8, and the stereo source in quad: absent rows drop their entries.
bool surroundOutput(Matrix& m, const Levels& l, int channels)
{
    // Only these two modes have SL and SR rows.
    const bool sevenOne = m.mode() == 6 || m.mode() == 8;
    switch (channels) {
    case 1:
        for (int s = 0; s < SPEAKER_COUNT; ++s)
            m.set(Speaker(s), 0, l[s]);
        return true;
    case 2:
        m.set(FL, 0, l[FL]);
        m.set(FR, 1, l[FR]);
        m.set(C, 0, l[C] * kHalf);
        m.set(C, 1, l[C] * kHalf);
        m.set(LFE, 0, l[LFE] * kHalf);
        m.set(LFE, 1, l[LFE] * kHalf);
        m.set(BL, 0, l[BL]);
        m.set(BR, 1, l[BR]);
        m.set(SL, 0, l[SL]);
        m.set(SR, 1, l[SR]);
        return true;
    case 4: {
        // With side rows present, the back channels also feed SL and SR below, so each share is
        // half. Without them the back rows take the whole level.
        const float back = sevenOne ? kHalf : 1.0f;
        m.set(FL, 0, l[FL]);
        m.set(FR, 1, l[FR]);
        m.set(C, 0, l[C] * kHalf);
        m.set(C, 1, l[C] * kHalf);
        m.set(LFE, 0, l[LFE] * kHalf);
        m.set(LFE, 1, l[LFE] * kHalf);
        m.set(BL, 2, l[BL] * back);
        m.set(BR, 3, l[BR] * back);
        m.set(SL, 2, l[SL] * kHalf);
        m.set(SR, 3, l[SR] * kHalf);
        return true;
    }
    case 6:
        setDiagonal(m, l, 6);
        // A 5.1 source has no side channels, so each side speaker takes half of the front and half
        // of the back channel on its side. In modes without side rows these four calls do nothing.
        m.set(SL, 0, l[SL] * kHalf);
        m.set(SL, 4, l[SL] * kHalf);
        m.set(SR, 1, l[SR] * kHalf);
        m.set(SR, 5, l[SR] * kHalf);
        return true;
    case 8:
        setDiagonal(m, l, sevenOne ? 8 : 6);
        // Here the source has side channels but the mode has no side rows: columns 6 and 7 are
        // split between front and back. The diagonal stops at 6 for the same reason.
        if (!sevenOne) {
            m.set(FL, 6, l[SL] * kHalf);
            m.set(BL, 6, l[SL] * kHalf);
            m.set(FR, 7, l[SR] * kHalf);
            m.set(BR, 7, l[SR] * kHalf);
        }
        return true;
    default: return false;
    }
}

bool fixedMatrix(Matrix& m, const Levels& l, int channels)
{
    switch (m.mode()) {
    case 1: return monoOutput(m, l, channels);
    case 2:
    case 1000: return stereoOutput(m, l, channels);
    // quadOutput has no case for two channels. In surroundOutput the C, LFE, SL and SR entries
    // find no row in quad, which leaves FL and BL fed from the left channel, FR and BR from the
    // right.
    case 3: return channels == 2 ? surroundOutput(m, l, channels) : quadOutput(m, l, channels);
    default: return surroundOutput(m, l, channels);
    }
}

const ModeRows* findMode(int mode)
{
    for (const ModeRows& rows : kModeRows)
        if (rows.mode == mode)
            return &rows;
    return nullptr;
}

}  // namespace

// `matrix` needs room for the mode's rows times `channels` floats. Every path returns AUD_OK, so a
// `columns` of 0 is how a caller learns that nothing was written.
AUD_RESULT DSPI::calculateSpeakerLevels(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr,
    int speakerMode, int channels, int layout, float* matrix, int* columns)
{
    *columns = 0;
    const ModeRows* rows = findMode(speakerMode);
    if (!rows || channels <= 0)
        return AUD_OK;
    // The order must match the Speaker enum, which indexes this array.
    const Levels l {{fl, fr, c, lfe, bl, br, sl, sr}};
    Matrix m(*rows, channels, matrix, layout == 3 && speakerMode != 1);
    const bool multichannel = speakerMode != 1;

    if (multichannel && layout == 1) {
        m.clear();
        // Modes with up to four rows have no centre speaker, so the centre level goes to both
        // fronts at 0.707, which keeps the summed power about equal. Larger modes have a C row.
        if (rows->rows <= 4) {
            m.setRowAll(FL, l[C] * kFold);
            m.setRowAll(FR, l[C] * kFold);
        } else
            m.setRowAll(C, l[C]);
    } else if (multichannel && (layout == 2 || channels >= 9)) {
        m.clear();
        // Even channels go left and odd ones right, so channel 4 feeds FL alone and channel 5
        // feeds FR alone.
        for (int k = 0; k < channels; ++k)
            m.set(k % 2 ? FR : FL, k, k % 2 ? l[FR] : l[FL]);
    } else {
        // Tested before clear(), so an unsupported count leaves the matrix untouched. Each mode
        // handles these five counts, which is why the result of fixedMatrix can be ignored.
        if (channels != 1 && channels != 2 && channels != 4 && channels != 6 && channels != 8)
            return AUD_OK;
        m.clear();
        fixedMatrix(m, l, channels);
    }
    *columns = channels;
    return AUD_OK;
}

}  // namespace AUD
