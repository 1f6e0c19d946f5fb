// Frame headers: refusals, frame sizes, the layer lock, sound-bank padding.
#include <gtest/gtest.h>

#include "audio/codecs/aud_mpeg_decoder.h"

namespace {

using AUD::MPEGDecoder;

const int V1 = 3, V2 = 2, V25 = 0, VRES = 1;  // version codes
const int L3 = 1, L2 = 2, L1 = 3, LRES = 0;  // layer codes

// Each member holds the field's code, so bitrate and sampling are table indexes and mode 3 is
// mono. Values must fit their fields (bitrate 0 to 15, sampling and mode 0 to 3), since nothing
// masks them and a larger one would spill into its neighbour.
struct Header {
    int version, layer, bitrate, sampling, padding, mode, extension;
};

void bytesOf(const Header& h, uint8_t out[4])
{
    // The lone 1 at bit 16 is the protection bit, which when set means that no CRC follows. {V1,
    // L3, 9, 0, 0, 0, 0} becomes 0xfffb9000, stored below with the highest byte first.
    const uint32_t w = 0xffe00000u | h.version << 19 | h.layer << 17 | 1u << 16 | h.bitrate << 12 | h.sampling << 10 |
        h.padding << 9 | h.mode << 6 | h.extension << 4;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
}

struct HeaderCase {
    const char* name;
    Header header;
    int flags;
    MPEGDecoder::Result result;
    // Excludes the four header bytes: 128 kbit/s at 44100 Hz gives 144 * 128000 / 44100 = 417
    // whole bytes, so 413. Ignored for refused headers.
    int frameSize;  // body bytes when accepted
};

// MPEG-2 layer III uses 72 in place of 144 (208 - 4 = 204), while MPEG-2 layer II keeps 144. The
// pad flags round a layer III body up to a multiple, 413 to 414 or 416. In layer II only the
// header's own padding bit counts, so 414 stays 414 under FLAG_PAD4.
const HeaderCase kHeaderCases[] = {
    {"mpeg1 layer3 128k 44.1", {V1, L3, 9, 0, 0, 0, 0}, 0, MPEGDecoder::OK, 413},
    {"padded", {V1, L3, 9, 0, 1, 0, 0}, 0, MPEGDecoder::OK, 414},
    {"mpeg2 layer3 64k 22.05", {V2, L3, 8, 0, 0, 1, 2}, 0, MPEGDecoder::OK, 204},
    {"mpeg2.5 layer3 8k 8", {V25, L3, 1, 2, 0, 3, 0}, 0, MPEGDecoder::OK, 68},
    {"mpeg1 layer2 128k 44.1", {V1, L2, 8, 0, 0, 0, 0}, 0, MPEGDecoder::OK, 413},
    {"mpeg2 layer2 stereo 48k", {V2, L2, 6, 0, 0, 0, 0}, 0, MPEGDecoder::OK, 309},
    {"mpeg2 layer2 mono 160k", {V2, L2, 14, 1, 0, 3, 0}, 0, MPEGDecoder::OK, 956},
    {"free format", {V1, L3, 0, 0, 0, 0, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"bit-rate index 15", {V1, L3, 15, 0, 0, 0, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"sampling code 3", {V1, L3, 9, 3, 0, 0, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"layer I", {V1, L1, 9, 0, 0, 0, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"reserved layer", {V1, LRES, 9, 0, 0, 0, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"reserved version", {VRES, L3, 9, 0, 0, 0, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"mpeg1 layer2 stereo 48k", {V1, L2, 2, 0, 0, 0, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"  allowed in sound banks", {V1, L2, 2, 0, 0, 0, 0}, MPEGDecoder::FLAG_SBK_FRAMES, MPEGDecoder::OK, 152},
    {"mpeg1 layer2 mono 256k", {V1, L2, 12, 0, 0, 3, 0}, 0, MPEGDecoder::ERR_FORMAT, 0},
    {"  allowed in sound banks", {V1, L2, 12, 0, 0, 3, 0}, MPEGDecoder::FLAG_SBK_FRAMES, MPEGDecoder::OK, 831},
    {"layer2 mode extension outside joint stereo", {V1, L2, 8, 0, 0, 0, 1}, MPEGDecoder::FLAG_SBK_FRAMES,
        MPEGDecoder::ERR_FORMAT, 0},
    {"layer2 joint stereo", {V1, L2, 8, 0, 0, 1, 3}, 0, MPEGDecoder::OK, 413},
    {"sound bank layer3 pad 2", {V1, L3, 9, 0, 0, 0, 0}, MPEGDecoder::FLAG_SBK_FRAMES | MPEGDecoder::FLAG_PAD2,
        MPEGDecoder::OK, 414},
    {"sound bank layer3 pad 4", {V1, L3, 9, 0, 0, 0, 0}, MPEGDecoder::FLAG_SBK_FRAMES | MPEGDecoder::FLAG_PAD4,
        MPEGDecoder::OK, 416},
    {"sound bank layer2 never padded", {V1, L2, 8, 0, 1, 0, 0}, MPEGDecoder::FLAG_SBK_FRAMES | MPEGDecoder::FLAG_PAD4,
        MPEGDecoder::OK, 414},
};

TEST(MpegHeader, ParsesOrRefusesAsTheFormatSays)
{
    for (const HeaderCase& c : kHeaderCases) {
        // A new decoder for each case, because an accepted header locks the layer and would make
        // later cases of another layer fail.
        MPEGDecoder d;
        d.setFlags(c.flags);
        uint8_t b[4];
        bytesOf(c.header, b);
        int frequency = 0, channels = 0, size = -1;
        EXPECT_EQ(c.result, d.decodeHeader(b, &frequency, &channels, &size)) << c.name;
        if (c.result == MPEGDecoder::OK) {
            EXPECT_EQ(c.frameSize, size) << c.name;
        }
    }
}

TEST(MpegHeader, ReportsFrequencyAndChannels)
{
    // One sampling code means a different rate in each version: code 1 is 48000, 24000 or 12000
    // Hz. Only mode 3 gives one channel; dual channel (mode 2) counts as two.
    struct {
        Header h;
        int frequency, channels;
    } cases[] = {{{V1, L3, 9, 1, 0, 3, 0}, 48000, 1}, {{V1, L3, 9, 2, 0, 0, 0}, 32000, 2},
        {{V2, L3, 8, 1, 0, 1, 0}, 24000, 2}, {{V2, L2, 8, 2, 0, 3, 0}, 16000, 1}, {{V25, L3, 4, 0, 0, 2, 0}, 11025, 2},
        {{V25, L3, 4, 1, 0, 3, 0}, 12000, 1}};
    for (const auto& c : cases) {
        MPEGDecoder d;
        uint8_t b[4];
        bytesOf(c.h, b);
        int frequency = 0, channels = 0;
        ASSERT_EQ(MPEGDecoder::OK, d.decodeHeader(b, &frequency, &channels, nullptr));
        EXPECT_EQ(c.frequency, frequency);
        EXPECT_EQ(c.channels, channels);
    }
}

TEST(MpegHeader, LayerLockHoldsUntilCleared)
{
    MPEGDecoder d;
    uint8_t l3[4], l2[4];
    bytesOf({V1, L3, 9, 0, 0, 0, 0}, l3);
    bytesOf({V1, L2, 8, 0, 0, 0, 0}, l2);
    int ch = 0;
    // The first accepted header sets the lock, so both layers must go through the same decoder.
    ASSERT_EQ(MPEGDecoder::OK, d.decodeHeader(l3, nullptr, &ch, nullptr));
    EXPECT_EQ(MPEGDecoder::ERR_FORMAT, d.decodeHeader(l2, nullptr, &ch, nullptr));
    d.clearLayerLock();
    EXPECT_EQ(MPEGDecoder::OK, d.decodeHeader(l2, nullptr, &ch, nullptr));
}

TEST(MpegHeader, RefusesAChannelChangeOnlyWhenChannelsAreNotAskedFor)
{
    MPEGDecoder d;
    d.setSoundChannels(2);
    uint8_t mono[4];
    bytesOf({V1, L3, 9, 0, 0, 3, 0}, mono);
    // With a null channel pointer the caller could not learn of the change from two channels to
    // one, so the header is refused. The same bytes pass below once there is somewhere to report
    // the count.
    EXPECT_EQ(MPEGDecoder::ERR_FORMAT, d.decodeHeader(mono, nullptr, nullptr, nullptr));
    int ch = 0;
    EXPECT_EQ(MPEGDecoder::OK, d.decodeHeader(mono, nullptr, &ch, nullptr));
    d.setStreamCount(6);  // interleaved streams may differ
    EXPECT_EQ(MPEGDecoder::OK, d.decodeHeader(mono, nullptr, nullptr, nullptr));
}

TEST(MpegHeader, PadsInterleavedSoundBankFramesToSixteenBytes)
{
    MPEGDecoder d;
    d.setFlags(MPEGDecoder::FLAG_SBK_FRAMES);
    d.setSoundChannels(6);
    d.setStreamCount(6);
    uint8_t b[4];
    bytesOf({V1, L3, 9, 0, 0, 0, 0}, b);
    int size = 0, ch = 0;
    ASSERT_EQ(MPEGDecoder::OK, d.decodeHeader(b, nullptr, &ch, &size));
    // The whole frame is rounded, header included: 413 + 4 = 417 goes up to 432, and taking the
    // header off again leaves 428.
    EXPECT_EQ(428, size);
    EXPECT_EQ(413, d.state().pendingFrameSize) << "only the reported size is padded";
    // A larger previous frame now decides the size: 440 + 4 = 444 rounds up to 448, which leaves
    // 444. The current frame's 413 alone would give 428 again.
    d.state().previousFrameSize = 440;
    ASSERT_EQ(MPEGDecoder::OK, d.decodeHeader(b, nullptr, &ch, &size));
    EXPECT_EQ(444, size);
}

TEST(MpegHeader, FrameShorterThanItsHeaderSaysIsRefused)
{
    MPEGDecoder d;
    // 417 is the full frame, four header bytes and a body of 413. The zeroed body codes silence.
    std::vector<uint8_t> frame(417, 0);
    bytesOf({V1, L3, 9, 0, 0, 0, 0}, frame.data());
    std::vector<int16_t> pcm(2304);
    int bytes = -1;
    // 300 bytes cannot hold the 417 the header implies. The count starts at -1 to show that a
    // refusal sets it to 0.
    EXPECT_EQ(MPEGDecoder::ERR_FILE_BAD, d.decodeFrame(frame.data(), 300, pcm.data(), &bytes));
    EXPECT_EQ(0, bytes);
    EXPECT_EQ(MPEGDecoder::OK, d.decodeFrame(frame.data(), frame.size(), pcm.data(), &bytes));
    // 1152 samples for each of two channels, two bytes each. The refusal before it left the
    // decoder usable.
    EXPECT_EQ(4608, bytes);
}

}  // namespace
