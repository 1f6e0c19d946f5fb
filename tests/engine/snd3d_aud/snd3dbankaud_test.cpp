// A sound named by a path inside a bank ("sounds/sfx.sbk/shoot") plays that
// entry of the bank: the bank opens once, its short entries as samples, and
// closes when the last sound naming it goes; a long entry streams.

#include <cmath>
#include <fstream>

#include "audio/sound/aud_soundi.h"
#include "engine/snd3d_aud/snd3dbankaud.h"
#include "engine/snd3d_aud/snd3dchannelaud.h"
#include "engine/snd3d_aud/snd3dsoundaud.h"
#include "tests/engine/snd3d_aud/snd3daudfixture.h"
#include "tools/sbk/bank/sbk_bank.h"

namespace {

// Mono sine at 22050 frames a second with a peak of 8000, well inside 16 bits. At 880 Hz, 2205
// frames are 0.1 s, or 88 full waves. The entries get different pitches so that a mix-up shows
// when samples are compared.
std::vector<int16_t> tone(size_t frames, double hz)
{
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i)
        pcm[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * hz * double(i) / 22050.0)));
    return pcm;
}

// Stores the samples as little-endian 16-bit bytes: -2 is 0xFFFE and goes in as FE, then FF. The
// data is mono, so the sample count equals the size of pcm.
sbk::Sound entry(const char* name, const std::vector<int16_t>& pcm)
{
    sbk::Sound s;
    s.name = name;
    s.rate = 22050;
    s.samples = static_cast<uint32_t>(pcm.size());
    for (int16_t v : pcm) {
        s.data.push_back(static_cast<uint8_t>(v & 0xFF));
        s.data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return s;
}

// The whole sample of a loaded sound.
std::vector<int16_t> samplesOf(AUD::SoundI* sound)
{
    // Length is asked for in bytes, because lock() takes bytes; the copy below halves it to count
    // 16-bit samples.
    unsigned int length = 0;
    EXPECT_EQ(AUD_OK, sound->getLength(&length, AUD_TIMEUNIT_PCMBYTES));
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    if (sound->lock(0, length, &p1, &p2, &l1, &l2) != AUD_OK)
        return {};
    const auto* s = static_cast<const int16_t*>(p1);
    // Copies the first piece alone. If the lock were split in two, the result would be too short
    // and the caller's comparison would fail. The copy has to be made before unlock().
    std::vector<int16_t> out(s, s + l1 / 2);
    sound->unlock(p1, p2, l1, l2);
    return out;
}

}  // namespace

// Puts a bank of two short entries and a long one on disk before each test, in the folder the
// layer reads from. The tests call start() themselves.
class snd3dBankAudTest : public snd3dAudFixture {
protected:
    void SetUp() override
    {
        snd3dAudFixture::SetUp();
        shoot = tone(2205, 880);
        hit = tone(3000, 220);
        // Longer than a file the layer would stream.
        const std::vector<int16_t> rolling = tone(40000, 110);
        // 'shoot' sits second in the bank, so it is found by name and not by being first. The long
        // entry has 40000 frames of 2 bytes, 80000 bytes in all, against 4410 and 6000 for the
        // short ones.
        const sbk::Bytes bank =
            sbk::writeSbk5({entry("hit", hit), entry("shoot", shoot), entry("rolling", rolling)}, sbk::Options());
        std::filesystem::create_directories(world.path("sounds"));
        std::ofstream(world.path("sounds/sfx.sbk"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    }

    // Registers the path whether or not such an entry exists, and gives null when the layer cannot
    // make the channel. Callers check for null before use and delete what they get.
    snd3dChannelAUD* channel(const char* path)
    {
        int id = -1;
        File::registerPath(path, &id);
        return static_cast<snd3dChannelAUD*>(snd3dSubsystem::createChannel(id, snd3dSubsystem::s_groupEffects));
    }

    std::vector<int16_t> shoot, hit;
};

TEST_F(snd3dBankAudTest, AGameSoundResolvesToItsBankEntry)
{
    ASSERT_EQ(1, start());
    snd3dChannelAUD* a = channel("sounds/sfx.sbk/shoot");
    ASSERT_NE(nullptr, a) << log.plain;
    // The entry was written as 'hit': the lookup ignores case, and the name read back below is the
    // bank's own spelling.
    snd3dChannelAUD* b = channel("sounds/sfx.sbk/Hit");
    ASSERT_NE(nullptr, b) << log.plain;
    EXPECT_EQ(1, snd3dBankAUD::openCount()) << "one bank for both entries";
    EXPECT_TRUE(logged("Sound bank 'sounds/sfx.sbk': 3 sounds")) << log.plain;

    const struct {
        snd3dChannelAUD* channel;
        const char* name;
        const std::vector<int16_t>& pcm;
    } cases[] = {{a, "shoot", shoot}, {b, "hit", hit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sound = static_cast<snd3dSoundAUD*>(c.channel->sound());
        ASSERT_NE(nullptr, sound);
        EXPECT_TRUE(sound->fromBank());
        EXPECT_FALSE(sound->streamed());
        char name[64] = {};
        ASSERT_EQ(AUD_OK, sound->sound()->getName(name, sizeof(name)));
        EXPECT_STREQ(c.name, name);
        // Whole vectors are compared, so a wrong length fails as well as a wrong sample.
        EXPECT_EQ(c.pcm, samplesOf(sound->sound())) << "the entry, sample for sample";
        // Expected lengths are 2205 / 22050 = 0.1 s and 3000 / 22050 = about 0.136 s.
        EXPECT_NEAR(double(c.pcm.size()) / 22050.0, c.channel->getLength(), 1e-3);
        EXPECT_EQ(1, c.channel->play());
        EXPECT_EQ(0, c.channel->isFinished());
    }
    EXPECT_FALSE(logged("[ Error ]")) << log.plain;
    // Both channels go before stop(), so that no sound still has a reference when the layer shuts
    // down and the bank can close.
    snd3dSubsystem::deleteChannel(a);
    snd3dSubsystem::deleteChannel(b);
    stop();
    EXPECT_EQ(0, snd3dBankAUD::openCount());
}

TEST_F(snd3dBankAudTest, ALongEntryPlaysOnOneChannelAtATimeAsAStreamedFileDid)
{
    ASSERT_EQ(1, start());
    // Two channels on one path share a single sound object, which is what makes the limit to one
    // channel apply across them.
    snd3dChannelAUD* first = channel("sounds/sfx.sbk/rolling");
    snd3dChannelAUD* second = channel("sounds/sfx.sbk/rolling");
    snd3dChannelAUD* shotA = channel("sounds/sfx.sbk/shoot");
    snd3dChannelAUD* shotB = channel("sounds/sfx.sbk/shoot");
    ASSERT_TRUE(first && second && shotA && shotB) << log.plain;
    EXPECT_TRUE(static_cast<snd3dSoundAUD*>(first->sound())->singleChannel());
    EXPECT_FALSE(static_cast<snd3dSoundAUD*>(shotA->sound())->singleChannel());

    EXPECT_EQ(1, first->play());
    EXPECT_EQ(1, second->play());
    // Starting second must have ended first; the short entry below is played twice in the same way
    // and keeps both.
    EXPECT_EQ(1, first->isFinished()) << "a re-started loop would pile up on the one before";
    EXPECT_EQ(0, second->isFinished());
    EXPECT_EQ(1, shotA->play());
    EXPECT_EQ(1, shotB->play());
    EXPECT_EQ(0, shotA->isFinished()) << "short entries overlap";
    EXPECT_EQ(0, shotB->isFinished());
    for (snd3dChannelAUD* c : {first, second, shotA, shotB})
        snd3dSubsystem::deleteChannel(c);
    stop();
}

TEST_F(snd3dBankAudTest, ALongEntryStreamsInsteadOfTakingMemory)
{
    ASSERT_EQ(1, start());
    snd3dChannelAUD* rolling = channel("sounds/sfx.sbk/rolling");
    snd3dChannelAUD* shot = channel("sounds/sfx.sbk/shoot");
    ASSERT_TRUE(rolling && shot) << log.plain;
    auto* sound = static_cast<snd3dSoundAUD*>(rolling->sound());
    EXPECT_TRUE(sound->fromBank());
    EXPECT_TRUE(sound->streamed());
    EXPECT_TRUE(sound->sound()->isStream());
    EXPECT_FALSE(static_cast<snd3dSoundAUD*>(shot->sound())->streamed());
    char name[64] = {};
    ASSERT_EQ(AUD_OK, sound->sound()->getName(name, sizeof(name)));
    EXPECT_STREQ("rolling", name);
    EXPECT_NEAR(40000 / 22050.0, rolling->getLength(), 1e-3);
    EXPECT_TRUE(logged("Sound bank 'sounds/sfx.sbk': 3 sounds, 1 streamed")) << log.plain;

    // The bank holds the short entries only: the whole bank as samples
    // holds the long one's 80000 bytes more.
    const unsigned int held = snd3dBankAUD::memoryUsed("sounds/sfx.sbk");
    // The two short entries take (2205 + 3000) * 2 = 10410 bytes as PCM, the least the bank can
    // hold with both in memory.
    EXPECT_GT(held, (2205u + 3000u) * 2);
    AUD::SoundI* whole = nullptr;
    // Opens the same bank directly through the audio library, past the layer, just to measure it;
    // it is released as soon as its size is known.
    ASSERT_EQ(AUD_OK, driver()->system().createSound("sounds/sfx.sbk", 0x50 | 0x100, nullptr, &whole));
    unsigned int all = 0;
    ASSERT_EQ(AUD_OK, whole->getMemoryInfo(0xFFFFFFFFu, 0, &all, nullptr));
    whole->release();
    // The difference must cover the long entry: 40000 frames * 2 bytes = 80000.
    EXPECT_GE(all, held + 80000u);

    EXPECT_EQ(1, rolling->play());
    EXPECT_EQ(0, rolling->isFinished());
    EXPECT_FALSE(logged("[ Error ]")) << log.plain;
    snd3dSubsystem::deleteChannel(rolling);
    snd3dSubsystem::deleteChannel(shot);
    stop();
    EXPECT_EQ(0, snd3dBankAUD::openCount());
}

// The game's bank stores its effects as IMA ADPCM: they stay so in memory,
// a quarter of their decoded size, and the mixer decodes them as they play.
TEST_F(snd3dBankAudTest, AnImaAdpcmBankStaysCompressedInMemory)
{
    // Starts from the PCM entry and swaps kind and data. The sample count stays that of the
    // decoded sound, which is where the length of 2205 / 22050 s comes from.
    auto ima = [](const char* name, const std::vector<int16_t>& pcm) {
        sbk::Sound s = entry(name, pcm);
        s.kind = sbk::IMAADPCM;
        s.data = sbk::encodeIma(pcm.data(), s.samples, 1, true);
        return s;
    };
    // Written next to the fixture's bank before the layer is asked for it; the folder already
    // exists from SetUp.
    const sbk::Bytes bank = sbk::writeSbk5({ima("hit", hit), ima("shoot", shoot)}, sbk::Options());
    std::ofstream(world.path("sounds/ima.sbk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    ASSERT_EQ(1, start());
    snd3dChannelAUD* shot = channel("sounds/ima.sbk/shoot");
    ASSERT_NE(nullptr, shot) << log.plain;
    auto* sound = static_cast<snd3dSoundAUD*>(shot->sound());
    int format = 0;
    ASSERT_EQ(AUD_OK, sound->sound()->getFormat(nullptr, &format, nullptr, nullptr));
    EXPECT_EQ(7, format) << "IMA ADPCM";
    EXPECT_NEAR(2205 / 22050.0, shot->getLength(), 2e-3);

    const unsigned int held = snd3dBankAUD::memoryUsed("sounds/ima.sbk");
    AUD::SoundI* decoded = nullptr;
    ASSERT_EQ(AUD_OK, driver()->system().createSound("sounds/ima.sbk", 0x50 | 0x100, nullptr, &decoded));
    unsigned int pcm = 0;
    ASSERT_EQ(AUD_OK, decoded->getMemoryInfo(0xFFFFFFFFu, 0, &pcm, nullptr));
    decoded->release();
    // Decoded, the two entries need at least 10410 bytes. A quarter of that is about 2600, so some
    // 7800 bytes are saved, and asking for 7000 leaves about 800 for block padding.
    EXPECT_GE(pcm, (2205u + 3000u) * 2);
    // IMA ADPCM saves three quarters of the 10410 PCM bytes, less block padding.
    EXPECT_LT(held + 7000u, pcm) << "held " << held << ", decoded " << pcm;

    EXPECT_EQ(1, shot->play());
    EXPECT_EQ(0, shot->isFinished());
    EXPECT_FALSE(logged("[ Error ]")) << log.plain;
    snd3dSubsystem::deleteChannel(shot);
    stop();
}

TEST_F(snd3dBankAudTest, MissingEntriesAndBanksGiveNoSound)
{
    ASSERT_EQ(1, start());
    // The bank itself exists and opens here; just the entry is missing, so the log names both.
    EXPECT_EQ(nullptr, channel("sounds/sfx.sbk/none"));
    EXPECT_TRUE(logged("No sound 'none' in the bank 'sounds/sfx.sbk'")) << log.plain;
    EXPECT_EQ(0, snd3dBankAUD::openCount()) << "a bank nothing holds is closed again";
    EXPECT_EQ(nullptr, channel("sounds/other.sbk/shoot"));
    // A path that ends at the slash names no entry, so it gives no sound either.
    EXPECT_EQ(nullptr, channel("sounds/sfx.sbk/"));
    EXPECT_EQ(0, snd3dBankAUD::openCount());

    // A bank that is not one: the library refuses it and nothing stays open.
    std::ofstream(world.path("sounds/junk.sbk")) << "not a bank";
    // The file exists but has no bank content, so the failure comes from opening it, and the open
    // count must still be 0 afterwards.
    EXPECT_EQ(nullptr, channel("sounds/junk.sbk/shoot"));
    EXPECT_EQ(0, snd3dBankAUD::openCount());
}
