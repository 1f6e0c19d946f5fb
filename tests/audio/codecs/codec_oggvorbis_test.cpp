// The Ogg Vorbis codec: sox-made and hand-encoded streams open through the
// probe order, read the same PCM as sox decodes, seek exactly by every unit,
// report comments as tags (again for every link of a chained stream), put
// 5.1 and 7.1 channels in the library's order, play from a RIFF wrapper,
// and decline or stay within bounds on damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/codecs/aud_codecoggvorbis.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_metadata.h"
#include "codec_test_tools.h"
#include "encoder_test_tools.h"
#include "mpeg_test_tools.h"

namespace {

using codectest::Bytes;

// The memory test also takes the instance size from this description, so it measures by the same
// one that openBytes opens with.
const AUD_CODEC_DESCRIPTION_EX* oggDescription()
{
    return AUD::CodecOggVorbis::getDescriptionEx();
}

// Opens a byte image with this codec alone, without the probe order. On failure the file is freed
// here, so callers may go on without cleaning up; on success they release the codec. With seekable
// false the file acts as a forward-only stream.
AUD::Codec* openBytes(const Bytes& file, AUD_RESULT* r, bool seekable = true)
{
    AUD::File* f = codectest::memoryFile(file, seekable);
    AUD::Codec* codec = codectest::openWith(oggDescription(), f, 0, r);
    if (!codec)
        codectest::freeFile(f);
    return codec;
}

// Reads to the end and expects that end to be reported as AUD_ERR_FILE_EOF, so any other error
// fails the calling test as well. The piece size changes how the reads are split but must not
// change the samples.
std::vector<int16_t> readAllSamples(AUD::Codec* codec, unsigned int piece = 4096)
{
    Bytes pcm;
    EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, piece, &pcm));
    return codectest::asSamples(pcm);
}

// An Ogg file and sox's own decode of it, as interleaved 16-bit samples. The tests compare for
// exact equality, with no tolerance.
struct SoxOgg {
    Bytes file;
    std::vector<int16_t> decoded;  // by sox
};

// Runs sox twice: once to synthesise and encode a sweep at 22050 Hz, then to decode that file to
// headerless little-endian 16-bit samples, which can be compared without parsing. The comment goes
// inside single quotes in a shell command, so it must not contain one itself.
SoxOgg soxOgg(const std::string& name, int channels, double seconds, const std::string& comment = "")
{
    SoxOgg s;
    const std::string ogg = mpegtest::scratchPath(name + ".ogg");
    const std::string raw = mpegtest::scratchPath(name + ".raw");
    EXPECT_TRUE(mpegtest::run("sox -R -n -r 22050 -c " + std::to_string(channels) +
        (comment.empty() ? "" : " --comment '" + comment + "'") + " '" + ogg + "' synth " + std::to_string(seconds) +
        " sine 300-3000 gain -3"));
    EXPECT_TRUE(mpegtest::run("sox -R '" + ogg + "' -t s16 -L '" + raw + "'"));
    Bytes pcm;
    EXPECT_TRUE(mpegtest::readFile(ogg, &s.file));
    EXPECT_TRUE(mpegtest::readFile(raw, &pcm));
    s.decoded = codectest::asSamples(pcm);
    return s;
}

TEST(CodecOggVorbis, OpensThroughTheProbeOrderAndReadsWhatSoxDecodes)
{
    const SoxOgg s = soxOgg("plain", 2, 1.0, "ARTIST=Band");
    AUD_RESULT r;
    AUD::Codec* codec = codectest::createSound(codectest::memoryFile(s.file), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(AUD::CodecOggVorbis::SOUND_TYPE, codec->mSoundType);
    const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
    EXPECT_EQ(2, wf.format);
    EXPECT_EQ(2, wf.channels);
    EXPECT_EQ(22050, wf.frequency);
    EXPECT_EQ(4, wf.blockalign);
    EXPECT_EQ(22050u, wf.lengthpcm);
    // lengthbytes counts the compressed file, while lengthpcm counts sample frames: one second at
    // 22050 Hz is 22050 whatever the number of channels.
    EXPECT_EQ(s.file.size(), wf.lengthbytes);
    EXPECT_GT(codec->mDataStart, 0u) << "the decoder's position after the headers";
    // An odd request still delivers whole frames.
    EXPECT_EQ(s.decoded, readAllSamples(codec, 1001));
    codec->release();
}

TEST(CodecOggVorbis, SeeksByEveryUnitToTheSampleItNames)
{
    const SoxOgg s = soxOgg("seek", 2, 1.0);
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(s.file, &r);
    ASSERT_EQ(AUD_OK, r);
    // Each row names a position in some unit and the sample frame it must reach: 500 ms * 22050 /
    // 1000 = 11025, and 4000 bytes / 4 bytes per stereo frame = 1000. The last row is the final
    // frame of the file.
    struct Case {
        unsigned int position, unit;
        size_t frame;
    } const cases[] = {
        {12345, AUD_TIMEUNIT_PCM, 12345},
        {500, AUD_TIMEUNIT_MS, 11025},
        {4000, AUD_TIMEUNIT_PCMBYTES, 1000},
        {0, AUD_TIMEUNIT_PCM, 0},
        {22049, AUD_TIMEUNIT_PCM, 22049},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_EQ(AUD_OK, codec->setPosition(0, c.position, c.unit));
        Bytes got(400);
        unsigned int n = 0;
        codec->read(got.data(), 400, &n);
        // Not compared with 400, because a read may deliver less: from frame 22049 a single frame
        // of 4 bytes is left.
        ASSERT_GT(n, 0u);
        got.resize(n);
        const std::vector<int16_t> part = codectest::asSamples(got);
        // Must hold before std::equal runs, which would otherwise read past the end of the
        // reference.
        ASSERT_LE(c.frame * 2 + part.size(), s.decoded.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), s.decoded.begin() + static_cast<long>(c.frame * 2)));
    }
    // Offsets in the compressed data are not a unit this codec seeks by, and that gives a
    // different error from a valid unit with a position out of range.
    EXPECT_EQ(AUD_ERR_FORMAT, codec->setPosition(0, 10, AUD_TIMEUNIT_RAWBYTES));
    EXPECT_EQ(AUD_ERR_FILE_COULDNOTSEEK, codec->setPosition(0, 5000000, AUD_TIMEUNIT_PCM)) << "past the end";
    codec->release();
}

TEST(CodecOggVorbis, CommentsBecomeTagsAtOpenAndUpdatedAtTheFirstRead)
{
    const auto pcm = codectest::tones(1, 8000, 16, {0.5});
    // Three kinds of comment: a normal one, one without '=', and one with an empty value. The
    // empty one still becomes a tag at open, with empty text.
    const Bytes file = codectest::encodeVorbis(1, 22050, pcm, {"ARTIST=Band", "nameless", "EMPTY="}, 7);
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    auto tags = codectest::tagsOf(codec);
    ASSERT_EQ(2u, tags.size()) << "a comment without '=' waits for the first read";
    EXPECT_EQ("ARTIST", tags[0].name);
    EXPECT_EQ(3, tags[0].type);
    EXPECT_EQ(3, tags[0].datatype);
    EXPECT_EQ("Band", codectest::text(tags[0]));
    EXPECT_EQ("EMPTY", tags[1].name);
    EXPECT_EQ("", codectest::text(tags[1]));

    int count = 0, updated = 0;
    codec->mTagList->getNumTags(&count, &updated);
    AUD_TAG tag {};
    // Uses up the marks left by the open. Without this loop the count of updated tags after the
    // read could include them and would prove nothing about the read.
    while (codec->mTagList->getTag(nullptr, -1, &tag) == AUD_OK) { }  // reading clears the updated marks
    Bytes buffer(512);
    unsigned int n = 0;
    // The first read enters the first link, which is when the codec reports all of its comments,
    // including the one without a name.
    ASSERT_EQ(AUD_OK, codec->read(buffer.data(), 512, &n));
    codec->mTagList->getNumTags(&count, &updated);
    EXPECT_EQ(3, count);
    EXPECT_EQ(3, updated) << "every comment reported again, marked updated";
    tags = codectest::tagsOf(codec);
    EXPECT_EQ("NONAME", tags[2].name);
    EXPECT_EQ("nameless", codectest::text(tags[2]));
    // Clears the marks again, so the count of 0 after the second read shows that reading on within
    // the same link adds no new report.
    while (codec->mTagList->getTag(nullptr, -1, &tag) == AUD_OK) { }
    ASSERT_EQ(AUD_OK, codec->read(buffer.data(), 512, &n));
    codec->mTagList->getNumTags(&count, &updated);
    EXPECT_EQ(0, updated) << "reported once per link";
    codec->release();
}

TEST(CodecOggVorbis, ChainedLinksAddUpAndReportTheirOwnComments)
{
    // Links of several pages each, as real files have.
    const auto first = codectest::tones(2, 30000, 16, {0.4, 0.4});
    const auto second = codectest::tones(2, 40000, 16, {0.2, 0.6});
    // Two complete streams placed one after the other form a chained Ogg file. The lengths differ,
    // so a total of 30000 + 40000 can't come from counting one link twice.
    Bytes file = codectest::encodeVorbis(2, 22050, first, {"TITLE=One"}, 1);
    const Bytes link = codectest::encodeVorbis(2, 22050, second, {"TITLE=Two", "LINK=2"}, 2);
    file.insert(file.end(), link.begin(), link.end());
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(70000u, codec->mState.waveformat->lengthpcm);
    EXPECT_EQ(70000u * 2, readAllSamples(codec).size());
    // LINK exists in the second stream alone, so finding it after the whole file was read shows
    // that crossing into a new link reports that link's comments.
    bool sawSecond = false;
    for (const auto& t : codectest::tagsOf(codec))
        if (t.name == "LINK")
            sawSecond = codectest::text(t) == "2";
    EXPECT_TRUE(sawSecond);
    codec->release();
}

TEST(CodecOggVorbis, SurroundChannelsComeOutInTheLibrarysOrder)
{
    // order[k] is the decoded channel expected at output k. Vorbis stores 5.1 as left, centre,
    // right, rear left, rear right, LFE, so output 1 takes decoded channel 2, the right, and
    // output 3 takes channel 5, the LFE. Four channels pass through unchanged.
    struct Case {
        int channels;
        std::vector<int> order;
    } const cases[] = {{6, {0, 2, 1, 5, 3, 4}}, {8, {0, 2, 1, 7, 5, 6, 3, 4}}, {4, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // Every channel gets its own loudness, from 0.08 up to 0.64 with eight channels, so its
        // level identifies it after decoding.
        std::vector<double> amplitude;
        for (int k = 0; k < c.channels; ++k)
            amplitude.push_back(0.08 * (k + 1));
        const Bytes file =
            codectest::encodeVorbis(c.channels, 22050, codectest::tones(c.channels, 11025, 16, amplitude), {}, 3);
        AUD_RESULT r;
        AUD::Codec* codec = openBytes(file, &r);
        ASSERT_EQ(AUD_OK, r);
        const std::vector<int16_t> pcm = readAllSamples(codec);
        for (int k = 0; k < c.channels; ++k) {
            // Decoded channel j carries an RMS near 0.08 (j + 1) / sqrt(2) of full scale.
            const double expected = 0.08 * (c.order[k] + 1) * 32767 / std::sqrt(2.0);
            EXPECT_NEAR(expected, codectest::channelRms(pcm, c.channels, k), 0.02 * 32767) << "output " << k;
        }
        codec->release();
    }
}

TEST(CodecOggVorbis, RiffWrapperPlaysItsDataChunkOnlyWithTheOggTag)
{
    const SoxOgg s = soxOgg("wrapped", 1, 0.5);
    // The same Ogg data under two format tags. Tag 0x6750 is accepted, and the PCM tag is refused
    // although the content would decode.
    for (uint16_t tag : {uint16_t(0x6750), uint16_t(0x0001)}) {
        SCOPED_TRACE(tag);
        Bytes chunks;
        codectest::putChunk(chunks, "fmt ", codectest::fmtBody(tag, 1, 22050, 2, 16));
        codectest::putChunk(chunks, "data", s.file);
        // A chunk behind the data, which must count neither in lengthbytes nor in what is read.
        codectest::putChunk(chunks, "LIST", Bytes(30, 'x'));
        const Bytes file = codectest::riff("WAVE", chunks);
        AUD_RESULT r;
        AUD::Codec* codec = openBytes(file, &r);
        if (tag != 0x6750) {
            EXPECT_EQ(AUD_ERR_FORMAT, r);
            continue;
        }
        ASSERT_EQ(AUD_OK, r);
        // 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk header make 44. In a
        // wrapped file the data start is that of the chunk, not the decoder's position after the
        // Vorbis headers.
        EXPECT_EQ(44u, codec->mDataStart);
        EXPECT_EQ(s.file.size(), codec->mState.waveformat->lengthbytes);
        EXPECT_EQ(s.decoded, readAllSamples(codec));
        codec->release();
    }
}

TEST(CodecOggVorbis, AStreamThatCannotSeekPlaysWithAnOpenLength)
{
    const SoxOgg s = soxOgg("stream", 2, 0.5);
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(s.file, &r, false);
    ASSERT_EQ(AUD_OK, r);
    // Ogg keeps the length in the last page, which a forward-only stream can't look up beforehand,
    // so the largest positive int stands for an unknown length.
    EXPECT_EQ(0x7FFFFFFFu, codec->mState.waveformat->lengthpcm);
    // The refused seek must leave the read position alone: the next line still expects the
    // complete sound from its first sample.
    EXPECT_EQ(AUD_ERR_FILE_COULDNOTSEEK, codec->setPosition(0, 1000, AUD_TIMEUNIT_PCM));
    EXPECT_EQ(s.decoded, readAllSamples(codec));
    codec->release();
}

TEST(CodecOggVorbis, DeclinesOtherFilesAndReportsItsMemoryOnce)
{
    AUD_RESULT r;
    // Too short even for the four-byte signature, so the result is the end of the file and not a
    // wrong format.
    EXPECT_EQ(nullptr, openBytes({'O', 'g'}, &r));
    EXPECT_EQ(AUD_ERR_FILE_EOF, r);
    EXPECT_EQ(nullptr, openBytes({'f', 'L', 'a', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0}, &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r);
    // The right signature followed by zeros gets past a check of the first four bytes, so the
    // refusal has to come from parsing the stream.
    Bytes notVorbis = {'O', 'g', 'g', 'S'};
    notVorbis.resize(300, 0);
    EXPECT_EQ(nullptr, openBytes(notVorbis, &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r);

    const SoxOgg s = soxOgg("memory", 1, 0.2);
    AUD::Codec* codec = openBytes(s.file, &r);
    ASSERT_EQ(AUD_OK, r);
    AUD::MemoryTracker tracker;
    tracker.clear();
    ASSERT_EQ(AUD_OK, codec->getMemoryUsedImpl(&tracker));
    // Taken after one report, and the tracker isn't cleared before the second. The counter
    // therefore adds up: the second report may add the instance size again but not the decoder's
    // bytes.
    const unsigned int first = tracker.getCounter(0, AUD::CODEC_MEMORY_BIT);
    EXPECT_GT(first, static_cast<unsigned int>(oggDescription()->size)) << "instance plus the decoder's state";
    ASSERT_EQ(AUD_OK, codec->getMemoryUsedImpl(&tracker));
    EXPECT_EQ(first + static_cast<unsigned int>(oggDescription()->size), tracker.getCounter(0, AUD::CODEC_MEMORY_BIT))
        << "the decoder's bytes are reported once";
    codec->release();
}

TEST(CodecOggVorbis, DamagedAndTruncatedStreamsDeclineOrDecodeWithinBounds)
{
    const SoxOgg s = soxOgg("damage", 2, 1.0);
    // Two cuts near the start, one in the middle and one that takes 7 bytes off the last page. The
    // codec may decline with either of two errors or play what is left, which can't be more than
    // the intact file holds.
    for (size_t cut : {size_t(30), size_t(200), s.file.size() / 2, s.file.size() - 7}) {
        SCOPED_TRACE(cut);
        AUD_RESULT r;
        AUD::Codec* codec = openBytes(Bytes(s.file.begin(), s.file.begin() + static_cast<long>(cut)), &r);
        if (!codec) {
            EXPECT_TRUE(r == AUD_ERR_FORMAT || r == AUD_ERR_FILE_EOF) << r;
            continue;
        }
        EXPECT_LE(readAllSamples(codec).size(), s.decoded.size());
        codec->release();
    }
    // The seed is fixed and carries on through the rounds, so each run damages the same bytes but
    // the rounds differ from one another.
    uint32_t seed = 99;
    for (int round = 0; round < 12; ++round) {
        Bytes file = s.file;
        for (int k = 0; k < 24; ++k) {
            seed = seed * 1103515245u + 12345u;
            // One seed value supplies both the place, from bit 8 up, and the pattern to flip, from
            // bit 3 up.
            file[(seed >> 8) % file.size()] ^= static_cast<uint8_t>(seed >> 3);
        }
        AUD_RESULT r;
        AUD::Codec* codec = openBytes(file, &r);
        if (!codec)
            continue;
        Bytes pcm;
        const AUD_RESULT end = codectest::readAll(codec, 4096, &pcm);
        // The kind of ending is otherwise left open, as damaged data may stop with an error of its
        // own.
        EXPECT_NE(AUD_ERR_INTERNAL, end) << "reads end";
        // The result is not checked, since damage may make the target unreachable. The call has to
        // return and leave a codec that can still be released.
        codec->setPosition(0, 3000, AUD_TIMEUNIT_PCM);
        codec->release();
    }
}

}  // namespace
