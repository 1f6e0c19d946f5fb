// What the mixer actually produces: sounds played through the public system
// into an output that records every block it is handed.

#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelpool.h"
#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_soundgroupi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "system_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace AUD;

const double PI = 3.14159265358979323846;
const int RATE = 24000;  // the mixer's rate
// At 24000 Hz a block lasts about 42.7 ms. The fixture's init asserts that the output really got
// this length, because the tests turn updates into frames with it.
const int BLOCK = 1024;  // frames mixed per update
// Joined to the create mode when the first argument of createSound is a file image in memory and
// not a path.
const unsigned int MODE_MEMORY = 0x800;

using Recorder = TestRecorder;

// Starts at phase zero and scales by 32767, so an amplitude of 1.0 still fits a short. The result
// loops without a jump only if frequency x count / rate is a whole number, as with 441 Hz over
// 22050 samples at 22050 Hz.
std::vector<short> sine(double frequency, int rate, int count, double amplitude)
{
    std::vector<short> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        s[i] = static_cast<short>(std::lround(amplitude * 32767.0 * std::sin(2.0 * PI * frequency * i / rate)));
    return s;
}

// One channel of the recording between two times.
std::vector<double> window(const Recorder& r, int channel, double from, double to)
{
    std::vector<double> out;
    // The recording is interleaved stereo, so frame i has its left sample at i * 2 and its right
    // one at i * 2 + 1. A window past the end of the recording is cut short without an error and
    // may come out empty.
    const size_t first = static_cast<size_t>(from * RATE), last = static_cast<size_t>(to * RATE);
    for (size_t i = first; i < last && i * 2 + 1 < r.frames.size(); ++i)
        out.push_back(r.frames[i * 2 + channel] / 32768.0);
    return out;
}

// An empty window gives 0.0, the same as silence, so a silence check needs a recording that
// reaches its window.
double rms(const std::vector<double>& x)
{
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / x.size());
}

// Frequency from rising zero crossings, interpolated between samples.
double frequencyOf(const std::vector<double>& x)
{
    // A negative value marks that no crossing has been found yet; real positions are never below
    // zero.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            // Places the crossing on the straight line between the two samples. With -0.25 at
            // index 10 and 0.75 at index 11 it lies at 10 + 0.25 / 1.0 = 10.25.
            const double at = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // A number of crossings spans one period fewer: three crossings over 100 frames are two
    // periods, so 2 x 24000 / 100 = 480 Hz. Fewer than two crossings give no period and return 0.
    return crossings > 1 ? (crossings - 1) * static_cast<double>(RATE) / (last - first) : 0.0;
}

// The time after which the left channel stays below the level.
double lastSoundAt(const Recorder& r, double level)
{
    // Searches backwards from the last frame. The decrement inside the condition lets the unsigned
    // index reach 0 without wrapping. A recording that never exceeds the level also returns 0.0.
    for (size_t i = r.frames.size() / 2; i-- > 0;)
        if (std::fabs(r.frames[i * 2] / 32768.0) > level)
            return static_cast<double>(i) / RATE;
    return 0.0;
}

std::string scratchDir()
{
    // Created on first use and shared by the tests of this process, so a file name used by two
    // tests is written anew by the second.
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/aud_mix_testXXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir;
}

// Goes through the shell, so callers put paths in single quotes. The output is discarded, and true
// means the command ended with status 0.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The shell's own "command -v" looks the tool up on the path without running it.
bool haveTool(const char* tool)
{
    return run(std::string("command -v ") + tool);
}

// Init is a separate helper and not part of SetUp, so a test can still change settings that must
// be in place before it, such as the number of software channels.
class SystemMixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        system = handle.address();
    }
    void TearDown() override
    {
        // The release is unconditional, so tests of this fixture must not release the handle
        // themselves.
        EXPECT_EQ(handle.release(), AUD_OK);
        EXPECT_TRUE(Global::get()->mSystemHead.isEmpty());
    }
    void init(int channels = 16)
    {
        // The format has to be set before init builds the mixer. It pins the rate that the window
        // and position sums in these tests count in.
        ASSERT_EQ(handle.setSoftwareFormat(RATE, AUD_SOUND_FORMAT_PCM16, 0, 0, 1), AUD_OK);
        ASSERT_EQ(recorder.attach(system), AUD_OK);
        ASSERT_EQ(handle.init(channels, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
        ASSERT_EQ(recorder.blockLength, BLOCK);
    }
    // Returns null when creation fails, so callers check the result. They pass an image that is
    // destroyed right after the call, which suits sample modes that load the data during
    // createSound.
    SoundI* fromMemory(const std::vector<char>& image, unsigned int mode)
    {
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        // A bare pointer carries no size, so the length of the image has to go in here.
        info.length = static_cast<unsigned int>(image.size());
        SoundI* sound = nullptr;
        EXPECT_EQ(handle.createSound(image.data(), mode | MODE_MEMORY, &info, &sound), AUD_OK);
        return sound;
    }
    // Updates (one mixed block each) until the recording is that long.
    void mixFor(double seconds)
    {
        // The argument is a total length, not a further duration, and whole blocks overshoot it:
        // from an empty recording, 0.5 s is 12000 frames and takes 12 updates, or 12288 frames. To
        // mix for longer from where the recording is, callers add recorder.seconds().
        while (recorder.seconds() < seconds)
            ASSERT_EQ(handle.update(), AUD_OK);
    }
    // Returns null once the handle no longer validates, which is how the tests see that a channel
    // has ended and been freed. A pointer obtained earlier should not be kept across updates that
    // may end the sound.
    static ChannelI* channelOf(const Channel& channel)
    {
        ChannelI* c = nullptr;
        return ChannelI::validate(channel.handle(), &c) == AUD_OK ? c : nullptr;
    }
    // Counts the voices of the software output's own pool, so channels of the emulated output are
    // not in it. A result of -1 means the query set nothing.
    int softwareVoicesInUse() const
    {
        int used = -1;
        static_cast<ChannelPool*>(system->getSoftwareOutput()->mChannelPool)->getChannelsUsed(&used);
        return used;
    }
    // Plays a 1 s, 440 Hz sound and checks pitch, level, end and clean-up.
    void expectOneSecondTone(SoundI* sound, double frequencyTolerance, double levelTolerance, double endTolerance)
    {
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
        EXPECT_EQ(softwareVoicesInUse(), 1);
        // Half-way the channel must still exist; mixing on to 1.5 s then leaves half a second in
        // which it has to be silent and freed.
        mixFor(0.5);
        ASSERT_NE(channelOf(channel), nullptr) << "still playing half-way";
        mixFor(1.5);

        for (int side = 0; side < 2; ++side) {
            // The window keeps clear of the start and the end, where ramps and padding would
            // disturb pitch and level. The expected level is 0.5 x 0.7071 = 0.354 peak, and
            // divided by the square root of two that is 0.25 RMS.
            const std::vector<double> middle = window(recorder, side, 0.2, 0.8);
            EXPECT_NEAR(frequencyOf(middle), 440.0, frequencyTolerance) << "channel " << side;
            // Amplitude 0.5, panned to the centre at equal power: 0.5 x sqrt(0.5) peak.
            EXPECT_NEAR(rms(middle), 0.5 * std::sqrt(0.5) / std::sqrt(2.0), levelTolerance) << "channel " << side;
        }
        // The level of 0.01 is about 3% of the tone's peak, low enough to find the last wave and
        // high enough to pass over rounding noise.
        EXPECT_NEAR(lastSoundAt(recorder, 0.01), 1.0, endTolerance) << "ends when the sound does";
        // The -1 start values would show up in the checks below if getCPUUsage left one unset.
        float dsp = -1.0f, stream = -1.0f, geometry = -1.0f, update = -1.0f, total = -1.0f;
        EXPECT_EQ(handle.getCPUUsage(&dsp, &stream, &geometry, &update, &total), AUD_OK);
        EXPECT_GE(dsp, 0.0f);
        EXPECT_EQ(geometry, 0.0f) << "no geometry thread runs";
        EXPECT_FLOAT_EQ(total, dsp + stream + geometry + update);
        EXPECT_LT(rms(window(recorder, 0, 1.2, 1.5)), 1e-4) << "silent afterwards";
        EXPECT_EQ(channelOf(channel), nullptr) << "the finished channel was stopped and freed";
        EXPECT_EQ(softwareVoicesInUse(), 0);
    }

    System handle;
    SystemI* system = nullptr;
    Recorder recorder;
};

TEST_F(SystemMixTest, ASineSamplePlaysAtItsPitchAndLevelAndEndsOnTime)
{
    init();
    // 22050 Hz into a 24000 Hz mix: the voice resamples.
    SoundI* sound =
        fromMemory(testWavImage(sine(440.0, 22050, 22050, 0.5), 22050), SOUND_CREATESAMPLE | SOUND_LOOP_OFF);
    ASSERT_NE(sound, nullptr);
    // The arguments allow 1 Hz, 0.01 of RMS level and 3 ms at the end, which is 72 frames of the
    // mix.
    expectOneSecondTone(sound, 1.0, 0.01, 0.003);
}

TEST_F(SystemMixTest, ALoopingSampleHasNoClickAtItsSeam)
{
    init();
    // 441 Hz at 22050 Hz: 50 samples a period, so one second loops seamlessly.
    SoundI* sound =
        fromMemory(testWavImage(sine(441.0, 22050, 22050, 0.5), 22050), SOUND_CREATESAMPLE | SOUND_LOOP_NORMAL);
    ASSERT_NE(sound, nullptr);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
    // 2.6 s takes the recording over the seams at 1 s and 2 s.
    mixFor(2.6);
    EXPECT_NE(channelOf(channel), nullptr) << "a looping sound plays on";

    // The steepest step a clean 441 Hz sine of this peak can take per output sample.
    const double peak = 0.5 * std::sqrt(0.5);
    // The slope of a sine is greatest at its zero crossing: 0.354 x 2 pi x 441 / 24000 is about
    // 0.0408 per frame. A click at a seam would step further than this plus the 5% allowed below.
    const double steepest = peak * 2.0 * PI * 441.0 / RATE;
    // Starts at 0.05 s so that the rise of the level at the start is not taken for a click.
    const std::vector<double> left = window(recorder, 0, 0.05, 2.55);
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 1; i < left.size(); ++i)
        if (std::fabs(left[i] - left[i - 1]) > worst) {
            // The place of the worst step is kept so that a failure can name its time, which shows
            // whether it lies at a seam.
            worst = std::fabs(left[i] - left[i - 1]);
            worstAt = i;
        }
    EXPECT_LT(worst, steepest * 1.05) << "a jump at " << 0.05 + static_cast<double>(worstAt) / RATE << " s";
    for (double at : {0.5, 1.5, 2.3})
        EXPECT_NEAR(rms(window(recorder, 0, at - 0.1, at + 0.1)), peak / std::sqrt(2.0), 0.005) << at << " s";
}

TEST_F(SystemMixTest, CompressedSamplesPlayThroughCodecUnits)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox is missing (scripts/deps.sh installs it)";
    const std::string dir = scratchDir();
    const std::string adpcm = dir + "/tone_ima.wav";
    // The -R option makes sox repeat the same pseudo-random sequence, so the file is the same on
    // each run. The -n input is empty and synth generates the tone.
    ASSERT_TRUE(run("sox -R -n -r 22050 -c 1 -e ima-adpcm '" + adpcm + "' synth 1 sine 440 vol 0.5"));
    init();
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createSound(adpcm.c_str(), SOUND_CREATECOMPRESSED | SOUND_LOOP_OFF, nullptr, &sound), AUD_OK);
    EXPECT_EQ(sound->pcmFormat(), AUD_SOUND_FORMAT_IMAADPCM) << "kept compressed in memory";
    // The test sets up no pool itself; creating a compressed sound has to do it.
    EXPECT_GT(system->codecPoolCount(2), 0) << "the codec made its pool of units";
    expectOneSecondTone(sound, 1.0, 0.01, 0.01);
}

TEST_F(SystemMixTest, EachUnitDecodesThroughACodecOfItsOwn)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox is missing (scripts/deps.sh installs it)";
    const std::string adpcm = scratchDir() + "/tone_ima.wav";
    ASSERT_TRUE(run("sox -R -n -r 22050 -c 1 -e ima-adpcm '" + adpcm + "' synth 1 sine 440 vol 0.5"));
    init();
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createSound(adpcm.c_str(), SOUND_CREATECOMPRESSED | SOUND_LOOP_OFF, nullptr, &sound), AUD_OK);
    const CodecHost* host = CodecHost_Get();
    ASSERT_TRUE(host && host->codecPoolCodec);
    const int count = system->codecPoolCount(CODEC_POOL_IMAADPCM);
    // With a single unit the check for distinct codecs below would prove nothing.
    ASSERT_GT(count, 1);
    std::vector<Codec*> codecs;
    for (int i = 0; i < count; i++) {
        Codec* codec = host->codecPoolCodec(system, CODEC_POOL_IMAADPCM, i);
        ASSERT_NE(codec, nullptr) << "unit " << i;
        EXPECT_STREQ(codec->mDescription.name, "AUD Wav Codec");
        EXPECT_EQ(codec->mDescription.getwaveformat, &Codec::defaultGetWaveFormat) << "its own format record";
        // Looks for the pointer among the units seen so far, so two units that share a codec fail
        // at the second one.
        EXPECT_EQ(std::count(codecs.begin(), codecs.end(), codec), 0) << "one codec per unit";
        codecs.push_back(codec);
    }
    // The count is one past the last valid index and has to give null.
    EXPECT_EQ(host->codecPoolCodec(system, CODEC_POOL_IMAADPCM, count), nullptr);

    expectOneSecondTone(sound, 1.0, 0.01, 0.01);
    // The unit that played read the whole sample through its codec's file.
    const unsigned int bytes = sound->pcmDataBytes();
    // The codec reads in blocks, so its final position may lie up to one block short of the end.
    // The block size is added to the position below for that reason.
    unsigned int blockBytes = 0, blockFrames = 0;
    ASSERT_TRUE(sound->pcmCodecBlock(&blockBytes, &blockFrames));
    int readers = 0;
    for (Codec* codec : codecs) {
        unsigned int at = 0;
        // A unit that never played has its file at position 0. The tone used one voice, so one
        // codec should have moved.
        if (codec->mState.filehandle && codec->mState.filehandle->tell(&at) == AUD_OK && at > 0) {
            ++readers;
            EXPECT_GE(at + blockBytes, bytes) << "read to the end of the data";
            EXPECT_EQ(codec->mState.waveformat->format, AUD_SOUND_FORMAT_IMAADPCM);
        }
    }
    EXPECT_EQ(readers, 1);
}

TEST_F(SystemMixTest, AnMP3SamplePlaysThroughACodecUnit)
{
    if (!haveTool("sox") || !haveTool("lame"))
        GTEST_SKIP() << "sox or lame is missing (scripts/deps.sh installs both)";
    const std::string dir = scratchDir();
    // The MP3 encoder is given a PCM file, so sox writes the tone as WAV first.
    const std::string wav = dir + "/tone.wav", mp3 = dir + "/tone.mp3";
    ASSERT_TRUE(run("sox -R -n -r 22050 -c 1 -b 16 '" + wav + "' synth 1 sine 440 vol 0.5"));
    ASSERT_TRUE(run("lame --quiet -b 64 '" + wav + "' '" + mp3 + "'"));
    init();
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createSound(mp3.c_str(), SOUND_CREATECOMPRESSED | SOUND_LOOP_OFF, nullptr, &sound), AUD_OK);
    EXPECT_EQ(sound->pcmFormat(), AUD_SOUND_FORMAT_MPEG);
    // The encoder's delay and padding move the end by a few hundredths.
    expectOneSecondTone(sound, 1.5, 0.02, 0.12);
}

TEST_F(SystemMixTest, TheMostAudibleChannelsKeepTheRealVoices)
{
    init(100);
    SoundI* sound =
        fromMemory(testWavImage(sine(300.0, RATE, RATE, 0.5), RATE), SOUND_CREATESAMPLE | SOUND_LOOP_NORMAL);
    ASSERT_NE(sound, nullptr);
    // Quietest first, so the first voices go to the least audible.
    Channel channels[100];
    for (int i = 0; i < 100; ++i) {
        // Starts paused so that the channel cannot sound, or be ranked, at full volume before its
        // own volume is set.
        ASSERT_EQ(handle.playSound(-1, sound, true, &channels[i]), AUD_OK);
        // Volumes run from 0.005 for index 0 to 0.5 for index 99, all different, so the ranking
        // has no ties.
        ASSERT_EQ(channels[i].setVolume(0.005f * (i + 1)), AUD_OK);
        ASSERT_EQ(channels[i].setPaused(false), AUD_OK);
    }
    auto isReal = [&](int i) {
        ChannelI* c = channelOf(channels[i]);
        // Starting at true makes a channel that is gone, or whose query fails, count as not real.
        bool emulated = true;
        return c && c->isVirtual(&emulated) == AUD_OK && !emulated;
    };
    auto realCount = [&] {
        int n = 0;
        for (int i = 0; i < 100; ++i)
            n += isReal(i);
        return n;
    };
    EXPECT_EQ(realCount(), 32) << "the first 32 played took the voices";
    // Voices may change hands over several updates, so the check is made once the mixer has had
    // time to settle.
    for (int update = 0; update < 80; ++update)
        ASSERT_EQ(handle.update(), AUD_OK);
    EXPECT_EQ(realCount(), 32);
    // With 32 voices for 100 channels, the loudest are indexes 68 to 99, the opposite end from
    // those that had the voices at first.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(isReal(i), i >= 68) << "channel of volume rank " << i;

    // One real channel ends: the loudest virtual one takes its voice.
    ASSERT_EQ(channels[99].stop(), AUD_OK);
    ASSERT_EQ(handle.update(), AUD_OK);
    // Index 67, at volume 0.34, is the loudest channel without a voice. The stopped channel no
    // longer validates, so the real ones are now 67 to 98.
    EXPECT_TRUE(isReal(67));
    EXPECT_EQ(realCount(), 32);
}

TEST_F(SystemMixTest, AVirtualChannelKeepsTimeWithTheBlocksMixedNotWithTheWall)
{
    // Updates here come far faster than the blocks they mix play: a virtual
    // voice timed by the wall would hardly move.
    init(40);
    // The sound lasts 4 s and does not loop. Fifty updates mix 51200 frames, about 2.1 s, so no
    // channel ends or wraps before the positions are read.
    SoundI* sound = fromMemory(testWavImage(sine(300.0, RATE, 4 * RATE, 0.5), RATE), SOUND_CREATESAMPLE);
    ASSERT_NE(sound, nullptr);
    Channel channels[33];
    // The first 32 sounds use up the voices, so the last one starts virtual, and its low volume
    // then keeps it from taking one.
    for (Channel& channel : channels)
        ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
    ASSERT_EQ(channels[32].setVolume(0.01f), AUD_OK);
    const int updates = 50;
    for (int update = 0; update < updates; ++update)
        ASSERT_EQ(handle.update(), AUD_OK);
    bool emulated = false;
    ASSERT_NE(channelOf(channels[32]), nullptr);
    ASSERT_EQ(channelOf(channels[32])->isVirtual(&emulated), AUD_OK);
    ASSERT_TRUE(emulated) << "33 sounds, 32 voices: the quiet one is virtual";
    unsigned int real = 0, virtualPosition = 0;
    ASSERT_NE(channelOf(channels[0]), nullptr);
    ASSERT_EQ(channelOf(channels[0])->getPosition(&real, AUD_TIMEUNIT_PCM), AUD_OK);
    ASSERT_EQ(channelOf(channels[32])->getPosition(&virtualPosition, AUD_TIMEUNIT_PCM), AUD_OK);
    // The sound has the mixer's own rate, so a real voice moves exactly one source frame per mixed
    // frame: 50 x 1024 = 51200.
    EXPECT_EQ(real, static_cast<unsigned int>(updates * BLOCK));
    // The first update starts the clock, and whole milliseconds round each step.
    EXPECT_NEAR(static_cast<double>(virtualPosition), real, BLOCK + RATE / 1000);
}

TEST_F(SystemMixTest, MutedSoundGroupMembersFadeToTheirTargets)
{
    init();
    SoundI* sound =
        fromMemory(testWavImage(sine(300.0, RATE, RATE, 0.5), RATE), SOUND_CREATESAMPLE | SOUND_LOOP_NORMAL);
    ASSERT_NE(sound, nullptr);
    SoundGroupI* group = nullptr;
    ASSERT_EQ(handle.createSoundGroup("limited", &group), AUD_OK);
    // One audible member with mute behaviour means that the second sound keeps its channel but
    // plays at a fade level of 0.
    group->mMaxAudible = 1;
    group->mBehavior = SoundGroupI::BEHAVIOR_MUTE;
    // Half a second for a full fade, so a step of 100 ms moves the level by 0.2.
    group->mFadeSpeed = 0.5f;
    ASSERT_EQ(sound->setSoundGroup(group), AUD_OK);

    Channel first, second;
    ASSERT_EQ(handle.playSound(-1, sound, false, &first), AUD_OK);
    ASSERT_EQ(handle.playSound(-1, sound, false, &second), AUD_OK);
    EXPECT_EQ(channelOf(second)->getFadeLevel(), 0.0f) << "beyond the limit it starts silent";
    // Time is passed in by hand because the fade follows the clock of the updates. The first call
    // gives the later steps a time to count from.
    uint64_t now = 1000;
    ASSERT_EQ(system->updateAt(now), AUD_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(system->updateAt(now += 100), AUD_OK);
    EXPECT_FLOAT_EQ(channelOf(first)->getFadeLevel(), 1.0f);
    EXPECT_FLOAT_EQ(channelOf(second)->getFadeLevel(), 0.0f);

    // The first goes: the second fades in over half a second, not at once.
    ASSERT_EQ(first.stop(), AUD_OK);
    ASSERT_EQ(system->updateAt(now += 100), AUD_OK);
    EXPECT_NEAR(channelOf(second)->getFadeLevel(), 0.2f, 1e-4);
    // Together with the step above this is 700 ms, more than the 500 ms the fade needs, so the
    // level also has to stop at 1.0.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(system->updateAt(now += 100), AUD_OK);
    EXPECT_FLOAT_EQ(channelOf(second)->getFadeLevel(), 1.0f);
    // And the mix carries it at full level.
    const size_t frames = recorder.frames.size() / 2;
    std::vector<double> tail;
    // Looks at the last block alone, where the fade is complete; earlier blocks would lower the
    // average.
    for (size_t i = frames - BLOCK; i < frames; ++i)
        tail.push_back(recorder.frames[i * 2] / 32768.0);
    EXPECT_NEAR(rms(tail), 0.5 * std::sqrt(0.5) / std::sqrt(2.0), 0.01);
}

TEST_F(SystemMixTest, StreamsPlayWholeAndInOrder)
{
    if (!haveTool("sox") || !haveTool("lame"))
        GTEST_SKIP() << "sox or lame is missing (scripts/deps.sh installs both)";
    const std::string dir = scratchDir();
    // A rising sweep: a block played twice, lost or out of order shows.
    const std::string source = dir + "/sweep.wav";
    ASSERT_TRUE(run("sox -R -n -r 24000 -c 1 -b 16 '" + source + "' synth 10 sine 100-3000 vol 0.5"));
    // The loop below runs the same checks on all three formats, so the stream code is tested with
    // three different decoders.
    const std::string files[] = {dir + "/sweep.ogg", dir + "/sweep.flac", dir + "/sweep.mp3"};
    ASSERT_TRUE(run("sox -R '" + source + "' '" + files[0] + "'"));
    ASSERT_TRUE(run("sox -R '" + source + "' '" + files[1] + "'"));
    ASSERT_TRUE(run("lame --quiet -b 128 '" + source + "' '" + files[2] + "'"));
    init();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // The same file decoded whole, straight from its codec.
        SoundI* reference = nullptr;
        ASSERT_EQ(handle.createSound(file.c_str(), SOUND_CREATESAMPLE, nullptr, &reference), AUD_OK);
        ASSERT_EQ(reference->pcmFormat(), AUD_SOUND_FORMAT_PCM16);
        // The comparison is with the file's own decode and not with the sweep, so what ogg and mp3
        // lose in encoding does not count as an error.
        const short* expected = static_cast<const short*>(reference->pcmData());
        const unsigned int length = reference->pcmLength();
        // The sweep lasts 10 s. A decode that stopped early would otherwise leave a short
        // reference that the stream might match.
        ASSERT_GT(length, 9u * RATE);

        SoundI* stream = nullptr;
        ASSERT_EQ(handle.createStream(file.c_str(), SOUND_LOOP_OFF, nullptr, &stream), AUD_OK);
        EXPECT_TRUE(stream->isStream());
        // Cleared before playing, so that frame 0 of the recording is frame 0 of the stream and
        // both can be compared by index.
        recorder.frames.clear();
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
        // Goes half a second past the end, so the silence and the freeing of the channel can be
        // checked as well.
        mixFor(static_cast<double>(length) / RATE + 0.5);
        EXPECT_EQ(channelOf(channel), nullptr) << "ended and freed";

        // Centre panning scales the mono source by sqrt(0.5) on each side;
        // the first 64 frames are the level's ramp up from silence.
        double error = 0.0, power = 0.0;
        for (unsigned int i = 64; i < length && i * 2 < recorder.frames.size(); ++i) {
            // Undoes the panning gain to bring the left channel back to the scale of the decoded
            // samples.
            const double heard = recorder.frames[i * 2] / std::sqrt(0.5);
            error += (heard - expected[i]) * (heard - expected[i]);
            power += static_cast<double>(expected[i]) * expected[i];
        }
        // Guards the division below and rules out a silent reference, which would match a silent
        // stream.
        EXPECT_GT(power, 0.0);
        EXPECT_LT(std::sqrt(error / power), 0.001) << "the stream plays what the file holds, in order";
        EXPECT_LT(rms(window(recorder, 0, static_cast<double>(length) / RATE + 0.05, recorder.seconds())), 1e-4)
            << "silent after the end";
        EXPECT_EQ(stream->release(), AUD_OK);
        EXPECT_EQ(reference->release(), AUD_OK);
    }
}

// A mono PCM16 WAV file of samples, written for the codecs to open.
std::string writeWav(const std::string& name, const std::vector<short>& samples, int rate)
{
    const std::string path = scratchDir() + "/" + name;
    const std::vector<char> image = testWavImage(samples, rate);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a codec opens it. An older file of the same name is overwritten.
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    return path;
}

TEST_F(SystemMixTest, ALoopingStreamWrapsWithoutAClickAndKeepsItsPosition)
{
    init();
    // 480 Hz at 24000 Hz: 50 samples a period, one second loops seamlessly;
    // a second is longer than the stream's buffer, so it really refills.
    const std::string path = writeWav("loop.wav", sine(480.0, RATE, RATE, 0.5), RATE);
    SoundI* stream = nullptr;
    ASSERT_EQ(handle.createStream(path.c_str(), SOUND_LOOP_NORMAL, nullptr, &stream), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
    // 3.5 s passes three seams, at 1, 2 and 3 s.
    mixFor(3.5);
    ChannelI* c = channelOf(channel);
    ASSERT_NE(c, nullptr) << "a looping stream plays on";
    unsigned int position = 0;
    ASSERT_EQ(c->getPosition(&position, AUD_TIMEUNIT_PCM), AUD_OK);
    // Without wrapping, the position after 3.5 s would be near 84000; within the loop it has to
    // stay below 24000.
    EXPECT_LT(position, static_cast<unsigned int>(RATE)) << "the heard position wraps with the loop";

    const double peak = 0.5 * std::sqrt(0.5);
    // About 0.0444 per frame at 480 Hz, worked out as for the looping sample. The seam is where a
    // lost or repeated block would exceed it.
    const double steepest = peak * 2.0 * PI * 480.0 / RATE;
    // 0.01 s is 240 frames, enough to leave out the rise of the level at the start.
    const std::vector<double> left = window(recorder, 0, 0.01, 3.4);
    double worst = 0.0;
    for (size_t i = 1; i < left.size(); ++i)
        worst = std::max(worst, std::fabs(left[i] - left[i - 1]));
    EXPECT_LT(worst, steepest * 1.05);
    for (double at : {0.5, 1.5, 2.5, 3.3})
        EXPECT_NEAR(rms(window(recorder, 0, at - 0.1, at + 0.1)), peak / std::sqrt(2.0), 0.005) << at << " s";
    EXPECT_EQ(stream->release(), AUD_OK);
}

TEST_F(SystemMixTest, AStreamSeekPlaysFromTheNewPlace)
{
    init();
    // A level that rises with time tells where in the file the mix is.
    std::vector<short> ramp(static_cast<size_t>(RATE) * 4);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<short>(i * 30000 / ramp.size());
    const std::string path = writeWav("ramp.wav", ramp, RATE);
    SoundI* stream = nullptr;
    ASSERT_EQ(handle.createStream(path.c_str(), SOUND_LOOP_OFF, nullptr, &stream), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
    mixFor(0.5);
    ChannelI* c = channelOf(channel);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->setPosition(3 * RATE, AUD_TIMEUNIT_PCM), AUD_OK);
    // Taken after the seek and before the next update, so it marks the first frame mixed from the
    // new position.
    const size_t seekFrame = recorder.frames.size() / 2;
    mixFor(recorder.seconds() + 0.2);
    // The first block after the seek carries the file from 3 s on.
    for (size_t i = 0; i < 512; ++i) {
        // The panning gain is taken out again. The tolerance of 3 levels corresponds to about 10
        // frames of the ramp, so a seek that lands further off fails.
        const double heard = recorder.frames[(seekFrame + i) * 2] / std::sqrt(0.5);
        ASSERT_NEAR(heard, ramp[3 * RATE + i], 3.0) << "frame " << i << " after the seek";
    }
    // With the 0.2 s above this makes at least 1.2 s, more than the one second of file left after
    // the seek.
    mixFor(recorder.seconds() + 1.0);
    EXPECT_EQ(channelOf(channel), nullptr) << "the last second played out and ended";
    EXPECT_EQ(stream->release(), AUD_OK);
}

TEST_F(SystemMixTest, ALoopingCompressedSampleRepeatsItsLoopByItsCount)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox is missing (scripts/deps.sh installs it)";
    const std::string adpcm = scratchDir() + "/loop_ima.wav";
    // Half a second of tone, then half a second of silence.
    ASSERT_TRUE(run("sox -R -n -r 24000 -c 1 -e ima-adpcm '" + adpcm + "' synth 0.5 sine 440 vol 0.5 pad 0 0.5"));
    init();
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createSound(adpcm.c_str(), SOUND_CREATECOMPRESSED | SOUND_LOOP_NORMAL, nullptr, &sound), AUD_OK);
    ASSERT_EQ(sound->setLoopCount(2), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
    mixFor(3.5);
    // Three passes of the whole second (the first, then two loops) and silence.
    for (int pass = 0; pass < 3; ++pass) {
        // The tone's RMS is about 0.25, so 0.2 separates it from silence. Both windows keep away
        // from the change at half a second, where a small shift would mix tone and gap.
        EXPECT_GT(rms(window(recorder, 0, pass + 0.1, pass + 0.4)), 0.2) << "tone of pass " << pass;
        EXPECT_LT(rms(window(recorder, 0, pass + 0.6, pass + 0.9)), 0.01) << "gap of pass " << pass;
    }
    EXPECT_LT(rms(window(recorder, 0, 3.05, 3.5)), 1e-4) << "done after its loops";
    EXPECT_EQ(channelOf(channel), nullptr);
}

TEST_F(SystemMixTest, AVirtualStreamTakesARealVoiceFromQuieterSounds)
{
    // Has to come before init, which builds the mixer with this many voices.
    ASSERT_EQ(handle.setSoftwareChannels(2), AUD_OK);
    init(8);
    SoundI* quiet =
        fromMemory(testWavImage(sine(300.0, RATE, RATE, 0.5), RATE), SOUND_CREATESAMPLE | SOUND_LOOP_NORMAL);
    ASSERT_NE(quiet, nullptr);
    Channel background[2];
    for (Channel& channel : background) {
        // Paused while the volume is set, so the background is never ranked at full level. These
        // two sounds take both voices, which forces the stream to start virtual.
        ASSERT_EQ(handle.playSound(-1, quiet, true, &channel), AUD_OK);
        ASSERT_EQ(channel.setVolume(0.01f), AUD_OK);
        ASSERT_EQ(channel.setPaused(false), AUD_OK);
    }
    const std::string path = writeWav("music.wav", sine(480.0, RATE, RATE * 3, 0.5), RATE);
    SoundI* music = nullptr;
    ASSERT_EQ(handle.createStream(path.c_str(), SOUND_LOOP_NORMAL, nullptr, &music), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, music, false, &channel), AUD_OK);
    auto isReal = [](const Channel& handleOf) {
        ChannelI* c = nullptr;
        // Starts at true, so a channel that fails to validate is not counted as real.
        bool emulated = true;
        return ChannelI::validate(handleOf.handle(), &c) == AUD_OK && c->isVirtual(&emulated) == AUD_OK && !emulated;
    };
    EXPECT_FALSE(isReal(channel)) << "both voices were taken";
    // A few updates give the mixer time to rank the channels and move the stream to a voice.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(handle.update(), AUD_OK);
    EXPECT_TRUE(isReal(channel)) << "the loudest sound took a voice";
    // One quiet sound has lost its voice and the other keeps the second one, so exactly one of the
    // two is still real.
    EXPECT_EQ(isReal(background[0]) + isReal(background[1]), 1);
    const size_t from = recorder.frames.size() / 2;
    mixFor(recorder.seconds() + 1.0);
    std::vector<double> heard;
    // Skips the first block after the change of voices and measures the settled sound.
    for (size_t i = from + BLOCK; i < recorder.frames.size() / 2; ++i)
        heard.push_back(recorder.frames[i * 2] / 32768.0);
    EXPECT_NEAR(frequencyOf(heard), 480.0, 2.0) << "the stream is what plays";
    EXPECT_NEAR(rms(heard), 0.5 * std::sqrt(0.5) / std::sqrt(2.0), 0.01);
    EXPECT_EQ(music->release(), AUD_OK);
}

TEST(SystemCodecPool, SizesAreBoundedAndABusyPoolRefusesUnits)
{
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    ASSERT_EQ(handle.setOutput(4), AUD_OK);
    ASSERT_EQ(handle.init(8, 0x1, nullptr), AUD_OK);
    SystemI* system = handle.address();
    // 256 units are too many, while the 255 requested further down are accepted, so this pair
    // marks the limit.
    EXPECT_EQ(system->initCodecPool(AUD_DSP_CATEGORY_CODEC_IMAADPCM, 64, 256), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->initCodecPool(3, 64, 4), AUD_ERR_FORMAT);
    // The two refused calls above left no pool behind, so this one still creates it. After that
    // the size is fixed: the same count is accepted and a different one is refused.
    ASSERT_EQ(system->initCodecPool(AUD_DSP_CATEGORY_CODEC_IMAADPCM, 64, 2), AUD_OK);
    EXPECT_EQ(system->initCodecPool(AUD_DSP_CATEGORY_CODEC_IMAADPCM, 64, 2), AUD_OK) << "the same count again";
    EXPECT_EQ(system->initCodecPool(AUD_DSP_CATEGORY_CODEC_IMAADPCM, 64, 3), AUD_ERR_INTERNAL);
    EXPECT_EQ(system->initCodecPool(AUD_DSP_CATEGORY_CODEC_MPEG, 1152, 255), AUD_OK);
    EXPECT_EQ(system->codecPoolCount(1), 255);

    DSPI *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(system->allocateCodecUnit(AUD_SOUND_FORMAT_IMAADPCM, &a), AUD_OK);
    EXPECT_EQ(system->allocateCodecUnit(AUD_SOUND_FORMAT_IMAADPCM, &b), AUD_OK);
    EXPECT_NE(a, b);
    // Both units are taken, so a third request fails and does not wait. The pool's own areAnyFree
    // reports the same error.
    EXPECT_EQ(system->allocateCodecUnit(AUD_SOUND_FORMAT_IMAADPCM, &c), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(system->codecPoolFor(AUD_SOUND_FORMAT_IMAADPCM)->areAnyFree(), AUD_ERR_CHANNEL_ALLOC);
    // PCM needs no decoding, so no pool exists for it, and the error differs from that of a full
    // pool.
    EXPECT_EQ(system->allocateCodecUnit(AUD_SOUND_FORMAT_PCM16, &c), AUD_ERR_FORMAT);
    static_cast<DSPCodec*>(a)->giveBack();
    EXPECT_EQ(system->allocateCodecUnit(AUD_SOUND_FORMAT_IMAADPCM, &c), AUD_OK);
    // The other unit is still held, so the one just given back is the only one that can be handed
    // out.
    EXPECT_EQ(c, a) << "given back, finished and free again";
    EXPECT_EQ(handle.release(), AUD_OK);
}

TEST(SystemCodecPool, APoolNeedsItsCodecRegistered)
{
    // Each case removes the codec behind one kind of pool and shows that the other kind still
    // works. The member pointer fetches the handle of the codec to unregister.
    const struct {
        int kind, block, other;
        int (SystemI::*handleOf)() const;
    } cases[] = {
        {AUD_DSP_CATEGORY_CODEC_MPEG, 1152, AUD_DSP_CATEGORY_CODEC_IMAADPCM, &SystemI::getCodecHandleMPEG},
        {AUD_DSP_CATEGORY_CODEC_IMAADPCM, 64, AUD_DSP_CATEGORY_CODEC_MPEG, &SystemI::getCodecHandleWAV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        System handle;
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        ASSERT_EQ(handle.setOutput(4), AUD_OK);
        ASSERT_EQ(handle.init(8, 0x1, nullptr), AUD_OK);
        SystemI* system = handle.address();
        const int codecHandle = (system->*c.handleOf)();
        ASSERT_GE(codecHandle, 0);
        // Done after init, which registered the codec, and before the first pool of this kind is
        // made, since that is when the codec is looked up.
        ASSERT_EQ(system->getPluginFactory()->unregister(static_cast<unsigned int>(codecHandle)), AUD_OK);
        EXPECT_EQ(system->initCodecPool(c.kind, c.block, 4), AUD_ERR_PLUGIN_MISSING);
        EXPECT_EQ(system->codecPoolCount(c.kind), 0) << "left empty";
        EXPECT_EQ(system->initCodecPool(c.other, c.other == AUD_DSP_CATEGORY_CODEC_MPEG ? 1152 : 64, 4), AUD_OK)
            << "the other codec is still there";
        EXPECT_EQ(system->codecPoolCount(c.other), 4);
        EXPECT_EQ(handle.release(), AUD_OK);
    }
}

TEST(SystemWavWriter, TheHeaderFollowsTheMixFormat)
{
    // The fields after speakerMode are the values expected in the file. Mode 5 means six channels,
    // and for that layout the writer uses the tag 0xFFFE with a 22-byte extension.
    struct Case {
        const char* what;
        int format;
        int speakerMode;
        unsigned int tag;
        unsigned int channels;
        unsigned int bits;
        unsigned int extension;
    };
    const Case cases[] = {
        {"PCM8 stereo", AUD_SOUND_FORMAT_PCM8, 2, 1, 2, 8, 0},
        {"float stereo", AUD_SOUND_FORMAT_PCMFLOAT, 2, 3, 2, 32, 0},
        {"float 5.1", AUD_SOUND_FORMAT_PCMFLOAT, 5, 0xFFFE, 6, 32, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratchDir() + "/format.wav";
        System handle;
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        ASSERT_EQ(handle.setOutput(5), AUD_OK);
        ASSERT_EQ(handle.setSoftwareFormat(RATE, c.format, 0, 0, 1), AUD_OK);
        ASSERT_EQ(handle.setSpeakerMode(c.speakerMode), AUD_OK);
        // The third argument of init carries the output file's path. It takes a pointer to
        // non-const data, hence the cast.
        ASSERT_EQ(handle.init(4, 0x1, const_cast<char*>(path.c_str())), AUD_OK);
        ASSERT_EQ(handle.update(), AUD_OK);
        // The file is read after the release, because the release mixes the last blocks and stops
        // the writer.
        ASSERT_EQ(handle.release(), AUD_OK);

        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The header is 68 bytes: 12 for RIFF and WAVE, 8 and 40 for the format chunk, and 8 for
        // the start of the data chunk. The check also keeps the fixed offsets below inside the
        // buffer.
        ASSERT_GT(b.size(), 68u);
        auto le16 = [&](size_t at) { return static_cast<unsigned int>(b[at] | b[at + 1] << 8); };
        // The format chunk's content begins at byte 20, with the tag, then the channels at 22, the
        // bits at 34, the extension size at 36 and the valid bits at 38.
        EXPECT_EQ(le16(20), c.tag);
        EXPECT_EQ(le16(22), c.channels);
        EXPECT_EQ(le16(34), c.bits);
        EXPECT_EQ(le16(36), c.extension);
        EXPECT_EQ(le16(38), c.extension ? c.bits : 0u);
        const unsigned char floatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        EXPECT_EQ(std::memcmp(&b[44], floatGuid, 16) == 0, c.tag == 0xFFFE);
        // For float 5.1 this is 3 x 1024 x 6 x 4 = 73728 bytes of samples.
        EXPECT_EQ(b.size() - 68, 3u * BLOCK * c.channels * c.bits / 8) << "three blocks: one update, two at release";
        if (c.format == AUD_SOUND_FORMAT_PCM8) {
            // 8-bit WAV samples are unsigned with their midpoint at 128; the wider PCM formats
            // store silence as 0.
            EXPECT_EQ(b[68], 128) << "silence stored unsigned";
        }
    }
}

TEST(SystemWavWriter, TheRealTimeWriterWritesWholeBlocksFromItsThread)
{
    const std::string path = scratchDir() + "/paced.wav";
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    ASSERT_EQ(handle.setOutput(3), AUD_OK);
    ASSERT_EQ(handle.setSoftwareFormat(RATE, AUD_SOUND_FORMAT_PCM16, 0, 0, 1), AUD_OK);
    ASSERT_EQ(handle.init(4, 0x1, const_cast<char*>(path.c_str())), AUD_OK);
    // No update is called, so what is written during the wait comes from the output's own thread.
    // Half a second is about 11 blocks, but one is enough for the check, since a busy machine may
    // run the thread late.
    AUD_OS_Time_Sleep(500);
    ASSERT_EQ(handle.release(), AUD_OK);
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 68u);
    // The top byte is made unsigned before the shift, because shifting it as an int could reach
    // the sign bit.
    const unsigned int data = b[64] | b[65] << 8 | b[66] << 16 | static_cast<unsigned int>(b[67]) << 24;
    // The size stored in the header has to agree with the length of the file once the writer has
    // closed it.
    EXPECT_EQ(b.size(), 68u + data);
    EXPECT_EQ(data % (BLOCK * 4), 0u) << "whole blocks";
    EXPECT_GE(data / (BLOCK * 4), 1u) << "the mixer thread wrote as the clock ran";
}

TEST(SystemThreads, TheStreamThreadAndAPolledMixerPlayAStreamToItsEnd)
{
    // The silent output at the device's pace: its mixer thread pulls blocks
    // while the stream thread refills, as on a machine without a sound card.
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    ASSERT_EQ(handle.setOutput(2), AUD_OK);
    ASSERT_EQ(handle.setSoftwareFormat(RATE, AUD_SOUND_FORMAT_PCM16, 0, 0, 1), AUD_OK);
    // The flags do not ask for streaming from the update, so refills come from the stream thread,
    // as the next line checks.
    ASSERT_EQ(handle.init(8, 0x80, nullptr), AUD_OK);
    EXPECT_TRUE(handle.address()->isStreamThreadRunning());
    const std::string path = writeWav("threaded.wav", sine(440.0, RATE, RATE, 0.5), RATE);
    SoundI* stream = nullptr;
    ASSERT_EQ(handle.createStream(path.c_str(), SOUND_LOOP_OFF, nullptr, &stream), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
    ChannelI* c = nullptr;
    unsigned int position = 0;
    // About 300 ms of a sound that lasts one second, so the channel is still playing when its
    // position is read.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(handle.update(), AUD_OK);
        AUD_OS_Time_Sleep(10);
    }
    ASSERT_EQ(ChannelI::validate(channel.handle(), &c), AUD_OK);
    ASSERT_EQ(c->getPosition(&position, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_GT(position, 0u) << "the heard position moves with the clock";
    // Long after its second the stream has ended and its channel is free.
    for (int i = 0; i < 300 && ChannelI::validate(channel.handle(), &c) == AUD_OK; ++i) {
        // The loop ends after 300 rounds, about 3 s, so a stream that never finishes fails the
        // check below and does not hang the test.
        ASSERT_EQ(handle.update(), AUD_OK);
        AUD_OS_Time_Sleep(10);
    }
    EXPECT_NE(ChannelI::validate(channel.handle(), &c), AUD_OK);
    EXPECT_TRUE(stream->hasStatus(SOUND_STATUS_FINISHED));
    EXPECT_EQ(handle.release(), AUD_OK);
}

// A plain global, because the callback receives the warning text and nothing that could point to a
// test's own counter. The test resets it before it installs the callback.
int s_warnings = 0;
void countWarning(const char*)
{
    ++s_warnings;
}

TEST(SystemFallback, AnUnopenableDeviceFallsBackToNoSoundWithOneWarning)
{
    const char* saved = getenv("SDL_AUDIODRIVER");
    // Copied into a string, because the pointer from getenv may no longer be valid after the
    // setenv below.
    const std::string savedDriver = saved ? saved : "";
    // A driver name that SDL does not know makes opening the device fail on any machine, with or
    // without sound hardware.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    s_warnings = 0;
    Debug_SetWarningCallback(countWarning);
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    // No output was selected, so the system picks the device itself. The failed open must not fail
    // init; it has to end on type 2.
    EXPECT_EQ(handle.init(32, 0x80, nullptr), AUD_OK);
    int type = -1;
    EXPECT_EQ(handle.address()->getOutputType(&type), AUD_OK);
    EXPECT_EQ(type, 2) << "the NoSound output";
    // The updates show that the fallback keeps running and does not repeat its warning.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(handle.update(), AUD_OK);
    EXPECT_EQ(s_warnings, 1);
    EXPECT_EQ(handle.release(), AUD_OK);
    Debug_SetWarningCallback(nullptr);
    setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
}

TEST(SystemWavWriter, TheNonRealTimeWriterRecordsOneBlockPerUpdate)
{
    const std::string path = scratchDir() + "/written.wav";
    System handle;
    ASSERT_EQ(System_Create(&handle), AUD_OK);
    // Type 5 mixes when update is called and not by the clock, so the size of the file can be
    // predicted exactly.
    ASSERT_EQ(handle.setOutput(5), AUD_OK);
    ASSERT_EQ(handle.setSoftwareFormat(RATE, AUD_SOUND_FORMAT_PCM16, 0, 0, 1), AUD_OK);
    ASSERT_EQ(handle.init(8, AUD_INIT_STREAM_FROM_UPDATE, const_cast<char*>(path.c_str())), AUD_OK);
    const std::vector<char> image = testWavImage(sine(440.0, RATE, RATE, 0.5), RATE);
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.length = static_cast<unsigned int>(image.size());
    SoundI* sound = nullptr;
    ASSERT_EQ(handle.createSound(image.data(), SOUND_CREATESAMPLE | MODE_MEMORY, &info, &sound), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(handle.update(), AUD_OK);
    // Release runs two last updates (so pending stops take effect) before
    // it stops the output: twelve blocks in all.
    ASSERT_EQ(handle.release(), AUD_OK);

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A frame is two channels of two bytes, so twelve blocks make 12 x 1024 x 4 = 49152 bytes.
    const unsigned int data = 12u * BLOCK * 4;
    ASSERT_EQ(bytes.size(), 68u + data);
    auto le32 = [&](size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<unsigned int>(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 68 of header less 8 is 60, plus the data.
    EXPECT_EQ(le32(4), data + 60);
    // The format chunk has the long 40-byte form even for plain PCM, which is why the data starts
    // at byte 68 and not at 44.
    EXPECT_EQ(le32(16), 40u);
    EXPECT_EQ(bytes[20] | bytes[21] << 8, 1) << "PCM";
    EXPECT_EQ(bytes[22], 2) << "stereo";
    EXPECT_EQ(le32(24), static_cast<unsigned int>(RATE));
    EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 64), "data");
    EXPECT_EQ(le32(64), data);
    // The ten blocks of the updates carry the tone.
    const size_t tone = 10u * BLOCK * 4;
    double sum = 0.0;
    // Steps through both channels, 20480 samples in all. Ten blocks are 10240 frames of a
    // 24000-frame sound, so the tone fills the whole range and needs no window.
    for (size_t i = 68; i + 1 < 68 + tone; i += 2) {
        // The cast to short restores the sign: bytes FF FF join to 65535, which becomes -1.
        const double v = static_cast<short>(bytes[i] | bytes[i + 1] << 8) / 32768.0;
        sum += v * v;
    }
    EXPECT_NEAR(std::sqrt(sum / (tone / 2)), 0.5 * std::sqrt(0.5) / std::sqrt(2.0), 0.01) << "the tone was written";
}

}  // namespace
