/*
 * Builds small XM songs in memory, changes or damages some of them, opens them with CodecXM and
 * compares the result with values worked out by hand. A test fills a Module, writeXM turns it into
 * file bytes, and OpenSong holds the opened song while the test reads its fields or steps it.
 * Playback moves on with each tick(), so a test that looks at row 1 must first run the six ticks
 * of row 0. Further tests check the computed length, the rendered audio and the handling of
 * damaged bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include "audio/codecs/xm_codec.h"
#include "music_test_tools.h"

namespace {

using namespace musictest;
using AUD::CodecXM;

const int NOTE_C4 = 49;  // real note 48: period 4608 linear or 1712 Amiga, 8363 Hz

TEST(XmCodec, LoaderBoundsPatternsInstrumentsAndSamples)
{
    // Byte 37 follows the 17-byte signature and the 20-byte song name. It must hold the marker
    // 0x1A, so zeroing it makes the loader refuse the file.
    Bytes bad = writeXM(basicSong());
    bad[37] = 0;
    EXPECT_EQ(OpenSong(CodecXM::getDescriptionEx(), bad).result, AUD_ERR_FORMAT);

    // Five patterns are stored but the order list names pattern 7, so the loader has to provide 5,
    // 6 and 7 itself, with 64 rows each. Without them order 7 would index past the stored
    // patterns.
    Module eight = basicSong(5);
    eight.orders = {2, 7, 1};
    OpenSong open(CodecXM::getDescriptionEx(), writeXM(eight));
    ASSERT_EQ(open.result, AUD_OK);
    EXPECT_EQ(open.song->mNumPatterns, 8);
    for (int p = 5; p < 8; ++p)
        EXPECT_EQ(open.song->mPatterns[p].rows, 64);

    // Packed note 0x83 49 2: note and instrument only; 97 is a key off.
    Module packed = basicSong(1, 2, 2);
    Bytes file = writeXM(packed);
    // Four cells for 2 channels by 2 rows: 0x83 with note 49 and instrument 2, an unpacked cell of
    // five bytes starting with 97, then two empty cells of 0x80. That is 3 + 5 + 1 + 1 = 10 bytes.
    const uint8_t data[] = {0x83, 49, 2, 97, 1, 0, 0, 0, 0x80, 0x80};
    // The XM header takes 60 + 276 = 336 bytes, so the first pattern header starts there. Its
    // packed size is a 16-bit field at offset 7, and the low byte is enough for a size of 10.
    file[336 + 7] = sizeof data;
    file.insert(file.begin() + 336 + 9, data, data + sizeof data);
    // The song's own four cells took one byte each and must go: what follows is found by the
    // packed size, so leftover bytes would shift the instruments.
    file.erase(file.begin() + 336 + 9 + sizeof data, file.begin() + 336 + 9 + sizeof data + 4);
    OpenSong unpacked(CodecXM::getDescriptionEx(), file);
    ASSERT_EQ(unpacked.result, AUD_OK);
    const AUD::MusicNote* notes = unpacked.song->mPatterns[0].notes;
    EXPECT_EQ(notes[0].note, 49);
    EXPECT_EQ(notes[0].instrument, 2);
    EXPECT_EQ(notes[0].effect, 0);
    // The key-off value 97 of the file becomes 255 in memory.
    EXPECT_EQ(notes[1].note, 255);

    // Delta coding, 16-bit ping-pong loop points in bytes, fade-out in 16 bits.
    Module coded = basicSong();
    // As 8-bit values these are 1, 2, 3 and 0, stored as the differences 1, 1, 1 and −3. The
    // loader must add them up again before scaling by 1/128.
    coded.samples[0].pcm = {256, 512, 768, 0};
    coded.samples[0].loopLength = 0;
    coded.fadeout = 40000;
    OpenSong delta(CodecXM::getDescriptionEx(), writeXM(coded));
    ASSERT_EQ(delta.result, AUD_OK);
    auto* xm = static_cast<CodecXM*>(delta.song);
    const AUD::MusicSampleData& d = xm->mInstruments[0].samples[0].data;
    ASSERT_EQ(d.length, 4u);
    const float expected[] = {1 / 128.0f, 2 / 128.0f, 3 / 128.0f, 0};
    const std::vector<float> frames = sampleFrames(xm->mInstruments[0].samples[0]);
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(frames[i], expected[i]);
    // The loader doubles the fade-out and keeps 16 bits: 40000 × 2 = 80000, and 80000 − 65536 =
    // 14464.
    EXPECT_EQ(xm->mInstruments[0].fadeout, 14464);

    // XM gives loop points in bytes, so for 16-bit frames a loop from 100 over 50 frames is stored
    // as 200 and 100. Reading back 100 and 150 shows that the loader halves them and turns the
    // length into an end.
    Module pingpong = basicSong();
    pingpong.samples[0].sixteen = true;
    pingpong.samples[0].pingpong = true;
    pingpong.samples[0].loopStart = 100;
    pingpong.samples[0].loopLength = 50;
    OpenSong pp(CodecXM::getDescriptionEx(), writeXM(pingpong));
    ASSERT_EQ(pp.result, AUD_OK);
    const AUD::MusicSampleData& l = static_cast<CodecXM*>(pp.song)->mInstruments[0].samples[0].data;
    EXPECT_EQ(l.loopMode, AUD::MUSIC_LOOP_PINGPONG);
    EXPECT_EQ(l.loopStart, 100u);
    EXPECT_EQ(l.loopEnd, 150u);
}

TEST(XmCodec, PeriodsInBothFrequencyModes)
{
    struct Case {
        bool linear;
        int realNote, finetune;
        int period;
        float hz;
    };
    // Linear periods drop by 64 per semitone and by half the finetune: 7680 − 48 × 64 = 4608, and
    // finetune 64 takes off 32 more to give 4576. Amiga periods halve per octave, and the finetune
    // interpolates towards the neighbouring note: 1712 − 48 = 1664 for +64.
    const Case cases[] = {
        {true, 48, 0, 4608, 8363},
        {false, 48, 0, 1712, 8363},
        {true, 60, 0, 3840, 16726},
        {false, 60, 0, 856, 16726},
        {true, 48, 64, 4576, 8608},
        {false, 48, 64, 1712 + 64 * (1616 - 1712) / 128, 14317056.0f / 1664},
        {true, 48, -128, 4672, 7894},
        {false, 48, -128, 1712 + (1812 - 1712), 14317056.0f / 1812},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.linear = c.linear;
        OpenSong open(CodecXM::getDescriptionEx(), writeXM(m));
        ASSERT_EQ(open.result, AUD_OK);
        const int period = static_cast<CodecXM*>(open.song)->periodOfNote(c.realNote, c.finetune);
        EXPECT_EQ(period, c.period) << c.linear << " " << c.realNote << " " << c.finetune;
        // The expected rates of the linear cases are rounded to whole hertz, so 0.2 percent of
        // tolerance is allowed.
        EXPECT_NEAR(open.song->frequencyOf(period), c.hz, c.hz * 0.002) << c.linear << " " << c.finetune;
    }
}

// A volume envelope 64 → 32 over 10 ticks, sustained at 32, then to 0 over
// ten more once the key is released at row 3 (tick 18 at speed 6).
TEST(XmCodec, EnvelopeHoldsItsSustainUntilKeyOffThenFades)
{
    Module m = basicSong();
    // Points are {tick, value} pairs, while sustainPoint is an index: 1 means the point at tick
    // 10.
    m.volumeEnvelopes = {{{0, 64}, {10, 32}, {20, 0}}};
    m.sustainPoint = 1;
    m.fadeout = 512;  // doubled when loaded
    m.patterns[0].at(0, 0) = Cell {NOTE_C4, 1, -1, 0, 0};
    m.patterns[0].at(3, 0) = Cell {255, 0, -1, 0, 0};
    OpenSong open(CodecXM::getDescriptionEx(), writeXM(m));
    ASSERT_EQ(open.result, AUD_OK);
    std::vector<int> values, fades;
    for (int t = 0; t < 36; ++t) {
        open.tick();
        values.push_back(open.voice(0)->envVolume.value);
        fades.push_back(open.voice(0)->fadeoutVolume);
    }
    // 16.16 steps of −3.2 per tick.
    const int step = -32 * 65536 / 10;
    // The fraction is cut, not rounded: after one tick 64 − 3.2 = 60.8 reads as 60.
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(values[t], (64 * 65536 + step * t) >> 16) << "tick " << t;
    for (int t = 10; t < 18; ++t)
        EXPECT_EQ(values[t], 32) << "held at tick " << t;
    // On the release tick itself the envelope still reads 32. The slide starts one tick later and
    // reaches 0 at tick 28.
    for (int t = 18; t < 28; ++t)
        EXPECT_EQ(values[t], (32 * 65536 + step * (t - 18)) >> 16) << "released, tick " << t;
    EXPECT_EQ(values[35], 0);
    EXPECT_TRUE(open.voice(0)->envVolume.stopped);
    // The fade-out already moves on the release tick: full at tick 17, one step of 512 × 2 = 1024
    // down at tick 18, three steps down at tick 20.
    EXPECT_EQ(fades[17], 65536);
    EXPECT_EQ(fades[18], 65536 - 1024);
    EXPECT_EQ(fades[20], 65536 - 3 * 1024);
}

TEST(XmCodec, EnvelopeLoopsRepeat)
{
    Module m = basicSong();
    // Rises and falls by 16 per tick. The loop's end at tick 8 and its start at tick 0 count as
    // one tick, so the cycle is 8 ticks long, not 9.
    m.volumeEnvelopes = {{{0, 0}, {4, 64}, {8, 0}}};
    m.loopStartPoint = 0;
    m.loopEndPoint = 2;
    m.patterns[0].at(0, 0) = Cell {NOTE_C4, 1, -1, 0, 0};
    OpenSong open(CodecXM::getDescriptionEx(), writeXM(m));
    ASSERT_EQ(open.result, AUD_OK);
    const int cycle[] = {0, 16, 32, 48, 64, 48, 32, 16};
    for (int t = 0; t < 24; ++t) {
        open.tick();
        EXPECT_EQ(open.voice(0)->envVolume.value, cycle[t % 8]) << "tick " << t;
    }

    // A loop that takes no time (its points share one tick) holds instead of
    // going round for ever.
    m.volumeEnvelopes = {{{0, 40}, {0, 20}, {0, 60}, {5, 0}}};
    // The loop still runs from point 0 to point 2, now all at tick 0, so the position cannot
    // advance. The value stays at 20, that of point 1, and the point at tick 5 is not reached.
    OpenSong still(CodecXM::getDescriptionEx(), writeXM(m));
    ASSERT_EQ(still.result, AUD_OK);
    for (int t = 0; t < 12; ++t) {
        still.tick();
        EXPECT_EQ(still.voice(0)->envVolume.value, 20) << "tick " << t;
    }
}

TEST(XmCodec, VolumeColumnKeyOffAndEffects)
{
    struct Case {
        const char* what;
        int volume, effect, parameter;
        std::vector<int> volumes;  // (volume + delta) × envelope / 64 after ticks 0..5 of row 1
    };
    // The note starts at volume 64, and −1 leaves the volume column empty. Effect numbers above 15
    // go on from A = 10 through the alphabet, so K is 20, R is 27 and T is 29. A02 leaves tick 0
    // alone (64, 62, 60), while 0x65 already acts on it (59, 54).
    const Case cases[] = {
        {"0x65: −5 on every tick", 0x65, 0, 0, {59, 54, 49, 44, 39, 34}},
        {"0x85: −5 on the row only", 0x85, 0, 0, {59, 59, 59, 59, 59, 59}},
        {"0x30 sets 32", 0x30, 0, 0, {32, 32, 32, 32, 32, 32}},
        {"A02 slides down by 2", -1, 0xA, 0x02, {64, 62, 60, 58, 56, 54}},
        {"EA3 up to the cap", -1, 0xE, 0xA3, {64, 64, 64, 64, 64, 64}},
        {"C20 then EC2", -1, 0xC, 0x20, {32, 32, 32, 32, 32, 32}},
        {"K00: key off silences without an envelope", -1, 20, 0, {0, 0, 0, 0, 0, 0}},
        {"T11 tremor", -1, 29, 0x11, {64, 64, 0, 0, 64, 64}},
        {"R24: −2 every 4 ticks", -1, 27, 0x24, {64, 64, 64, 64, 62, 62}},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.patterns[0].at(0, 0) = Cell {NOTE_C4, 1, -1, 0, 0};
        m.patterns[0].at(1, 0) = Cell {0, 0, c.volume, c.effect, c.parameter};
        OpenSong open(CodecXM::getDescriptionEx(), writeXM(m));
        ASSERT_EQ(open.result, AUD_OK);
        // Plays off the six ticks of row 0, so that the loop below starts on tick 0 of row 1.
        for (int i = 0; i < 6; ++i)
            open.tick();
        for (size_t t = 0; t < c.volumes.size(); ++t) {
            open.tick();
            const AUD::MusicVirtualChannel* v = open.voice(0);
            // Volume and delta are added so that a change counts in whichever of the two it is
            // kept. An envelope value of 64 is full level.
            EXPECT_EQ((v->volume + v->volumeDelta) * v->envVolume.value / 64, c.volumes[t]) << c.what << " tick " << t;
        }
    }
}

TEST(XmCodec, PitchEffectsInLinearPeriods)
{
    struct Case {
        const char* what;
        int effect, parameter, note;
        std::vector<int> periods;  // after ticks 1..5 of row 1
    };
    // Slide parameters count in steps of four periods: 1 04 moves 16 per tick and E12 moves 8
    // once, but the extra fine X13 moves just 3. A semitone is 64, so arpeggio 37 gives 4608 − 3 ×
    // 64 = 4416, then 4608 − 7 × 64 = 4160.
    const Case cases[] = {
        {"1 04: up by 16 per tick", 0x1, 0x04, 0, {4592, 4576, 4560, 4544, 4528}},
        {"3 08 to C-5 by 32", 0x3, 0x08, NOTE_C4 + 12, {4576, 4544, 4512, 4480, 4448}},
        {"0 37: +3, +7, 0 semitones", 0x0, 0x37, 0, {4608 - 192, 4608 - 448, 4608, 4608 - 192, 4608 - 448}},
        // Vibrato speed 8 depth 8, opposite in sign to MOD: 0, −44, −60, −44, 0.
        {"4 88", 0x4, 0x88, 0, {4608, 4608 - 44, 4608 - 60, 4608 - 44, 4608}},
        {"E12 fine up once", 0xE, 0x12, 0, {4600, 4600, 4600, 4600, 4600}},
        {"X13 extra fine up once", 33, 0x13, 0, {4605, 4605, 4605, 4605, 4605}},
    };
    for (const Case& c : cases) {
        Module m = basicSong();
        m.patterns[0].at(0, 0) = Cell {NOTE_C4, 1, -1, 0, 0};
        // With effect 3 the note is a target and does not restart the pitch: the period glides
        // from 4608 towards 3840.
        m.patterns[0].at(1, 0) = Cell {c.note, 0, -1, c.effect, c.parameter};
        OpenSong open(CodecXM::getDescriptionEx(), writeXM(m));
        ASSERT_EQ(open.result, AUD_OK);
        // Seven ticks cover row 0 and tick 0 of row 1, on which the per-tick slides do not move
        // yet. The first value compared belongs to tick 1.
        for (int i = 0; i < 7; ++i)
            open.tick();
        for (size_t t = 0; t < c.periods.size(); ++t) {
            open.tick();
            const AUD::MusicVirtualChannel* v = open.voice(0);
            EXPECT_EQ(v->period + v->periodDelta, c.periods[t]) << c.what << " tick " << t + 1;
        }
    }
}

TEST(XmCodec, SongLengthFollowsSpeedJumpsAndPatternRows)
{
    struct Case {
        const char* what;
        int rows;
        std::vector<std::tuple<int, int, int>> effects;  // row, effect, parameter
        unsigned int expected;
    };
    // A tick is 44100 × 2.5 / 125 = 882 frames, with six ticks to a row. F00 on row 4 stops before
    // that row, leaving 4 rows, while the jump on row 2 still plays its row, leaving 3. E63
    // repeats rows 0 and 1 three more times: 8 rows plus the other 30.
    const Case cases[] = {
        {"32 rows", 32, {}, 32 * 6 * 882},
        {"F03", 32, {{0, 0xF, 3}}, 32 * 3 * 882},
        {"F00 ends the song", 32, {{4, 0xF, 0}}, 4 * 6 * 882},
        {"B05 beyond the orders ends it", 32, {{2, 0xB, 5}}, 3 * 6 * 882},
        {"E60/E63 loops four times", 32, {{0, 0xE, 0x60}, {1, 0xE, 0x63}}, (4 * 2 + 30) * 6 * 882},
    };
    for (const Case& c : cases) {
        Module m = basicSong(1, 4, c.rows);
        int channel = 0;
        for (const auto& [row, effect, parameter] : c.effects) {
            // The effects of a case go to successive channels, so two of them could share a row
            // without one overwriting the other.
            Cell& cell = m.patterns[0].at(row, channel++);
            cell.effect = effect;
            cell.parameter = parameter;
        }
        OpenSong open(CodecXM::getDescriptionEx(), writeXM(m));
        ASSERT_EQ(open.result, AUD_OK);
        EXPECT_EQ(open.song->mWaveFormat.lengthpcm, c.expected) << c.what;
    }
}

TEST(XmCodec, RendersAtPitchInBothFrequencyModes)
{
    // One octave above C-4 the sample runs at 8363 × 2 = 16726 Hz, and a wave of 32 frames then
    // sounds at about 523 Hz. Both modes give this note the same rate, so they share one
    // expectation.
    for (bool linear : {true, false}) {
        Module m = basicSong();
        m.linear = linear;
        m.patterns[0].at(0, 0) = Cell {NOTE_C4 + 12, 1, -1, 0x8, 0};  // hard left
        OpenSong open(CodecXM::getDescriptionEx(), writeXM(m));
        ASSERT_EQ(open.result, AUD_OK);
        const std::vector<int16_t> pcm = open.render(22050);
        EXPECT_NEAR(crossingRate(pcm, 0, 44100), 8363.0 * 2 / 32, 4.0) << linear;
        EXPECT_LT(crossingRate(pcm, 1, 44100), 1.0) << "nothing on the right";
    }
}

TEST(XmCodec, DamagedFilesAreRefusedOrPlayWithinBounds)
{
    Module m = basicSong(2);
    m.volumeEnvelopes = {{{0, 64}, {10, 32}, {20, 0}}};
    m.sustainPoint = 1;
    // The undamaged song already uses an envelope, the volume column, a sample offset (9) and a
    // pattern loop (E6), so changed bytes can also hit features that index into samples, points or
    // rows.
    m.patterns[0].at(0, 0) = Cell {NOTE_C4, 1, 0x40, 0x9, 0x01};
    m.patterns[1].at(3, 1) = Cell {255, 0, 0x65, 0xE, 0x62};
    const DamageCounts counts = openDamaged(CodecXM::getDescriptionEx(), writeXM(m), 41, 2000);
    // Both counts must be above zero: if nothing opened, playback was not exercised, and if
    // nothing was refused, neither were the loader's checks.
    EXPECT_GT(counts.opened, 0);
    EXPECT_GT(counts.refused, 0);
}

}  // namespace
