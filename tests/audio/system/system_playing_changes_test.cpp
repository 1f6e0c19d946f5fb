// Changes made to a sound while channels play it reach those channels: a
// sentence slot that grows, and loop bits set on a stream.

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "system_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace AUD;

const int RATE = TestRecorder::RATE;
const unsigned int MODE_MEMORY = 0x800;

// Plays constant-level sounds and records the mix, so that the level heard at a frame tells which
// sound was playing there. Sounds and sentences are built by level() and sentenceOf(), and the
// recording is judged by heard() and offLevel().
class PlayingChangesTest : public ::testing::Test {
protected:
    System handle;
    TestRecorder recorder;
    // Adding an image may move the outer vector's elements, but a moved vector keeps its heap
    // buffer, so pointers given to earlier sounds stay valid. The images are destroyed only after
    // TearDown has released the system.
    std::vector<std::vector<char>> images;  // memory sounds read from here

    void SetUp() override
    {
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        recorder.init(handle);
    }
    void TearDown() override { EXPECT_EQ(handle.release(), AUD_OK); }

    // A software sample of `frames` frames at one level.
    SoundI* level(int frames, short value)
    {
        images.push_back(testWavImage(std::vector<short>(static_cast<size_t>(frames), value), RATE));
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        // Counts the bytes of the whole WAV image, header included, not its frames.
        info.length = static_cast<unsigned int>(images.back().size());
        SoundI* sound = nullptr;
        EXPECT_EQ(
            handle.createSound(images.back().data(), SOUND_CREATESAMPLE | SOUND_SOFTWARE | MODE_MEMORY, &info, &sound),
            AUD_OK);
        return sound;
    }
    // A looping software parent of two slots playing them in order.
    SoundI* sentenceOf(SoundI* first, SoundI* second)
    {
        // The parent has no data of its own, only two slots to fill, so its channel count, rate
        // and format have to be given here.
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        info.numchannels = 1;
        info.defaultfrequency = RATE;
        info.format = AUD_SOUND_FORMAT_PCM16;
        info.numsubsounds = 2;
        SoundI* parent = nullptr;
        EXPECT_EQ(handle.createSound(nullptr, SOUND_OPENUSER | SOUND_CREATESAMPLE | SOUND_SOFTWARE | SOUND_LOOP_NORMAL,
                      &info, &parent),
            AUD_OK);
        // EXPECT_EQ reports a failure but carries on, and the calls below would go through a null
        // pointer.
        if (!parent)
            return nullptr;
        // Pan 0 is the centre position whose gain heard() divides out again.
        EXPECT_EQ(parent->setDefaults(static_cast<float>(RATE), 1.0f, 0.0f, 128), AUD_OK);
        EXPECT_EQ(parent->setSubSound(0, first), AUD_OK);
        EXPECT_EQ(parent->setSubSound(1, second), AUD_OK);
        const int order[2] = {0, 1};
        EXPECT_EQ(parent->setSubSoundSentence(order, 2), AUD_OK);
        return parent;
    }
    // The left channel of the mix, undoing the centre pan.
    double heard(size_t frame) const { return recorder.frames[frame * 2] / std::sqrt(0.5); }
    // Frames in [from, to) heard at a level other than `value`.
    int offLevel(size_t from, size_t to, short value) const
    {
        // A sample may be off by up to 2 for rounding. Frames beyond the end of the recording are
        // not counted, so a result of 0 means something only if the range has been mixed.
        int off = 0;
        for (size_t i = from; i < to && i * 2 < recorder.frames.size(); ++i)
            if (std::fabs(heard(i) - value) > 2.0)
                ++off;
        return off;
    }
};

}  // namespace

TEST_F(PlayingChangesTest, AGrownSentenceLoopsOverItsNewWhole)
{
    SoundI* a = level(4800, 4000);
    SoundI* b = level(4800, 8000);
    SoundI* parent = sentenceOf(a, b);
    ASSERT_NE(parent, nullptr);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, parent, false, &channel), AUD_OK);
    ChannelI* playing = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    recorder.mixFor(handle, 0.1);  // inside the first entry

    // Slot 1 takes a sound twice as long: 9600 samples become 14400.
    SoundI* c = level(9600, 12000);
    ASSERT_EQ(parent->setSubSound(1, c), AUD_OK);
    // The start is set to 99 so that reading 0 proves it was written.
    unsigned int length = 0, start = 99, end = 0;
    ASSERT_EQ(parent->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    ASSERT_EQ(length, 14400u);
    ASSERT_EQ(playing->getLoopPoints(&start, AUD_TIMEUNIT_PCM, &end, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(start, 0u);
    // The loop end is inclusive: 4800 + 9600 = 14400 frames, the last of them numbered 14399.
    EXPECT_EQ(end, 14399u);

    // First A, then the longer C, then round again from A's start.
    recorder.mixFor(handle, 30000.0 / RATE);
    // Keeps the checks away from the joins, where one level gives way to the next. The recording
    // starts with the playback, so A covers 0 to 4800 and C 4800 to 14400, and the second round
    // adds 14400 to both, ending at 28800, within the 30000 frames just mixed.
    const int margin = 64;
    EXPECT_EQ(offLevel(margin, 4800 - margin, 4000), 0);
    EXPECT_EQ(offLevel(4800 + margin, 14400 - margin, 12000), 0) << "the new slot plays whole";
    EXPECT_EQ(offLevel(14400 + margin, 19200 - margin, 4000), 0) << "the loop comes back to the start";
    EXPECT_EQ(offLevel(19200 + margin, 28800 - margin, 12000), 0);
    // A and C still sit in their slots and are not released here; only B, which was replaced, is.
    EXPECT_EQ(parent->release(), AUD_OK);
    EXPECT_EQ(b->release(), AUD_OK) << "replaced, the old slot's sound is the caller's again";
}

TEST_F(PlayingChangesTest, AChannelPastAGrownSlotKeepsItsPlace)
{
    SoundI* a = level(4800, 4000);
    SoundI* b = level(4800, 8000);
    SoundI* parent = sentenceOf(a, b);
    ASSERT_NE(parent, nullptr);
    Channel channel;
    // Started paused, so the position moves only through the calls below and can be compared
    // exactly.
    ASSERT_EQ(handle.playSound(-1, parent, true, &channel), AUD_OK);
    ChannelI* playing = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    ASSERT_EQ(playing->setPosition(6000, AUD_TIMEUNIT_PCM), AUD_OK);  // 1200 into B

    // Slot 0 grows from 4800 to 9600 frames, so position 6000 has to become 10800. Taking off the
    // new first slot leaves 10800 - 9600 = 1200, the same place in B as before.
    ASSERT_EQ(parent->setSubSound(0, level(9600, 2000)), AUD_OK);
    unsigned int position = 0, entry = 99, within = 0;
    ASSERT_EQ(playing->getPosition(&position, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(position, 6000u + 4800u) << "moved by what the first slot grew";
    ASSERT_EQ(playing->getPosition(&entry, AUD_TIMEUNIT_SENTENCE), AUD_OK);
    ASSERT_EQ(playing->getPosition(&within, AUD_TIMEUNIT_SENTENCE_PCM), AUD_OK);
    EXPECT_EQ(entry, 1u);
    EXPECT_EQ(within, 1200u);

    ASSERT_EQ(channel.setPaused(false), AUD_OK);
    // Nothing was mixed earlier, so recorded frame 0 is the first one after the pause. Going 2000
    // frames on from 1200 ends at 3200, well inside B's 4800, so no other level may appear.
    recorder.mixFor(handle, 2000.0 / RATE);
    EXPECT_EQ(offLevel(64, 2000, 8000), 0) << "B goes on where it was";
    EXPECT_EQ(parent->release(), AUD_OK);
    EXPECT_EQ(a->release(), AUD_OK);
}

// Loop bits set on a playing stream decide whether its channel comes round
// or ends: the stream's decoding and its channel's count agree.
TEST_F(PlayingChangesTest, LoopBitsSetOnAPlayingStreamReachItsChannel)
{
    // One second rising from 1000 to just under 21000. It fits a short and never touches zero, so
    // silence can be told from any part of the ramp.
    std::vector<short> ramp(RATE);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<short>(1000 + i * 20000 / ramp.size());
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/aud_loopbits_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/ramp.wav";
    const std::vector<char> image = testWavImage(ramp, RATE);
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(image.data(), 1, image.size(), out);
    std::fclose(out);

    // Each case opens the stream one way and switches it to the opposite while it plays, so a
    // channel that kept the mode it started with would fail both.
    const struct {
        unsigned int opened, set;
        bool endsFirstTime;
    } cases[] = {{SOUND_LOOP_OFF, SOUND_LOOP_NORMAL, false}, {SOUND_LOOP_NORMAL, SOUND_LOOP_OFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set == SOUND_LOOP_NORMAL ? "set to loop" : "set not to loop");
        SoundI* stream = nullptr;
        ASSERT_EQ(handle.createStream(path.c_str(), c.opened, nullptr, &stream), AUD_OK);
        // Makes frame indices count from the start of this stream and not of the one before.
        recorder.frames.clear();
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
        // The change comes 0.2 seconds in, during the first pass. With the 2.5 seconds that
        // follow, 2.7 seconds are mixed of a one-second sound, enough for a looping channel to be
        // in its third pass and for a non-looping one to have ended.
        recorder.mixFor(handle, 0.2);
        ASSERT_EQ(stream->setMode(c.set), AUD_OK);
        recorder.mixFor(handle, 2.5);
        ChannelI* playing = nullptr;
        // A channel that has ended no longer validates, which is how the test tells the two
        // outcomes apart.
        const bool alive = ChannelI::validate(channel.handle(), &playing) == AUD_OK;
        EXPECT_EQ(alive, !c.endsFirstTime);
        if (alive) {
            unsigned int position = 0;
            ASSERT_EQ(playing->getPosition(&position, AUD_TIMEUNIT_PCM), AUD_OK);
            EXPECT_LT(position, ramp.size()) << "the channel came round with the stream";
            // At 2.4 seconds the ramp should be near 1000 + 0.4 * 20000 = 9000. The limit of 900
            // lies just under its lowest value, so it only rules out silence.
            EXPECT_GT(std::fabs(heard(static_cast<size_t>(RATE * 2.4))), 900.0) << "still sounding";
        }
        EXPECT_EQ(stream->release(), AUD_OK);
    }
    // The file has to go first, since rmdir removes only empty directories.
    std::remove(path.c_str());
    rmdir(dir);
}
