// The FLAC codec: files of every depth read back exactly what was encoded,
// one whole block per fill of the base's buffer; seeks deliver the block
// that starts at the sample; comments become tags; blocks longer than the
// default buffer, damaged and truncated files stay within bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "audio/codecs/aud_codecflac.h"
#include "codec_test_tools.h"
#include "encoder_test_tools.h"
#include "mpeg_test_tools.h"

namespace {

using codectest::Bytes;

// Goes straight to the FLAC codec, so the error is that codec's own, while the tests that use
// createSound go through the library's choice of codec. A file that no codec took over is freed
// here.
AUD::Codec* openBytes(const Bytes& file, AUD_RESULT* r, bool seekable = true)
{
    AUD::File* f = codectest::memoryFile(file, seekable);
    AUD::Codec* codec = codectest::openWith(AUD::CodecFLAC::getDescriptionEx(), f, 0, r);
    if (!codec)
        codectest::freeFile(f);
    return codec;
}

// The little-endian bytes the codec should deliver for encoded samples.
Bytes expectedBytes(const std::vector<int32_t>& pcm, int bits)
{
    // Only the low bits / 8 bytes of a sample are written, low byte first, and the sign survives
    // in the highest byte kept: at 24 bits, -2 becomes FE FF FF. The cast to unsigned keeps the
    // shift from depending on how negative values are shifted.
    Bytes b;
    for (int32_t v : pcm)
        for (int k = 0; k < bits / 8; ++k)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return b;
}

TEST(CodecFlac, EveryDepthReadsBackExactly)
{
    struct Case {
        int channels, bits, format;
        unsigned int block;
    } const cases[] = {{1, 8, 1, 1152}, {2, 16, 2, 4096}, {2, 24, 3, 4608}, {1, 32, 4, 2048}, {6, 16, 2, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<double> amplitude(static_cast<size_t>(c.channels), 0.7);
        const auto pcm = codectest::tones(c.channels, 20000, c.bits, amplitude);
        const Bytes file = codectest::encodeFlac(c.channels, 32000, c.bits, pcm, c.block, {});
        ASSERT_FALSE(file.empty());
        AUD_RESULT r;
        AUD::Codec* codec = codectest::createSound(codectest::memoryFile(file), 0, &r);
        ASSERT_EQ(AUD_OK, r);
        EXPECT_EQ(AUD::CodecFLAC::SOUND_TYPE, codec->mSoundType);
        const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
        EXPECT_EQ(c.format, wf.format);
        EXPECT_EQ(c.channels, wf.channels);
        EXPECT_EQ(32000, wf.frequency);
        EXPECT_EQ(20000u, wf.lengthpcm);
        // lengthbytes is the size of the encoded file, while lengthpcm counts decoded samples per
        // channel.
        EXPECT_EQ(file.size(), wf.lengthbytes);
        // The buffer holds 8192 samples of each channel, so 24-bit stereo gives 8192 * 6 = 49152
        // bytes. No block in the table is longer than that, so the default size stands.
        EXPECT_EQ(8192u * static_cast<unsigned int>(c.channels * c.bits / 8), codec->mReadAheadSize);
        Bytes got;
        // 20000 is no multiple of any block size in the table, so a short last block is read in
        // each case as well.
        EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, 3000, &got));
        EXPECT_EQ(expectedBytes(pcm, c.bits), got);
        codec->release();
    }
}

TEST(CodecFlac, EachFillIsOneBlockAndTheEndIsEof)
{
    const auto pcm = codectest::tones(2, 10000, 16, {0.5, 0.5});
    const Bytes file = codectest::encodeFlac(2, 44100, 16, pcm, 4096, {});
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    ASSERT_EQ(32768u, codec->mReadAheadSize);
    unsigned int n = 0;
    // The buffer has room for two full blocks of 4096 * 4 = 16384 bytes, yet a fill must deliver
    // just one. The last block holds 1808 samples, 7232 bytes.
    const unsigned int blocks[] = {16384, 16384, (10000 - 8192) * 4};
    for (unsigned int expected : blocks) {
        // The callback is called directly because codec->read fills the size it is asked for,
        // which would hide where one block ends and the next begins.
        ASSERT_EQ(AUD_OK, codec->mDescription.read(&codec->mState, codec->mReadAhead, codec->mReadAheadSize, &n));
        EXPECT_EQ(expected, n);
    }
    // The end is told by a call of its own: the short last block before it still returned AUD_OK.
    EXPECT_EQ(AUD_ERR_FILE_EOF, codec->mDescription.read(&codec->mState, codec->mReadAhead, codec->mReadAheadSize, &n));
    EXPECT_EQ(0u, n);
    codec->release();
}

TEST(CodecFlac, SeeksDeliverTheBlockStartingAtTheSample)
{
    const auto pcm = codectest::tones(2, 30000, 16, {0.6, 0.3});
    const Bytes expected = expectedBytes(pcm, 16);
    const Bytes file = codectest::encodeFlac(2, 44100, 16, pcm, 4096, {});
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    // frame is the sample that position and unit come to: 250 ms * 44100 / 1000 = 11025, and 4000
    // PCM bytes at 4 bytes a frame = 1000.
    struct Case {
        unsigned int position, unit;
        size_t frame;
    } const cases[] = {{10000, AUD_TIMEUNIT_PCM, 10000}, {250, AUD_TIMEUNIT_MS, 11025},
        {4000, AUD_TIMEUNIT_PCMBYTES, 1000}, {0, AUD_TIMEUNIT_PCM, 0}, {29999, AUD_TIMEUNIT_PCM, 29999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_EQ(AUD_OK, codec->setPosition(0, c.position, c.unit));
        Bytes got(600);
        unsigned int n = 0;
        // The result is left unchecked because fewer than 600 bytes may remain; n is compared
        // instead. From sample 29999 only one frame of 4 bytes is left.
        codec->read(got.data(), 600, &n);
        got.resize(n);
        const size_t at = c.frame * 4;
        ASSERT_EQ(std::min<size_t>(600, expected.size() - at), n);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<long>(at)));
    }
    // The seek's own block is handed over without decoding the next frame.
    ASSERT_EQ(AUD_OK, codec->setPosition(0, 10000, AUD_TIMEUNIT_PCM));
    unsigned int n = 0;
    ASSERT_EQ(AUD_OK, codec->mDescription.read(&codec->mState, codec->mReadAhead, codec->mReadAheadSize, &n));
    // Sample 10000 lies in the block from 8192 up to 12288, so the seek leaves 2288 samples, 9152
    // bytes, which start at byte 40000 of the expected data.
    EXPECT_EQ((12288u - 10000u) * 4, n);
    EXPECT_TRUE(std::equal(codec->mReadAhead, codec->mReadAhead + n, expected.begin() + 40000));

    EXPECT_EQ(AUD_ERR_INTERNAL, codec->setPosition(0, 30000, AUD_TIMEUNIT_PCM)) << "past the end";
    // A refused seek must not leave the decoder stuck, so a valid one follows it. Sample 5 starts
    // at byte 20.
    ASSERT_EQ(AUD_OK, codec->setPosition(0, 5, AUD_TIMEUNIT_PCM)) << "the decoder still seeks";
    Bytes got(40);
    codec->read(got.data(), 40, &n);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 20));
    codec->release();

    // A file that cannot seek ignores seeks and plays on.
    codec = openBytes(file, &r, false);
    ASSERT_EQ(AUD_OK, r);
    // The seek reports AUD_OK although nothing moves, and the data read afterwards still begins at
    // sample 0.
    EXPECT_EQ(AUD_OK, codec->setPosition(0, 10000, AUD_TIMEUNIT_PCM));
    Bytes all;
    codectest::readAll(codec, 4096, &all);
    EXPECT_EQ(expected, all);
    codec->release();
}

TEST(CodecFlac, CommentsBecomeTagsAndOverlongOnesAreSkipped)
{
    const auto pcm = codectest::tones(1, 3000, 16, {0.5});
    const std::string longComment = "LONG=" + std::string(4995, 'z');
    // The comments take different paths: a plain pair, one of 5000 characters that is dropped, one
    // that loses its '=' below, and one whose second '=' belongs to the value because the split is
    // at the first.
    Bytes file = codectest::encodeFlac(1, 8000, 16, pcm, 1024, {"NAME=value", longComment, "ba=re", "A=b=c"});
    // The encoder refuses comments without '=', so one is made by hand.
    const std::string legal = "ba=re";
    auto at = std::search(file.begin(), file.end(), legal.begin(), legal.end());
    ASSERT_NE(file.end(), at);
    // The length does not change, so the sizes stored in the file stay valid, and FLAC metadata
    // carries no checksum that would notice. With no '=' left, the whole text becomes the value
    // under the name NONAME.
    at[2] = 'x';
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    const auto tags = codectest::tagsOf(codec);
    ASSERT_EQ(3u, tags.size());
    struct Want {
        const char* name;
        std::string value;
    } const want[] = {{"NAME", "value"}, {"NONAME", "baxre"}, {"A", "b=c"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(want[i].name, tags[i].name);
        EXPECT_EQ(3, tags[i].type);
        EXPECT_EQ(3, tags[i].datatype);
        EXPECT_EQ(want[i].value, codectest::text(tags[i]));
    }
    codec->release();
}

TEST(CodecFlac, SoxFilesWithTheirCommentsOpenThroughTheProbeOrder)
{
    const std::string flac = mpegtest::scratchPath("sox.flac");
    const std::string raw = mpegtest::scratchPath("sox_flac.raw");
    ASSERT_TRUE(mpegtest::run(
        "sox -R -n -r 22050 -c 2 -b 16 --comment 'ARTIST=Band' '" + flac + "' synth 0.5 sine 300-3000 gain -3"));
    ASSERT_TRUE(mpegtest::run("sox -R '" + flac + "' -t s16 -L '" + raw + "'"));
    Bytes file, expected;
    ASSERT_TRUE(mpegtest::readFile(flac, &file));
    ASSERT_TRUE(mpegtest::readFile(raw, &expected));
    AUD_RESULT r;
    AUD::Codec* codec = codectest::createSound(codectest::diskFile(flac), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(AUD::CodecFLAC::SOUND_TYPE, codec->mSoundType);
    // Half a second at 22050 Hz.
    EXPECT_EQ(11025u, codec->mState.waveformat->lengthpcm);
    const auto tags = codectest::tagsOf(codec);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ("ARTIST", tags[0].name);
    Bytes got;
    codectest::readAll(codec, 5000, &got);
    EXPECT_EQ(expected, got);
    codec->release();
}

TEST(CodecFlac, LongBlocksAreKeptWholeAndOddDepthsDecline)
{
    // 40000 samples make two blocks of 16384 and one of 7232. A full block decodes to 65536 bytes,
    // twice the 32768 that 8192 samples of this format take, so the default size cannot hold it
    // whole.
    const auto pcm = codectest::tones(2, 40000, 16, {0.5, 0.5});
    const Bytes file = codectest::encodeFlac(2, 48000, 16, pcm, 16384, {});
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    Bytes got;
    codectest::readAll(codec, 10000, &got);
    EXPECT_EQ(expectedBytes(pcm, 16), got) << "no sample of a 16384-sample block is lost";
    codec->release();

    const Bytes twenty = codectest::encodeFlac(1, 48000, 20, codectest::tones(1, 5000, 20, {0.5}), 4096, {});
    ASSERT_FALSE(twenty.empty());
    EXPECT_EQ(nullptr, openBytes(twenty, &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "a depth the library has no format for lets the next codec try";
}

// A stream claiming 2^36 samples would size a sample of gigabytes: the
// claim is bounded by the blocks the file can hold, and the real samples play.
TEST(CodecFlac, HugeTotalSamplesAreBoundedByTheFile)
{
    const auto pcm = codectest::tones(1, 20000, 16, {0.5});
    Bytes file = codectest::encodeFlac(1, 44100, 16, pcm, 4096, {});
    ASSERT_GT(file.size(), 26u);
    ASSERT_EQ(0, std::memcmp(file.data(), "fLaC", 4));
    // This byte is OR-ed and not overwritten because its high four bits belong to the sample
    // depth, which has to stay 16. With all 36 bits set, the file claims 68719476735 samples.
    file[21] |= 0x0F;  // top four bits of the 36-bit total, then its low 32
    file[22] = file[23] = file[24] = file[25] = 0xFF;
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    const unsigned int length = codec->mState.waveformat->lengthpcm;
    // The limit counts a block as at least 8 bytes of the file and at most 4096 samples.
    EXPECT_LE(uint64_t(length), (file.size() / 8 + 1) * 4096) << "no more than the file's blocks can hold";
    EXPECT_GE(length, 20000u);
    Bytes got;
    codectest::readAll(codec, 4096, &got);
    EXPECT_EQ(pcm.size() * 2, got.size());
    codec->release();
}

TEST(CodecFlac, DeclinesOtherFilesAndSurvivesDamage)
{
    AUD_RESULT r;
    EXPECT_EQ(nullptr, openBytes({'f', 'L'}, &r));
    EXPECT_EQ(AUD_ERR_FILE_EOF, r);
    EXPECT_EQ(nullptr, openBytes({'O', 'g', 'g', 'S', 0, 0}, &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r);
    // The marker is followed by a block header with the last-block flag set, type 0 and length 0,
    // so the stream information is announced but empty.
    EXPECT_EQ(nullptr, openBytes({'f', 'L', 'a', 'C', 0x80, 0, 0, 0}, &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "no stream information";

    const auto pcm = codectest::tones(2, 20000, 16, {0.5, 0.5});
    const Bytes file = codectest::encodeFlac(2, 44100, 16, pcm, 4096, {"A=b"});
    const size_t whole = pcm.size() * 2;
    // The stream information ends at byte 42, so the cut at 20 falls inside it. The later cuts
    // leave it whole and take away what follows, down to the last five bytes.
    for (size_t cut : {size_t(20), size_t(60), file.size() / 3, file.size() - 5}) {
        SCOPED_TRACE(cut);
        AUD::Codec* codec = openBytes(Bytes(file.begin(), file.begin() + static_cast<long>(cut)), &r);
        if (!codec)
            continue;
        Bytes got;
        EXPECT_NE(AUD_ERR_INTERNAL, codectest::readAll(codec, 4096, &got));
        EXPECT_LE(got.size(), whole);
        // The result is ignored because the target may lie in the part that was cut away; the seek
        // and the read after it only have to return.
        codec->setPosition(0, 15000, AUD_TIMEUNIT_PCM);
        codectest::readAll(codec, 4096, &got);
        codec->release();
    }
    uint32_t seed = 5;
    for (int round = 0; round < 12; ++round) {
        Bytes damaged = file;
        for (int k = 0; k < 16; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The first 42 bytes, marker and stream information, are spared, so the announced
            // length stays true and can serve as the limit below.
            damaged[42 + (seed >> 8) % (damaged.size() - 42)] ^= static_cast<uint8_t>(seed >> 3);
        }
        AUD::Codec* codec = openBytes(damaged, &r);
        if (!codec)
            continue;
        Bytes got;
        codectest::readAll(codec, 4096, &got);
        // whole is 80000 bytes and the extra block 32768, so the limit is 112768.
        EXPECT_LE(got.size(), whole + 8192 * 4) << "at most the announced length and one resynchronised block";
        codec->release();
    }
}

}  // namespace
