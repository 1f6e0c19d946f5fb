// The Raw and User codecs: formats, lengths, block alignment and seeks come
// from the caller's creation record; raw reads deliver the file as it is
// (PCM16 words swapped on a big-endian file); IMA ADPCM fills the codec
// pool; the user codec answers every base operation without data of its own.
#include <gtest/gtest.h>

#include "audio/codecs/aud_codecraw.h"
#include "audio/codecs/aud_codecuser.h"
#include "audio/codecs/aud_codecwav.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "codec_test_tools.h"

namespace {

using codectest::Bytes;

const unsigned int SOFTWARE = 0x40;
const unsigned int COMPRESSED = 0x200;

// The braces zero the whole record first, so a field not set here reaches the codec as zero or
// null. The raw tests leave the length at 0 and still expect the byte length of the file; only the
// user codec test passes one.
AUD_SOUND_CREATEINFO info(int format, int channels, int frequency, unsigned int length = 0)
{
    AUD_SOUND_CREATEINFO i {};
    i.cbsize = sizeof(AUD_SOUND_CREATEINFO);
    i.format = format;
    i.numchannels = channels;
    i.defaultfrequency = frequency;
    i.length = length;
    return i;
}

// Does by hand what must precede a call of the description's open: makes the instance, gives it
// the file and sets both mode fields. On success the caller has to release the codec. On failure
// it is released here, with its file still attached, and null is returned, so callers test the
// result and not only the pointer.
AUD::Codec* openRaw(const Bytes& file, unsigned int mode, AUD_SOUND_CREATEINFO* ci, AUD_RESULT* r,
    const AUD_CODEC_DESCRIPTION_EX* description = AUD::CodecRaw::getDescriptionEx())
{
    AUD::File* f = codectest::memoryFile(file);
    AUD::Codec* codec = codectest::makeInstance(description);
    codec->mFile = f;
    codec->mState.filehandle = f;
    codec->mMode = codec->mCallerMode = mode;
    *r = codec->mDescription.open(&codec->mState, mode, ci);
    if (*r == AUD_OK)
        return codec;
    codec->release();
    return nullptr;
}

TEST(CodecRaw, EveryFormatMeasuresFromTheCallersRecord)
{
    // For PCM the frame is channels times sample bytes: format 3 in mono gives 1000 / 3 = 333, the
    // odd byte dropped. The block formats scale the bytes without rounding to whole blocks first:
    // format 8 in stereo gives 1000 * 28 / 32 = 875, where 31 whole blocks would give only 868.
    struct Case {
        int format, channels;
        unsigned int lengthpcm;
        int blockalign;
    } const cases[] = {
        {1, 2, 500, 2},
        {2, 2, 250, 4},
        {3, 1, 333, 3},
        {4, 2, 125, 8},
        {5, 2, 125, 8},
        {6, 1, 1750, 8},
        {8, 2, 875, 32},
        {9, 1, 1750, 16},
        {11, 2, 1000, 1},
        {12, 1, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        AUD_SOUND_CREATEINFO ci = info(c.format, c.channels, 22050);
        AUD_RESULT r;
        AUD::Codec* codec = openRaw(Bytes(1000, 0), 0, &ci, &r);
        ASSERT_EQ(AUD_OK, r);
        EXPECT_EQ(15, codec->mSoundType);
        const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
        EXPECT_EQ(c.format, wf.format);
        EXPECT_EQ(c.channels, wf.channels);
        EXPECT_EQ(22050, wf.frequency);
        EXPECT_EQ(1000u, wf.lengthbytes);
        EXPECT_EQ(c.lengthpcm, wf.lengthpcm);
        EXPECT_EQ(c.blockalign, wf.blockalign);
        EXPECT_EQ(AUD_OK, codec->mDescription.canpoint(&codec->mState));
        codec->release();
    }
}

TEST(CodecRaw, SoftwareModeChecksTheFormat)
{
    // The two mode bits are judged together with the format. Format 7 is refused with SOFTWARE
    // alone, though the ADPCM test below opens it with both bits, and format 2 is refused once
    // COMPRESSED is added. With no bits set even format 0 opens.
    const struct {
        unsigned int mode;
        int format;
        AUD_RESULT result;
    } cases[] = {{SOFTWARE, 1, AUD_OK}, {SOFTWARE, 5, AUD_OK}, {SOFTWARE, 7, AUD_ERR_FORMAT},
        {SOFTWARE, 11, AUD_ERR_FORMAT}, {SOFTWARE | COMPRESSED, 2, AUD_ERR_FORMAT}, {0, 0, AUD_OK}};
    for (const auto& c : cases) {
        AUD_SOUND_CREATEINFO ci = info(c.format, 1, 8000);
        AUD_RESULT r;
        AUD::Codec* codec = openRaw(Bytes(64, 0), c.mode, &ci, &r);
        EXPECT_EQ(c.result, r) << c.mode << " " << c.format;
        if (codec)
            codec->release();
    }
    AUD_RESULT r;
    // Without a record there is no format to work from, so open must refuse a null one instead of
    // reading through it.
    EXPECT_EQ(nullptr, openRaw(Bytes(64, 0), 0, nullptr, &r));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, r);
}

TEST(CodecRaw, ReadsAndSeeksByFrame)
{
    // Each byte holds its own offset, so a read from the wrong place shows at once. 240 is a
    // multiple of every frame size used below (4, 8, 2 and 6), so no case ends in a partial frame.
    Bytes data;
    for (int i = 0; i < 240; ++i)
        data.push_back(static_cast<uint8_t>(i));
    // The expected byte is sample * channels * bytes per sample: for format 3 in stereo, 5 * 2 * 3
    // = 30.
    const struct {
        int format, channels;
        unsigned int sample;
        unsigned int byte;
    } cases[] = {{1, 2, 3, 6}, {5, 2, 3, 24}, {2, 1, 7, 14}, {3, 2, 5, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        AUD_SOUND_CREATEINFO ci = info(c.format, c.channels, 8000);
        AUD_RESULT r;
        AUD::Codec* codec = openRaw(data, 0, &ci, &r);
        ASSERT_EQ(AUD_OK, r);
        ASSERT_EQ(AUD_OK, codec->setPosition(0, c.sample, AUD_TIMEUNIT_PCM));
        unsigned int position = 0;
        codec->getPosition(&position, AUD_TIMEUNIT_RAWBYTES);
        EXPECT_EQ(c.byte, position);
        // 33 is a multiple of none of the frame sizes, so this fails if a raw byte seek gets
        // rounded to a frame.
        ASSERT_EQ(AUD_OK, codec->setPosition(0, 33, AUD_TIMEUNIT_RAWBYTES));
        Bytes got(8);
        unsigned int n = 0;
        ASSERT_EQ(AUD_OK, codec->read(got.data(), 8, &n));
        EXPECT_EQ(Bytes(data.begin() + 33, data.begin() + 41), got) << "raw bytes as they are";
        // The reads above left the position at 41. Without this seek readAll would miss the start
        // of the file. Its pieces of 100 make the last one a short 40, which must still be
        // delivered.
        ASSERT_EQ(AUD_OK, codec->setPosition(0, 0, AUD_TIMEUNIT_PCM));
        Bytes all;
        EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, 100, &all));
        EXPECT_EQ(data, all);
        codec->release();
    }

    // PCM16 is read in words, so a big-endian file comes out swapped.
    AUD_SOUND_CREATEINFO ci = info(2, 1, 8000);
    AUD_RESULT r;
    AUD::Codec* codec = openRaw({0x12, 0x34, 0x56, 0x78, 0x9A}, 0, &ci, &r);
    ASSERT_EQ(AUD_OK, r);
    // The flag is set after open, so the swap has to be decided at the time of the read.
    codec->mFile->setFlags(AUD::File::FLAG_BIGENDIAN);
    Bytes got(5);
    unsigned int n = 0;
    codec->read(got.data(), 5, &n);
    // Five bytes hold two whole words; the odd fifth byte is not counted as read, and the
    // comparison below leaves it out.
    EXPECT_EQ(4u, n);
    EXPECT_EQ((Bytes {0x34, 0x12, 0x78, 0x56}), Bytes(got.begin(), got.begin() + 4));
    codec->release();

    // Without a channel count only the start can be found.
    ci = info(2, 0, 8000);
    codec = openRaw(Bytes(10, 0), 0, &ci, &r);
    ASSERT_EQ(AUD_OK, r);
    // With 0 channels a frame has no size, so the length in samples must come out as 0 and not as
    // a division by zero.
    EXPECT_EQ(0u, codec->mState.waveformat->lengthpcm);
    EXPECT_EQ(AUD_OK, codec->setPosition(0, 0, AUD_TIMEUNIT_PCM));
    EXPECT_EQ(AUD_ERR_INVALID_POSITION, codec->setPosition(0, 4, AUD_TIMEUNIT_PCM));
    codec->release();
}

TEST(CodecRaw, ImaAdpcmFillsTheCodecPool)
{
    // The host must be in place before open, which asks it for the pool's size and units. It is
    // declared ahead of the codecs, so its destructor frees the units after the sounds are
    // released.
    codectest::RecordingHost host;
    host.install();
    AUD_SOUND_CREATEINFO ci = info(7, 3, 22050);
    AUD_RESULT r;
    EXPECT_EQ(nullptr, openRaw(Bytes(720, 0), SOFTWARE | COMPRESSED, &ci, &r));
    EXPECT_EQ(AUD_ERR_TOOMANYCHANNELS, r);

    // Each channel takes 36 bytes of a block, so a stereo block is 72 bytes and holds 64 samples;
    // 720 / 72 = 10 blocks give 640 samples.
    ci = info(7, 2, 22050);
    AUD::Codec* codec = openRaw(Bytes(720, 0), SOFTWARE | COMPRESSED, &ci, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(64u, AUD::CodecRaw::of(codec)->mSamplesPerBlock);
    EXPECT_EQ(72u, codec->mBlockBufferSize);
    EXPECT_EQ(72, codec->mState.waveformat->blockalign);
    EXPECT_EQ(640u, codec->mState.waveformat->lengthpcm);
    EXPECT_EQ((std::vector<int> {AUD::CODEC_POOL_IMAADPCM, 64, 32}), host.initCalls);
    ASSERT_EQ(32u, host.units[AUD::CODEC_POOL_IMAADPCM].size());
    AUD::Codec* unit = host.units[AUD::CODEC_POOL_IMAADPCM][0];
    // The host makes its units blank, so the format tag found here was filled in while the sound
    // was opened. The block buffer is the host's shared one, not memory of the unit's own.
    EXPECT_EQ(0x11u, AUD::wavFormatTag(AUD::CodecWav::of(unit)->mFmt));
    EXPECT_EQ(static_cast<void*>(host.sharedBlock), unit->mBlockBuffer);
    codec->release();

    // A second sound finds the pool made.
    codec = openRaw(Bytes(72, 0), SOFTWARE | COMPRESSED, &ci, &r);
    ASSERT_EQ(AUD_OK, r);
    // One init call appends three numbers, so a size still at 3 means that no second call was
    // made.
    EXPECT_EQ(3u, host.initCalls.size());
    codec->release();
    AUD::CodecHost_Set(nullptr);
}

TEST(CodecUser, DescribesTheCallersFormatAndAnswersEveryOperation)
{
    const auto* user = AUD::CodecUser::getDescriptionEx();
    // 4000 bytes at 2 channels of 2 bytes make the 1000 samples expected below.
    AUD_SOUND_CREATEINFO ci = info(2, 2, 44100, 4000);
    AUD_RESULT r;
    AUD::Codec* codec = openRaw({}, 0x400, &ci, &r, user);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(18, codec->mSoundType);
    const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
    EXPECT_EQ(1000u, wf.lengthpcm);
    EXPECT_EQ(4, wf.blockalign);
    EXPECT_EQ(44100, wf.frequency);
    EXPECT_NE(0u, codec->mFlags & AUD::CODEC_FLAG_HAS_LENGTH);

    // The core fills the buffer from the caller; the codec only counts it.
    Bytes buffer(300, 0xA5);
    unsigned int n = 0;
    EXPECT_EQ(AUD_OK, codec->read(buffer.data(), 300, &n));
    EXPECT_EQ(300u, n);
    EXPECT_EQ(Bytes(300, 0xA5), buffer);
    EXPECT_EQ(AUD_OK, codec->setPosition(0, 500, AUD_TIMEUNIT_MS));
    // A time is accepted as a position but a raw byte offset is not.
    EXPECT_EQ(AUD_ERR_FORMAT, codec->setPosition(0, 5, AUD_TIMEUNIT_RAWBYTES));
    unsigned int length = 0;
    EXPECT_EQ(AUD_ERR_UNSUPPORTED, codec->getLength(&length, AUD_TIMEUNIT_PCM));
    codec->release();

    // A PCM format with length 0 still opens, only without the length flag. The formats that are
    // not PCM here, 7, 0 and 6, are refused whatever length they carry.
    const struct {
        int format;
        unsigned int length;
        AUD_RESULT result;
        bool hasLength;
    } cases[] = {{7, 100, AUD_ERR_FORMAT, false}, {3, 0, AUD_OK, false}, {0, 10, AUD_ERR_FORMAT, false},
        {1, 10, AUD_OK, true}, {6, 10, AUD_ERR_FORMAT, false}};
    for (const auto& c : cases) {
        ci = info(c.format, 1, 8000, c.length);
        codec = openRaw({}, 0x400, &ci, &r, user);
        EXPECT_EQ(c.result, r) << c.format;
        if (!codec)
            continue;
        EXPECT_EQ(c.hasLength, (codec->mFlags & AUD::CODEC_FLAG_HAS_LENGTH) != 0);
        codec->release();
    }
}

}  // namespace
