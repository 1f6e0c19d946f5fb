#include <gtest/gtest.h>

#include <cstring>

#include "../codec_test_tools.h"
#include "audio/codecs/dls_codec.h"
#include "audio/codecs/midi_instrument.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "midi_test_tools.h"

namespace {

using namespace miditest;

// Opens bytes with the bank codec; a refused file is freed here.
AUD::Codec* openBank(const Bytes& bytes, AUD_RESULT* result)
{
    AUD::File* file = codectest::memoryFile(bytes);
    AUD::Codec* codec = codectest::openWith(AUD::CodecDLS::getDescriptionEx(), file, 0, result);
    if (!codec)
        codectest::freeFile(file);
    return codec;
}

// Two instruments over three waves: 16-bit mono looping, 8-bit silence
// around a step, and a stereo wave whose data is 1000 bytes.
Bank testBank()
{
    Bank bank;
    Wave sine;
    sine.name = "sine";
    sine.data = sine16(50, 20);
    sine.ws.loop = true;
    sine.ws.loopStart = 100;
    sine.ws.loopLength = 50;
    Wave bytes8;
    bytes8.name = "eight";
    bytes8.bits = 8;
    bytes8.data = {0x80, 0x80, 0xFF, 0x00, 0x81};
    Wave stereo;
    stereo.name = "stereo";
    stereo.channels = 2;
    stereo.data = Bytes(1000, 0);
    stereo.ws.size = 52;  // read only up to the first loop record
    stereo.ws.unity = 72;
    bank.waves = {sine, bytes8, stereo};

    Instrument piano;
    piano.name = "piano";
    Region low, high;
    low.keyHigh = 59;
    low.wave = 0;
    high.keyLow = 60;
    high.wave = 2;
    high.keyGroup = 3;
    high.hasWsmp = true;
    high.ws.unity = 64;
    high.ws.fine = -12;
    high.ws.attenuation = -655360;
    high.blocks = {{0, 0, 0x0206, 0, 1234}};
    piano.regions = {low, high};
    piano.blocks = {{0, 0, 0x0209, 0, -5}, {1, 0, 0x0001, 0, 7}};
    Instrument drum;
    drum.name = "drum";
    drum.bank = 0x80000000u;
    drum.program = 25;
    Region all;
    all.wave = 1;
    drum.regions = {all};
    bank.instruments = {piano, drum};
    return bank;
}

struct SystemFixture : ::testing::Test {
    AUD::System system;
    void SetUp() override
    {
        ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
        ASSERT_EQ(system.setOutput(4), AUD_OK);  // no sound
        ASSERT_EQ(system.init(8, 0, nullptr), AUD_OK);
    }
    void TearDown() override { system.release(); }
};

Bytes sampleBytes(AUD::SoundI* sound, unsigned int length)
{
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    if (sound->lock(0, length, &p1, &p2, &l1, &l2) != AUD_OK)
        return {};
    Bytes out(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + l1);
    sound->unlock(p1, p2, l1, l2);
    return out;
}

// The registry hands a bank to this codec; each wave becomes a sub-sound
// holding its own samples (8-bit made signed), length and loop. Waves are
// loaded on demand, as the MIDI codec loads them.
TEST_F(SystemFixture, BankOpensAsOneSubSoundPerWave)
{
    const std::string path = scratchFile("bank.dls");
    const Bank bank = testBank();
    save(path, writeDLS(bank));
    AUD::SoundI* sound = nullptr;
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    int none = -1;
    info.inclusionlist = &none;
    info.inclusionlistnum = 1;
    info.dlsname = path.c_str();
    ASSERT_EQ(system.createSound(path.c_str(), 0x8, &info, &sound), AUD_OK);
    int count = 0;
    ASSERT_EQ(sound->getNumSubSounds(&count), AUD_OK);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(sound->loadSubSound(i, 0x48), AUD_OK) << i;

    AUD::SoundI* sine = nullptr;
    ASSERT_EQ(sound->getSubSound(0, &sine), AUD_OK);
    ASSERT_TRUE(sine);
    unsigned int length = 0, start = 0, end = 0;
    ASSERT_EQ(sine->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(sampleBytes(sine, 2000), bank.waves[0].data) << "16-bit data passes unchanged";
    ASSERT_EQ(sine->getLoopPoints(&start, AUD_TIMEUNIT_PCM, &end, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 149u);

    AUD::SoundI* eight = nullptr;
    ASSERT_EQ(sound->getSubSound(1, &eight), AUD_OK);
    EXPECT_EQ(sampleBytes(eight, 5), (Bytes {0x00, 0x00, 0x7F, 0x80, 0x01}));

    AUD::SoundI* stereo = nullptr;
    ASSERT_EQ(sound->getSubSound(2, &stereo), AUD_OK);
    ASSERT_EQ(stereo->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(length, 250u) << "1000 bytes of stereo 16-bit";

    // The tables the MIDI codec plays from.
    AUD::CodecDLS* dls = AUD::CodecDLS::ofBank(sound->mCodec);
    ASSERT_TRUE(dls);
    ASSERT_EQ(dls->mNumInstruments, 2);
    const AUD::CodecDLSInstrument& piano = dls->mInstruments[0];
    EXPECT_STREQ(piano.name, "piano");
    ASSERT_EQ(piano.numRegions, 2u);
    EXPECT_EQ(piano.regions[1].keyLow, 60);
    EXPECT_EQ(piano.regions[1].keyGroup, 3);
    EXPECT_EQ(piano.regions[1].tableIndex, 2u);
    EXPECT_EQ(piano.regions[1].waveSample.unityNote, 64);
    EXPECT_EQ(piano.regions[1].waveSample.fineTune, -12);
    EXPECT_EQ(piano.regions[1].waveSample.attenuation, -655360);
    EXPECT_EQ(piano.regions[0].waveSample.size, 0u) << "a region without its own wsmp";
    ASSERT_EQ(piano.regions[1].numConnections, 1u) << "art1 inside the region list";
    EXPECT_EQ(piano.regions[1].connections[0].scale, 1234);
    ASSERT_EQ(piano.numConnections, 2u) << "art1 after the regions is the instrument's";
    EXPECT_EQ(piano.connections[0].destination, 0x0209);
    EXPECT_EQ(piano.connections[0].scale, -5);
    EXPECT_EQ(piano.connections[1].source, 1);
    EXPECT_EQ(dls->mInstruments[1].bank, 0x80000000u);
    EXPECT_EQ(dls->mInstruments[1].program, 25u);
    EXPECT_STREQ(dls->mWaves[2].name, "stereo");
    EXPECT_EQ(dls->mWaves[2].waveSample.unityNote, 72);
    EXPECT_EQ(dls->mWaves[2].waveSample.loopCount, 0u) << "a 52-byte record read to 36 bytes";
    sound->release();
}

// Positions turn into byte offsets by the wave's format; a wave without a
// format chunk has no length but keeps where its data start.
TEST(DLSCodec, PositionsAndFormatlessWaves)
{
    Bank bank;
    Wave adpcm;
    adpcm.tag = 0x11;
    adpcm.bits = 4;
    adpcm.data = Bytes(360, 0);
    Wave bare;
    bare.hasFmt = false;
    bare.data = Bytes(10, 0);
    bank.waves = {adpcm, bare};
    Instrument in;
    in.regions.resize(1);
    bank.instruments = {in};
    const Bytes file = writeDLS(bank);
    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = openBank(file, &result);
    ASSERT_EQ(result, AUD_OK);
    AUD::CodecDLS* dls = AUD::CodecDLS::of(codec);
    // IMA ADPCM is tag 0x11, not one of the bank's own 4-bit tags: no format.
    EXPECT_EQ(codec->mState.waveformat[0].format, 0);
    codec->mState.waveformat[0].format = 7;
    codec->mState.waveformat[0].channels = 1;
    ASSERT_EQ(dls->setPositionInternal(codec, 0, 100), AUD_OK);
    unsigned int at = 0;
    ASSERT_EQ(AUD::codecFile(codec)->tell(&at), AUD_OK);
    EXPECT_EQ(at, dls->mWaves[0].dataOffset + 72);
    EXPECT_EQ(dls->setPositionInternal(codec, 2, 0), AUD_ERR_INVALID_POSITION);
    EXPECT_EQ(dls->setPositionInternal(codec, -1, 0), AUD_ERR_INVALID_POSITION);

    EXPECT_EQ(codec->mState.waveformat[1].lengthpcm, 0u);
    const size_t second =
        findChunk(Bytes(file.begin() + static_cast<long>(dls->mWaves[0].dataOffset), file.end()), "data");
    EXPECT_EQ(dls->mWaves[1].dataOffset, dls->mWaves[0].dataOffset + second + 8);
    codec->release();
}

// Damaged banks are refused (or read only within the file), never read or
// written out of bounds: every truncation, and counts no file could hold.
TEST(DLSCodec, DamagedBanksAreRefused)
{
    const Bytes good = writeDLS(testBank());
    for (size_t cut = 0; cut < good.size(); ++cut) {
        AUD_RESULT result = AUD_OK;
        const Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
        AUD::Codec* codec = openBank(part, &result);
        if (codec)
            codec->release();
        if (cut < 12) {
            EXPECT_NE(result, AUD_OK) << cut;
        }
    }

    auto patched = [&](const char* id, size_t at, uint32_t value) {
        Bytes b = good;
        const size_t chunk = findChunk(b, id);
        EXPECT_NE(chunk, 0u) << id;
        std::memcpy(b.data() + chunk + at, &value, 4);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        AUD_RESULT expected;
    };
    Bytes noColh = good;
    std::memcpy(noColh.data() + findChunk(noColh, "colh"), "xxxx", 4);
    Bytes notDls = good;
    std::memcpy(notDls.data() + 8, "WAVE", 4);
    const Case cases[] = {
        {"instrument count", patched("colh", 8, 0x7FFFFFFF), AUD_ERR_FILE_BAD},
        {"wave count", patched("ptbl", 12, 0x40000000), AUD_ERR_FILE_BAD},
        {"region count", patched("insh", 8, 0x10000000), AUD_ERR_FILE_BAD},
        {"art1 header size", patched("art1", 8, 0x7FFFFFF0), AUD_ERR_FILE_BAD},
        {"no instrument table", noColh, AUD_ERR_FORMAT},
        {"not a bank", notDls, AUD_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        AUD_RESULT result = AUD_OK;
        AUD::Codec* codec = openBank(c.file, &result);
        EXPECT_EQ(result, c.expected) << c.what;
        if (codec)
            codec->release();
    }

    // Sizes past the file are clipped to it: a huge list, an art1 block
    // count beyond its chunk and a wave table index far outside.
    for (const Bytes& b : {patched("LIST", 4, 0xFFFFFFF0), patched("art1", 12, 0x00FFFFFF)}) {
        AUD_RESULT result = AUD_OK;
        AUD::Codec* codec = openBank(b, &result);
        if (codec) {
            EXPECT_LE(AUD::CodecDLS::of(codec)->mInstruments[0].regions[1].numConnections, 1u);
            codec->release();
        }
    }
}

// A note finds its instrument by bank and program, its region by key, and
// the tuning of the region's own wave sample or else its wave's.
TEST(DLSCodec, NotesFindTheirRegionAndWave)
{
    Bank bank = testBank();
    Region unlinked;
    unlinked.keyLow = unlinked.keyHigh = 127;
    unlinked.wave = 0xFFFFFFFFu;
    bank.instruments[1].regions[0].keyHigh = 100;
    bank.instruments[1].regions.push_back(unlinked);
    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = openBank(writeDLS(bank), &result);
    ASSERT_EQ(result, AUD_OK);
    const AUD::CodecDLS& dls = *AUD::CodecDLS::of(codec);
    AUD::MidiNoteSound s {};
    ASSERT_EQ(AUD::midiFindSound(dls, 0, 0, 64, &s), AUD_OK);
    EXPECT_EQ(s.wave, 2) << "note 64 is in the second region";
    EXPECT_EQ(s.unityNote, 64);
    EXPECT_EQ(s.fineTune, -12);
    EXPECT_EQ(s.keyGroup, 3);
    EXPECT_NEAR(s.attenuationGain(), 0.891f, 0.001f) << "-10 centibels";
    EXPECT_EQ(s.numConnections, 2u) << "the instrument's blocks replace the region's";
    ASSERT_EQ(AUD::midiFindSound(dls, 0, 0, 59, &s), AUD_OK);
    EXPECT_EQ(s.wave, 0);
    EXPECT_EQ(s.unityNote, 60) << "from the wave's own record";
    ASSERT_EQ(AUD::midiFindSound(dls, 0x80000000u, 25, 40, &s), AUD_OK);
    EXPECT_EQ(s.wave, 1);
    EXPECT_EQ(s.numConnections, 0u);
    EXPECT_EQ(AUD::midiFindSound(dls, 0x80000000u, 25, 110, &s), AUD_ERR_FILE_BAD) << "no region holds the key";
    EXPECT_EQ(AUD::midiFindSound(dls, 0x80000000u, 25, 127, &s), AUD_ERR_FILE_BAD) << "unlinked region";
    ASSERT_EQ(AUD::midiFindSound(dls, 0, 5, 60, &s), AUD_OK);
    EXPECT_EQ(s.instrument, nullptr) << "no such program: silent";
    codec->release();
}

}  // namespace
