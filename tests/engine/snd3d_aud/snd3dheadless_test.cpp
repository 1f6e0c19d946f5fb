// The sound layer on a machine without a usable sound card: it falls back
// to the silent output with one warning, or writes the mix to the file the
// command line names.

#include "engine/platform/commandline.h"
#include "engine/snd3d_aud/snd3dchannelaud.h"

#include "tests/engine/snd3d_aud/snd3daudfixture.h"
#include <cmath>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// RMS of the left channel of a stereo PCM16 WAV file's bytes from `from`
// to `to` seconds.
double leftLevel(const std::vector<unsigned char>& bytes, double from, double to)
{
    const size_t rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16;
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = static_cast<size_t>(from * rate); i < static_cast<size_t>(to * rate); ++i) {
        const size_t at = 68 + i * 4;
        if (at + 1 >= bytes.size())
            break;
        const double left = static_cast<short>(bytes[at] | bytes[at + 1] << 8) / 32768.0;
        sum += left * left;
        ++count;
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// The process's command line for one test, put back afterwards.
class CommandLineScope {
public:
    explicit CommandLineScope(std::vector<std::string> words) : m_words(std::move(words))
    {
        for (std::string& w : m_words)
            m_argv.push_back(&w[0]);
        commandLine().parse(static_cast<int>(m_argv.size()), m_argv.data());
    }
    ~CommandLineScope()
    {
        static char name[] = "test";
        static char* plain[] = {name};
        commandLine().parse(1, plain);
    }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
};

}  // namespace

TEST_F(snd3dAudFixture, AMissingSoundCardGivesOneWarningAndNoErrorsPerFrame)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_EQ(1, start());
    for (int frame = 0; frame < 120; ++frame)
        EXPECT_EQ(1, layer->step(1.0f / 60.0f));
    EXPECT_EQ(1, count(log.plain, "using the NoSound output")) << log.plain;
    EXPECT_EQ(0, count(log.plain, "[ Error ]")) << log.plain;
}

TEST_F(snd3dAudFixture, WavoutWritesWhatTheFramesMixed)
{
    const std::string path = world.path("mix.wav");
    CommandLineScope line({"zarvo2", "-wavout", path});
    ASSERT_EQ(1, start());
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_EQ(1, layer->step(1.0f / 60.0f));
    // The shut-down's frames pass (almost) no time: they must not lengthen the file.
    for (int frame = 0; frame < 600; ++frame)
        EXPECT_EQ(1, layer->step(frame % 2 ? 0.0f : 1e-6f));
    // A long frame carries its whole time.
    EXPECT_EQ(1, layer->step(2.0f / 60.0f));
    stop();

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 68u);
    EXPECT_EQ("RIFF", std::string(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ("data", std::string(bytes.begin() + 60, bytes.begin() + 64));
    const unsigned int data = bytes[64] | bytes[65] << 8 | bytes[66] << 16 | static_cast<unsigned int>(bytes[67]) << 24;
    const unsigned int rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | static_cast<unsigned int>(bytes[27]) << 24;
    EXPECT_EQ(bytes.size(), 68u + data);
    // Stereo PCM16: exactly the 12 sixtieths of a second the frames played.
    EXPECT_EQ(data, 12u * (rate / 60u) * 4u);
    EXPECT_EQ(0, count(log.plain, "[ Error ]")) << log.plain;
}

// A fixed step runs the game's clock by the frames, whatever the wall's
// says: a sound ends after the frames that play it, however long they took.
TEST_F(snd3dAudFixture, UnderAFixedStepASoundEndsByTheFramesNotTheWall)
{
    CommandLineScope line({"zarvo2", "-fixedstep"});
    ASSERT_EQ(1, start());
    EXPECT_TRUE(logged("none, mixed by the frames")) << log.plain;
    const int32_t id = wavFile("blip.wav", "0.2");
    ASSERT_NE(-1, id);
    snd3dChannel* channel = snd3dSubsystem::createChannel(id, snd3dSubsystem::s_groupEffects);
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(1, channel->play());
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_EQ(1, layer->step(1.0f / 60.0f));
        // Twice the sound's length on the wall in all, a device would be done.
        std::this_thread::sleep_for(std::chrono::milliseconds(70));
    }
    EXPECT_FALSE(channel->isFinished()) << "half of it played";
    for (int frame = 0; frame < 30 && !channel->isFinished(); ++frame)
        ASSERT_EQ(1, layer->step(1.0f / 60.0f));
    EXPECT_TRUE(channel->isFinished());
    snd3dSubsystem::deleteChannel(channel);
    EXPECT_EQ(0, count(log.plain, "[ Error ]")) << log.plain;
}

TEST_F(snd3dAudFixture, WavoutCarriesStreamedMusicAtFullLevel)
{
    const std::string path = world.path("music.wav");
    CommandLineScope line({"zarvo2", "-wavout", path});
    ASSERT_EQ(1, start());
    // Three seconds of tone: over 64 KB, so the layer streams it.
    const int32_t id = wavFile("music_track.wav", "3");
    ASSERT_NE(-1, id);
    snd3dChannelAUD* channel =
        static_cast<snd3dChannelAUD*>(snd3dSubsystem::createChannel(id, snd3dSubsystem::s_groupMusic));
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(1, channel->play());
    for (int frame = 0; frame < 40; ++frame)
        EXPECT_EQ(1, layer->step(1.0f / 60.0f));
    snd3dSubsystem::deleteChannel(channel);
    stop();

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frame = (bytes[24] | bytes[25] << 8 | bytes[26] << 16) / 60u;
    ASSERT_EQ(bytes.size(), 68u + 40u * frame * 4u) << "forty frames, forty blocks";
    // Every block mixed while the channel played carries the tone (a
    // full-scale sine, panned to the centre: an RMS of about 0.5 on each
    // side); the last two, mixed by the shut-down after the delete, do not.
    for (size_t block = 0; block < 38; ++block) {
        double sum = 0.0;
        for (size_t i = 0; i < frame; ++i) {
            const size_t at = 68 + (block * frame + i) * 4;
            const double left = static_cast<short>(bytes[at] | bytes[at + 1] << 8) / 32768.0;
            sum += left * left;
        }
        EXPECT_GT(std::sqrt(sum / frame), 0.3) << "block " << block;
    }
    EXPECT_EQ(0, count(log.plain, "[ Error ]")) << log.plain;
}

// A room from the environments file makes short sounds ring on; a group's
// lowpass muffles what plays in it.
TEST_F(snd3dAudFixture, RoomsRingOnAndGroupFiltersMuffle)
{
    std::filesystem::create_directories(world.path("data/sound"));
    ASSERT_TRUE(world.write("data/sound/environments.gvf",
        "hall\n{\n\tRoom = 0\n\tDecayTime = 2.0\n\tDecayHFRatio = 1.0\n\tReverb = 0\n}\n"));
    const std::string path = world.path("rooms.wav");
    CommandLineScope line({"zarvo2", "-wavout", path});
    ASSERT_EQ(1, start());
    const int32_t id = wavFile("blip.wav", "0.2");
    ASSERT_NE(-1, id);
    const auto playSecond = [&] {
        snd3dChannel* channel = snd3dSubsystem::createChannel(id, snd3dSubsystem::s_groupEffects);
        ASSERT_NE(nullptr, channel);
        ASSERT_EQ(1, channel->play());
        snd3dSubsystem::playAndRelease(channel);
        for (int frame = 0; frame < 60; ++frame)
            ASSERT_EQ(1, layer->step(1.0f / 60.0f));
    };
    playSecond();  // dry
    ASSERT_EQ(1, driver()->setEnvironment("data/levels/maps/hall"));
    playSecond();  // in the hall
    ASSERT_EQ(1, driver()->setEnvironment(nullptr));
    ASSERT_EQ(1, driver()->setGroupLowpass(snd3dSubsystem::s_groupEffects, 100.0f));
    playSecond();  // muffled
    stop();

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 68u);
    // From `from` to `to` seconds after the start of second `n`.
    const auto level = [&](int n, double from, double to) { return leftLevel(bytes, n + from, n + to); };
    const double body = level(0, 0.05, 0.15);
    EXPECT_GT(body, 0.1);
    EXPECT_LT(level(0, 0.4, 0.9), 1e-3) << "dry, the blip ends with itself";
    EXPECT_GT(level(1, 0.4, 0.9), 0.01) << "in the hall it rings on";
    EXPECT_LT(20.0 * std::log10(level(2, 0.05, 0.15) / body), -15.0) << "the lowpass takes the 440 Hz tone down";
    EXPECT_EQ(0, count(log.plain, "[ Error ]")) << log.plain;
}

// The pause screen's muffle: the sound layer's group lowpass on the music
// group takes a high tone down, and 0 gives the music back as it was.
TEST_F(snd3dAudFixture, MusicLowpassMufflesAndComesOff)
{
    const std::string path = world.path("muffle.wav");
    CommandLineScope line({"zarvo2", "-wavout", path});
    ASSERT_EQ(1, start());
    const int32_t id = wavFile("music_high.wav", "4", 0, "3000");
    ASSERT_NE(-1, id);
    snd3dChannel* channel = snd3dSubsystem::createChannel(id, snd3dSubsystem::s_groupMusic);
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(1, channel->play());
    const auto playSecond = [&] {
        for (int frame = 0; frame < 60; ++frame)
            ASSERT_EQ(1, layer->step(1.0f / 60.0f));
    };
    playSecond();  // as written
    snd3dSubsystem::setGroupLowpass(snd3dSubsystem::s_groupMusic, 600.0f);
    playSecond();  // paused
    snd3dSubsystem::setGroupLowpass(snd3dSubsystem::s_groupMusic, 0.0f);
    playSecond();  // back in play
    snd3dSubsystem::deleteChannel(channel);
    stop();

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 68u);
    const auto level = [&](int second) { return leftLevel(bytes, second + 0.3, second + 0.9); };
    const double open = level(0);
    EXPECT_GT(open, 0.1);
    EXPECT_LT(20.0 * std::log10(level(1) / open), -15.0) << "600 Hz muffles the 3 kHz tone";
    EXPECT_NEAR(20.0 * std::log10(level(2) / open), 0.0, 1.0) << "and comes off whole";
    EXPECT_EQ(0, count(log.plain, "[ Error ]")) << log.plain;
}
