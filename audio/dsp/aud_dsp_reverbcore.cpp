#include "audio/dsp/aud_dsp_reverbcore.h"

#include "audio/core/aud_global.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace AUD {

namespace {

const float LINE_FIRST = 0.061f;
const float LINE_RATIO = 1.32f;
const float TAP_FIRST = 0.0015f;
const float TAP_RATIO = 1.47f;
const float LATE_START = 0.06f;
const float LATE_SPACING = 0.0187f;
const float LATE_RATIO = 1.29f;
// The last late tap's offset from the first, plus the longest start allowed.
const float PRE_DELAY_SPAN = 0.1461747f + 0.4f - 0.06f;
const float EARLY_FIRST = 0.005f;
const float EARLY_RATIO = 1.59f;
const float ALLPASS_TIMES[2] = {0.0059f, 0.0077f};
const float DENORMAL = 1e-15f;

int roundHalfUp(float value)
{
    return static_cast<int>(value + 0.5f);
}

float* allocLine(int size)
{
    return static_cast<float*>(AUD_Calloc(static_cast<unsigned int>(size) * sizeof(float)));
}

void freeLine(float*& buffer)
{
    if (buffer)
        AUD_Free(buffer);
    buffer = nullptr;
}

bool allZero(const float* x, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

float largest(float peak, float value)
{
    const float magnitude = std::fabs(value);
    return magnitude > peak ? magnitude : peak;
}

// The n positions a block would write going down from `write`, zeroed.
void zeroBehind(float* buffer, int mask, int& write, unsigned int n)
{
    const unsigned int size = static_cast<unsigned int>(mask) + 1;
    const int from = (write - static_cast<int>(n % size)) & mask;
    if (n >= size)
        std::memset(buffer, 0, size * sizeof(float));
    else if (from < write)
        std::memset(buffer + from, 0, static_cast<size_t>(write - from) * sizeof(float));
    else {
        std::memset(buffer + from, 0, static_cast<size_t>(size - static_cast<unsigned int>(from)) * sizeof(float));
        std::memset(buffer, 0, static_cast<size_t>(write) * sizeof(float));
    }
    write = from;
}

// Samples back from the write position a read of `length` reaches, within the buffer.
int reach(int length, int size)
{
    return length + 1 < size ? length + 1 : size;
}

inline void butterfly(float* m, int p, int q, float b)
{
    const float xp = m[p];
    const float xq = m[q];
    m[p] = xp + b * xq;
    m[q] = xq - b * xp;
}

// The lines' values mixed by the rotation matrix, in place: three stages
// of butterflies turned by b, spelt out (it runs for every sample).
inline void rotateLines(float* m, float b)
{
    static_assert(SfxReverbCore::LINES == 8, "three stages of four");
    butterfly(m, 0, 1, b);
    butterfly(m, 2, 3, b);
    butterfly(m, 4, 5, b);
    butterfly(m, 6, 7, b);
    butterfly(m, 0, 2, b);
    butterfly(m, 1, 3, b);
    butterfly(m, 4, 6, b);
    butterfly(m, 5, 7, b);
    butterfly(m, 0, 4, b);
    butterfly(m, 1, 5, b);
    butterfly(m, 2, 6, b);
    butterfly(m, 3, 7, b);
}

// One output frame: each heard channel sums the early taps and the taps
// tap(line) gives of the lines spread to it, over its dry part; a masked
// channel passes its input.
template <typename Tap>
void writeFrame(const float* in, float* out, size_t frame, int channels, int spread, unsigned int speakerMask,
    float dryGain, const float* E, Tap tap)
{
    for (int c = 0; c < channels; ++c) {
        if (!(speakerMask & (1u << c))) {
            out[frame + static_cast<size_t>(c)] = in[frame + static_cast<size_t>(c)];
            continue;
        }
        float wet = 0.0f;
        for (int j = 0; j < spread; ++j) {
            const int line = c + j * channels;
            wet += E[line] + tap(line);
        }
        float result = wet;
        if (dryGain != 0.0f)
            result += dryGain * in[frame + static_cast<size_t>(c)];
        out[frame + static_cast<size_t>(c)] = result;
    }
}

}  // namespace

int SfxReverbCore::bufferSize(float time, int rate)
{
    const int n = static_cast<int>(static_cast<float>(rate) * time);
    const float bits = std::log(static_cast<float>(n + 1)) / 0.6931472f;
    return 1 << (static_cast<int>(bits) + 1);
}

int SfxReverbCore::init(int rate)
{
    const float r = static_cast<float>(rate);
    A.set(0.98f);
    b0 = 1.0f;
    b1 = b2 = na1 = na2 = 0.0f;
    shelfEnable = 0.0f;
    for (int k = 0; k < LINES; ++k) {
        V[k].set(0.4f);
        oneMinusV[k] = 0.6f;
        g[k].set(0.32f);
    }
    B.set(1.0f);
    G.set(0.0f);
    Z.set(0.0f);
    K.set(1.0f);
    K.target = 0.25f;
    mAllpassCoefficient = 0.63f;
    lineCount = LINES;
    mMonoBlock = nullptr;
    mMono = nullptr;
    mCapacity = 0;
    mIdle = false;
    mQuietSamples = 0;

    std::memset(lines, 0, sizeof(lines));
    std::memset(&pre, 0, sizeof(pre));
    std::memset(&mEarly, 0, sizeof(mEarly));
    std::memset(mAllpass, 0, sizeof(mAllpass));

    float lineTime = LINE_FIRST;
    float tapTime = TAP_FIRST;
    for (int k = 0; k < LINES; ++k) {
        Line& line = lines[k];
        line.time = lineTime;
        line.length = line.previousLength = roundHalfUp(r * lineTime);
        line.tapLength = roundHalfUp(r * tapTime);
        line.size = bufferSize(lineTime, rate);
        line.mask = line.size - 1;
        lineTime *= LINE_RATIO;
        tapTime *= TAP_RATIO;
    }
    pre.time[0] = 0.04f;
    setLateTaps(LATE_START, LATE_SPACING, LATE_RATIO, r);
    pre.length[0] = static_cast<int>(r * pre.time[0]);
    for (int t = 0; t < PRE_TAPS; ++t)
        pre.previousLength[t] = pre.length[t];
    pre.size = bufferSize(PRE_DELAY_SPAN, rate);
    pre.mask = pre.size - 1;

    float earlyTime = EARLY_FIRST;
    for (int t = 0; t < EARLY_TAPS; ++t) {
        mEarly.time[t] = earlyTime;
        mEarly.length[t] = static_cast<int>(r * earlyTime);
        earlyTime *= EARLY_RATIO;
    }
    mEarly.size = bufferSize(mEarly.time[EARLY_TAPS - 1], rate);
    mEarly.mask = mEarly.size - 1;
    for (int t = 0; t < EARLY_TAPS; ++t)
        mEarly.tap[t] = (mEarly.length[t] - 1) & mEarly.mask;
    for (int a = 0; a < 2; ++a) {
        Allpass& ap = mAllpass[a];
        ap.time = ALLPASS_TIMES[a];
        ap.length = static_cast<int>(r * ap.time);
        ap.size = bufferSize(ap.time, rate);
        ap.mask = ap.size - 1;
        ap.read = (ap.length - 1) & ap.mask;
    }

    for (Line& line : lines) {
        line.buffer = allocLine(line.size);
        if (!line.buffer)
            return ERR_LINE;
    }
    pre.buffer = allocLine(pre.size);
    if (!pre.buffer)
        return ERR_PREDELAY;
    for (Allpass& ap : mAllpass) {
        ap.buffer = allocLine(ap.size);
        if (!ap.buffer)
            return ERR_ALLPASS;
    }
    mEarly.buffer = allocLine(mEarly.size);
    if (!mEarly.buffer)
        return ERR_EARLY;
    clear();
    return 0;
}

int SfxReverbCore::setBlockLength(int frames)
{
    if (frames == mCapacity && mMonoBlock)
        return 0;
    if (mMonoBlock)
        AUD_Free(mMonoBlock);
    mMonoBlock = nullptr;
    mMono = nullptr;
    mCapacity = 0;
    mMonoBlock = AUD_Alloc(static_cast<unsigned int>(frames) * sizeof(float) + 16);
    if (!mMonoBlock)
        return ERR_MONO;
    mMono = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mMonoBlock) + 15) & ~static_cast<uintptr_t>(15));
    mCapacity = frames;
    return 0;
}

void SfxReverbCore::reset()
{
    if (mMono)
        std::memset(mMono, 0, static_cast<size_t>(mCapacity) * sizeof(float));
    clear();
}

void SfxReverbCore::clear()
{
    for (Line& line : lines)
        if (line.buffer)
            std::memset(line.buffer, 0, static_cast<size_t>(line.size) * sizeof(float));
    if (pre.buffer)
        std::memset(pre.buffer, 0, static_cast<size_t>(pre.size) * sizeof(float));
    if (mEarly.buffer)
        std::memset(mEarly.buffer, 0, static_cast<size_t>(mEarly.size) * sizeof(float));
    for (Allpass& ap : mAllpass)
        if (ap.buffer)
            std::memset(ap.buffer, 0, static_cast<size_t>(ap.size) * sizeof(float));
    std::memset(mLp, 0, sizeof(mLp));
    std::memset(mMatrix, 0, sizeof(mMatrix));
    mS1 = mS2 = mZ1 = mZ2 = 0.0f;
    // Nothing stored: silence needs no work until sound comes.
    mIdle = true;
    mQuietSamples = static_cast<unsigned int>(longestBuffer());
}

void SfxReverbCore::freeLines()
{
    for (Line& line : lines)
        freeLine(line.buffer);
}

void SfxReverbCore::release()
{
    if (mMonoBlock)
        AUD_Free(mMonoBlock);
    mMonoBlock = nullptr;
    mMono = nullptr;
    mCapacity = 0;
    freeLines();
    freeLine(pre.buffer);
    freeLine(mEarly.buffer);
    freeLine(mAllpass[0].buffer);
    freeLine(mAllpass[1].buffer);
}

unsigned int SfxReverbCore::memoryBytes() const
{
    unsigned int bytes = 0;
    for (const Line& line : lines)
        if (line.buffer)
            bytes += static_cast<unsigned int>(line.size) * 4;
    if (pre.buffer)
        bytes += static_cast<unsigned int>(pre.size) * 4;
    for (const Allpass& ap : mAllpass)
        if (ap.buffer)
            bytes += static_cast<unsigned int>(ap.size) * 4;
    if (mEarly.buffer)
        bytes += static_cast<unsigned int>(mEarly.size) * 4;
    if (mMonoBlock)
        bytes += static_cast<unsigned int>(mCapacity) * 4 + 16;
    return bytes;
}

void SfxReverbCore::setLateTaps(float start, float spacing, float ratio, float rate)
{
    float step = spacing;
    for (int t = 1; t < PRE_TAPS; ++t) {
        pre.time[t] = t == 1 ? start : start + step;
        pre.length[t] = static_cast<int>(rate * pre.time[t]);
        if (t > 1)
            step *= ratio;
    }
    if (pre.length[1] == 0)
        pre.length[1] = 1;
}

void SfxReverbCore::setReflectionsTap(float time, float rate)
{
    pre.time[0] = time;
    pre.length[0] = static_cast<int>(rate * time);
    if (pre.length[0] < 1)
        pre.length[0] = 1;
}

void SfxReverbCore::setLineDelays(float first, float ratio, float tapFirst, float tapRatio, float rate)
{
    float time = first;
    float tapTime = tapFirst;
    for (Line& line : lines) {
        line.time = time;
        line.length = roundHalfUp(rate * time);
        line.tapLength = roundHalfUp(rate * tapTime);
        line.read = (line.write + line.length - 1) & line.mask;
        line.tap = (line.write + line.tapLength - 1) & line.mask;
        time *= ratio;
        tapTime *= tapRatio;
    }
}

void SfxReverbCore::blockStart(unsigned int)
{
    for (int t = 0; t < PRE_TAPS; ++t) {
        pre.read[t] = (pre.write + pre.length[t] - 1) & pre.mask;
        pre.changed[t] = pre.length[t] != pre.previousLength[t];
        if (pre.changed[t]) {
            pre.oldRead[t] = (pre.write + pre.previousLength[t] - 1) & pre.mask;
            pre.previousLength[t] = pre.length[t];
        }
    }
    for (int k = 0; k < LINES; ++k) {
        Line& line = lines[k];
        line.read = (line.write + line.length - 1) & line.mask;
        line.tap = (line.write + line.tapLength - 1) & line.mask;
        line.changed = line.length != line.previousLength;
        if (line.changed) {
            line.oldRead = (line.write + line.previousLength - 1) & line.mask;
            line.previousLength = line.length;
        }
        Smoothed& gain = g[k];
        gain.current = gain.target;
        if (gain.target == gain.last) {
            gain.old = gain.current;
        } else {
            gain.old = gain.last;
            gain.last = gain.target;
            if (!line.changed)
                line.oldRead = (line.write + line.previousLength - 1) & line.mask;
            line.changed = true;
        }
        V[k].blockStart();
        oneMinusV[k] = 1.0f - V[k].current;
    }
    Z.blockStart();
    G.blockStart();
    A.blockStart();
    B.blockStart();
    K.blockStart();
}

void SfxReverbCore::process(
    const float* in, float* out, int channels, unsigned int length, float dryGain, unsigned int speakerMask)
{
    // The mono buffer holds one mixer block; longer calls go block by block.
    const unsigned int step = mCapacity > 0 ? static_cast<unsigned int>(mCapacity) : 0;
    if (step == 0 || !mMono) {
        if (in != out)
            std::memmove(out, in, sizeof(float) * length * static_cast<size_t>(channels));
        return;
    }
    if (length == 0) {
        blockStart(0);
        return;
    }
    for (unsigned int done = 0; done < length;) {
        const unsigned int n = length - done < step ? length - done : step;
        const size_t offset = static_cast<size_t>(done) * static_cast<size_t>(channels);
        processBlock(in + offset, out + offset, channels, n, dryGain, speakerMask);
        done += n;
    }
}

int SfxReverbCore::longestBuffer() const
{
    int size = pre.size > mEarly.size ? pre.size : mEarly.size;
    for (const Line& line : lines)
        size = line.size > size ? line.size : size;
    for (const Allpass& ap : mAllpass)
        size = ap.size > size ? ap.size : size;
    return size;
}

int SfxReverbCore::longestReach() const
{
    int longest = 0;
    for (int t = 0; t < PRE_TAPS; ++t) {
        longest = std::max(longest, reach(pre.length[t], pre.size));
        longest = std::max(longest, reach(pre.previousLength[t], pre.size));
    }
    for (int l = 0; l < LINES; ++l) {
        const Line& line = lines[l];
        longest = std::max(longest, reach(std::max(line.length, line.previousLength), line.size));
        longest = std::max(longest, reach(line.tapLength, line.size));
    }
    for (int t = 0; t < EARLY_TAPS; ++t)
        longest = std::max(longest, reach(mEarly.length[t], mEarly.size));
    for (const Allpass& ap : mAllpass)
        longest = std::max(longest, reach(ap.length, ap.size));
    return longest;
}

void SfxReverbCore::restIfDiedAway(bool silent, float peak, unsigned int n)
{
    peak = largest(largest(largest(largest(peak, mS1), mS2), mZ1), mZ2);
    for (float lp : mLp)
        peak = largest(peak, lp);
    if (!silent || !(peak < QUIET)) {
        mQuietSamples = 0;
        return;
    }
    // Past the longest buffer every position is quiet: counting on cannot overflow.
    mQuietSamples = std::min(mQuietSamples + n, static_cast<unsigned int>(longestBuffer()));
    // Every value a read can reach was written since: all of it is quiet.
    if (mQuietSamples >= static_cast<unsigned int>(longestReach())) {
        mIdle = true;
        std::memset(mLp, 0, sizeof(mLp));
        mS1 = mS2 = mZ1 = mZ2 = 0.0f;
    }
}

// A silent block while resting: the buffers move on as the block would move
// them, with zeros for the quiet values it would have written. False when a
// delay now reaches back past the quiet time, into older sound: the block
// must then be worked out.
bool SfxReverbCore::rest(unsigned int n)
{
    if (static_cast<unsigned int>(longestReach()) > mQuietSamples) {
        mIdle = false;
        return false;
    }
    // Changes settle as they would have, so that sound coming back is not
    // faded in from settings long gone.
    blockStart(n);
    zeroBehind(pre.buffer, pre.mask, pre.write, n);
    zeroBehind(mEarly.buffer, mEarly.mask, mEarly.write, n);
    for (int t = 0; t < EARLY_TAPS; ++t)
        mEarly.tap[t] = (mEarly.tap[t] - static_cast<int>(n % static_cast<unsigned int>(mEarly.size))) & mEarly.mask;
    for (Allpass& ap : mAllpass) {
        zeroBehind(ap.buffer, ap.mask, ap.write, n);
        ap.read = (ap.read - static_cast<int>(n % static_cast<unsigned int>(ap.size))) & ap.mask;
    }
    for (int l = 0; l < lineCount; ++l)
        zeroBehind(lines[l].buffer, lines[l].mask, lines[l].write, n);
    mQuietSamples = std::min(mQuietSamples + n, static_cast<unsigned int>(longestBuffer()));
    return true;
}

bool SfxReverbCore::steady() const
{
    if (lineCount != LINES || A.changed || B.changed || G.changed || Z.changed || K.changed)
        return false;
    for (const bool changed : pre.changed)
        if (changed)
            return false;
    for (int l = 0; l < LINES; ++l)
        if (lines[l].changed || V[l].changed)
            return false;
    return true;
}

// The block's samples with every setting held: the same sums as the
// crossfading loop below makes of them, with the positions, the filters'
// state and the peak kept in locals for the block (a store into a line
// could otherwise be a store into any of them). Most blocks are like this
// one, so the loop is kept plain for the checked build too: positions are
// unsigned (they wrap by their masks, never overflow), the per-line loops
// have a fixed count and are spelt out, and the usual channel counts are
// constants, so that every index into a local array is a constant.
// → the largest value stored.
float SfxReverbCore::steadyBlock(
    const float* in, float* out, int channels, unsigned int n, float dryGain, unsigned int speakerMask)
{
    if (channels == 2)
        return steadyFrames<2>(in, out, channels, n, dryGain, speakerMask);
    if (channels == 1)
        return steadyFrames<1>(in, out, channels, n, dryGain, speakerMask);
    return steadyFrames<0>(in, out, channels, n, dryGain, speakerMask);
}

template <int FixedChannels>
float SfxReverbCore::steadyFrames(
    const float* in, float* out, int channelCount, unsigned int n, float dryGain, unsigned int speakerMask)
{
    const unsigned int channels =
        FixedChannels > 0 ? static_cast<unsigned int>(FixedChannels) : static_cast<unsigned int>(channelCount);
    const float a = A.current;
    const float notA = 1.0f - a;
    const float gEarly = G.current;
    const float z = Z.current;
    const float k = K.current;
    const float b = B.current;
    const float ap = mAllpassCoefficient;
    const bool shelf = shelfEnable != 0.0f;
    const float c0 = b0, c1 = b1, c2 = b2, d1 = na1, d2 = na2;
    float s1 = mS1, s2 = mS2, z1 = mZ1, z2 = mZ2;
    float peak = 0.0f;

    // Every position steps back one a sample: at sample i it is its
    // block-start value less i + 1, within its buffer.
    float* const preBuffer = pre.buffer;
    const unsigned int preMask = static_cast<unsigned int>(pre.mask);
    const unsigned int preWrite = static_cast<unsigned int>(pre.write);
    unsigned int preRead[PRE_TAPS];
    for (int t = 0; t < PRE_TAPS; ++t)
        preRead[t] = static_cast<unsigned int>(pre.read[t]);
    float* const ap1Buffer = mAllpass[0].buffer;
    const unsigned int ap1Mask = static_cast<unsigned int>(mAllpass[0].mask);
    const unsigned int ap1Write = static_cast<unsigned int>(mAllpass[0].write);
    const unsigned int ap1Read = static_cast<unsigned int>(mAllpass[0].read);
    float* const ap2Buffer = mAllpass[1].buffer;
    const unsigned int ap2Mask = static_cast<unsigned int>(mAllpass[1].mask);
    const unsigned int ap2Write = static_cast<unsigned int>(mAllpass[1].write);
    const unsigned int ap2Read = static_cast<unsigned int>(mAllpass[1].read);
    float* const earlyBuffer = mEarly.buffer;
    const unsigned int earlyMask = static_cast<unsigned int>(mEarly.mask);
    const unsigned int earlyWrite = static_cast<unsigned int>(mEarly.write);
    unsigned int earlyTap[EARLY_TAPS];
    for (int t = 0; t < EARLY_TAPS; ++t)
        earlyTap[t] = static_cast<unsigned int>(mEarly.tap[t]);

    float* lineBuffer[LINES];
    unsigned int lineMask[LINES], lineRead[LINES], lineWrite[LINES], lineTap[LINES];
    float gain[LINES], v[LINES], notV[LINES], lp[LINES];
    for (int l = 0; l < LINES; ++l) {
        lineBuffer[l] = lines[l].buffer;
        lineMask[l] = static_cast<unsigned int>(lines[l].mask);
        lineRead[l] = static_cast<unsigned int>(lines[l].read);
        lineWrite[l] = static_cast<unsigned int>(lines[l].write);
        lineTap[l] = static_cast<unsigned int>(lines[l].tap);
        gain[l] = g[l].current;
        v[l] = V[l].current;
        notV[l] = oneMinusV[l];
        lp[l] = mLp[l];
    }

    // Lines spread over the channels: channel c hears c, c + channels, ...
    const unsigned int spread = channels > 0 ? LINES / channels : 0;
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned int back = i + 1;
        s1 = a * mMono[i] + notA * s1;
        s2 = a * s1 + notA * s2;
        float y = s2;
        if (shelf) {
            y = c0 * s2 + z1;
            z1 = z2 + c1 * s2 + d1 * y;
            z2 = d2 * y + c2 * s2;
        }

        preBuffer[(preWrite - back) & preMask] = y;
        peak = largest(peak, y);
        const float e = preBuffer[(preRead[0] - back) & preMask] * gEarly;

        const float h1 = ap1Buffer[(ap1Read - back) & ap1Mask] - ap * e;
        const float w1 = e + ap * h1;
        ap1Buffer[(ap1Write - back) & ap1Mask] = w1;
        peak = largest(peak, w1);
        const float h2 = ap2Buffer[(ap2Read - back) & ap2Mask] - ap * h1;
        const float w2 = h1 + ap * h2;
        ap2Buffer[(ap2Write - back) & ap2Mask] = w2;
        peak = largest(largest(peak, w2), h2);

        earlyBuffer[(earlyWrite - back) & earlyMask] = h2;
        float E[LINES];
        E[0] = h2;
#pragma GCC unroll 8
        for (int t = 0; t < EARLY_TAPS; ++t)
            E[t + 1] = earlyBuffer[(earlyTap[t] - back) & earlyMask];

#pragma GCC unroll 8
        for (int l = 0; l < LINES; ++l) {
            float q = preBuffer[(preRead[l + 1] - back) & preMask];
            q *= z;
            const float r = lineBuffer[l][(lineRead[l] - back) & lineMask[l]] * gain[l];
            const float u = k * (q + r);
            lp[l] = u * v[l] + lp[l] * notV[l];
        }

        float m[LINES];
        std::memcpy(m, lp, sizeof(m));
        rotateLines(m, b);
#pragma GCC unroll 8
        for (int l = 0; l < LINES; ++l) {
            lineBuffer[l][(lineWrite[l] - back) & lineMask[l]] = m[(l + 1) & (LINES - 1)];
            peak = largest(peak, m[(l + 1) & (LINES - 1)]);
        }

        // Each line's early and late parts, as a heard channel sums them;
        // a masked channel's lines are read but not heard.
        float heard[LINES];
#pragma GCC unroll 8
        for (int l = 0; l < LINES; ++l)
            heard[l] = E[l] + lineBuffer[l][(lineTap[l] - back) & lineMask[l]];
        const size_t frame = static_cast<size_t>(i) * channels;
#pragma GCC unroll 8
        for (unsigned int c = 0; c < channels; ++c) {
            if (!(speakerMask & (1u << c))) {
                out[frame + c] = in[frame + c];
                continue;
            }
            float wet = 0.0f;
#pragma GCC unroll 8
            for (unsigned int j = 0; j < spread; ++j)
                wet += heard[(c + j * channels) & (LINES - 1)];
            float result = wet;
            if (dryGain != 0.0f)
                result += dryGain * in[frame + c];
            out[frame + c] = result;
        }
    }

    // The positions where the block left them; a tap of a masked channel
    // stays where it was.
    const int steps = static_cast<int>(n);
    mS1 = s1;
    mS2 = s2;
    mZ1 = z1;
    mZ2 = z2;
    pre.write = (pre.write - steps) & pre.mask;
    for (int& read : pre.read)
        read = (read - steps) & pre.mask;
    for (Allpass& allpass : mAllpass) {
        allpass.write = (allpass.write - steps) & allpass.mask;
        allpass.read = (allpass.read - steps) & allpass.mask;
    }
    mEarly.write = (mEarly.write - steps) & mEarly.mask;
    for (int& tap : mEarly.tap)
        tap = (tap - steps) & mEarly.mask;
    for (int l = 0; l < LINES; ++l) {
        lines[l].read = (lines[l].read - steps) & lines[l].mask;
        lines[l].write = (lines[l].write - steps) & lines[l].mask;
        mLp[l] = lp[l];
    }
    for (unsigned int c = 0; c < channels; ++c)
        if (speakerMask & (1u << c))
            for (unsigned int j = 0; j < spread; ++j) {
                Line& line = lines[c + j * channels];
                line.tap = (line.tap - steps) & line.mask;
            }
    return peak;
}

void SfxReverbCore::processBlock(
    const float* in, float* out, int channels, unsigned int n, float dryGain, unsigned int speakerMask)
{
    const size_t samples = static_cast<size_t>(n) * static_cast<size_t>(channels);
    const bool silent = allZero(in, samples);
    if (silent && mIdle && rest(n)) {
        // Resting on silent input: the wet part is zero, and so is the dry.
        std::fill(out, out + samples, 0.0f);
        return;
    }
    mIdle = false;
    // The largest value stored this block.
    float peak = 0.0f;

    // Guarded input into out, and its mono sum.
    for (unsigned int i = 0; i < n; ++i) {
        const float guard = (i & 1) ? -DENORMAL : DENORMAL;
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) {
            const size_t at = static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c);
            const float x = in[at] + guard;
            out[at] = x;
            sum += x;
        }
        mMono[i] = sum;
    }
    blockStart(n);
    if (steady()) {
        restIfDiedAway(silent, steadyBlock(in, out, channels, n, dryGain, speakerMask), n);
        return;
    }

    const int spread = channels > 0 ? LINES / channels : 0;
    const float ap = mAllpassCoefficient;
    float E[LINES];
    const float fn = static_cast<float>(n);
    for (unsigned int i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        const float fo = static_cast<float>(n - i);

        const float a = A.at(i, n);
        mS1 = a * mMono[i] + (1.0f - a) * mS1;
        mS2 = a * mS1 + (1.0f - a) * mS2;
        float y = mS2;
        if (shelfEnable != 0.0f) {
            y = b0 * mS2 + mZ1;
            mZ1 = mZ2 + b1 * mS2 + na1 * y;
            mZ2 = na2 * y + b2 * mS2;
        }

        pre.write = (pre.write - 1) & pre.mask;
        pre.buffer[pre.write] = y;
        peak = largest(peak, y);

        pre.read[0] = (pre.read[0] - 1) & pre.mask;
        float p = pre.buffer[pre.read[0]];
        if (pre.changed[0]) {
            pre.oldRead[0] = (pre.oldRead[0] - 1) & pre.mask;
            p = (fi * p + fo * pre.buffer[pre.oldRead[0]]) / fn;
        }
        const float e = p * G.at(i, n);

        Allpass& ap1 = mAllpass[0];
        ap1.write = (ap1.write - 1) & ap1.mask;
        ap1.read = (ap1.read - 1) & ap1.mask;
        const float h1 = ap1.buffer[ap1.read] - ap * e;
        ap1.buffer[ap1.write] = e + ap * h1;
        peak = largest(peak, ap1.buffer[ap1.write]);
        Allpass& ap2 = mAllpass[1];
        ap2.write = (ap2.write - 1) & ap2.mask;
        ap2.read = (ap2.read - 1) & ap2.mask;
        const float h2 = ap2.buffer[ap2.read] - ap * h1;
        ap2.buffer[ap2.write] = h1 + ap * h2;
        peak = largest(largest(peak, ap2.buffer[ap2.write]), h2);

        mEarly.write = (mEarly.write - 1) & mEarly.mask;
        mEarly.buffer[mEarly.write] = h2;
        E[0] = h2;
        for (int t = 0; t < EARLY_TAPS; ++t) {
            mEarly.tap[t] = (mEarly.tap[t] - 1) & mEarly.mask;
            E[t + 1] = mEarly.buffer[mEarly.tap[t]];
        }

        const float z = Z.at(i, n);
        const float k = K.at(i, n);
        for (int l = 0; l < lineCount; ++l) {
            const int t = l + 1;
            pre.read[t] = (pre.read[t] - 1) & pre.mask;
            float q = pre.buffer[pre.read[t]];
            if (pre.changed[t]) {
                pre.oldRead[t] = (pre.oldRead[t] - 1) & pre.mask;
                q = (fi * q + fo * pre.buffer[pre.oldRead[t]]) / fn;
            }
            q *= z;
            Line& line = lines[l];
            line.read = (line.read - 1) & line.mask;
            float r = line.buffer[line.read] * g[l].current;
            if (line.changed) {
                line.oldRead = (line.oldRead - 1) & line.mask;
                r = (fi * r + fo * g[l].old * line.buffer[line.oldRead]) / fn;
            }
            const float u = k * (q + r);
            if (V[l].changed) {
                const float v = V[l].at(i, n);
                mLp[l] = u * v + mLp[l] * (1.0f - v);
            } else {
                mLp[l] = u * V[l].current + mLp[l] * oneMinusV[l];
            }
            line.write = (line.write - 1) & line.mask;
        }

        // The stages work on a copy: lp stays the damping filters' state.
        const float b = B.at(i, n);
        float* m = mMatrix;
        std::memcpy(m, mLp, sizeof(mLp));
        rotateLines(m, b);
        for (int l = 0; l < lineCount; ++l) {
            lines[l].buffer[lines[l].write] = m[(l + 1) & (LINES - 1)];
            peak = largest(peak, m[(l + 1) & (LINES - 1)]);
        }

        writeFrame(in, out, static_cast<size_t>(i) * static_cast<size_t>(channels), channels, spread, speakerMask,
            dryGain, E, [this](int m) {
                Line& line = lines[m];
                line.tap = (line.tap - 1) & line.mask;
                return line.buffer[line.tap];
            });
    }
    restIfDiedAway(silent, peak, n);
}

}  // namespace AUD
