// The layer III code tables: every tree is a complete prefix code, and every
// code word decodes to the value the reference decoder gives it.
#include <gtest/gtest.h>

#include "audio/codecs/aud_mpeg_decoder.h"
#include "audio/codecs/aud_mpeg_huffman.h"
#include "mpeg_test_tools.h"

namespace {

const int kPairTables[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};

// Counts leaves and checks that no entry of a reachable node is empty.
int leaves(const AUD::MPEGHuffman::Tree& t, int node, bool* complete)
{
    int n = 0;
    for (int bit = 0; bit < 2; ++bit) {
        const uint16_t e = t.nodes[node * 2 + bit];
        if (e & 0x8000)
            ++n;
        else if (e == 0x7fff || e >= t.nodeCount)
            *complete = false;
        else
            n += leaves(t, e, complete);
    }
    return n;
}

TEST(MpegHuffman, EveryTreeIsACompletePrefixCode)
{
    AUD::MPEGDecoder::initTables();
    for (int table = 0; table < 34; ++table) {
        if (table == 0 || table == 4 || table == 14)
            continue;
        const bool quad = table >= 32;
        const AUD::MPEGHuffman::Tree t =
            quad ? AUD::MPEGHuffman::quadTree(table - 32) : AUD::MPEGHuffman::pairTree(table);
        const int dim = quad ? 4 : AUD::MPEGHuffman::pairCodes(table).dim;
        bool complete = true;
        EXPECT_EQ(dim * dim, leaves(t, 0, &complete)) << "table " << table;
        EXPECT_TRUE(complete) << "table " << table;
    }
}

struct Probe {
    int table;
    int x, y;  // pair values, or the quadruple bits in x
};

// One frame per code word: granule 0 carries it at the lowest lines, the
// rest of the frame and the frame after it are silent.
void appendProbe(const Probe& p, std::vector<uint8_t>* file)
{
    mpegtest::FrameSpec spec;
    mpegtest::Granule& g = spec.granule[0][0];
    g.globalGain = 185;
    if (p.table >= 32) {
        g.count1Table = p.table - 32;
        const int v[4] = {(p.x >> 3) & 1, -((p.x >> 2) & 1), (p.x >> 1) & 1, -(p.x & 1)};
        mpegtest::putQuad(g.bits, g.count1Table, v);
    } else {
        g.bigValues = 1;
        g.tableSelect[0] = p.table;
        // Escaped values carry one extra step through the linbits.
        const bool esc = AUD::MPEGHuffman::pairCodes(p.table).linbits > 0;
        mpegtest::putPair(g.bits, p.table, (p.x == 15 && esc) ? 16 : p.x, -((p.y == 15 && esc) ? 16 : p.y));
    }
    std::vector<uint8_t> frame, silent;
    ASSERT_TRUE(mpegtest::buildFrame(spec, &frame));
    ASSERT_TRUE(mpegtest::buildFrame(mpegtest::FrameSpec(), &silent));
    file->insert(file->end(), frame.begin(), frame.end());
    file->insert(file->end(), silent.begin(), silent.end());
}

TEST(MpegHuffman, EveryCodeWordDecodesAsTheReferenceDecodesIt)
{
    AUD::MPEGDecoder::initTables();
    std::vector<Probe> probes;
    for (int table : kPairTables) {
        const int dim = AUD::MPEGHuffman::pairCodes(table).dim;
        for (int x = 0; x < dim; ++x)
            for (int y = 0; y < dim; ++y)
                probes.push_back({table, x, y});
    }
    for (int q = 0; q < 16; ++q) {
        probes.push_back({32, q, 0});
        probes.push_back({33, q, 0});
    }
    std::vector<uint8_t> file;
    for (const Probe& p : probes)
        appendProbe(p, &file);
    const std::string path = mpegtest::scratchPath("codes.mp3");
    ASSERT_TRUE(mpegtest::writeFile(path, file));
    mpegtest::Wav ref;
    ASSERT_TRUE(mpegtest::referenceDecode(path, &ref));
    AUD::MPEGFrameWalker::Output ours;
    ASSERT_TRUE(mpegtest::ourDecode(file, &ours));
    ASSERT_EQ(ref.pcm.size(), ours.pcm.size());
    // The reference rounds where we truncate, and sums in another order: a
    // few steps apart at most, against hundreds for a wrong value.
    const size_t span = 2 * 1152;
    for (size_t i = 0; i < probes.size(); ++i) {
        EXPECT_LE(mpegtest::maxAbsDiff(ref.pcm, ours.pcm, i * span, span), 3)
            << "table " << probes[i].table << " value " << probes[i].x << "," << probes[i].y;
    }
}

}  // namespace
