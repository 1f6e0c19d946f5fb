/*
 * Builds SBK5 banks in memory, opens them with the codec and checks the formats, samples, sync
 * points or error codes that come back. Hand-made banks start as packed 64-bit subsound words with
 * optional chunks, which bankOf wraps in a bank header and a data pattern; the others come from
 * the writer in the sbk namespace. Opened takes the bytes, keeps the codec with its open result
 * and releases it at scope end. The tests then call the mDescription callbacks with the codec's
 * own mState, or play a whole subsound and compare samples.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/codecs/aud_codecsbk5.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "bank_test_tools.h"

namespace {

using namespace banktest;

const AUD_CODEC_DESCRIPTION_EX* sbk5()
{
    return AUD::CodecSBK5::getDescriptionEx();
}

// Holds a codec for one scope. After a refused open codec is null, so a test has to check result
// before it calls format, which dereferences codec.
struct Opened {
    AUD::Codec* codec = nullptr;
    AUD_RESULT result = AUD_OK;
    explicit Opened(const Bytes& bank, unsigned int mode = 0) { codec = openBank(sbk5(), bank, &result, mode); }
    ~Opened()
    {
        if (codec)
            codec->release();
    }
    AUD_RESULT format(int i, AUD_CODEC_WAVEFORMAT* wf) const
    {
        return codec->mDescription.getwaveformat(&codec->mState, i, wf);
    }
};

void put32(Bytes& b, uint32_t v)
{
    codectest::putLE32(b, v);
}
void put64(Bytes& b, uint64_t v)
{
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
// Bit 0 says that chunks follow, bits 1-4 hold the rate code, 5-6 the channel code, 7-33 the data
// offset in 32-byte units, and the bits from 34 up the sample count. Nothing is masked, so a value
// too wide for its field spills into the next: a rate code must stay below 16 and a channel code
// below 4.
uint64_t packed(unsigned rate, unsigned channelCode, uint32_t offset32, uint32_t samples, bool chunks = false)
{
    return (chunks ? 1 : 0) | uint64_t(rate) << 1 | uint64_t(channelCode) << 5 | uint64_t(offset32) << 7 |
        uint64_t(samples) << 34;
}
// The chunk word has the more flag in bit 0, the body size in bits 1-24 and the type from bit 25
// up. The last chunk of a subsound must leave more false, because what follows it is the next
// subsound's word or the end of the header block.
void chunk(Bytes& b, unsigned type, const Bytes& body, bool more = false)
{
    put32(b, (more ? 1u : 0u) | static_cast<uint32_t>(body.size()) << 1 | type << 25);
    b.insert(b.end(), body.begin(), body.end());
}

// A bank around hand-made subsound headers: 16-bit PCM, no names.
Bytes bankOf(const Bytes& headers, uint32_t count, uint32_t dataSize, uint32_t version = 1, bool longHeader = false)
{
    Bytes b = {'S', 'B', 'K', '5'};
    put32(b, version);
    put32(b, count);
    put32(b, static_cast<uint32_t>(headers.size()));
    put32(b, 0);
    put32(b, dataSize);
    put32(b, 2);
    put32(b, 0);
    put32(b, 0);
    // The extra word moves the id from offset 36 to 40 and grows the whole header from 60 to 64
    // bytes. The damage test's offsets count on the 60-byte form.
    if (longHeader)
        put32(b, 0xDEAD);
    put64(b, 0x1122334455667788ull);
    b.resize(b.size() + 16, 0);
    b.insert(b.end(), headers.begin(), headers.end());
    for (uint32_t i = 0; i < dataSize; ++i)
        b.push_back(static_cast<uint8_t>(i * 7));
    return b;
}

TEST(SBK5, PackedHeadersAndChunksDescribeSubsounds)
{
    Bytes h;
    put64(h, packed(8, 1, 0, 256));  // stereo 44100 Hz
    // Offset 32 means byte 32 * 32 = 1024. That ends the first subsound there and leaves 1500 -
    // 1024 = 476 bytes for this one.
    put64(h, packed(8, 0, 32, 100, true));
    Bytes rate, loop;
    put32(rate, 32000);
    put32(loop, 1000);
    put32(loop, 1000);
    // This rate has to win over rate code 8 in the packed word. The more flags chain the chunks up
    // to the last one.
    chunk(h, 2, rate, true);
    chunk(h, 3, loop, true);
    chunk(h, 8, {1});
    Opened o(bankOf(h, 2, 1500));
    ASSERT_EQ(o.result, AUD_OK);
    AUD_CODEC_WAVEFORMAT a {}, b {};
    ASSERT_EQ(o.format(0, &a), AUD_OK);
    ASSERT_EQ(o.format(1, &b), AUD_OK);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.frequency, 44100);
    EXPECT_EQ(a.lengthpcm, 256u);
    EXPECT_EQ(a.lengthbytes, 1024u) << "up to the next subsound's data";
    EXPECT_EQ(b.lengthbytes, 476u) << "up to the end of the data";
    EXPECT_EQ(b.frequency, 32000);
    EXPECT_EQ(b.loopstart, 0) << "an empty loop spans the sound";
    EXPECT_EQ(b.loopend, 99);
    EXPECT_EQ(b.channelmask, 0x20000000u);
    uint64_t id = 0;
    ASSERT_EQ(o.codec->mDescription.getheaderid(&o.codec->mState, &id), AUD_OK);
    EXPECT_EQ(id, 0x1122334455667788ull);
}

TEST(SBK5, LongVersionZeroHeaderIsFoundBySize)
{
    Bytes h;
    put64(h, packed(8, 0, 0, 16));
    Opened o(bankOf(h, 1, 32, 0, true));
    ASSERT_EQ(o.result, AUD_OK);
    uint64_t id = 0;
    ASSERT_EQ(o.codec->mDescription.getheaderid(&o.codec->mState, &id), AUD_OK);
    EXPECT_EQ(id, 0x1122334455667788ull) << "taken from offset 40";
    const std::vector<int16_t> pcm = playSubsound(o.codec, 0);
    ASSERT_EQ(pcm.size(), 16u);
    // Sample 1 is made of data bytes 2 and 3, which are 14 and 21, giving 0x150E. A header taken
    // as 60 bytes would start the data four bytes early.
    EXPECT_EQ(static_cast<uint16_t>(pcm[1]), (7 * 2 & 0xFF) | (7 * 3 & 0xFF) << 8) << "data after the 64-byte header";
}

// Chunks are checked only in kept subsounds.
TEST(SBK5, BadChunksAndRatesAreRefused)
{
    const auto withChunk = [](unsigned type, const Bytes& body) {
        Bytes h;
        put64(h, packed(8, 0, 0, 16));
        put64(h, packed(8, 0, 1, 16, true));
        chunk(h, type, body);
        return bankOf(h, 2, 64);
    };
    EXPECT_EQ(Opened(withChunk(1, {1, 1})).result, AUD_ERR_INTERNAL);
    EXPECT_EQ(Opened(withChunk(6, {})).result, AUD_ERR_FORMAT);
    EXPECT_EQ(Opened(withChunk(9, {})).result, AUD_ERR_FORMAT);
    {
        const Bytes bank = withChunk(6, {});
        int list[] = {0};
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof info;
        info.numsubsounds = 1;
        info.inclusionlist = list;
        info.inclusionlistnum = 1;
        // The instance is built by hand so that open can be given a create info with an inclusion
        // list. The callback gets only mState, so the file handle and instance are set there
        // first.
        AUD::Codec* codec = codectest::makeInstance(sbk5());
        codec->mFile = codectest::memoryFile(bank);
        codec->mState.filehandle = codec->mFile;
        codec->mState.instance = codec;
        EXPECT_EQ(codec->mDescription.open(&codec->mState, 0, &info), AUD_OK) << "a left-out subsound is not examined";
        EXPECT_EQ(codec->mState.numsubsounds, 1);
        codec->release();
    }
    // Rate code 11 passes the open and fails only when the format is asked for.
    Bytes h;
    put64(h, packed(11, 0, 0, 16));
    Opened o(bankOf(h, 1, 32));
    ASSERT_EQ(o.result, AUD_OK);
    AUD_CODEC_WAVEFORMAT wf {};
    EXPECT_EQ(o.format(0, &wf), AUD_ERR_INTERNAL);
}

TEST(SBK5, DamagedBanksAreRefused)
{
    Bytes h;
    put64(h, packed(8, 0, 0, 16));
    put64(h, packed(8, 0, 1, 16, true));
    chunk(h, 2, {0x44, 0xAC, 0, 0});
    const Bytes good = bankOf(h, 2, 64);
    auto set32 = [](Bytes b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    // Behind the 60-byte header, 60 + 8 is the second subsound's word and 60 + 16 its chunk word.
    // Two rows claim a 201-byte chunk inside a 24-byte header block, and data at 40 * 32 = 1280
    // where only 64 bytes exist.
    const struct {
        const char* what;
        Bytes bank;
        AUD_RESULT expected;
    } cases[] = {
        {"other magic", set32(good, 0, 0x34424B53), AUD_ERR_FORMAT},
        {"version 2", set32(good, 4, 2), AUD_ERR_FORMAT},
        {"codec mode 3", set32(good, 24, 3), AUD_ERR_FORMAT},
        {"no subsounds", set32(good, 8, 0), AUD_ERR_FILE_BAD},
        {"more subsounds than headers", set32(good, 8, 100), AUD_ERR_FILE_BAD},
        {"header block past the end", set32(good, 12, 0x7FFFFF00), AUD_ERR_FILE_BAD},
        {"data past the end", set32(good, 20, 100000), AUD_ERR_FILE_BAD},
        {"cut short", Bytes(good.begin(), good.end() - 10), AUD_ERR_FILE_BAD},
        {"chunk past the block", set32(good, 60 + 16, 1u << 1 | 200u << 1 | 2u << 25), AUD_ERR_FILE_BAD},
        {"data offset past the data", set32(good, 60 + 8, static_cast<uint32_t>(packed(8, 0, 40, 16, true))),
            AUD_ERR_FILE_BAD},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 40), AUD_ERR_FILE_EOF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o(c.bank);
        EXPECT_EQ(o.codec, nullptr);
        EXPECT_EQ(o.result, c.expected);
    }
    EXPECT_EQ(Opened(good).result, AUD_OK);
}

// Banks from the packer's writer: names, sync points, big-endian PCM and
// stereo IMA ADPCM in the standard layout.
TEST(SBK5, WrittenBanksPlayTheirSounds)
{
    const std::vector<int16_t> a = tone(300, 2), b = tone(77, 1, 700);
    sbk::Sound synced = pcmSound("second", b, 1, 12345);
    synced.syncs = {{5, "one"}, {60, "two"}};
    sbk::Options big;
    big.bigEndian = true;
    const Bytes bank = sbk::writeSbk5({pcmSound("first", a, 2), synced}, big);
    {
        Opened o(bank);
        ASSERT_EQ(o.result, AUD_OK);
        AUD_CODEC_WAVEFORMAT wf {};
        ASSERT_EQ(o.format(1, &wf), AUD_OK);
        EXPECT_STREQ(wf.name, "second");
        EXPECT_EQ(wf.frequency, 12345);
        // A subsound's data run to the next one's, padding included.
        EXPECT_EQ(maxError(playSubsound(o.codec, 0), a, a.size()), 0);
        EXPECT_EQ(maxError(playSubsound(o.codec, 1), b, b.size()), 0);
        // The host has to be in place before soundcreate, the call during which the codec hands
        // over the sync points.
        codectest::RecordingHost host;
        host.install();
        int sound = 0;
        ASSERT_EQ(o.codec->mDescription.soundcreate(&o.codec->mState, 1, &sound), AUD_OK);
        ASSERT_EQ(host.points.size(), 2u);
        EXPECT_EQ(host.points[0].name, "one");
        EXPECT_EQ(host.points[1].offset, 60u);
    }
    {
        Opened o(bank, 0x8000000);
        ASSERT_EQ(o.result, AUD_OK);
        AUD_CODEC_WAVEFORMAT wf {};
        ASSERT_EQ(o.format(0, &wf), AUD_OK);
        EXPECT_STREQ(wf.name, "") << "names are skipped on request";
    }
    const Bytes ima = sbk::writeSbk5({imaSound("s", a, 2, true), imaSound("m", b, 1, true)}, {});
    Opened o(ima);
    ASSERT_EQ(o.result, AUD_OK);
    // IMA ADPCM is lossy, so the samples are held to an error bound instead of equality.
    EXPECT_LT(maxError(playSubsound(o.codec, 0), a, a.size(), 128), 1200);
    EXPECT_LT(maxError(playSubsound(o.codec, 1), b, b.size(), 64), 1200);
}

}  // namespace
