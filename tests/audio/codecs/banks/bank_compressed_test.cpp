// Banks as compressed samples (decoded by the mixer's codec units), banks
// opened several times at once (one shared header block), multichannel MPEG
// streams, and enciphered banks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/aud_codecsbk.h"
#include "audio/codecs/aud_codecsbk5.h"
#include "audio/codecs/aud_codecsbk_shared.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "bank_test_tools.h"
#include "scratch_dir.h"

namespace {

using namespace banktest;

// kCompressed is kSample plus 0x200, the bit that makes a bank keep its entries in their own
// coding instead of decoding them to PCM16 as it loads. Bit 0x40 brings in the limit on input
// channels: ChannelLimitAndOutputCheck opens four channels against a limit of 2 and is refused
// with it, accepted without it.
const unsigned int kSample = 0x100 | 0x40, kCompressed = 0x100 | 0x40 | 0x200, kStream = 0x80 | 0x40;

std::vector<int16_t> firstSamples(AUD::Codec* codec, size_t count)
{
    // `count` is in 16-bit values over all channels, not in frames. Anything decoded past it is
    // dropped, while a result that is too short stays short, so a comparison with the source fails
    // instead of passing on padding.
    std::vector<int16_t> pcm = playSubsound(codec, 0);
    if (pcm.size() > count)
        pcm.resize(count);
    return pcm;
}

bool haveLame()
{
    // The shell returns a nonzero status when it finds no such command, so a machine without lame
    // gives false here and the MPEG tests skip instead of failing.
    return std::system("lame --version >/dev/null 2>&1") == 0;
}

// Layer III frames lame makes of `pcm` (no tag frame).
Bytes encodeMp3(const std::string& name, const std::vector<int16_t>& pcm, int channels)
{
    // The WAV wrapper is fixed at 44100 Hz and 16 bits, so `pcm` has to be at that rate. The block
    // size follows the channels: 2 bytes for mono, 4 for stereo.
    Bytes chunks;
    codectest::putChunk(chunks, "fmt ",
        codectest::fmtBody(1, static_cast<uint16_t>(channels), 44100, static_cast<uint16_t>(2 * channels), 16));
    codectest::putChunk(chunks, "data", bytesOf(pcm));
    const std::string wav = scratchdir::path(name + ".wav"), mp3 = scratchdir::path(name + ".mp3");
    save(wav, codectest::riff("WAVE", chunks));
    // Without -t lame would put an information frame first, and splitFrames would hand it on as if
    // it were sound. When lame fails the result is empty, which callers must check before they
    // build a bank from it.
    if (std::system(("lame --quiet -t -b 128 '" + wav + "' '" + mp3 + "'").c_str()) != 0)
        return {};
    return load(mp3);
}

// MPEG-1 layer III frames of a 44.1 kHz file, one byte run each.
std::vector<Bytes> splitFrames(const Bytes& mp3)
{
    // Indexed by the upper four bits of a header's third byte. Index 0 (free format) and index 15
    // (not allowed) map to 0, which the test below takes as "not a frame", so no size is ever
    // computed from them.
    static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (pos + 4 <= mp3.size()) {
        const uint8_t* h = mp3.data() + pos;
        const int kbps = kKbps[h[2] >> 4];
        // The mask drops the lowest bit of the second byte, which only tells whether a checksum
        // follows, so both 0xFA and 0xFB pass. On a mismatch the scan moves one byte, not a frame,
        // and so finds the next header after stray bytes.
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA || !kbps) {
            ++pos;
            continue;
        }
        // The division rounds down and the header's padding bit adds one byte. At 128 kbit/s 144 *
        // 128000 / 44100 gives 417, so frames are 417 or 418 bytes long. The rate is not read from
        // the header: frames at another rate would be cut in the wrong places.
        const size_t size = static_cast<size_t>(144 * kbps * 1000 / 44100 + ((h[2] >> 1) & 1));
        // A last frame cut off by the end of the file is left out, since copying it would read
        // past the buffer.
        if (pos + size > mp3.size())
            break;
        frames.emplace_back(h, h + size);
        pos += size;
    }
    return frames;
}

// Renders one subsound of a bank opened with `mode` through the WAV writer
// mixing at `rate`, played at `frequency` (0: its own): the mix, interleaved
// stereo.
std::vector<int16_t> render(
    const std::string& bank, unsigned int mode, int subsound, int* format, int rate = 44100, float frequency = 0.0f)
{
    // Every call writes the same file and reads it back before returning, so calls may follow one
    // another but must not overlap.
    const std::string out = scratchdir::path("mix.wav");
    std::vector<int16_t> mix;
    {
        AUD::System system;
        // The checks here are EXPECT because gtest's ASSERT returns without a value and cannot be
        // used in a function that returns a vector. Execution therefore goes on after a failure,
        // and the null tests below keep it from using a sound that was not made.
        EXPECT_EQ(AUD::System_Create(&system), AUD_OK);
        EXPECT_EQ(system.setOutput(5), AUD_OK);
        EXPECT_EQ(system.setSoftwareFormat(rate, 2, 0, 0, 1), AUD_OK);
        char name[512];
        std::snprintf(name, sizeof name, "%s", out.c_str());
        EXPECT_EQ(system.init(16, 0, name), AUD_OK);
        AUD::SoundI* sound = nullptr;
        EXPECT_EQ(system.createSound(bank.c_str(), mode, nullptr, &sound), AUD_OK);
        if (sound) {
            AUD::SoundI* sub = nullptr;
            EXPECT_EQ(sound->getSubSound(subsound, &sub), AUD_OK);
            if (sub) {
                int type = 0;
                int channels = 0, bits = 0;
                EXPECT_EQ(sub->getFormat(&type, format, &channels, &bits), AUD_OK);
                AUD::Channel channel;
                // Started paused so that the frequency is set before anything is mixed. Otherwise
                // the start of the mix could be played at the sound's own rate.
                EXPECT_EQ(system.playSound(-1, sub, true, &channel), AUD_OK);
                if (frequency > 0.0f) {
                    EXPECT_EQ(channel.setFrequency(frequency), AUD_OK);
                }
                EXPECT_EQ(channel.setPaused(false), AUD_OK);
                // The number of updates is fixed and does not depend on when the sound ends, since
                // callers compare two renders value by value and require equal sizes. It also has
                // to be large enough for the mix to cover the whole sound.
                for (int i = 0; i < 60; ++i)
                    EXPECT_EQ(system.update(), AUD_OK);
            }
            sound->release();
        }
        system.release();
    }
    // Read only after the system is released, when the writer is done with the file. The first 44
    // bytes are the plain WAV header: 12 for RIFF, 24 for the format chunk and 8 for the data
    // chunk's head. A file with nothing after them gives an empty mix.
    const Bytes wav = load(out);
    if (wav.size() > 44)
        mix = codectest::asSamples(Bytes(wav.begin() + 44, wav.end()));
    return mix;
}

double rms(const std::vector<int16_t>& pcm, int channels, int channel)
{
    // Walks one channel of interleaved samples: channel 2 of 4 takes indices 2, 6, 10 and so on.
    // With no samples the result is 0 instead of a division by zero, so callers that require a
    // minimum level fail on an empty mix.
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(channel); i < pcm.size(); i += static_cast<size_t>(channels), ++n)
        sum += double(pcm[i]) * pcm[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// An IMA ADPCM bank and an MPEG bank, both layouts: compressed samples are
// decoded in the mix by the codec units and sound as their PCM form does.
TEST(BankCompressed, CompressedSamplesPlayLikeTheirPcmForm)
{
    if (!haveLame())
        GTEST_SKIP() << "lame is not installed (scripts/deps.sh installs it)";
    const std::vector<int16_t> mono = tone(20000, 1, 500), stereo = tone(20000, 2, 300);
    // Both start as PCM sounds to get their name, channel count and length. The loop then replaces
    // only the kind and the data, so the length stays that of the source tone, whatever number of
    // whole frames lame wrote.
    sbk::Sound mp3Mono = pcmSound("m", mono, 1), mp3Stereo = pcmSound("s", stereo, 2);
    for (sbk::Sound* s : {&mp3Mono, &mp3Stereo}) {
        s->kind = sbk::MPEG;
        s->data = encodeMp3(s->name, s == &mp3Mono ? mono : stereo, s->channels);
        ASSERT_FALSE(s->data.empty());
    }
    sbk::Options padded;
    padded.mpegPadding = 4;
    const struct {
        const char* name;
        Bytes bank;
        int format;
    } cases[] = {
        {"SBK4 IMA ADPCM", sbk::writeSbk4({imaSound("m", mono, 1, true), imaSound("s", stereo, 2, true)}, {}), 7},
        {"SBK5 IMA ADPCM", sbk::writeSbk5({imaSound("m", mono, 1, true), imaSound("s", stereo, 2, true)}, {}), 7},
        {"SBK4 MPEG", sbk::writeSbk4({mp3Mono, mp3Stereo}, padded), 11},
        {"SBK5 MPEG", sbk::writeSbk5({mp3Mono, mp3Stereo}, {}), 11},
    };
    for (const auto& c : cases) {
        // A stream decodes whatever it plays, compressed bit or not.
        AUD_RESULT result = AUD_OK;
        // The fourth byte of the signature is the layout's digit, '4' or '5', and picks the codec
        // that reads the bank. Later tests choose in the same way.
        const auto* description =
            c.bank[3] == '4' ? AUD::CodecSBK::getDescriptionEx() : AUD::CodecSBK5::getDescriptionEx();
        AUD::Codec* plainStream = openBank(description, c.bank, &result, kStream);
        AUD::Codec* packedStream = openBank(description, c.bank, &result, kStream | 0x200);
        ASSERT_TRUE(plainStream && packedStream) << c.name;
        EXPECT_EQ(playSubsound(plainStream, 1), playSubsound(packedStream, 1)) << c.name;
        plainStream->release();
        packedStream->release();
        const std::string path = scratchdir::path("compressed.sbk");
        save(path, c.bank);
        for (int sub = 0; sub < 2; ++sub) {
            SCOPED_TRACE(std::string(c.name) + (sub ? " stereo" : " mono"));
            int plainFormat = 0, packedFormat = 0;
            const std::vector<int16_t> plain = render(path, kSample, sub, &plainFormat);
            const std::vector<int16_t> packed = render(path, kCompressed, sub, &packedFormat);
            EXPECT_EQ(plainFormat, 2);
            EXPECT_EQ(packedFormat, c.format) << "kept compressed";
            // The mix is stereo, so this asks for more than 20000 frames, the length of the tone.
            // A shorter mix would leave the sound's end uncompared.
            ASSERT_GT(plain.size(), 2 * 20000u);
            ASSERT_EQ(plain.size(), packed.size());
            // Two silent mixes would agree with each other, so the level is checked before the
            // difference is.
            EXPECT_GT(rms(plain, 2, 0), 1000.0);
            // The same decoder on the same data: equal but for rounding in the mix.
            EXPECT_LT(relativeError(plain, packed, 0), 0.01);
        }
    }
}

// The game's effects: 22050 Hz IMA ADPCM played at shifted pitches into a
// mixer of another rate sound held compressed as their decoded form does.
TEST(BankCompressed, ResampledCompressedEffectsSoundAsTheirDecodedForm)
{
    const std::vector<int16_t> effect = tone(11025, 1, 700, 22050);
    sbk::Sound s = pcmSound("e", effect, 1, 22050);
    s.kind = sbk::IMAADPCM;
    s.data = sbk::encodeIma(effect.data(), s.samples, 1, true);
    const std::string path = scratchdir::path("effect.sbk");
    save(path, sbk::writeSbk5({s}, {}));
    // The pairs cover source rates below and above the mixer's. At pitch 1.9 the effect plays at
    // 41895 Hz, about 1.75 source samples per output sample at 24000 Hz; at pitch 1.0 and 48000 Hz
    // it is about 0.46.
    for (int rate : {24000, 48000})
        for (float pitch : {1.0f, 1.37f, 1.9f}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, pitch " + std::to_string(pitch));
            int plainFormat = 0, packedFormat = 0;
            const std::vector<int16_t> plain = render(path, kSample, 0, &plainFormat, rate, 22050.0f * pitch);
            const std::vector<int16_t> packed = render(path, kCompressed, 0, &packedFormat, rate, 22050.0f * pitch);
            EXPECT_EQ(packedFormat, 7);
            ASSERT_EQ(plain.size(), packed.size());
            EXPECT_GT(rms(plain, 2, 0), 1000.0);
            EXPECT_LT(relativeError(plain, packed, 0), 0.01);
        }
}

// A compressed sample decodes at most two channels, and stereo IMA ADPCM
// only in the WAVE layout.
TEST(BankCompressed, CompressedSamplesRefuseWhatTheUnitsCannotDecode)
{
    const std::vector<int16_t> four = tone(640, 4);
    sbk::Sound ima = pcmSound("q", four, 4);
    ima.kind = sbk::IMAADPCM;
    ima.data = sbk::encodeIma(four.data(), ima.samples, 4, false);
    for (const Bytes& bank : {sbk::writeSbk4({ima}, {}), sbk::writeSbk5({ima}, {})}) {
        AUD_RESULT result = AUD_OK;
        const auto* description =
            bank[3] == '4' ? AUD::CodecSBK::getDescriptionEx() : AUD::CodecSBK5::getDescriptionEx();
        AUD::Codec* codec = openBank(description, bank, &result, 0x200 | 0x40);
        EXPECT_EQ(result, AUD_ERR_TOOMANYCHANNELS);
        if (codec)
            codec->release();
        // The same bytes open once 0x200 is left out, which shows that the refusal comes from
        // keeping the data compressed and not from the bank being malformed.
        codec = openBank(description, bank, &result, kSample);
        EXPECT_EQ(result, AUD_OK) << "decoded by the bank itself it opens";
        if (codec)
            codec->release();
    }
    // The option and the last argument of imaSound go together: the data is encoded in the other
    // stereo layout and the bank is marked as holding it. Two channels are within the units'
    // limit, so only the layout can cause the refusal.
    sbk::Options interleaved;
    interleaved.imaStandardStereo = false;
    const Bytes bank = sbk::writeSbk4({imaSound("s", tone(640, 2), 2, false)}, interleaved);
    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = openBank(AUD::CodecSBK::getDescriptionEx(), bank, &result, 0x200 | 0x40);
    EXPECT_EQ(result, AUD_ERR_FORMAT) << "word-interleaved stereo";
    if (codec)
        codec->release();
}

// The query functions receive nothing from the test that installs them, so their answers and the
// format last asked about pass through these globals. A gMaxInput of 0 means no limit, and a
// gAnswer above 1 refuses the format.
int gMaxInput = 0, gAnswer = 0, gAsked = 0;
int askedMaxInput(AUD::SystemI*)
{
    return gMaxInput;
}
int askedOutput(AUD::SystemI*, unsigned int, int format)
{
    gAsked = format;
    return gAnswer;
}

// A software-mixed bank fits the system's input channels; a bank that asks
// the output about its format is refused when the output says no.
TEST(BankCompressed, ChannelLimitAndOutputCheck)
{
    const AUD::BankSystemQueries queries = {askedMaxInput, askedOutput};
    AUD::BankSystemQueries_Set(&queries);
    const std::vector<int16_t> four = tone(64, 4), two = tone(64, 2);
    for (bool five : {false, true}) {
        SCOPED_TRACE(five ? "SBK5" : "SBK4");
        const auto* description = five ? AUD::CodecSBK5::getDescriptionEx() : AUD::CodecSBK::getDescriptionEx();
        auto write = [&](const std::vector<int16_t>& pcm, int channels) {
            return five ? sbk::writeSbk5({pcmSound("x", pcm, channels)}, {})
                        : sbk::writeSbk4({pcmSound("x", pcm, channels)}, {});
        };
        // The limit is inclusive, so four channels fit a limit of 4. The last row repeats the
        // refused limit of 2 without bit 0x40 and opens, as the limit applies only to software
        // mixing.
        const struct {
            int maxInput;
            unsigned int mode;
            AUD_RESULT result;
        } limits[] = {
            {2, kSample, AUD_ERR_TOOMANYCHANNELS}, {4, kSample, AUD_OK}, {0, kSample, AUD_OK}, {2, 0x100, AUD_OK}};
        for (const auto& l : limits) {
            gMaxInput = l.maxInput;
            AUD_RESULT result = AUD_OK;
            AUD::Codec* codec = openBank(description, write(four, 4), &result, l.mode);
            EXPECT_EQ(result, l.result) << "limit " << l.maxInput << " mode " << l.mode;
            if (codec)
                codec->release();
        }
        gMaxInput = 0;
        Bytes checked = write(two, 2);
        // Sets the flag straight in the finished header, at byte 32 for SBK5 and byte 20 for SBK4.
        // It makes the bank ask the output about its first subsound's format.
        checked[five ? 32 : 20] |= five ? 0x2 : 0x10;
        for (int answer : {0, 1, 2}) {
            gAnswer = answer;
            // Reset on each round, since otherwise a bank that did not ask at all would pass on
            // the value left by the round before.
            gAsked = -1;
            AUD_RESULT result = AUD_OK;
            AUD::Codec* codec = openBank(description, checked, &result, 0x100);
            EXPECT_EQ(result, answer > 1 ? AUD_ERR_FORMAT : AUD_OK) << answer;
            EXPECT_EQ(gAsked, 2) << "asked about PCM16";
            if (codec)
                codec->release();
        }
        AUD_RESULT result = AUD_OK;
        EXPECT_EQ(openBank(description, checked, &result, kSample), nullptr);
        EXPECT_EQ(result, AUD_ERR_FORMAT) << "software mixing is refused outright";
    }
    // The queries are shared by the whole process, so they are put back or banks opened by later
    // tests would get these answers. The checks above are all EXPECT, so a failed one cannot
    // return before this line; keep it so when adding more.
    AUD::BankSystemQueries_Set(nullptr);
}

// Two opens of one bank (hash set) share the header block and free it with
// the last of them, in either order; a bank without a hash shares nothing.
TEST(BankCompressed, BanksOpenedTogetherShareTheirHeaders)
{
    const std::vector<int16_t> a = tone(300, 2), b = tone(100, 1, 900);
    sbk::Options hashed;
    for (int i = 0; i < 16; ++i)
        hashed.hash[i] = static_cast<uint8_t>(i + 1);
    const struct {
        const char* name;
        const AUD_CODEC_DESCRIPTION_EX* description;
        AUD::SharedBankList list;
        Bytes bank, unhashed;
    } layouts[] = {
        {"SBK4", AUD::CodecSBK::getDescriptionEx(), AUD::SHARED_SBK4,
            sbk::writeSbk4({pcmSound("a", a, 2), pcmSound("b", b, 1)}, hashed),
            sbk::writeSbk4({pcmSound("a", a, 2), pcmSound("b", b, 1)}, {})},
        {"SBK5", AUD::CodecSBK5::getDescriptionEx(), AUD::SHARED_SBK5,
            sbk::writeSbk5({pcmSound("a", a, 2), pcmSound("b", b, 2)}, hashed),
            sbk::writeSbk5({pcmSound("a", a, 2), pcmSound("b", b, 2)}, {})},
    };
    // The two codecs have block pointers of different types, so both are turned into plain
    // addresses for comparison. `five` must match the codec's real class, because the codec is
    // accessed as that class.
    auto block = [](AUD::Codec* c, bool five) {
        return five ? static_cast<const void*>(AUD::CodecSBK5::of(c)->mBlock)
                    : static_cast<const void*>(AUD::CodecSBK::of(c)->mBlock);
    };
    for (const auto& l : layouts) {
        const bool five = l.list == AUD::SHARED_SBK5;
        // The first open loads the block and the second joins it. Closing the loader first shows
        // that the block belongs to whoever still holds it, not to the codec that read it; the
        // other order shows that a leaving joiner does not take it away.
        for (bool firstClosesFirst : {true, false}) {
            SCOPED_TRACE(std::string(l.name) + (firstClosesFirst ? ", first closes first" : ", last closes first"));
            AUD_RESULT r1 = AUD_OK, r2 = AUD_OK;
            AUD::Codec* one = openBank(l.description, l.bank, &r1);
            AUD::Codec* two = openBank(l.description, l.bank, &r2);
            ASSERT_TRUE(one && two);
            EXPECT_EQ(AUD::sharedBankHeaderCount(l.list), 1);
            EXPECT_EQ(block(one, five), block(two, five)) << "one header block";
            // Both play their subsounds from it.
            EXPECT_EQ(firstSamples(two, a.size()), a);
            (firstClosesFirst ? one : two)->release();
            EXPECT_EQ(AUD::sharedBankHeaderCount(l.list), 1);
            EXPECT_EQ(firstSamples(firstClosesFirst ? two : one, a.size()), a) << "the block outlives the first close";
            (firstClosesFirst ? two : one)->release();
            EXPECT_EQ(AUD::sharedBankHeaderCount(l.list), 0);
        }
        AUD_RESULT r1 = AUD_OK, r2 = AUD_OK;
        AUD::Codec* one = openBank(l.description, l.unhashed, &r1);
        AUD::Codec* two = openBank(l.description, l.unhashed, &r2);
        ASSERT_TRUE(one && two);
        EXPECT_NE(block(one, five), block(two, five)) << "no hash: read by each";
        one->release();
        two->release();
        EXPECT_EQ(AUD::sharedBankHeaderCount(l.list), 0);
    }
}

// A second opener waits for the first to finish loading; a first opener
// that fails lets it go on.
TEST(BankCompressed, JoinersWaitForTheFirstOpener)
{
    // The joiner passes the same 48 bytes to the same list, and that is how it finds the first
    // opener's entry.
    unsigned char key[48] = {'S', 'B', 'K', '4'};
    key[40] = 7;
    for (bool fails : {false, true}) {
        // Starts as true so that the check for false proves the call wrote it.
        bool joined = true;
        AUD::SharedBankHeader* first = AUD::joinSharedBankHeader(AUD::SHARED_SBK4, key, 48, true, &joined);
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(joined);
        std::atomic<bool> finished {false}, seenFinished {false};
        AUD::SharedBankHeader* second = nullptr;
        std::thread joiner([&] {
            bool j = false;
            second = AUD::joinSharedBankHeader(AUD::SHARED_SBK4, key, 48, true, &j);
            seenFinished = finished.load();
        });
        // The joiner is counted before it waits: once it is, it waits for
        // the first opener, however late its thread started.
        while (AUD::sharedBankHeaderJoiners(first) == 0)
            std::this_thread::yield();
        // Must be set before the first opener finishes or leaves, because either call may let the
        // joiner return at once, and it then reads this flag. Set afterwards, a joiner that waited
        // correctly could still see false.
        finished = true;
        if (fails)
            AUD::leaveSharedBankHeader(AUD::SHARED_SBK4, first);
        else
            AUD::finishSharedBankHeader(first);
        // The thread writes `second` without a lock, so it may be read only after the join.
        joiner.join();
        EXPECT_EQ(second, first);
        EXPECT_TRUE(seenFinished) << "returned only once the first opener was done";
        // In the failing case the first opener has already left, and leaving again would give up
        // the joiner's hold. Each side leaves exactly once, after which the list is empty.
        if (!fails)
            AUD::leaveSharedBankHeader(AUD::SHARED_SBK4, first);
        AUD::leaveSharedBankHeader(AUD::SHARED_SBK4, second);
        EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK4), 0);
    }
}

// A four-channel MPEG subsound (two interleaved stereo streams) opened as a
// stream sounds in all four channels, each with its own tone.
TEST(BankCompressed, FourChannelMpegStreamSoundsInEveryChannel)
{
    if (!haveLame())
        GTEST_SKIP() << "lame is not installed (scripts/deps.sh installs it)";
    const std::vector<int16_t> front = tone(11025, 2, 300), back = tone(11025, 2, 1100);
    const std::vector<Bytes> a = splitFrames(encodeMp3("front", front, 2)), b = splitFrames(encodeMp3("back", back, 2));
    ASSERT_FALSE(a.empty());
    // Frames are paired one to one below, so both streams need the same number of them.
    ASSERT_EQ(a.size(), b.size());
    sbk::Sound quad;
    quad.name = "quad";
    quad.channels = 4;
    quad.kind = sbk::MPEG;
    quad.samples = 11025;
    // Lays the streams out as a0 b0 a1 b1 and so on. The first frame of each pair carries channels
    // 0 and 1, the second channels 2 and 3.
    for (size_t i = 0; i < a.size(); ++i) {
        quad.data.insert(quad.data.end(), a[i].begin(), a[i].end());
        quad.data.insert(quad.data.end(), b[i].begin(), b[i].end());
    }
    for (const Bytes& bank : {sbk::writeSbk4({quad}, {}), sbk::writeSbk5({quad}, {})}) {
        SCOPED_TRACE(bank[3] == '4' ? "SBK4" : "SBK5");
        AUD_RESULT result = AUD_OK;
        const auto* description =
            bank[3] == '4' ? AUD::CodecSBK::getDescriptionEx() : AUD::CodecSBK5::getDescriptionEx();
        AUD::Codec* codec = openBank(description, bank, &result, kStream);
        ASSERT_EQ(result, AUD_OK);
        // 4 * 2304 is 9216, which equals the 1152 samples of one layer III frame times four
        // channels times two bytes.
        const std::vector<int16_t> pcm = playSubsound(codec, 0, 4 * 2304);
        codec->release();
        ASSERT_GE(pcm.size(), 4u * 10000);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_GT(rms(pcm, 4, ch), 3000.0) << "channel " << ch;
        // The back pair is the second stream, not a copy of the front.
        std::vector<int16_t> frontLeft, backLeft;
        // The bound i + 3 stops before an incomplete group of four at the end. Channels 0 and 2
        // are the left sides of the two streams, at 300 and 1100 Hz; if the second pair repeated
        // the first, their difference would be 0.
        for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
            frontLeft.push_back(pcm[i]);
            backLeft.push_back(pcm[i + 2]);
        }
        EXPECT_GT(relativeError(frontLeft, backLeft, 0), 0.5);
    }
}

// Enciphered with the key the caller gives, a bank opens and plays as the
// plain one; without the key it is no bank.
TEST(BankCompressed, EncipheredBanksOpenWithTheirKey)
{
    const std::vector<int16_t> a = tone(500, 2);
    const Bytes plain = sbk::writeSbk4({pcmSound("a", a, 2)}, {});
    const std::string key = "zarvo";
    Bytes secret = plain;
    // The file layer deciphers each byte as reverse(byte) xor key.
    for (size_t i = 0; i < secret.size(); ++i) {
        // The inverse of the file layer's step, so the order is turned round: xor first, then
        // reverse the bits. The first byte 'S' (0x53) with key byte 'z' (0x7A) gives 0x29,
        // reversed 0x94; reading turns 0x94 back into 0x29 and xor gives 0x53. The key repeats
        // every five bytes, counted from the start of the file.
        uint8_t v = static_cast<uint8_t>(secret[i] ^ static_cast<uint8_t>(key[i % key.size()])), r = 0;
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<uint8_t>(r | (((v >> bit) & 1) << (7 - bit)));
        secret[i] = r;
    }
    const std::string path = scratchdir::path("secret.sbk");
    save(path, secret);
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
    AUD_SOUND_CREATEINFO info;
    // Clearing the whole structure leaves the key pointer null, so the first attempt really runs
    // without a key.
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    AUD::SoundI* sound = nullptr;
    EXPECT_NE(system.createSound(path.c_str(), kSample, &info, &sound), AUD_OK);
    info.encryptionkey = key.c_str();
    ASSERT_EQ(system.createSound(path.c_str(), kSample, &info, &sound), AUD_OK);
    AUD::SoundI* sub = nullptr;
    ASSERT_EQ(sound->getSubSound(0, &sub), AUD_OK);
    ASSERT_NE(sub, nullptr);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // Lengths are in bytes, twice the number of 16-bit values, and l1 is halved again below. Only
    // the first part of the locked range is compared, so it has to hold the entire sound for the
    // check to pass.
    ASSERT_EQ(sub->lock(0, static_cast<unsigned int>(a.size() * 2), &p1, &p2, &l1, &l2), AUD_OK);
    const auto* s = static_cast<const int16_t*>(p1);
    EXPECT_EQ(std::vector<int16_t>(s, s + l1 / 2), a);
    sub->unlock(p1, p2, l1, l2);
    sound->release();
    system.release();
}

}  // namespace
