// The MPEG codec over files made by lame and twolame: what it reads, how it
// measures and where it seeks agree with the decoder's own frame walk;
// RIFF wrappers, tags, the sync search limits and damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/codecs/aud_codecmpeg.h"
#include "audio/codecs/aud_codecwav.h"
#include "codec_test_tools.h"
#include "mpeg_test_tools.h"

namespace {

using codectest::Bytes;

// Mode bit under which the tests expect a seek table and a length that match the frame walk. With
// mode 0 the length comes from the Xing frame or an estimate.
const unsigned int ACCURATE = 0x4000;

// An encoded file together with its reference decode. Tests open it by path or edit a copy of the
// bytes, and compare with walk.pcm, which holds interleaved samples, so its size is divided by the
// channel count to get a length.
struct Encoded {
    std::string path;
    Bytes file;
    AUD::MPEGFrameWalker::Output walk;
};

// Synthesises a wave with sox, runs the encoder on it and decodes the result with the frame
// walker. The checks are EXPECT because ASSERT needs a function returning void, so after a failed
// command the later steps still run. The scratch files are named after name, so two calls with the
// same name write to the same paths.
Encoded encode(const std::string& name, int rate, int channels, const std::string& encoder, double seconds = 2.0)
{
    Encoded e;
    const std::string wav = mpegtest::scratchPath(name + ".wav");
    e.path = mpegtest::scratchPath(name + ".mp3");
    // With -R sox repeats its pseudo-random numbers from run to run, so the noise and therefore
    // the encoder's input stay the same.
    EXPECT_TRUE(mpegtest::run("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" +
        wav + "' synth " + std::to_string(seconds) + " sine 200-6000 pinknoise gain -4"));
    EXPECT_TRUE(mpegtest::run(encoder + " '" + wav + "' '" + e.path + "'"));
    EXPECT_TRUE(mpegtest::readFile(e.path, &e.file));
    EXPECT_TRUE(mpegtest::ourDecode(e.file, &e.walk));
    // The walk is the reference for the tests, so it must not have lost a frame itself.
    EXPECT_EQ(0, e.walk.framesFailed);
    return e;
}

// Opens with the MPEG description alone, without the probe order of createSound. When the open
// fails no codec is left to hold the file, so it is freed here; after a success the callers
// release just the codec.
AUD::Codec* openMpeg(AUD::File* file, unsigned int mode, AUD_RESULT* r)
{
    AUD::Codec* codec = codectest::openWith(AUD::CodecMPEG::getDescriptionEx(), file, mode, r);
    if (!codec)
        codectest::freeFile(file);
    return codec;
}

// The result code is dropped and the buffer is cut to the bytes delivered, so a short or failed
// read shows up as a shorter vector. The bytes argument counts all channels: 600 * channels bytes
// are 300 samples per channel.
std::vector<int16_t> readSamples(AUD::Codec* codec, unsigned int bytes)
{
    Bytes got(bytes);
    unsigned int n = 0;
    codec->read(got.data(), bytes, &n);
    got.resize(n);
    return codectest::asSamples(got);
}

// Here from counts single int16 values, not sample frames, so callers multiply a PCM position by
// the channel count. The size test must come first, as it keeps std::equal inside whole. An empty
// part matches at any from up to the end.
bool sameAt(const std::vector<int16_t>& whole, size_t from, const std::vector<int16_t>& part)
{
    return from + part.size() <= whole.size() &&
        std::equal(part.begin(), part.end(), whole.begin() + static_cast<long>(from));
}

// An encoder command with the format it produces. The samples per frame depend on layer and
// version: Layer II has 1152 at any rate, even in the 16000 Hz case, and Layer III has 1152 in
// MPEG-1 but 576 in MPEG-2 and 2.5.
struct Case {
    const char* name;
    int rate, channels;
    const char* encoder;
    unsigned int samplesPerFrame;
};

const Case kCases[] = {
    {"l3_cbr", 44100, 2, "lame --quiet -b 128", 1152},
    {"l3_vbr", 44100, 2, "lame --quiet -V 4", 1152},
    {"l3_mpeg2_mono", 22050, 1, "lame --quiet -b 32", 576},
    {"l3_mpeg25", 11025, 2, "lame --quiet -b 24", 576},
    {"l2_stereo", 44100, 2, "twolame --quiet -b 192", 1152},
    {"l2_lsf_mono", 16000, 1, "twolame --quiet -b 32 -m m", 1152},
};

TEST(CodecMpeg, ReadsMeasuresAndSeeksLikeTheFrameWalk)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Encoded e = encode(c.name, c.rate, c.channels, c.encoder);
        const size_t total = e.walk.pcm.size() / static_cast<size_t>(c.channels);
        AUD_RESULT r;
        AUD::Codec* codec = codectest::createSound(codectest::diskFile(e.path), ACCURATE, &r);
        ASSERT_EQ(AUD_OK, r);
        ASSERT_EQ(AUD::CodecMPEG::SOUND_TYPE, codec->mSoundType);
        const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
        EXPECT_EQ(2, wf.format);
        EXPECT_EQ(c.channels, wf.channels);
        EXPECT_EQ(e.walk.frequency, wf.frequency);
        EXPECT_EQ(total, wf.lengthpcm);
        // The alignment is 1152 16-bit samples per channel whatever the real frame length, 4608
        // for stereo. The size of a decoded frame, checked below, does follow the format:
        // l3_mpeg25 gives 576 * 2 * 2 = 2304.
        EXPECT_EQ(c.channels * 2304, wf.blockalign);
        AUD::CodecMPEG* mpeg = AUD::CodecMPEG::of(codec);
        EXPECT_EQ(c.samplesPerFrame * 2 * static_cast<unsigned int>(c.channels), mpeg->mDecodedBytesPerFrame);

        // The seek table: one entry per frame the walk decoded, each on a frame header.
        const AUD::MPEGDecoderState& st = mpeg->mStates[0];
        // Asserted rather than expected, because the loop below indexes frameOffsets up to this
        // count.
        ASSERT_EQ(total / c.samplesPerFrame, st.frameCount);
        for (unsigned int i = 0; i < st.frameCount; ++i) {
            // Table offsets count from mDataStart, not from the start of the file. A frame header
            // begins with eleven set bits: 0xFF and the top three bits of the next byte.
            const size_t at = codec->mDataStart + st.frameOffsets[i];
            ASSERT_TRUE(at + 1 < e.file.size() && e.file[at] == 0xFF && (e.file[at + 1] & 0xE0) == 0xE0)
                << "frame " << i;
        }

        Bytes pcm;
        // Pieces of 1000 bytes don't divide a decoded frame of 4608 or 2304, so the reads have to
        // carry a partly used frame over to the next call.
        EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, 1000, &pcm));
        EXPECT_EQ(e.walk.pcm, codectest::asSamples(pcm));

        const unsigned int spf = c.samplesPerFrame;
        // The targets are the start, one sample in, five samples into the eleventh frame, the
        // middle, and 300 before the end, where the read below uses up exactly what is left.
        for (unsigned int target :
            {0u, 1u, spf * 10 + 5, static_cast<unsigned int>(total / 2), static_cast<unsigned int>(total - 300)}) {
            SCOPED_TRACE(target);
            ASSERT_EQ(AUD_OK, codec->setPosition(0, target, AUD_TIMEUNIT_PCM));
            const std::vector<int16_t> got = readSamples(codec, 600 * static_cast<unsigned int>(c.channels));
            EXPECT_EQ(300u * static_cast<unsigned int>(c.channels), got.size());
            // A Layer III frame may use bits stored in earlier frames and overlaps with the one
            // before it, so landing on the right frame isn't enough: the samples match only if the
            // decoder was primed with preceding frames.
            EXPECT_TRUE(sameAt(e.walk.pcm, size_t(target) * static_cast<size_t>(c.channels), got));
        }
        // Milliseconds and decoded bytes reach the same samples through the base.
        ASSERT_EQ(AUD_OK, codec->setPosition(0, 1000, AUD_TIMEUNIT_MS));
        EXPECT_TRUE(
            sameAt(e.walk.pcm, size_t(e.walk.frequency) * static_cast<size_t>(c.channels), readSamples(codec, 400)));
        // 3000 sample frames given as 16-bit PCM bytes: 12000 for stereo and 6000 for mono.
        ASSERT_EQ(
            AUD_OK, codec->setPosition(0, 3000u * 2 * static_cast<unsigned int>(c.channels), AUD_TIMEUNIT_PCMBYTES));
        EXPECT_TRUE(sameAt(e.walk.pcm, 3000u * static_cast<size_t>(c.channels), readSamples(codec, 400)));
        codec->release();
    }
}

// A Xing count of two billion frames in a short file would size a sample of
// gigabytes: the count is bounded by the frames the data can hold.
TEST(CodecMpeg, HugeXingFrameCountIsBoundedByTheFile)
{
    const Encoded vbr = encode("len_xing_huge", 22050, 1, "lame --quiet -V 9", 0.3);
    Bytes file = vbr.file;
    size_t at = 0;
    // Looks for either of lame's two markers. The bound of 12 bytes covers marker, flags and
    // count, so the accesses up to at + 11 stay inside the file once the assertion below has
    // passed.
    for (; at + 12 <= file.size(); ++at)
        if (std::memcmp(&file[at], "Xing", 4) == 0 || std::memcmp(&file[at], "Info", 4) == 0)
            break;
    ASSERT_LE(at + 12, file.size()) << "lame wrote a Xing frame";
    // The four flag bytes after the marker are big-endian, so at + 7 is the lowest one, and its
    // bit 0 says that a frame count follows.
    ASSERT_NE(0, file[at + 7] & 1) << "with a frame count";
    // Writes the count big-endian as 0x7FFFFFFF, or 2147483647 frames.
    file[at + 8] = 0x7F;
    file[at + 9] = file[at + 10] = file[at + 11] = 0xFF;
    AUD_RESULT r;
    AUD::Codec* codec = openMpeg(codectest::memoryFile(file), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    const unsigned int length = codec->mState.waveformat->lengthpcm;
    // Allows one frame of 1152 samples per 24 bytes, plus one: a file of 2400 bytes may claim at
    // most 101 * 1152 = 116352. The next check guards the other side, that the limit doesn't cut
    // off real sound; the file is mono, so pcm.size() is already the length.
    EXPECT_LE(uint64_t(length), (file.size() / 24 + 1) * 1152) << "no more than the data's frames can hold";
    EXPECT_GE(length, vbr.walk.pcm.size());
    codec->release();
}

TEST(CodecMpeg, LengthWithoutAccurateTimeFromXingOrEstimate)
{
    // lame's Xing/Info frame carries the frame count.
    const Encoded vbr = encode("len_vbr", 44100, 2, "lame --quiet -V 5");
    AUD_RESULT r;
    AUD::Codec* codec = openMpeg(codectest::diskFile(vbr.path), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(vbr.walk.pcm.size() / 2, codec->mState.waveformat->lengthpcm);
    // This flag tells an exact length from a guessed one: it is set here, where the Xing count was
    // used, and clear for the Layer II estimate below.
    EXPECT_NE(0u, codec->mFlags & AUD::CODEC_FLAG_OPENED);
    codec->release();

    // Layer II has no Xing frame: (frames + 1) of the first frame's length.
    const Encoded mp2 = encode("len_mp2", 32000, 2, "twolame --quiet -b 160");
    AUD::MPEGDecoder probe;
    int size = 0;
    ASSERT_EQ(AUD::MPEGDecoder::OK, probe.decodeHeader(mp2.file.data(), nullptr, nullptr, &size));
    // The decoder reports the frame size without its 4 header bytes, and the sum is rounded up to
    // an even number. A 720-byte frame reports 716 and gives (716 + 5) & ~1 = 720.
    const size_t frameLength = (static_cast<size_t>(size) + 4 + 1) & ~size_t(1);
    // Rounds up, so a partial frame at the end counts as a whole one.
    const size_t frames = (mp2.file.size() + frameLength - 1) / frameLength;
    AUD::File* file = codectest::diskFile(mp2.path);
    file->setFlags(0);
    codec = openMpeg(file, 0, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ((frames + 1) * 1152, codec->mState.waveformat->lengthpcm);
    EXPECT_EQ(0u, codec->mFlags & AUD::CODEC_FLAG_OPENED) << "an estimate";
    codec->release();
}

TEST(CodecMpeg, SeeksWithoutTheTableOnConstantFramesAreExact)
{
    // 128 kbit/s at 48 kHz: every frame is 384 bytes.
    const Encoded e = encode("cbr48", 48000, 2, "lame --quiet -b 128", 3.0);
    AUD_RESULT r;
    AUD::Codec* codec = openMpeg(codectest::diskFile(e.path), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    // The start of a frame, a point late in a frame, then a jump back near the beginning. With
    // frames of equal size the byte offset can be found by multiplication, without a table.
    for (unsigned int target : {1152u * 12, 1152u * 40 + 999, 100u}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(AUD_OK, codec->setPosition(0, target, AUD_TIMEUNIT_PCM));
        EXPECT_TRUE(sameAt(e.walk.pcm, size_t(target) * 2, readSamples(codec, 2000)));
    }
    // The read callback produces one whole frame: 4608 bytes of stereo MPEG-1.
    Bytes frame(8000);
    unsigned int n = 0;
    // Calls the codec's callback directly instead of codec->read, which can split frames. The
    // buffer has room for more than one frame, but one call must return just one.
    ASSERT_EQ(AUD_OK, codec->mDescription.read(&codec->mState, frame.data(), 8000, &n));
    EXPECT_EQ(4608u, n);
    codec->release();

    const Encoded lsf = encode("lsf_frame", 22050, 2, "lame --quiet -b 64", 0.5);
    codec = openMpeg(codectest::diskFile(lsf.path), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    ASSERT_EQ(AUD_OK, codec->mDescription.read(&codec->mState, frame.data(), 8000, &n));
    EXPECT_EQ(2304u, n) << "MPEG-2 layer III frames hold 576 samples";
    codec->release();
}

TEST(CodecMpeg, SyncSearchLimitAndSingleFrames)
{
    const Encoded e = encode("search", 44100, 2, "lame --quiet -b 128", 0.5);
    // 5000 zero bytes put the first frame beyond the reach of the default search. Mode 0x8000,
    // used further down, lifts that limit.
    Bytes padded(5000, 0);
    padded.insert(padded.end(), e.file.begin(), e.file.end());
    AUD_RESULT r;
    EXPECT_EQ(nullptr, openMpeg(codectest::memoryFile(padded), 0, &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r);
    AUD::Codec* codec = openMpeg(codectest::memoryFile(padded), 0x8000, &r);
    ASSERT_EQ(AUD_OK, r) << "the full search finds it";
    // At 128 kbit/s and 44100 Hz a frame is 144 * 128000 / 44100 = 417 bytes without padding. The
    // Info frame holds no sound, so the data starts one such frame after the zeros.
    EXPECT_EQ(5000u + 417u, codec->mDataStart) << "past the Info frame";
    codec->release();

    // One frame and the end of the file confirm each other; a frame cut short does not.
    AUD::MPEGDecoder probe;
    int size = 0;
    const size_t second = 417;  // the first audio frame follows the Info frame
    ASSERT_EQ(AUD::MPEGDecoder::OK, probe.decodeHeader(&e.file[second], nullptr, nullptr, &size));
    // The reported size leaves out the header, hence the + 4 to cut exactly one whole frame.
    const Bytes one(e.file.begin() + static_cast<long>(second), e.file.begin() + static_cast<long>(second) + size + 4);
    codec = openMpeg(codectest::memoryFile(one), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(2304u, codec->mState.waveformat->lengthpcm) << "(1 + 1) frames estimated";
    codec->release();
    // Without its last 10 bytes the frame's stated length runs past the end of the file, so
    // neither a following header nor the end confirms it.
    const Bytes cut(one.begin(), one.end() - 10);
    EXPECT_EQ(nullptr, openMpeg(codectest::memoryFile(cut), 0, &r));
    EXPECT_NE(AUD_OK, r);
}

// Builds a WAVE file around MPEG data, with extra chunks placed between the format and the data.
// The tag is a parameter because it decides whether the codec accepts the file.
Bytes wrap(const Bytes& mp3, uint16_t tag, const Bytes& extra)
{
    Bytes chunks;
    codectest::putChunk(chunks, "fmt ", codectest::fmtBody(tag, 2, 44100, 1, 0));
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    codectest::putChunk(chunks, "data", mp3);
    return codectest::riff("WAVE", chunks);
}

TEST(CodecMpeg, RiffWrappedMpegPlaysFromItsDataChunk)
{
    const Encoded e = encode("wrapped", 44100, 2, "lame --quiet -b 128", 0.5);
    Bytes cue;
    codectest::putLE32(cue, 1);
    // One cue point: id 7, position 0, the chunk name "data" as a little-endian number, chunk
    // start 0, block start 0, and the sample offset 2000 that the host should be told.
    for (uint32_t v : {7u, 0u, 0x61746164u, 0u, 0u, 2000u})
        codectest::putLE32(cue, v);
    Bytes extra;
    codectest::putChunk(extra, "cue ", cue);
    Bytes trailer;
    // The filler of 0xFF looks like the start of a frame sync, so a decoder that read past the
    // data chunk would be tempted by it.
    codectest::putChunk(trailer, "junk", Bytes(64, 0xFF));
    Bytes file = wrap(e.file, 0x55, extra);
    file.insert(file.end(), trailer.begin(), trailer.end());
    // The trailer was added after riff() had written the size, so the size is written anew,
    // without the 8 bytes of id and size field. Two bytes are enough, as half a second at 128
    // kbit/s stays far below 65536 bytes.
    file[4] = static_cast<uint8_t>(file.size() - 8);
    file[5] = static_cast<uint8_t>((file.size() - 8) >> 8);

    codectest::RecordingHost host;
    host.install();
    AUD_RESULT r;
    AUD::Codec* codec = codectest::createSound(codectest::memoryFile(file), ACCURATE, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(AUD::CodecMPEG::SOUND_TYPE, codec->mSoundType) << "the WAV codec leaves MPEG to the MPEG codec";
    EXPECT_EQ(e.walk.pcm.size() / 2, codec->mState.waveformat->lengthpcm);
    Bytes pcm;
    codectest::readAll(codec, 4000, &pcm);
    EXPECT_EQ(e.walk.pcm, codectest::asSamples(pcm)) << "nothing of the chunk after the data";
    int sound = 0;
    // The cue points reach the host through this callback, so the host must be installed before it
    // runs.
    ASSERT_EQ(AUD_OK, codec->mDescription.soundcreate(&codec->mState, 0, &sound));
    ASSERT_EQ(1u, host.points.size());
    EXPECT_EQ(2000u, host.points[0].offset);
    EXPECT_FALSE(host.points[0].linked);
    codec->release();

    // Same bytes inside, but with format tag 1. The tag alone makes the codec refuse the file.
    EXPECT_EQ(nullptr, openMpeg(codectest::memoryFile(wrap(e.file, 1, {})), 0, &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "a PCM wave is not ours even with MPEG data inside";
}

TEST(CodecMpeg, TagsAreReadAndHiddenAndTheTrailingTagIsSkipped)
{
    const Encoded e = encode(
        "tagged", 44100, 2, "lame --quiet -b 128 --add-id3v2 --pad-id3v2-size 300 --tt Song --ta Band --tg 17", 0.5);
    AUD_RESULT r;
    AUD::Codec* codec = codectest::createSound(codectest::diskFile(e.path), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    ASSERT_EQ(AUD::CodecMPEG::SOUND_TYPE, codec->mSoundType);
    const auto tags = codectest::tagsOf(codec);
    int v1 = 0, v2 = 0;
    for (const auto& t : tags) {
        // The comparison adds 1 or 0, so the two counters hold the number of tags of type 1 and
        // type 2.
        v1 += t.type == 1;
        v2 += t.type == 2;
        if (t.name == "TITLE") {
            EXPECT_STREQ("Song", reinterpret_cast<const char*>(t.data.data()));
        }
    }
    EXPECT_GE(v1, 3);
    EXPECT_GE(v2, 2);
    // The file's start offset is moved behind the leading tag, which has at least 300 bytes of
    // padding. Positions then count from there, which is why mDataStart can be small although the
    // tag lies before it.
    unsigned int start = 0;
    codec->mFile->getStartOffset(&start);
    EXPECT_GT(start, 300u);
    EXPECT_LT(codec->mDataStart, 1000u) << "the search begins after the leading tag";
    Bytes pcm;
    EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, 4608, &pcm));
    EXPECT_EQ(e.walk.pcm, codectest::asSamples(pcm)) << "the trailing ID3v1 tag is skipped, not decoded";
    codec->release();
}

TEST(CodecMpeg, DamagedStreamsDecodeWithinBounds)
{
    const Encoded e = encode("damage", 22050, 2, "lame --quiet -b 64", 1.0);
    // All trials overwrite 20 bytes. Every third one is also truncated first, another third get
    // 333 bytes of 0xFF inserted, and odd trials open with the accurate mode, so both ways of
    // measuring meet each kind of damage.
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE(trial);
        Bytes bad = e.file;
        uint32_t seed = 12345u + static_cast<uint32_t>(trial) * 7919u;
        // A linear congruential generator with a seed fixed by the trial number, so a failing
        // trial can be repeated. Its low bits have short periods and are shifted out.
        auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        if (trial % 3 == 0)
            bad.resize(next() % bad.size());
        for (int k = 0; k < 20; ++k)
            bad[next() % bad.size()] = static_cast<uint8_t>(next());
        if (trial % 3 == 2)
            bad.insert(bad.begin() + static_cast<long>(next() % bad.size()), 333, 0xFF);
        AUD_RESULT r;
        AUD::Codec* codec = openMpeg(codectest::memoryFile(bad), trial % 2 ? ACCURATE : 0, &r);
        // Declining a damaged file is a valid outcome, and openMpeg has already freed the file.
        if (!codec)
            continue;
        Bytes pcm;
        const AUD_RESULT end = codectest::readAll(codec, 3000, &pcm);
        EXPECT_TRUE(end == AUD_ERR_FILE_EOF || end == AUD_OK) << end;
        // Allows one frame of 576 stereo samples, or 2304 bytes, per 48 bytes of input plus two
        // more: 4800 bytes of input may give at most 102 * 2304 = 235008.
        EXPECT_LE(pcm.size(), (bad.size() / 48 + 2) * 2304u);
        codec->setPosition(0, 20000, AUD_TIMEUNIT_PCM);
        // Far past any end, and so near the top of the range that turning it into a byte position
        // would overflow 32 bits. The results of both seeks are left open; what counts is that
        // they and the read after them return.
        codec->setPosition(0, 0xFFFFFFF0u, AUD_TIMEUNIT_PCM);
        readSamples(codec, 4608);
        codec->release();
    }
}

TEST(CodecMpeg, CompressedSamplesOnlyDescribeAndFillThePool)
{
    const Encoded e = encode("compressed", 44100, 1, "lame --quiet -b 64", 0.3);
    AUD_RESULT r;
    // Mode 0x200 needs a host that takes compressed units. This open must come before
    // host.install(), as it checks the refusal without one.
    EXPECT_EQ(nullptr, openMpeg(codectest::diskFile(e.path), 0x200, &r));
    EXPECT_EQ(AUD_ERR_NEEDSSOFTWARE, r);
    codectest::RecordingHost host;
    host.install();
    AUD::Codec* codec = openMpeg(codectest::diskFile(e.path), 0x200, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(11, codec->mState.waveformat->format);
    EXPECT_EQ(0x40u, codec->mState.waveformat->mode);
    // In this mode the codec just describes the data, so it has no decoder states of its own. Code
    // that uses mStates must allow for null.
    EXPECT_EQ(nullptr, AUD::CodecMPEG::of(codec)->mStates);
    EXPECT_EQ((std::vector<int> {1, 1152, 32}), host.initCalls);
    EXPECT_EQ(32u, host.units[1].size());
    codec->release();
}

}  // namespace
