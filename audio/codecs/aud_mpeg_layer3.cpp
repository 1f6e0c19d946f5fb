/*
 * Decodes a Layer III frame to PCM. decode parses the side information, joins the frame's main
 * data to the reservoir bytes kept in the state, then handles each granule in two passes. The
 * first pass reads and requantises each channel; stereo processing needs both spectra, so
 * reordering, the filter bank and synthesis wait for the second. The reservoir and the overlap in
 * the state carry over from frame to frame, so the frames of a stream must be decoded in order
 * with one state. init has to run first, since it fills the tables here and in the modules used.
 */
#include "audio/codecs/aud_mpeg_layer3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/codecs/aud_mpeg_bitreader.h"
#include "audio/codecs/aud_mpeg_huffman.h"
#include "audio/codecs/aud_mpeg_imdct.h"
#include "audio/codecs/aud_mpeg_layer3tables.h"
#include "audio/codecs/aud_mpeg_synthesis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AUD {
namespace {

const int kBadFrame = 19;
// Gain exponents run from 45 down to about -400; out-of-range ones clamp.
const int kGainMin = -512;
const int kGainMax = 63;
const int kPowMax = 8206;  // 15 + 2^13 - 1

// Entry e - kGainMin holds 2^(e / 4), so four steps of the exponent double the value.
float gGain[kGainMax - kGainMin + 1];
float gPow43[kPowMax + 1];
float gIntensity1[16][2];  // MPEG-1 position -> (left, right)
float gIntensity2[2][32][2];  // MPEG-2 [intensity scale][position]; positions have up to 5 bits
std::once_flag gOnce;

void buildTables()
{
    for (int e = kGainMin; e <= kGainMax; ++e)
        gGain[e - kGainMin] = static_cast<float>(std::exp2(e / 4.0));
    for (int v = 0; v <= kPowMax; ++v)
        gPow43[v] = static_cast<float>(std::pow(static_cast<double>(v), 4.0 / 3.0));
    for (int i = 0; i < 16; ++i) {
        const double s = std::sin(i * M_PI / 12.0);
        const double c = std::cos(i * M_PI / 12.0);
        double d = s + c;
        // At position 9 sine and cosine cancel apart from rounding, so a fixed small divisor
        // stands in for the sum. Position 0 gives factors 0 and 1, position 3 gives 0.5 twice, and
        // position 6 gives 1 and 0.
        if (std::fabs(d) < 1e-12)
            d = std::exp2(-23.0);
        gIntensity1[i][0] = static_cast<float>(s / d);
        gIntensity1[i][1] = static_cast<float>(c / d);
    }
    for (int p = 0; p < 2; ++p) {
        const double base = std::exp2(-(p + 1) / 4.0);
        for (int i = 0; i < 32; ++i) {
            double l = 1.0, r = 1.0;
            // Odd positions lower the left channel, even ones the right, and position 0 leaves
            // both at 1. With p = 1 and position 3, base is 2^(-1/2) and the left factor is base^2
            // = 0.5.
            if (i & 1)
                l = std::pow(base, (i + 1) / 2);
            else if (i)
                r = std::pow(base, i / 2);
            gIntensity2[p][i][0] = static_cast<float>(l);
            gIntensity2[p][i][1] = static_cast<float>(r);
        }
    }
}

struct ScaleFactors {
    int l[22];
    int s[13][3];
};

struct Band {
    short start;
    short width;
    short sfb;
    short win;  // -1 for a long band
};

bool shortBlocks(const MPEGGranuleInfo& gi)
{
    return gi.windowSwitching && gi.blockType == 2;
}

// Lists the bands in the order in which their values are coded. Each short band appears three
// times, its windows lying one after another: a start of 4 and a width of 4 in one window give
// starts 12, 16 and 20. The largest list is 39 bands for pure short blocks, so an array of 64 is
// enough.
int bandList(const MPEGLayer3Tables::Bands& b, const MPEGGranuleInfo& gi, Band* out)
{
    int n = 0;
    // Long bands up to `end` values (all of them, or the long part of a mixed block).
    auto addLong = [&](int end) {
        for (int sfb = 0; sfb < 22 && b.longStart[sfb] < end; ++sfb)
            out[n++] = {b.longStart[sfb], static_cast<short>(b.longStart[sfb + 1] - b.longStart[sfb]),
                static_cast<short>(sfb), -1};
    };
    if (!shortBlocks(gi)) {
        addLong(576);
        return n;
    }
    int firstShort = 0;
    if (gi.mixedBlock) {
        addLong(3 * b.shortStart[3]);
        firstShort = 3;
    }
    for (int sfb = firstShort; sfb < 13; ++sfb) {
        const int w = b.shortStart[sfb + 1] - b.shortStart[sfb];
        for (int win = 0; win < 3; ++win)
            out[n++] = {static_cast<short>(3 * b.shortStart[sfb] + win * w), static_cast<short>(w),
                static_cast<short>(sfb), static_cast<short>(win)};
    }
    return n;
}

void readGranule(MPEGBitReader& br, const MPEGDecoderState& st, MPEGGranuleInfo& gi, int* bad)
{
    const MPEGLayer3Tables::Bands& b = MPEGLayer3Tables::bands(st.samplingIndex);
    gi.part23Length = br.getBits(12);
    gi.bigValues = br.getBits(9);
    // 288 pairs already fill the 576 values. Errors are only noted in `bad`, and parsing goes on.
    if (gi.bigValues > 288)
        *bad = 1;
    gi.globalGain = br.getBits(8);
    gi.scalefacCompress = br.getBits(st.lsf ? 9 : 4);
    gi.windowSwitching = br.getBit();
    // Both branches read 22 bits, so the side information has the same size whichever is taken.
    if (gi.windowSwitching) {
        gi.blockType = br.getBits(2);
        gi.mixedBlock = br.getBit();
        gi.tableSelect[0] = br.getBits(5);
        gi.tableSelect[1] = br.getBits(5);
        gi.tableSelect[2] = 0;
        for (int& g : gi.subblockGain)
            g = br.getBits(3);
        if (gi.blockType == 0)
            *bad = 1;
        // Region 0 of short blocks holds three short bands (wider at 8 kHz).
        gi.region1Start = gi.blockType == 2 ? 3 * b.shortStart[3] : b.longStart[8];
        // Only two tables are coded here, so region 2 is left empty by starting it at the end of
        // the spectrum.
        gi.region2Start = 576;
    } else {
        gi.blockType = 0;
        gi.mixedBlock = 0;
        for (int& t : gi.tableSelect)
            t = br.getBits(5);
        for (int& g : gi.subblockGain)
            g = 0;
        const int r0 = br.getBits(4);
        const int r1 = br.getBits(3);
        // The two counts can add up to 15 + 7 + 2 = 24, beyond the last band start, hence the
        // limit of 22.
        gi.region1Start = b.longStart[std::min(r0 + 1, 22)];
        gi.region2Start = b.longStart[std::min(r0 + r1 + 2, 22)];
    }
    // For low sampling rates the flag is not in the side information; readScaleFactors2 sets it
    // later.
    gi.preflag = st.lsf ? 0 : br.getBit();
    gi.scalefacScale = br.getBit();
    gi.count1Table = br.getBit();
}

void readScaleFactors1(MPEGBitReader& br, const MPEGGranuleInfo& gi, int scfsi, bool firstGranule, ScaleFactors& sf)
{
    const int s1 = MPEGLayer3Tables::slen1(gi.scalefacCompress);
    const int s2 = MPEGLayer3Tables::slen2(gi.scalefacCompress);
    if (shortBlocks(gi)) {
        int sfb = 0;
        // A mixed block has long factors for bands 0 to 7 and goes on with short band 3, since the
        // long bands cover the range of the first three short ones.
        if (gi.mixedBlock) {
            for (; sfb < 8; ++sfb)
                sf.l[sfb] = br.getBits(s1);
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (int w = 0; w < 3; ++w)
                sf.s[sfb][w] = br.getBits(sfb < 6 ? s1 : s2);
        for (int w = 0; w < 3; ++w)
            sf.s[12][w] = 0;
        return;
    }
    static const int kGroupEnd[4] = {6, 11, 16, 21};
    int sfb = 0;
    for (int g = 0; g < 4; ++g) {
        // The top bit of scfsi belongs to group 0. A reused group leaves sf.l as granule 0 filled
        // it, so the caller must pass the same sf for both granules. The loop below still has to
        // run in that case to move sfb to the next group.
        const bool reuse = !firstGranule && (scfsi & (8 >> g));
        for (; sfb < kGroupEnd[g]; ++sfb)
            if (!reuse)
                sf.l[sfb] = br.getBits(g < 2 ? s1 : s2);
    }
    // Band 21 has no factor in the stream; zero keeps an old value from changing its gain.
    sf.l[21] = 0;
}

void readScaleFactors2(MPEGBitReader& br, MPEGGranuleInfo& gi, bool intensityChannel, ScaleFactors& sf)
{
    const int kind = shortBlocks(gi) ? (gi.mixedBlock ? 2 : 1) : 0;
    const MPEGLayer3Tables::Lengths len = MPEGLayer3Tables::lsfLengths(gi.scalefacCompress, intensityChannel, kind);
    gi.preflag = len.preflag;
    // Values are read in band order: long bands, then short bands window by window.
    int longBand = 0;
    int shortIndex = kind == 2 ? 9 : 0;  // mixed blocks go on at short band 3
    int mixedLong = kind == 2 ? 6 : 0;
    for (int g = 0; g < 4; ++g) {
        const int bits = len.slen[g];
        for (int i = 0; i < len.count[g]; ++i) {
            const int v = br.getBits(bits);
            if (kind == 0 || mixedLong > 0) {
                // An index past the array still consumes its bits, so the values after it stay in
                // step.
                if (longBand < 22)
                    sf.l[longBand] = v;
                ++longBand;
                if (mixedLong > 0)
                    --mixedLong;
            } else {
                // Three windows share a band: index 9 is band 3, window 0, and index 10 is band 3,
                // window 1.
                const int sfb = shortIndex / 3;
                if (sfb < 13)
                    sf.s[sfb][shortIndex % 3] = v;
                ++shortIndex;
            }
        }
    }
    sf.l[21] = 0;
    for (int w = 0; w < 3; ++w)
        sf.s[12][w] = 0;
}

// Huffman-decodes one part into q; returns the count of coded values, or -1
// when a short-block count1 quadruple would start past value 580.
int decodeSpectrum(MPEGBitReader& br, size_t end, const MPEGGranuleInfo& gi, int* q)
{
    // The region starts come from the band tables and may lie past the coded pairs. Clamping them
    // so that r1 <= r2 <= big keeps the three lengths from going negative.
    const int big = std::min(gi.bigValues * 2, 576);
    const int r1 = std::min(gi.region1Start, big);
    const int r2 = std::max(r1, std::min(gi.region2Start, big));
    MPEGHuffman::decodePairs(br, gi.tableSelect[0], q, r1);
    MPEGHuffman::decodePairs(br, gi.tableSelect[1], q + r1, r2 - r1);
    MPEGHuffman::decodePairs(br, gi.tableSelect[2], q + r2, big - r2);
    int i = big;
    i += MPEGHuffman::decodeQuads(br, gi.count1Table, end, q + i, 576 - i);
    // Values after the last coded one must be cleared, because q still holds the previous granule
    // and bandCoded reads whole bands.
    std::fill(q + i, q + 576, 0);
    // Short blocks may code two quadruples past the spectrum (they fall away);
    // a third means the part is damaged.
    if (shortBlocks(gi) && i == 576) {
        for (int start = 576; br.position() < end; start += 4) {
            if (start >= 581)
                return -1;
            // The values are dropped, but the sign bit of each non-zero one has to be consumed to
            // keep the reader in step.
            const int v = MPEGHuffman::decodeQuad(br, gi.count1Table);
            for (int k = 0; k < 4; ++k)
                if ((v >> k) & 1)
                    br.getBit();
        }
        // A quadruple cut off by the part's end is no overrun.
        if (br.position() > end)
            br.seek(end);
    }
    return i;
}

void requantise(const MPEGGranuleInfo& gi, const ScaleFactors& sf, const Band* bands, int nBands, const int* q,
    int coded, float* xr)
{
    // Exponents count quarter powers of two, so one scale factor step divides by sqrt(2), or by 2
    // when scalefacScale is set. With global gain 210, scalefacScale 0, no pre-emphasis and factor
    // 3, e is -6 and the gain about 0.354.
    const int shift = 2 * (1 + gi.scalefacScale);
    const int base = gi.globalGain - 210;
    for (int n = 0; n < nBands; ++n) {
        const Band& b = bands[n];
        int e;
        if (b.win < 0) {
            const int pre = gi.preflag ? MPEGLayer3Tables::pretab(b.sfb) : 0;
            e = base - shift * (sf.l[b.sfb] + pre);
        } else {
            // A step of subblock gain takes 8 off the exponent, which divides that window by four.
            e = base - 8 * gi.subblockGain[b.win] - shift * sf.s[b.sfb][b.win];
        }
        // Bands above the last coded value are zero whatever their gain.
        if (b.start >= coded) {
            std::fill(xr + b.start, xr + b.start + b.width, 0.0f);
            continue;
        }
        const float g = MPEGLayer3::gain(e);
        // power43 in place and without branches (the table's 0 gives 0): zeros
        // and signs follow no pattern a branch predictor could learn.
        int i = b.start;
        const int end = b.start + b.width;
#if defined(__SSE2__)
        const __m128 gv = _mm_set1_ps(g);
        for (; i + 4 <= end; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            // sign is -1 for negative values and 0 otherwise, so xor and subtract give the
            // magnitude: -5 becomes 4, then 5. Shifted left by 31 it is the float's sign bit,
            // which puts the sign back after the table lookup.
            const __m128i sign = _mm_srai_epi32(v, 31);
            const __m128i a = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
            const __m128 p = _mm_set_ps(gPow43[std::min(_mm_cvtsi128_si32(_mm_shuffle_epi32(a, 3)), kPowMax)],
                gPow43[std::min(_mm_cvtsi128_si32(_mm_shuffle_epi32(a, 2)), kPowMax)],
                gPow43[std::min(_mm_cvtsi128_si32(_mm_shuffle_epi32(a, 1)), kPowMax)],
                gPow43[std::min(_mm_cvtsi128_si32(a), kPowMax)]);
            const __m128 signed_ = _mm_xor_ps(p, _mm_castsi128_ps(_mm_slli_epi32(sign, 31)));
            _mm_storeu_ps(xr + i, _mm_mul_ps(signed_, gv));
        }
#endif
        for (; i < end; ++i) {
            const int v = q[i];
            const float p = gPow43[std::min(v < 0 ? -v : v, kPowMax)];
            xr[i] = (v < 0 ? -p : p) * g;
        }
    }
}

bool bandCoded(const int* q, const Band& b)
{
    for (int i = b.start; i < b.start + b.width; ++i)
        if (q[i] != 0)
            return true;
    return false;
}

// q1 holds channel 1's coded values: a band counts as coded by them, also
// where its gain makes the value zero.
void stereo(const MPEGDecoderState& st, const MPEGGranuleInfo& gi1, const ScaleFactors& sf1, const int* q1, float* xr0,
    float* xr1)
{
    const bool ms = st.mode == 1 && (st.modeExtension & 2);
    const bool is = st.mode == 1 && (st.modeExtension & 1);
    // Channel 1's highest coded bands, before mid/side mixes the channels.
    Band bands[64];
    int n = 0;
    int lastLong = -1;
    int lastShort[3] = {-1, -1, -1};
    // This scan follows channel 1's block layout, and the intensity loop below applies the same
    // bands to both channels.
    if (is) {
        n = bandList(MPEGLayer3Tables::bands(st.samplingIndex), gi1, bands);
        for (int k = 0; k < n; ++k) {
            if (!bandCoded(q1, bands[k]))
                continue;
            if (bands[k].win < 0)
                lastLong = bands[k].sfb;
            else
                lastShort[bands[k].win] = bands[k].sfb;
        }
    }
    if (ms) {
        const float r = static_cast<float>(M_SQRT1_2);
        // Bands that intensity will handle pass through here too. Channel 1 is zero there, so both
        // channels get m / sqrt(2).
        for (int i = 0; i < 576; ++i) {
            const float m = xr0[i];
            const float s = xr1[i];
            xr0[i] = (m + s) * r;
            xr1[i] = (m - s) * r;
        }
    }
    if (!is)
        return;
    // Mid/side left channel 0 at 1/sqrt(2) of the intensity source.
    const float scale = ms ? static_cast<float>(M_SQRT2) : 1.0f;
    const bool shortCoded = lastShort[0] >= 3 || lastShort[1] >= 3 || lastShort[2] >= 3;
    for (int k = 0; k < n; ++k) {
        const Band& b = bands[k];
        int pos;
        if (b.win < 0) {
            // Intensity applies above the highest band coded in channel 1. In a mixed block a
            // coded short band lies above the long ones, so it rules out intensity for them as
            // well.
            if (b.sfb <= lastLong || (shortBlocks(gi1) && shortCoded))
                continue;
            // Band 21 has no factor of its own and borrows the position of band 20.
            pos = sf1.l[b.sfb == 21 ? 20 : b.sfb];
        } else {
            // Band 12 takes band 11's position even where channel 1 coded it.
            if (b.sfb <= lastShort[b.win] && b.sfb != 12)
                continue;
            pos = sf1.s[b.sfb == 12 ? 11 : b.sfb][b.win];
        }
        if (pos == 7)
            continue;  // no intensity here, in every version
        const float* t = st.lsf ? gIntensity2[gi1.scalefacCompress & 1][pos & 31] : gIntensity1[pos & 15];
        const float t0 = t[0] * scale;
        const float t1 = t[1] * scale;
        for (int i = b.start; i < b.start + b.width; ++i) {
            const float v = xr0[i];
            xr0[i] = v * t0;
            xr1[i] = v * t1;
        }
    }
}

// Interleaves the windows so that window w of a short band lies at w + 3 * j, the order
// MPEGIMDCT::subband expects. With base 12 and width 4, window 1 starts at 16 and its value 2
// moves from 18 to 19. Stereo processing has to come first, because it uses the layout with
// separate windows. Long bands of a mixed block stay in place.
void reorder(const Band* bands, int n, float* xr)
{
    float tmp[576];
    std::memcpy(tmp, xr, sizeof(tmp));
    for (int k = 0; k < n; ++k) {
        const Band& b = bands[k];
        if (b.win < 0)
            continue;
        const int base = b.start - b.win * b.width;  // 3 x the band's start in one window
        for (int j = 0; j < b.width; ++j)
            xr[base + 3 * j + b.win] = tmp[b.start + j];
    }
}

// Hybrid filter bank of one channel into time-major output out[slot][sub-band].
// xr is zero from `bound` on.
void hybrid(MPEGDecoderState& st, int ch, const MPEGGranuleInfo& gi, float* xr, int bound, float (*out)[32])
{
    const bool shortB = shortBlocks(gi);
    // Sub-bands above the last non-zero value stay zero through the
    // butterflies, so only the boundaries up to the one past it are worked.
    int last = std::min(bound, 576) - 1;
    while (last >= 0 && xr[last] == 0.0f)
        --last;
    // With the last value at 40, in sub-band 2, the boundaries 1 to 3 are worked. Boundary 3
    // spreads values into sub-band 3, so four sub-bands go on to the transform.
    const int limit = last < 0 ? 0 : std::min(31, last / 18 + 1);
    if (!shortB)
        MPEGIMDCT::antialias(xr, limit);
    else if (gi.mixedBlock)
        MPEGIMDCT::antialias(xr, std::min(1, limit));
    // After alias reduction the sub-band above the last coded one may hold values too.
    const int subbands = last < 0 ? 0 : std::min(32, last / 18 + 2);
    // This call is made even for an all-zero spectrum, because the overlap may still hold the
    // second half of the previous granule.
    MPEGIMDCT::granule(
        xr, gi.windowSwitching ? gi.blockType : 0, shortB && gi.mixedBlock, subbands, st.overlap[ch], out);
}

// Gathers the main data of this frame behind the reservoir bytes it points back to.
void fillReservoir(MPEGDecoderState& st, int mainDataBegin, const uint8_t* data, int size)
{
    // A negative previous frame size switches the reservoir off, and the main data then starts
    // with this frame.
    const int keep = st.previousFrameSize < 0 ? 0 : mainDataBegin;
    const int have = std::min(keep, st.mainDataLength);
    const int missing = keep - have;  // never seen: decode zeros there rather than stray bytes
    // The move must come before the clearing, which would otherwise overwrite bytes still needed.
    // With 100 bytes wanted and 60 held, the 60 go to offset 40, zeros fill 0 to 39, and the new
    // data starts at 100. The result must fit into st.mainData.
    std::memmove(st.mainData + missing, st.mainData + st.mainDataLength - have, static_cast<size_t>(have));
    std::memset(st.mainData, 0, static_cast<size_t>(missing));
    std::memcpy(st.mainData + keep, data, static_cast<size_t>(size));
    st.mainDataLength = keep + size;
}

}  // namespace

void MPEGLayer3::init()
{
    std::call_once(gOnce, buildTables);
    MPEGHuffman::init();
    MPEGIMDCT::init();
    MPEGSynthesis::init();
}

float MPEGLayer3::gain(int e)
{
    return gGain[std::min(std::max(e, kGainMin), kGainMax) - kGainMin];
}

float MPEGLayer3::power43(int v)
{
    const float p = gPow43[std::min(v < 0 ? -v : v, kPowMax)];
    return v < 0 ? -p : p;
}

int MPEGLayer3::sideInfoSize(const MPEGDecoderState& st)
{
    // The sizes follow from the fields read: a granule takes 63 bits at low sampling rates and 59
    // otherwise. Two channels in MPEG-1 need 9 + 3 + 8 + 4 * 59 = 256 bits, which is 32 bytes.
    if (st.lsf)
        return st.channels == 1 ? 9 : 17;
    return st.channels == 1 ? 17 : 32;
}

int MPEGLayer3::readSideInfo(const MPEGDecoderState& st, const uint8_t* data, MPEGSideInfo* si)
{
    MPEGBitReader br;
    br.reset(data, static_cast<size_t>(sideInfoSize(st)));
    const int nch = st.channels;
    int bad = 0;
    std::memset(si, 0, sizeof(*si));
    if (st.lsf) {
        si->mainDataBegin = br.getBits(8);
        br.skip(nch == 1 ? 1 : 2);
        for (int ch = 0; ch < nch; ++ch)
            readGranule(br, st, si->granule[0][ch], &bad);
    } else {
        si->mainDataBegin = br.getBits(9);
        br.skip(nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ++ch)
            si->scfsi[ch] = br.getBits(4);
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < nch; ++ch)
                readGranule(br, st, si->granule[gr][ch], &bad);
    }
    return bad ? kBadFrame : 0;
}

int MPEGLayer3::decode(
    MPEGDecoderState& st, const uint8_t* data, int size, int16_t* pcm, int stride, int slotAdvance, int* bytesOut)
{
    *bytesOut = 0;
    const int sideSize = sideInfoSize(st);
    if (size < sideSize)
        return kBadFrame;
    MPEGSideInfo si;
    if (readSideInfo(st, data, &si) != 0) {
        // The next frame may still take its reservoir from this one's main data.
        fillReservoir(
            st, std::min(st.mainDataLength, MPEGDecoderState::kReservoirRoom - 1), data + sideSize, size - sideSize);
        return kBadFrame;
    }
    fillReservoir(st, si.mainDataBegin, data + sideSize, size - sideSize);

    MPEGBitReader br;
    br.reset(st.mainData, static_cast<size_t>(st.mainDataLength));
    const MPEGLayer3Tables::Bands& bandTable = MPEGLayer3Tables::bands(st.samplingIndex);
    const int nch = st.channels;
    const int granules = st.lsf ? 1 : 2;
    const bool intensityOn = st.mode == 1 && (st.modeExtension & 1);
    // sf has to survive from granule 0 to granule 1, which may reuse its factors. Each thread has
    // its own copy of these buffers.
    static thread_local ScaleFactors sf[2];
    static thread_local int q[2][576];
    static thread_local float xr[2][576];
    static thread_local float out[2][18][32];
    size_t pos = 0;
    int codedCount[2] = {576, 576};
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            MPEGGranuleInfo& gi = si.granule[gr][ch];
            const size_t end = std::min(pos + static_cast<size_t>(gi.part23Length), br.sizeInBits());
            // Each part starts where the declared length of the one before ends, not where its
            // decoding stopped, so unused bits at the end of a part are skipped.
            br.seek(pos);
            if (st.lsf)
                readScaleFactors2(br, gi, ch == 1 && intensityOn, sf[ch]);
            else
                readScaleFactors1(br, gi, si.scfsi[ch], gr == 0, sf[ch]);
            // The declared length bounds the part; past the main data it reads as zeros.
            const int coded = decodeSpectrum(br, end, gi, q[ch]);
            // Reading past the declared length marks the frame as bad. *bytesOut then stays 0,
            // even if the first granule has already been written to pcm.
            if (coded < 0 || br.position() > pos + static_cast<size_t>(gi.part23Length))
                return kBadFrame;
            codedCount[ch] = coded;
            Band bands[64];
            const int n = bandList(bandTable, gi, bands);
            requantise(gi, sf[ch], bands, n, q[ch], coded, xr[ch]);
            pos += static_cast<size_t>(gi.part23Length);
        }
        if (nch == 2) {
            stereo(st, si.granule[gr][1], sf[1], q[1], xr[0], xr[1]);
            // Stereo processing only mixes values where either channel has one.
            codedCount[0] = codedCount[1] = std::max(codedCount[0], codedCount[1]);
        }
        for (int ch = 0; ch < nch; ++ch) {
            const MPEGGranuleInfo& gi = si.granule[gr][ch];
            if (shortBlocks(gi)) {
                Band bands[64];
                reorder(bands, bandList(bandTable, gi, bands), xr[ch]);
            }
            // Reordering spreads short-block values beyond the coded count, so hybrid has to
            // search the whole spectrum for the last one.
            hybrid(st, ch, gi, xr[ch], shortBlocks(gi) ? 576 : codedCount[ch], out[ch]);
        }
        // Each slot holds 32 sub-bands of one channel, so the step is 32 floats over 18 slots.
        const float* const samples[2] = {out[0][0], out[1][0]};
        MPEGSynthesis::synthesize(st, samples, 32, 18, nch, pcm, stride, slotAdvance);
        pcm += 18 * slotAdvance;
    }
    *bytesOut = nch * granules * 576 * 2;
    return 0;
}

}  // namespace AUD
