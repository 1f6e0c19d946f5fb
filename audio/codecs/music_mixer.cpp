/*
 * Mixes one sample voice into a stereo float buffer, stepping through its frames in 32.32 fixed
 * point with linear interpolation. play() resets the voice, the setters give it level, pitch and
 * filter, and mix() adds its output to what the buffer already holds. After each output frame
 * mix() moves the position through wrap() or stepBack(), which apply the loop mode and clear
 * mPlaying when the sample runs out. Level changes only set targets; the gains reach them inside
 * the next mix() that runs.
 */
#include "audio/codecs/music_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/dsp/aud_dsp_itlowpass.h"

namespace AUD
{

namespace
{
// Samples over which a level change ramps, so volume steps never click.
const unsigned int RAMP_FRAMES = 64;
// One whole frame in 32.32 fixed point.
const uint64_t ONE = uint64_t(1) << 32;
} // namespace

void MusicRealChannel::play(const MusicSampleData *sample)
{
    // Only the pointer is kept, so the sample data must outlive the voice's use of it. Frequency,
    // pan and filter settings carry over from the note before.
    mSample = sample;
    mPosition = 0;
    mBackwards = false;
    mPlaying = sample && sample->frames && sample->length > 0;
    mPaused = true;
    mFading = false;
    mBus = -1;
    std::memset(mHistory, 0, sizeof mHistory);
    mLeft = mRight = mTargetLeft = mTargetRight = 0.0f;
    mVolume = 0.0f;
}

void MusicRealChannel::setPosition(unsigned int frame)
{
    if (!mSample)
        return;
    // An offset at or past the end ends the voice instead of reading outside the data.
    if (frame >= mSample->length)
    {
        mPlaying = false;
        return;
    }
    mPosition = uint64_t(frame) << 32;
}

void MusicRealChannel::setVolumePan(float volume, float pan)
{
    mVolume = std::min(1.0f, std::max(0.0f, volume));
    mPan = std::min(1.0f, std::max(-1.0f, pan));
    // Maps pan from -1..1 to 0..1. Volume 1 at pan 0.5 gives p = 0.75, so left 0.25 and right
    // 0.75; at the centre each side gets half.
    const float p = (mPan + 1.0f) * 0.5f;
    mTargetLeft = mVolume * (1.0f - p);
    mTargetRight = mVolume * p;
}

void MusicRealChannel::setFilter(bool on, float cutoff, float resonance, int outputRate)
{
    mFilterOn = on;
    // Coefficients are worked out again only when cutoff or resonance differs from the last call,
    // as this may be called often with the same values.
    if (!on || (cutoff == mCutoff && resonance == mResonance))
        return;
    DSPITLowPass::State state{};
    state.cutoff = mCutoff = cutoff;
    state.resonance = mResonance = resonance;
    DSPITLowPass::updateCoefficients(&state, static_cast<float>(outputRate));
    mA = state.a;
    mB = state.b;
    mC = state.c;
}

bool MusicRealChannel::stepBack(uint64_t step)
{
    const MusicSampleData &s = *mSample;
    const bool inLoop = s.loopMode != MUSIC_LOOP_OFF && (mPosition >> 32) >= s.loopStart;
    const uint64_t low = inLoop ? uint64_t(s.loopStart) << 32 : 0;
    // Comparing against low + step keeps the unsigned subtraction below from wrapping round zero.
    if (mPosition >= low + step)
    {
        mPosition -= step;
        return true;
    }
    if (inLoop && s.loopMode == MUSIC_LOOP_PINGPONG)
    {
        mPosition = low;
        mBackwards = !mBackwards;
        return true;
    }
    if (inLoop && s.loopEnd > s.loopStart)
    {
        // The highest position still inside the loop, since loopEnd is exclusive.
        mPosition = (uint64_t(s.loopEnd) << 32) - 1;
        return true;
    }
    return mPlaying = false;
}

bool MusicRealChannel::wrap()
{
    const MusicSampleData &s = *mSample;
    const uint64_t end = uint64_t(s.loopMode != MUSIC_LOOP_OFF ? s.loopEnd : s.length) << 32;
    if (s.loopMode == MUSIC_LOOP_OFF)
    {
        if (mPosition >= end)
            return mPlaying = false;
        return true;
    }
    const uint64_t start = uint64_t(s.loopStart) << 32;
    const uint64_t span = end - start;
    // An empty loop would make the modulo below divide by zero, so the voice ends instead.
    if (span == 0)
        return mPlaying = false;
    if (s.loopMode == MUSIC_LOOP_NORMAL)
    {
        // The modulo copes with steps longer than the loop. In a loop from 100 to 150, position
        // 160 becomes 110.
        if (mPosition >= end)
            mPosition = start + (mPosition - start) % span;
        return true;
    }
    // Ping-pong: reflect at either end of the loop.
    if (mPosition >= end)
    {
        // In a loop ending at 150, position 150.5 is 0.5 over and reflects to 150 - 1 - 0.5 =
        // 148.5, from where the voice runs backwards.
        const uint64_t over = (mPosition - end) % span;
        mPosition = end - ONE > over ? end - ONE - over : start;
        mBackwards = !mBackwards;
    }
    return true;
}

void MusicRealChannel::mix(float *stereo, unsigned int frames, int outputRate)
{
    if (!mPlaying || mPaused || !mSample || outputRate <= 0)
        return;
    const MusicSampleData &s = *mSample;
    const double ratio = std::fabs(static_cast<double>(mFrequency)) / outputRate;
    // Frames advanced per output frame: 22050 Hz into a 44100 Hz output is 0.5, or 2^31. The sign
    // of the frequency is dropped here and picks the direction further down.
    const uint64_t step = static_cast<uint64_t>(ratio * 4294967296.0);
    const unsigned int ramp = std::min(frames, RAMP_FRAMES);
    const float dl = (mTargetLeft - mLeft) / static_cast<float>(ramp ? ramp : 1);
    const float dr = (mTargetRight - mRight) / static_cast<float>(ramp ? ramp : 1);
    for (unsigned int i = 0; i < frames; ++i)
    {
        if (i + 1 < ramp)
        {
            mLeft += dl;
            mRight += dr;
        }
        else
        {
            // The last ramp frame takes the target itself, not the sum of rounded steps, so a fade
            // really arrives at 0.0f and the test at the end can compare exactly.
            mLeft = mTargetLeft;
            mRight = mTargetRight;
        }
        const unsigned int at = static_cast<unsigned int>(mPosition >> 32);
        const float frac = static_cast<float>(mPosition & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        unsigned int next = at + 1;
        // The neighbour to interpolate with must lie inside the data: a forward loop blends its
        // last frame into loopStart, otherwise the last frame is held.
        if (next >= (s.loopMode != MUSIC_LOOP_OFF ? s.loopEnd : s.length))
            next = s.loopMode == MUSIC_LOOP_NORMAL ? s.loopStart : at;
        float l, r;
        if (s.channels == 2)
        {
            l = s.frames[at * 2] + (s.frames[next * 2] - s.frames[at * 2]) * frac;
            r = s.frames[at * 2 + 1] + (s.frames[next * 2 + 1] - s.frames[at * 2 + 1]) * frac;
        }
        else
        {
            l = r = s.frames[at] + (s.frames[next] - s.frames[at]) * frac;
        }
        if (mFilterOn)
        {
            // Each output feeds back through the two before it, so the history holds filtered
            // samples, newest first, kept separately for left and right.
            l = mA * l + mB * mHistory[0][0] + mC * mHistory[0][1];
            mHistory[0][1] = mHistory[0][0];
            mHistory[0][0] = l;
            r = mA * r + mB * mHistory[1][0] + mC * mHistory[1][1];
            mHistory[1][1] = mHistory[1][0];
            mHistory[1][0] = r;
        }
        stereo[i * 2] += l * mLeft;
        stereo[i * 2 + 1] += r * mRight;
        // A negative frequency plays the other way round.
        if (mBackwards != (mFrequency < 0.0f))
        {
            if (!stepBack(step))
                break;
        }
        else
        {
            mPosition += step;
            if (!wrap())
                break;
        }
    }
    // A fading voice ends once both gains have reached zero, which frees it without a click.
    if (mFading && mLeft == 0.0f && mRight == 0.0f)
        mPlaying = false;
}

} // namespace AUD
