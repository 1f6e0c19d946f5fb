/*
 * Checks the S3M codec by writing small modules, opening them and comparing the parsed song, its
 * length in samples, its voices after given ticks, or the rendered audio. Most tests start from
 * basicSong and change a few cells; where the writer has no setting for something, they patch the
 * file's bytes at fixed header offsets before opening. Tables of cases hold an effect with its
 * expected outcome. The last tests cover the length scan's bound and damaged files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "audio/codecs/s3m_codec.h"
#include "music_test_tools.h"

namespace {

using namespace musictest;
using AUD::CodecS3M;

const int NOTE_C5 = 49;  // C-4 in the file: 8363 Hz at middle-C speed 8363
// S3M numbers its effect letters from 1, so the constants can be written to a cell directly: S is
// 19 and X is 24.
enum { A = 1, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X };

TEST(S3mCodec, HeaderMapsChannelsOrdersAndPans)
{
    Module m = basicSong();
    Bytes file = writeS3M(m);
    // The third channel is unused (255), so five settings make four song channels, and file
    // channels 3 and 4 become song channels 2 and 3. Settings 0 and 1 are left, 8 and 9 right.
    const uint8_t settings[] = {0, 1, 255, 9, 8};
    for (int i = 0; i < 32; ++i)
        file[64 + i] = i < 5 ? settings[i] : 255;
    {
        OpenSong open(CodecS3M::getDescriptionEx(), file);
        ASSERT_EQ(open.result, AUD_OK);
        EXPECT_EQ(open.song->mNumChannels, 4);
        const int pans[] = {0, 0, 255, 255};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(open.song->mDefaultPan[i], pans[i]) << i;
    }
    // The pan table's entries with bit 4 set replace the defaults; a mono
    // master volume then centres every channel.
    const size_t panAt = 96 + 1 + 2 * 2;
    // The table starts at 96 + 1 order + 2 pointers of 2 bytes = 101 and is indexed by file
    // channel. Entry 3 therefore sets song channel 2, to 5 * 16 = 80.
    file[panAt + 3] = 0x10 | 5;
    file[panAt + 4] = 0x20 | 5;  // bit 5 alone does not count
    {
        OpenSong open(CodecS3M::getDescriptionEx(), file);
        EXPECT_EQ(open.song->mDefaultPan[2], 80);
        EXPECT_EQ(open.song->mDefaultPan[3], 255);
    }
    // The writer stores 0xB0 here; clearing bit 7 makes the song mono.
    file[51] = 0x30;
    {
        OpenSong open(CodecS3M::getDescriptionEx(), file);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(open.song->mDefaultPan[i], 128);
    }

    // 254 is passed over; 255 ends the order list.
    Module five = basicSong(3);
    five.orders = {0, 254, 1, 255, 2};
    OpenSong open(CodecS3M::getDescriptionEx(), writeS3M(five));
    ASSERT_EQ(open.result, AUD_OK);
    ASSERT_EQ(open.song->mNumOrders, 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(open.song->mOrders[i], i);
    EXPECT_EQ(open.song->mNumPatterns, 3) << "the header's patterns are all read";
}

TEST(S3mCodec, RowTimingFollowsSpeedTempoJumpsAndLoops)
{
    struct Case {
        const char* what;
        int patterns;
        std::vector<std::tuple<int, int, int, int>> effects;  // pattern, row, effect, parameter
        unsigned int expected;
    };
    // A tick lasts 44100 * 2.5 / tempo samples: 882 at 125, and 1722 at 64 with the fraction
    // dropped. C16 reads its digits as decimal, so one row plays before the break and 48 from row
    // 16 on. B00 returns to an order already played, which ends the song after 4 rows. SE2 makes
    // one row last 18 ticks, 12 more than usual.
    const Case cases[] = {
        {"plain", 1, {}, 64 * 6 * 882},
        {"A03", 1, {{0, 0, A, 3}}, 64 * 3 * 882},
        {"T40 (64 BPM)", 1, {{0, 0, T, 0x40}}, 64 * 6 * 1722},
        {"T1F is ignored", 1, {{0, 0, T, 0x1F}}, 64 * 6 * 882},
        {"C16 to the next order", 2, {{0, 0, C, 0x16}}, (1 + 48) * 6 * 882},
        {"B00 ends the song", 1, {{0, 3, B, 0}}, 4 * 6 * 882},
        {"SB0/SB2 plays the body three times", 1, {{0, 0, S, 0xB0}, {0, 1, S, 0xB2}}, (3 * 2 + 62) * 6 * 882},
        {"SE2 holds a row for three", 1, {{0, 0, S, 0xE2}}, (64 * 6 + 12) * 882},
    };
    for (const Case& c : cases) {
        Module m = basicSong(c.patterns);
        int channel = 0;
        for (const auto& [pattern, row, effect, parameter] : c.effects) {
            // Each effect goes into the next channel, so SB0 sits in channel 0 and SB2 in channel
            // 1. A case can hold as many effects as the song has channels, which is four.
            Cell& cell = m.patterns[pattern].at(row, channel++);
            cell.effect = effect;
            cell.parameter = parameter;
        }
        OpenSong open(CodecS3M::getDescriptionEx(), writeS3M(m));
        ASSERT_EQ(open.result, AUD_OK) << c.what;
        EXPECT_EQ(open.song->mWaveFormat.lengthpcm, c.expected) << c.what;
    }
}

// Two entries for one channel in a row: each field the later entry carries
// replaces the earlier one's, the rest of the earlier entry stays.
TEST(S3mCodec, LaterEntryOfAChannelHoldsItsFields)
{
    struct Case {
        const char* what;
        Cell first, second;
        unsigned int length;
        bool sounds;
    };
    // A later speed wins over an earlier one, while a later entry without a note leaves the note
    // standing. The final case's cut replaces the note, so the cell no longer sounds.
    const Case cases[] = {
        {"speed, then a note", {0, 0, -1, A, 3}, {NOTE_C5, 1, 40, 0, 0}, 64 * 3 * 882, true},
        {"a note, then speed", {NOTE_C5, 1, 40, 0, 0}, {0, 0, -1, A, 3}, 64 * 3 * 882, true},
        {"speed 3, then speed 12", {0, 0, -1, A, 3}, {0, 0, -1, A, 12}, 64 * 12 * 882, false},
        {"a note, then a cut", {NOTE_C5, 1, 40, 0, 0}, {255, 0, -1, 0, 0}, 64 * 6 * 882, false},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.patterns[0].at(0, 1) = c.first;
        // The writer puts extras after the row's cells, which makes this the second entry for
        // channel 1.
        m.patterns[0].extra.push_back({0, 1, c.second});
        OpenSong open(CodecS3M::getDescriptionEx(), writeS3M(m));
        ASSERT_EQ(open.result, AUD_OK) << c.what;
        EXPECT_EQ(open.song->mWaveFormat.lengthpcm, c.length) << c.what;
        // Notes lie row by row, so index 1 is row 0, channel 1.
        const AUD::MusicNote& note = open.song->mPatterns[0].notes[1];
        EXPECT_EQ(note.note != 0 && note.note != 255, c.sounds) << c.what;
    }
    // The same entry twice in an unmapped channel leaves the song alone.
    Module m = basicSong();
    // Channel 9 has the setting 255 in a four-channel file, so its speed 3 must not take hold and
    // the rows keep 6 ticks.
    m.patterns[0].extra.push_back({0, 9, Cell {0, 0, -1, A, 3}});
    OpenSong open(CodecS3M::getDescriptionEx(), writeS3M(m));
    ASSERT_EQ(open.result, AUD_OK);
    EXPECT_EQ(open.song->mWaveFormat.lengthpcm, 64u * 6 * 882);
}

// Volume after each tick of row 1, the note of row 0 at volume 32.
TEST(S3mCodec, VolumeSlidesRetriggersAndTremor)
{
    struct Case {
        const char* what;
        bool fast;
        int effect, parameter;
        std::vector<int> volumes;  // voice volume + delta after ticks 0..5
    };
    // Results are held within 0 to 64: D0F runs 32, 17, 2 and then 0, and DF0 stops at 64. Q36
    // shows no change because its first retrigger would fall on tick 6, just past this six-tick
    // row.
    const Case cases[] = {
        {"D0F: down 15 per later tick", false, D, 0x0F, {32, 17, 2, 0, 0, 0}},
        {"DF0: up 15 per later tick", false, D, 0xF0, {32, 47, 62, 64, 64, 64}},
        {"DF3: down 3 once", false, D, 0xF3, {29, 29, 29, 29, 29, 29}},
        {"D3F: up 3 once", false, D, 0x3F, {35, 35, 35, 35, 35, 35}},
        {"D30 slow: ticks only", false, D, 0x30, {32, 35, 38, 41, 44, 47}},
        {"D30 fast: the row tick too", true, D, 0x30, {35, 38, 41, 44, 47, 50}},
        {"Q36: −4 every 6 ticks", false, Q, 0x36, {32, 32, 32, 32, 32, 32}},
        {"Q32: −4 every 2 ticks", false, Q, 0x32, {32, 32, 28, 28, 24, 24}},
        {"Q62: silent at the first retrigger", false, Q, 0x62, {32, 32, 0, 0, 0, 0}},
        {"QF2: doubled", false, Q, 0xF2, {32, 32, 64, 64, 64, 64}},
        {"I11: two ticks on, two off", false, I, 0x11, {32, 32, 0, 0, 32, 32}},
        {"SC2: cut at tick 2", false, S, 0xC2, {32, 32, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.samples[0].volume = 32;
        m.patterns[0].at(0, 0) = Cell {NOTE_C5, 1, -1, 0, 0};
        m.patterns[0].at(1, 0) = Cell {0, 0, -1, c.effect, c.parameter};
        Bytes file = writeS3M(m);
        if (c.fast)
            file[38] |= 0x40;
        OpenSong open(CodecS3M::getDescriptionEx(), file);
        ASSERT_EQ(open.result, AUD_OK);
        // Row 0 takes the default six ticks, so the next six belong to row 1 and its effect.
        for (int i = 0; i < 6; ++i)
            open.tick();
        for (size_t t = 0; t < c.volumes.size(); ++t) {
            open.tick();
            const AUD::MusicVirtualChannel* v = open.voice(0);
            // The sum is what a listener would hear, so a case holds whether an effect changes the
            // base volume or the delta.
            EXPECT_EQ(v->volume + v->volumeDelta, c.volumes[t]) << c.what << " tick " << t;
        }
    }
}

TEST(S3mCodec, PanCommandsAndSampleOffsets)
{
    struct Case {
        const char* what;
        int effect, parameter;
        int pan;
        bool playing;
    };
    // Offsets count 256 frames: O07 starts at 1792, inside the 2048-frame sample, while O09 would
    // start at 2304. The pan of the two offset cases is not compared.
    const Case cases[] = {
        {"SA0 centres", S, 0xA0, 128, true},
        {"SA8 is hard left", S, 0xA8, 0, true},
        {"S8F", S, 0x8F, 240, true},
        {"X80", X, 0x80, 255, true},
        {"O07 inside the sample", O, 0x07, 0, true},
        {"O09 beyond its end stops the voice", O, 0x09, 0, false},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.patterns[0].at(0, 0) = Cell {NOTE_C5, 1, -1, c.effect, c.parameter};
        OpenSong open(CodecS3M::getDescriptionEx(), writeS3M(m));
        ASSERT_EQ(open.result, AUD_OK);
        open.tick();
        const AUD::MusicVirtualChannel* v = open.voice(0);
        ASSERT_NE(v, nullptr);
        if (c.effect != O) {
            EXPECT_EQ(v->pan, c.pan) << c.what;
        }
        EXPECT_EQ(voicePlaying(*v), c.playing) << c.what;
        if (c.effect == O && c.playing) {
            // The mixer takes the new position with its next block: 441 frames
            // at 8363 Hz move it on by 83.
            open.render(441);
            EXPECT_GE(voicePosition(*v), 256u * c.parameter) << c.what;
            // For O07 the position must lie from 1792 to 1876.
            EXPECT_LE(voicePosition(*v), 256u * c.parameter + 84) << c.what;
        }
    }
}

TEST(S3mCodec, StereoSixteenBitSamplesAreTwoPlanes)
{
    // The writer has no stereo option, so both planes are written as one run of 2000 values and
    // the header is then patched to call them two channels of 1000 frames.
    Module m = basicSong();
    m.samples[0].pcm.clear();
    m.samples[0].sixteen = true;
    for (int i = 0; i < 1000; ++i)
        m.samples[0].pcm.push_back(static_cast<int16_t>(i * 10));  // left plane
    for (int i = 0; i < 1000; ++i)
        m.samples[0].pcm.push_back(static_cast<int16_t>(-i * 10));  // right plane
    m.samples[0].loopLength = 0;
    Bytes file = writeS3M(m);
    // The first sample pointer follows the single order byte at 96; times 16 it gives the header's
    // offset.
    const size_t header = 16 * (file[96 + 1] | file[96 + 2] << 8);
    file[header + 16] = 0xE8;  // 1000 frames, not 2000 samples
    file[header + 17] = 0x03;
    // Bit 1 marks stereo; the 16-bit flag set by the writer must stay, hence the or.
    file[header + 31] |= 2;
    OpenSong open(CodecS3M::getDescriptionEx(), file);
    ASSERT_EQ(open.result, AUD_OK);
    const AUD::MusicSampleData& d = open.song->mSamples[0].data;
    ASSERT_EQ(d.channels, 2);
    ASSERT_EQ(d.length, 1000u);
    const std::vector<float> frames = sampleFrames(open.song->mSamples[0]);
    ASSERT_EQ(frames.size(), 2000u);
    // Reading the first, second, middle and last frames shows that the planes were interleaved and
    // scaled by 32768.
    for (int i : {0, 1, 500, 999}) {
        EXPECT_FLOAT_EQ(frames[i * 2], i * 10 / 32768.0f);
        EXPECT_FLOAT_EQ(frames[i * 2 + 1], -i * 10 / 32768.0f);
    }
}

TEST(S3mCodec, RendersAtPitchWithTheGlobalVolume)
{
    Module m = basicSong();
    // An octave above the middle-C speed plays 16726 frames a second; at 32 frames per cycle that
    // is 8363 / 16, about 523 Hz. V20 sets the global volume to 32 of 64.
    m.patterns[0].at(0, 0) = Cell {NOTE_C5 + 12, 1, -1, V, 0x20};
    OpenSong open(CodecS3M::getDescriptionEx(), writeS3M(m));
    ASSERT_EQ(open.result, AUD_OK);
    const std::vector<int16_t> pcm = open.render(22050);
    EXPECT_NEAR(crossingRate(pcm, 0, 44100), 8363.0 / 16, 4.0);
    int peak = 0;
    // Steps over left samples, leaving out the first 1000 frames. The 8-bit sample peaks at 93 *
    // 256 = 23808 rather than 24000, which the tolerance below absorbs.
    for (size_t i = 2000; i < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(pcm[i])));
    // Half the global volume, half the voice scale, 0.9 of the left channel's pan.
    EXPECT_NEAR(peak, 24000.0 * 0.5 * 0.5 * 0.9, 200);
}

// Counts the rows a song plays, the length scan's among them.
struct CountedS3M : CodecS3M {
    using CodecS3M::CodecS3M;
    // Static, because the codec object is created during open and the scan has already run by the
    // time a test could reach it. Reset it before each open.
    static long rows;
    void updateRow(bool audible) override
    {
        ++rows;
        CodecS3M::updateRow(audible);
    }
};
long CountedS3M::rows = 0;

// A damaged tempo of 1 makes a song of eight patterns longer than a length
// can say: the scan stops once the length reaches its bound.
TEST(S3mCodec, TheLengthScanStopsAtTheLongestLength)
{
    Module m = basicSong(8);
    m.speed = 127;
    Bytes file = writeS3M(m);
    // Byte 50 holds the initial tempo.
    file[50] = 1;
    // Static storage starts zeroed, so fields that describeMusicCodec leaves alone are 0.
    static AUD_CODEC_DESCRIPTION_EX counted;
    AUD::describeMusicCodec(&counted, "Counted S3M", CodecS3M::SOUND_TYPE, AUD::openModule<CountedS3M>);
    CountedS3M::rows = 0;
    OpenSong open(&counted, file);
    ASSERT_EQ(open.result, AUD_OK);
    EXPECT_EQ(open.song->mWaveFormat.lengthpcm, 0xFFFFFFFEu);
    // At tempo 1 a tick is 110250 samples and a row of 127 ticks 14001750. The bound is passed
    // during row 307, so at most 307 of the 512 rows may be counted.
    const long samplesPerRow = 127L * (44100 * 5 / 2);
    EXPECT_LE(CountedS3M::rows, 0xFFFFFFFEL / samplesPerRow + 1) << "of 512 rows, none past the bound";
}

TEST(S3mCodec, DamagedFilesAreRefusedOrPlayWithinBounds)
{
    Module m = basicSong(2);
    m.patterns[0].at(0, 0) = Cell {NOTE_C5, 1, 40, O, 0x02};
    m.patterns[1].at(3, 1) = Cell {NOTE_C5, 1, -1, S, 0xB2};
    // The random changes stay within the first 600 bytes, which take in the headers, both patterns
    // and the start of the sample data. The counts come from the cuts made each 37 bytes, where
    // both outcomes must occur.
    const DamageCounts counts = openDamaged(CodecS3M::getDescriptionEx(), writeS3M(m), 37, 600);
    EXPECT_GT(counts.opened, 0);
    EXPECT_GT(counts.refused, 0);
}

}  // namespace
