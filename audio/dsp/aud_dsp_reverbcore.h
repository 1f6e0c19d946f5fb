#ifndef AUD_DSP_REVERBCORE_H
#define AUD_DSP_REVERBCORE_H

// The signal engine of the environmental reverb: input filters and a
// pre-delay, early reflections through two allpasses and a tapped line, and
// eight damped feedback lines mixed by a rotation matrix. It works in linear
// gains and seconds; the reverb unit turns its properties into them. Every
// change is crossfaded across the next block.
//
// A reverb fed silence rests once its tail has died away: when every value
// it has stored has stayed below QUIET for as long as its longest delay
// reaches back, it passes silent blocks through without running its lines,
// only moving its buffers on with zeros. What it would still have put out
// comes from those values alone, 16 to a sample (two per line a channel
// hears): about 16 * QUIET = 2^-20 (-120 dBFS) at most, a 32nd of a 16-bit
// output's step. A delay made longer than the quiet time wakes it.

#include "audio/core/aud_common.h"

namespace AUD {

class MemoryTracker;

class SfxReverbCore {
public:
    static const int LINES = 8;
    static const int PRE_TAPS = 9;
    static const int EARLY_TAPS = 7;
    static constexpr float QUIET = 1.0f / 16777216.0f;

    // A value the owner writes at any time and the block start picks up.
    struct Smoothed {
        float target, current, old, last;
        bool changed;
        void set(float value)
        {
            target = current = old = last = value;
            changed = false;
        }
        void blockStart()
        {
            current = target;
            changed = target != last;
            if (changed) {
                old = last;
                last = target;
            }
        }
        float at(unsigned int i, unsigned int n) const
        {
            return changed ? (current * static_cast<float>(i) + old * static_cast<float>(n - i)) / static_cast<float>(n)
                           : current;
        }
    };

    struct Line {
        float* buffer;
        float time;
        int length, previousLength, tapLength, size;
        bool changed;
        int mask, write, read, oldRead, tap;
    };
    struct PreDelay {
        float* buffer;
        float time[PRE_TAPS];
        int length[PRE_TAPS], previousLength[PRE_TAPS];
        bool changed[PRE_TAPS];
        int size, mask, write;
        int read[PRE_TAPS], oldRead[PRE_TAPS];
    };
    struct Early {
        float* buffer;
        float time[EARLY_TAPS];
        int length[EARLY_TAPS];
        int size, mask, write;
        int tap[EARLY_TAPS];
    };
    struct Allpass {
        float* buffer;
        float time;
        int length, size, mask, write, read;
    };

    // Allocation results, each nonzero.
    enum { ERR_ALLPASS = 4500, ERR_PREDELAY = 4501, ERR_EARLY = 4502, ERR_LINE = 4503, ERR_MONO = 4505 };

    int init(int rate);
    int setBlockLength(int frames);
    void reset();
    void clear();
    void release();
    void freeLines();
    void setLateTaps(float start, float spacing, float ratio, float rate);
    void setLineDelays(float first, float ratio, float tapFirst, float tapRatio, float rate);
    void setReflectionsTap(float time, float rate);
    void process(
        const float* in, float* out, int channels, unsigned int length, float dryGain, unsigned int speakerMask);
    // Bytes of every buffer the core holds.
    unsigned int memoryBytes() const;
    // True while resting: silence passes through and the lines stand still.
    bool idle() const { return mIdle; }

    // Buffer size for a delay of `time` seconds: the power of two above it.
    static int bufferSize(float time, int rate);

    // Targets the owner writes.
    Smoothed A;
    float b0, b1, b2, na1, na2, shelfEnable;
    Smoothed V[LINES];
    float oneMinusV[LINES];
    Smoothed g[LINES];
    Smoothed B, G, Z, K;
    int lineCount;

    Line lines[LINES];
    PreDelay pre;

private:
    void* mMonoBlock;
    float* mMono;
    int mCapacity;
    float mS1, mS2, mZ1, mZ2;
    float mAllpassCoefficient;
    float mLp[LINES];
    float mMatrix[24];
    Early mEarly;
    Allpass mAllpass[2];
    bool mIdle;
    // Samples of silent input in a row whose every stored value stayed below QUIET.
    unsigned int mQuietSamples;

    void blockStart(unsigned int n);
    void processBlock(
        const float* in, float* out, int channels, unsigned int n, float dryGain, unsigned int speakerMask);
    // True when no setting moves across the block just started.
    bool steady() const;
    float steadyBlock(
        const float* in, float* out, int channels, unsigned int n, float dryGain, unsigned int speakerMask);
    // steadyBlock for FixedChannels channels, or for `channels` when 0.
    template <int FixedChannels>
    float steadyFrames(
        const float* in, float* out, int channels, unsigned int n, float dryGain, unsigned int speakerMask);
    void restIfDiedAway(bool silent, float peak, unsigned int n);
    bool rest(unsigned int n);
    int longestBuffer() const;
    int longestReach() const;
};

}  // namespace AUD

#endif
