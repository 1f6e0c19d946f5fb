/*
 * Checks the gain matrix that calculateSpeakerLevels builds from eight speaker levels, an output
 * mode, an input channel count and a layout. The matrix has one row per output speaker and one
 * column per input channel, packed with the channel count as its stride. The table tests pass each
 * Case to expectMatrix, which gets the matrix from calculate and compares it cell by cell; the
 * later tests examine the buffer themselves. The buffer in calculate is prefilled with -99, which
 * marks the cells that were not written.
 */
#include "audio/dsp/aud_dspi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using AUD::DSPI;

// Distinct levels so that a value in the wrong cell shows.
const float FL = 0.11f, FR = 0.13f, C = 0.17f, LFE = 0.19f, BL = 0.23f, BR = 0.29f, SL = 0.31f, SR = 0.37f;
// Expected gain when the left side is folded into one value: the centre adds half its power, the
// rear a quarter, LFE and side nothing. With the levels above this is sqrt(0.0121 + 0.01445 +
// 0.013225), about 0.1994.
const float L = std::sqrt(FL * FL + C * C * 0.5f + BL * BL * 0.25f);
const float R = std::sqrt(FR * FR + C * C * 0.5f + BR * BR * 0.25f);

// One expected result: rows[r][k] is the gain from input channel k to output speaker r.
struct Case {
    int mode;
    int channels;
    int layout;
    std::vector<std::vector<float>> rows;  // empty: no matrix expected
};

// Returns all 128 cells, written or not, so that callers can check the extent of the matrix as
// well as its contents. ASSERT cannot be used in a function that returns a value, hence EXPECT.
// AUD_OK is expected even for combinations that give no matrix.
std::vector<float> calculate(int mode, int channels, int layout, int* columns)
{
    std::vector<float> m(8 * 16, -99.0f);
    EXPECT_EQ(DSPI::calculateSpeakerLevels(FL, FR, C, LFE, BL, BR, SL, SR, mode, channels, layout, m.data(), columns),
        AUD_OK);
    return m;
}

void expectMatrix(const Case& c)
{
    int columns = -1;
    const std::vector<float> m = calculate(c.mode, c.channels, c.layout, &columns);
    const std::string where = "mode " + std::to_string(c.mode) + " channels " + std::to_string(c.channels) +
        " layout " + std::to_string(c.layout);
    // An unsupported combination shows as a column count of 0, not as an error code, and the first
    // cell must still hold the prefill.
    if (c.rows.empty()) {
        EXPECT_EQ(columns, 0) << where;
        EXPECT_EQ(m[0], -99.0f) << where << ": matrix written";
        return;
    }
    // A failing ASSERT leaves only this helper, so the caller's loop still goes on to the next
    // Case.
    ASSERT_EQ(columns, c.channels) << where;
    for (size_t r = 0; r < c.rows.size(); ++r) {
        // Guards the table itself: a row typed with too few values would make rows[r][k] read out
        // of bounds.
        ASSERT_EQ(c.rows[r].size(), size_t(c.channels)) << where << " (bad case row " << r << ")";
        for (int k = 0; k < c.channels; ++k)
            EXPECT_FLOAT_EQ(m[r * c.channels + k], c.rows[r][k]) << where << " row " << r << " column " << k;
    }
    // Two rows of six channels check m[12]; the largest case, 8 by 8, checks m[64], still inside
    // the 128 cells.
    EXPECT_EQ(m[c.rows.size() * c.channels], -99.0f) << where << ": wrote past the matrix";
}

TEST(SpeakerLevels, MonoAndStereoOutputs)
{
    // With six channels, layout 0 has the centre in column 2 and LFE in column 3, while layout 3
    // has them in columns 1 and 5. Layout 1 treats all inputs alike, giving each cell C * 0.707,
    // about 0.1202. Three channels have a matrix under layouts 1 and 2 but not under 0.
    const Case cases[] = {
        {1, 1, 0, {{L}}},
        {1, 2, 0, {{L, R}}},
        {1, 4, 0, {{FL, FR, BL / 2, BR / 2}}},
        {1, 6, 3, {{FL, FR, C, LFE, BL, BR}}},  // the mono mode ignores the layout
        {1, 8, 0, {{FL, FR, C, LFE, BL, BR, SL, SR}}},
        {1, 3, 0, {}},
        {1, 12, 0, {}},
        {2, 1, 0, {{L}, {R}}},
        {2, 2, 0, {{L, 0}, {0, R}}},
        {2, 4, 0, {{FL, 0, BL / 2, 0}, {0, FR, 0, BR / 2}}},
        {2, 6, 0, {{FL, 0, C / 2, LFE / 2, BL / 2, 0}, {0, FR, C / 2, LFE / 2, 0, BR / 2}}},
        {2, 6, 3, {{FL, C / 2, 0, BL / 2, 0, LFE / 2}, {0, C / 2, FR, 0, BR / 2, LFE / 2}}},
        {2, 8, 0,
            {{FL, 0, C / 2, LFE / 2, BL / 2, 0, 0.75f * SL, 0}, {0, FR, C / 2, LFE / 2, 0, BR / 2, 0, 0.75f * SR}}},
        {1000, 2, 0, {{L, 0}, {0, R}}},
        {2, 3, 0, {}},
        {2, 3, 2, {{FL, 0, FL}, {0, FR, 0}}},
        {2, 3, 1, {{C * 0.707f, C * 0.707f, C * 0.707f}, {C * 0.707f, C * 0.707f, C * 0.707f}}},
        {0, 2, 0, {}},
        {9, 2, 0, {}},
    };
    for (const Case& c : cases)
        expectMatrix(c);
}

TEST(SpeakerLevels, QuadAndFivePointOutputs)
{
    // In mode 3 the LFE input is spread over all four rows, 0.19 / 4 = 0.0475 each, so its column
    // adds up to LFE.
    const float l4 = LFE / 4;
    // Mode 3 has no centre row, so the centre input goes to both front rows at C / 2. Mode 4 has
    // the centre as row 2 but no LFE row, so the LFE column stays all zero. Under layout 1, mode 3
    // feeds only the front rows and mode 4 only the centre row.
    const Case cases[] = {
        {3, 1, 0, {{FL + C}, {FR + C}, {BL}, {BR}}},
        {3, 2, 0, {{FL, 0}, {0, FR}, {BL, 0}, {0, BR}}},
        {3, 4, 0, {{FL, 0, 0, 0}, {0, FR, 0, 0}, {0, 0, BL / 2, 0}, {0, 0, 0, BR / 2}}},
        {3, 6, 0, {{FL, 0, C / 2, l4, 0, 0}, {0, FR, C / 2, l4, 0, 0}, {0, 0, 0, l4, BL, 0}, {0, 0, 0, l4, 0, BR}}},
        {3, 6, 3, {{FL, C / 2, 0, 0, 0, l4}, {0, C / 2, FR, 0, 0, l4}, {0, 0, 0, BL, 0, l4}, {0, 0, 0, 0, BR, l4}}},
        {3, 8, 0,
            {{FL, 0, C / 2, l4, 0, 0, SL / 2, 0}, {0, FR, C / 2, l4, 0, 0, 0, SR / 2}, {0, 0, 0, l4, BL, 0, SL / 2, 0},
                {0, 0, 0, l4, 0, BR, 0, SR / 2}}},
        {3, 3, 1, {{C * 0.707f, C * 0.707f, C * 0.707f}, {C * 0.707f, C * 0.707f, C * 0.707f}, {0, 0, 0}, {0, 0, 0}}},
        {4, 1, 0, {{FL}, {FR}, {C}, {BL}, {BR}}},
        {4, 2, 0, {{FL, 0}, {0, FR}, {C / 2, C / 2}, {BL, 0}, {0, BR}}},
        {4, 4, 0, {{FL, 0, 0, 0}, {0, FR, 0, 0}, {C / 2, C / 2, 0, 0}, {0, 0, BL, 0}, {0, 0, 0, BR}}},
        {4, 6, 0,
            {{FL, 0, 0, 0, 0, 0}, {0, FR, 0, 0, 0, 0}, {0, 0, C, 0, 0, 0}, {0, 0, 0, 0, BL, 0}, {0, 0, 0, 0, 0, BR}}},
        {4, 6, 3,
            {{FL, 0, 0, 0, 0, 0}, {0, 0, FR, 0, 0, 0}, {0, C, 0, 0, 0, 0}, {0, 0, 0, BL, 0, 0}, {0, 0, 0, 0, BR, 0}}},
        {4, 8, 0,
            {{FL, 0, 0, 0, 0, 0, SL / 2, 0}, {0, FR, 0, 0, 0, 0, 0, SR / 2}, {0, 0, C, 0, 0, 0, 0, 0},
                {0, 0, 0, 0, BL, 0, SL / 2, 0}, {0, 0, 0, 0, 0, BR, 0, SR / 2}}},
        {4, 2, 1, {{0, 0}, {0, 0}, {C, C}, {0, 0}, {0, 0}}},
        {4, 5, 0, {}},
    };
    for (const Case& c : cases)
        expectMatrix(c);
}

TEST(SpeakerLevels, SixAndEightSpeakerOutputs)
{
    // Modes 5 and 7 have six rows, so the side inputs of an eight-channel signal go to the front
    // and rear of their own side at half level, SL / 2 = 0.155. Modes 6 and 8 have side rows; with
    // six channels these are filled in turn from the front and rear inputs at half level.
    const Case cases[] = {
        {5, 1, 0, {{FL}, {FR}, {C}, {LFE}, {BL}, {BR}}},
        {5, 2, 0, {{FL, 0}, {0, FR}, {C / 2, C / 2}, {LFE / 2, LFE / 2}, {BL, 0}, {0, BR}}},
        {5, 4, 0,
            {{FL, 0, 0, 0}, {0, FR, 0, 0}, {C / 2, C / 2, 0, 0}, {LFE / 2, LFE / 2, 0, 0}, {0, 0, BL, 0},
                {0, 0, 0, BR}}},
        {5, 6, 0,
            {{FL, 0, 0, 0, 0, 0}, {0, FR, 0, 0, 0, 0}, {0, 0, C, 0, 0, 0}, {0, 0, 0, LFE, 0, 0}, {0, 0, 0, 0, BL, 0},
                {0, 0, 0, 0, 0, BR}}},
        {7, 6, 3,
            {{FL, 0, 0, 0, 0, 0}, {0, 0, FR, 0, 0, 0}, {0, C, 0, 0, 0, 0}, {0, 0, 0, 0, 0, LFE}, {0, 0, 0, BL, 0, 0},
                {0, 0, 0, 0, BR, 0}}},
        {5, 8, 0,
            {{FL, 0, 0, 0, 0, 0, SL / 2, 0}, {0, FR, 0, 0, 0, 0, 0, SR / 2}, {0, 0, C, 0, 0, 0, 0, 0},
                {0, 0, 0, LFE, 0, 0, 0, 0}, {0, 0, 0, 0, BL, 0, SL / 2, 0}, {0, 0, 0, 0, 0, BR, 0, SR / 2}}},
        {6, 1, 0, {{FL}, {FR}, {C}, {LFE}, {BL}, {BR}, {SL}, {SR}}},
        {6, 2, 0, {{FL, 0}, {0, FR}, {C / 2, C / 2}, {LFE / 2, LFE / 2}, {BL, 0}, {0, BR}, {SL, 0}, {0, SR}}},
        {6, 4, 0,
            {{FL, 0, 0, 0}, {0, FR, 0, 0}, {C / 2, C / 2, 0, 0}, {LFE / 2, LFE / 2, 0, 0}, {0, 0, BL / 2, 0},
                {0, 0, 0, BR / 2}, {0, 0, SL / 2, 0}, {0, 0, 0, SR / 2}}},
        {6, 6, 0,
            {{FL, 0, 0, 0, 0, 0}, {0, FR, 0, 0, 0, 0}, {0, 0, C, 0, 0, 0}, {0, 0, 0, LFE, 0, 0}, {0, 0, 0, 0, BL, 0},
                {0, 0, 0, 0, 0, BR}, {SL / 2, 0, 0, 0, SL / 2, 0}, {0, SR / 2, 0, 0, 0, SR / 2}}},
        {8, 6, 3,
            {{FL, 0, 0, 0, 0, 0}, {0, 0, FR, 0, 0, 0}, {0, C, 0, 0, 0, 0}, {0, 0, 0, 0, 0, LFE}, {0, 0, 0, BL, 0, 0},
                {0, 0, 0, 0, BR, 0}, {SL / 2, 0, 0, SL / 2, 0, 0}, {0, 0, SR / 2, 0, SR / 2, 0}}},
        {6, 8, 0,
            {{FL, 0, 0, 0, 0, 0, 0, 0}, {0, FR, 0, 0, 0, 0, 0, 0}, {0, 0, C, 0, 0, 0, 0, 0}, {0, 0, 0, LFE, 0, 0, 0, 0},
                {0, 0, 0, 0, BL, 0, 0, 0}, {0, 0, 0, 0, 0, BR, 0, 0}, {0, 0, 0, 0, 0, 0, SL, 0},
                {0, 0, 0, 0, 0, 0, 0, SR}}},
        {6, 7, 0, {}},
    };
    for (const Case& c : cases)
        expectMatrix(c);
}

TEST(SpeakerLevels, ManyChannelsAlternateBetweenFrontLeftAndRight)
{
    // Rows 2 to 7 must be written as zeros, not left at the prefill. Column 4 feeds row 0 and
    // column 5 feeds row 1.
    int columns = 0;
    const std::vector<float> m = calculate(8, 12, 0, &columns);
    ASSERT_EQ(columns, 12);
    for (int row = 0; row < 8; ++row)
        for (int k = 0; k < 12; ++k) {
            float expected = 0.0f;
            if (row == 0 && k % 2 == 0)
                expected = FL;
            if (row == 1 && k % 2 == 1)
                expected = FR;
            EXPECT_FLOAT_EQ(m[row * 12 + k], expected) << "row " << row << " column " << k;
        }
}

TEST(SpeakerLevels, AliasModesMatchTheirTwins)
{
    for (int channels : {1, 2, 4, 6, 8})
        for (int layout : {0, 1, 2, 3}) {
            const int twins[][2] = {{2, 1000}, {5, 7}, {6, 8}};
            for (const auto& pair : twins) {
                int a = 0, b = 0;
                // Compares all 128 cells exactly, so a twin that wrote a larger matrix would fail
                // too. Where neither mode has a matrix, both buffers stay at the prefill and
                // match.
                EXPECT_EQ(calculate(pair[0], channels, layout, &a), calculate(pair[1], channels, layout, &b))
                    << "modes " << pair[0] << "/" << pair[1] << " channels " << channels << " layout " << layout;
                EXPECT_EQ(a, b);
            }
        }
}

TEST(SpeakerLevels, AllOnesMonoIntoStereo)
{
    int columns = 0;
    // Two rows by one column fill exactly two cells. With every level at 1 each gain is sqrt(1 +
    // 0.5 + 0.25), about 1.32288, which the tolerance allows for the rounded 1.3229.
    std::vector<float> m(2);
    DSPI::calculateSpeakerLevels(1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 0, m.data(), &columns);
    EXPECT_NEAR(m[0], 1.3229f, 1e-4);
    EXPECT_NEAR(m[1], 1.3229f, 1e-4);
}

}  // namespace
