/*
 * Drives a MidiSequencer directly, with no sound rendered, over songs built as bytes in memory.
 * Song loads the bytes, runs a measuring pass and rewinds, leaving the sequencer at the start for
 * a test to step with update() or play(). During those steps the sequencer calls back into
 * Recorder, which stamps each note with the sequencer's current sample position. The tests then
 * compare the recorded notes and tags, the channel state and the measured length with values
 * worked out from tempo and division.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../codec_test_tools.h"
#include "audio/codecs/midi_sequencer.h"
#include "midi_test_tools.h"

namespace {

using namespace miditest;

const int RATE = 44100;

// Needs seq set before the first callback, since the note handlers read the sample position
// through it.
struct Recorder : AUD::MidiSequencer::Listener {
    struct Note {
        int channel, note, velocity;
        bool on;
        unsigned int sample;
    };
    AUD::MidiSequencer* seq = nullptr;
    std::vector<Note> notes;
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<float> tagTimes;
    std::vector<std::pair<uint32_t, uint32_t>> instruments;

    // Notes of the measuring pass are dropped, so the list holds the playback pass and can be
    // compared entry by entry.
    void noteOn(AUD::CodecMIDIChannel* c, int note, int velocity, bool measuring) override
    {
        if (!measuring)
            notes.push_back({c->number, note, velocity, true, seq->samplePosition()});
    }
    void noteOff(AUD::CodecMIDIChannel* c, int note) override
    {
        notes.push_back({c->number, note, 0, false, seq->samplePosition()});
    }
    void textTag(const char* name, const uint8_t* text, uint32_t length, float ms) override
    {
        tags.emplace_back(name, std::string(reinterpret_cast<const char*>(text), length));
        tagTimes.push_back(ms);
    }
    // Answers from the list a test fills in; while that list is empty, no bank and program pair
    // exists.
    bool hasInstrument(uint32_t bank, uint32_t program) override
    {
        for (const auto& i : instruments)
            if (i.first == bank && i.second == program)
                return true;
        return false;
    }
};

// A sequencer over a file's bytes, reset and measured as an open does.
struct Song {
    AUD::MidiSequencer seq;
    Recorder rec;
    AUD_RESULT result;
    float lengthMs = 0;
    // The listener, output rate and granularity are set before the load, and the timing is
    // computed before the measuring pass. The second reset takes the sequencer back to the start,
    // so play() begins at tick 0.
    explicit Song(const Bytes& bytes, unsigned int granularity = 512)
    {
        rec.seq = &seq;
        seq.setListener(&rec);
        seq.setOutputRate(RATE);
        seq.setGranularity(granularity);
        AUD::File* file = codectest::memoryFile(bytes);
        result = seq.load(file);
        // Freed before the result is checked, so a failed load releases the file too. After a
        // failure lengthMs stays 0 and the sequencer must not be played.
        codectest::freeFile(file);
        if (result != AUD_OK)
            return;
        seq.computeTiming();
        seq.reset(true);
        lengthMs = seq.measure();
        seq.reset(false);
    }
    // Advances in whole blocks, so it can stop up to a block past the target. The loop relies on
    // update() moving the position even after the tracks have ended.
    void play(unsigned int samples)
    {
        while (seq.samplePosition() < samples)
            seq.update();
    }
};

TEST(MidiSequencer, BlockTimingFollowsTempoDivisionAndGranularity)
{
    struct Case {
        int division;
        uint32_t tempo;
        unsigned int granularity;
    };
    // At 96 ticks and 500000 us a tick lasts 229.69 samples: granularity 512 exceeds that and
    // wins, while 64 gives way to a block of 230. The third case rounds 22.97 up to 23 and the
    // last 1837.5 up to 1838.
    const Case cases[] = {{96, 500000, 512}, {96, 500000, 64}, {480, 250000, 16}, {24, 1000000, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.division);
        Song song(smf(0, c.division, {track({tempoEvent(0, c.tempo), endOfTrack()})}), c.granularity);
        ASSERT_EQ(song.result, AUD_OK);
        song.seq.update();  // the tempo event
        const double samplesPerTick = c.tempo / 1e6 / c.division * RATE;
        const unsigned int block = std::max<unsigned int>(c.granularity, unsigned(samplesPerTick + 0.5));
        EXPECT_EQ(song.seq.samplesPerBlock(), block);
        EXPECT_NEAR(song.seq.ticksPerBlock(), block / samplesPerTick, 1e-4);
        EXPECT_NEAR(song.seq.msPerBlock(), block * 1000.0 / RATE, 1e-3);
    }
}

// Notes start at the times the tempo map gives, within one block, across
// tracks, running status and a tempo change mid-song.
TEST(MidiSequencer, NotesStartWhereTheTempoMapPutsThem)
{
    const Bytes conductor = track({tempoEvent(0, 500000), tempoEvent(96, 250000), endOfTrack(200)});
    // Deltas add up to ticks 0, 96, 96, 192, 192 and 240. The pair 62, 90 also runs on status
    // 0x90, so note 62 starts on the very tick where note 60 gets velocity 0.
    const Bytes notes = track({{0, {0x90, 60, 100}}, {96, {60, 0}},  // running status: note on velocity 0
        {0, {62, 90}}, {96, {0x80, 62, 0}}, {0, {0x91, 64, 80}}, {48, {0x81, 64, 0}}, endOfTrack()});
    Song song(smf(1, 96, {conductor, notes}), 64);
    ASSERT_EQ(song.result, AUD_OK);
    song.play(RATE * 2);
    // Ticks 0 and 96 at 500 ms a quarter; 192 and 240 at 250 ms a quarter.
    const struct {
        int channel, note, velocity;
        bool on;
        // A note-on with velocity 0 is expected as a noteOn call with velocity 0, not as a
        // noteOff.
        double ms;
    } expected[] = {{1, 60, 100, true, 0}, {1, 60, 0, true, 500}, {1, 62, 90, true, 500}, {1, 62, 0, false, 750},
        {2, 64, 80, true, 750}, {2, 64, 0, false, 875}};
    ASSERT_EQ(song.rec.notes.size(), std::size(expected));
    const unsigned int block = song.seq.samplesPerBlock();
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& n = song.rec.notes[i];
        EXPECT_EQ(n.channel, expected[i].channel);
        EXPECT_EQ(n.note, expected[i].note);
        EXPECT_EQ(n.on, expected[i].on);
        if (n.on) {
            EXPECT_EQ(n.velocity, expected[i].velocity);
        }
        // For example, 500 ms is sample 22050. Being a double, it also makes the subtraction below
        // signed, so a note that comes early cannot wrap around.
        const double at = expected[i].ms * RATE / 1000.0;
        EXPECT_LT(std::fabs(n.sample - at), block) << "within one block";
    }
    // The measuring pass steps ten ticks at the tempo in force: ticks 0-99 at
    // the first tempo (the change at 96 is seen at step 100), then 100-309 at
    // the second; the conductor's end at tick 296 is seen at step 300.
    EXPECT_NEAR(song.lengthMs, 10 * 500.0 / 96 * 10 + 21 * 250.0 / 96 * 10, 0.01);
}

TEST(MidiSequencer, ControllersProgramsAndBends)
{
    // Every delta is 0, so a single update() handles the whole track. Controllers 101 and 100
    // select parameter 0 and controller 6 sets it to 12; the bend bytes 127, 127 make 16383, which
    // is 8191 above the centre of 8192.
    const Bytes t = track({{0, {0xB0, 101, 0}}, {0, {0xB0, 100, 0}}, {0, {0xB0, 6, 12}}, {0, {0xE0, 127, 127}},
        {0, {0xB0, 1, 100}}, {0, {0xB0, 1, 0}}, {0, {0xB0, 7, 90}}, {0, {0xB0, 10, 20}}, {0, {0xB0, 64, 127}},
        {0, {0xC9, 25}}, {0, {0xC9, 7}}, {0, {0xB1, 0, 3}}, {0, {0xC1, 4}}, {0, {0xFF, 0x01, 0x02, 'h', 'i'}},
        {0, {0x10, 0x20}}, endOfTrack()});
    Song song(smf(0, 96, {t}));
    // Set after the constructor, so the measuring pass saw no instruments; the playback pass finds
    // program 7 in the drum bank.
    song.rec.instruments = {{0x80000000u, 7}};
    ASSERT_EQ(song.result, AUD_OK);
    song.seq.update();
    const AUD::CodecMIDIChannel* one = song.seq.channel(0);
    // The range is kept in 256ths of a semitone, so 12 becomes 3072.
    EXPECT_EQ(one->bendRange, 12 * 256);
    EXPECT_EQ(one->pitchBend, 8191);
    EXPECT_EQ(one->modulation, 0);
    EXPECT_EQ(one->volume, 90);
    EXPECT_EQ(one->pan, 20);
    EXPECT_TRUE(one->sustain);
    const AUD::CodecMIDIChannel* drums = song.seq.channel(9);
    EXPECT_EQ(drums->bank, 0x80000000u);
    EXPECT_EQ(drums->program, 7) << "program 25 is not in the drum bank and fell to 0 first";
    const AUD::CodecMIDIChannel* two = song.seq.channel(1);
    EXPECT_EQ(two->bank, 0u) << "bank 3 * 256 has no instrument";
    EXPECT_EQ(two->program, 4);
    // Running status after a meta event is status 0xFF: channel 16 is marked used.
    EXPECT_TRUE(song.seq.channel(15)->currentTrack);
    // Channels 0, 1 and 9 from their own events, and 15 through the running status.
    EXPECT_EQ(song.seq.usedChannels(), 4);
    // The constructor has already run the measuring pass, so one entry also shows that the two
    // passes together report the text once.
    ASSERT_EQ(song.rec.tags.size(), 1u);
    EXPECT_EQ(song.rec.tags[0].first, "Text");
    EXPECT_EQ(song.rec.tags[0].second, "hi");
}

TEST(MidiSequencer, ShortSongsAndDamagedFiles)
{
    Song empty(smf(0, 96, {track({endOfTrack()})}));
    ASSERT_EQ(empty.result, AUD_OK);
    // With no tempo event the default of 500 ms a quarter applies: ten ticks of 96 last 52.083 ms.
    EXPECT_NEAR(empty.lengthMs, 52.083, 0.01) << "one measuring step";
    EXPECT_EQ(empty.seq.usedChannels(), 0);

    Bytes wrong = smf(0, 96, {track({endOfTrack()})});
    wrong[0] = 'X';
    EXPECT_EQ(Song(wrong).result, AUD_ERR_FORMAT);

    // A delta of five bytes and a track longer than the file both end the
    // track; every truncation of a rich file loads and plays to its end.
    const Bytes rich = smf(1, 96,
        {track(
             {tempoEvent(0, 400000), {0, {0xFF, 0x03, 0x04, 'l', 'e', 'a', 'd'}}, {10, {0x90, 60, 100}}, {10, {60, 0}},
                 {0, {0xF0, 0x02, 1, 2}}, {0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}}, {5, {0xE0, 0, 64}}, endOfTrack()}),
            Bytes {0x81, 0x82, 0x83, 0x84, 0x05, 0x90, 1, 1}});
    // The header chunk takes 14 bytes (8 of id and length, 6 of body), so the shortest cut keeps
    // it whole but has no track at all, and must still load.
    for (size_t cut = 14; cut <= rich.size(); ++cut) {
        Song song(Bytes(rich.begin(), rich.begin() + static_cast<long>(cut)));
        ASSERT_EQ(song.result, AUD_OK) << cut;
        song.play(RATE);
    }
    Song whole(rich);
    EXPECT_EQ(whole.rec.tags.at(0).first, "Track 0 Name");
    Bytes longer = rich;
    // The track then claims 255 bytes, more than the rest of the file holds.
    longer[14 + 7] = 0xFF;  // the first MTrk length's low byte
    Song past(longer);
    EXPECT_EQ(past.result, AUD_OK);
}

}  // namespace
