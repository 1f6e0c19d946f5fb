#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/codecs/mod_codec.h"
#include "music_test_tools.h"

namespace {

using namespace musictest;
using AUD::CodecMOD;

const int NOTE_C = 49;  // Amiga period 428: 8363 Hz at finetune 0

unsigned int lengthOf(const Module& m)
{
    OpenSong open(CodecMOD::getDescriptionEx(), writeMOD(m));
    EXPECT_EQ(open.result, AUD_OK);
    return open.song ? open.song->mWaveFormat.lengthpcm : 0;
}

TEST(ModCodec, SignaturesNameTheChannelCount)
{
    const struct {
        const char* signature;
        int channels;
    } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"10CH", 10}, {"3CHN", 3},
        {"33CH", 33}, {"0CHN", 0}, {"WXYZ", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CodecMOD::channelsOfSignature(reinterpret_cast<const unsigned char*>(c.signature)), c.channels)
            << c.signature;
    Bytes file = writeMOD(basicSong());
    std::memcpy(&file[1080], "33CH", 4);
    EXPECT_EQ(OpenSong(CodecMOD::getDescriptionEx(), file).result, AUD_ERR_FORMAT);
    std::memcpy(&file[1080], "0CHN", 4);
    EXPECT_EQ(OpenSong(CodecMOD::getDescriptionEx(), file).result, AUD_ERR_FORMAT);
    EXPECT_EQ(OpenSong(CodecMOD::getDescriptionEx(), Bytes(1000, 0)).result, AUD_ERR_FORMAT);
}

// Song lengths from the length scan follow the timing rules: 2.5 ms × 1/BPM
// per tick (882 samples at 125 BPM), speed ticks per row, jumps and loops.
TEST(ModCodec, RowTimingFollowsSpeedTempoJumpsAndLoops)
{
    struct Case {
        const char* what;
        int patterns;
        std::vector<std::tuple<int, int, int, int>> effects;  // pattern, row, effect, parameter
        unsigned int expected;
    };
    const Case cases[] = {
        {"plain", 1, {}, 64 * 6 * 882},
        {"F03 speed 3", 1, {{0, 0, 0xF, 0x03}}, 64 * 3 * 882},
        {"F40 BPM 64", 1, {{0, 0, 0xF, 0x40}}, 64 * 6 * 1722},
        {"F00 does nothing", 1, {{0, 0, 0xF, 0x00}}, 64 * 6 * 882},
        {"F03 on row 32", 1, {{0, 32, 0xF, 0x03}}, (32 * 6 + 32 * 3) * 882},
        {"D16 skips to row 16 of the next order", 2, {{0, 0, 0xD, 0x16}}, (1 + 48) * 6 * 882},
        {"D64 is row 0", 2, {{0, 0, 0xD, 0x64}}, (1 + 64) * 6 * 882},
        {"B00 back to the start ends the song", 1, {{0, 3, 0xB, 0x00}}, 4 * 6 * 882},
        {"B01 then D10 in one row", 3, {{0, 0, 0xB, 0x02}, {0, 0, 0xD, 0x10}}, (1 + 54) * 6 * 882},
        {"E60/E62 plays the body three times", 1, {{0, 0, 0xE, 0x60}, {0, 1, 0xE, 0x62}}, (3 * 2 + 62) * 6 * 882},
        {"EE2 delays one row by two rows", 1, {{0, 0, 0xE, 0xE2}}, (64 * 6 + 12) * 882},
    };
    for (const Case& c : cases) {
        Module m = basicSong(c.patterns);
        int channel = 0;
        for (const auto& [pattern, row, effect, parameter] : c.effects) {
            Cell& cell = m.patterns[pattern].at(row, channel++);
            cell.effect = effect;
            cell.parameter = parameter;
        }
        EXPECT_EQ(lengthOf(m), c.expected) << c.what;
    }
}

// Period per tick for pitch effects: the table is the Amiga period × 4.
TEST(ModCodec, PitchEffectsMoveThePeriodTickByTick)
{
    struct Case {
        const char* what;
        int effect, parameter;
        int secondNote;  // row 1 note for tone portamento (0 none)
        std::vector<int> periods;  // voice period + delta after ticks 1..5 of row 1
    };
    const Case cases[] = {
        {"1 02 slides up by 8 per tick", 0x1, 0x02, 0, {1704, 1696, 1688, 1680, 1672}},
        {"2 03 slides down by 12 per tick", 0x2, 0x03, 0, {1724, 1736, 1748, 1760, 1772}},
        {"3 04 glides to C+1 by 16 per tick", 0x3, 0x04, NOTE_C + 1, {1696, 1680, 1664, 1648, 1632}},
        {"3 FF stops at the target", 0x3, 0xFF, NOTE_C + 1, {1616, 1616, 1616, 1616, 1616}},
        {"0 47 arpeggio: base, +4, +7", 0x0, 0x47, 0, {1356, 1140, 1712, 1356, 1140}},
        // Sine vibrato, speed 8 depth 8: positions 0, 8, 16, 24, −32 give
        // table values 0, 180, 255, 180, 0 and deltas 4 × ((8 v) >> 7).
        {"4 88 vibrato", 0x4, 0x88, 0, {1712, 1712 + 44, 1712 + 60, 1712 + 44, 1712}},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.patterns[0].at(0, 0) = Cell {NOTE_C, 1, -1, 0, 0};
        Cell& cell = m.patterns[0].at(1, 0);
        cell.note = c.secondNote;
        cell.effect = c.effect;
        cell.parameter = c.parameter;
        OpenSong open(CodecMOD::getDescriptionEx(), writeMOD(m));
        ASSERT_EQ(open.result, AUD_OK);
        for (int i = 0; i < 7; ++i)
            open.tick();  // row 0 and row 1's tick 0
        ASSERT_NE(open.voice(0), nullptr);
        for (size_t t = 0; t < c.periods.size(); ++t) {
            open.tick();
            const AUD::MusicVirtualChannel* v = open.voice(0);
            EXPECT_EQ(v->period + v->periodDelta, c.periods[t]) << c.what << " tick " << t + 1;
            EXPECT_FLOAT_EQ(voiceFrequency(*v), 14317056.0f / (v->period + v->periodDelta)) << c.what;
        }
    }
}

TEST(ModCodec, VolumeEffectsPerTick)
{
    struct Case {
        const char* what;
        int effect, parameter;
        std::vector<int> volumes;  // after tick 0..5 of row 1, instrument volume 32
    };
    const Case cases[] = {
        {"A04 slides down by 4", 0xA, 0x04, {32, 28, 24, 20, 16, 12}},
        {"A30 slides up by 3", 0xA, 0x30, {32, 35, 38, 41, 44, 47}},
        {"C50 is not clamped", 0xC, 0x50, {80, 80, 80, 80, 80, 80}},
        {"EA5 fine up once", 0xE, 0xA5, {37, 37, 37, 37, 37, 37}},
        {"EB5 fine down once", 0xE, 0xB5, {27, 27, 27, 27, 27, 27}},
        {"EC3 cuts at tick 3", 0xE, 0xC3, {32, 32, 32, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.samples[0].volume = 32;
        m.patterns[0].at(0, 0) = Cell {NOTE_C, 1, -1, 0, 0};
        m.patterns[0].at(1, 0) = Cell {0, 0, -1, c.effect, c.parameter};
        OpenSong open(CodecMOD::getDescriptionEx(), writeMOD(m));
        ASSERT_EQ(open.result, AUD_OK);
        for (int i = 0; i < 6; ++i)
            open.tick();
        for (size_t t = 0; t < c.volumes.size(); ++t) {
            open.tick();
            EXPECT_EQ(open.voice(0)->volume, c.volumes[t]) << c.what << " tick " << t;
            EXPECT_FLOAT_EQ(voiceVolume(*open.voice(0)), std::min(1.0f, c.volumes[t] / 64.0f * 0.5f)) << c.what;
        }
    }
}

TEST(ModCodec, SampleLoopsAreBoundByTheSample)
{
    struct Case {
        unsigned int lengthWords, loopStartWords, loopLengthWords;
        unsigned int loopStart, loopEnd;  // frames as the mixer sees them; 0 end = no loop
    };
    const Case cases[] = {
        {3000, 1000, 1500, 2000, 5000}, {800, 1000, 800, 1000, 1600},  // 2000 is not below 1600: bytes, cut to the end
        {800, 0, 1, 0, 0},  // one word: no loop
        {800, 100, 5000, 200, 1600},  // too long: cut at the end
    };
    for (const Case& c : cases) {
        Bytes file = writeMOD(basicSong());
        const size_t at = 20;
        auto be16 = [&](size_t off, unsigned int v) {
            file[off] = static_cast<uint8_t>(v >> 8);
            file[off + 1] = static_cast<uint8_t>(v);
        };
        be16(at + 22, c.lengthWords);
        be16(at + 26, c.loopStartWords);
        be16(at + 28, c.loopLengthWords);
        OpenSong open(CodecMOD::getDescriptionEx(), file);
        ASSERT_EQ(open.result, AUD_OK);
        const AUD::MusicSampleData& d = open.song->mSamples[0].data;
        EXPECT_EQ(d.length, c.lengthWords * 2);
        EXPECT_EQ(d.loopEnd, c.loopEnd) << c.lengthWords << "/" << c.loopStartWords;
        if (c.loopEnd) {
            EXPECT_EQ(d.loopStart, c.loopStart);
            EXPECT_EQ(d.loopMode, AUD::MUSIC_LOOP_NORMAL);
        }
    }
}

// The rendered mix holds the note at its pitch on its side of the stereo field.
TEST(ModCodec, RendersTheNoteAtItsPitchAndPan)
{
    Module m = basicSong();
    m.patterns[0].at(0, 0) = Cell {NOTE_C, 1, -1, 0, 0};  // channel 0: left
    m.patterns[0].at(0, 1) = Cell {NOTE_C + 12, 1, -1, 0, 0};  // channel 1: right, an octave up
    OpenSong open(CodecMOD::getDescriptionEx(), writeMOD(m));
    ASSERT_EQ(open.result, AUD_OK);
    const std::vector<int16_t> pcm = open.render(44100);
    ASSERT_EQ(pcm.size(), 88200u);
    EXPECT_NEAR(crossingRate(pcm, 0, 44100), 8363.0 / 32 * 1.0, 3.0);
    EXPECT_NEAR(crossingRate(pcm, 1, 44100), 8363.0 / 32 * 2.0, 3.0);
    // Square wave of 24000/32768 at half volume with pan separation 0.8: the
    // left channel's own side holds 0.9 of it.
    int peak = 0;
    for (size_t i = 2000; i < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(pcm[i])));
    EXPECT_NEAR(peak, 24000.0 / 32768 * 0.5 * 0.9 * 32767 + 24000.0 / 32768 * 0.5 * 0.1 * 32767, 400);
}

// Every cut and every damaged byte either refuses the file or plays it
// within bounds (the sanitizers watch the reads).
TEST(ModCodec, DamagedFilesAreRefusedOrPlayWithinBounds)
{
    Module m = basicSong(2);
    m.patterns[0].at(0, 0) = Cell {NOTE_C, 1, -1, 0x9, 0x10};
    m.patterns[1].at(5, 1) = Cell {NOTE_C, 1, -1, 0xE, 0x62};
    const DamageCounts counts = openDamaged(CodecMOD::getDescriptionEx(), writeMOD(m), 61, 1084);
    EXPECT_GT(counts.opened, 0);
    EXPECT_GT(counts.refused, 0);
}

}  // namespace
