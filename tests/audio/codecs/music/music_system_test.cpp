/*
 * Plays modules through a complete audio system: files are written to a scratch directory, opened
 * by name, and judged by their length, pitch, energy or the state they leave behind. Some tests
 * also open the same kind of song directly through a codec, to step it tick by tick or render it
 * second by second. Output is read back either from a WAV file the system wrote or from a decoded
 * sound's locked memory. Each system is configured before it is initialised, and a test that reads
 * its WAV does so after releasing the system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "../encoder_test_tools.h"
#include "../scratch_files.h"
#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/it_codec.h"
#include "audio/codecs/mod_codec.h"
#include "audio/codecs/s3m_codec.h"
#include "audio/codecs/xm_codec.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "music_test_tools.h"

namespace {

using namespace musictest;

// At this rate a tick at 125 BPM is 44100 × 2.5 / 125 = 882 frames, the figure the length check
// relies on.
const int RATE = 44100;

std::string scratchFile(const std::string& name)
{
    return scratchdir::path(name);
}

void save(const std::string& path, const Bytes& bytes)
{
    codectest::saveBytes(path, bytes);
}

// Returns the 16-bit little-endian samples of a WAV file, left and right interleaved. No chunk is
// parsed: samples are taken to start at byte 68, so this fits one header layout. A missing or
// shorter file gives an empty vector, and an odd last byte is dropped.
std::vector<int16_t> wavSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    for (size_t i = 68; i + 1 < b.size(); i += 2)
        out.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    return out;
}

// Each format's file, handed to the system by name, is taken by its own
// codec from the registry, decoded at its song length and mixed by the
// system into the WAV writer at the note's pitch.
TEST(MusicSystem, CreateSoundPlaysEveryFormatThroughTheRegistry)
{
    struct Case {
        const char* file;
        int channels;
        Bytes bytes;
    };
    Module m = basicSong(1, 4, 64);
    m.speed = 3;
    std::vector<Case> cases;
    Module mod = m;
    mod.patterns[0].at(0, 0) = Cell {49 + 12, 1, -1, 0, 0};
    cases.push_back({"song.mod", 4, writeMOD(mod)});
    // A MOD header has no field for the starting speed, so the song sets speed 3 with an F03 on
    // its first row, and these bytes replace the ones stored just before.
    mod.patterns[0].at(0, 0).effect = 0xF;
    mod.patterns[0].at(0, 0).parameter = 3;
    cases.back().bytes = writeMOD(mod);
    Module s3m = m;
    s3m.patterns[0].at(0, 0) = Cell {49 + 12, 1, -1, 0, 0};
    cases.push_back({"song.s3m", 4, writeS3M(s3m)});
    cases.push_back({"song.xm", 4, writeXM(s3m)});
    Module itm = m;
    // IT numbers its notes an octave higher than the other formats here, so 61 + 12 sounds the
    // same pitch as their 49 + 12.
    itm.patterns[0].at(0, 0) = Cell {61 + 12, 1, -1, 0, 0};
    // The IT codec is expected to report 64 channels even though the module was built with four.
    cases.push_back({"song.it", 64, writeIT(itm)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = scratchFile(c.file), wav = scratchFile(std::string(c.file) + ".wav");
        save(path, c.bytes);
        AUD::System system;
        ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
        ASSERT_EQ(system.setOutput(5), AUD_OK);
        ASSERT_EQ(system.setSoftwareFormat(RATE, 2, 0, 0, 1), AUD_OK);
        // The last argument carries the path of the WAV file to write, so each format gets its own
        // system and its own output.
        ASSERT_EQ(system.init(16, 0, const_cast<char*>(wav.c_str())), AUD_OK);
        AUD::SoundI* sound = nullptr;
        ASSERT_EQ(system.createSound(path.c_str(), 0x100 | 0x40 | 0x1 | 0x4000, nullptr, &sound), AUD_OK);
        int channels = 0;
        ASSERT_EQ(sound->getMusicNumChannels(&channels), AUD_OK);
        unsigned int length = 0;
        ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(length, 64u * 3 * 882) << "64 rows at speed 3";
        AUD::Channel channel;
        ASSERT_EQ(system.playSound(-1, sound, false, &channel), AUD_OK);
        // There is no waiting between updates: these 60 calls alone must produce the more than
        // 40000 values, or 20000 stereo frames, that the checks below need.
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(system.update(), AUD_OK);
        sound->release();
        // Released before the WAV is read, so the writer is done with the file by then.
        ASSERT_EQ(system.release(), AUD_OK);
        const std::vector<int16_t> pcm = wavSamples(wav);
        ASSERT_GT(pcm.size(), 40000u);
        // From the first sounding frame: the mixer starts the sound a block in.
        size_t start = 0;
        while (start < pcm.size() && std::abs(pcm[start]) < 1000)
            ++start;
        // Also guards the copy below, which takes 40000 values from here and would otherwise run
        // past the end.
        ASSERT_LT(start + 40000, pcm.size()) << "the song sounds";
        // Clearing the lowest bit steps back to a left sample, 4097 becoming 4096 for instance;
        // from an odd index the two sides would change places.
        const auto from = pcm.begin() + static_cast<long>(start & ~size_t(1));
        const std::vector<int16_t> body(from, from + 40000);
        // The wave repeats every 32 sample frames, and an octave above 8363 Hz that gives 16726 /
        // 32, or about 522.7 Hz.
        EXPECT_NEAR(crossingRate(body, 0, RATE), 8363.0 * 2 / 32, 6.0);
    }
}

}  // namespace

namespace {

// Reads a whole file. One that cannot be opened gives empty bytes, which then show up as a failed
// open in the caller.
Bytes load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The game's music modules, written by tools/modules, open through the
// registry at the lengths their order lists give and sound throughout.
TEST(MusicSystem, TheGameMusicModulesPlay)
{
    const std::string out = scratchFile("tracks");
    const std::string command = std::string("python3 '") + ZARVO_SOURCE_DIR + "/tools/modules/tracks.py' '" + out + "'";
    // The script writes the modules into the scratch directory. It needs python3 on the path, and
    // any exit status but 0 ends the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const struct {
        const char* file;
        double seconds;
        const AUD_CODEC_DESCRIPTION_EX* description;
    } tracks[] = {{"menu.xm", 40.0, AUD::CodecXM::getDescriptionEx()},
        {"level.it", 64.0, AUD::CodecIT::getDescriptionEx()}, {"danger.mod", 30.72, AUD::CodecMOD::getDescriptionEx()}};
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.file);
        AUD::SoundI* sound = nullptr;
        const std::string path = out + "/data/music/" + t.file;
        ASSERT_EQ(system.createSound(path.c_str(), 0x80 | 0x40 | 0x4000, nullptr, &sound), AUD_OK);
        unsigned int length = 0;
        ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
        int rate = 0;
        // No output format was requested, so the rate has to be asked for before a length in
        // frames can be turned into seconds.
        system.getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NEAR(length / static_cast<double>(rate), t.seconds, 0.1);
        sound->release();

        OpenSong open(t.description, load(path));
        ASSERT_EQ(open.result, AUD_OK);
        // Whole seconds only: the division drops the remainder, so the last check never reaches
        // past the song's end.
        const int seconds = static_cast<int>(open.song->mWaveFormat.lengthpcm / 44100);
        for (int second = 0; second < seconds; ++second) {
            const std::vector<int16_t> pcm = open.render(44100);
            double energy = 0;
            for (int16_t v : pcm)
                energy += double(v) * v;
            // The root mean square is taken for each second on its own, so a silent gap cannot
            // hide behind louder parts. An empty render would give 0 / 0, which also fails the
            // comparison.
            EXPECT_GT(std::sqrt(energy / pcm.size()), 300.0) << "second " << second;
        }
    }
    ASSERT_EQ(system.release(), AUD_OK);
}

// A module from another program with patterns after its end marker: the
// song ends at the 255 and goes back to its first order there instead of
// playing on into what follows.
TEST(MusicSystem, AnS3mSongEndsAtItsEndMarker)
{
    const std::string out = scratchFile("testsongs");
    const std::string command =
        std::string("python3 '") + ZARVO_SOURCE_DIR + "/tools/modules/testsongs.py' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes bytes = load(out + "/ended.s3m");
    // Integer arithmetic gives 918 from 918.75. Over the song's 1536 ticks the lost fractions add
    // up to 1152 samples, more than the one tick of tolerance below, so the codec has to drop the
    // fraction too.
    const unsigned int tick = 44100 * 5 / 2 / 120;  // speed 6, tempo 120
    const unsigned int rows = 4 * 64;  // orders 0 1 0 1
    OpenSong open(AUD::CodecS3M::getDescriptionEx(), bytes);
    ASSERT_EQ(open.result, AUD_OK);
    EXPECT_EQ(open.song->mNumOrders, 4);
    EXPECT_NEAR(double(open.song->mWaveFormat.lengthpcm), double(rows * 6 * tick), tick);
    // Runs exactly the ticks of the four orders, so the song stands on the last tick of order 3
    // and the next tick must take it round.
    for (unsigned int i = 0; i < rows * 6; ++i)
        open.tick();
    EXPECT_EQ(open.song->mOrder, 3);
    open.tick();
    EXPECT_EQ(open.song->mOrder, 0) << "round to the restart order";
    EXPECT_EQ(open.song->mRow, 0);
}

// A system released with songs still open frees them before the sample
// sounds their voices play, whatever the order they were made in.
TEST(MusicSystem, ReleasingTheSystemFreesOpenSongsAndTheirSamples)
{
    Module m = basicSong(1, 4, 16);
    m.patterns[0].at(0, 0) = Cell {61, 1, -1, 0, 0};
    const std::string it = scratchFile("open.it"), xm = scratchFile("open.xm");
    save(it, writeIT(m));
    save(xm, writeXM(m));
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
    AUD::SoundI *stream = nullptr, *sample = nullptr;
    // The two songs are opened in different modes, one before the other, so the release has to
    // cope with both kinds at once.
    ASSERT_EQ(system.createSound(it.c_str(), 0x80 | 0x40, nullptr, &stream), AUD_OK);
    ASSERT_EQ(system.createSound(xm.c_str(), 0x100 | 0x40 | 0x4000, nullptr, &sample), AUD_OK);
    AUD::Channel channel;
    ASSERT_EQ(system.playSound(-1, stream, false, &channel), AUD_OK);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(system.update(), AUD_OK);
    // Neither sound is released first, and that is the point: the system has to free them itself,
    // in an order that leaves no voice pointing at a freed sample.
    EXPECT_EQ(system.release(), AUD_OK);
}

// The song's notes start on the stream's thread while the caller plays
// effects and sets group volumes on its own thread: the song's voices must
// never pass through the caller's groups, or the two threads tear the lists.
TEST(MusicSystem, AStreamedSongsVoicesStayOutOfTheCallersGroups)
{
    Module m = basicSong(1, 8, 64);
    // Speed 1 makes every tick a new row, and at tempo 255 a tick lasts 2.5 / 255 s, just under 10
    // ms. With eight channels that starts some 800 notes a second, which gives the two threads
    // many chances to collide.
    m.speed = 1;
    m.tempo = 255;
    for (int row = 0; row < 64; ++row)
        for (int channel = 0; channel < 8; ++channel) {
            // Notes run from 49 to 72, and neighbouring rows and channels differ, so each row
            // starts new notes on all eight channels.
            m.patterns[0].at(row, channel) = Cell {49 + (row + channel) % 24, 1, -1, 0, 0};
        }
    const std::string it = scratchFile("busy.it");
    save(it, writeIT(m));
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(32, 0, nullptr), AUD_OK);
    AUD::SoundI *song = nullptr, *effect = nullptr;
    ASSERT_EQ(system.createSound(it.c_str(), 0x80 | 0x40 | 0x2, nullptr, &song), AUD_OK);
    ASSERT_EQ(system.createSound(it.c_str(), 0x100 | 0x40 | 0x4000 | 0x2, nullptr, &effect), AUD_OK);
    AUD::ChannelGroup *master = nullptr, *effects = nullptr;
    ASSERT_EQ(system.getMasterChannelGroup(&master), AUD_OK);
    ASSERT_EQ(system.createChannelGroup("effects", &effects), AUD_OK);
    AUD::Channel music;
    ASSERT_EQ(system.playSound(-1, song, false, &music), AUD_OK);
    AUD::Channel played[4];
    for (AUD::Channel& channel : played)
        ASSERT_EQ(system.playSound(-1, effect, false, &channel), AUD_OK);
    // A collision between threads depends on timing, so the loop runs for a fixed time and not for
    // a fixed number of rounds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        // Effects move between the caller's groups as their volumes change.
        ASSERT_EQ(played[i % 4].setChannelGroup(i % 8 < 4 ? effects : master), AUD_OK);
        ASSERT_EQ(master->setVolume(0.5f + (i % 2) * 0.25f), AUD_OK);
        ASSERT_EQ(effects->setVolume(0.25f + (i % 3) * 0.25f), AUD_OK);
        // Updates are kept rare so that nearly all the time goes into changing the groups.
        if (i % 256 == 0) {
            ASSERT_EQ(system.update(), AUD_OK);
        }
    }
    // Both groups' lists are whole, and no voice of the song is in them.
    for (AUD::ChannelGroup* group : {master, effects}) {
        auto* g = static_cast<AUD::ChannelGroupI*>(group);
        int listed = 0;
        // The list is a ring that ends at its own head. The limit of 64, twice the 32 channels the
        // system was given, stops the walk if a broken link never leads back there.
        for (AUD::LinkedListNode* n = g->mChannelHead.next; n != &g->mChannelHead && listed <= 64;
             n = n->next, ++listed) {
            ASSERT_NE(n->owner, nullptr);
            EXPECT_EQ(static_cast<AUD::ChannelI*>(n->owner)->mFlags & AUD::ChannelI::FLAG_MUSIC, 0u);
        }
        // A lost or doubled node would make the walk disagree with the group's own count.
        EXPECT_EQ(listed, g->getNumChannels());
    }
    EXPECT_EQ(system.release(), AUD_OK);
}

}  // namespace

namespace {

// Frames of a song decoded whole by the system (through its codec and the
// embedded effects, whose units only a system can make), both sides summed.
std::vector<float> decodeMono(const Bytes& bytes, const std::string& name, int* rate)
{
    const std::string path = scratchFile(name);
    save(path, bytes);
    AUD::System system;
    std::vector<float> left;
    if (AUD::System_Create(&system) != AUD_OK || system.setOutput(4) != AUD_OK || system.init(8, 0, nullptr) != AUD_OK)
        return left;
    system.getSoftwareFormat(rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    AUD::SoundI* sound = nullptr;
    if (system.createSound(path.c_str(), 0x100 | 0x40 | 0x1 | 0x4000, nullptr, &sound) == AUD_OK) {
        unsigned int bytesLength = 0;
        // Asked for in bytes, since the lock below takes a byte range.
        sound->getLength(&bytesLength, 4);
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        if (sound->lock(0, bytesLength, &p1, &p2, &l1, &l2) == AUD_OK) {
            // The decoded sound holds 32-bit floats, hence the division of the byte count by 4.
            // The lock starts at 0 and spans the whole sound, so the first part is the one that is
            // read.
            const float* f = static_cast<const float*>(p1);
            for (unsigned int i = 0; i + 1 < l1 / 4; i += 2)
                left.push_back(f[i] + f[i + 1]);
            sound->unlock(p1, p2, l1, l2);
        }
        sound->release();
    }
    system.release();
    return left;
}

// Sums the squares of the frames between two times in seconds. The range is cut at the end of the
// data, so a window wholly beyond it gives 0.
double energy(const std::vector<float>& x, double from, double to, int rate)
{
    double sum = 0;
    for (size_t i = static_cast<size_t>(from * rate); i < static_cast<size_t>(to * rate) && i < x.size(); ++i)
        sum += x[i] * x[i];
    return sum;
}

// A 0.1 s blip at row 0; an echo of 500 ms brings it back at 0.5 s.
TEST(MusicSystem, EmbeddedEffectsEchoTheMixOrTheChannelsRoutedToThem)
{
    Module base = basicSong(1, 2, 16);
    base.samples[0].pcm = squareWave(64, 26);  // about 0.1 s at 16726 Hz
    // Without a loop the blip ends by itself: 64 × 26 = 1664 frames at 16726 Hz last 0.0995 s. A
    // looped note would fill the later window and pass for an echo.
    base.samples[0].loopLength = 0;
    base.samples[0].c2speed = 16726;
    const ITEffectDef echo {0, "Echo", {0, 0.5f, 0, 0.25f, 0.25f, 0}, true, false, 0};
    struct Case {
        const char* what;
        std::vector<ITEffectDef> effects;
        std::vector<uint32_t> channelEffects;
        int channel;
        bool echoes;
    };
    ITEffectDef routed = echo;
    routed.wholeMix = false;
    ITEffectDef shortParameters = echo;
    // Five floats are the 20 bytes named in the case below, one parameter fewer than the complete
    // echo.
    shortParameters.parameters.resize(5);
    ITEffectDef bypassed = echo;
    bypassed.bypassed = true;
    // Routing entries count effects from 1, with 0 for none: {1, 0} sends channel 0 to the first
    // effect and leaves channel 1 dry. The same routed effect must therefore echo a note on
    // channel 0 and ignore one on channel 1.
    const Case cases[] = {
        {"no effects", {}, {}, 0, false},
        {"whole-mix echo", {echo}, {}, 0, true},
        {"echo on channel 0, note on channel 0", {routed}, {1, 0}, 0, true},
        {"echo on channel 0, note on channel 1", {routed}, {1, 0}, 1, false},
        {"an echo chunk of 20 parameter bytes makes no unit", {shortParameters}, {}, 0, false},
        {"a bypassed echo", {bypassed}, {}, 0, false},
    };
    for (const Case& c : cases) {
        Module m = base;
        m.effects = c.effects;
        m.channelEffects = c.channelEffects;
        m.patterns[0].at(0, c.channel) = Cell {61, 1, -1, 0, 0};
        int rate = 0;
        const std::vector<float> left = decodeMono(writeIT(m), "echo.it", &rate);
        ASSERT_GT(left.size(), 20000u) << c.what;
        // The first window holds the blip, which ends near 0.1 s, and the second holds its repeat
        // from 0.5 to 0.6 s, each with some margin.
        const double note = energy(left, 0.0, 0.12, rate), later = energy(left, 0.45, 0.65, rate);
        // Keeps the ratios below meaningful: against a silent note, the check for an echo could
        // pass on almost nothing.
        EXPECT_GT(note, 1.0) << c.what;
        if (c.echoes)
            EXPECT_GT(later, note * 0.05) << c.what;
        else
            EXPECT_LT(later, note * 0.001) << c.what;
    }
}

}  // namespace

namespace {

// An XM sample stored as Ogg Vorbis is decoded by the system's Vorbis codec
// and plays at its note's pitch like any other.
TEST(MusicSystem, XmOggVorbisSamplesDecodeThroughTheSystem)
{
    const int rate = 8363 * 2;
    std::vector<int32_t> pcm;
    // One second of a 523.25 Hz sine, used in place of the square wave because a lossy codec keeps
    // a single tone's pitch well.
    for (int i = 0; i < rate; ++i)
        pcm.push_back(static_cast<int32_t>(20000 * std::sin(2 * M_PI * 523.25 * i / rate)));
    Module m = basicSong(1, 2, 16);
    m.samples[0].ogg = codectest::encodeVorbis(1, rate, pcm, {}, 1);
    m.samples[0].loopLength = 0;
    m.samples[0].relativeNote = 12;  // C-4 plays the stream at its own rate
    m.patterns[0].at(0, 0) = Cell {49, 1, -1, 0, 0};
    int outputRate = 0;
    const std::vector<float> mono = decodeMono(writeXM(m), "ogg.xm", &outputRate);
    ASSERT_GT(mono.size(), 20000u);
    std::vector<int16_t> stereo;
    // The first quarter is enough and stays inside the sounding note: 16 rows of 6 ticks at 20 ms
    // last 1.92 s, so it covers about 0.48 s of the one-second sample.
    for (size_t i = 0; i < mono.size() / 4; ++i) {
        // Clamped first, because the sum of both sides may exceed 1 and would overflow the 16-bit
        // value. It is stored twice since the pitch counter expects interleaved stereo.
        const int16_t v = static_cast<int16_t>(std::clamp(mono[i], -1.0f, 1.0f) * 32767);
        stereo.push_back(v);
        stereo.push_back(v);
    }
    // Playing the stream at half its rate would give about 261.6 Hz, so this checks the note
    // mapping as well as the decoding.
    EXPECT_NEAR(crossingRate(stereo, 0, outputRate), 523.25, 3.0);
}

}  // namespace
