// Damaged streams: cut short, zero-filled, bit-flipped or random. They must
// decode without reading out of bounds (the sanitizer build checks that),
// keep every intact frame, and find their way back after the damage.
#include <gtest/gtest.h>

#include <random>

#include "mpeg_test_tools.h"

namespace {

// Encodes a short generated signal with command-line tools, damages copies of the result and
// decodes them again. The yardstick is this decoder's own output for the undamaged stream, not a
// reference decoder, so the tests show what damage costs and not whether the clean decode is
// right. The streams are built once and shared by the tests, which therefore change a copy and
// never the stored bytes.
struct Stream {
    const char* name;
    std::vector<uint8_t> data;
    AUD::MPEGFrameWalker::Output clean;
};

// encode() puts "synth 1 " in front. The colon starts a second sox effects chain, so tones are
// followed by noise within one stream.
const char* kSignal = "square 3 sine 500 gain -6 : synth 1 pinknoise gain -3";

Stream encode(const char* name, int frequency, const std::string& encoder)
{
    Stream s;
    s.name = name;
    const std::string wav = mpegtest::scratchPath(std::string(name) + ".wav");
    const std::string mp3 = mpegtest::scratchPath(std::string(name) + ".mp3");
    // The && chain stops at the first step that fails, so nothing is encoded or read after a
    // failed command. sox -R makes the generated noise repeatable.
    const bool made =
        mpegtest::run("sox -R -n -r " + std::to_string(frequency) + " -c 2 -b 16 '" + wav + "' synth 1 " + kSignal) &&
        mpegtest::run(encoder + " '" + wav + "' '" + mp3 + "'") && mpegtest::readFile(mp3, &s.data);
    EXPECT_TRUE(made) << name;
    EXPECT_TRUE(mpegtest::ourDecode(s.data, &s.clean)) << name;
    return s;
}

const std::vector<Stream>& streams()
{
    // Built on the first call and kept for the whole run, so the external encoders run once
    // however many tests ask.
    static const std::vector<Stream> all = {
        encode("layer3_vbr", 44100, "lame --quiet -V 2"),
        encode("layer3_lsf", 22050, "lame --quiet -b 48"),
        encode("layer2", 44100, "twolame --quiet -b 160"),
    };
    return all;
}

TEST(MpegDamage, TruncatedStreamKeepsEveryWholeFrame)
{
    for (const Stream& s : streams()) {
        for (double cut : {0.013, 0.25, 0.5, 0.777, 0.999}) {
            const size_t size = static_cast<size_t>(static_cast<double>(s.data.size()) * cut);
            const std::vector<uint8_t> part(s.data.begin(), s.data.begin() + static_cast<long>(size));
            AUD::MPEGFrameWalker::Output out;
            mpegtest::ourDecode(part, &out);
            // Must stay fatal: std::equal below reads as many samples from the clean output as the
            // cut one holds.
            ASSERT_LE(out.pcm.size(), s.clean.pcm.size()) << s.name << " cut " << cut;
            EXPECT_TRUE(std::equal(out.pcm.begin(), out.pcm.end(), s.clean.pcm.begin())) << s.name << " cut " << cut;
            // The frames wanted follow the share of bytes kept, less two: a cut of 0.5 in a stream
            // of 40 frames asks for at least 18.
            EXPECT_GE(out.framesDecoded, static_cast<int>(cut * s.clean.framesDecoded) - 2) << s.name << " cut " << cut;
        }
    }
}

TEST(MpegDamage, ZeroFilledStretchIsSkippedAndDecodingRecovers)
{
    for (const Stream& s : streams()) {
        std::vector<uint8_t> data = s.data;
        const size_t from = data.size() / 3;
        // 1500 bytes wipe out several frames in a row: at 48 kbit/s and 22050 Hz a frame is about
        // 156 bytes, so some nine are lost.
        std::fill(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + 1500), 0);
        AUD::MPEGFrameWalker::Output out;
        ASSERT_TRUE(mpegtest::ourDecode(data, &out)) << s.name;
        // Lost frames add no samples, not even silence, so the output must come out shorter.
        ASSERT_LT(out.pcm.size(), s.clean.pcm.size()) << s.name;
        // The last frames, after reservoir and overlap have refilled, are the clean ones.
        const size_t tail = 8 * 1152 * 2;
        ASSERT_GT(out.pcm.size(), tail) << s.name;
        const std::vector<int16_t> a(s.clean.pcm.end() - static_cast<long>(tail), s.clean.pcm.end());
        // Counted back from the end, because the gap has shifted everything after the damage to an
        // earlier position.
        const std::vector<int16_t> b(out.pcm.end() - static_cast<long>(tail), out.pcm.end());
        EXPECT_GE(mpegtest::snrDb(a, b), 60.0) << s.name;
    }
}

TEST(MpegDamage, FlippedBitsDecodeWithinBounds)
{
    for (const Stream& s : streams()) {
        for (unsigned seed = 1; seed <= 25; ++seed) {
            std::vector<uint8_t> data = s.data;
            std::mt19937 rng(seed);
            // One flip for every 200 bytes, so 6000 bytes get 30. The seed alone fixes where they
            // land, which makes a reported seed enough to repeat a failure.
            for (size_t n = data.size() / 200; n > 0; --n)
                data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            AUD::MPEGFrameWalker::Output out;
            mpegtest::ourDecode(data, &out);
            EXPECT_GT(out.framesDecoded, s.clean.framesDecoded / 2) << s.name << " seed " << seed;
            // 576 samples is the smallest frame here (MPEG-2 layer III, mono) and the others are
            // multiples of it, so a remainder would mean a partly written frame.
            EXPECT_EQ(0u, out.pcm.size() % 576) << s.name << " seed " << seed;
        }
    }
}

TEST(MpegDamage, RandomBytesNeverReadOutOfBounds)
{
    std::mt19937 rng(99);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<uint8_t> data(4096 + rng() % 60000);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(rng());
        // Plant sync words so that headers parse and frame bodies get decoded.
        for (size_t i = 0; i + 4 < data.size(); i += 97 + rng() % 500) {
            data[i] = 0xff;
            // Completes the eleven sync bits and forces the low layer bit, leaving layer III or
            // layer I; version and protection bit stay random. Random bits 0x19, for example, give
            // 0xfb, an MPEG-1 layer III header without CRC.
            data[i + 1] = static_cast<uint8_t>(0xe2 | (rng() & 0x1d));
        }
        AUD::MPEGFrameWalker::Output out;
        // The result is ignored because random bytes need not hold a decodable frame; an empty
        // output also passes the check below.
        mpegtest::ourDecode(data, &out);
        EXPECT_EQ(0u, out.pcm.size() % 576) << "trial " << trial;
    }
}

}  // namespace
