// MPEG-2 and 2.5 layer III intensity stereo, alone and mixed with mid/side,
// against the reference decoder. The encoder writes no intensity stereo, so
// the fixtures are joint-stereo files with the intensity bit set in every
// joint frame's mode extension: channel 1's scale factors above its coded
// bands become intensity positions and the stream stays decodable.
#include <gtest/gtest.h>

#include <cstdio>

#include "mpeg_test_tools.h"

namespace {

struct IntensityCase {
    const char* name;
    const char* resample;  // kHz, as the encoder takes it
    const char* bitrate;  // encoder options
    const char* signal;  // sox synth arguments and effects
};

// Channels that differ but share much, so that the encoder picks mid/side in
// some frames and not in others.
const char* kMixed = "pinknoise sine 300-5000 remix 1v0.6,2v0.3 1v0.3,2v0.6";
const char* kTones = "sine 440 sine 2000-9000 gain -3";
const char* kWide = "whitenoise square 3 remix 1v0.5,2v0.5 1v0.5,2v-0.2";

const IntensityCase kCases[] = {
    {"mpeg2_22k_mixed", "22.05", "", kMixed},
    {"mpeg2_22k_tones", "22.05", "", kTones},
    {"mpeg2_24k_wide", "24", "-b 64", kWide},
    {"mpeg2_16k_mixed", "16", "-b 48", kMixed},
    {"mpeg25_11k_mixed", "11.025", "-b 32", kMixed},
    {"mpeg25_11k_tones", "11.025", "-b 32", kTones},
    {"mpeg25_8k_wide", "8", "-b 24", kWide},
};

// Frame length in bytes of an MPEG-2/2.5 layer III header, or 0.
size_t lsfFrameSize(const uint8_t* h)
{
    static const int kKbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kRate[2][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}};
    const int version = (h[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2
    const int layer = (h[1] >> 1) & 3;
    const int bitrate = kKbps[h[2] >> 4];
    const int rateIndex = (h[2] >> 2) & 3;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (version != 0 && version != 2) || layer != 1 || !bitrate ||
        rateIndex == 3)
        return 0;
    return static_cast<size_t>(72 * bitrate * 1000 / kRate[version / 2][rateIndex] + ((h[2] >> 1) & 1));
}

struct Patched {
    int intensityOnly = 0;
    int withMidSide = 0;
};

// Sets the intensity bit in every joint-stereo frame.
Patched setIntensityBits(std::vector<uint8_t>* data)
{
    Patched p;
    size_t pos = 0;
    if (data->size() > 10 && (*data)[0] == 'I' && (*data)[1] == 'D' && (*data)[2] == '3')
        pos = 10 +
            ((((*data)[6] & 127u) << 21) | (((*data)[7] & 127u) << 14) | (((*data)[8] & 127u) << 7) |
                ((*data)[9] & 127u));
    while (pos + 4 <= data->size()) {
        uint8_t* h = data->data() + pos;
        const size_t size = lsfFrameSize(h);
        if (!size) {
            ++pos;
            continue;
        }
        if ((h[3] >> 6) == 1) {
            h[3] |= 0x10;
            ++((h[3] & 0x20) ? p.withMidSide : p.intensityOnly);
        }
        pos += size;
    }
    return p;
}

bool haveTools()
{
    return mpegtest::run("command -v mpg123 && command -v lame && command -v sox");
}

TEST(MpegIntensity, LsfIntensityStereoMatchesTheReferenceDecoder)
{
    if (!haveTools())
        GTEST_SKIP() << "mpg123, lame or sox is missing: no reference to compare with";
    Patched total;
    for (const IntensityCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string wav = mpegtest::scratchPath(std::string(c.name) + ".wav");
        const std::string joint = mpegtest::scratchPath(std::string(c.name) + "_joint.mp3");
        const std::string mp3 = mpegtest::scratchPath(std::string(c.name) + ".mp3");
        ASSERT_TRUE(mpegtest::run("sox -R -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3 " + c.signal));
        ASSERT_TRUE(mpegtest::run(std::string("lame --quiet --resample ") + c.resample + " -m j " + c.bitrate + " '" +
            wav + "' '" + joint + "'"));
        std::vector<uint8_t> data;
        ASSERT_TRUE(mpegtest::readFile(joint, &data));
        const Patched p = setIntensityBits(&data);
        EXPECT_GT(p.intensityOnly + p.withMidSide, 20);
        total.intensityOnly += p.intensityOnly;
        total.withMidSide += p.withMidSide;
        ASSERT_TRUE(mpegtest::writeFile(mp3, data));

        mpegtest::Wav ref;
        ASSERT_TRUE(mpegtest::referenceDecode(mp3, &ref));
        AUD::MPEGFrameWalker::Output ours;
        ASSERT_TRUE(mpegtest::ourDecode(data, &ours));
        ASSERT_EQ(2, ours.channels);
        EXPECT_EQ(ref.frequency, ours.frequency);
        // A frame whose channel 1 now overruns its part fails in both decoders;
        // the reference puts silence in its place.
        const size_t frameSamples = 576 * 2;
        for (size_t k = ours.failedAt.size(); k-- > 0;)
            ours.pcm.insert(ours.pcm.begin() + static_cast<std::ptrdiff_t>(ours.failedAt[k]), frameSamples, 0);
        ASSERT_EQ(ref.pcm.size(), ours.pcm.size());
        const double snr = mpegtest::snrDb(ref.pcm, ours.pcm);
        std::printf("[ intensity ] %-18s %3d frames intensity, %3d with mid/side, %d failed, SNR %.2f dB\n", c.name,
            p.intensityOnly, p.withMidSide, ours.framesFailed, snr);
        EXPECT_GE(snr, 60.0);
    }
    // Both mixes of the stereo modes were exercised.
    EXPECT_GT(total.intensityOnly, 0);
    EXPECT_GT(total.withMidSide, 0);
}

}  // namespace
