// Effects with sound items, played through the real sound layer and audio
// library into the file writer the "-wavout" option selects; the written
// mix is measured frame by frame.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/platform/commandline.h"
#include "engine/scene/eisound.h"
#include "engine/scene/objmusictrack.h"
#include "engine/snd3d/snd3ddrivermodule.h"
#include "engine/snd3d/snd3dprefs.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"
#include "platform/audio/audiosession.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

// Object updates and layer steps both use this length, so frame counts turn into seconds at 60 to
// one.
const float FRAME = 1.0f / 60.0f;

// Each test makes a tone, plays an effect that names it, advances both sides with run() and then
// measures the file through frameLevels(). That last call ends the sound layer, so it has to come
// after the final run().
class SoundItemTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // SDL's dummy driver needs no sound device. It is chosen before the layer is initialized.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        pau::AudioSession::reset();
        snd3dDriverAUD::s_link();
        soundPrefs().enable = true;
        m_wav = m_dir + "/mix.wav";
        m_words = {"test", "-wavout", m_wav};
        // The argument pointers lead straight into the strings of m_words, so that vector must not
        // grow or change while the parsed command line is in use.
        for (std::string& w : m_words)
            m_argv.push_back(&w[0]);
        commandLine().parse(static_cast<int>(m_argv.size()), m_argv.data());
        m_layer = memNew(MEM_SOUND, snd3dSubsystem)();
        ASSERT_EQ(1, m_layer->initialize());
    }

    void TearDown() override
    {
        stopLayer();
        // These are static so that the replacement command line outlives the fixture, whose
        // m_words go away with it.
        static char name[] = "test";
        static char* plain[] = {name};
        commandLine().parse(1, plain);
        snd3dDriverModule::setEntryPoints(nullptr);
        pau::AudioSession::reset();
        SceneTest::TearDown();
    }

    // Can be called twice: frameLevels() stops the layer early, and TearDown() then finds a null
    // pointer and returns.
    void stopLayer()
    {
        if (!m_layer)
            return;
        m_layer->shutdown();
        memDelete(MEM_SOUND, m_layer);
        m_layer = nullptr;
    }

    // A mono 22050 Hz tone made by sox; → its path.
    std::string tone(const std::string& name, const char* seconds)
    {
        // The command needs sox on the path. A failure is only recorded here, and the path is
        // returned all the same, so the checks that follow fail as well.
        const std::string path = m_dir + "/" + name;
        const std::string command =
            "sox -R -n -r 22050 -c 1 -b 16 '" + path + "' synth " + seconds + " sine 440 2>/dev/null";
        EXPECT_EQ(0, std::system(command.c_str()));
        return path;
    }

    // Runs frames of the object and of the sound layer together.
    void run(Object* object, int count)
    {
        // The object goes first, so that what its update starts or changes is in place before the
        // layer steps through the same frame.
        for (int i = 0; i < count; ++i) {
            object->update(FRAME);
            m_layer->step(FRAME);
        }
    }

    // The RMS of the left side of each frame's block in the written mix.
    std::vector<double> frameLevels()
    {
        // The layer is shut down before the file is read, so that the mix is complete. Afterwards
        // m_layer is null and run() can't be used again.
        stopLayer();
        std::ifstream in(m_wav, std::ios::binary);
        const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<double> levels;
        // Samples are read from byte 68 on. A file without that much yields an empty list, which
        // the callers catch by asserting on its size first.
        if (b.size() < 68)
            return levels;
        // The sample rate of a WAV file stands at byte 24, low byte first; three bytes cover rates
        // up to 16 million. At 44100 Hz a frame is 735 samples.
        const size_t rate = b[24] | b[25] << 8 | b[26] << 16;
        const size_t frame = rate / 60;
        // A stereo sample of 16 bits a side takes four bytes, so 735 samples make a block of 2940.
        // An incomplete block at the end is dropped.
        for (size_t at = 68; at + frame * 4 <= b.size(); at += frame * 4) {
            double sum = 0.0;
            for (size_t i = 0; i < frame; ++i) {
                // The cast to short brings the sign back: bytes FF FF join to 65535 and become -1.
                // Dividing by 32768 puts full scale at 1.
                const double left = static_cast<short>(b[at + i * 4] | b[at + i * 4 + 1] << 8) / 32768.0;
                sum += left * left;
            }
            levels.push_back(std::sqrt(sum / frame));
        }
        return levels;
    }

    // Averages the frames from `from` up to but not including `to`, which must be the larger. A
    // range past the end throws through at().
    static double mean(const std::vector<double>& levels, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += levels.at(i);
        return sum / static_cast<double>(to - from);
    }

    // Owned by the fixture, from SetUp() until stopLayer().
    snd3dSubsystem* m_layer = nullptr;

private:
    std::string m_wav;
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
};

// Half a second is 30 frames, so the effect must be there after 20 and gone after 60. The measured
// ranges, 3 to 27 and 36 to 60, keep clear of the start and of the end at frame 30.
TEST_F(SoundItemTest, AnEffectPlaysItsSoundForItsLengthThenEnds)
{
    const std::string wav = tone("beep.wav", "0.5");
    const std::string fx = writeFile("beep.ofx", effect(item("eiSound", "Beep", "File = ~" + wav + "\n")));
    tsTarget target;
    ASSERT_EQ(1, target.playEffect(fx.c_str(), nullptr));
    run(&target, 20);
    EXPECT_EQ(1, target.isEffectPlaying(fx.c_str(), 0));
    run(&target, 40);
    EXPECT_EQ(0, target.isEffectPlaying(fx.c_str(), 1)) << "the effect outlived its sound";

    const std::vector<double> levels = frameLevels();
    ASSERT_GE(levels.size(), 60u);
    // A full-scale tone panned to the middle: about 0.35 on each side.
    EXPECT_GT(mean(levels, 3, 27), 0.3);
    EXPECT_LT(mean(levels, 36, 60), 0.01) << "sound after its end";
}

// Each row plays the same tone through one target and compares the level
// with the item's own.
TEST_F(SoundItemTest, TheTargetsSoundVolScalesTheItemsVolumeAndIsFollowed)
{
    const std::string wav = tone("hum.wav", "2");
    const std::string fx =
        writeFile("hum.ofx", effect(item("eiSound", "Hum", "File = ~" + wav + "\nVolume = [ 0.8, 0.8 ]\n")));
    objMusicTrack track;
    const objProperty* soundVol = objType::findProperty(track.getType(), "SoundVol");
    ASSERT_NE(nullptr, soundVol);
    EXPECT_NE(0u, soundVol->flags & objProperty::TRANSIENT);
    objValue half;
    half.f = 0.5f;
    // Setting the value through the property, by the name SoundVol, takes the same route as other
    // property writes instead of touching a member directly.
    ASSERT_EQ(1, objType::s_setValue(soundVol, &track, &half));
    ASSERT_EQ(1, track.playEffect(fx.c_str(), nullptr));
    run(&track, 30);
    objValue full;
    full.f = 1.0f;
    ASSERT_EQ(1, objType::s_setValue(soundVol, &track, &full));
    run(&track, 30);

    const std::vector<double> levels = frameLevels();
    ASSERT_GE(levels.size(), 60u);
    // The volume changes at frame 30, and both ranges leave a few frames around it out. With the
    // item at 0.8 the loud part should come to about 0.28 and the quiet one to half of that.
    const double quiet = mean(levels, 5, 28), loud = mean(levels, 35, 58);
    EXPECT_NEAR(quiet / loud, 0.5, 0.05) << quiet << " against " << loud;
    EXPECT_NEAR(loud, 0.8 * 0.35, 0.05);
}

// The 2 s tone meets its seam at frame 120 and is let go at frame 150. A fade of 60 frames then
// ends near frame 210, so the effect is still there at 180 and gone at 225.
TEST_F(SoundItemTest, MusicLoopsUntilLetGoThenFadesOutOverASecond)
{
    const std::string wav = tone("loop.wav", "2");
    const std::string fx = writeFile(
        "music.ofx", effect(item("eiSound", "Track", "File = ~" + wav + "\nHandleGroup = \"music\"\nLoop = true\n")));
    objMusicTrack track;
    ASSERT_EQ(1, track.playEffect(fx.c_str(), "Music"));
    run(&track, 150);  // half a second into the second time round
    EXPECT_EQ(1, track.isEffectPlaying(fx.c_str(), 0));
    track.stopEffectTag("Music", 0);
    run(&track, 30);
    EXPECT_EQ(1, track.isEffectPlaying(fx.c_str(), 1)) << "cut instead of faded";
    run(&track, 45);
    EXPECT_EQ(0, track.isEffectPlaying(fx.c_str(), 1)) << "still playing after its fade";

    const std::vector<double> levels = frameLevels();
    ASSERT_GE(levels.size(), 225u);
    // Round the seam at frame 120 the tone plays on.
    EXPECT_GT(mean(levels, 110, 118), 0.3);
    EXPECT_GT(mean(levels, 124, 148), 0.3);
    // Centred on frame 180, 30 frames into the fade, where a level of 0.35 should have dropped to
    // about 0.18.
    const double halfway = mean(levels, 176, 184);
    EXPECT_LT(halfway, 0.25) << "no fade";
    EXPECT_GT(halfway, 0.1) << "cut at once";
    EXPECT_LT(mean(levels, 215, 225), 0.01);
}

// The second target starts two frames after the first, well inside the 5 s delay. It gets 41
// updates in all, about 0.68 s, which outlasts the 0.5 s tone.
TEST_F(SoundItemTest, ARepeatWithinTheDelayStaysSilentButLastsAsLong)
{
    const std::string wav = tone("tick.wav", "0.5");
    const std::string fx =
        writeFile("tick.ofx", effect(item("eiSound", "Tick", "File = ~" + wav + "\nRepeatDelay = 5.0\n")));
    tsTarget first, second;
    ASSERT_EQ(1, first.playEffect(fx.c_str(), nullptr));
    run(&first, 2);
    ASSERT_EQ(1, second.playEffect(fx.c_str(), nullptr));
    // Updates the second target alone, without a layer step, so the mix doesn't advance.
    second.update(FRAME);
    // Both still run while the first one's sound plays.
    run(&first, 10);
    EXPECT_EQ(1, second.isEffectPlaying(fx.c_str(), 0));
    for (int i = 0; i < 40; ++i) {
        first.update(FRAME);
        second.update(FRAME);
        m_layer->step(FRAME);
    }
    EXPECT_EQ(0, second.isEffectPlaying(fx.c_str(), 1));
    // One tone, not two on top of each other.
    const std::vector<double> levels = frameLevels();
    ASSERT_GE(levels.size(), 20u);
    EXPECT_LT(mean(levels, 4, 20), 0.6);
}

}  // namespace
