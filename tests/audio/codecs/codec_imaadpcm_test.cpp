// The IMA ADPCM decoders: nibble arithmetic and clamping, block headers,
// the mono, stereo and word-interleaved layouts.
#include <gtest/gtest.h>

#include <vector>

#include "audio/codecs/aud_codecwav.h"

namespace {

using AUD::CodecWav;

// Bit 3 of a code is the sign, bits 2, 1 and 0 add step, step/2 and step/4, and step/8 is added in
// any case. The clamped rows overshoot by far: code 7 at step 32767 gives 4095 + 32767 + 16383 +
// 8191 = 61436, which on top of 32000 is well past what a short holds.
TEST(ImaAdpcm, Nibble)
{
    struct Case {
        unsigned int code;
        int predictor, step, expected;
    } const cases[] = {
        {0, 100, 7, 100},  // diff = 7 >> 3 = 0
        {7, 32000, 32767, 32767},  // clamped high
        {15, -32000, 32767, -32768},  // clamped low
        {1, 0, 16, 6},  // 2 + 4
        {12, 0, 16, -18},  // -(2 + 16)
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CodecWav::decodeIMAADPCMNibble(c.code, c.predictor, c.step)) << "code " << c.code;
}

// Lays out a mono block: a 4-byte header, then data bytes of two codes apiece, low nibble first.
// At 36 bytes that is 32 data bytes or 64 codes, while the 64 samples of a block need 63 since the
// header supplies the first. The header is written unconditionally, so bytes must be at least 4.
std::vector<unsigned char> monoBlock(short predictor, unsigned char index, unsigned char fill, size_t bytes = 36)
{
    std::vector<unsigned char> b(bytes, fill);
    // The predictor is stored low byte first: -5 is 0xFFFB and becomes FB FF.
    b[0] = static_cast<unsigned char>(predictor & 0xFF);
    b[1] = static_cast<unsigned char>((predictor >> 8) & 0xFF);
    b[2] = index;
    b[3] = 0xEE;  // ignored
    return b;
}

TEST(ImaAdpcm, MonoBlockUsesHeaderAsFirstSampleAndSkipsLastHighNibble)
{
    std::vector<unsigned char> block = monoBlock(-5, 0, 0x00);
    block[35] = 0xF0;  // only the low nibble of byte 35 is used
    // The 65th element is a sentinel. A decoder that also used the high nibble of byte 35 would
    // write there and overwrite 1234.
    std::vector<short> out(65, 1234);
    ASSERT_EQ(AUD_OK, CodecWav::decodeIMAADPCMChannel(block.data(), out.data(), 1, 36, 64, 1));
    EXPECT_EQ(-5, out[0]);
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(-5, out[i]) << i;  // code 0 at step 7 changes nothing
    EXPECT_EQ(1234, out[64]) << "64 samples only";
}

TEST(ImaAdpcm, StepIndexAbove88IsRefused)
{
    std::vector<short> out(64);
    // 88 is the last index of the 89-entry step table. Filling with code 7 pushes the index
    // upwards on each sample, so the decoder must also hold it at 88 while it runs, not just check
    // the header.
    EXPECT_EQ(AUD_OK, CodecWav::decodeIMAADPCMChannel(monoBlock(0, 88, 0x77).data(), out.data(), 1, 36, 64, 1));
    EXPECT_EQ(AUD_ERR_FILE_BAD, CodecWav::decodeIMAADPCMChannel(monoBlock(0, 89, 0).data(), out.data(), 1, 36, 64, 1));
    std::vector<unsigned char> stereo(72, 0);
    // The stereo header is two mono headers in a row, so byte 6 is the right channel's index. The
    // left index stays 0 and valid, which proves that both are checked.
    stereo[6] = 89;
    std::vector<short> pairs(128);
    EXPECT_EQ(AUD_ERR_FILE_BAD, CodecWav::decodeIMAADPCMStereo(stereo.data(), pairs.data(), 1, 72, 64));
}

TEST(ImaAdpcm, BlocksTooSmallForTheirSamplesAreRefused)
{
    std::vector<short> out(256);
    std::vector<unsigned char> block(72, 0);
    // One byte short of 4 + 32 for mono, and below one short of 8 + 64 for stereo. The last call
    // has the right block size but asks for 0 samples.
    EXPECT_EQ(AUD_ERR_FILE_BAD, CodecWav::decodeIMAADPCMChannel(block.data(), out.data(), 1, 35, 64, 1));
    EXPECT_EQ(AUD_ERR_FILE_BAD, CodecWav::decodeIMAADPCMStereo(block.data(), out.data(), 1, 71, 64));
    EXPECT_EQ(AUD_ERR_FILE_BAD, CodecWav::decodeIMAADPCMChannel(block.data(), out.data(), 1, 36, 0, 1));
}

TEST(ImaAdpcm, StereoGroupsAlternateAndMatchTheMonoDecoder)
{
    // Left and right carry different codes; each must decode like a mono block
    // of the same codes.
    std::vector<unsigned char> left = monoBlock(300, 20, 0), right = monoBlock(-700, 40, 0);
    // The left codes run from 3 up to 220 and the right ones from 255 down to 100, so swapped or
    // misplaced groups would change the output.
    for (int i = 0; i < 32; ++i) {
        left[4 + i] = static_cast<unsigned char>(i * 7 + 3);
        right[4 + i] = static_cast<unsigned char>(255 - i * 5);
    }
    std::vector<unsigned char> stereo(72);
    for (int k = 0; k < 4; ++k)
        stereo[k] = left[k], stereo[4 + k] = right[k];
    for (int g = 0; g < 8; ++g)
        for (int k = 0; k < 4; ++k) {
            // After the 8 header bytes come groups of 4 left bytes and 4 right bytes. For g = 1, k
            // = 2, stereo[18] takes left[10] and stereo[22] takes right[10].
            stereo[8 + g * 8 + k] = left[4 + g * 4 + k];
            stereo[8 + g * 8 + 4 + k] = right[4 + g * 4 + k];
        }
    std::vector<short> l(64), r(64), both(128);
    ASSERT_EQ(AUD_OK, CodecWav::decodeIMAADPCMChannel(left.data(), l.data(), 1, 36, 64, 1));
    ASSERT_EQ(AUD_OK, CodecWav::decodeIMAADPCMChannel(right.data(), r.data(), 1, 36, 64, 1));
    ASSERT_EQ(AUD_OK, CodecWav::decodeIMAADPCMStereo(stereo.data(), both.data(), 1, 72, 64));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(l[i], both[2 * i]) << i;
        EXPECT_EQ(r[i], both[2 * i + 1]) << i;
    }
    // The same again through a stride: one channel of an interleaved buffer.
    std::vector<short> strided(128, 0);
    // Starting one element in with a stride of 2 fills the odd slots. The last write is at 1 + 63
    // * 2 = 127, the end of the buffer.
    ASSERT_EQ(AUD_OK, CodecWav::decodeIMAADPCMChannel(right.data(), strided.data() + 1, 1, 36, 64, 2));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(r[i], strided[2 * i + 1]);
}

TEST(ImaAdpcm, SeveralBlocksInOneCall)
{
    std::vector<unsigned char> two = monoBlock(10, 0, 0x11);
    // Predictor, index and codes all differ from the first block, so state carried over a block
    // boundary would make the second half differ from b.
    const std::vector<unsigned char> second = monoBlock(-20, 5, 0x99);
    two.insert(two.end(), second.begin(), second.end());
    std::vector<short> out(128), a(64), b(64);
    ASSERT_EQ(AUD_OK, CodecWav::decodeIMAADPCMChannel(two.data(), out.data(), 2, 36, 64, 1));
    CodecWav::decodeIMAADPCMChannel(two.data(), a.data(), 1, 36, 64, 1);
    CodecWav::decodeIMAADPCMChannel(second.data(), b.data(), 1, 36, 64, 1);
    EXPECT_EQ(a, std::vector<short>(out.begin(), out.begin() + 64));
    EXPECT_EQ(b, std::vector<short>(out.begin() + 64, out.end()));
}

}  // namespace
