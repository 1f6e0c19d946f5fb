// The AIFF codec: sox-made AIFF files and AIFC files built by hand open,
// measure, read little-endian and seek exactly; markers, instrument and odd
// chunks are walked over; what is not AIFF or is damaged is refused or read
// within the sound chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/codecs/aud_codecaiff.h"
#include "codec_test_tools.h"
#include "mpeg_test_tools.h"

namespace {

using codectest::Bytes;

// Writes the low 16 bits, high byte first; the casts drop whatever lies above. putBE32 builds on
// this with the upper half first.
void putBE16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void putBE32(Bytes& b, uint32_t v)
{
    putBE16(b, v >> 16);
    putBE16(b, v & 0xFFFF);
}
void putId(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

// An 80-bit IEEE extended number, big-endian.
Bytes extended(double value)
{
    // Takes zero or a positive value: the sign bit is not set, and zero needs its own path because
    // log2(0) has no finite result. For 44100, e is 15, the biased exponent is 16398 (0x400E) and
    // the mantissa 44100 * 2^48 starts with 0xAC44. Scaling by 63 - e puts the leading one in bit
    // 63, which this format stores explicitly.
    Bytes b;
    if (value == 0)
        return Bytes(10, 0);
    const int e = static_cast<int>(std::floor(std::log2(value)));
    putBE16(b, static_cast<uint32_t>(16383 + e));
    const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(value, 63 - e));
    putBE32(b, static_cast<uint32_t>(mantissa >> 32));
    putBE32(b, static_cast<uint32_t>(mantissa));
    return b;
}

// A declared size replaces the size field without changing the body, so a test can let a chunk
// claim more than it has; -1 writes the true size. The pad byte after an odd body is not counted
// in that field, but it must be there to keep the next chunk at an even offset.
void chunk(Bytes& b, const char* id, const Bytes& body, int64_t declared = -1)
{
    putId(b, id);
    putBE32(b, static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
}

// The body is 18 bytes long, or 28 with a compression id and its name. The sample count is left at
// zero, so the lengths the tests expect can only come from the size of the sound data.
Bytes comm(int channels, int bits, double rate, const char* compression = nullptr)
{
    Bytes c;
    putBE16(c, static_cast<uint32_t>(channels));
    putBE32(c, 0);
    putBE16(c, static_cast<uint32_t>(bits));
    const Bytes r = extended(rate);
    c.insert(c.end(), r.begin(), r.end());
    if (compression) {
        putId(c, compression);
        // A length byte of 4, the four letters and a zero that rounds the counted string up to an
        // even six bytes.
        c.insert(c.end(), {4, 'n', 'a', 'm', 'e', 0});
    }
    return c;
}

// The eight zero bytes are the chunk's offset and block size fields, so the samples start right
// behind them.
Bytes ssnd(const Bytes& data)
{
    Bytes s(8, 0);
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

Bytes form(const char* type, const Bytes& chunks, int64_t declared = -1)
{
    Bytes b;
    putId(b, "FORM");
    putBE32(b, static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(chunks.size() + 4)));
    putId(b, type);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes simple(const char* type, int channels, int bits, const Bytes& data, const char* compression = nullptr)
{
    Bytes chunks;
    chunk(chunks, "COMM", comm(channels, bits, 22050, compression));
    chunk(chunks, "SSND", ssnd(data));
    return form(type, chunks);
}

// When no codec comes back, nothing has taken the file over and it is freed here. Tests that get a
// codec release it themselves.
AUD::Codec* openBytes(const Bytes& file, AUD_RESULT* r, bool seekable = true)
{
    AUD::File* f = codectest::memoryFile(file, seekable);
    AUD::Codec* codec = codectest::openWith(AUD::CodecAIFF::getDescriptionEx(), f, 0, r);
    if (!codec)
        codectest::freeFile(f);
    return codec;
}

// The default piece of 1001 bytes is no multiple of 2, 3 or 4, so the requests do not line up with
// the wider samples. The reading must also finish with end of file and not with another error.
Bytes readEverything(AUD::Codec* codec, unsigned int piece = 1001)
{
    Bytes got;
    EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, piece, &got));
    return got;
}

// A tail shorter than width stays as it is. With width 3, 01 02 03 becomes 03 02 01.
Bytes swapped(const Bytes& data, size_t width)
{
    Bytes out = data;
    for (size_t at = 0; at + width <= out.size(); at += width)
        std::reverse(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + width));
    return out;
}

TEST(CodecAiff, SoxFilesOfEveryDepthOpenThroughTheProbeOrder)
{
    struct Case {
        int bits, channels, format;
    } const cases[] = {{8, 1, 1}, {16, 2, 2}, {24, 2, 3}, {32, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::string name = "sox" + std::to_string(c.bits);
        const std::string aiff = mpegtest::scratchPath(name + ".aiff");
        const std::string raw = mpegtest::scratchPath(name + ".raw");
        ASSERT_TRUE(mpegtest::run("sox -R -n -r 11025 -c " + std::to_string(c.channels) + " -b " +
            std::to_string(c.bits) + " '" + aiff + "' synth 0.3 sine 300-3000 gain -2"));
        // sox turns the same file into signed little-endian samples, which gives an independent
        // answer for the byte swap the codec has to make.
        ASSERT_TRUE(mpegtest::run("sox -R '" + aiff + "' -t raw -e signed -L '" + raw + "'"));
        Bytes expected;
        ASSERT_TRUE(mpegtest::readFile(raw, &expected));
        AUD_RESULT r;
        // createSound leaves the choice of codec to the library, so the mSoundType check shows
        // that no other codec claimed the file first.
        AUD::Codec* codec = codectest::createSound(codectest::diskFile(aiff), 0, &r);
        ASSERT_EQ(AUD_OK, r);
        EXPECT_EQ(AUD::CodecAIFF::SOUND_TYPE, codec->mSoundType);
        const AUD_CODEC_WAVEFORMAT& wf = *codec->mState.waveformat;
        EXPECT_EQ(c.format, wf.format);
        EXPECT_EQ(c.channels, wf.channels);
        EXPECT_EQ(11025, wf.frequency);
        // 0.3 seconds at 11025 Hz come to 3307.5 samples, of which 3307 are whole.
        EXPECT_EQ(3307u, wf.lengthpcm);
        EXPECT_EQ(c.bits / 8 * c.channels, wf.blockalign);
        EXPECT_EQ(expected, readEverything(codec));
        codec->release();
    }
}

TEST(CodecAiff, ByteOrderFollowsTheFormAndCompression)
{
    const Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    struct Case {
        const char* type;
        const char* compression;
        AUD_RESULT result;
        bool asStored;
    } const cases[] = {{"AIFF", nullptr, AUD_OK, false}, {"AIFC", "NONE", AUD_OK, false},
        {"AIFC", "sowt", AUD_OK, true}, {"AIFC", "ima4", AUD_ERR_FORMAT, false},
        {"AIFC", "fl32", AUD_ERR_FORMAT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.compression ? c.compression : ""));
        AUD_RESULT r;
        // Six bytes are three mono 16-bit samples. 12 34 must read as 34 12, except with sowt,
        // whose samples are little-endian in the file already.
        AUD::Codec* codec = openBytes(simple(c.type, 1, 16, data, c.compression), &r);
        EXPECT_EQ(c.result, r);
        if (!codec)
            continue;
        EXPECT_EQ(3u, codec->mState.waveformat->lengthpcm);
        EXPECT_EQ(c.asStored ? data : swapped(data, 2), readEverything(codec));
        codec->release();
    }
}

TEST(CodecAiff, RatesConvertFromExtendedNumbers)
{
    const struct {
        double rate;
        float value;
    } cases[] = {{44100, 44100.0f}, {22050.75, 22050.75f}, {8000, 8000.0f}, {0, 0.0f}, {1.5, 1.5f}};
    for (const auto& c : cases)
        EXPECT_EQ(c.value, AUD::CodecAIFF::ieeeExtendedToFloat(extended(c.rate).data())) << c.rate;
    // The exponent 0x7FFF with an empty fraction is infinity, which has to convert to 0 and not to
    // a float infinity.
    const unsigned char infinity[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0.0f, AUD::CodecAIFF::ieeeExtendedToFloat(infinity));
    const unsigned char negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(-44100.0f, AUD::CodecAIFF::ieeeExtendedToFloat(negative));

    Bytes chunks;
    chunk(chunks, "COMM", comm(1, 16, 22050.75));
    chunk(chunks, "SSND", ssnd(Bytes(4, 0)));
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(form("AIFF", chunks), &r);
    ASSERT_EQ(AUD_OK, r);
    // The fraction is cut off, not rounded: 22050.75 would round to 22051.
    EXPECT_EQ(22050, codec->mState.waveformat->frequency);
    codec->release();
    Bytes huge;
    Bytes body = comm(1, 16, 1e12);
    chunk(huge, "COMM", body);
    chunk(huge, "SSND", ssnd(Bytes(4, 0)));
    EXPECT_EQ(nullptr, openBytes(form("AIFF", huge), &r));
    EXPECT_EQ(AUD_ERR_FORMAT, r) << "a rate no sound can have";
}

TEST(CodecAiff, TwentyFourBitReadsAndSeeksWholeSamples)
{
    Bytes data;
    for (int i = 0; i < 600; ++i)
        data.push_back(static_cast<uint8_t>(i * 7));
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(simple("AIFF", 2, 24, data), &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(100u, codec->mState.waveformat->lengthpcm);
    Bytes got(10);
    unsigned int n = 0;
    // Ten bytes are cut to nine, which is three 3-byte values. The cut goes by single values and
    // not by the 6-byte stereo frame, so this read ends inside a frame.
    ASSERT_EQ(AUD_OK, codec->read(got.data(), 10, &n));
    EXPECT_EQ(9u, n);
    EXPECT_EQ(swapped(Bytes(data.begin(), data.begin() + 9), 3), Bytes(got.begin(), got.begin() + 9));

    ASSERT_EQ(AUD_OK, codec->setPosition(0, 50, AUD_TIMEUNIT_PCM));
    unsigned int position = 0;
    codec->getPosition(&position, AUD_TIMEUNIT_RAWBYTES);
    EXPECT_EQ(300u, position) << "50 stereo 24-bit samples";
    // 600 bytes is the full length, so this seek lands exactly on the end and is still accepted;
    // the next read then has nothing to give.
    ASSERT_EQ(AUD_OK, codec->setPosition(0, 100 * 6, AUD_TIMEUNIT_PCMBYTES));
    codec->getPosition(&position, AUD_TIMEUNIT_RAWBYTES);
    EXPECT_EQ(600u, position);
    EXPECT_EQ(AUD_ERR_FILE_EOF, codec->read(got.data(), 10, &n));
    EXPECT_EQ(0u, n);
    // Raw bytes can be used to ask for the position, but not to set it.
    EXPECT_EQ(AUD_ERR_FORMAT, codec->setPosition(0, 6, AUD_TIMEUNIT_RAWBYTES));
    codec->release();
}

TEST(CodecAiff, ChunkWalkOverMarkersInstrumentsAndOddChunks)
{
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes mark;
    putBE16(mark, 1);
    putBE16(mark, 1);
    putBE32(mark, 2);
    mark.insert(mark.end(), {3, 'b', 'e', 'g'});
    Bytes chunks;
    chunk(chunks, "ANNO", {'o', 'd', 'd', '!', '!'});  // size 5 and a pad byte
    chunk(chunks, "MARK", mark);
    chunk(chunks, "INST", Bytes(20, 1));
    chunk(chunks, "COMM", comm(2, 8, 8000));
    chunk(chunks, "SSND", ssnd(data));
    chunk(chunks, "APPL", Bytes(12, 0xEE));  // after the sound: never played
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(form("AIFF", chunks), &r);
    ASSERT_EQ(AUD_OK, r);
    // The form header takes 12 bytes, ANNO 8 + 5 and a pad byte, then come MARK, INST and COMM,
    // and last the SSND header with its eight field bytes: 116 in all. A walk that missed the pad
    // byte would misread the chunks from MARK on.
    EXPECT_EQ(12u + 14 + 8 + mark.size() + 8 + 20 + 8 + 18 + 8 + 8, codec->mDataStart);
    EXPECT_EQ(4u, codec->mState.waveformat->lengthpcm);
    EXPECT_EQ(data, readEverything(codec, 3));
    codec->release();

    // Without seeking, the walk ends at the sound chunk.
    Bytes late;
    // With the sound chunk first, the common chunk is reached only by skipping over the samples.
    // The file that cannot seek therefore gets the same error as one with no common chunk.
    chunk(late, "SSND", ssnd(data));
    chunk(late, "COMM", comm(1, 16, 8000));
    codec = openBytes(form("AIFF", late), &r);
    ASSERT_EQ(AUD_OK, r);
    codec->release();
    EXPECT_EQ(nullptr, openBytes(form("AIFF", late), &r, false));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, r);
}

TEST(CodecAiff, ShortAifcFilesOpen)
{
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(simple("AIFC", 1, 16, {0x01, 0x02}, "sowt"), &r);
    ASSERT_EQ(AUD_OK, r) << "a whole file shorter than the longest common chunk";
    EXPECT_EQ((Bytes {0x01, 0x02}), readEverything(codec));
    codec->release();
}

TEST(CodecAiff, RefusalsLetTheRightCodecTry)
{
    const Bytes data(16, 0x40);
    Bytes noSound, noComm, badBits, noChannels;
    chunk(noSound, "COMM", comm(1, 16, 8000));
    chunk(noComm, "SSND", ssnd(data));
    chunk(badBits, "COMM", comm(1, 12, 8000));
    chunk(badBits, "SSND", ssnd(data));
    chunk(noChannels, "COMM", comm(0, 16, 8000));
    chunk(noChannels, "SSND", ssnd(data));
    Bytes wav = codectest::riff("WAVE", {});
    Bytes aifcShort = simple("AIFC", 1, 16, data, "NONE");
    // Keeps the form header, the COMM header and 10 of that chunk's 28 body bytes. Byte 7, the low
    // byte of the form size, then claims 200 bytes in a 30-byte file.
    aifcShort.resize(12 + 8 + 10);
    aifcShort[7] = 200;
    const struct {
        const char* name;
        Bytes file;
        AUD_RESULT result;
    } cases[] = {
        {"no sound chunk", form("AIFF", noSound), AUD_ERR_FILE_BAD},
        {"no common chunk", form("AIFF", noComm), AUD_ERR_INVALID_PARAM},
        {"no channels", form("AIFF", noChannels), AUD_ERR_INVALID_PARAM},
        {"12 bits", form("AIFF", badBits), AUD_ERR_FORMAT},
        {"other form", form("WAVE", noComm), AUD_ERR_FORMAT},
        {"riff", wav, AUD_ERR_FORMAT},
        {"seven bytes", {'F', 'O', 'R', 'M', 0, 0, 0}, AUD_ERR_FILE_EOF},
        {"form runs past the file", aifcShort, AUD_ERR_FILE_EOF},
    };
    for (const auto& c : cases) {
        AUD_RESULT r;
        EXPECT_EQ(nullptr, openBytes(c.file, &r)) << c.name;
        EXPECT_EQ(c.result, r) << c.name;
    }
}

TEST(CodecAiff, SoundChunksLongerThanTheFileAndDamageStayWithinBounds)
{
    Bytes data;
    for (int i = 0; i < 1000; ++i)
        data.push_back(static_cast<uint8_t>(i));
    Bytes chunks;
    chunk(chunks, "COMM", comm(1, 16, 8000));
    Bytes body = ssnd(data);
    // The chunk and the form both claim 5000 bytes more than are stored, so the length has to be
    // cut at the end of the file, to 1000 bytes.
    chunk(chunks, "SSND", body, static_cast<int64_t>(body.size()) + 5000);
    AUD_RESULT r;
    AUD::Codec* codec = openBytes(form("AIFF", chunks, 4 + chunks.size() + 5000), &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(1000u, codec->mState.waveformat->lengthbytes);
    EXPECT_EQ(swapped(data, 2), readEverything(codec));
    codec->release();

    const Bytes good = simple("AIFC", 2, 16, data, "NONE");
    uint32_t seed = 17;
    for (int round = 0; round < 40; ++round) {
        Bytes damaged = good;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The headers take the first 64 bytes, so damage kept within 80 falls mostly on them.
            // The fixed starting seed repeats the same damage in each run.
            damaged[(seed >> 8) % 80] ^= static_cast<uint8_t>(seed >> 3);
        }
        codec = openBytes(damaged, &r);
        if (!codec)
            continue;
        Bytes got;
        codectest::readAll(codec, 512, &got);
        EXPECT_LE(got.size(), good.size());
        // At the undamaged 4 bytes a frame, this position times the frame size overflows 32 bits.
        // The result is not checked; the call only has to return.
        codec->setPosition(0, 0xFFFFFFF0u, AUD_TIMEUNIT_PCM);
        codec->release();
    }
}

}  // namespace
