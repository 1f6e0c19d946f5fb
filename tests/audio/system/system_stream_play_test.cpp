// What a stream plays, checked on the written mix: its loops end after the
// loop count, and a sentence plays its sub-sounds back to back.

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/dsp/aud_dspcodec.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "system_recorder.h"
#include "three_part_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace AUD;

// The wave files, the tone lengths and the indices into the recording all use this one rate, so
// one source frame is one mixed frame and the tests can compare them index by index.
const int RATE = TestRecorder::RATE;

// Gives each test its own temporary folder, system and recorder. A test writes its files there,
// plays them, pulls the mix with recorder.mixFor and then checks recorder.frames against the
// samples it wrote.
class StreamPlayTest : public ::testing::Test {
protected:
    System handle;
    TestRecorder recorder;
    std::string folder;

    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zarvo_streamplay_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        recorder.init(handle);
    }
    void TearDown() override
    {
        // The system is released first, while the files its sounds were opened from still exist;
        // the folder goes afterwards.
        EXPECT_EQ(handle.release(), AUD_OK);
        std::system(("rm -rf " + folder).c_str());
    }
    std::string writeWav(const std::string& name, const std::vector<short>& samples)
    {
        const std::string path = folder + "/" + name;
        const std::vector<char> image = testWavImage(samples, RATE);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller opens the returned path.
        std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
        return path;
    }
    // The left channel of the mix, undoing the centre pan.
    double heard(size_t frame) const
    {
        // Frames are interleaved left and right, hence the index times 2. The centre pan leaves
        // about 0.707 of the level on each side, so a source sample of 9000 is mixed as about 6364
        // and comes back here as 9000. A frame past the end of the recording reads as 0, so a
        // silence check means something only within the time that was mixed.
        return frame * 2 < recorder.frames.size() ? recorder.frames[frame * 2] / std::sqrt(0.5) : 0.0;
    }
    // The mix from frame `at` on against `expected`, as an error relative to its power.
    double mismatch(size_t at, const std::vector<short>& expected) const
    {
        return mixMismatch(recorder.frames, at, expected);
    }
    // Peak of the left channel over the half-open range from..to, 0 for an empty range. Mixed
    // samples are whole numbers and heard() scales them by about 1.41, so a limit of 1.0 lets only
    // exact zeros through.
    double loudest(size_t from, size_t to) const
    {
        double most = 0.0;
        for (size_t i = from; i < to; i++)
            most = std::max(most, std::fabs(heard(i)));
        return most;
    }
};

}  // namespace

TEST_F(StreamPlayTest, ALoopCountOfTwoPlaysThreeTimesAndEnds)
{
    // Longer than the stream's 400 ms buffer, so the loops are decoded by refills.
    const std::vector<short> tone = chirp(static_cast<size_t>(RATE * 0.7), 300.0, 900.0, 9000.0);
    SoundI* stream = nullptr;
    ASSERT_EQ(handle.createStream(writeWav("loop.wav", tone).c_str(), SOUND_LOOP_NORMAL, nullptr, &stream), AUD_OK);
    // The count is of repeats after the first pass: 2 gives three passes of 0.7 s, 2.1 s in all.
    ASSERT_EQ(stream->setLoopCount(2), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
    ChannelI* playing = nullptr;
    // The public handle resolves to the internal channel only while the channel is alive. The same
    // call is used at the end of the test to show that the sound has stopped by itself.
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    unsigned int fraction = 99;
    EXPECT_EQ(playing->getPosition(&fraction, 0x10), AUD_OK) << "the voice's sub-sample fraction";
    // Mixes past the 2.1 s of sound, so that the silence check up to 3.4 s still lies inside the
    // recording.
    recorder.mixFor(handle, 3.5);

    // The first 64 frames are the level's ramp from silence.
    std::vector<short> three;
    for (int k = 0; k < 3; k++)
        three.insert(three.end(), tone.begin(), tone.end());
    // Both sides skip 64 frames, so mixed frame 64 meets tone sample 64. The tone sweeps in pitch,
    // so a gap or slip at a loop seam puts what follows out of step and raises the error.
    EXPECT_LT(mismatch(64, std::vector<short>(three.begin() + 64, three.end())), 0.001)
        << "three times the tone, back to back";
    EXPECT_LT(loudest(three.size() + 64, static_cast<size_t>(RATE * 3.4)), 1.0) << "then nothing";
    ChannelI* c = nullptr;
    EXPECT_NE(ChannelI::validate(channel.handle(), &c), AUD_OK) << "the channel ended";
    EXPECT_EQ(stream->release(), AUD_OK);
}

// Adds a bank file of three sub-sounds and the sentence that orders them. The order is 2, 0, 1, so
// entry numbers and sub-sound numbers differ and a mix-up of the two shows.
class StreamSentenceTest : public StreamPlayTest {
protected:
    // Has to stay declared ahead of the members below, since their initialisers read it and
    // members are initialised in declaration order.
    const ThreePartBank bank;
    const std::vector<short> (&parts)[3] = bank.parts;
    const int (&order)[3] = bank.order;
    const std::vector<short> sentence = bank.sentence();
    std::string path;

    void SetUp() override
    {
        // Runs first because it creates the folder that the bank is written to.
        StreamPlayTest::SetUp();
        const sbk::Bytes image = bank.image();
        path = folder + "/three.sbk";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
};

TEST_F(StreamSentenceTest, ItsEntriesPlayInOrderGapFree)
{
    // Once, and with a loop count of 1 twice, the second time straight on.
    for (const int loops : {0, 1}) {
        SCOPED_TRACE(loops);
        SoundI* sound = nullptr;
        ASSERT_EQ(
            handle.createStream(path.c_str(), loops ? SOUND_LOOP_NORMAL : SOUND_LOOP_OFF, nullptr, &sound), AUD_OK);
        int count = 0;
        ASSERT_EQ(sound->getNumSubSounds(&count), AUD_OK);
        ASSERT_EQ(count, 3);
        ASSERT_EQ(sound->setSubSoundSentence(order, 3), AUD_OK);
        unsigned int length = 0;
        ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
        // The length covers one pass through all the entries; repeats are not part of it.
        EXPECT_EQ(length, sentence.size());
        // The count is set on sub-sound 0, not on the parent, yet the whole sentence is expected
        // to repeat.
        if (loops) {
            SoundI* shared = nullptr;
            ASSERT_EQ(sound->getSubSound(0, &shared), AUD_OK);
            ASSERT_EQ(shared->setLoopCount(loops), AUD_OK);
        }
        std::vector<short> expected;
        // One pass more than the loop count: 0 gives the sentence once, 1 gives it twice.
        for (int k = 0; k <= loops; k++)
            expected.insert(expected.end(), sentence.begin(), sentence.end());

        // Drops what the previous pass recorded, so that frame 0 is again the start of this play.
        recorder.frames.clear();
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
        ChannelI* c = nullptr;
        ASSERT_EQ(ChannelI::validate(channel.handle(), &c), AUD_OK);
        // Heard entries: the first is sub-sound 2, the second sub-sound 0.
        const struct {
            double at;
            // The second mark lies past the end of sub-sound 2, the first entry, and so inside
            // entry 1.
            unsigned int entry, subsound;
        } marks[] = {{0.1, 0, 2}, {static_cast<double>(parts[2].size()) / RATE + 0.1, 1, 0}};
        for (const auto& mark : marks) {
            recorder.mixFor(handle, mark.at);
            // 99 is neither a valid entry nor a valid sub-sound here, so an output left unwritten
            // fails the comparison.
            unsigned int entry = 99, subsound = 99;
            EXPECT_EQ(c->getPosition(&entry, 0x80000), AUD_OK);
            EXPECT_EQ(c->getPosition(&subsound, 0x100000), AUD_OK);
            EXPECT_EQ(entry, mark.entry) << "at " << mark.at << " s";
            EXPECT_EQ(subsound, mark.subsound) << "at " << mark.at << " s";
        }
        const double total = static_cast<double>(expected.size()) / RATE;
        recorder.mixFor(handle, total + 0.5);

        // The first 64 frames are the level's ramp from silence.
        EXPECT_LT(mismatch(64, std::vector<short>(expected.begin() + 64, expected.end())), 0.001)
            << "the entries in sentence order, back to back";
        EXPECT_LT(loudest(expected.size() + 64, static_cast<size_t>(RATE * (total + 0.45))), 1.0) << "then nothing";
        EXPECT_NE(ChannelI::validate(channel.handle(), &c), AUD_OK) << "the channel ended";
        EXPECT_EQ(sound->release(), AUD_OK);
    }
}

TEST_F(StreamSentenceTest, ASeekLandsInTheEntryThatHoldsThePosition)
{
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createStream(path.c_str(), SOUND_LOOP_OFF, nullptr, &sound), AUD_OK);
    ASSERT_EQ(sound->setSubSoundSentence(order, 3), AUD_OK);
    Channel channel;
    // Starts paused, so the seek is done before a single frame of this sound is mixed.
    ASSERT_EQ(handle.playSound(-1, sound, true, &channel), AUD_OK);
    ChannelI* c = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &c), AUD_OK);
    // Into the second entry (sub-sound 0), well past its start.
    const unsigned int target = static_cast<unsigned int>(parts[2].size() + parts[0].size() / 2);
    // The position counts from the start of the sentence: all of sub-sound 2 plus half of
    // sub-sound 0. Within entry 1 that leaves parts[0].size() / 2, which is checked below.
    ASSERT_EQ(c->setPosition(target, AUD_TIMEUNIT_PCM), AUD_OK);
    unsigned int entry = 99, within = 0;
    EXPECT_EQ(c->getPosition(&entry, 0x80000), AUD_OK);
    EXPECT_EQ(c->getPosition(&within, 0x20000), AUD_OK);
    EXPECT_EQ(entry, 1u);
    EXPECT_EQ(within, parts[0].size() / 2);
    // With the recording emptied while the channel is still paused, frame 0 is the target
    // position, and sentence sample target + 64 is compared with frame 64.
    recorder.frames.clear();
    ASSERT_EQ(channel.setPaused(false), AUD_OK);
    const double rest = static_cast<double>(sentence.size() - target) / RATE;
    recorder.mixFor(handle, rest + 0.3);
    EXPECT_LT(mismatch(64, std::vector<short>(sentence.begin() + target + 64, sentence.end())), 0.001)
        << "from the target on, into the last entry";
    EXPECT_EQ(sound->release(), AUD_OK);
}

TEST_F(StreamSentenceTest, AParentStreamPlaysStreamsCreatedApartAsItsSentence)
{
    // A stream of caller data with three empty slots, filled with streams of
    // three files; its sentence reads each through its own codec.
    AUD_SOUND_CREATEINFO info {};
    // With no file to read, the format comes from this description. It matches the parts written
    // below: mono, 16 bit, at RATE.
    info.cbsize = sizeof(info);
    info.numchannels = 1;
    info.defaultfrequency = RATE;
    info.format = AUD_SOUND_FORMAT_PCM16;
    info.numsubsounds = 3;
    SoundI* parent = nullptr;
    ASSERT_EQ(handle.createStream(nullptr, SOUND_OPENUSER | SOUND_LOOP_OFF, &info, &parent), AUD_OK);
    int count = 0;
    ASSERT_EQ(parent->getNumSubSounds(&count), AUD_OK);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; i++) {
        SoundI* part = nullptr;
        ASSERT_EQ(handle.createStream(
                      writeWav("part" + std::to_string(i) + ".wav", parts[i]).c_str(), SOUND_LOOP_OFF, nullptr, &part),
            AUD_OK);
        // From here the parent owns the part, so the test releases only the parent.
        ASSERT_EQ(parent->setSubSound(i, part), AUD_OK);
    }
    // Set once the slots are filled; the length checked next is the sum of the three separate
    // streams.
    ASSERT_EQ(parent->setSubSoundSentence(order, 3), AUD_OK);
    unsigned int length = 0;
    ASSERT_EQ(parent->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(length, sentence.size());

    Channel channel;
    ASSERT_EQ(handle.playSound(-1, parent, false, &channel), AUD_OK);
    ChannelI* c = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &c), AUD_OK);
    // Stops halfway through sub-sound 0, the second entry, so the position must read entry 1 and
    // sub-sound 0.
    recorder.mixFor(handle, static_cast<double>(parts[2].size() + parts[0].size() / 2) / RATE);
    unsigned int entry = 99, subsound = 99;
    EXPECT_EQ(c->getPosition(&entry, 0x80000), AUD_OK);
    EXPECT_EQ(c->getPosition(&subsound, 0x100000), AUD_OK);
    EXPECT_EQ(entry, 1u);
    EXPECT_EQ(subsound, 0u);
    const double total = static_cast<double>(sentence.size()) / RATE;
    recorder.mixFor(handle, total + 0.5);
    EXPECT_LT(mismatch(64, std::vector<short>(sentence.begin() + 64, sentence.end())), 0.001)
        << "the three streams in sentence order, back to back";
    EXPECT_LT(loudest(sentence.size() + 64, static_cast<size_t>(RATE * (total + 0.45))), 1.0) << "then nothing";
    EXPECT_NE(ChannelI::validate(channel.handle(), &c), AUD_OK) << "the channel ended";
    // The parent releases the streams in its slots.
    EXPECT_EQ(parent->release(), AUD_OK);
}

TEST_F(StreamSentenceTest, ACompressedSentencePlaysThroughOneCodecUnitGapFree)
{
    // IMA ADPCM entries kept compressed: one codec unit decodes the entries
    // in turn, each from its own data, passing over an emptied slot.
    const sbk::Bytes image = bank.image(sbk::IMAADPCM);
    const std::string ima = folder + "/three_ima.sbk";
    std::ofstream(ima, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createSound(ima.c_str(), SOUND_CREATECOMPRESSED | SOUND_LOOP_OFF, nullptr, &sound), AUD_OK);
    ASSERT_EQ(sound->setSubSoundSentence(order, 3), AUD_OK);
    // The whole sentence has to come first, because the slot emptied in the second pass is not
    // filled again.
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "the middle entry emptied" : "whole");
        std::vector<short> expected = sentence;
        if (emptied) {
            // Entry 1 is sub-sound 0.
            SoundI* middle = nullptr;
            // The pointer is fetched before the slot is cleared, since the test then has to
            // release the sub-sound itself.
            ASSERT_EQ(sound->getSubSound(0, &middle), AUD_OK);
            ASSERT_EQ(sound->setSubSound(0, nullptr), AUD_OK);
            EXPECT_EQ(middle->release(), AUD_OK);
            // The sentence itself is not set again: 2, 0, 1 with sub-sound 0 gone must play as 2
            // then 1, with no gap where the entry was.
            expected = parts[2];
            expected.insert(expected.end(), parts[1].begin(), parts[1].end());
        }
        recorder.frames.clear();
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
        const double total = static_cast<double>(expected.size()) / RATE;
        recorder.mixFor(handle, total + 0.3);
        // IMA ADPCM is near the source (0.06 for the highest tone alone); a
        // frame's slip at an entry's seam, a gap or a wrong rate is not.
        EXPECT_LT(mismatch(64, std::vector<short>(expected.begin() + 64, expected.end())), 0.1)
            << "the entries in sentence order, back to back";
        EXPECT_LT(loudest(expected.size() + 64, static_cast<size_t>(RATE * (total + 0.25))), 1.0) << "then nothing";
        ChannelI* c = nullptr;
        EXPECT_NE(ChannelI::validate(channel.handle(), &c), AUD_OK) << "the channel ended";
    }
    EXPECT_EQ(sound->release(), AUD_OK);
}

TEST_F(StreamPlayTest, AnMp3SampleSoughtDeepPlaysOnFromThereAsWhenPlayedThrough)
{
    // The codec unit starts a few frames before the target, not at the start;
    // what it gives from the target on is what a play from the start gives.
    const std::string wav = writeWav("long.wav", chirp(static_cast<size_t>(RATE * 4), 200.0, 2000.0, 9000.0));
    const std::string mp3 = folder + "/long.mp3";
    // Needs the lame encoder on the path; a non-zero exit ends the test here.
    ASSERT_EQ(std::system(("lame --quiet -b 64 " + wav + " " + mp3).c_str()), 0) << "lame made the file";
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createSound(mp3.c_str(), SOUND_CREATECOMPRESSED | SOUND_LOOP_OFF, nullptr, &sound), AUD_OK);

    Channel through;
    ASSERT_EQ(handle.playSound(-1, sound, false, &through), AUD_OK);
    recorder.mixFor(handle, 3.0);
    // Copied before the recorder is cleared, as the reference for the second play. MP3 is lossy,
    // so the sought play is compared with this recording and not with the source samples.
    const std::vector<short> whole = recorder.frames;
    // Stopped so that the second recording holds the sought play alone.
    ASSERT_EQ(through.stop(), AUD_OK);

    recorder.frames.clear();
    Channel sought;
    ASSERT_EQ(handle.playSound(-1, sound, true, &sought), AUD_OK);
    ChannelI* c = nullptr;
    ASSERT_EQ(ChannelI::validate(sought.handle(), &c), AUD_OK);
    // The comparison runs from 2.5 s to 2.75 s of the first play, inside the 3.0 s recorded.
    const unsigned int target = static_cast<unsigned int>(RATE * 2.5);
    ASSERT_EQ(c->setPosition(target, AUD_TIMEUNIT_PCM), AUD_OK);
    ASSERT_EQ(sought.setPaused(false), AUD_OK);
    recorder.mixFor(handle, 0.3);

    // Root of the squared error over the squared reference, on the left channel. Both recordings
    // carry the same pan, so it need not be undone. The first 64 frames are skipped for the
    // level's ramp.
    double error = 0.0, power = 0.0;
    for (size_t i = 64; i < static_cast<size_t>(RATE * 0.25); i++) {
        const double expected = whole[(target + i) * 2];
        const double got = recorder.frames[i * 2];
        error += (got - expected) * (got - expected);
        power += expected * expected;
    }
    // A silent reference would make the ratio below a division by zero.
    ASSERT_GT(power, 0.0);
    EXPECT_LT(std::sqrt(error / power), 0.01) << "the sought play is the whole play from the target on";
    EXPECT_EQ(sound->release(), AUD_OK);
}

TEST_F(StreamPlayTest, TheRegistryBuildsEveryKindOfCodecUnit)
{
    // A raw PCM16 unit plays its data in place; MPEG and IMA ADPCM units are
    // built the same way from their descriptions.
    struct Pcm16 : DSPSound {
        std::vector<short> data;
        int pcmFormat() const override { return AUD_SOUND_FORMAT_PCM16; }
        int pcmChannels() const override { return 2; }
        unsigned int pcmLength() const override { return static_cast<unsigned int>(data.size() / 2); }
        unsigned int pcmMode() const override { return SOUND_LOOP_OFF; }
        float pcmFrequency() const override { return static_cast<float>(RATE); }
        const void* pcmData() const override { return data.data(); }
        unsigned int pcmDataBytes() const override { return static_cast<unsigned int>(data.size() * sizeof(short)); }
    } sample;
    // The values rise by 7 from -3000 to 4161, so they fit a short and no two are equal; data read
    // from a wrong offset cannot match.
    for (int i = 0; i < 1024; i++)
        sample.data.push_back(static_cast<short>(i * 7 - 3000));
    for (const int kind : {AUD_DSP_CATEGORY_CODEC_MPEG, AUD_DSP_CATEGORY_CODEC_IMAADPCM, AUD_DSP_CATEGORY_CODEC_RAW}) {
        SCOPED_TRACE(kind);
        AUD_DSP_DESCRIPTION_EX description {};
        DSPCodec::describe(&description, kind, 256);
        DSPI* unit = nullptr;
        ASSERT_EQ(handle.address()->createDSP(&description, &unit, false), AUD_OK);
        ASSERT_NE(unit, nullptr);
        // Only the raw unit is given data and read; the other two kinds are just created and
        // released.
        if (kind == AUD_DSP_CATEGORY_CODEC_RAW) {
            DSPCodec* codec = static_cast<DSPCodec*>(unit);
            ASSERT_EQ(
                codec->prepare(&sample, 0, 0, sample.pcmLength(), SOUND_LOOP_OFF, static_cast<float>(RATE)), AUD_OK);
            std::vector<short> block(256 * 2);
            // The buffer is passed as float* to fit the callback, but the raw unit fills it with
            // 16-bit samples. 256 stereo frames are 512 shorts, half of the data, so the read
            // stays clear of the end.
            ASSERT_EQ(unit->getDescription().read(
                          unit->getState(), nullptr, reinterpret_cast<float*>(block.data()), 256, 2, 2),
                AUD_OK);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), sample.data.begin())) << "the data as it lies";
        }
        EXPECT_EQ(unit->release(true), AUD_OK);
    }
}
