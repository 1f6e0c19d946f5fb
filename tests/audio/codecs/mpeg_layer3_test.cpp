// Layer III paths that the reference encoder never writes (mixed blocks,
// intensity stereo, scale-factor reuse, MPEG-2 scale-factor rows), checked on
// hand-made frames against the reference decoder, and the frame-level rules.
#include <gtest/gtest.h>

#include <random>

#include "audio/codecs/aud_mpeg_decoder.h"
#include "audio/codecs/aud_mpeg_layer3tables.h"
#include "mpeg_test_tools.h"

namespace {

using mpegtest::FrameSpec;
using mpegtest::Granule;

struct Content {
    int pairs;  // big-value pairs
    int quads;  // count1 quadruples
    int maxValue;
};

// Random scale factors of `sfBits` bits and a random spectrum, coded with
// the tables of the regions the decoder will see (`samplingIndex` 0..8).
void fill(Granule& g, std::mt19937& rng, int sfBits, const Content& c, int samplingIndex)
{
    for (int i = 0; i < sfBits; ++i)
        g.bits.put(rng() & 1, 1);
    std::uniform_int_distribution<int> value(-c.maxValue, c.maxValue);
    g.bigValues = c.pairs;
    const int tables[3] = {15, 13, 7};
    for (int i = 0; i < 3; ++i)
        g.tableSelect[i] = g.blockType && i == 2 ? 0 : tables[i];
    if (!g.blockType) {
        g.region0Count = 4;
        g.region1Count = 3;
    }
    const AUD::MPEGLayer3Tables::Bands& b = AUD::MPEGLayer3Tables::bands(samplingIndex);
    const int region1 = g.blockType ? 36 : b.longStart[g.region0Count + 1];
    const int region2 = g.blockType ? 576 : b.longStart[g.region0Count + g.region1Count + 2];
    for (int i = 0; i < c.pairs; ++i) {
        const int line = 2 * i;
        const int table = g.tableSelect[line < region1 ? 0 : (line < region2 ? 1 : 2)];
        mpegtest::putPair(g.bits, table, value(rng), value(rng));
    }
    for (int i = 0; i < c.quads; ++i) {
        const int v[4] = {static_cast<int>(rng() % 3) - 1, static_cast<int>(rng() % 3) - 1,
            static_cast<int>(rng() % 3) - 1, static_cast<int>(rng() % 3) - 1};
        mpegtest::putQuad(g.bits, g.count1Table, v);
    }
}

int lsfScalefactorBits(int compress, bool intensity, int kind)
{
    const AUD::MPEGLayer3Tables::Lengths l = AUD::MPEGLayer3Tables::lsfLengths(compress, intensity, kind);
    int bits = 0;
    for (int i = 0; i < 4; ++i)
        bits += l.slen[i] * l.count[i];
    return bits;
}

struct Scenario {
    const char* name;
    void (*build)(std::mt19937& rng, FrameSpec& spec);
};

const Content kWide = {140, 12, 3};
const Content kNarrow = {30, 0, 3};
const Content kShort = {100, 6, 2};

void mpeg1Long(std::mt19937& rng, FrameSpec& s)
{
    s.scfsi[0] = 0xa;  // granule 1 reuses groups 0 and 2
    for (int gr = 0; gr < 2; ++gr) {
        Granule& g = s.granule[gr][0];
        g.globalGain = 182;
        g.scalefacCompress = 11;  // slen 3 and 1
        g.preflag = gr;
        g.scalefacScale = gr;
        g.count1Table = gr;
        fill(g, rng, gr == 0 ? 11 * 3 + 10 : 5 * 3 + 5, kWide, 0);
    }
}

void mpeg1Blocks(std::mt19937& rng, FrameSpec& s, int type0, int type1, int mixed)
{
    const int types[2] = {type0, type1};
    for (int gr = 0; gr < 2; ++gr) {
        Granule& g = s.granule[gr][0];
        g.globalGain = 187;
        g.scalefacCompress = 5;  // slen 1 and 1
        g.blockType = types[gr];
        g.mixedBlock = types[gr] == 2 ? mixed : 0;
        g.subblockGain[1] = 1;
        g.subblockGain[2] = 3;
        const int sfBits = types[gr] == 2 ? (mixed ? 17 + 18 : 36) : 21;
        fill(g, rng, sfBits, types[gr] == 2 ? kShort : kWide, 0);
    }
}

void mpeg1Short(std::mt19937& rng, FrameSpec& s)
{
    mpeg1Blocks(rng, s, 2, 2, 0);
}
void mpeg1Mixed(std::mt19937& rng, FrameSpec& s)
{
    mpeg1Blocks(rng, s, 2, 2, 1);
}
void mpeg1StartStop(std::mt19937& rng, FrameSpec& s)
{
    mpeg1Blocks(rng, s, 1, 3, 0);
}

void mpeg1Joint(std::mt19937& rng, FrameSpec& s, int extension, int blockType)
{
    s.mode = 1;
    s.modeExtension = extension;
    s.bitrateIndex = 14;
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < 2; ++ch) {
            Granule& g = s.granule[gr][ch];
            g.globalGain = 184;
            g.scalefacCompress = 12;  // slen 3 and 2: intensity positions 0..7
            g.blockType = blockType;
            const int sfBits = blockType == 2 ? 18 * 3 + 18 * 2 : 11 * 3 + 10 * 2;
            fill(g, rng, sfBits, ch == 1 && (extension & 1) ? kNarrow : (blockType == 2 ? kShort : kWide), 0);
        }
    }
}

void mpeg1MidSide(std::mt19937& rng, FrameSpec& s)
{
    mpeg1Joint(rng, s, 2, 0);
}
void mpeg1Intensity(std::mt19937& rng, FrameSpec& s)
{
    mpeg1Joint(rng, s, 1, 0);
}
void mpeg1IntensityMidSide(std::mt19937& rng, FrameSpec& s)
{
    mpeg1Joint(rng, s, 3, 0);
}
void mpeg1IntensityShort(std::mt19937& rng, FrameSpec& s)
{
    mpeg1Joint(rng, s, 1, 2);
}

void mpeg2(std::mt19937& rng, FrameSpec& s, int mode, int extension, int blockType, int mixed)
{
    s.mpeg1 = false;
    s.bitrateIndex = 14;
    s.mode = mode;
    s.modeExtension = extension;
    const int nch = mode == 3 ? 1 : 2;
    for (int ch = 0; ch < nch; ++ch) {
        Granule& g = s.granule[0][ch];
        const bool intensity = ch == 1 && (extension & 1);
        g.globalGain = 184;
        // Rows 0 and 1 for normal channels. The intensity channel uses row 3
        // with 3-bit positions everywhere, where 7 is the only "off" position
        // (the reference decoder knows no other).
        g.scalefacCompress = intensity ? (blockType == 2 ? 259 : 258) : (blockType == 2 ? 420 : 333);
        g.blockType = blockType;
        g.mixedBlock = mixed;
        const int kind = blockType == 2 ? (mixed ? 2 : 1) : 0;
        fill(g, rng, lsfScalefactorBits(g.scalefacCompress, intensity, kind),
            intensity ? kNarrow : (blockType == 2 ? kShort : kWide), 3);
    }
}

void mpeg2Long(std::mt19937& rng, FrameSpec& s)
{
    mpeg2(rng, s, 3, 0, 0, 0);
}
void mpeg2Mixed(std::mt19937& rng, FrameSpec& s)
{
    mpeg2(rng, s, 3, 0, 2, 1);
}
void mpeg2Short(std::mt19937& rng, FrameSpec& s)
{
    mpeg2(rng, s, 0, 0, 2, 0);
}
void mpeg2Intensity(std::mt19937& rng, FrameSpec& s)
{
    mpeg2(rng, s, 1, 1, 0, 0);
}
void mpeg2IntensityMidSide(std::mt19937& rng, FrameSpec& s)
{
    mpeg2(rng, s, 1, 3, 0, 0);
}
void mpeg2IntensityShort(std::mt19937& rng, FrameSpec& s)
{
    mpeg2(rng, s, 1, 1, 2, 0);
}

const Scenario kScenarios[] = {
    {"mpeg1 long, preflag, scale-factor reuse", mpeg1Long},
    {"mpeg1 short blocks", mpeg1Short},
    {"mpeg1 mixed blocks", mpeg1Mixed},
    {"mpeg1 start and stop blocks", mpeg1StartStop},
    {"mpeg1 mid/side", mpeg1MidSide},
    {"mpeg1 intensity", mpeg1Intensity},
    {"mpeg1 intensity with mid/side", mpeg1IntensityMidSide},
    {"mpeg1 intensity, short blocks", mpeg1IntensityShort},
    {"mpeg2 long", mpeg2Long},
    {"mpeg2 mixed blocks", mpeg2Mixed},
    {"mpeg2 short blocks", mpeg2Short},
    {"mpeg2 intensity", mpeg2Intensity},
    {"mpeg2 intensity with mid/side", mpeg2IntensityMidSide},
    {"mpeg2 intensity, short blocks", mpeg2IntensityShort},
};

// Decodes `frames` followed by silence with both decoders.
void decodeBoth(const std::vector<std::vector<uint8_t>>& frames, bool mpeg1, const std::string& name,
    mpegtest::Wav* ref, AUD::MPEGFrameWalker::Output* ours)
{
    FrameSpec silent;
    silent.mpeg1 = mpeg1;
    silent.bitrateIndex = 14;
    silent.mode = frames.empty() ? 3 : (frames[0][3] >> 6);
    std::vector<uint8_t> quiet, file;
    ASSERT_TRUE(mpegtest::buildFrame(silent, &quiet));
    for (const auto& f : frames)
        file.insert(file.end(), f.begin(), f.end());
    for (int i = 0; i < 3; ++i)
        file.insert(file.end(), quiet.begin(), quiet.end());
    const std::string path = mpegtest::scratchPath(name + ".mp3");
    ASSERT_TRUE(mpegtest::writeFile(path, file));
    ASSERT_TRUE(mpegtest::referenceDecode(path, ref));
    ASSERT_TRUE(mpegtest::ourDecode(file, ours));
    ASSERT_EQ(ref->pcm.size(), ours->pcm.size());
}

TEST(MpegLayer3, HandMadeFramesMatchTheReferenceDecoder)
{
    AUD::MPEGDecoder::initTables();
    for (size_t n = 0; n < sizeof(kScenarios) / sizeof(kScenarios[0]); ++n) {
        SCOPED_TRACE(kScenarios[n].name);
        std::mt19937 rng(static_cast<unsigned>(1234 + n));
        std::vector<std::vector<uint8_t>> frames;
        bool mpeg1 = true;
        for (int i = 0; i < 4; ++i) {
            FrameSpec spec;
            kScenarios[n].build(rng, spec);
            mpeg1 = spec.mpeg1;
            frames.emplace_back();
            ASSERT_TRUE(mpegtest::buildFrame(spec, &frames.back()));
        }
        mpegtest::Wav ref;
        AUD::MPEGFrameWalker::Output ours;
        decodeBoth(frames, mpeg1, "scenario" + std::to_string(n), &ref, &ours);
        EXPECT_GE(mpegtest::snrDb(ref.pcm, ours.pcm), 60.0);
        EXPECT_GT(mpegtest::peak(ref.pcm), 1000) << "the fixture must not be silent";
    }
}

}  // namespace

namespace {

// Decodes one hand-made frame with a fresh decoder.
AUD::MPEGDecoder::Result decodeOne(const FrameSpec& spec, std::vector<int16_t>* pcm, int* bytes)
{
    std::vector<uint8_t> frame;
    EXPECT_TRUE(mpegtest::buildFrame(spec, &frame));
    AUD::MPEGDecoder d;
    pcm->assign(2304, 0);
    return d.decodeFrame(frame.data(), frame.size(), pcm->data(), bytes);
}

std::vector<int16_t> channel(const std::vector<int16_t>& pcm, int ch)
{
    std::vector<int16_t> out;
    for (size_t i = static_cast<size_t>(ch); i < pcm.size(); i += 2)
        out.push_back(pcm[i]);
    return out;
}

// Joint stereo with one value pair at the lowest lines of channel 0 and an
// empty channel 1 whose first scale factor (intensity position) is `position`.
FrameSpec jointFrame(bool mpeg1, int extension, int compress, int slen, int sfBits, int position)
{
    FrameSpec s;
    s.mpeg1 = mpeg1;
    s.bitrateIndex = 14;
    s.mode = 1;
    s.modeExtension = extension;
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
        Granule& g0 = s.granule[gr][0];
        g0.globalGain = 190;
        g0.bigValues = 1;
        g0.tableSelect[0] = 1;
        mpegtest::putPair(g0.bits, 1, 1, -1);
        Granule& g1 = s.granule[gr][1];
        g1.scalefacCompress = compress;
        g1.bits.put(static_cast<uint32_t>(position), slen);
        for (int i = slen; i < sfBits; ++i)
            g1.bits.put(0, 1);
    }
    return s;
}

TEST(MpegLayer3Frame, BigValuesAbove288AreRefused)
{
    for (int big : {288, 289}) {
        FrameSpec s;
        s.granule[0][0].bigValues = big;  // table 0: no bits
        std::vector<int16_t> pcm;
        int bytes = -1;
        const AUD::MPEGDecoder::Result r = decodeOne(s, &pcm, &bytes);
        EXPECT_EQ(big == 288 ? AUD::MPEGDecoder::OK : AUD::MPEGDecoder::ERR_FILE_BAD, r) << big;
        EXPECT_EQ(big == 288 ? 2304 : 0, bytes) << big;
    }
}

TEST(MpegLayer3Frame, BytesPerFrameFollowVersionAndChannels)
{
    const struct {
        bool mpeg1;
        int mode;
        int bytes;
    } cases[] = {{true, 3, 2304}, {true, 0, 4608}, {false, 0, 2304}, {false, 3, 1152}};
    for (const auto& c : cases) {
        FrameSpec s;
        s.mpeg1 = c.mpeg1;
        s.mode = c.mode;
        std::vector<int16_t> pcm;
        int bytes = 0;
        ASSERT_EQ(AUD::MPEGDecoder::OK, decodeOne(s, &pcm, &bytes));
        EXPECT_EQ(c.bytes, bytes) << (c.mpeg1 ? "mpeg1" : "mpeg2") << " mode " << c.mode;
    }
}

TEST(MpegLayer3Frame, FirstFrameIgnoresAReservoirItNeverSaw)
{
    FrameSpec s = jointFrame(true, 0, 0, 0, 0, 0);
    std::vector<int16_t> plain, pointing;
    int bytes = 0;
    ASSERT_EQ(AUD::MPEGDecoder::OK, decodeOne(s, &plain, &bytes));
    s.mainDataBegin = 10;
    ASSERT_EQ(AUD::MPEGDecoder::OK, decodeOne(s, &pointing, &bytes));
    EXPECT_EQ(4608, bytes);
    EXPECT_GT(mpegtest::peak(plain), 1000);
    EXPECT_EQ(plain, pointing);
}

TEST(MpegLayer3Frame, MidSideValueOfChannelZeroReachesBothChannels)
{
    std::vector<int16_t> pcm;
    int bytes = 0;
    ASSERT_EQ(AUD::MPEGDecoder::OK, decodeOne(jointFrame(true, 2, 0, 0, 0, 0), &pcm, &bytes));
    EXPECT_GT(mpegtest::peak(pcm), 1000);
    EXPECT_EQ(channel(pcm, 0), channel(pcm, 1));
}

TEST(MpegLayer3Frame, IntensityPositionsSteerOrLeaveTheBand)
{
    // MPEG-1: slen 3 (compression 4), position 7 is "off". MPEG-2 intensity
    // channel, compression 144: 2-bit positions in bands 0..6 (the value sits
    // in band 0), compression 216: 3-bit ones; "off" is 7 there too, so a
    // 2-bit field's largest value still steers.
    const struct {
        const char* name;
        bool mpeg1;
        int compress, slen, sfBits, position;
        bool leftSilent, rightSilent;
    } cases[] = {
        {"mpeg1 position 7 is off", true, 4, 3, 33, 7, false, true},
        {"mpeg1 position 0 moves all right", true, 4, 3, 33, 0, true, false},
        {"mpeg1 position 6 keeps all left", true, 4, 3, 33, 6, false, true},
        {"mpeg2 position 3 of a 2-bit field steers", false, 144, 2, 14, 3, false, false},
        {"mpeg2 position 7 is off", false, 216, 3, 21, 7, false, true},
        {"mpeg2 position 0 shares equally", false, 216, 3, 21, 0, false, false},
        {"mpeg2 position 1 shares", false, 144, 2, 14, 1, false, false},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> pcm, plain;
        int bytes = 0;
        ASSERT_EQ(AUD::MPEGDecoder::OK,
            decodeOne(jointFrame(c.mpeg1, 1, c.compress, c.slen, c.sfBits, c.position), &pcm, &bytes));
        // Without intensity, channel 0 alone; channel 1 carries nothing at all.
        ASSERT_EQ(AUD::MPEGDecoder::OK, decodeOne(jointFrame(c.mpeg1, 0, 0, 0, 0, 0), &plain, &bytes));
        EXPECT_EQ(c.leftSilent, mpegtest::peak(channel(pcm, 0)) == 0) << c.name;
        EXPECT_EQ(c.rightSilent, mpegtest::peak(channel(pcm, 1)) == 0) << c.name;
        if (c.rightSilent) {
            EXPECT_EQ(channel(plain, 0), channel(pcm, 0)) << c.name << ": band left untouched";
        }
        if (c.leftSilent) {
            EXPECT_EQ(channel(plain, 0), channel(pcm, 1)) << c.name << ": band moved whole";
        }
    }
}

// Side information at its limits over too little main data: the decoder
// clamps lengths, regions and gains, reads zeros past the main data, and
// either produces the whole frame or refuses it (a part that outgrows its
// declared length); a clean frame after it decodes in full.
TEST(MpegLayer3Frame, HostileSideInformationDecodesWithinBounds)
{
    const struct {
        const char* name;
        bool mpeg1;
        int mode, extension;
        int compress, gain, blockType, table;
    } cases[] = {
        {"mpeg1 long, loudest", true, 0, 0, 15, 255, 0, 24},
        {"mpeg1 long, quietest", true, 1, 3, 15, 0, 0, 31},
        {"mpeg1 short", true, 1, 3, 15, 255, 2, 15},
        {"mpeg2 intensity, largest scale factors", false, 1, 1, 511, 0, 0, 24},
        {"mpeg2 mixed", false, 1, 3, 500, 255, 2, 23},
    };
    for (const auto& c : cases) {
        FrameSpec s;
        s.mpeg1 = c.mpeg1;
        s.mode = c.mode;
        s.modeExtension = c.extension;
        s.bitrateIndex = c.mpeg1 ? 1 : 2;  // the smallest bodies that hold the side information
        s.mainDataBegin = c.mpeg1 ? 511 : 255;
        for (auto& gr : s.granule) {
            for (Granule& g : gr) {
                g.bigValues = 288;
                g.globalGain = c.gain;
                g.scalefacCompress = c.compress;
                g.blockType = c.blockType;
                g.mixedBlock = c.mpeg1 ? 0 : 1;
                g.subblockGain[0] = 7;
                g.scalefacScale = 1;
                g.preflag = 1;
                g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = c.table;
                g.bits.put(0xffffffffu, 32);
                g.part23Extra = 4095 - 32;  // the largest length the field holds
            }
        }
        std::vector<uint8_t> frame;
        ASSERT_TRUE(mpegtest::buildFrame(s, &frame)) << c.name;
        AUD::MPEGDecoder d;
        std::vector<int16_t> pcm(2304);
        int bytes = 0;
        const int whole = (c.mpeg1 ? 2304 : 1152) * (c.mode == 3 ? 1 : 2);
        for (int repeat = 0; repeat < 3; ++repeat) {  // later frames reach into the reservoir
            const AUD::MPEGDecoder::Result r = d.decodeFrame(frame.data(), frame.size(), pcm.data(), &bytes);
            EXPECT_EQ(r == AUD::MPEGDecoder::OK ? whole : 0, bytes) << c.name << " result " << r;
        }
        FrameSpec clean;
        clean.mpeg1 = c.mpeg1;
        clean.mode = c.mode;
        ASSERT_TRUE(mpegtest::buildFrame(clean, &frame)) << c.name;
        ASSERT_EQ(AUD::MPEGDecoder::OK, d.decodeFrame(frame.data(), frame.size(), pcm.data(), &bytes)) << c.name;
        EXPECT_EQ(whole, bytes) << c.name;
    }
}

// A part is bounded by its declared length: a granule whose Huffman data
// outgrows it is refused, and short blocks refuse count1 quadruples that
// would start beyond value 580 (long blocks stop quietly at 576).
TEST(MpegLayer3Frame, QuadrupleCutByTheLengthIsNoError)
{
    // One count1 quadruple (1, -1, 0, 0) after the pairs; the declared length
    // ends inside its code or its signs.
    auto frame = [](int cut, bool withQuad) {
        FrameSpec s;
        Granule& g = s.granule[0][0];
        g.globalGain = 190;
        g.bigValues = 4;
        g.tableSelect[0] = g.tableSelect[1] = 1;
        for (int pair = 0; pair < 4; ++pair)
            mpegtest::putPair(g.bits, 1, 1, -1);
        if (withQuad) {
            const int v[4] = {1, -1, 0, 0};
            mpegtest::putQuad(g.bits, 0, v);
        }
        g.part23Extra = -cut;
        return s;
    };
    std::vector<int16_t> without, whole;
    int bytes = 0;
    ASSERT_EQ(AUD::MPEGDecoder::OK, decodeOne(frame(0, false), &without, &bytes));
    ASSERT_EQ(AUD::MPEGDecoder::OK, decodeOne(frame(0, true), &whole, &bytes));
    EXPECT_NE(without, whole);
    // Cut 1 leaves the second value without its sign, cut 2 both, cut 3 ends
    // inside the code: what has no sign or no code is not coded.
    for (int cut = 1; cut <= 3; ++cut) {
        std::vector<int16_t> pcm;
        bytes = 0;
        EXPECT_EQ(AUD::MPEGDecoder::OK, decodeOne(frame(cut, true), &pcm, &bytes)) << cut;
        EXPECT_EQ(2304, bytes) << cut;
        EXPECT_NE(whole, pcm) << cut;
        EXPECT_EQ(cut > 1, without == pcm) << cut;
    }
}

TEST(MpegLayer3Frame, PartsThatOutgrowTheirLengthAreRefused)
{
    const struct {
        const char* name;
        int blockType, mixed;
        int quads;  // all-zero count1 quadruples (one bit each in table A)
        int lengthCut;  // bits taken off the declared length
        AUD::MPEGDecoder::Result result;
    } cases[] = {
        {"pair fits its length", 0, 0, 0, 0, AUD::MPEGDecoder::OK},
        {"pair one bit past its length", 0, 0, 0, 1, AUD::MPEGDecoder::ERR_FILE_BAD},
        {"long, quadruples past 576 stop", 0, 0, 150, 0, AUD::MPEGDecoder::OK},
        {"short, quadruples at 576 and 580", 2, 0, 146 - 2, 0, AUD::MPEGDecoder::OK},
        {"short, quadruple at 584", 2, 0, 147 - 2, 0, AUD::MPEGDecoder::ERR_FILE_BAD},
        {"mixed, quadruple at 584", 2, 1, 147 - 2, 0, AUD::MPEGDecoder::ERR_FILE_BAD},
    };
    for (const auto& c : cases) {
        FrameSpec s;
        Granule& g = s.granule[0][0];
        g.globalGain = 190;
        g.blockType = c.blockType;
        g.mixedBlock = c.mixed;
        g.bigValues = 4;
        g.tableSelect[0] = g.tableSelect[1] = 1;
        for (int pair = 0; pair < 4; ++pair)
            mpegtest::putPair(g.bits, 1, 1, -1);
        for (int q = 0; q < c.quads; ++q)
            g.bits.put(1, 1);
        g.part23Extra = -c.lengthCut;
        std::vector<int16_t> pcm;
        int bytes = -1;
        EXPECT_EQ(c.result, decodeOne(s, &pcm, &bytes)) << c.name;
        EXPECT_EQ(c.result == AUD::MPEGDecoder::OK ? 2304 : 0, bytes) << c.name;
    }
}

// A frame refused for its side information still hands its main data on:
// the next frame's reservoir points into it.
TEST(MpegLayer3Frame, RefusedFrameStillFeedsTheReservoir)
{
    const int reach = 20;  // bytes the last frame reaches back
    mpegtest::BitWriter payload;
    mpegtest::putPair(payload, 1, 1, -1);
    // The first frame codes nothing itself but carries the payload in the
    // last `reach` bytes of its main data (17 bytes of side information).
    FrameSpec carrier;
    Granule& c0 = carrier.granule[0][0];
    for (int i = 0; i < (417 - 4 - 17 - reach) * 8; ++i)
        c0.bits.put(0, 1);
    c0.bits.append(payload);
    c0.part23Extra = -static_cast<int>(c0.bits.size());
    FrameSpec refused = carrier;
    refused.granule[1][0].bigValues = 289;
    FrameSpec user;
    user.mainDataBegin = reach;
    Granule& u0 = user.granule[0][0];
    u0.globalGain = 190;
    u0.bigValues = 1;
    u0.tableSelect[0] = 1;
    u0.part23Extra = static_cast<int>(payload.size());
    std::vector<uint8_t> last;
    ASSERT_TRUE(mpegtest::buildFrame(user, &last));

    std::vector<int16_t> outputs[2];
    const FrameSpec* firsts[2] = {&carrier, &refused};
    for (int n = 0; n < 2; ++n) {
        std::vector<uint8_t> first;
        ASSERT_TRUE(mpegtest::buildFrame(*firsts[n], &first));
        AUD::MPEGDecoder d;
        std::vector<int16_t> pcm(2304);
        int bytes = 0;
        EXPECT_EQ(n == 0 ? AUD::MPEGDecoder::OK : AUD::MPEGDecoder::ERR_FILE_BAD,
            d.decodeFrame(first.data(), first.size(), pcm.data(), &bytes));
        ASSERT_EQ(AUD::MPEGDecoder::OK, d.decodeFrame(last.data(), last.size(), pcm.data(), &bytes));
        outputs[n] = pcm;
    }
    EXPECT_GT(mpegtest::peak(outputs[0]), 1000) << "the payload must be heard";
    EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
