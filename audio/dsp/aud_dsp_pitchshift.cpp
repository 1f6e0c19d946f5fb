/*
 * Changes pitch without changing duration by working on overlapping spectra. read hands each
 * selected channel to processChannel, which queues samples, and whenever a full frame is ready
 * transforms it, measures the true frequency in each bin from the phase change since the last
 * frame, moves bins by the pitch factor, rebuilds phases and overlap-adds the result. Queues and
 * phases live in the channel, while the window and cosine table live in State and are borrowed by
 * pointer. setParameter allocates the channels, so read copies its input until that has succeeded.
 */
#include "audio/dsp/aud_dsp_pitchshift.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_effect.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

AUD_DSP_PARAMETERDESC s_params[4];
AUD_DSP_DESCRIPTION_EX s_description;

const int MAX_FFT = DSPPitchShift::MAX_FFT;

// Work areas of one frame, shared by every unit: only the mixer uses them,
// one unit at a time. Too large for per-thread storage, which every
// thread's stack would have to carry.
struct WorkArea {
    // Interleaved real and imaginary parts, hence twice the size.
    float fft[2 * MAX_FFT];
    float analysisFrequency[MAX_FFT];
    float analysisMagnitude[MAX_FFT];
    float synthesisFrequency[MAX_FFT];
    float synthesisMagnitude[MAX_FFT];
};
WorkArea s_work;

// In-place complex transform of n points; sign -1 forward, +1 inverse (unscaled).
void transform(float* data, int n, int sign, const float* cosine)
{
    // Puts the points in bit-reversed order, as the passes below expect; n must be a power of two.
    // j counts up with its bits mirrored, and the test i < j swaps each pair once.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    // Each pass joins pairs of half-size transforms into transforms of twice the size, in place,
    // until one of n points remains.
    for (int length = 2; length <= n; length <<= 1) {
        const int half = length >> 1;
        for (int k = 0; k < half; ++k) {
            const float cycles = static_cast<float>(k) / static_cast<float>(length);
            const float wr = effect::cosineOf(cosine, cycles);
            // A cosine a quarter turn earlier is a sine, so one table serves both parts of the
            // rotation.
            const float wi = static_cast<float>(sign) * effect::cosineOf(cosine, cycles - 0.25f);
            for (int start = 0; start < n; start += length) {
                float* a = data + 2 * (start + k);
                float* b = data + 2 * (start + k + half);
                const float tr = b[0] * wr - b[1] * wi;
                const float ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

// A 1024-point Hann window read at any size, scaled so that analysis and
// synthesis together carry 4 / (N x overlap).
void buildWindow(float* window, int n, int overlap)
{
    // Holds the rising half alone, with the peak of 1 at index 512; the falling half is read
    // backwards from it.
    float hann[513];
    for (int j = 0; j <= 512; ++j)
        hann[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * j / 1024.0));
    // Analysis and synthesis each apply this factor, so it is a square root. For 1024 points and
    // an overlap of 4 it is 1 / 32.
    const float scale = 1.0f / std::sqrt(static_cast<float>(n * overlap) / 4.0f);
    for (int i = 0; i < n; ++i) {
        float x = static_cast<float>(i) * 1024.0f / static_cast<float>(n);
        const bool mirrored = x > 512.0f;
        if (mirrored)
            x = 1024.0f - x;
        const int at = static_cast<int>(x);
        const float f = x - static_cast<float>(at);
        // At the peak, at + 1 would be 513, past the end of the table, so the index is held at
        // 512.
        const int neighbour = std::min(mirrored ? at - 1 : at + 1, 512);
        const float h = mirrored ? hann[std::max(at, 0)] * (1.0f - f) + hann[std::max(neighbour, 0)] * f
                                 : hann[at] * (1.0f - f) + hann[neighbour] * f;
        window[i] = h * scale;
    }
}

// Drops the sound history and links the channel to tables it does not own. Position 0 tells
// processChannel to start at the latency mark.
void clearChannel(DSPPitchShift::Channel* ch, const float* window, const float* cosine)
{
    std::memset(ch->inQueue, 0, sizeof(ch->inQueue));
    std::memset(ch->outQueue, 0, sizeof(ch->outQueue));
    std::memset(ch->lastPhase, 0, sizeof(ch->lastPhase));
    std::memset(ch->sumPhase, 0, sizeof(ch->sumPhase));
    std::memset(ch->accumulator, 0, sizeof(ch->accumulator));
    ch->window = window;
    ch->position = 0;
    ch->cosine = cosine;
}

int log2Of(int n)
{
    int bits = 0;
    for (; n > 1; n >>= 1)
        ++bits;
    return bits;
}

}  // namespace

AUD_DSP_DESCRIPTION_EX* DSPPitchShift::getDescriptionEx()
{
    AUD_DSP_DESCRIPTION_EX* d = &s_description;
    effect::filterDescription(d, "AUD Pitch Shifter", TYPE, effect::unitSize<State>());
    effect::parameter(&s_params[0], "Pitch", "x", 0.5f, 2.0f, 1.0f,
        "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 "
        "does not change the pitch.");
    effect::parameter(&s_params[1], "FFT size", "", 256.0f, 4096.0f, 1024.0f,
        "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce "
        "'smearing'.  This effect is a warbling sound similar to when an mp3 is encoded at very low "
        "bitrates.");
    effect::parameter(&s_params[2], "Overlap", "", 1.0f, 32.0f, 4.0f,
        "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  "
        "Increasing it by a factor of 2 doubles the CPU usage.");
    effect::parameter(&s_params[3], "Max channels", "channels", 0.0f, 16.0f, 0.0f,
        "Maximum channels supported.  0 to 16.  0 = same as aud's default output polyphony, 1 = mono, "
        "2 = stereo etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!");
    effect::bufferedCallbacks<DSPPitchShift>(d, s_params, 4);
    return d;
}

AUD_RESULT DSPPitchShift::create(AUD_DSP_STATE* state)
{
    State* s = effect::construct<State>(state);
    effect::fillQuarterCosine(s->cosine);
    // These values must be in place before the defaults are applied: setParameter tests the
    // channels pointer and divides by the previous pitch.
    s->overlap = 4;
    s->channels = nullptr;
    s->pitch = 1.0f;
    return effect::applyDefaults(state);
}

AUD_RESULT DSPPitchShift::release(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    if (s->channels)
        AUD_Free(s->channels);
    s->channels = nullptr;
    return AUD_OK;
}

AUD_RESULT DSPPitchShift::reset(AUD_DSP_STATE* state)
{
    State* s = effect::stateOf<State>(state);
    for (int c = 0; s->channels && c < s->channelCount; ++c)
        clearChannel(&s->channels[c], s->window, s->cosine);
    std::memset(&s_work, 0, sizeof(s_work));
    return AUD_OK;
}

void DSPPitchShift::processChannel(Channel* ch, float pitch, unsigned int frames, int overlap, int rate,
    const float* in, float* out, int c, int channels)
{
    const size_t stride = static_cast<size_t>(channels);
    float level = 0.0f;
    for (unsigned int i = 0; i < frames; ++i)
        level += std::fabs(in[i * stride + static_cast<size_t>(c)]);
    // The threshold applies to the sum over the block, not to its average. Returning here leaves
    // the queues, the position and a pending phaseReset untouched for the next louder block.
    if (level < 0.001f) {
        for (unsigned int i = 0; i < frames; ++i)
            out[i * stride + static_cast<size_t>(c)] = 0.0f;
        return;
    }
    const int n = ch->fftSize;
    // With 1024 points and an overlap of 4 the hop is 256 and the latency 768; at 48000 Hz a bin
    // is 46.875 Hz wide. expected is the phase bin 1 gains per hop, here pi / 2, and bin k gains k
    // times that.
    const int hop = n / overlap;
    const int latency = n - hop;
    const float binWidth = static_cast<float>(rate) / static_cast<float>(n);
    const float expected = 6.2831855f * static_cast<float>(hop) / static_cast<float>(n);
    if (ch->position == 0)
        ch->position = latency;
    // Phases accumulated under another pitch do not fit the new one, so setParameter asks for a
    // fresh start.
    if (ch->phaseReset) {
        ch->phaseReset = false;
        std::memset(ch->lastPhase, 0, sizeof(ch->lastPhase));
        std::memset(ch->sumPhase, 0, sizeof(ch->sumPhase));
    }
    WorkArea& w = s_work;
    for (unsigned int i = 0; i < frames; ++i) {
        ch->inQueue[ch->position] = in[i * stride + static_cast<size_t>(c)];
        // position runs from latency to n - 1, so this index runs over one hop, playing what the
        // previous frame produced while the next is collected.
        out[i * stride + static_cast<size_t>(c)] = ch->outQueue[ch->position - latency];
        if (++ch->position < n)
            continue;
        ch->position = latency;
        for (int k = 0; k < n; ++k) {
            w.fft[2 * k] = ch->inQueue[k] * ch->window[k];
            w.fft[2 * k + 1] = 0.0f;
        }
        transform(w.fft, n, -1, ch->cosine);
        // For real input the upper half mirrors the lower, so bins 0 to n / 2 are enough. The
        // factor 2 in the magnitude makes up for the half left out.
        for (int k = 0; k <= n / 2; ++k) {
            const float re = w.fft[2 * k], im = w.fft[2 * k + 1];
            const float magnitude = 2.0f * std::sqrt(re * re + im * im);
            float phase;
            if (im == 0.0f)
                phase = 0.0f;
            else if (re == 0.0f)
                phase = im > 0.0f ? 1.5707964f : -1.5707964f;
            else
                phase = static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re)));
            float d = phase - ch->lastPhase[k];
            ch->lastPhase[k] = phase;
            d -= static_cast<float>(k) * expected;
            // Brings the deviation into -pi to pi by removing whole turns: q is the count of half
            // turns, pushed outwards to an even number. For d = 4, q goes from 1 to 2 and d
            // becomes -2.283.
            int q = static_cast<int>(d * 0.31830987f);
            q += q % 2;
            d -= static_cast<float>(q) * 3.1415927f;
            // Turns the leftover phase into an offset from the bin center. With the sizes above,
            // bin 10 and d = pi / 4 give 468.75 + 23.44, about 492.2 Hz.
            w.analysisFrequency[k] =
                binWidth * static_cast<float>(overlap) * d / 6.2831855f + static_cast<float>(k) * binWidth;
            w.analysisMagnitude[k] = magnitude;
        }
        // Needed because magnitudes are added up below, and because raising the pitch leaves gaps
        // between target bins.
        std::fill(w.synthesisFrequency, w.synthesisFrequency + n, 0.0f);
        std::fill(w.synthesisMagnitude, w.synthesisMagnitude + n, 0.0f);
        for (int k = 0; k <= n / 2; ++k) {
            // Rounds to the nearest target bin; those past n / 2 are dropped. At pitch 0.5 bins 9
            // and 10 both land on 5: their magnitudes add, and the frequency from bin 10 stays.
            const int j = static_cast<int>(pitch * static_cast<float>(k) + 0.5f);
            if (j > n / 2)
                continue;
            w.synthesisFrequency[j] = pitch * w.analysisFrequency[k];
            w.synthesisMagnitude[j] += w.analysisMagnitude[k];
        }
        for (int k = 0; k <= n / 2; ++k) {
            float& sum = ch->sumPhase[k];
            // The reverse of the analysis: a frequency becomes a phase advance per hop. 492.2 Hz
            // in bin 10 is 10.5 bins, so the phase moves by 10.5 * pi / 2.
            sum += static_cast<float>(k) * expected +
                (6.2831855f / static_cast<float>(overlap)) *
                    (w.synthesisFrequency[k] / binWidth - static_cast<float>(k));
            // Removing whole turns keeps the sum small; a float that grew without limit would lose
            // the precision the phase needs.
            if (sum > 3.1415927f || sum < -3.1415927f)
                sum -= 6.2831855f * static_cast<float>(static_cast<int>(sum * 0.15915494f));
            const float cycles = sum * 0.15915494f;
            w.fft[2 * k] = w.synthesisMagnitude[k] * effect::cosineOf(ch->cosine, cycles);
            w.fft[2 * k + 1] = w.synthesisMagnitude[k] * effect::cosineOf(ch->cosine, cycles - 0.25f);
        }
        // The upper half stays empty, and the real part of the inverse is taken as the signal.
        std::fill(w.fft + n + 2, w.fft + 2 * n, 0.0f);
        transform(w.fft, n, 1, ch->cosine);
        for (int k = 0; k < n; ++k)
            ch->accumulator[k] += w.fft[2 * k] * ch->window[k];
        // Later frames no longer add to the first hop of the accumulator, so it is finished and
        // can be played. The rest moves down to meet the next frame.
        std::copy(ch->accumulator, ch->accumulator + hop, ch->outQueue);
        std::memmove(ch->accumulator, ch->accumulator + hop, sizeof(float) * static_cast<size_t>(latency));
        std::fill(ch->accumulator + latency, ch->accumulator + n, 0.0f);
        // The newest samples slide to the front, so the next frame needs one hop of new input;
        // memmove is used because the ranges overlap.
        std::memmove(ch->inQueue, ch->inQueue + hop, sizeof(float) * static_cast<size_t>(latency));
    }
}

AUD_RESULT DSPPitchShift::read(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
{
    if (!in)
        return AUD_OK;
    State* s = effect::stateOf<State>(state);
    if (!s->channels || s->channelCount < channels || effect::maskHasNone(state, channels)) {
        effect::copyBlock(in, out, length, channels);
        return AUD_OK;
    }
    for (int c = 0; c < channels; ++c) {
        // A channel whose mask bit is clear is copied unchanged, and its queues stand still.
        if (!(state->speakermask & (1u << c))) {
            for (unsigned int i = 0; i < length; ++i)
                out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    in[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            continue;
        }
        Channel* ch = &s->channels[c];
        ch->fftSize = s->fftSize;
        ch->fftLog2 = s->fftLog2;
        processChannel(ch, s->pitch, length, s->overlap, s->outputRate, in, out, c, channels);
    }
    return AUD_OK;
}

AUD_RESULT DSPPitchShift::setParameter(AUD_DSP_STATE* state, int index, float value)
{
    State* s = effect::stateOf<State>(state);
    const int oldSize = s->fftSize, oldOverlap = s->overlap, oldCount = s->channelCount;
    const float oldPitch = s->pitch;
    if (index == 0) {
        // Zero is replaced because a later call divides by this value.
        s->pitch = value == 0.0f ? 1.0f : value;
    } else if (index == 1) {
        // Rounds up to a power of two, as transform requires, within 256 to 4096: 1000 becomes
        // 1024 and 1025 becomes 2048.
        int size = 256;
        while (size < 4096 && static_cast<float>(size) < value)
            size <<= 1;
        s->fftSize = size;
    } else if (index == 2) {
        s->overlap = 4;
    } else if (index == 3) {
        s->maxChannels = static_cast<int>(value);
    }
    DSPSystem* system = state->instance->getSystem();
    s->outputRate = static_cast<int>(effect::outputRate(state));
    // A maximum of 0 means the system's output channel count, or 2 without a system.
    s->channelCount = s->maxChannels != 0 ? s->maxChannels : (system ? system->getOutputChannels() : 2);
    // Only changes that rebuild the window or replace the array take the lock; done releases it on
    // the exits below.
    const bool locked = system && (s->fftSize != oldSize || s->overlap != oldOverlap || s->channelCount != oldCount);
    if (locked)
        system->lockDSP();
    auto done = [&](AUD_RESULT result) {
        if (locked)
            system->unlockDSP();
        return result;
    };
    if (s->fftSize != oldSize || s->overlap != oldOverlap) {
        // Setting the pitch first allocates the array without touching the size, so the defaults
        // must arrive in that order for a size change to succeed.
        if (!s->channels)
            return done(AUD_ERR_INVALID_HANDLE);
        buildWindow(s->window, s->fftSize, s->overlap);
        // The array still has its old length here, so the old count is the bound.
        for (int c = 0; c < oldCount; ++c)
            s->channels[c].window = s->window;
        state->instance->reset();
    }
    if (s->channelCount != oldCount || !s->channels) {
        if (s->channels)
            AUD_Free(s->channels);
        s->channels = static_cast<Channel*>(
            AUD_Calloc(static_cast<unsigned int>(sizeof(Channel) * static_cast<size_t>(s->channelCount))));
        // The pointer is null after a failure, so read falls back to copying the input.
        if (!s->channels)
            return done(AUD_ERR_MEMORY);
        for (int c = 0; c < s->channelCount; ++c)
            clearChannel(&s->channels[c], s->window, s->cosine);
    }
    for (int c = 0; c < s->channelCount; ++c) {
        s->channels[c].ratio = s->pitch / oldPitch;
        // Set on a real change alone, so repeating the same pitch does not disturb the phases.
        if (s->pitch != oldPitch)
            s->channels[c].phaseReset = true;
    }
    s->fftLog2 = log2Of(s->fftSize);
    return done(AUD_OK);
}

AUD_RESULT DSPPitchShift::getParameter(AUD_DSP_STATE* state, int index, float* value, char* text)
{
    State* s = effect::stateOf<State>(state);
    if (index == 0) {
        effect::parameterText(s->pitch, value, text);
        return AUD_OK;
    }
    const int values[3] = {s->fftSize, s->overlap, s->maxChannels};
    if (index < 1 || index > 3)
        return AUD_OK;
    if (value)
        *value = static_cast<float>(values[index - 1]);
    if (text)
        std::snprintf(text, 32, "%d", values[index - 1]);
    return AUD_OK;
}

AUD_RESULT DSPPitchShift::getMemoryUsed(AUD_DSP_STATE* state, MemoryTracker* tracker)
{
    State* s = effect::stateOf<State>(state);
    if (s->channels)
        MemoryTracker::add(tracker, 0, DSP_MEMORY_UNITS,
            static_cast<unsigned int>(sizeof(Channel) * static_cast<size_t>(s->channelCount)));
    return AUD_OK;
}

}  // namespace AUD
