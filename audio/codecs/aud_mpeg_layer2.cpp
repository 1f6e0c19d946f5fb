/*
 * Decodes the body of a Layer II frame to PCM. Before decode runs, init must have filled the scale
 * table and selectTable must have set the allocation table, sub-band limit and joint bound in the
 * state. decode reads the allocations and scale factors of the whole frame first, then twelve
 * parts of three slots, and passes each part straight to the synthesis. One bit reader runs
 * through these steps, and fields have to be read in stream order, because earlier values decide
 * which later fields exist and how wide they are.
 */
#include "audio/codecs/aud_mpeg_layer2.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/codecs/aud_mpeg_synthesis.h"

namespace AUD {
namespace {

// Quantisation levels by decoded allocation, one list per kind of sub-band.
static const int kLevelsA[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
static const int kLevelsB[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
static const int kLevelsC[8] = {0, 3, 5, 7, 9, 15, 31, 65535};
static const int kLevelsD[4] = {0, 3, 5, 65535};
static const int kLevelsE[16] = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
static const int kLevelsF[8] = {0, 3, 5, 9, 15, 31, 63, 127};
static const int kLevelsG[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
static const int kLevelsH[4] = {0, 3, 5, 9};

// The value of the field indexes the list directly, so a list needs 1 << bits entries. Entry 0
// means that nothing is coded for the sub-band.
struct SubbandAlloc {
    int bits;  // width of the allocation field
    const int* levels;
};

struct AllocTable {
    int limit;
    // Sub-bands [0, end0) use kind 0, [end0, end1) kind 1, and so on.
    int ends[4];
    SubbandAlloc kinds[4];
};

// The MPEG-1 tables for high and low rates and the low-sampling-frequency table.
static const AllocTable kTables[5] = {
    {27, {3, 11, 23, 27}, {{4, kLevelsA}, {4, kLevelsB}, {3, kLevelsC}, {2, kLevelsD}}},
    {30, {3, 11, 23, 30}, {{4, kLevelsA}, {4, kLevelsB}, {3, kLevelsC}, {2, kLevelsD}}},
    {8, {2, 8, 8, 8}, {{4, kLevelsE}, {3, kLevelsF}, {3, kLevelsF}, {3, kLevelsF}}},
    {12, {2, 12, 12, 12}, {{4, kLevelsE}, {3, kLevelsF}, {3, kLevelsF}, {3, kLevelsF}}},
    {30, {4, 11, 30, 30}, {{4, kLevelsG}, {3, kLevelsF}, {2, kLevelsH}, {2, kLevelsH}}},
};

// MPEG-1 table index by [rate][mono][bit-rate index].
static const unsigned char kTableChoice[3][2][16] = {
    {{0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 0}, {0, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {{0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 3, 3, 3, 3, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0}, {0, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
};

float gScale[64];
std::once_flag gOnce;

void buildTables()
{
    // Index 0 gives 2 and index 3 gives 1: three steps halve the value. Index 63 is kept out of
    // the formula and silences the samples.
    for (int i = 0; i < 63; ++i)
        gScale[i] = static_cast<float>(std::exp2((3 - i) / 3.0));
    gScale[63] = 0.0f;
}

const SubbandAlloc& allocOf(const AllocTable& t, int sb)
{
    int k = 0;
    while (k < 3 && sb >= t.ends[k])
        ++k;
    return t.kinds[k];
}

// For grouped levels this is the width of one code for three samples: 27, 125 and 729 combinations
// fit into 5, 7 and 10 bits. Otherwise it is the width of one sample; 7 levels give 3 bits, since
// 8 is the first power of two above 7.
int codeBits(int levels)
{
    switch (levels) {
    case 3: return 5;
    case 5: return 7;
    case 9: return 10;
    default: {
        int bits = 0;
        while ((1 << bits) <= levels)
            ++bits;
        return bits;
    }
    }
}

bool grouped(int levels)
{
    return levels == 3 || levels == 5 || levels == 9;
}

// Three sample values of one sub-band and part, before the scale factor.
void readTriple(MPEGBitReader& br, int levels, float out[3])
{
    const int bits = codeBits(levels);
    if (grouped(levels)) {
        int c = static_cast<int>(br.getBits(bits));
        // The first sample is the lowest digit in base `levels`. Code 14 with 3 levels splits into
        // 2, 1 and 1, which become 2/3, 0 and 0.
        for (int i = 0; i < 3; ++i) {
            out[i] = MPEGLayer2::requantise(c % levels, levels);
            c /= levels;
        }
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = MPEGLayer2::requantise(static_cast<int>(br.getBits(bits)), levels);
}

struct FrameAlloc {
    int levels[2][32];
    int scale[2][32][3];
};

void readAllocation(const MPEGDecoderState& st, MPEGBitReader& br, FrameAlloc& fa)
{
    const AllocTable& t = kTables[st.allocTable];
    const int nch = st.channels;
    std::memset(&fa, 0, sizeof(fa));
    for (int sb = 0; sb < st.subbandLimit; ++sb) {
        const SubbandAlloc& a = allocOf(t, sb);
        if (sb < st.jointBound) {
            for (int ch = 0; ch < nch; ++ch)
                fa.levels[ch][sb] = a.levels[br.getBits(a.bits)];
        } else {
            // From the joint bound on, one allocation field serves both channels, while selectors
            // and scale factors are still read for each channel.
            const int lv = a.levels[br.getBits(a.bits)];
            for (int ch = 0; ch < nch; ++ch)
                fa.levels[ch][sb] = lv;
        }
    }
    // Selectors for the whole frame precede the first scale factor in the stream, so this loop and
    // the next cannot be merged.
    int scfsi[2][32] = {};
    for (int sb = 0; sb < st.subbandLimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (fa.levels[ch][sb])
                scfsi[ch][sb] = static_cast<int>(br.getBits(2));
    for (int sb = 0; sb < st.subbandLimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!fa.levels[ch][sb])
                continue;
            int* s = fa.scale[ch][sb];
            // The selector tells which of the frame's three parts share a scale factor: 0 codes
            // three values, 1 shares the first two, 2 shares one among all three, and 3 shares the
            // last two.
            switch (scfsi[ch][sb]) {
            case 0:
                s[0] = br.getBits(6);
                s[1] = br.getBits(6);
                s[2] = br.getBits(6);
                break;
            case 1:
                s[0] = s[1] = br.getBits(6);
                s[2] = br.getBits(6);
                break;
            case 2: s[0] = s[1] = s[2] = br.getBits(6); break;
            default:
                s[0] = br.getBits(6);
                s[1] = s[2] = br.getBits(6);
                break;
            }
        }
    }
}

// Reads the samples of one part (three slots) into slots[t][ch][sb].
void readPart(const MPEGDecoderState& st, MPEGBitReader& br, const FrameAlloc& fa, int part, float slots[3][2][32])
{
    // The size is written out because slots is a pointer here. Sub-bands without an allocation or
    // above the limit are not written below and rely on these zeros.
    std::memset(slots, 0, sizeof(float) * 3 * 2 * 32);
    const int nch = st.channels;
    for (int sb = 0; sb < st.subbandLimit; ++sb) {
        if (sb < st.jointBound) {
            for (int ch = 0; ch < nch; ++ch) {
                const int lv = fa.levels[ch][sb];
                if (!lv)
                    continue;
                float v[3];
                readTriple(br, lv, v);
                const float s = gScale[fa.scale[ch][sb][part]];
                for (int t = 0; t < 3; ++t)
                    slots[t][ch][sb] = v[t] * s;
            }
        } else if (fa.levels[0][sb]) {
            float v[3];
            // The samples are read once and scaled for each channel; a second read would take bits
            // of the next sub-band.
            readTriple(br, fa.levels[0][sb], v);
            for (int ch = 0; ch < nch; ++ch) {
                const float s = gScale[fa.scale[ch][sb][part]];
                for (int t = 0; t < 3; ++t)
                    slots[t][ch][sb] = v[t] * s;
            }
        }
    }
}

}  // namespace

void MPEGLayer2::init()
{
    std::call_once(gOnce, buildTables);
}

float MPEGLayer2::requantise(int code, int levels)
{
    // Centres the codes on zero: with 3 levels, codes 0, 1 and 2 give -2/3, 0 and 2/3.
    return static_cast<float>(2 * code - (levels - 1)) / static_cast<float>(levels);
}

float MPEGLayer2::scaleFactor(int index)
{
    return gScale[index & 63];
}

void MPEGLayer2::selectTable(MPEGDecoderState& st)
{
    if (st.lsf) {
        st.allocTable = 4;
    } else {
        const int rate = st.samplingIndex < 3 ? st.samplingIndex : 0;
        st.allocTable = kTableChoice[rate][st.channels == 1][st.bitrateIndex & 15];
    }
    st.subbandLimit = kTables[st.allocTable].limit;
    // In joint stereo the extension 0 to 3 sets the bound to 4, 8, 12 or 16. The clamp matters for
    // small tables: 16 becomes 8 where the limit is 8. In other modes the bound equals the limit,
    // so no sub-band is shared.
    st.jointBound = st.mode == 1 ? st.modeExtension * 4 + 4 : st.subbandLimit;
    if (st.jointBound > st.subbandLimit)
        st.jointBound = st.subbandLimit;
}

int MPEGLayer2::decode(MPEGDecoderState& st, MPEGBitReader& br, int16_t* pcm, int stride, int slotAdvance)
{
    FrameAlloc fa;
    readAllocation(st, br, fa);
    float slots[3][2][32];
    int bytes = 0;
    for (int part = 0; part < 12; ++part) {
        // Four parts in a row use the same scale factor set, so part / 4 runs from 0 to 2.
        readPart(st, br, fa, part / 4, slots);
        // A step of 64 floats passes the 32 sub-bands of both channels and lands on the same
        // channel in the next slot.
        const float* const samples[2] = {slots[0][0], slots[0][1]};
        MPEGSynthesis::synthesize(st, samples, 64, 3, st.channels, pcm, stride, slotAdvance);
        pcm += 3 * slotAdvance;
        bytes += 3 * 64 * st.channels;
    }
    return bytes;
}

}  // namespace AUD
