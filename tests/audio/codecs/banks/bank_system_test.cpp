#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "audio/channels/aud_channeli.h"
#include "audio/codecs/aud_codecmpeg.h"
#include "audio/codecs/aud_codecsbk.h"
#include "audio/codecs/aud_codecsbk5.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/sound/aud_stream.h"
#include "audio/system/aud_system.h"
#include "bank_test_tools.h"
#include "scratch_dir.h"

namespace {

using namespace banktest;

std::string scratch(const std::string& name)
{
    return scratchdir::path(name);
}

std::string wavFile(const char* name, const std::vector<int16_t>& pcm, int channels, int rate)
{
    Bytes chunks;
    codectest::putChunk(chunks, "fmt ",
        codectest::fmtBody(
            1, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), static_cast<uint16_t>(2 * channels), 16));
    codectest::putChunk(chunks, "data", bytesOf(pcm));
    const std::string path = scratch(name);
    save(path, codectest::riff("WAVE", chunks));
    return path;
}

const std::string& packer()
{
    static const std::string path = std::string(ZARVO_BINARY_DIR) + "/tools/sbk/sbk";
    return path;
}

// Every subsound of a bank loaded as samples by the system.
std::vector<std::vector<int16_t>> loadThroughSystem(const std::string& bank, std::vector<int>* syncCounts)
{
    std::vector<std::vector<int16_t>> out;
    AUD::System system;
    EXPECT_EQ(AUD::System_Create(&system), AUD_OK);
    EXPECT_EQ(system.setOutput(4), AUD_OK);
    EXPECT_EQ(system.init(16, 0, nullptr), AUD_OK);
    AUD::SoundI* sound = nullptr;
    EXPECT_EQ(system.createSound(bank.c_str(), 0x100 | 0x40, nullptr, &sound), AUD_OK);
    int count = 0;
    if (sound) {
        EXPECT_EQ(sound->getNumSubSounds(&count), AUD_OK);
    }
    for (int i = 0; i < count; ++i) {
        AUD::SoundI* sub = nullptr;
        EXPECT_EQ(sound->getSubSound(i, &sub), AUD_OK);
        if (!sub)
            break;
        unsigned int length = 0;
        EXPECT_EQ(sub->getLength(&length, AUD_TIMEUNIT_PCMBYTES), AUD_OK);
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        EXPECT_EQ(sub->lock(0, length, &p1, &p2, &l1, &l2), AUD_OK);
        const auto* s = static_cast<const int16_t*>(p1);
        out.emplace_back(s, s + l1 / 2);
        sub->unlock(p1, p2, l1, l2);
        int syncs = 0;
        sub->getNumSyncPoints(&syncs);
        if (syncCounts)
            syncCounts->push_back(syncs);
    }
    if (sound)
        sound->release();
    system.release();
    return out;
}

struct Packed {
    std::vector<int16_t> a, b, c, reference;  // reference: the MPEG codec's own decode of c
    std::string bank4, bank5;
};

// Three WAV files (stereo, mono at 22050 Hz, a mono tone lame turns into
// MPEG) packed by the packer into an SBK4 bank (PCM, IMA ADPCM, MPEG) and an
// SBK5 bank (PCM). False when lame is missing.
bool pack(Packed* p)
{
    p->a = tone(3000, 2), p->b = tone(2000, 1, 600), p->c = tone(44100 / 2, 1, 330);
    const std::string wa = wavFile("a.wav", p->a, 2, 44100), wb = wavFile("b.wav", p->b, 1, 22050),
                      wc = wavFile("c.wav", p->c, 1, 44100);
    const std::string mp3 = scratch("c.mp3");
    if (std::system(("lame --quiet -t -b 128 '" + wc + "' '" + mp3 + "'").c_str()) != 0)
        return false;
    p->bank4 = scratch("sfx.sbk"), p->bank5 = scratch("sfx5.sbk");
    EXPECT_EQ(std::system(("'" + packer() + "' pack -4 '" + p->bank4 + "' -sync hit@100 '" + wa + "' -adpcm '" + wb +
                  "' '" + mp3 + "'")
                              .c_str()),
        0);
    EXPECT_EQ(std::system(("'" + packer() + "' pack -5 '" + p->bank5 + "' '" + wa + "' '" + wb + "'").c_str()), 0);
    AUD_RESULT result = AUD_OK;
    AUD::Codec* mpeg = openBank(AUD::CodecMPEG::getDescriptionEx(), load(mp3), &result);
    EXPECT_EQ(result, AUD_OK);
    if (!mpeg)
        return false;
    Bytes decoded;
    codectest::readAll(mpeg, 4608, &decoded);
    mpeg->release();
    p->reference = codectest::asSamples(decoded);
    return true;
}

// PCM sample-exact, IMA ADPCM within its error, MPEG as the MPEG codec
// decodes the same frames.
void expectSounds(
    const Packed& p, const std::vector<std::vector<int16_t>>& four, const std::vector<std::vector<int16_t>>& five)
{
    ASSERT_EQ(four.size(), 3u);
    EXPECT_EQ(four[0], p.a);
    ASSERT_EQ(four[1].size(), p.b.size());
    EXPECT_LT(maxError(four[1], p.b, p.b.size(), 64), 1200);
    ASSERT_GE(p.reference.size(), four[2].size());
    ASSERT_GT(four[2].size(), p.c.size() - 1152);
    EXPECT_LE(maxError(four[2], p.reference, four[2].size()), 2);
    int loud = 0;
    for (int16_t s : four[2])
        loud = std::max(loud, std::abs(int(s)));
    EXPECT_GT(loud, 8000) << "the tone itself, not silence";
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0], p.a);
    EXPECT_EQ(five[1], p.b);
}

// Every subsound of a bank as its codec delivers it, cut to its length.
std::vector<std::vector<int16_t>> loadThroughCodec(const AUD_CODEC_DESCRIPTION_EX* description, const std::string& path)
{
    std::vector<std::vector<int16_t>> out;
    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = openBank(description, load(path), &result);
    EXPECT_EQ(result, AUD_OK);
    for (int i = 0; codec && i < codec->mState.numsubsounds; ++i) {
        AUD_CODEC_WAVEFORMAT wf {};
        EXPECT_EQ(codec->mDescription.getwaveformat(&codec->mState, i, &wf), AUD_OK);
        std::vector<int16_t> pcm = playSubsound(codec, i);
        const size_t length = static_cast<size_t>(wf.lengthpcm) * static_cast<size_t>(wf.channels);
        if (pcm.size() > length)
            pcm.resize(length);
        out.push_back(pcm);
    }
    if (codec)
        codec->release();
    return out;
}

TEST(BankSystem, PackedWavFilesPlayThroughTheBankCodecs)
{
    Packed p;
    if (!pack(&p))
        GTEST_SKIP() << "lame is not installed (scripts/deps.sh installs it)";
    expectSounds(p, loadThroughCodec(AUD::CodecSBK::getDescriptionEx(), p.bank4),
        loadThroughCodec(AUD::CodecSBK5::getDescriptionEx(), p.bank5));
    std::string listing;
    const Bytes bytes = load(p.bank4);
    ASSERT_TRUE(sbk::listBank(bytes, &listing));
    EXPECT_NE(listing.find("\tb\t"), std::string::npos);
    EXPECT_FALSE(sbk::listBank(Bytes(bytes.begin(), bytes.begin() + 100), &listing));

    // A damaged bank is refused by the system, not half loaded.
    save(p.bank4, Bytes(bytes.begin(), bytes.end() - 64));
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
    AUD::SoundI* sound = nullptr;
    EXPECT_NE(system.createSound(p.bank4.c_str(), 0x100 | 0x40, nullptr, &sound), AUD_OK);
    system.release();
}

// WAV files the packer encodes itself into MPEG subsounds (through lame),
// their layer III frames aligned to 4 bytes in both layouts: each plays as
// its WAV within the encoder's error, the SBK4 one with its sync point.
TEST(BankSystem, WavFilesPackedAsMpegPlayWithinTheEncodersError)
{
    if (std::system("lame --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame is not installed (scripts/deps.sh installs it)";
    const std::vector<int16_t> d = tone(44100, 1, 440), e = tone(22050, 2, 330);
    const std::string wd = wavFile("d.wav", d, 1, 44100), we = wavFile("e.wav", e, 2, 44100);
    const std::string bank4 = scratch("mpeg4.sbk"), bank5 = scratch("mpeg5.sbk");
    ASSERT_EQ(
        std::system(
            ("'" + packer() + "' pack -4 '" + bank4 + "' -mpeg '" + wd + "' -sync mark@4410 '" + we + "'").c_str()),
        0);
    ASSERT_EQ(std::system(("'" + packer() + "' pack -5 '" + bank5 + "' -mpeg '" + wd + "' '" + we + "'").c_str()), 0);
    std::string listing;
    ASSERT_TRUE(sbk::listBank(load(bank5), &listing));
    EXPECT_NE(listing.find("\te\t"), std::string::npos) << listing;

    // The MPEG codec's decode of the same lame run on d.wav: the bank's frames
    // must decode to it.
    const std::string mp3 = scratch("d.mp3");
    ASSERT_EQ(std::system(("lame --quiet -t -b 128 '" + wd + "' '" + mp3 + "'").c_str()), 0);
    AUD_RESULT result = AUD_OK;
    AUD::Codec* mpeg = openBank(AUD::CodecMPEG::getDescriptionEx(), load(mp3), &result);
    ASSERT_NE(mpeg, nullptr);
    Bytes decoded;
    codectest::readAll(mpeg, 4608, &decoded);
    mpeg->release();
    const std::vector<int16_t> reference = codectest::asSamples(decoded);

    const std::vector<int16_t>* wants[] = {&d, &e};
    std::vector<int> syncs;
    const auto four = loadThroughSystem(bank4, &syncs);
    EXPECT_EQ(syncs, (std::vector<int> {0, 1}));
    const struct {
        const char* layout;
        std::vector<std::vector<int16_t>> sounds;
    } cases[] = {{"SBK4 samples", four}, {"SBK5 samples", loadThroughSystem(bank5, nullptr)},
        {"SBK5 codec", loadThroughCodec(AUD::CodecSBK5::getDescriptionEx(), bank5)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_EQ(c.sounds.size(), 2u);
        EXPECT_LE(maxError(c.sounds[0], reference, c.sounds[0].size()), 2);
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            ASSERT_GE(c.sounds[i].size(), wants[i]->size()) << "the frames hold the whole sound";
            // 128 kbit/s layer III leaves a residual of about -26 dB on a pure tone.
            EXPECT_LT(relativeError(*wants[i], c.sounds[i], 2 * 2400), 0.07);
        }
    }
}

// The game's sound effects bank, made by the build from the generated WAVs:
// one subsound per effect in name order, each its WAV in IMA ADPCM.
TEST(BankSystem, TheGameEffectsBankHoldsEveryEffect)
{
    const std::string dir = std::string(ZARVO_BINARY_DIR) + "/data_gen/data/sounds";
    const Bytes bank = load(dir + "/sfx.sbk");
    ASSERT_FALSE(bank.empty()) << "the build packs " << dir << "/sfx.sbk";
    std::string listing;
    ASSERT_TRUE(sbk::listBank(bank, &listing));
    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = openBank(AUD::CodecSBK5::getDescriptionEx(), bank, &result);
    ASSERT_EQ(result, AUD_OK);
    const char* effects[] = {"bomb", "click", "powerup", "shoot", "win"};
    int checked = 0;
    for (int i = 0; i < codec->mState.numsubsounds; ++i) {
        AUD_CODEC_WAVEFORMAT wf {};
        ASSERT_EQ(codec->mDescription.getwaveformat(&codec->mState, i, &wf), AUD_OK);
        if (std::find_if(std::begin(effects), std::end(effects),
                [&](const char* e) { return !std::strcmp(e, wf.name); }) == std::end(effects))
            continue;
        SCOPED_TRACE(wf.name);
        sbk::Wav wav;
        std::string error;
        ASSERT_TRUE(sbk::readWav(dir + "/" + wf.name + ".wav", &wav, &error)) << error;
        ASSERT_EQ(wav.bits, 16);
        EXPECT_EQ(wf.channels, wav.channels);
        EXPECT_EQ(wf.frequency, wav.rate);
        const std::vector<int16_t> expected = codectest::asSamples(wav.data);
        std::vector<int16_t> got = playSubsound(codec, i);
        ASSERT_GE(got.size(), expected.size());
        got.resize(expected.size());
        // IMA ADPCM: about a quarter of the room, within its error (largest on
        // the noisy clicks, about -18 dB).
        EXPECT_LT(relativeError(expected, got, 0), 0.15);
        EXPECT_LT(wf.lengthbytes, wav.data.size() / 3);
        ++checked;
    }
    EXPECT_EQ(checked, 5);
    codec->release();
}

// The paths of every "File = ~PATH" in an effect file's text. Scanned by
// hand: <regex> alone cost this file most of its compile.
std::vector<std::string> namedFiles(const std::string& text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::vector<std::string> paths;
    for (size_t at = text.find("File"); at != std::string::npos; at = text.find("File", at + 1)) {
        size_t i = at + 4;
        while (i < text.size() && space(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        for (++i; i < text.size() && space(text[i]);)
            ++i;
        if (i >= text.size() || text[i] != '~')
            continue;
        const size_t from = ++i;
        while (i < text.size() && !space(text[i]))
            ++i;
        if (i == from)
            continue;
        paths.push_back(text.substr(from, i - from));
        at = i - 1;
    }
    return paths;
}

// Every sound an effect file names is an entry of the game's bank: the
// effects name "~data/sounds/sfx.sbk/NAME", never a loose file.
TEST(BankSystem, EveryGameEffectNamesAnEntryOfTheBank)
{
    const Bytes bank = load(std::string(ZARVO_BINARY_DIR) + "/data_gen/data/sounds/sfx.sbk");
    ASSERT_FALSE(bank.empty());
    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = openBank(AUD::CodecSBK5::getDescriptionEx(), bank, &result);
    ASSERT_EQ(result, AUD_OK);
    std::set<std::string> entries;
    for (int i = 0; i < codec->mState.numsubsounds; ++i) {
        AUD_CODEC_WAVEFORMAT wf {};
        ASSERT_EQ(codec->mDescription.getwaveformat(&codec->mState, i, &wf), AUD_OK);
        entries.insert(wf.name);
    }
    codec->release();
    int named = 0;
    for (const auto& e :
        std::filesystem::recursive_directory_iterator(std::string(ZARVO_SOURCE_DIR) + "/data/effects")) {
        if (e.path().extension() != ".ofx")
            continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& path : namedFiles(text)) {
            if (path.rfind("data/sounds/", 0) != 0)
                continue;
            SCOPED_TRACE(e.path().string() + ": " + path);
            const std::string prefix = "data/sounds/sfx.sbk/";
            ASSERT_EQ(path.rfind(prefix, 0), 0u) << "a sound outside the bank";
            EXPECT_EQ(entries.count(path.substr(prefix.size())), 1u) << "no such entry";
            ++named;
        }
    }
    EXPECT_GT(named, 30);
}

// Opened by name as samples, a bank's subsounds are the children of one
// container sound, each with its own sample and sync points.
TEST(BankSystem, BanksLoadAsSamplesThroughTheSystem)
{
    Packed p;
    if (!pack(&p))
        GTEST_SKIP() << "lame is not installed (scripts/deps.sh installs it)";
    std::vector<int> syncs;
    const auto four = loadThroughSystem(p.bank4, &syncs);
    EXPECT_EQ(syncs, (std::vector<int> {1, 0, 0}));
    expectSounds(p, four, loadThroughSystem(p.bank5, nullptr));
}

// An SBK5 bank names one kind of data for all its sounds: sounds of mixed
// kinds are not written (a PCM sound would be decoded as IMA ADPCM), and a
// bank of IMA ADPCM sounds, one looped with a sync point, loads whole.
TEST(BankSystem, Sbk5BanksHoldOneKindOfData)
{
    const std::vector<int16_t> a = tone(256, 1, 440, 8000), b = tone(320, 1, 880, 8000);
    sbk::Sound looped = imaSound("loop", b, 1, true);
    looped.rate = 8000;
    looped.loop = true;
    looped.loopEnd = 255;
    looped.syncs = {{64, "beat"}};
    sbk::Sound plain = imaSound("tone", a, 1, true);
    plain.rate = 8000;
    EXPECT_TRUE(sbk::writeSbk5({plain, pcmSound("pcm", b, 1, 8000)}, {}).empty());
    const std::string path = scratch("ima5.sbk");
    save(path, sbk::writeSbk5({plain, looped}, {}));
    std::vector<int> syncs;
    const auto sounds = loadThroughSystem(path, &syncs);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(syncs, (std::vector<int> {0, 1}));
    ASSERT_EQ(sounds[0].size(), a.size());
    ASSERT_EQ(sounds[1].size(), b.size());
    EXPECT_LT(maxError(sounds[0], a, a.size(), 64), 1200);
    EXPECT_LT(maxError(sounds[1], b, b.size(), 64), 1200);
}

// A system playing into no device, for sounds made from banks.
struct QuietSystem {
    AUD::System system;
    QuietSystem()
    {
        EXPECT_EQ(AUD::System_Create(&system), AUD_OK);
        EXPECT_EQ(system.setOutput(4), AUD_OK);
        EXPECT_EQ(system.init(16, 0, nullptr), AUD_OK);
    }
    ~QuietSystem() { system.release(); }
    AUD::SoundI* open(const std::string& path, unsigned int mode, int initial = 0)
    {
        AUD_SOUND_CREATEINFO info;
        std::memset(&info, 0, sizeof(info));
        info.cbsize = sizeof(info);
        info.initialsubsound = initial;
        AUD::SoundI* sound = nullptr;
        EXPECT_EQ(system.createSound(path.c_str(), mode, &info, &sound), AUD_OK);
        return sound;
    }
};

const unsigned int kSample = 0x100 | 0x40, kStream = 0x80 | 0x40;

// Each SBK4 entry's header sets its sound's default volume, pan and
// priority and its 3D distances, as a sample and as the stream switches to
// it; a channel starts at those defaults.
TEST(BankSystem, Sbk4EntriesCarryTheirDefaults)
{
    const struct {
        int volume, pan, priority;
        float minDistance, maxDistance;
        float wantVolume, wantPan, wantMin, wantMax;
    } cases[] = {
        {255, 128, 128, 1.0f, 10000.0f, 1.0f, 0.0f, 1.0f, 10000.0f},
        {128, 0, 10, 5.0f, 50.0f, 128 / 255.0f, -1.0f, 5.0f, 50.0f},
        {51, 255, 200, 5.0f, 5.0f, 0.2f, 1.0f, 1.0f, 10000.0f},  // equal distances mean "not set"
        {0, 64, 0, 2.0f, 3.0f, 0.0f, 64 / 255.0f * 2 - 1, 2.0f, 3.0f},
    };
    std::vector<sbk::Sound> sounds;
    for (const auto& c : cases) {
        sbk::Sound s = pcmSound("e", tone(500, 1), 1, 22050);
        s.name += std::to_string(sounds.size());
        s.volume = c.volume, s.pan = c.pan, s.priority = c.priority;
        s.minDistance = c.minDistance, s.maxDistance = c.maxDistance;
        sounds.push_back(s);
    }
    const std::string path = scratch("defaults.sbk");
    save(path, sbk::writeSbk4(sounds, sbk::Options()));
    QuietSystem q;
    AUD::SoundI* samples = q.open(path, kSample);
    AUD::SoundI* stream = q.open(path, kStream);
    ASSERT_TRUE(samples && stream);
    for (int i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        for (AUD::SoundI* parent : {samples, stream}) {
            SCOPED_TRACE(std::to_string(i) + (parent == stream ? " stream" : " sample"));
            AUD::SoundI* sub = nullptr;
            ASSERT_EQ(parent->getSubSound(i, &sub), AUD_OK);
            ASSERT_NE(sub, nullptr);
            float frequency = 0, volume = -1, pan = -2, minimum = 0, maximum = 0;
            int priority = -1;
            ASSERT_EQ(sub->getDefaults(&frequency, &volume, &pan, &priority), AUD_OK);
            EXPECT_FLOAT_EQ(frequency, 22050.0f);
            EXPECT_FLOAT_EQ(volume, c.wantVolume);
            EXPECT_FLOAT_EQ(pan, c.wantPan);
            EXPECT_EQ(priority, c.priority);
            ASSERT_EQ(sub->get3DMinMaxDistance(&minimum, &maximum), AUD_OK);
            EXPECT_FLOAT_EQ(minimum, c.wantMin);
            EXPECT_FLOAT_EQ(maximum, c.wantMax);

            AUD::Channel channel;
            ASSERT_EQ(q.system.playSound(-1, sub, true, &channel), AUD_OK);
            AUD::ChannelI* played = nullptr;
            ASSERT_EQ(AUD::ChannelI::validate(channel.handle(), &played), AUD_OK);
            float channelVolume = -1;
            ASSERT_EQ(played->getVolume(&channelVolume), AUD_OK);
            EXPECT_FLOAT_EQ(channelVolume, c.wantVolume);
            EXPECT_FLOAT_EQ(played->getPan(), c.wantPan);
            channel.stop();
        }
    }
}

// What the stream over a bank has decoded of its current entry, from the
// entry's start: its prebuffered buffer, then the rest read on.
std::vector<int16_t> streamed(AUD::SoundI* entry, size_t frames)
{
    auto* stream = static_cast<AUD::Stream*>(entry);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    const unsigned int buffered =
        std::min<unsigned int>(stream->mBuffer->mLength, static_cast<unsigned int>(frames)) * 2;
    EXPECT_EQ(stream->mBuffer->lock(0, buffered, &p1, &p2, &l1, &l2), AUD_OK);
    std::vector<int16_t> out(static_cast<const int16_t*>(p1), static_cast<const int16_t*>(p1) + l1 / 2);
    stream->mBuffer->unlock(p1, p2, l1, l2);
    std::vector<int16_t> rest(frames - out.size());
    unsigned int read = 0;
    if (!rest.empty()) {
        EXPECT_EQ(entry->readData(rest.data(), static_cast<unsigned int>(rest.size() * 2), &read), AUD_OK);
    }
    rest.resize(read / 2);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A stream over a bank plays any entry by switching to it with a seek:
// PCM sample for sample as the entry's sample, IMA ADPCM within the
// codec's error, and it holds only its buffer, not the entries.
TEST(BankSystem, AStreamOverABankPlaysEachEntryAsItsSample)
{
    const std::vector<int16_t> shortTone = tone(1000, 1, 300), longTone = tone(60000, 1, 200),
                               adpcmTone = tone(50000, 1, 500);
    const std::string path = scratch("long.sbk");
    save(path,
        sbk::writeSbk4(
            {pcmSound("short", shortTone, 1), pcmSound("long", longTone, 1), imaSound("adpcm", adpcmTone, 1, true)},
            sbk::Options()));
    const auto samples = loadThroughSystem(path, nullptr);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[1], longTone);

    QuietSystem q;
    AUD::SoundI* bank = q.open(path, kStream, 1);
    ASSERT_NE(bank, nullptr);
    int count = 0;
    ASSERT_EQ(bank->getNumSubSounds(&count), AUD_OK);
    EXPECT_EQ(count, 3);
    AUD::SoundI* first = nullptr;
    ASSERT_EQ(bank->getSubSound(1, &first), AUD_OK);
    for (int index : {1, 2, 0, 1}) {
        SCOPED_TRACE(index);
        AUD::SoundI* entry = nullptr;
        ASSERT_EQ(bank->getSubSound(index, &entry), AUD_OK);
        EXPECT_EQ(entry, first) << "one stream object serves every entry";
        EXPECT_TRUE(entry->isStream());
        char name[32] = {};
        entry->getName(name, sizeof(name));
        const char* names[] = {"short", "long", "adpcm"};
        EXPECT_STREQ(name, names[index]);
        unsigned int length = 0;
        ASSERT_EQ(entry->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
        EXPECT_EQ(length, samples[size_t(index)].size());
        const std::vector<int16_t> got = streamed(entry, length);
        ASSERT_EQ(got.size(), samples[size_t(index)].size());
        if (index == 2)
            EXPECT_EQ(maxError(got, samples[2], got.size()), 0) << "the same decoder as the sample's";
        else
            EXPECT_EQ(got, samples[size_t(index)]);
    }
    EXPECT_LT(maxError(samples[2], adpcmTone, adpcmTone.size(), 64), 1200);

    unsigned int streamBytes = 0, sampleBytes = 0;
    ASSERT_EQ(bank->getMemoryInfo(0xFFFFFFFFu, 0, &streamBytes, nullptr), AUD_OK);
    AUD::SoundI* all = q.open(path, kSample);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->getMemoryInfo(0xFFFFFFFFu, 0, &sampleBytes, nullptr), AUD_OK);
    EXPECT_GT(sampleBytes, (1000u + 60000u + 50000u) * 2);
    EXPECT_LT(streamBytes, 60000u) << "the stream holds a buffer, not the entries";
}

}  // namespace
