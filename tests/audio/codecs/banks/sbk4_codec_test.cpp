/*
 * Checks the SBK4 bank codec against banks that the sbk writer builds in memory, so the expected
 * samples, names and errors are known beforehand. Most tests hand the bank to Opened, which opens
 * it through openBank, then call the codec through its description's callbacks or playSubsound.
 * The latter creates a subsound, seeks to its start and reads it out. ASSERT_EQ on the open result
 * has to come before the codec is used, because a refused bank leaves the pointer null. The last
 * test patches single fields of a valid bank and expects a specific error for each.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/codecs/aud_codecsbk.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "bank_test_tools.h"

namespace {

using namespace banktest;

const AUD_CODEC_DESCRIPTION_EX* sbk4()
{
    return AUD::CodecSBK::getDescriptionEx();
}

// Owns one opened codec for a scope and releases it at the end. When the open is declined, codec
// is null, result holds the error, and openBank has already freed the file, so the destructor has
// nothing to do. Don't copy an instance: both destructors would release the same codec.
struct Opened {
    AUD::Codec* codec = nullptr;
    AUD_RESULT result = AUD_OK;
    explicit Opened(const Bytes& bank, unsigned int mode = 0) { codec = openBank(sbk4(), bank, &result, mode); }
    ~Opened()
    {
        if (codec)
            codec->release();
    }
    // Needs a successful open, since it dereferences codec. It uses EXPECT_EQ because the ASSERT
    // macros return without a value and don't compile in a function that returns one.
    AUD_CODEC_WAVEFORMAT format(int i) const
    {
        AUD_CODEC_WAVEFORMAT wf {};
        EXPECT_EQ(codec->mDescription.getwaveformat(&codec->mState, i, &wf), AUD_OK);
        return wf;
    }
};

// Three stereo PCM16 subsounds of 1000, 64 and 32 bytes: each plays exactly
// its own samples, its data placed at the 32-byte rounded offsets.
TEST(SBK4, PcmSubsoundsPlaySampleExactAtRoundedOffsets)
{
    const std::vector<int16_t> a = tone(250, 2), b = tone(16, 2, 1000), c = tone(8, 2, 3000);
    const Bytes bank = sbk::writeSbk4({pcmSound("a", a, 2), pcmSound("b", b, 2, 22050), pcmSound("c", c, 2)}, {});
    Opened o(bank);
    ASSERT_EQ(o.result, AUD_OK);
    ASSERT_EQ(o.codec->mState.numsubsounds, 3);
    // Data begins after a 48-byte bank header and three 80-byte subsound headers, at 288. The
    // first subsound's 1000 bytes round up to 1024, so the second starts at 1312. Its 64 bytes are
    // already a multiple of 32, which puts the third at 1376.
    const unsigned int dataStart = 48 + 3 * 80;
    EXPECT_EQ(AUD::CodecSBK::of(o.codec)->mDataAt[1], dataStart + 1024);
    EXPECT_EQ(AUD::CodecSBK::of(o.codec)->mDataAt[2], dataStart + 1024 + 64);
    const AUD_CODEC_WAVEFORMAT wf = o.format(1);
    EXPECT_STREQ(wf.name, "b");
    EXPECT_EQ(wf.format, 2);
    EXPECT_EQ(wf.channels, 2);
    EXPECT_EQ(wf.frequency, 22050);
    EXPECT_EQ(wf.lengthpcm, 16u);
    EXPECT_EQ(wf.loopstart, 0);
    // The loop end is inclusive: 16 frames give 15.
    EXPECT_EQ(wf.loopend, 15);
    // In reverse order, so a seek must find each subsound's data.
    EXPECT_EQ(playSubsound(o.codec, 2), c);
    // Reading in 100-byte pieces must give the same samples as the default piece size.
    EXPECT_EQ(playSubsound(o.codec, 0, 100), a);
    EXPECT_EQ(playSubsound(o.codec, 1), b);
    // Index 3 is one past the last subsound.
    EXPECT_EQ(o.codec->setPosition(3, 0, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_POSITION);
}

// Three header variants, each in its own block so that one bank is released before the next is
// opened.
TEST(SBK4, SharedDataCompactHeadersAndBigEndian)
{
    const std::vector<int16_t> a = tone(100, 1), b = tone(40, 1, 900);
    {
        // The shared entry sits in the middle on purpose. If it advanced the data offset, the
        // subsound after it would start in the wrong place and not match b.
        sbk::Sound shared = pcmSound("", a, 1);
        shared.sharesPrevious = true;
        Opened o(sbk::writeSbk4({pcmSound("a", a, 1), shared, pcmSound("b", b, 1)}, {}));
        ASSERT_EQ(o.result, AUD_OK);
        EXPECT_EQ(playSubsound(o.codec, 1), a) << "an empty name reuses the previous data";
        EXPECT_EQ(playSubsound(o.codec, 2), b) << "and takes no data space";
    }
    {
        sbk::Options compact;
        compact.compact = true;
        Opened o(sbk::writeSbk4({pcmSound("first", a, 1, 32000), pcmSound("other", b, 1)}, compact));
        ASSERT_EQ(o.result, AUD_OK);
        // The second sound was written as "other" at the default 44100, yet reports the first
        // one's name and rate. Its length, 40, remains its own.
        const AUD_CODEC_WAVEFORMAT wf = o.format(1);
        EXPECT_STREQ(wf.name, "first");
        EXPECT_EQ(wf.frequency, 32000);
        EXPECT_EQ(wf.lengthpcm, 40u);
        EXPECT_EQ(playSubsound(o.codec, 1), b);
    }
    {
        sbk::Options big;
        big.bigEndian = true;
        Opened o(sbk::writeSbk4({pcmSound("a", a, 1)}, big));
        ASSERT_EQ(o.result, AUD_OK);
        EXPECT_EQ(playSubsound(o.codec, 0), a) << "delivered little-endian";
    }
}

// IMA ADPCM in every layout decodes within the codec's error, and a seek
// into the middle of a block lands on the same samples a full read gives.
TEST(SBK4, ImaAdpcmLayoutsDecodeWithinErrorAndSeekInsideBlocks)
{
    const std::vector<int16_t> mono = tone(1000, 1), stereo = tone(1000, 2), six = tone(300, 6, 200);
    for (bool standard : {true, false}) {
        SCOPED_TRACE(standard ? "standard stereo" : "word-interleaved stereo");
        sbk::Options options;
        // Must match the flag given to imaSound, which picks the layout the data is encoded in;
        // the option tells the bank which one that is.
        options.imaStandardStereo = standard;
        Opened o(sbk::writeSbk4(
            {imaSound("m", mono, 1, standard), imaSound("s", stereo, 2, standard), imaSound("six", six, 6, standard)},
            options));
        ASSERT_EQ(o.result, AUD_OK);
        const std::vector<int16_t> m = playSubsound(o.codec, 0);
        // The third argument is an end index, not a length, and the fourth skips the first 64
        // samples. Stereo skips 128 and six channels 384, which is 64 frames in each case. Output
        // shorter than the source makes maxError return 1 << 20, so truncation fails here too.
        EXPECT_LT(maxError(m, mono, mono.size(), 64), 1200) << "once the step has adapted";
        const std::vector<int16_t> s = playSubsound(o.codec, 1);
        EXPECT_LT(maxError(s, stereo, stereo.size(), 128), 1200);
        EXPECT_LT(maxError(playSubsound(o.codec, 2), six, six.size(), 6 * 64), 1200);
        // The six-channel subsound was played last, so subsound 1 is created again to get its own
        // two channels back before the seek.
        ASSERT_EQ(o.codec->mDescription.soundcreate(&o.codec->mState, 1, nullptr), AUD_OK);
        ASSERT_EQ(o.codec->setPosition(1, 100, AUD_TIMEUNIT_PCM), AUD_OK);
        Bytes rest;
        codectest::readAll(o.codec, 6 * 128, &rest);
        const std::vector<int16_t> tail = codectest::asSamples(rest);
        ASSERT_GE(tail.size(), 12u);
        // The seek counts frames while the vectors hold interleaved samples, so frame 100 in
        // stereo is index 200. Twelve samples cover six frames.
        EXPECT_EQ(std::vector<int16_t>(tail.begin(), tail.begin() + 12),
            std::vector<int16_t>(s.begin() + 200, s.begin() + 212));
    }
}

TEST(SBK4, StreamWidensMonoIntoEveryChannel)
{
    const std::vector<int16_t> mono = tone(64, 1), stereo = tone(64, 2);
    Opened o(sbk::writeSbk4({pcmSound("m", mono, 1), pcmSound("s", stereo, 2)}, {}), 0x80);
    ASSERT_EQ(o.result, AUD_OK);
    const std::vector<int16_t> m = playSubsound(o.codec, 0);
    // 64 mono frames come out at the bank's largest channel count, two, hence 128 samples with
    // each value doubled.
    ASSERT_EQ(m.size(), 128u);
    for (size_t f = 0; f < 64; ++f) {
        EXPECT_EQ(m[2 * f], mono[f]);
        EXPECT_EQ(m[2 * f + 1], mono[f]);
    }
    EXPECT_EQ(playSubsound(o.codec, 1), stereo);
}

TEST(SBK4, InclusionListKeepsNamedSubsoundsInBankOrder)
{
    const std::vector<int16_t> a = tone(10, 1), b = tone(10, 1, 800), c = tone(10, 1, 1600);
    const Bytes bank = sbk::writeSbk4({pcmSound("a", a, 1), pcmSound("b", b, 1), pcmSound("c", c, 1)}, {});
    // Listed out of order to show that the list only selects: the result is still a, then c.
    int list[] = {2, 0};
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof info;
    info.numsubsounds = 2;
    info.inclusionlist = list;
    info.inclusionlistnum = 2;
    // Built by hand because openBank has no parameter for create info. The file, its handle and
    // the instance pointer are set before open is called.
    AUD::Codec* codec = codectest::makeInstance(sbk4());
    codec->mFile = codectest::memoryFile(bank);
    codec->mState.filehandle = codec->mFile;
    codec->mState.instance = codec;
    ASSERT_EQ(codec->mDescription.open(&codec->mState, 0, &info), AUD_OK);
    EXPECT_EQ(codec->mState.numsubsounds, 2);
    // Open is expected to clear the list in the caller's struct.
    EXPECT_EQ(info.inclusionlist, nullptr);
    EXPECT_EQ(info.inclusionlistnum, 0);
    EXPECT_EQ(playSubsound(codec, 0), a);
    EXPECT_EQ(playSubsound(codec, 1), c);
    codec->release();
}

TEST(SBK4, SyncPointsReachTheSound)
{
    sbk::Sound s = pcmSound("cue", tone(500, 1), 1);
    s.syncs = {{10, "start"}, {300, "hit"}};
    for (bool unnamed : {false, true}) {
        sbk::Options options;
        options.unnamedSyncs = unnamed;
        Opened o(sbk::writeSbk4({pcmSound("plain", tone(5, 1), 1), s}, options));
        ASSERT_EQ(o.result, AUD_OK);
        // Installed before the creates, since sync points are reported by soundcreate and not by
        // opening the bank. A fresh host per pass keeps the counts separate.
        codectest::RecordingHost host;
        host.install();
        int sound = 0;
        ASSERT_EQ(o.codec->mDescription.soundcreate(&o.codec->mState, 0, &sound), AUD_OK);
        // Subsound 0 has no sync points, so nothing may be added for it, including its
        // neighbour's.
        EXPECT_TRUE(host.points.empty());
        ASSERT_EQ(o.codec->mDescription.soundcreate(&o.codec->mState, 1, &sound), AUD_OK);
        ASSERT_EQ(host.points.size(), 2u);
        EXPECT_EQ(host.points[1].offset, 300u);
        // Without stored names the points keep their offsets and get empty names.
        EXPECT_EQ(host.points[1].name, unnamed ? "" : "hit");
        EXPECT_EQ(host.renumbered, 1);
    }
}

// MPEG subsounds decode two channels at most as samples; a stream takes more.
TEST(SBK4, FourChannelMpegOpensOnlyAsAStream)
{
    sbk::Sound s;
    s.name = "quad";
    s.channels = 4;
    s.kind = sbk::MPEG;
    // The zero bytes are never played; only opening and the canpoint answer are tested.
    s.data = Bytes(417, 0);
    s.samples = 1152;
    const Bytes bank = sbk::writeSbk4({s}, {});
    // The temporary is destroyed at the end of this statement, before the stream below opens the
    // same bank.
    EXPECT_EQ(Opened(bank).result, AUD_ERR_TOOMANYCHANNELS);
    Opened stream(bank, 0x80);
    EXPECT_EQ(stream.result, AUD_OK);
    EXPECT_EQ(stream.codec->mDescription.canpoint(&stream.codec->mState), AUD_ERR_MEMORY_CANTPOINT);
}

// A bank counts its header block and buffers once per memory report.
TEST(SBK4, MemoryReportCountsTheBankOnce)
{
    Opened o(sbk::writeSbk4({imaSound("a", tone(200, 2), 2, true)}, {}));
    ASSERT_EQ(o.result, AUD_OK);
    AUD::MemoryTracker first, second;
    ASSERT_EQ(o.codec->mDescription.getmemoryused(&o.codec->mState, &first), AUD_OK);
    // Repeating the call with the same tracker must add nothing. A double count would make `once`
    // larger than the total that `second` collects from a single call.
    ASSERT_EQ(o.codec->mDescription.getmemoryused(&o.codec->mState, &first), AUD_OK);
    EXPECT_GE(first.getGrandTotal(), 80u + 2 * 128) << "headers and the decode buffer";
    const unsigned int once = first.getGrandTotal();
    // A null tracker ends the report, so the bank is counted again for the next tracker.
    o.codec->mDescription.getmemoryused(&o.codec->mState, nullptr);
    ASSERT_EQ(o.codec->mDescription.getmemoryused(&o.codec->mState, &second), AUD_OK);
    EXPECT_EQ(second.getGrandTotal(), once) << "counted again in the next report";
    ASSERT_EQ(o.codec->mDescription.getmemoryused(&o.codec->mState, &first), AUD_OK);
    EXPECT_EQ(first.getGrandTotal(), once);
}

// Damaged banks are refused before anything is read out of bounds.
TEST(SBK4, DamagedBanksAreRefused)
{
    sbk::Sound synced = pcmSound("a", tone(100, 1), 1);
    // The sync point gives the first header the extra part that the sync count case patches at
    // offset 84, just past the plain 80 bytes.
    synced.syncs = {{1, "x"}};
    const Bytes good = sbk::writeSbk4({synced, pcmSound("b", tone(50, 1), 1)}, {});
    // Takes the bank by value, so `good` stays intact and each case differs from it in one field.
    // Bytes are written low first: 0x00030000 becomes 00 00 03 00.
    auto set32 = [](Bytes b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    auto set16 = [](Bytes b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
        return b;
    };
    // The first header, with its sync data, takes 348 bytes, so the second starts at 396. The
    // sample format case therefore patches offset 444, in the second subsound, which shows that
    // later headers are checked as well.
    const size_t first = 48, firstSize = 80 + 8 + 260;
    const struct {
        const char* what;
        Bytes bank;
        AUD_RESULT expected;
    } cases[] = {
        {"other magic", set32(good, 0, 0x33424B53), AUD_ERR_FORMAT},
        {"old version", set32(good, 16, 0x00030000), AUD_ERR_VERSION},
        {"no subsounds", set32(good, 4, 0), AUD_ERR_FILE_BAD},
        {"more subsounds than headers", set32(good, 4, 1000), AUD_ERR_FILE_BAD},
        {"header block past the end", set32(good, 8, 0x7FFFFFF0), AUD_ERR_FILE_BAD},
        {"cut inside the headers", Bytes(good.begin(), good.begin() + 200), AUD_ERR_FILE_BAD},
        {"cut inside the data", Bytes(good.begin(), good.end() - 40), AUD_ERR_FILE_BAD},
        {"data length past the end", set32(good, first + 36, 0x7FFFFFFF), AUD_ERR_FILE_BAD},
        {"header size below a header", set16(good, first, 4), AUD_ERR_FILE_BAD},
        {"header size past the block", set16(good, first, 4000), AUD_ERR_FILE_BAD},
        {"short extended size", set16(good, first, 0xFFFF), AUD_ERR_UNSUPPORTED},
        {"sync count past its header", set32(good, first + 84, 5000), AUD_ERR_FILE_BAD},
        {"no channels", set16(good, first + 62, 0), AUD_ERR_FILE_BAD},
        {"empty first name", set16(good, first + 2, 0), AUD_ERR_FILE_BAD},
        {"refused bank mode", set32(good, 20, 1), AUD_ERR_FORMAT},
        {"refused sample format", set32(good, first + firstSize + 48, 0x10 | 0x800000), AUD_ERR_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o(c.bank);
        EXPECT_EQ(o.codec, nullptr);
        EXPECT_EQ(o.result, c.expected);
    }
    // The unpatched bank must open, otherwise the refusals above could have a cause other than the
    // patches.
    Opened ok(good);
    EXPECT_EQ(ok.result, AUD_OK);
}

}  // namespace
