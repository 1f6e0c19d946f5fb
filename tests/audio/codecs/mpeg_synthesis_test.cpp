// Output conversion, the fast DCT of the synthesis, and layer II sample values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/codecs/aud_mpeg_decoder.h"
#include "audio/codecs/aud_mpeg_layer2.h"
#include "audio/codecs/aud_mpeg_synthesis.h"
#include "mpeg_test_tools.h"

namespace {

// The scale is 32767 with truncation towards zero: -0.99999 becomes -32766.67 and then -32766.
// Full scale -1.0 therefore gives -32767, and -32768 is reached only by clipping.
TEST(MpegSynthesis, OutputIsScaledClippedAndTruncated)
{
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.5f, 32767}, {1.0f, 32767}, {-0.99999f, -32766}, {-1.0f, -32767}, {-2.0f, -32768}, {0.49999f, 16383},
        {-0.5f, -16383}, {0.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.out, AUD::MPEGSynthesis::toPcm(c.in)) << c.in;
}

TEST(MpegSynthesis, FastDctEqualsTheDefinition)
{
    // dct32 is called here without any decoder object, so the tables are set up explicitly.
    AUD::MPEGDecoder::initTables();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial) {
        float in[32], out[32];
        for (float& v : in)
            v = u(rng);
        AUD::MPEGSynthesis::dct32(in, out);
        for (int k = 0; k < 32; ++k) {
            double want = 0.0;
            // The sum has no normalisation: for k = 0 each cosine is 1 and the result is the plain
            // sum of the inputs.
            for (int n = 0; n < 32; ++n)
                want += in[n] * std::cos(M_PI * (2 * n + 1) * k / 64.0);
            ASSERT_NEAR(want, out[k], 1e-4) << "k " << k;
        }
    }
}

// The expected values are (2 * code + 1 - levels) / levels; code 3 of 5 levels gives (6 + 1 - 5) /
// 5 = 2/5.
TEST(MpegLayer2, SampleValuesFollowTheRequantisationTable)
{
    const struct {
        int code, levels;
        float value;
    } cases[] = {{0, 3, -2.0f / 3}, {1, 3, 0.0f}, {2, 3, 2.0f / 3}, {0, 5, -4.0f / 5}, {3, 5, 2.0f / 5},
        {8, 9, 8.0f / 9}, {0, 7, -6.0f / 7}, {3, 7, 0.0f}, {0, 15, -14.0f / 15}, {65534, 65535, 65534.0f / 65535},
        {1, 31, -28.0f / 31}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.value, AUD::MPEGLayer2::requantise(c.code, c.levels)) << c.code << "/" << c.levels;
    AUD::MPEGDecoder::initTables();
    // Scale factors follow 2^(1 - index / 3), except that index 63 must give exactly zero.
    EXPECT_FLOAT_EQ(2.0f, AUD::MPEGLayer2::scaleFactor(0));
    EXPECT_FLOAT_EQ(1.0f, AUD::MPEGLayer2::scaleFactor(3));
    EXPECT_FLOAT_EQ(0.0f, AUD::MPEGLayer2::scaleFactor(63));
}

// A mono 192 kbit/s frame whose sub-band 0 carries three-level samples under
// scale factor `scale`; every other sub-band is unallocated.
std::vector<uint8_t> layer2Frame(int scale)
{
    // MPEG-1 layer II without CRC, 192 kbit/s, 44100 Hz, unpadded, mono. The length is 144 *
    // 192000 / 44100, cut to 626 bytes.
    std::vector<uint8_t> frame = {0xff, 0xfd, 0xa0, 0xc0};
    mpegtest::BitWriter w;
    w.put(1, 4);  // sub-band 0: three levels
    for (int sb = 1; sb < 11; ++sb)
        w.put(0, 4);
    for (int sb = 11; sb < 23; ++sb)
        w.put(0, 3);
    for (int sb = 23; sb < 30; ++sb)
        w.put(0, 2);
    w.put(2, 2);  // one scale factor for the frame
    w.put(static_cast<uint32_t>(scale), 6);
    // Twelve groups of three samples fill the 36 slots of the sub-band; 26 is 2 + 3 * 2 + 9 * 2.
    for (int part = 0; part < 12; ++part)
        w.put(26, 5);  // 2, 2, 2: +2/3 each
    w.pack(626 - 4, &frame);
    return frame;
}

TEST(MpegLayer2, ScaleFactor63SilencesItsSubband)
{
    // Scale factor 10 is the control: it shows that the silence at 63 does not come from a frame
    // that carries no signal.
    for (int scale : {10, 63}) {
        // A fresh decoder per pass keeps the filter history of the audible frame out of the silent
        // one.
        AUD::MPEGDecoder d;
        const std::vector<uint8_t> frame = layer2Frame(scale);
        std::vector<int16_t> pcm(1152);
        int bytes = 0;
        ASSERT_EQ(AUD::MPEGDecoder::OK, d.decodeFrame(frame.data(), frame.size(), pcm.data(), &bytes));
        EXPECT_EQ(2304, bytes);
        if (scale == 63) {
            EXPECT_EQ(0, mpegtest::peak(pcm));
        } else {
            EXPECT_GT(mpegtest::peak(pcm), 1000);
        }
    }
}

}  // namespace
