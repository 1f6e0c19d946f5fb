/*
 * Checks the IT codec from the inside: modules built in memory go through writeIT, an OpenSong
 * opens the bytes, and the assertions read the song's fields after opening, after a counted number
 * of ticks, or from rendered PCM. The sample decompressor is also called directly, with no module
 * around it. Timing expectations rest on two numbers: six ticks to a row unless the module or an
 * effect says otherwise, and 882 frames to a tick, which is 44100 * 2.5 / 125. Playback state
 * moves on with each tick, so tests with several stages depend on the exact number of ticks run
 * before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <tuple>

#include "audio/codecs/it_codec.h"
#include "music_test_tools.h"

namespace {

using namespace musictest;
using AUD::CodecIT;

// A Cell's notes are one above the file's because 0 means an empty cell; writeIT subtracts the one
// again.
const int C5 = 61;  // file note 60: the sample's middle-C speed
// Effect letters count from 1 as the file stores them, so S is 19 (0x13) and 0 is left for no
// effect.
enum { A = 1, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y };

// The cast is unchecked, so the song must come from CodecIT's description, and the open must have
// succeeded first.
CodecIT* it(OpenSong& open)
{
    return static_cast<CodecIT*>(open.song);
}

// ---- sample compression ----------------------------------------------------

TEST(ItDecompress, WidthChangesAndIntegration)
{
    // 8-bit block: 9-bit 0x105 switches to width 6 without a sample; then 6-bit
    // deltas 1, 1, 1.
    const uint8_t block8[] = {0x05, 0x83, 0x20};  // bits, low first: 0x105 (9), then 1, 1, 1 (6 each)
    // A block starts with its packed length as 16 bits, low byte first: here 3, 0.
    Bytes data = {sizeof block8, 0};
    data.insert(data.end(), block8, block8 + sizeof block8);
    for (bool twice : {false, true}) {
        int8_t out[3] = {};
        const uint8_t* cursor = data.data();
        // One width code and three deltas take 9 + 3 * 6 = 27 bits, but the block holds 24. The
        // last delta must still come out as 1, so its three missing high bits have to read as 0.
        EXPECT_EQ(CodecIT::decompress8(&cursor, data.data() + data.size(), out, 3, twice, 1), AUD_OK);
        // The deltas 1, 1, 1 are summed once to 1, 2, 3; with twice set, those sums are summed
        // again to 1, 3, 6.
        const int8_t expected[2][3] = {{1, 2, 3}, {1, 3, 6}};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], expected[twice][i]) << twice << " " << i;
        // The cursor must stop just past the block, where a following block would begin.
        EXPECT_EQ(cursor, data.data() + data.size());
    }
    const uint8_t* none = nullptr;
    int8_t sink[1];
    EXPECT_EQ(CodecIT::decompress8(&none, nullptr, sink, 1, false, 1), AUD_ERR_INVALID_PARAM);
}

// Compressed data written by the test's encoder decodes to the same samples:
// smooth and noisy runs force every width, 70000 samples span three blocks.
TEST(ItDecompress, RoundTripsAcrossBlocksWidthsAndStrides)
{
    // The fixed seed gives the same samples on each run. noise returns the upper half of the
    // state, 0 to 65535, and the casts below wrap it into the sample's range.
    uint32_t seed = 3;
    auto noise = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 16);
    };
    std::vector<int8_t> s8;
    std::vector<int16_t> s16;
    for (int i = 0; i < 70000; ++i) {
        // The signal changes character after each 3000 samples: a small sawtooth, large steps,
        // noise, then long flat stretches whose deltas are mostly 0.
        const int kind = (i / 3000) % 4;
        const int v = kind == 0 ? i % 7 : kind == 1 ? (i * 37) % 256 : kind == 2 ? noise() : (i / 100) % 3;
        s8.push_back(static_cast<int8_t>(v));
        // In the noisy stretch this draws a second random value, so the 16-bit list is no scaled
        // copy of the 8-bit one; i * 911 wraps in the cast.
        s16.push_back(static_cast<int16_t>(kind == 2 ? noise() : kind == 1 ? i * 911 : v * 300));
    }
    for (bool twice : {false, true}) {
        const Bytes p8 = itCompress8(s8, twice);
        std::vector<int8_t> out8(s8.size() * 2);
        const uint8_t* cursor = p8.data();
        // Stride 2 from index 1 writes the odd slots only. The even ones must keep their 0, which
        // shows that the neighbouring channel of a stereo buffer is left alone.
        ASSERT_EQ(CodecIT::decompress8(&cursor, p8.data() + p8.size(), out8.data() + 1, 70000, twice, 2), AUD_OK);
        EXPECT_EQ(cursor, p8.data() + p8.size()) << "three blocks used";
        for (size_t i = 0; i < s8.size(); ++i)
            if (out8[i * 2 + 1] != s8[i] || out8[i * 2] != 0)
                FAIL() << "8-bit sample " << i << " double " << twice;

        // At 0x4000 samples a block, 70000 samples make five 16-bit blocks, where the 8-bit data
        // has three.
        const Bytes p16 = itCompress16(s16, twice);
        std::vector<int16_t> out16(s16.size());
        cursor = p16.data();
        ASSERT_EQ(CodecIT::decompress16(&cursor, p16.data() + p16.size(), out16.data(), 70000, twice, 1), AUD_OK);
        EXPECT_EQ(out16, s16) << "double " << twice;

        // Cut short: what is there decodes, the rest stays, nothing is read beyond.
        std::vector<int16_t> cut(s16.size(), 77);
        cursor = p16.data();
        CodecIT::decompress16(&cursor, p16.data() + p16.size() / 3, cut.data(), 70000, twice, 1);
        // Sample 5 is 5 * 300 = 1500, so it cannot be mistaken for the fill value 77.
        EXPECT_EQ(cut[5], s16[5]);
        EXPECT_LE(cursor, p16.data() + p16.size() / 3);
    }
}

// ---- loader -----------------------------------------------------------------

TEST(ItLoader, OrdersPatternsMessageAndSamples)
{
    Module m = basicSong(10);
    m.orders = {0, 1, 2, 3, 4, 5, 6, 7};
    Bytes file = writeIT(m);
    {
        OpenSong open(CodecIT::getDescriptionEx(), file);
        ASSERT_EQ(open.result, AUD_OK);
        // writeIT adds a closing 255 to the order list, so nine entries are stored and eight must
        // be counted.
        EXPECT_EQ(open.song->mNumOrders, 8);
    }
    m.orders = {0, 12, 1};
    OpenSong wide(CodecIT::getDescriptionEx(), writeIT(m));
    ASSERT_EQ(wide.result, AUD_OK);
    // Pattern 12 counts because an order names it, which makes 12 + 1 = 13 patterns; it must come
    // with 64 rows.
    EXPECT_EQ(wide.song->mNumPatterns, 13);
    EXPECT_EQ(it(wide)->mPacked[12].rows, 64);

    Module plain = basicSong();
    // A speed of 0 has to be replaced by 8363, and a loop start without a loop length must not
    // switch looping on.
    plain.samples[0].c2speed = 0;
    plain.samples[0].loopStart = 100;
    plain.samples[0].loopLength = 0;
    OpenSong zero(CodecIT::getDescriptionEx(), writeIT(plain));
    ASSERT_EQ(zero.result, AUD_OK);
    EXPECT_EQ(zero.song->mSamples[0].c2speed, 8363u);
    EXPECT_EQ(zero.song->mSamples[0].data.loopMode, AUD::MUSIC_LOOP_OFF);

    Bytes bad = writeIT(basicSong());
    // Spoils the first letter of the IMPM signature.
    bad[0] = 'X';
    EXPECT_EQ(OpenSong(CodecIT::getDescriptionEx(), bad).result, AUD_ERR_FORMAT);
}

// Traces the packed form by hand. 0x81 is channel 1 with bit 7 set, so a mask byte follows: 0x0F
// announces note, instrument, volume and effect. Row 1 begins with 0x01, without bit 7, and takes
// the channel's last mask. Notes and volumes are kept one higher than stored, so 0x3C becomes 61
// and 0x20 becomes 33, which leaves 0 for an empty field.
TEST(ItLoader, PackedRowsRememberMasksAndValues)
{
    Module m = basicSong(1, 2, 2);
    Bytes file = writeIT(m);
    const uint8_t rows[] = {0x81, 0x0F, 0x3C, 0x01, 0x20, 0x13, 0x05, 0x00,  // row 0
        0x01, 0x3E, 0x02, 0x10, 0x14, 0x06, 0x00};  // row 1 reuses mask 0x0F
    // The only pattern is the last thing before the sample data: replace it.
    const size_t patternTable = 192 + 2 + 4;
    // The table position adds up from 192 bytes of header and channel tables, 2 for the one order
    // and its closing 255, and 4 for the single sample's offset. The module has no instruments,
    // whose offsets would come first.
    const size_t at = file[patternTable] | file[patternTable + 1] << 8 | file[patternTable + 2] << 16;
    const size_t oldLength = file[at] | file[at + 1] << 8;
    // The 8-byte pattern header stays; only the packed rows behind it are exchanged.
    file.erase(file.begin() + at + 8, file.begin() + at + 8 + oldLength);
    file.insert(file.begin() + at + 8, rows, rows + sizeof rows);
    // The 15 new bytes fit in the low byte of the length, so the high byte becomes 0.
    file[at] = sizeof rows;
    file[at + 1] = 0;
    OpenSong open(CodecIT::getDescriptionEx(), file);
    ASSERT_EQ(open.result, AUD_OK);
    const AUD::MusicNote& first = it(open)->mRowBuffer[0];  // row 0 is decoded at open
    EXPECT_EQ(first.note, 61);
    EXPECT_EQ(first.instrument, 1);
    EXPECT_EQ(first.volume, 33);
    EXPECT_EQ(first.effect, 19);
    EXPECT_EQ(first.parameter, 5);
    // The next row is decoded into the same buffer, so the checks on first have to come before
    // this call.
    ASSERT_EQ(it(open)->unpackRow(), AUD_OK);
    const AUD::MusicNote& second = it(open)->mRowBuffer[0];
    EXPECT_EQ(second.note, 63);
    EXPECT_EQ(second.instrument, 2);
    EXPECT_EQ(second.volume, 17);
    EXPECT_EQ(second.effect, 20);
    ASSERT_EQ(it(open)->unpackRow(), AUD_OK);
    EXPECT_EQ(it(open)->mRowBuffer[0].note, 0) << "past the packed data every row is empty";
}

TEST(ItLoader, CompressedSamplesLoadAsWritten)
{
    for (bool sixteen : {false, true})
        for (bool twice : {false, true}) {
            Module m = basicSong();
            m.compressed = true;
            m.doubleDelta = twice;
            m.samples[0].sixteen = sixteen;
            m.samples[0].pcm.clear();
            // Steps of 997 modulo 65536 run through the 16-bit range again and again, with a jump
            // from top to bottom at each wrap.
            for (int i = 0; i < 5000; ++i)
                m.samples[0].pcm.push_back(static_cast<int16_t>((i * 997) % 65536 - 32768));
            OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
            ASSERT_EQ(open.result, AUD_OK);
            const AUD::MusicSampleData& d = open.song->mSamples[0].data;
            ASSERT_EQ(d.length, 5000u);
            const std::vector<float> frames = sampleFrames(open.song->mSamples[0]);
            ASSERT_EQ(frames.size(), 5000u);
            for (int i : {0, 1, 777, 4999}) {
                const int16_t v = m.samples[0].pcm[i];
                // 8-bit samples keep just the high byte, as in the writer: for i = 1 the value is
                // -31771, its high byte is -125, and the frame is -125 / 128.
                const float expected = sixteen ? v / 32768.0f : static_cast<int8_t>(v >> 8) / 128.0f;
                EXPECT_FLOAT_EQ(frames[i], expected) << sixteen << twice << " " << i;
            }
        }
}

// ---- player -----------------------------------------------------------------

TEST(ItPlayer, PeriodsAndPitch)
{
    struct Case {
        bool linear;
        int note;  // file note
        unsigned int c5;
        float hz;
    };
    // Twelve notes up must double the frequency in both pitch modes; the third case doubles the
    // middle-C speed instead of raising the note.
    const Case cases[] = {{true, 60, 8363, 8363}, {true, 72, 8363, 16726}, {true, 60, 16726, 16726},
        {false, 60, 8363, 8363}, {false, 72, 8363, 16726}};
    for (const Case& c : cases) {
        Module m = basicSong();
        m.linear = c.linear;
        m.samples[0].c2speed = c.c5;
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        // periodOf takes the file's note, 60 for middle C, not the Cell's 61.
        const int period = it(open)->periodOf(c.note, &open.song->mSamples[0]);
        // A scale error shared by periodOf and frequencyOf would cancel out in the frequency check
        // below, so one known period is pinned as well.
        if (!c.linear && c.note == 60) {
            EXPECT_EQ(period, 1712);
        }
        // Periods are whole numbers, so the frequency may miss its target slightly.
        EXPECT_NEAR(open.song->frequencyOf(period), c.hz, 2.0f) << c.linear << " " << c.note << " " << c.c5;
    }
}

TEST(ItPlayer, RowTimingJumpsLoopsAndDelays)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int, int>> effects;  // row, command, parameter (one channel each)
        unsigned int ticks;
    };
    // SE2 repeats row 0 twice, 3 * 6 = 18 ticks and so 12 more; S63 adds 3 ticks. Rows 4 to 8 are
    // five rows, and two repeats add 10. B00 leads back to a row already played, so only rows 0 to
    // 3 count.
    const Case cases[] = {
        {"plain", {}, 64 * 6},
        {"A03", {{0, A, 3}}, 64 * 3},
        {"SE2 makes a row 18 ticks", {{0, S, 0xE2}}, 64 * 6 + 12},
        {"S63 makes a row 9 ticks", {{0, S, 0x63}}, 64 * 6 + 3},
        {"SB0 at 4, SB2 at 8: rows 4-8 three times", {{4, S, 0xB0}, {8, S, 0xB2}}, (64 + 10) * 6},
        {"B00 at row 3 ends the song", {{3, B, 0}}, 4 * 6},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        for (const auto& [row, command, parameter] : c.effects) {
            Cell& cell = m.patterns[0].at(row, 0);  // loop state is per channel
            cell.effect = command;
            cell.parameter = parameter;
        }
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        // The length is known as soon as the song is open; the plain case gives 384 * 882 = 338688
        // frames.
        EXPECT_EQ(open.song->mWaveFormat.lengthpcm, c.ticks * 882) << c.what;
    }
    // B03 then C10 on a later channel: order 3, row 16; C10 then B03: row 0.
    for (bool breakFirst : {false, true}) {
        Module m = basicSong(4);
        // The channel number decides which command acts last. A jump after a break clears the
        // break's row, while a break after a jump keeps the jump's order. The parameter 0x10 is
        // row 16.
        m.patterns[0].at(0, breakFirst ? 1 : 0) = Cell {0, 0, -1, B, 3};
        m.patterns[0].at(0, breakFirst ? 0 : 1) = Cell {0, 0, -1, C, 0x10};
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        // The first tick of a row already runs its jump commands; their target waits in mNextOrder
        // and mNextRow until the row is over.
        open.tick();
        EXPECT_EQ(open.song->mNextOrder, 3);
        EXPECT_EQ(open.song->mNextRow, breakFirst ? 0 : 16);
    }
}

// Orders 0 1 | 2 3 | with 255 between the songs (patterns 0-3). Order 0
// jumps into the second song, whose last order breaks back to that song's
// first order, not to the start of the list.
TEST(ItPlayer, BreakAtASongsEndRestartsThatSong)
{
    Module m = basicSong(4);
    // With one tick to a row, each tick() below steps to the next row.
    m.speed = 1;
    m.orders = {0, 1, 255, 2, 3, 255};
    // Jump parameters count orders, not patterns: index 2 holds the 255, so order 3 plays pattern
    // 2 and order 4 plays pattern 3.
    m.patterns[0].at(0, 0) = Cell {0, 0, -1, B, 3};
    m.patterns[2].at(0, 0) = Cell {0, 0, -1, C, 0};
    m.patterns[2].at(1, 0) = Cell {0, 0, -1, C, 0};
    m.patterns[3].at(0, 0) = Cell {0, 0, -1, C, 1};
    {
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        // The 255 entries at the end are dropped, but the one between the songs counts: 0, 1, 255,
        // 2, 3.
        ASSERT_EQ(open.song->mNumOrders, 5);
        // (0,0) (3,0) (4,0) (3,1), then (4,0) again ends the scan.
        EXPECT_EQ(open.song->mWaveFormat.lengthpcm, 4u * 882);
    }
    OpenSong open(CodecIT::getDescriptionEx(), writeIT(m), 0);
    ASSERT_EQ(open.result, AUD_OK);
    // Playing goes on where the length scan stops, so orders 4 and 3 alternate; the song restarts
    // at row 1 because its last order breaks with C01.
    const std::pair<int, int> walk[] = {{0, 0}, {3, 0}, {4, 0}, {3, 1}, {4, 0}, {3, 1}};
    for (const auto& [order, row] : walk) {
        open.tick();
        EXPECT_EQ(open.song->mOrder, order);
        EXPECT_EQ(open.song->mRow, row);
    }
    // A break in the first song's last order finds no 255 before it: order 0.
    m.patterns[0].at(0, 0) = Cell {0, 0, -1, C, 0};
    m.patterns[1].at(0, 0) = Cell {0, 0, -1, C, 5};
    OpenSong first(CodecIT::getDescriptionEx(), writeIT(m), 0);
    ASSERT_EQ(first.result, AUD_OK);
    // The first tick plays order 0, whose C00 leads to order 1; the second plays the C05 there,
    // which leaves row 5 of order 0 as the next row.
    first.tick();
    first.tick();
    EXPECT_EQ(first.song->mNextOrder, 0);
    EXPECT_EQ(first.song->mNextRow, 5);
}

TEST(ItPlayer, VolumePanAndTempoCommandsPerTick)
{
    struct Case {
        const char* what;
        int command, parameter, volume;
        std::vector<int> values;  // after ticks 0..5 of row 1: note volume, pan or BPM
        int which;  // 0 volume, 1 pan, 2 BPM
    };
    // Row 1 starts from volume 32, pan 0 (left) and 125 BPM. D0F gives 32 - 15 = 17, then 2, then
    // stops at 0 instead of going below. T05 and T15 act on the row's first tick too, while D01
    // waits for the second. Volume column 65 carries the amount 0, which asks for the last amount
    // used, here none; 66 carries 1.
    const Case cases[] = {
        {"D0F: nothing at the row, −15 later", D, 0x0F, -1, {32, 17, 2, 0, 0, 0}, 0},
        {"DFF: +15 at the row", D, 0xFF, -1, {47, 47, 47, 47, 47, 47}, 0},
        {"D01: −1 per later tick", D, 0x01, -1, {32, 31, 30, 29, 28, 27}, 0},
        {"Q41 at volume 40: −8 per tick", Q, 0x41, 40, {40, 32, 24, 16, 8, 0}, 0},
        {"SC3 cuts at tick 3", S, 0xC3, -1, {32, 32, 32, 0, 0, 0}, 0},
        {"P2F: right by 2 at the row", P, 0x2F, -1, {2, 2, 2, 2, 2, 2}, 1},
        {"T05: −5 BPM on every tick", T, 0x05, -1, {120, 115, 110, 105, 100, 95}, 2},
        {"T15: +5 BPM per tick", T, 0x15, -1, {130, 135, 140, 145, 150, 155}, 2},
        {"T20 sets 32", T, 0x20, -1, {32, 32, 32, 32, 32, 32}, 2},
        {"volume column 65: fine up by the memory, 0", 0, 0, 65, {32, 32, 32, 32, 32, 32}, 0},
        {"volume column 66: fine up by 1", 0, 0, 66, {33, 33, 33, 33, 33, 33}, 0},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.samples[0].volume = 32;
        m.patterns[0].at(0, 0) = Cell {C5, 1, -1, 0, 0};
        m.patterns[0].at(1, 0) = Cell {0, 0, c.volume, c.command, c.parameter};
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        // Six ticks play row 0, so the next one is tick 0 of row 1.
        for (int i = 0; i < 6; ++i)
            open.tick();
        for (size_t t = 0; t < c.values.size(); ++t) {
            open.tick();
            const AUD::ITChannel& ic = it(open)->mIT[0];
            const int value = c.which == 0 ? ic.noteVolume : c.which == 1 ? ic.pan : open.song->mBPM;
            EXPECT_EQ(value, c.values[t]) << c.what << " tick " << t;
        }
    }
}

TEST(ItPlayer, NoteDelayStartsOnItsTick)
{
    struct Case {
        int parameter;
        int startTick;  // -1 never
    };
    // SD0 counts as SD1, and SD6 names a tick that a six-tick row does not reach, so its note is
    // dropped.
    for (const Case& c : {Case {0xD3, 3}, Case {0xD0, 1}, Case {0xD6, -1}}) {
        Module m = basicSong();
        m.patterns[0].at(0, 0) = Cell {C5, 1, -1, S, c.parameter};
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        int started = -1;
        // The loop ends at the first tick with a playing voice, so started holds the earliest one;
        // -1 means that the whole row stayed silent.
        for (int t = 0; t < 6 && started < 0; ++t) {
            open.tick();
            if (open.voice(0) && voicePlaying(*open.voice(0)))
                started = t;
        }
        EXPECT_EQ(started, c.startTick) << std::hex << c.parameter;
    }
}

// Counts the voices in use that belong to the channel, including notes that go on sounding behind
// a newer one. Each comparison adds 0 or 1.
int voicesOf(OpenSong& open, int channel)
{
    int count = 0;
    for (int i = 0; i < open.song->mNumVoices; ++i)
        count += open.song->mVoices[i].inUse && open.song->mVoices[i].owner == channel;
    return count;
}

TEST(ItPlayer, NewNoteActionsAndDuplicateChecks)
{
    struct Case {
        const char* what;
        int nna, dct, dca;
        int notes[3];
        int voices;
    };
    // The notes come on rows 0, 1 and 2 of one channel. In the last case the third note cuts only
    // the first, as both are C5, and C5 + 1 sounds on beside it: two voices.
    const Case cases[] = {
        {"cut keeps one voice", 0, 0, 0, {C5, C5 + 2, C5 + 4}, 1},
        {"continue keeps three", 1, 0, 0, {C5, C5 + 2, C5 + 4}, 3},
        {"continue with a note duplicate cut", 1, 1, 0, {C5, C5, C5}, 1},
        {"continue, duplicates of other notes stay", 1, 1, 0, {C5, C5 + 1, C5}, 2},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        ITInstrumentDef ins;
        ins.newNoteAction = c.nna;
        ins.duplicateType = c.dct;
        ins.duplicateAction = c.dca;
        m.instruments.push_back(ins);
        for (int r = 0; r < 3; ++r)
            m.patterns[0].at(r, 0) = Cell {c.notes[r], 1, -1, 0, 0};
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        // The notes fall on ticks 0, 6 and 12; the 19th tick is the first of row 3, when the
        // actions of the third note are done.
        for (int t = 0; t < 3 * 6 + 1; ++t)
            open.tick();
        EXPECT_EQ(voicesOf(open, 0), c.voices) << c.what;
    }
}

TEST(ItPlayer, EnvelopeEndsAndFadeOut)
{
    Module m = basicSong();
    ITInstrumentDef ins;
    // Envelope nodes are pairs of tick and value.
    ins.volumeEnvelope = {{0, 64}, {10, 0}};
    m.instruments.push_back(ins);
    m.patterns[0].at(0, 0) = Cell {C5, 1, -1, 0, 0};
    OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
    ASSERT_EQ(open.result, AUD_OK);
    std::vector<int> values;
    for (int t = 0; t < 11; ++t) {
        open.tick();
        ASSERT_NE(open.voice(0), nullptr) << "tick " << t;
        values.push_back(open.voice(0)->envVolume.value);
    }
    // The expected values use 16.16 fixed point with a truncated step of 419430. Tick 1 gives
    // 3774874 >> 16 = 57, and tick 10 leaves 4 >> 16 = 0.
    for (int t = 0; t <= 10; ++t)
        EXPECT_EQ(values[t], (64 * 65536 - t * (64 * 65536 / 10)) >> 16) << "tick " << t;
    open.tick();
    EXPECT_EQ(voicesOf(open, 0), 0) << "a volume envelope ending at 0 stops the voice";

    // Sustain at a single node holds until the note is released.
    Module held = basicSong();
    ITInstrumentDef sustain;
    sustain.volumeEnvelope = {{0, 64}, {4, 32}, {8, 32}};
    // Both ends name node 1, so the envelope waits at tick 4 with the value 32.
    sustain.sustainBegin = sustain.sustainEnd = 1;
    sustain.fadeout = 1024;
    held.instruments.push_back(sustain);
    held.patterns[0].at(0, 0) = Cell {C5, 1, -1, 0, 0};
    // Note 255 is the release, and row 3 begins at tick 18.
    held.patterns[0].at(3, 0) = Cell {255, 0, -1, 0, 0};
    OpenSong hold(CodecIT::getDescriptionEx(), writeIT(held));
    ASSERT_EQ(hold.result, AUD_OK);
    for (int t = 0; t < 18; ++t)
        hold.tick();
    EXPECT_EQ(hold.voice(0)->envVolume.value, 32);
    EXPECT_EQ(hold.voice(0)->fadeoutVolume, 1024);
    // Released at tick 18: the envelope runs on from its sustain node and
    // ends at tick 22; the voice then fades, and 1024 takes one tick.
    for (int t = 18; t <= 22; ++t)
        hold.tick();
    // The voice must still be there with its fade volume untouched on the tick where the envelope
    // stops. Together with the check after the next tick, this fixes the order: the envelope ends
    // first, then the fade begins.
    ASSERT_NE(hold.voice(0), nullptr);
    EXPECT_TRUE(hold.voice(0)->envVolume.stopped);
    EXPECT_EQ(hold.voice(0)->fadeoutVolume, 1024);
    hold.tick();
    EXPECT_EQ(voicesOf(hold, 0), 0);
}

TEST(ItPlayer, RendersAtPitchAndFiltered)
{
    Module m = basicSong();
    m.patterns[0].at(0, 0) = Cell {C5 + 12, 1, -1, 0, 0};  // channel 0 is panned left
    OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
    ASSERT_EQ(open.result, AUD_OK);
    const std::vector<int16_t> pcm = open.render(22050);
    // The expected rate takes 32 sample frames to a cycle, so an octave up the tone is 8363 * 2 /
    // 32, about 523 Hz. It must be on the left channel, with the right one silent.
    EXPECT_NEAR(crossingRate(pcm, 0, 44100), 8363.0 * 2 / 32, 4.0);
    EXPECT_LT(crossingRate(pcm, 1, 44100), 1.0);

    // The resonant low-pass (cutoff 40: about 415 Hz) takes the edge off the
    // square wave: its third harmonic falls far below the third of the
    // fundamental a square wave has.
    auto harmonicRatio = [](const std::vector<int16_t>& s) {
        const double f = 8363.0 * 2 / 32;
        // Correlates the left channel with a cosine and a sine at hz, which gives the strength of
        // that one frequency whatever its phase.
        auto magnitude = [&](double hz) {
            double re = 0, im = 0;
            for (size_t i = 0; i < s.size() / 2; ++i) {
                re += s[2 * i] * std::cos(2 * M_PI * hz * i / 44100);
                im += s[2 * i] * std::sin(2 * M_PI * hz * i / 44100);
            }
            return std::hypot(re, im);
        };
        return magnitude(3 * f) / magnitude(f);
    };
    Module f = m;
    ITInstrumentDef ins;
    // Both songs get the instrument, so the cutoff is the only difference between them.
    f.instruments.push_back(ins);
    OpenSong unfiltered(CodecIT::getDescriptionEx(), writeIT(f));
    // Bit 7 switches the instrument's cutoff on; the lower seven bits are its value.
    f.instruments[0].cutoff = 0x80 | 40;
    OpenSong filtered(CodecIT::getDescriptionEx(), writeIT(f));
    ASSERT_EQ(filtered.result, AUD_OK);
    const double plain = harmonicRatio(unfiltered.render(22050)), smooth = harmonicRatio(filtered.render(22050));
    EXPECT_NEAR(plain, 1.0 / 3, 0.03);
    EXPECT_LT(smooth, plain * 0.25);
}

// A song may sound 64 voices, two real channels each: only the voices that
// play make theirs, and they keep them from note to note.
TEST(ItPlayer, OnlyVoicesThatSoundMakeTheirChannels)
{
    Module m = basicSong();
    ITInstrumentDef ins;
    ins.newNoteAction = 1;  // continue: the second note takes a second voice
    m.instruments.push_back(ins);
    m.patterns[0].at(0, 0) = Cell {C5, 1, -1, 0, 0};
    m.patterns[0].at(1, 0) = Cell {C5 + 4, 1, -1, 0, 0};
    m.patterns[0].at(2, 2) = Cell {C5 + 7, 1, -1, 0, 0};
    OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
    ASSERT_EQ(open.result, AUD_OK);
    ASSERT_EQ(open.song->mNumVoices, 64);
    auto made = [&] {
        int reals = 0;
        for (int i = 0; i < 2 * open.song->mNumVoices; ++i)
            reals += open.song->mReals[i] != nullptr;
        return reals;
    };
    EXPECT_EQ(made(), 0);
    // Half a second is 25 ticks, enough to pass tick 12, where row 2 brings the third note.
    const std::vector<int16_t> pcm = open.render(44100 / 2);
    // Three voices sound, with two real channels each.
    EXPECT_EQ(made(), 6);
    EXPECT_EQ(voicesOf(open, 0), 2);
    EXPECT_EQ(voicesOf(open, 2), 1);
    int16_t peak = 0;
    for (int16_t v : pcm)
        peak = std::max<int16_t>(peak, std::abs(v));
    EXPECT_GT(peak, 1000);

    // Channels that make units of the system's list are all made at open,
    // on the opening thread, not on the thread that plays the song.
    ASSERT_NE(filteringTestSystem(), nullptr);
    OpenSong filtering(CodecIT::getDescriptionEx(), writeIT(m), 0x4000, filteringTestSystem());
    ASSERT_EQ(filtering.result, AUD_OK);
    int reals = 0;
    for (int i = 0; i < 2 * filtering.song->mNumVoices; ++i)
        reals += filtering.song->mReals[i] != nullptr;
    EXPECT_EQ(reals, 128);
}

TEST(ItLoader, DamagedFilesAreRefusedOrPlayWithinBounds)
{
    // The song combines compressed samples, an envelope with a sustain point, continued notes, a
    // release and a pattern loop, so that damage can strike the handling of each.
    Module m = basicSong(2);
    m.compressed = true;
    ITInstrumentDef ins;
    ins.volumeEnvelope = {{0, 64}, {10, 32}, {20, 0}};
    ins.sustainBegin = ins.sustainEnd = 1;
    ins.newNoteAction = 1;
    m.instruments.push_back(ins);
    m.patterns[0].at(0, 0) = Cell {C5, 1, 40, O, 0x01};
    m.patterns[1].at(3, 1) = Cell {255, 0, 70, S, 0xB2};
    const DamageCounts counts = openDamaged(CodecIT::getDescriptionEx(), writeIT(m), 53, 100000);
    // Both counts must be above 0, or the run would have covered only one of the two outcomes.
    EXPECT_GT(counts.opened, 0);
    EXPECT_GT(counts.refused, 0);
}

}  // namespace

namespace {

// A rising ramp played at its own rate: S9F plays it falling from its end,
// and a ping-pong loop turns at the loop's end.
TEST(ItPlayer, ReversePlaybackAndPingPongLoops)
{
    struct Case {
        const char* what;
        int parameter;  // S9x, 0 none
        bool pingpong;
        bool fallingFirst;
    };
    const Case cases[] = {{"forward", 0, false, false}, {"S9F backwards from the end", 0x9F, false, true},
        {"ping-pong over the last half", 0, true, false}};
    for (const Case& c : cases) {
        Module m = basicSong();
        m.samples[0].sixteen = true;
        // At note 61 one sample frame is played for each output frame at 44100 Hz, so output
        // positions equal sample positions.
        m.samples[0].c2speed = 44100;
        m.samples[0].pcm.clear();
        // The ramp runs from -30000 to 29985 and so stays within 16 bits; comparing two frames
        // shows the direction of play.
        for (int i = 0; i < 4000; ++i)
            m.samples[0].pcm.push_back(static_cast<int16_t>(-30000 + 15 * i));
        m.samples[0].loopStart = c.pingpong ? 2000 : 0;
        m.samples[0].loopLength = c.pingpong ? 2000 : 0;
        m.samples[0].pingpong = c.pingpong;
        m.patterns[0].at(0, 0) = Cell {61, 1, -1, c.parameter ? S : 0, c.parameter};
        OpenSong open(CodecIT::getDescriptionEx(), writeIT(m));
        ASSERT_EQ(open.result, AUD_OK);
        const std::vector<int16_t> pcm = open.render(6000);
        auto left = [&](int frame) { return pcm[frame * 2]; };
        EXPECT_EQ(left(500) > left(1500), c.fallingFirst) << c.what;
        // Without a loop the 4000 samples are used up by now, both frames are silent and the
        // comparison is false. The ping-pong loop turns at 4000 and falls until 6000.
        EXPECT_EQ(left(4500) > left(5500), c.pingpong) << c.what << ": after turning at the loop end it falls";
    }
}

}  // namespace
