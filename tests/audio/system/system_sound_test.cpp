// Sounds created through the system: files made here by sox and lame open
// through the registered codecs into samples with their format, length and
// data; refusals and argument checks answer their codes.

#include "system_test_output.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_sample.h"

using namespace AUD;

namespace {

const unsigned int MODE_CREATESAMPLE = 0x100;

// The folder is made on the first call and shared by all later ones, so a name used twice means
// the same file: each tone() call writes play.wav again.
std::string scratch(const std::string& name)
{
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp writes the final name over the Xs, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/aud_sound_testXXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir + "/" + name;
}

// True only for exit status 0. The tool's own messages are thrown away, and a tool that is not
// installed also gives false, since the shell then exits with a nonzero status.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, so the caller checks for that.
std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tone of `seconds` at `rate` in `channels`, as a 16-bit WAV file.
std::string makeWav(const std::string& name, int rate, int channels, const char* seconds)
{
    const std::string path = scratch(name + ".wav");
    // EXPECT is used because ASSERT macros need a function returning void. The gain of -6 dB
    // halves the full-scale sine to a peak of about 32767 * 0.501 = 16400, the figure behind the
    // peak limits in the format test.
    EXPECT_TRUE(run("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + path +
        "' synth " + seconds + " sine 440 gain -6"));
    return path;
}

// Gives each test a system that is created but not initialised. Tests call init() themselves,
// which lets one of them try createSound before it.
class SystemSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        system = handle.address();
    }
    void TearDown() override
    {
        EXPECT_EQ(handle.release(), AUD_OK);
        // Releasing the system must also take it off the global list, or one test's system would
        // still be there for the next.
        EXPECT_TRUE(Global::get()->mSystemHead.isEmpty());
    }
    // Eight channels give the indices 0 to 7, which is where the 7 in the play test comes from.
    // Tests that need a full or an empty channel pool pass 3 or 0.
    void init(int channels = 8)
    {
        ASSERT_EQ(handle.setOutput(2), AUD_OK);  // the silent output
        ASSERT_EQ(handle.init(channels, AUD_INIT_STREAM_FROM_UPDATE, nullptr), AUD_OK);
    }

    System handle;
    // Borrowed from handle for checks on internal state; it must not be used after
    // handle.release().
    SystemI* system = nullptr;
};

// Describes one source tone and what its decoded sample must report. Lengths are in PCM frames, so
// they do not depend on the channel count.
struct FormatCase {
    const char* name;
    const char* extension;
    int type;  // the codec's sound type
    int rate;
    int channels;
    const char* seconds;
    unsigned int minLength, maxLength;  // encoders pad or trim a little
};

TEST_F(SystemSoundTest, EncodedFilesBecomeSamplesWithTheirFormatLengthAndData)
{
    init();
    // Half a second is 22050 / 2 = 11025 frames for the WAV and 22050 for the others. WAV and Ogg
    // must match exactly, while MP3 works in frames of 1152 samples and may be one short or two
    // over, from 20898 to 24354.
    const FormatCase cases[] = {
        {"wav", "wav", 2, 22050, 2, "0.5", 11025, 11025},
        {"mp3", "mp3", 0, 44100, 1, "0.5", 22050 - 1152, 22050 + 2 * 1152},
        {"ogg", "ogg", 0, 44100, 2, "0.5", 22050, 22050},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = makeWav(std::string("src_") + c.name, c.rate, c.channels, c.seconds);
        // Every case starts from a WAV made by sox. The WAV case opens that file itself, and the
        // other two encode it first.
        std::string path = wav;
        if (std::string(c.extension) == "mp3") {
            path = scratch("tone.mp3");
            ASSERT_TRUE(run("lame --silent -b 128 '" + wav + "' '" + path + "'"));
        } else if (std::string(c.extension) == "ogg") {
            path = scratch("tone.ogg");
            ASSERT_TRUE(run("sox -R '" + wav + "' '" + path + "'"));
        }

        SoundI* sound = nullptr;
        ASSERT_EQ(handle.createSound(path.c_str(), MODE_CREATESAMPLE, nullptr, &sound), AUD_OK);
        ASSERT_NE(sound, nullptr);
        int type = -1, format = 0, channels = 0, bits = 0;
        ASSERT_EQ(sound->getFormat(&type, &format, &channels, &bits), AUD_OK);
        EXPECT_EQ(format, 2) << "16-bit PCM";
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(bits, 16);
        // Exact comparison works here because a float holds whole numbers of this size without
        // rounding.
        EXPECT_EQ(sound->pcmFrequency(), static_cast<float>(c.rate));
        unsigned int length = 0;
        ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
        EXPECT_GE(length, c.minLength);
        EXPECT_LE(length, c.maxLength);
        EXPECT_TRUE(sound->mMode & SOUND_SOFTWARE) << "the silent output mixes no voices itself";
        EXPECT_TRUE(sound->mMode & SOUND_LOOP_OFF);
        EXPECT_EQ(sound->mSystem, system->getSoundHost());
        ASSERT_NE(sound->pcmData(), nullptr);

        // The decoded tone is in memory: its peak is near half scale.
        const short* pcm = static_cast<const short*>(sound->pcmData());
        int peak = 0;
        // length counts frames while the data are interleaved, so the stereo WAV has 11025 * 2 =
        // 22050 values to scan.
        for (unsigned int i = 0; i < length * static_cast<unsigned int>(channels); i++)
            peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
        // The source peaks near 16400. The range leaves room for what lossy encoding does to the
        // peak, yet still fails on silence, on full scale or on misread bytes that reach it.
        EXPECT_GT(peak, 12000);
        EXPECT_LT(peak, 20000);

        char name[256] = {};
        ASSERT_EQ(sound->getName(name, sizeof(name)), AUD_OK);
        EXPECT_STREQ(name, path.substr(path.rfind('/') + 1).c_str()) << "no title tag: the file name without folders";
        // Each pass releases its own sound, so the list holds just this one here.
        EXPECT_EQ(system->sounds().next, &sound->mNode) << "linked at the front of the sound list";
        EXPECT_EQ(sound->release(), AUD_OK);
    }
    EXPECT_TRUE(system->sounds().isEmpty());
}

TEST_F(SystemSoundTest, MemoryDataTitleTagAndSoundsLeftAtCloseAreFreed)
{
    init();
    const std::string path = scratch("titled.wav");
    // 0.25 s at 8000 Hz is 2000 mono frames, or 4000 bytes of 16-bit data; the checks below use
    // both numbers.
    ASSERT_TRUE(run("sox -R -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.25 sine 300"));
    const std::vector<char> bytes = readBytes(path);
    ASSERT_FALSE(bytes.empty());

    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    // The pointer handed to createSound is the data itself and carries no size, so the record has
    // to say where the bytes end.
    info.length = static_cast<unsigned int>(bytes.size());
    SoundI* fromMemory = nullptr;
    ASSERT_EQ(handle.createSound(bytes.data(), MODE_CREATESAMPLE | 0x800, &info, &fromMemory), AUD_OK);
    unsigned int length = 0;
    ASSERT_EQ(fromMemory->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(length, 2000u);

    // Used in place: the sample's data are the caller's PCM bytes, a copy's equal.
    SoundI* inPlace = nullptr;
    ASSERT_EQ(handle.createSound(bytes.data(), MODE_CREATESAMPLE | 0x10000000, &info, &inPlace), AUD_OK);
    const char* data = static_cast<const char*>(inPlace->pcmData());
    // Together the two checks prove that all 4000 data bytes lie inside the caller's buffer, so
    // this sound has no copy of its own.
    ASSERT_GE(data, bytes.data());
    ASSERT_LE(data + 4000, bytes.data() + bytes.size());
    EXPECT_EQ(0, std::memcmp(data, fromMemory->pcmData(), 4000));
    // Has to go before the test body ends: bytes is destroyed there, while the system is not
    // closed until TearDown.
    EXPECT_EQ(inPlace->release(), AUD_OK);
    char name[256] = {};
    fromMemory->getName(name, sizeof(name));
    EXPECT_STREQ(name, "(null)") << "memory data have no file name";

    // The tag reader's title names the sound.
    const std::string titled = scratch("titled.mp3");
    // The title differs from the file name, so the name read back shows which of the two was used.
    ASSERT_TRUE(run("lame --silent --id3v2-only --tt Bells '" + path + "' '" + titled + "'"));
    SoundI* fromFile = nullptr;
    ASSERT_EQ(handle.createSound(titled.c_str(), MODE_CREATESAMPLE, nullptr, &fromFile), AUD_OK);
    fromFile->getName(name, sizeof(name));
    EXPECT_STREQ(name, "Bells");
    // Both are left for close to free (the leak check sees them).
}

// Fills with a ramp that goes on across calls.
AUD_RESULT rampRead(void*, void* data, unsigned int length)
{
    // Kept between calls, so data fetched in several pieces still form one ramp, and a lost or
    // repeated piece shows up as a step other than 1.
    static short next = 0;
    short* out = static_cast<short*>(data);
    // length is in bytes, and each sample takes two.
    for (unsigned int i = 0; i < length / 2; i++)
        out[i] = next++;
    return AUD_OK;
}

TEST_F(SystemSoundTest, UserDataComeFromTheCallersReadCallback)
{
    init();
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    // In bytes: 3000 mono samples of two bytes each, which getLength then reports as 3000.
    info.length = 3000 * 2;
    info.numchannels = 1;
    info.defaultfrequency = 11025;
    info.format = 2;
    info.pcmreadcallback = rampRead;
    SoundI* sound = nullptr;
    // No name is needed because the callback supplies the data. Without the 0x400 bit a null name
    // is refused, as the refusal test checks.
    ASSERT_EQ(handle.createSound(nullptr, MODE_CREATESAMPLE | 0x400, &info, &sound), AUD_OK);
    unsigned int length = 0;
    ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(length, 3000u);
    EXPECT_EQ(sound->pcmFrequency(), 11025.0f);
    const short* pcm = static_cast<const short*>(sound->pcmData());
    ASSERT_NE(pcm, nullptr);
    // The difference is cut back to a short, so a ramp that wrapped from 32767 to -32768 would
    // still count as a step of 1.
    for (int i = 1; i < 3000; i++)
        ASSERT_EQ(static_cast<short>(pcm[i] - pcm[i - 1]), 1) << i;

    // Without channels, rate and format the record is refused.
    info.format = 0;
    EXPECT_EQ(handle.createSound(nullptr, MODE_CREATESAMPLE | 0x400, &info, &sound), AUD_ERR_INVALID_PARAM);
}

TEST_F(SystemSoundTest, RefusalsAnswerTheirCodesAndLeaveTheOutNull)
{
    // A marker that is never dereferenced. If the pointer is null after a refused call,
    // createSound must have written it.
    SoundI* sound = reinterpret_cast<SoundI*>(0x1);
    const std::string wav = makeWav("refusal", 8000, 1, "0.1");
    EXPECT_EQ(handle.createSound(wav.c_str(), MODE_CREATESAMPLE, nullptr, &sound), AUD_ERR_UNINITIALIZED);
    init();

    EXPECT_EQ(handle.createSound(nullptr, MODE_CREATESAMPLE, nullptr, &sound), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(handle.createSound(wav.c_str(), MODE_CREATESAMPLE, nullptr, nullptr), AUD_ERR_INVALID_PARAM);
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = 100;
    // The marker is set again because the earlier calls may already have cleared it.
    sound = reinterpret_cast<SoundI*>(0x1);
    EXPECT_EQ(handle.createSound(wav.c_str(), MODE_CREATESAMPLE, &info, &sound), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(sound, nullptr);

    // Text no codec takes: the format error; a missing file: the file's error.
    const std::string text = scratch("notes.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // createSound opens it.
    std::ofstream(text) << std::string(4000, 'x');
    sound = reinterpret_cast<SoundI*>(0x1);
    EXPECT_EQ(handle.createSound(text.c_str(), MODE_CREATESAMPLE, nullptr, &sound), AUD_ERR_FORMAT);
    EXPECT_EQ(sound, nullptr);
    // Only success is ruled out, as the exact code is left to the file layer.
    EXPECT_NE(handle.createSound(scratch("missing.wav").c_str(), MODE_CREATESAMPLE, nullptr, &sound), AUD_OK);
    EXPECT_EQ(sound, nullptr);

    // More channels than the mixer takes in: 77.
    const std::string wide = makeWav("wide", 8000, 8, "0.1");
    EXPECT_EQ(handle.createSound(wide.c_str(), MODE_CREATESAMPLE, nullptr, &sound), AUD_ERR_TOOMANYCHANNELS);
    EXPECT_EQ(sound, nullptr);

    // A network name opens a network file, and mms is one it refuses.
    EXPECT_EQ(handle.createSound("MMS:\\\\127.0.0.1/a.mp3", MODE_CREATESAMPLE, nullptr, &sound), AUD_ERR_UNSUPPORTED);
    // None of the refused calls may leave a half-made sound linked in the system's list.
    EXPECT_TRUE(system->sounds().isEmpty());
}

}  // namespace

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelreal.h"

namespace {

class SystemPlayTest : public SystemSoundTest {
protected:
    // Makes a new sound on each call and returns null if that fails, so callers check it before
    // use. Those not released by a test are left for the system's release in TearDown.
    SoundI* tone()
    {
        const std::string wav = makeWav("play", 8000, 1, "0.2");
        SoundI* sound = nullptr;
        EXPECT_EQ(handle.createSound(wav.c_str(), MODE_CREATESAMPLE, nullptr, &sound), AUD_OK);
        return sound;
    }
    // Turns a public handle into the channel behind it. Null means that the handle no longer
    // validates, which is how the tests recognise a stopped or stolen channel.
    static ChannelI* channelOf(const Channel& channel)
    {
        ChannelI* c = nullptr;
        return ChannelI::validate(channel.handle(), &c) == AUD_OK ? c : nullptr;
    }
};

TEST_F(SystemPlayTest, ASampleStartsOnTheHighestFreeChannelOnASoftwareVoice)
{
    init();
    SoundI* sound = tone();
    ASSERT_NE(sound, nullptr);
    Channel channel;
    // An index of -1 leaves the choice of channel to the system.
    ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
    ChannelI* c = channelOf(channel);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mIndex, 7) << "the highest index is free first";
    ChannelSound* current = nullptr;
    ASSERT_EQ(c->getCurrentSound(&current), AUD_OK);
    EXPECT_EQ(current, sound);
    ASSERT_EQ(c->getNumRealChannels(), 1);
    bool emulated = false;
    ASSERT_EQ(c->getRealChannel(0)->isVirtual(&emulated), AUD_OK);
    EXPECT_FALSE(emulated) << "a software voice is free, so the channel is real";
    bool playing = false;
    ASSERT_EQ(c->isPlaying(&playing), AUD_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(handle.update(), AUD_OK);

    // Releasing the sound stops its channel: the handle no longer answers.
    EXPECT_EQ(sound->release(), AUD_OK);
    EXPECT_EQ(channelOf(channel), nullptr);
}

TEST_F(SystemPlayTest, RefusalsAndStealingTheLeastImportantChannel)
{
    init(3);
    SoundI* sound = tone();
    ASSERT_NE(sound, nullptr);

    // Starts with a made-up handle so that a zero afterwards shows the refusal cleared it.
    Channel channel(0x12345);
    EXPECT_EQ(handle.playSound(-1, nullptr, false, &channel), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel.handle(), 0u);
    // The sound is in fact loaded. The state is forced to reach the not-ready refusal and has to
    // be put back before the plays below.
    sound->setOpenState(AUD_OPENSTATE_LOADING);
    channel = Channel(0x12345);
    EXPECT_EQ(handle.playSound(-1, sound, false, &channel), AUD_ERR_NOTREADY);
    EXPECT_EQ(channel.handle(), 0u);
    sound->setOpenState(AUD_OPENSTATE_READY);
    // Three channels have the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(handle.playSound(3, sound, false, &channel), AUD_ERR_INVALID_PARAM);

    // Three channels busy; the one of lowest importance is taken over.
    const int priorities[] = {10, 200, 10};
    Channel busy[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(handle.playSound(-1, sound, false, &busy[i]), AUD_OK);
        ASSERT_EQ(busy[i].setPriority(priorities[i]), AUD_OK);
    }
    // Read before the steal, because afterwards the old handle no longer leads to a channel.
    const int lowIndex = channelOf(busy[1])->mIndex;
    Channel stolen;
    ASSERT_EQ(handle.playSound(-1, sound, false, &stolen), AUD_OK);
    ASSERT_NE(channelOf(stolen), nullptr);
    EXPECT_EQ(channelOf(stolen)->mIndex, lowIndex);
    EXPECT_EQ(channelOf(busy[1]), nullptr) << "the old handle of a stolen channel is stale";
    EXPECT_NE(channelOf(busy[0]), nullptr);
    EXPECT_NE(channelOf(busy[2]), nullptr);

    // An exclusive sound first stops every channel that plays it.
    sound->mMode |= 0x20000;
    Channel only;
    ASSERT_EQ(handle.playSound(-1, sound, false, &only), AUD_OK);
    EXPECT_NE(channelOf(only), nullptr);
    EXPECT_EQ(channelOf(busy[0]), nullptr);
    EXPECT_EQ(channelOf(busy[2]), nullptr);
    EXPECT_EQ(channelOf(stolen), nullptr);
}

TEST_F(SystemPlayTest, WithoutChannelsThereIsNothingToPlayOn)
{
    // Initialising with no channels succeeds and sounds can still be created; it is playing that
    // fails.
    init(0);
    SoundI* sound = tone();
    ASSERT_NE(sound, nullptr);
    Channel channel(0x12345);
    EXPECT_EQ(handle.playSound(-1, sound, false, &channel), AUD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(channel.handle(), 0u);
}

}  // namespace

#include "audio/system/aud_soundgroupi.h"

namespace {

TEST_F(SystemPlayTest, SoundsJoinTheMasterGroupWhichCannotBeReleased)
{
    init();
    SoundGroupI* master = system->getMasterSoundGroup();
    ASSERT_NE(master, nullptr);
    EXPECT_STREQ(master->mName, "AUD master group");
    EXPECT_EQ(master->mMaxAudible, -1);
    EXPECT_EQ(master->mVolume, 1.0f);
    // The refused release must leave the group in place, which the next line confirms by pointer.
    EXPECT_EQ(master->release(), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->getMasterSoundGroup(), master);

    SoundI* a = tone();
    SoundI* b = tone();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->mSoundGroup, master);

    SoundGroupI* group = nullptr;
    ASSERT_EQ(handle.createSoundGroup("voices", &group), AUD_OK);
    EXPECT_STREQ(group->mName, "voices");
    EXPECT_EQ(system->idleSoundGroups().next, &group->mNode) << "a new group is idle, at the front";
    int count = -1;
    ASSERT_EQ(group->getNumPlaying(&count), AUD_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(a->setSoundGroup(group), AUD_OK);
    ASSERT_EQ(b->setSoundGroup(group), AUD_OK);
    EXPECT_EQ(system->usedSoundGroups().next, &group->mNode) << "a group given sounds is in use";
    // The count is of channels, not sounds: a plays once and b twice, which makes 3.
    Channel c1, c2, c3;
    ASSERT_EQ(handle.playSound(-1, a, false, &c1), AUD_OK);
    ASSERT_EQ(handle.playSound(-1, b, false, &c2), AUD_OK);
    ASSERT_EQ(handle.playSound(-1, b, false, &c3), AUD_OK);
    ASSERT_EQ(group->getNumPlaying(&count), AUD_OK);
    EXPECT_EQ(count, 3);

    // Releasing the group hands its sounds back to the master group without stopping them, so the
    // same three channels are counted there. The group pointer is dead from here on.
    EXPECT_EQ(group->release(), AUD_OK);
    EXPECT_EQ(a->mSoundGroup, master);
    EXPECT_EQ(b->mSoundGroup, master);
    ASSERT_EQ(master->getNumPlaying(&count), AUD_OK);
    EXPECT_EQ(count, 3);
}

TEST_F(SystemPlayTest, AGroupAtItsLimitRefusesMutesOrStealsByBehaviour)
{
    init();
    SoundI* sound = tone();
    ASSERT_NE(sound, nullptr);
    SoundGroupI* group = nullptr;
    ASSERT_EQ(handle.createSoundGroup(nullptr, &group), AUD_OK);
    ASSERT_EQ(sound->setSoundGroup(group), AUD_OK);
    // With a limit of 1 the first play fits, and each later one has to be settled by the behaviour
    // set at that point.
    group->mMaxAudible = 1;

    group->mBehavior = SoundGroupI::BEHAVIOR_FAIL;
    Channel first;
    ASSERT_EQ(handle.playSound(-1, sound, false, &first), AUD_OK);
    // Unlike the refusals that zero the handle, this one must not touch it, so the made-up value
    // has to survive.
    Channel refused(0x777);
    EXPECT_EQ(handle.playSound(-1, sound, false, &refused), AUD_ERR_MAXAUDIBLE);
    EXPECT_EQ(refused.handle(), 0x777u) << "the refusal leaves the handle alone";

    group->mBehavior = SoundGroupI::BEHAVIOR_STEAL_LOWEST;
    // Taken now, since the theft makes the first handle stale.
    const int firstIndex = channelOf(first)->mIndex;
    Channel thief;
    ASSERT_EQ(handle.playSound(-1, sound, false, &thief), AUD_OK);
    ASSERT_NE(channelOf(thief), nullptr);
    EXPECT_EQ(channelOf(thief)->mIndex, firstIndex) << "the group's own channel is taken";
    EXPECT_EQ(channelOf(first), nullptr);

    // The thief still fills the group's single place, so this play is the excess. It gets a
    // channel of its own instead of taking the thief's.
    group->mBehavior = SoundGroupI::BEHAVIOR_MUTE;
    Channel muted;
    ASSERT_EQ(handle.playSound(-1, sound, false, &muted), AUD_OK);
    ChannelI* m = channelOf(muted);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->mIndex, firstIndex);
    EXPECT_EQ(m->getFadeLevel(), 0.0f) << "the excess starts faded out";

    // Releasing the group makes the muted channel audible at once.
    EXPECT_EQ(group->release(), AUD_OK);
    // The sound itself was not released, so m is still playing and can be read.
    EXPECT_EQ(m->getFadeLevel(), 1.0f);
    EXPECT_EQ(sound->mSoundGroup, system->getMasterSoundGroup());
}

}  // namespace
