// The WAV codec: formats made by sox and RIFF layouts written by hand open,
// read, seek and measure exactly; cue and loop points; IMA ADPCM against
// sox's own decoding; damaged files are refused or read within bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/codecs/aud_codecwav.h"
#include "codec_test_tools.h"
#include "mpeg_test_tools.h"

namespace {

using codectest::Bytes;
using codectest::putChunk;
using codectest::putLE16;
using codectest::putLE32;

const AUD_CODEC_DESCRIPTION_EX* wavDescription()
{
    return AUD::CodecWav::getDescriptionEx();
}

// A declining codec leaves the file with the caller, so it is freed here; an accepting codec takes
// it over and its release frees it. Tests that expect null need no cleanup.
AUD::Codec* openBytes(const Bytes& file, AUD_RESULT* r, unsigned int mode = 0, bool seekable = true)
{
    AUD::File* f = codectest::memoryFile(file, seekable);
    AUD::Codec* codec = codectest::openWith(wavDescription(), f, mode, r);
    if (!codec)
        codectest::freeFile(f);
    return codec;
}

// Sample i holds i * step, so 50 samples run from 0 to 1813 without a repeat, and data read from a
// wrong offset cannot match.
Bytes ramp16(size_t samples, int step = 37)
{
    Bytes b;
    for (size_t i = 0; i < samples; ++i)
        putLE16(b, static_cast<uint32_t>(static_cast<int>(i) * step));
    return b;
}

// `extra` holds finished chunks placed between format and data. Without it the offsets are fixed:
// 12 bytes of RIFF header, 24 of format chunk, the data size at 40 and the samples at 44. The
// damage tests patch bytes by these offsets.
Bytes simpleWav(const Bytes& data, uint16_t channels = 1, const Bytes& extra = {})
{
    Bytes chunks;
    putChunk(chunks, "fmt ", codectest::fmtBody(1, channels, 8000, static_cast<uint16_t>(2 * channels), 16));
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    putChunk(chunks, "data", data);
    return codectest::riff("WAVE", chunks);
}

// A sox-made file, its bytes and its data chunk, opened through the probe order.
AUD::Codec* openSoxFile(const std::string& path, Bytes* file, size_t* dataAt, uint32_t* dataSize)
{
    if (!mpegtest::readFile(path, file) || !codectest::findChunk(*file, "data", dataAt, dataSize))
        return nullptr;
    AUD_RESULT r;
    AUD::Codec* codec = codectest::createSound(codectest::diskFile(path), 0, &r);
    EXPECT_EQ(AUD_OK, r);
    return codec;
}

// The sweep from 300 to 3000 Hz keeps changing, so samples from the wrong place differ from the
// right ones. `-R` keeps sox's random numbers, and so its dither, the same from run to run.
std::string soxFile(const std::string& name, const std::string& options, int channels, double seconds = 0.3)
{
    const std::string path = mpegtest::scratchPath(name + ".wav");
    const bool ok = mpegtest::run("sox -R -n -r 11025 -c " + std::to_string(channels) + " " + options + " '" + path +
        "' synth " + std::to_string(seconds) + " sine 300-3000 gain -2");
    EXPECT_TRUE(ok) << name;
    return path;
}

TEST(CodecWav, SoxFormatsOpenMeasureAndReadExactly)
{
    struct Case {
        const char* name;
        const char* options;
        int channels;
        int format;
    } const cases[] = {
        {"pcm8", "-b 8 -e unsigned", 1, 1},
        {"pcm16", "-b 16", 2, 2},
        {"pcm24", "-b 24", 2, 3},
        {"pcm32", "-b 32", 1, 4},
        {"float", "-b 32 -e float", 2, 5},
        {"pcm16_6ch", "-b 16", 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file;
        size_t dataAt = 0;
        uint32_t dataSize = 0;
        AUD::Codec* codec = openSoxFile(soxFile(c.name, c.options, c.channels), &file, &dataAt, &dataSize);
        ASSERT_NE(nullptr, codec);
        const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
        EXPECT_EQ(c.format, wf.format);
        EXPECT_EQ(c.channels, wf.channels);
        EXPECT_EQ(11025, wf.frequency);
        const unsigned int frameBytes = static_cast<unsigned int>(c.channels) *
            (c.format == 1          ? 1u
                    : c.format == 2 ? 2u
                    : c.format == 3 ? 3u
                                    : 4u);
        EXPECT_EQ(dataSize / frameBytes, wf.lengthpcm);
        // 0.3 * 11025 is 3307.5; a file holds whole frames, so the half is dropped.
        EXPECT_EQ(3307u, wf.lengthpcm) << "0.3 s at 11025 Hz";
        EXPECT_EQ(dataAt, codec->mDataStart);

        Bytes pcm;
        // 1000 bytes are not a whole number of 6-byte or 12-byte frames, so for those cases the
        // pieces also have to join up inside a frame. End of file is the expected result of
        // reading everything.
        EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, 1000, &pcm));
        Bytes expected(file.begin() + static_cast<long>(dataAt), file.begin() + static_cast<long>(dataAt + dataSize));
        // WAV stores 8-bit samples unsigned around 0x80, while the codec delivers them signed.
        // Flipping the top bit converts them: 0x80 becomes 0x00 and 0xFF becomes 0x7F.
        if (c.format == 1)
            for (auto& b : expected)
                b ^= 0x80;
        EXPECT_EQ(expected, pcm);
        // Pointing straight at the file's data needs bytes already in their delivered form, which
        // 8-bit samples are not.
        EXPECT_EQ(c.format == 1 ? AUD_ERR_MEMORY_CANTPOINT : AUD_OK, codec->mDescription.canpoint(&codec->mState));
        codec->release();
    }
}

TEST(CodecWav, SeeksByEveryUnit)
{
    Bytes file;
    size_t dataAt = 0;
    uint32_t dataSize = 0;
    AUD::Codec* codec = openSoxFile(soxFile("seek16", "-b 16", 2, 1.0), &file, &dataAt, &dataSize);
    ASSERT_NE(nullptr, codec);

    // A frame is 4 bytes here. 500 ms is 5512.5 frames, rounded down to 5512, and 4000 PCM bytes
    // are 1000 frames. The raw position 102 is taken as it stands, 2 bytes into frame 25, without
    // rounding to a frame.
    struct Case {
        unsigned int position, unit;
        size_t byte;  // into the data chunk
    } const cases[] = {
        {1234, AUD_TIMEUNIT_PCM, 1234 * 4},
        {500, AUD_TIMEUNIT_MS, 5512 * 4},
        {4000, AUD_TIMEUNIT_PCMBYTES, 1000 * 4},
        {102, AUD_TIMEUNIT_RAWBYTES, 102},
        {0, AUD_TIMEUNIT_PCM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_EQ(AUD_OK, codec->setPosition(0, c.position, c.unit));
        Bytes got(400);
        unsigned int n = 0;
        ASSERT_EQ(AUD_OK, codec->read(got.data(), 400, &n));
        ASSERT_EQ(400u, n);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + static_cast<long>(dataAt + c.byte)));
    }
    // The call reports the unit as unsupported yet still fills in the value. The last case sought
    // to 0 and read 400 bytes, hence 400.
    unsigned int position = 0;
    EXPECT_EQ(AUD_ERR_UNSUPPORTED, codec->getPosition(&position, AUD_TIMEUNIT_RAWBYTES));
    EXPECT_EQ(400u, position) << "file position minus the data start";
    unsigned int length = 0;
    EXPECT_EQ(AUD_OK, codec->getLength(&length, AUD_TIMEUNIT_RAWBYTES));
    EXPECT_EQ(dataSize, length);
    codec->release();
}

TEST(CodecWav, ChunkLayouts)
{
    const Bytes data = ramp16(50);
    // With the format last, the codec must walk past the data, find the format and come back for
    // the samples. A walk that forgets the pad byte after the 3 bytes of junk misses the next
    // chunk id by one.
    Bytes dataFirst;
    putChunk(dataFirst, "data", data);
    putChunk(dataFirst, "junk", Bytes(3, 0xAB));  // odd size, one pad byte
    putChunk(dataFirst, "fmt ", codectest::fmtBody(1, 1, 8000, 2, 16));
    const Bytes dataFirstFile = codectest::riff("WAVE", dataFirst);

    AUD_RESULT r;
    AUD::Codec* codec = openBytes(dataFirstFile, &r);
    ASSERT_EQ(AUD_OK, r) << "data before fmt in a seekable file";
    EXPECT_EQ(50u, codec->mState.waveformat->lengthpcm);
    codec->release();
    EXPECT_EQ(nullptr, openBytes(dataFirstFile, &r, 0, false));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "a file that cannot seek stops at the data chunk";

    // Reading across the end of the data delivers the rest, never the chunks after it.
    Bytes trailing = simpleWav(data);
    // These bytes stand right behind the samples, where a read that ignores the data size would
    // pick them up.
    putChunk(trailing, "LIST", Bytes(40, 0x7F));
    codec = openBytes(trailing, &r);
    ASSERT_EQ(AUD_OK, r);
    Bytes got(1000);
    unsigned int n = 0;
    // A short read returns end of file but still delivers 100 of the 1000 bytes asked for, so
    // callers must look at the count as well as the result.
    EXPECT_EQ(AUD_ERR_FILE_EOF, codec->read(got.data(), 1000, &n));
    EXPECT_EQ(100u, n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_EQ(AUD_ERR_FILE_EOF, codec->read(got.data(), 10, &n));
    EXPECT_EQ(0u, n);
    codec->release();

    // 8-bit samples come out signed.
    Bytes chunks;
    putChunk(chunks, "fmt ", codectest::fmtBody(1, 1, 8000, 1, 8));
    putChunk(chunks, "data", {0x80, 0x00, 0xFF, 0x7F});
    codec = openBytes(codectest::riff("WAVE", chunks), &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(AUD_ERR_FILE_EOF, codec->read(got.data(), 8, &n));
    EXPECT_EQ((Bytes {0x00, 0x80, 0x7F, 0xFF}), Bytes(got.begin(), got.begin() + n));
    codec->release();
}

// The body is a count and then 24 bytes per point, with the second member of the pair in the last
// field, the sample offset. A nonzero `declared` replaces the true count, so a test can claim more
// points than it writes.
Bytes cueChunk(const std::vector<std::pair<uint32_t, int32_t>>& points, uint32_t declared = 0)
{
    Bytes c;
    putLE32(c, declared ? declared : static_cast<uint32_t>(points.size()));
    for (const auto& p : points) {
        putLE32(c, p.first);
        putLE32(c, 0);
        c.insert(c.end(), {'d', 'a', 't', 'a'});
        putLE32(c, 0);
        putLE32(c, 0);
        // The cast keeps the bit pattern: -5 is written as 0xFFFFFFFB, so the reader must take the
        // field as signed.
        putLE32(c, static_cast<uint32_t>(p.second));
    }
    return c;
}

Bytes label(uint32_t id, const std::string& text)
{
    Bytes l;
    putLE32(l, id);
    l.insert(l.end(), text.begin(), text.end());
    l.push_back(0);
    return l;
}

// A 36-byte header and one 24-byte loop record, with start at offset 44 and end at 48. The record
// is written even when `loops` is 0, which catches a reader that goes by the chunk size instead of
// the count.
Bytes sampler(uint32_t loops, uint32_t start, uint32_t end)
{
    Bytes s(36, 0);
    // Offset 28 is the loop count; only its low byte is set, so `loops` must stay below 256.
    s[28] = static_cast<uint8_t>(loops);
    putLE32(s, 0);  // cue id of the loop
    putLE32(s, 0);
    putLE32(s, start);
    putLE32(s, end);
    putLE32(s, 0);
    putLE32(s, 0);
    return s;
}

// Labels and points match only in part: label 9 belongs to no point, point 2 has no label, and
// label 3 is 300 characters long. Names must therefore be joined to points by id, not by order.
TEST(CodecWav, CuePointsBecomeSyncPointsOnce)
{
    Bytes adtl = {'a', 'd', 't', 'l'};
    putChunk(adtl, "labl", label(1, "intro"));
    putChunk(adtl, "labl", label(9, "nobody"));
    putChunk(adtl, "labl", label(3, std::string(300, 'x')));
    Bytes extra;
    putChunk(extra, "cue ", cueChunk({{1, 10}, {2, -5}, {3, 40}}));
    putChunk(extra, "LIST", adtl);

    codectest::RecordingHost host;
    host.install();
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(simpleWav(ramp16(50), 1, extra), &r);
    ASSERT_EQ(AUD_OK, r);
    int sound = 0;
    ASSERT_EQ(AUD_OK, codec->mDescription.soundcreate(&codec->mState, 0, &sound));
    ASSERT_EQ(3u, host.points.size());
    EXPECT_EQ(10u, host.points[0].offset);
    EXPECT_EQ("intro", host.points[0].name);
    EXPECT_EQ(0u, host.points[1].offset) << "a negative offset becomes 0";
    EXPECT_EQ("", host.points[1].name);
    EXPECT_EQ(std::string(255, 'x'), host.points[2].name) << "cut to the name field";
    for (const auto& p : host.points) {
        EXPECT_EQ(static_cast<unsigned int>(AUD_TIMEUNIT_PCM), p.unit);
        EXPECT_TRUE(p.linked);
    }
    EXPECT_EQ(1, host.renumbered);
    EXPECT_EQ(1u, host.adopted.size());
    // A second call must find the points already made: the count stays at 3 instead of rising to
    // 6.
    ASSERT_EQ(AUD_OK, codec->mDescription.soundcreate(&codec->mState, 0, &sound));
    EXPECT_EQ(3u, host.points.size()) << "made once, for the first sound";
    codec->release();
}

// Loop values and loop mode are separate results. With start 30 and end 5 both values are kept but
// the mode stays 0; with a loop count of 0 the record's 5 and 30 do not reach the wave format.
TEST(CodecWav, SamplerLoops)
{
    struct Case {
        const char* name;
        Bytes smpl;
        int start, end;
        unsigned int mode;
    } const cases[] = {
        {"loop", sampler(1, 5, 30), 5, 30, 0x2},
        {"no loops", sampler(0, 5, 30), 0, 0, 0},
        {"end before start", sampler(1, 30, 5), 30, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes extra;
        putChunk(extra, "smpl", c.smpl);
        AUD_RESULT r;
        AUD::Codec* codec = openBytes(simpleWav(ramp16(50), 1, extra), &r);
        ASSERT_EQ(AUD_OK, r);
        EXPECT_EQ(c.start, codec->mState.waveformat->loopstart);
        EXPECT_EQ(c.end, codec->mState.waveformat->loopend);
        EXPECT_EQ(c.mode, codec->mState.waveformat->mode);
        codec->release();
    }
}

// IMA ADPCM made by sox, decoded by sox as the reference.
struct ImaFile {
    std::string path;
    // Interleaved, so frame f of channel c is at f * channels + c.
    std::vector<int16_t> reference;
    Bytes file;
};

// IMA ADPCM is lossy, so the source samples cannot serve as the reference. sox encodes the PCM
// file and decodes the result again, and that decoded copy is what the codec has to match. The
// suffixes keep the three files apart.
ImaFile soxIma(const std::string& name, int channels, double seconds)
{
    ImaFile f;
    const std::string pcm = soxFile(name + "_src", "-b 16", channels, seconds);
    f.path = mpegtest::scratchPath(name + ".wav");
    EXPECT_TRUE(mpegtest::run("sox -R '" + pcm + "' -e ima-adpcm '" + f.path + "'"));
    const std::string back = mpegtest::scratchPath(name + "_back.wav");
    EXPECT_TRUE(mpegtest::run("sox -R '" + f.path + "' -e signed -b 16 '" + back + "'"));
    mpegtest::Wav wav;
    EXPECT_TRUE(mpegtest::readWav(back, &wav));
    f.reference = wav.pcm;
    EXPECT_TRUE(mpegtest::readFile(f.path, &f.file));
    return f;
}

TEST(CodecWav, ImaAdpcmMatchesSoxAndSeeksIntoBlocks)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const ImaFile ima = soxIma("ima" + std::to_string(channels), channels, 1.0);
        AUD_RESULT r;
        AUD::Codec* codec = codectest::createSound(codectest::diskFile(ima.path), 0, &r);
        ASSERT_EQ(AUD_OK, r);
        const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
        EXPECT_EQ(2, wf.format);
        EXPECT_EQ(11025u, wf.lengthpcm) << "from the fact chunk";
        const unsigned int spb = codec->mBlockSamples;
        ASSERT_GT(spb, 1u);

        // One read callback decodes one block.
        Bytes block(spb * static_cast<unsigned int>(channels) * 2);
        unsigned int n = 0;
        // The callback is then called directly instead of through `codec->read`, with room for
        // exactly one block: samples * channels * 2 bytes.
        ASSERT_EQ(AUD_OK, codec->setPosition(0, 0, AUD_TIMEUNIT_PCM));
        ASSERT_EQ(AUD_OK,
            codec->mDescription.read(&codec->mState, block.data(), static_cast<unsigned int>(block.size()), &n));
        EXPECT_EQ(block.size(), n);

        // The direct call has consumed a block, so the sound goes back to its start before it is
        // read whole.
        ASSERT_EQ(AUD_OK, codec->setPosition(0, 0, AUD_TIMEUNIT_PCM));
        Bytes pcm;
        codectest::readAll(codec, 1000, &pcm);
        const std::vector<int16_t> ours = codectest::asSamples(pcm);
        // sox decodes the last block whole, padding included, as we do.
        EXPECT_EQ(ima.reference, ours);

        // The first target lies 17 samples into the third block. The second is the last sample of
        // the first block, so its read of 256 bytes, 128 mono samples or 64 stereo frames, must
        // run on into the second block.
        for (unsigned int target : {spb * 2 + 17, spb - 1, 5000u}) {
            SCOPED_TRACE(target);
            ASSERT_EQ(AUD_OK, codec->setPosition(0, target, AUD_TIMEUNIT_PCM));
            Bytes got(256);
            ASSERT_EQ(AUD_OK, codec->read(got.data(), 256, &n));
            const std::vector<int16_t> s = codectest::asSamples(got);
            EXPECT_TRUE(std::equal(s.begin(), s.end(), ima.reference.begin() + static_cast<long>(target) * channels));
        }
        EXPECT_EQ(AUD_ERR_MEMORY_CANTPOINT, codec->mDescription.canpoint(&codec->mState));
        codec->release();
    }
}

// A hand-made IMA file: blocks of `channels` parts in the word-interleaved
// layout above 2 channels, every channel's part a copy of one mono block.
Bytes imaWav(uint16_t channels, uint16_t blockAlign, uint16_t samplesPerBlock, int blocks, bool fact = true)
{
    // Tag 0x11 is IMA ADPCM with 4 bits per sample. The two words added next, extension size and
    // samples per block, bring the body to 20 bytes. Nothing is checked, so tests can pass
    // impossible values.
    Bytes fmt = codectest::fmtBody(0x11, channels, 8000, blockAlign, 4);
    putLE16(fmt, 2);
    putLE16(fmt, samplesPerBlock);
    // Adding the block number makes neighbouring blocks differ, so a seek into the wrong one
    // shows. A `blockAlign` of 0 leaves the data chunk empty.
    Bytes data;
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < blockAlign; ++i)
            data.push_back(static_cast<uint8_t>((i * 13 + b) & 0x3F));  // step indexes stay legal
    Bytes chunks;
    putChunk(chunks, "fmt ", fmt);
    // The count is per channel: two blocks of 64 samples give 128 whatever the number of channels.
    if (fact) {
        Bytes count;
        putLE32(count, static_cast<uint32_t>(blocks) * samplesPerBlock);
        putChunk(chunks, "fact", count);
    }
    putChunk(chunks, "data", data);
    return codectest::riff("WAVE", chunks);
}

// Each channel's words are gathered into a mono block and decoded alone; the three-channel decode
// must give the same samples at every third place.
TEST(CodecWav, ImaWordInterleavedChannelsDecodeLikeMonoBlocks)
{
    // Three channels of 36 bytes each: words k, k + 3, k + 6 ... belong to channel k.
    const Bytes file = imaWav(3, 108, 64, 2);
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    Bytes out(64 * 3 * 2);
    unsigned int n = 0;
    ASSERT_EQ(AUD_OK, codec->mDescription.read(&codec->mState, out.data(), static_cast<unsigned int>(out.size()), &n));
    ASSERT_EQ(out.size(), n);
    size_t dataAt = 0;
    uint32_t dataSize = 0;
    ASSERT_TRUE(codectest::findChunk(file, "data", &dataAt, &dataSize));
    const std::vector<int16_t> s = codectest::asSamples(out);
    // For k = 1 the words are 1, 4, 7 and so on up to 52, at bytes 2, 8, 14 up to 104 of the first
    // block. The 18 words make up the channel's 36 bytes.
    for (int k = 0; k < 3; ++k) {
        unsigned char part[36];
        for (int j = 0; j < 18; ++j)
            std::memcpy(part + 2 * j, &file[dataAt + static_cast<size_t>(k + j * 3) * 2], 2);
        std::vector<short> mono(64);
        ASSERT_EQ(AUD_OK, AUD::CodecWav::decodeIMAADPCMChannel(part, mono.data(), 1, 36, 64, 1));
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(mono[static_cast<size_t>(i)], s[static_cast<size_t>(i * 3 + k)]) << k << " " << i;
    }
    codec->release();
}

// Each channel's 1024 bytes hold one sample in the 4-byte header and two in every further byte: 1
// + 2 * 1020 = 2041. A decoded block is 2041 * 4 = 8164 bytes, the piece size of the full read
// used as reference.
TEST(CodecWav, StereoImaSeekLandsOnABlockAndDecodesForward)
{
    // 2048-byte stereo blocks of 2041 samples, as the sample spec example.
    const Bytes file = imaWav(2, 2048, 2041, 4);
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(file, &r);
    ASSERT_EQ(AUD_OK, r);
    Bytes all;
    codectest::readAll(codec, 8164, &all);
    ASSERT_EQ(4u * 8164u, all.size());
    // Two blocks hold 4082 samples, so 5000 is 918 samples into the third. ADPCM builds each
    // sample on the one before, so decoding has to begin at the block's start.
    ASSERT_EQ(AUD_OK, codec->setPosition(0, 5000, AUD_TIMEUNIT_PCM));
    unsigned int at = 0;
    codec->getPosition(&at, AUD_TIMEUNIT_RAWBYTES);
    EXPECT_EQ(3u * 2048u, at) << "the third block, read whole to discard (5000 - 4082) samples";
    Bytes got(400);
    unsigned int n = 0;
    ASSERT_EQ(AUD_OK, codec->read(got.data(), 400, &n));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + 5000 * 4));
    codec->release();
}

TEST(CodecWav, RefusedFormats)
{
    // The basic fields describe plain 16-bit stereo. A reader that skips the sub-format at the end
    // of this 40-byte body would accept the file and play its compressed bytes as samples.
    Bytes extensibleOther = codectest::fmtBody(0xFFFE, 2, 8000, 4, 16);
    putLE16(extensibleOther, 22);
    putLE16(extensibleOther, 16);
    putLE32(extensibleOther, 3);
    const uint8_t guid[16] = {0x02, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    extensibleOther.insert(extensibleOther.end(), guid, guid + 16);

    struct Case {
        const char* name;
        Bytes fmt;
        AUD_RESULT result;
    } const cases[] = {
        {"mpeg layer 3", codectest::fmtBody(0x55, 2, 44100, 1, 0), AUD_ERR_FORMAT},
        {"mpeg", codectest::fmtBody(0x50, 2, 44100, 1, 0), AUD_ERR_FORMAT},
        {"extensible adpcm", extensibleOther, AUD_ERR_FORMAT},
        {"12 bits", codectest::fmtBody(1, 1, 8000, 2, 12), AUD_ERR_FORMAT},
        {"float of 16 bits", codectest::fmtBody(3, 1, 8000, 2, 16), AUD_ERR_FORMAT},
        {"no channels", codectest::fmtBody(1, 0, 8000, 2, 16), AUD_ERR_FORMAT},
        {"unknown tag", codectest::fmtBody(0x2000, 2, 8000, 4, 16), AUD_ERR_FORMAT},
    };
    // A data chunk follows each format, so a missing one cannot be the cause of the refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chunks;
        putChunk(chunks, "fmt ", c.fmt);
        putChunk(chunks, "data", ramp16(20));
        AUD_RESULT r;
        EXPECT_EQ(nullptr, openBytes(codectest::riff("WAVE", chunks), &r));
        EXPECT_EQ(c.result, r);
    }
    AUD_RESULT r;
    EXPECT_EQ(nullptr, openBytes(Bytes {'R', 'I', 'F', 'F', 4, 0, 0}, &r));
    EXPECT_EQ(AUD_ERR_FILE_EOF, r) << "shorter than the RIFF header";
    EXPECT_EQ(nullptr, openBytes(codectest::riff("AVI ", {}), &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r);
    Bytes noData;
    putChunk(noData, "fmt ", codectest::fmtBody(1, 1, 8000, 2, 16));
    EXPECT_EQ(nullptr, openBytes(codectest::riff("WAVE", noData), &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r);
}

TEST(CodecWav, DamagedHeadersAreRefusedOrBounded)
{
    // IMA blocks that cannot hold their samples, or none at all.
    AUD_RESULT r;
    EXPECT_EQ(nullptr, openBytes(imaWav(1, 0, 64, 1), &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "zero block align";
    // Each channel has 36 bytes, room for 1 + 2 * 32 = 65 samples against the 2041 claimed.
    EXPECT_EQ(nullptr, openBytes(imaWav(2, 72, 2041, 1), &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "more samples than the block holds";
    EXPECT_EQ(nullptr, openBytes(imaWav(1, 36, 0, 1), &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "no samples per block";

    // A cue count far beyond the chunk reads the points that are there.
    Bytes extra;
    // The chunk size is right and only the count is false, so the 24 bytes of points present must
    // limit it.
    putChunk(extra, "cue ", cueChunk({{1, 4}}, 0xFFFFFFFFu));
    AUD::Codec* codec = openBytes(simpleWav(ramp16(10), 1, extra), &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(1, AUD::CodecWav::of(codec)->mCueCount);
    codec->release();
    // The same with a chunk size that claims the rest of a 4 GiB file.
    Bytes hugeCue = simpleWav(ramp16(10));
    // Here the chunk size, 0xFFFFFFF0, is false too, so only the real end of the file limits the
    // points. The RIFF size is raised to the same value below so that it covers the added chunk.
    Bytes cueHead = {'c', 'u', 'e', ' ', 0xF0, 0xFF, 0xFF, 0xFF};
    putLE32(cueHead, 0x7FFFFFFFu);
    hugeCue.insert(hugeCue.end(), cueHead.begin(), cueHead.end());
    const Bytes oneCue = cueChunk({{1, 4}});
    // The head above already carries a count, so the one from `cueChunk` is dropped and only the
    // 24-byte point is appended.
    const Bytes point(oneCue.begin() + 4, oneCue.end());
    hugeCue.insert(hugeCue.end(), point.begin(), point.end());
    hugeCue[4] = 0xF0, hugeCue[5] = hugeCue[6] = hugeCue[7] = 0xFF;
    codec = openBytes(hugeCue, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(1, AUD::CodecWav::of(codec)->mCueCount);
    codec->release();

    // A data chunk claiming more than the file holds measures what is there.
    Bytes longData = simpleWav(ramp16(10));
    // The size field becomes 0x7FFFFFF0 over 20 bytes of samples; both lengths have to come from
    // what the file holds.
    longData[40] = 0xF0;
    longData[41] = 0xFF;
    longData[42] = 0xFF;
    longData[43] = 0x7F;
    codec = openBytes(longData, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(20u, codec->mState.waveformat->lengthbytes);
    EXPECT_EQ(10u, codec->mState.waveformat->lengthpcm);
    codec->release();

    // A 'fact' count far beyond the blocks there: two blocks of 64 samples hold 128.
    Bytes hugeFact = imaWav(1, 36, 64, 2);
    size_t factAt = 0;
    uint32_t factSize = 0;
    ASSERT_TRUE(codectest::findChunk(hugeFact, "fact", &factAt, &factSize));
    // The count becomes 0x7FFFFFFF, which the reader must cut down to what the blocks can give.
    hugeFact[factAt] = hugeFact[factAt + 1] = hugeFact[factAt + 2] = 0xFF;
    hugeFact[factAt + 3] = 0x7F;
    codec = openBytes(hugeFact, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(128u, codec->mState.waveformat->lengthpcm);
    codec->release();

    // Lists nested far deeper than any real file end the walk without exhausting the stack.
    // Written outermost first: wrapping the inner bytes level by level copies them quadratically.
    Bytes dataChunk;
    putChunk(dataChunk, "data", ramp16(4));
    const uint32_t depth = 20000;
    Bytes nested;
    // A list's size counts its 4-byte type, the 16-byte data chunk and 12 bytes for each list
    // inside it: 20 for the innermost, 240008 for the outermost. Knowing the sizes ahead lets one
    // pass write the whole nest.
    for (uint32_t level = depth; level >= 1; --level) {
        const Bytes list = {'L', 'I', 'S', 'T'};
        nested.insert(nested.end(), list.begin(), list.end());
        putLE32(nested, static_cast<uint32_t>(4 + dataChunk.size() + 12 * (level - 1)));
        const Bytes adtl = {'a', 'd', 't', 'l'};
        nested.insert(nested.end(), adtl.begin(), adtl.end());
    }
    nested.insert(nested.end(), dataChunk.begin(), dataChunk.end());
    Bytes deep;
    putChunk(deep, "fmt ", codectest::fmtBody(1, 1, 8000, 2, 16));
    deep.insert(deep.end(), nested.begin(), nested.end());
    EXPECT_EQ(nullptr, openBytes(codectest::riff("WAVE", deep), &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "the data chunk lies below the depth walked";
}

// Cuts both files at each length up to 200, which covers the start of the headers, and then every
// 997 bytes. A cut file may be declined, or it may open with lengths that fit what is left.
TEST(CodecWav, TruncatedFilesOpenOrDeclineAndReadWithinBounds)
{
    const ImaFile ima = soxIma("ima_cut", 2, 0.2);
    const std::string pcmPath = soxFile("pcm_cut", "-b 16", 2, 0.2);
    Bytes pcm;
    ASSERT_TRUE(mpegtest::readFile(pcmPath, &pcm));
    // The cast gives both pointers one type, since `ima` is const and `pcm` is not; a mixed braced
    // list would not compile.
    for (const Bytes* whole : {&ima.file, static_cast<const Bytes*>(&pcm)}) {
        for (size_t cut = 0; cut < whole->size(); cut += cut < 200 ? 1 : 997) {
            const Bytes part(whole->begin(), whole->begin() + static_cast<long>(cut));
            AUD_RESULT r;
            AUD::Codec* codec = openBytes(part, &r);
            if (!codec) {
                EXPECT_TRUE(r == AUD_ERR_FORMAT || r == AUD_ERR_FILE_EOF) << "cut " << cut << " result " << r;
                continue;
            }
            Bytes out;
            codectest::readAll(codec, 777, &out);
            const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
            // Both files decode to 4 bytes per frame. The extra 4096 frames leave room for the
            // padding of the last ADPCM block, which can decode past the length the file states.
            EXPECT_LE(out.size(), uint64_t(wf.lengthpcm + 4096) * 4) << "cut " << cut;
            EXPECT_LE(uint64_t(codec->mDataStart) + wf.lengthbytes, cut);
            codec->release();
        }
    }
}

// With mode 0x200 the opened codec decodes nothing itself; the host is asked for a pool of units
// set up for the file's format.
TEST(CodecWav, CompressedImaSamplesFillTheCodecPool)
{
    AUD_RESULT r;
    EXPECT_EQ(nullptr, openBytes(imaWav(2, 72, 64, 2), &r, 0x200));
    EXPECT_EQ(AUD_ERR_NEEDSSOFTWARE, r) << "no pool without the system's services";

    codectest::RecordingHost host;
    host.install();
    host.maxCodecs = 3;
    // Three channels are refused before the pool is set up: `initCalls` below holds a single call,
    // from the stereo open.
    EXPECT_EQ(nullptr, openBytes(imaWav(3, 108, 64, 2), &r, 0x200));
    EXPECT_EQ(AUD_ERR_TOOMANYCHANNELS, r);
    AUD::Codec* codec = openBytes(imaWav(2, 72, 64, 2), &r, 0x200);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(7, codec->mState.waveformat->format);
    EXPECT_EQ(128u, codec->mState.waveformat->lengthpcm);
    EXPECT_EQ(nullptr, codec->mReadAhead) << "this instance decodes nothing";
    EXPECT_EQ((std::vector<int> {2, 64, 3}), host.initCalls);
    ASSERT_EQ(3u, host.units[2].size());
    for (AUD::Codec* unit : host.units[2]) {
        AUD::CodecWav* w = AUD::CodecWav::of(unit);
        EXPECT_EQ(w->mFormatStorage, w->mFmt);
        EXPECT_EQ(0x11u, AUD::wavFormatTag(w->mFmt));
        // The units share one block buffer. The 256 bytes of read-ahead hold one decoded block: 64
        // samples * 2 channels * 2 bytes.
        EXPECT_EQ(static_cast<void*>(host.sharedBlock), unit->mBlockBuffer);
        EXPECT_EQ(256u, unit->mReadAheadSize);
    }
    codec->release();
}

}  // namespace
