/*
 * Builds a small DSP system whose units produce predictable samples, so a test can wire a graph by
 * hand and compute what should come out of it. A Signal is both recipe and record: makeUnit stores
 * its address in the unit's plugindata, and the read callbacks fetch it from there to compute
 * output, count calls and keep their last input. The Signal therefore has to outlive the unit's
 * last read. Units are created first and then joined through link.
 */
#ifndef TESTS_AUDIO_DSP_DSP_TEST_FIXTURE_H
#define TESTS_AUDIO_DSP_DSP_TEST_FIXTURE_H

#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspfilter.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_dspsoundcard.h"
#include "audio/dsp/aud_dspsystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A generated signal: channel c of frame n (counted from the first block)
// is start[c] + step * n.
struct Signal {
    float start[8] = {};
    float step = 0.0f;
    // Frames generated so far, which is where the next block starts, so a ramp runs on across
    // blocks. With blocks of 256 and a step of 0.001, the second block opens at start + 0.256.
    unsigned int frames = 0;
    int calls = 0;
    std::vector<float> lastInput;  // what the read callback was handed

    float at(int channel, unsigned int frame) const { return start[channel] + step * float(frame); }
};

// A stereo signal starting at (left, right) that moves by step per frame.
inline Signal stereoRamp(float left, float right, float step)
{
    Signal s;
    s.start[0] = left;
    s.start[1] = right;
    s.step = step;
    return s;
}

inline AUD_RESULT generateSignal(
    AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels)
{
    Signal* s = static_cast<Signal*>(state->plugindata);
    s->calls++;
    s->lastInput.assign(in, in + length * inChannels);
    for (unsigned int n = 0; n < length; ++n)
        for (int c = 0; c < outChannels; ++c)
            out[n * outChannels + c] = s->at(c, s->frames + n);
    s->frames += length;
    return AUD_OK;
}

// Adds a constant to whatever arrives.
inline AUD_RESULT addOffset(AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int)
{
    // The unit must carry a Signal, as it is dereferenced here. Output is as wide as the input,
    // start[0] goes to all channels alike, and frames does not advance.
    Signal* s = static_cast<Signal*>(state->plugindata);
    s->calls++;
    s->lastInput.assign(in, in + length * inChannels);
    for (unsigned int i = 0; i < length * unsigned(inChannels); ++i)
        out[i] = in[i] + s->start[0];
    return AUD_OK;
}

class DSPSystemTest : public ::testing::Test {
protected:
    // settings() is virtual and is called here rather than in a constructor, so an override in a
    // derived fixture takes effect.
    void SetUp() override { ASSERT_EQ(system.initDSP(settings()), AUD_OK); }
    void TearDown() override { system.closeDSP(); }

    virtual AUD::DSPSettings settings() const
    {
        AUD::DSPSettings s;
        s.blockLength = 256;
        s.outputChannels = 2;
        s.maxInputChannels = 6;
        s.speakerMode = 2;
        s.outputFormat = AUD_SOUND_FORMAT_PCMFLOAT;
        return s;
    }

    AUD::DSPFilter* makeUnit(const char* name, int channels = 0, AUD_DSP_READCALLBACK read = nullptr,
        Signal* signal = nullptr, bool active = true)
    {
        AUD_DSP_DESCRIPTION_EX d {};
        // The description starts zeroed and the copy stops one byte short, so a long name is cut
        // but still terminated.
        std::strncpy(d.name, name, sizeof(d.name) - 1);
        d.version = 0x00010100;
        d.channels = channels;
        d.read = read;
        d.mFormat = AUD_SOUND_FORMAT_PCMFLOAT;
        d.mCategory = AUD_DSP_CATEGORY_FILTER;
        AUD::DSPI* unit = nullptr;
        EXPECT_EQ(system.createDSP(&d, &unit), AUD_OK);
        unit->getState()->plugindata = signal;
        if (active)
            unit->setFlag(AUD::DSP_FLAG_ACTIVE);
        return static_cast<AUD::DSPFilter*>(unit);
    }

    AUD::DSPFilter* makeGenerator(const char* name, int channels, Signal* signal)
    {
        return makeUnit(name, channels, generateSignal, signal);
    }

    // Links input under reader at once, optionally with unity levels.
    AUD::DSPConnectionI* link(AUD::DSPI* reader, AUD::DSPI* input, bool unity = false)
    {
        AUD::DSPConnectionI* c = nullptr;
        EXPECT_EQ(reader->addInputInternal(input, true, nullptr, &c, true), AUD_OK);
        if (c && unity) {
            c->setUnity();
            c->markLevelsSet();
        }
        return c;
    }

    AUD::DSPSoundCard* soundCard() { return system.getSoundCard(); }

    AUD::DSPSystem system;
};

#endif
