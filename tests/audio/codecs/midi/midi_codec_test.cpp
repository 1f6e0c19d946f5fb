/*
 * Builds small songs as raw MIDI bytes, plays them with a generated instrument bank, and judges
 * the result by measuring the samples: whether a tone is present, where sound starts and what
 * pitch it has. The fixture tests render or open songs against the fixture's bank, while the
 * others write their own bank and song to scratch files and go through a whole system or the
 * command-line renderer, whose WAV is read back. Event times are ticks relative to the event
 * before, so changing one delta moves all that follows in its track. The count of open banks is
 * shared by the whole process, so a song left unreleased would upset the checks that it returns to
 * zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <sys/wait.h>

#include "audio/channels/aud_channel.h"
#include "audio/codecs/midi_codec.h"
#include "audio/core/aud_codec.h"
#include "midi_render_tools.h"

namespace {

using namespace miditest;

// Keys 60, 64 and 67 as the bank should sound them: four and seven equal-tempered semitones above
// 441 Hz are factors of 2^(4/12) and 2^(7/12), about 555.6 and 660.8 Hz.
const double C4 = 441.0, E4 = 441.0 * 1.2599210498948732, G4 = 441.0 * 1.4983070768766815;

// Present when the tone stands well above the rest of the stretch.
bool sounds(const Render& r, double seconds, double frequency)
{
    // The stretch is 4410 samples from the given time, so a note must neither start nor end inside
    // it if the answer is to be clear.
    return magnitudeAt(r.left, static_cast<size_t>(seconds * RATE), 4410, frequency) > 0.01;
}

// With two voices, a third note takes the quietest one, a voice already in
// its release before any other; and notes of one key group cut each other.
TEST_F(MidiFixture, VoicesAreStolenAndCutByKeyGroup)
{
    // q serves both as the division of the file and as the usual delta, so a delta of q is one
    // quarter note whatever its value.
    const int q = 96;  // half a second
    struct Case {
        const char* what;
        Bytes track;
        bool c4, e4, g4;  // what sounds once the third note plays
    };
    // In the first two cases three notes compete for two voices, so one must go: E4 at velocity 60
    // against 127, then E4 again although it is the louder, because its key was released q / 8
    // before G4 starts. The third case has only two notes, which fit the two voices, so C4 can
    // fall silent only through the key group.
    const Case cases[] = {
        {"the quieter voice is stolen",
            track({control(0, 7, 127), on(0, 60, 127), on(0, 64, 60), on(0, 67, 127, q), off(0, 60, q), off(0, 64, 0),
                off(0, 67, 0), endOfTrack(q)}),
            true, false, true},
        {"a released voice goes first, though louder",
            track({control(0, 7, 127), control(1, 7, 127), program(1, 1), on(0, 60, 50), on(1, 64, 127), off(1, 64, q),
                on(0, 67, 127, q / 8), off(0, 60, q), off(0, 67, 0), endOfTrack(q)}),
            true, false, true},
        {"one key group: the second note cuts the first",
            track({control(0, 7, 127), program(0, 2), on(0, 60, 127), on(0, 67, 127, q), off(0, 60, q), off(0, 67, 0),
                endOfTrack(q)}),
            false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Render r = render(smf(0, q, {c.track}), 2);
        ASSERT_EQ(r.result, AUD_OK);
        EXPECT_TRUE(sounds(r, 0.3, C4)) << "before the third note";
        // The latest third note starts at 0.5 + 0.5 / 8 = 0.5625 s, and measuring starts 0.1 s
        // after that, at 0.6625 s. C4's own release comes at 1.0 s or later in each case, so a
        // missing C4 here was cut and not simply let go.
        const double at = 0.5 + 0.5 / 8 + 0.1;
        EXPECT_EQ(sounds(r, at, C4), c.c4);
        EXPECT_EQ(sounds(r, at, E4), c.e4);
        EXPECT_EQ(sounds(r, at, G4), c.g4);
    }
}

// What the song tells about itself, and the music calls: used channels,
// their user volumes, the speed, and rewinds that replay the song.
TEST_F(MidiFixture, TagsChannelVolumesSpeedAndRewind)
{
    // C4 sounds from 0 to 0.5 s, then a quarter of silence follows, and the drum note on channel 9
    // starts at two quarters, 1.0 s. The checks on muting and speed below rest on these times.
    const int q = 96;
    const Bytes t = track(
        {{0, {0xFF, 0x03, 4, 'l', 'e', 'a', 'd'}}, {0, {0xFF, 0x01, 5, 'h', 'e', 'l', 'l', 'o'}}, control(0, 7, 127),
            control(9, 7, 127), on(0, 60, 127), off(0, 60, q), on(9, 60, 127, q), off(9, 60, q), endOfTrack(q)});
    const std::string path = scratchFile("tags.mid");
    save(path, smf(0, q, {t}));
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.dlsname = bankPath.c_str();
    AUD::SoundI* sound = nullptr;
    ASSERT_EQ(system.createSound(path.c_str(), MODE_SAMPLE, &info, &sound), AUD_OK);

    AUD_TAG tag {};
    ASSERT_EQ(sound->getTag("Number of channels", 0, &tag), AUD_OK);
    // Channels 0 and 9 are the two in use; the count is of channels that the song uses, not the
    // highest channel number.
    EXPECT_EQ(*static_cast<int*>(tag.data), 2);
    ASSERT_EQ(sound->getTag("Track 0 Name", 0, &tag), AUD_OK);
    EXPECT_STREQ(static_cast<char*>(tag.data), "lead");
    ASSERT_EQ(sound->getTag("Text", 0, &tag), AUD_OK);
    EXPECT_STREQ(static_cast<char*>(tag.data), "hello");

    int channels = 0;
    ASSERT_EQ(sound->getMusicNumChannels(&channels), AUD_OK);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(sound->setMusicChannelVolume(16, 0.5f), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(sound->setMusicChannelVolume(0, 1.5f), AUD_ERR_INVALID_PARAM);
    // Every ordered comparison with NaN is false, so a range check written as "below 0 or above 1"
    // would let it through; this holds the call to refusing it.
    EXPECT_EQ(sound->setMusicChannelVolume(0, std::numeric_limits<float>::quiet_NaN()), AUD_ERR_INVALID_PARAM);
    float volume = -1;
    // The index counts used channels, not MIDI channels. Asking past the last used one succeeds
    // and writes nothing, so a caller has to set the variable beforehand to tell the difference.
    EXPECT_EQ(sound->getMusicChannelVolume(5, &volume), AUD_OK);
    EXPECT_EQ(volume, -1) << "no sixth used channel: untouched";
    // The first used channel (MIDI channel 1) silent; the drums play on.
    ASSERT_EQ(sound->setMusicChannelVolume(0, 0.0f), AUD_OK);
    ASSERT_EQ(sound->getMusicChannelVolume(0, &volume), AUD_OK);
    EXPECT_EQ(volume, 0.0f);

    AUD::Codec* codec = sound->mCodec;
    ASSERT_TRUE(AUD::CodecMIDI::songOf(codec));
    // Reads straight from the codec, without the system's mixer. Each call rewinds first, so the
    // readings don't depend on each other; the samples are interleaved stereo floats, hence twice
    // the frames in the buffer and a step of two to keep the left channel.
    auto readFromStart = [&](double seconds) {
        Render r;
        std::vector<float> buffer(static_cast<size_t>(seconds * RATE) * 2);
        unsigned int got = 0;
        EXPECT_EQ(codec->setPosition(0, 0, AUD_TIMEUNIT_PCM), AUD_OK);
        EXPECT_EQ(codec->read(buffer.data(), static_cast<unsigned int>(buffer.size() * sizeof(float)), &got), AUD_OK);
        for (size_t i = 0; i < buffer.size(); i += 2)
            r.left.push_back(buffer[i]);
        return r;
    };
    Render r = readFromStart(1.5);
    EXPECT_FALSE(sounds(r, 0.1, C4)) << "channel 1 muted by its user volume";
    EXPECT_TRUE(sounds(r, 1.1, 1470.0)) << "the drums at one second";
    // Searching from the start and from 0.9 s finds the same first sound, which proves that the
    // muted channel left nothing audible before the drums.
    EXPECT_EQ(onset(r.left, 0), onset(r.left, static_cast<size_t>(0.9 * RATE))) << "nothing before";

    float speed = 0;
    ASSERT_EQ(sound->setMusicSpeed(2.0f), AUD_OK);
    ASSERT_EQ(sound->getMusicSpeed(&speed), AUD_OK);
    EXPECT_EQ(speed, 2.0f);
    r = readFromStart(1.0);
    // At double speed the drum note moves from 1.0 s to 0.5 s. The tolerance is one block, and the
    // speed was set before the rewind, so a rewind that reset it would put the onset back near 1.0
    // s.
    const size_t drums = onset(r.left, 0);
    EXPECT_NEAR(static_cast<double>(drums), 0.5 * RATE, BLOCK) << "twice as fast; the rewind keeps the speed";
    sound->release();
    EXPECT_EQ(AUD::CodecMIDI::bankCount(), 0) << "the last song gives its bank back";
}

// WAV data of a 16-bit stereo file as floats, left channel only.
std::vector<float> wavLeft(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first chunk follows the 12-byte RIFF header. Each step adds the 8 bytes of chunk id and
    // size to the little-endian size; the top byte is widened before its shift so that it can't
    // land in an int's sign bit. Without a data chunk the walk stops near the end and the result
    // is empty.
    size_t data = 12;
    while (data + 8 <= b.size() && std::memcmp(&b[data], "data", 4) != 0)
        data += 8 + (b[data + 4] | b[data + 5] << 8 | b[data + 6] << 16 | size_t(b[data + 7]) << 24);
    std::vector<float> left;
    // A frame is four bytes, two for each side, and only the first pair is used. Going through
    // int16_t restores the sign: bytes 00 C0 are 0xC000, or -16384, which becomes -0.5.
    for (size_t i = data + 8; i + 3 < b.size(); i += 4)
        left.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8) / 32768.0f);
    return left;
}

// A song played through the system: a stream on a system channel, mixed
// into the non-real-time WAV writer by the system's updates.
TEST(MidiSystem, StreamPlaysThroughTheSystemMix)
{
    const std::string bank = scratchFile("stream.dls"), song = scratchFile("stream.mid"), wav = scratchFile("out.wav");
    save(bank, writeDLS(testBank()));
    save(song, smf(0, 96, {track({control(0, 7, 127), on(0, 72, 127), off(0, 72, 192), endOfTrack(0)})}));
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(5), AUD_OK);
    ASSERT_EQ(system.setSoftwareFormat(RATE, 2, 0, 0, 1), AUD_OK);
    // The last argument carries the path of the WAV that this output writes, the same file that is
    // read back below.
    ASSERT_EQ(system.init(16, 0x1, const_cast<char*>(wav.c_str())), AUD_OK);  // streams served by update
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.dlsname = bank.c_str();
    AUD::SoundI* sound = nullptr;
    ASSERT_EQ(system.createSound(song.c_str(), 0x40 | 0x8, &info, &sound), AUD_OK);
    EXPECT_TRUE(sound->isStream()) << "MIDI opens as a stream by default";
    AUD::Channel channel;
    ASSERT_EQ(system.playSound(-1, sound, false, &channel), AUD_OK);
    // Nothing waits for a clock here: each update moves the mix on, so the number of updates, not
    // elapsed time, decides how much of the song reaches the file.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(system.update(), AUD_OK);
    sound->release();
    // The WAV is read only after the system has been released, when the output no longer has the
    // file in use.
    ASSERT_EQ(system.release(), AUD_OK);
    const std::vector<float> left = wavLeft(wav);
    const size_t start = onset(left, 0);
    // Guards the pitch measurement: there must be a tenth of a second to get past the start of the
    // note and 8192 samples after it.
    ASSERT_LT(start + 8192 + RATE / 10, left.size()) << "the song sounds in the mix";
    // Key 72 is one octave above key 60, so 2 * 441 = 882 Hz is expected, within 5 cents.
    EXPECT_NEAR(cents(peakFrequency(left, start + RATE / 10), 2 * C4), 0.0, 5.0);
}

// A few bytes of delta time make a song of hours: as a sample, held whole,
// a song over ten minutes is refused; as a stream it plays at its length.
TEST(MidiSystem, SongsOverTenMinutesOpenOnlyAsStreams)
{
    const std::string bank = scratchFile("long.dls");
    save(bank, writeDLS(testBank()));
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.setSoftwareFormat(RATE, 2, 0, 0, 1), AUD_OK);
    ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.dlsname = bank.c_str();
    const int ticksPerSecond = 192;  // division 96 at 500000 us a quarter
    // Mode 0x100 asks for a sample and 0x80 for a stream. 601 s is just over the 600 s limit and
    // is tried both ways, so the result can depend only on the mode; 86400 s is a whole day.
    const struct {
        int seconds;
        unsigned int mode;
        AUD_RESULT result;
    } cases[] = {{2, 0x100, AUD_OK}, {601, 0x100, AUD_ERR_MEMORY}, {601, 0x80, AUD_OK}, {86400, 0x80, AUD_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s mode " + std::to_string(c.mode));
        const std::string song = scratchFile("long.mid");
        // The note already takes 96 ticks, so the end of the track follows after the rest: for 601
        // s that is 601 * 192 - 96 = 115296 ticks. A day comes to 16588800 ticks, still within a
        // four-byte delta.
        save(song,
            smf(0, 96,
                {track({on(0, 60, 100), off(0, 60, 96),
                    endOfTrack(static_cast<uint32_t>(c.seconds * ticksPerSecond - 96))})}));
        AUD::SoundI* sound = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(system.createSound(song.c_str(), 0x40 | 0x8 | c.mode, &info, &sound), c.result);
        const std::string said = testing::internal::GetCapturedStderr();
        // Compares two truths, so the message must appear when the song is refused and must be
        // absent when it opens.
        EXPECT_EQ(said.find("longer than a sample may be (600 s): open it as a stream") != std::string::npos,
            c.result != AUD_OK)
            << said;
        if (!sound)
            continue;
        unsigned int ms = 0;
        EXPECT_EQ(sound->getLength(&ms, AUD_TIMEUNIT_MS), AUD_OK);
        EXPECT_NEAR(ms / 1000.0, c.seconds, 0.1);
        sound->release();
    }
    // Checked while the system still exists, so the banks must have been given back by the songs
    // themselves and not by the system's release.
    EXPECT_EQ(AUD::CodecMIDI::bankCount(), 0) << "a refused song gives its bank back";
    system.release();
}

// The command-line render takes a song and its bank.
TEST(MidiSystem, ModrenderRendersASongWithItsBank)
{
    const std::string bank = scratchFile("tool.dls"), song = scratchFile("tool.mid"), wav = scratchFile("tool.wav");
    save(bank, writeDLS(testBank()));
    // The tempo stands in the first track and the note in the second, so the onset also shows that
    // a tempo applies across tracks: 96 ticks are one quarter, 0.25 s here but 0.5 s at the
    // default tempo.
    save(song,
        smf(1, 96,
            {track({tempoEvent(0, 250000), endOfTrack(192)}),
                track({control(0, 7, 127), on(0, 64, 127, 96), off(0, 64, 96), endOfTrack(0)})}));
    const std::string tool = std::string(ZARVO_BINARY_DIR) + "/tools/modrender/modrender";
    // The quotes keep a path with spaces as one argument of the shell.
    const std::string line = "'" + tool + "' -dls '" + bank + "' '" + song + "' '" + wav + "' > /dev/null";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    const std::vector<float> left = wavLeft(wav);
    const size_t start = onset(left, 0);
    EXPECT_NEAR(static_cast<double>(start), 0.25 * RATE, BLOCK) << "a quarter at 250000 us";
    ASSERT_LT(start + 8192 + 2205, left.size());
    EXPECT_NEAR(cents(peakFrequency(left, start + 2205), E4), 0.0, 5.0);
}

// A song without a bank, or a render that fails, leaves no output file.
TEST(MidiSystem, ModrenderFailuresLeaveNoFile)
{
    const std::string song = scratchFile("nobank.mid"), notASong = scratchFile("noise.mod");
    save(song, smf(0, 96, {track({on(0, 60, 127), off(0, 60, 96), endOfTrack(0)})}));
    save(notASong, Bytes(300, 0x55));
    const std::string tool = std::string(ZARVO_BINARY_DIR) + "/tools/modrender/modrender";
    const struct {
        const char* what;
        std::string args;
        const char* message;
    } cases[] = {
        {"a song without a bank", "'" + song + "'", "no DLS bank: give -dls FILE"},
        {"a file no codec opens", "'" + notASong + "'", "createSound failed"},
        {"a bank that is missing", "-dls '" + scratchFile("absent.dls") + "' '" + song + "'", "createSound failed"},
    };
    for (const auto& c : cases) {
        const std::string wav = scratchFile("failed.wav"), err = scratchFile("failed.err");
        // All cases use the same output name, so a file left by an earlier run or case would look
        // like one written by this render.
        std::remove(wav.c_str());
        const std::string line = "'" + tool + "' " + c.args + " '" + wav + "' > /dev/null 2> '" + err + "'";
        const int status = std::system(line.c_str());
        // Exactly 1 is required: a tool that crashed would end by a signal or give the shell
        // another status, and must not pass as an orderly refusal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what;
        FILE* out = std::fopen(wav.c_str(), "rb");
        EXPECT_EQ(out, nullptr) << c.what << ": no partial WAV";
        if (out)
            std::fclose(out);
        std::string text(4096, '\0');
        FILE* e = std::fopen(err.c_str(), "rb");
        ASSERT_NE(e, nullptr);
        // Shrinks the text to what was read, so the search doesn't run over the padding zeros;
        // only the first 4096 bytes of the error output count.
        text.resize(std::fread(&text[0], 1, text.size(), e));
        std::fclose(e);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
}

// Damaged or missing input is refused with a clear error or played as far
// as it goes; never read out of bounds (the tests run under ASan).
TEST_F(MidiFixture, DamagedSongsAndMissingBanks)
{
    const Bytes good = smf(1, 96,
        {track({tempoEvent(0, 400000), endOfTrack(0)}),
            track({{0, {0xFF, 0x01, 2, 'h', 'i'}}, on(0, 60, 127), running(64, 127, 10), off(0, 60, 20), bend(0, 100),
                control(0, 7, 90), off(0, 64, 5), endOfTrack(0)})});
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // The file header takes 14 bytes and each track starts with 8 bytes of id and length.
    // secondBody is therefore the first event byte of the second track, and the patches below are
    // offsets from these two places; changing the events of the intact song moves them.
    const size_t firstTrack = 14,
                 secondBody = firstTrack + 8 + track({tempoEvent(0, 400000), endOfTrack(0)}).size() + 8;
    Bytes fiveByteDelta = good;
    fiveByteDelta.insert(fiveByteDelta.begin() + static_cast<long>(secondBody), {0x81, 0x81, 0x81, 0x81, 0x01});
    // The text event is 6 bytes (delta, FF, 01, length, two letters). Two more keep the delta and
    // status of the first note but drop its key and velocity.
    Bytes cutNote(good.begin(), good.begin() + static_cast<long>(secondBody + 6 + 2));
    struct Case {
        const char* what;
        Bytes song;
        std::string bank;  // empty: the test bank
        AUD_RESULT expected;
    };
    const std::string missing = scratchFile("missing.dls"), notABank = scratchFile("notabank.dls");
    save(notABank, good);
    // Damage after the header still gives AUD_OK, because the song plays as far as it can be read;
    // a broken header or bank refuses it. The patched offsets 10 and 12 are the header's track
    // count and division, and the text length 8F FF FF 7F decodes to 33554431 bytes.
    const Case cases[] = {
        {"intact", good, "", AUD_OK},
        {"track longer than the file", patched(firstTrack + 4, {0xFF, 0xFF, 0xFF, 0xF0}), "", AUD_OK},
        {"track count beyond the chunks", patched(10, {0xFF, 0xFF}), "", AUD_OK},
        {"division 0", patched(12, {0, 0}), "", AUD_OK},
        {"tempo 0", patched(firstTrack + 8 + 4, {0, 0, 0}), "", AUD_OK},
        {"text longer than its track", patched(secondBody + 3, {0x8F, 0xFF, 0xFF, 0x7F}), "", AUD_OK},
        {"delta of five bytes", fiveByteDelta, "", AUD_OK},
        {"note cut short", cutNote, "", AUD_OK},
        {"header cut short", Bytes(good.begin(), good.begin() + 10), "", AUD_ERR_FORMAT},
        {"no such bank", good, missing, AUD_ERR_PLUGIN_RESOURCE},
        {"the bank is no instrument bank", good, notABank, AUD_ERR_PLUGIN_RESOURCE},
    };
    for (const Case& c : cases) {
        const Render r = render(c.song, c.bank.empty() ? bankPath : c.bank);
        EXPECT_EQ(r.result, c.expected) << c.what;
    }
    // A bank whose loop runs past its wave plays within the wave.
    Bank looping = testBank();
    // The loop starts inside the wave, but its end, 9000 + 2147483632, is beyond both the wave and
    // the range of a signed 32-bit integer, so limiting the loop must not rest on a sum that
    // overflows.
    looping.waves[0].ws.loopStart = 9000;
    looping.waves[0].ws.loopLength = 0x7FFFFFF0;
    const std::string loopBank = scratchFile("loop.dls");
    save(loopBank, writeDLS(looping));
    const Render looped = render(smf(0, 96, {track({on(0, 60, 127), off(0, 60, 192), endOfTrack(0)})}), loopBank);
    EXPECT_EQ(looped.result, AUD_OK);
    EXPECT_TRUE(sounds(looped, 0.9, C4)) << "past the wave's 10000 frames, in its loop";

    // Every cut of the file: opened or refused, and read to its end if opened.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        // From 14 bytes on either result is accepted; what matters there is that the render
        // returns. The last round uses the whole file.
        const Render r = render(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        if (cut < 14) {
            EXPECT_NE(r.result, AUD_OK) << cut;
        }
    }
    EXPECT_EQ(AUD::CodecMIDI::bankCount(), 0);
}

// Deltas of millions of ticks are measured in one step, not millions; a
// song longer than 32 bits of samples plays as endless.
TEST_F(MidiFixture, HugeDeltasMeasureQuickly)
{
    // 0x0FFFFFFF is the largest value a four-byte delta can hold, 268435455 ticks. Two of them in
    // a row, in two tracks, would take far too long if time were counted tick by tick.
    const Bytes t = track({on(0, 60, 127, 0x0FFFFFFF), off(0, 60, 0x0FFFFFFF), endOfTrack(0)});
    // A text far past the range of the tag's milliseconds.
    const Bytes text = track({tempoEvent(0, 0xFFFFFF), {0x0FFFFFFF, {0xFF, 0x01, 2, 'h', 'i'}}, endOfTrack(0)});
    const std::string path = scratchFile("long.mid");
    save(path, smf(1, 96, {t, t, text}));
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.dlsname = bankPath.c_str();
    AUD::SoundI* sound = nullptr;
    ASSERT_EQ(system.createSound(path.c_str(), 0x40 | 0x8 | 0x80, &info, &sound), AUD_OK);
    unsigned int length = 0;
    ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    // The highest 32-bit value stands for a length that doesn't fit, instead of a wrapped and much
    // too short one.
    EXPECT_EQ(length, 0xFFFFFFFFu);
    AUD_TAG tag {};
    ASSERT_EQ(sound->getTag("Text (Time Ms)", 0, &tag), AUD_OK);
    // At 0xFFFFFF microseconds a quarter the text comes after about 46.9 million seconds. In
    // milliseconds that is over 20 times the largest int, so the tag is held at the maximum and
    // doesn't wrap to a wrong or negative time.
    EXPECT_EQ(*static_cast<int*>(tag.data), std::numeric_limits<int>::max());
    sound->release();
}

}  // namespace
