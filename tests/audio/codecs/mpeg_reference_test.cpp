// Files made by the reference encoders from generated signals decode to
// within 60 dB of the reference decoder's output, sample-aligned.
#include <gtest/gtest.h>

#include "mpeg_test_tools.h"

namespace {

// The name labels failures and is also the stem of the scratch files, so a repeated name would
// overwrite the earlier case's files.
struct EncodeCase {
    const char* name;
    int frequency;
    int channels;
    const char* signal;  // sox synth arguments
    // checkCase appends the two quoted paths at the end, so the string holds just the program and
    // its options.
    const char* encoder;  // command taking IN and OUT
};

const char* kTones = "sine 200-8000 sine 3000 gain -3";
const char* kWhite = "whitenoise gain -2";
const char* kPink = "pinknoise gain -1";
const char* kHigh = "sine 17000-19000 sine 1000 gain -3";
// Clicks force short blocks and block switching.
const char* kClicks = "square 4 sine 600 remix - gain -6";

// The input rates cover all nine of MPEG-1, MPEG-2 and MPEG-2.5, from 48000 down to 8000 Hz.
const EncodeCase kLayer3Cases[] = {
    {"cbr128_stereo_id3", 44100, 2, kTones, "lame --quiet -b 128 -m s --add-id3v2 --tt Title"},
    {"cbr320_joint", 44100, 2, kWhite, "lame --quiet -b 320 -m j"},
    {"cbr32_mono", 44100, 1, kPink, "lame --quiet -b 32 -m m"},
    {"cbr112_crc", 44100, 2, kTones, "lame --quiet -b 112 -p"},
    {"forced_midside", 44100, 2, kPink, "lame --quiet -b 160 -m f"},
    {"band21_highs", 44100, 2, kHigh, "lame --quiet -b 320 --lowpass 20.5"},
    {"short_blocks", 44100, 1, kClicks, "lame --quiet -b 96"},
    {"vbr0_48k", 48000, 2, kWhite, "lame --quiet -V 0"},
    {"vbr4_32k", 32000, 2, kPink, "lame --quiet -V 4"},
    {"vbr9_44k", 44100, 2, kTones, "lame --quiet -V 9"},
    {"mpeg2_22k_joint", 22050, 2, kWhite, "lame --quiet -b 64"},
    {"mpeg2_24k_stereo", 24000, 2, kPink, "lame --quiet -b 96 -m s"},
    {"mpeg2_16k_mono", 16000, 1, kWhite, "lame --quiet -b 48"},
    {"mpeg2_16k_vbr", 16000, 2, kClicks, "lame --quiet -V 3"},
    {"mpeg25_11k", 11025, 2, kPink, "lame --quiet -b 32"},
    {"mpeg25_12k_vbr", 12000, 1, kTones, "lame --quiet -V 2"},
    {"mpeg25_8k", 8000, 2, kWhite, "lame --quiet -b 16"},
    {"mpeg25_8k_short", 8000, 1, kClicks, "lame --quiet -V 5"},
};

// At 44100 Hz a 224 kbit/s frame works out at 144 * 224000 / 44100 = 731.4 bytes, so the padded
// case has to mix 731 and 732 byte frames to hold its rate.
const EncodeCase kLayer2Cases[] = {
    {"l2_192_stereo", 44100, 2, kTones, "twolame --quiet -b 192"},
    {"l2_384_48k", 48000, 2, kWhite, "twolame --quiet -b 384"},
    {"l2_64_mono_32k", 32000, 1, kPink, "twolame --quiet -b 64 -m m"},
    {"l2_128_joint", 44100, 2, kPink, "twolame --quiet -b 128 -m j"},
    {"l2_224_crc_padded", 44100, 2, kWhite, "twolame --quiet -b 224 -p -d"},
    {"l2_lsf_22k", 22050, 2, kWhite, "twolame --quiet -b 64"},
    // Stereo at 48 kbit/s is refused for MPEG-1 only; every LSF rate is legal.
    {"l2_lsf_48_stereo", 22050, 2, kTones, "twolame --quiet -b 48 -m s"},
    {"l2_lsf_16k_mono", 16000, 1, kPink, "twolame --quiet -b 32 -m m"},
};

// A failed ASSERT leaves this function only, so the loops in the tests go on to the next case. A
// missing command line tool makes run() return false and fails the case instead of skipping it.
void checkCase(const EncodeCase& c)
{
    SCOPED_TRACE(c.name);
    const std::string wav = mpegtest::scratchPath(std::string(c.name) + ".wav");
    const std::string mp3 = mpegtest::scratchPath(std::string(c.name) + ".mp3");
    // -R seeds the noise generators with a fixed number, so the noise cases get the same input on
    // each run.
    ASSERT_TRUE(mpegtest::run("sox -R -n -r " + std::to_string(c.frequency) + " -c " + std::to_string(c.channels) +
        " -b 16 '" + wav + "' synth 1.2 " + c.signal));
    ASSERT_TRUE(mpegtest::run(std::string(c.encoder) + " '" + wav + "' '" + mp3 + "'"));
    mpegtest::Wav ref;
    ASSERT_TRUE(mpegtest::referenceDecode(mp3, &ref));
    std::vector<uint8_t> data;
    ASSERT_TRUE(mpegtest::readFile(mp3, &data));
    AUD::MPEGFrameWalker::Output ours;
    ASSERT_TRUE(mpegtest::ourDecode(data, &ours));
    EXPECT_EQ(0, ours.framesFailed);
    EXPECT_EQ(ref.channels, ours.channels);
    // Compared with the reference and not with c.frequency, because the encoder may resample at
    // low rates.
    EXPECT_EQ(ref.frequency, ours.frequency);
    // snrDb looks at the common length only, so a lost or extra frame has to be caught here.
    ASSERT_EQ(ref.pcm.size(), ours.pcm.size());
    // 60 dB allows an RMS error of a thousandth of the signal's RMS, such as 10 against 10000. No
    // offset is searched for, so a shifted output counts as error.
    EXPECT_GE(mpegtest::snrDb(ref.pcm, ours.pcm), 60.0);
}

TEST(MpegReference, LayerThreeFilesMatchTheReferenceDecoder)
{
    for (const EncodeCase& c : kLayer3Cases)
        checkCase(c);
}

TEST(MpegReference, LayerTwoFilesMatchTheReferenceDecoder)
{
    for (const EncodeCase& c : kLayer2Cases)
        checkCase(c);
}

}  // namespace
