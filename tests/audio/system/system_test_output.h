#ifndef TESTS_AUDIO_SYSTEM_SYSTEM_TEST_OUTPUT_H
#define TESTS_AUDIO_SYSTEM_SYSTEM_TEST_OUTPUT_H

#include "audio/core/aud_output.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

// A device-less output the tests register under their own type: it records
// what init hands it, can answer init with other values or a failure, and
// pulls one block from the mixer on every system update.
struct CaptureOutput {
    static const int TYPE = 100;

    // What the system asked for.
    int initCalls = 0;
    int driver = -1;
    int closeCalls = 0;
    int startCalls = 0;
    int stopCalls = 0;
    int rate = 0;
    int channels = 0;
    int format = 0;
    int speakerMode = 0;
    int blockLength = 0;
    int blockCount = 0;
    unsigned int flags = 0;
    void* extra = nullptr;

    // How init answers.
    AUD_RESULT initResult = AUD_OK;
    int answerRate = 0;  // 0: keep the system's
    int answerSpeakerMode = -1;  // -1: keep the system's

    // Drivers and their caps: the voice-count query answers first, then the
    // rate and speaker-mode query changes the rate again.
    int drivers = 2;
    int capsCalls = 0;
    int hardwareChannels = 0;

    std::vector<short> lastBlock;
    AUD_RESULT lastMix = AUD_OK;

    static CaptureOutput*& current()
    {
        static CaptureOutput* capture = nullptr;
        return capture;
    }

    static AUD_RESULT initEx(AUD_OUTPUT_STATE*, int driver, unsigned int flags, int* rate, int channels, int* format,
        int* speakerMode, int blockLength, int blockCount, void*, void*, void* extra)
    {
        CaptureOutput* c = current();
        c->initCalls++;
        c->driver = driver;
        c->rate = *rate;
        c->channels = channels;
        c->format = *format;
        c->speakerMode = *speakerMode;
        c->blockLength = blockLength;
        c->blockCount = blockCount;
        c->flags = flags;
        c->extra = extra;
        if (c->answerRate)
            *rate = c->answerRate;
        if (c->answerSpeakerMode >= 0)
            *speakerMode = c->answerSpeakerMode;
        return c->initResult;
    }
    static AUD_RESULT close(AUD_OUTPUT_STATE*)
    {
        current()->closeCalls++;
        return AUD_OK;
    }
    static AUD_RESULT start(AUD_OUTPUT_STATE*)
    {
        current()->startCalls++;
        return AUD_OK;
    }
    static AUD_RESULT stop(AUD_OUTPUT_STATE*)
    {
        current()->stopCalls++;
        return AUD_OK;
    }
    static AUD_RESULT update(AUD_OUTPUT_STATE* state)
    {
        CaptureOutput* c = current();
        // Sized by what the mixer writes now: the output may have changed the speaker mode.
        const AUD::OutputSystem* system = state->instance->getSystem();
        const int channels = AUD::outputMixChannels(system->getSpeakerMode(), system->getOutputChannels());
        c->lastBlock.assign(static_cast<size_t>(c->blockLength) * static_cast<size_t>(channels), 0);
        c->lastMix = state->readfrommixer(state, c->lastBlock.data(), static_cast<unsigned int>(c->blockLength));
        return AUD_OK;
    }

    static AUD_RESULT getNumDrivers(AUD_OUTPUT_STATE*, int* count)
    {
        *count = current()->drivers;
        return AUD_OK;
    }
    static AUD_RESULT getDriverName(AUD_OUTPUT_STATE*, int driver, char* name, int length)
    {
        snprintf(name, static_cast<size_t>(length), "capture %d", driver);
        return AUD_OK;
    }
    static AUD_RESULT getCapsEx2(AUD_OUTPUT_STATE*, int, unsigned int* caps, int* rate, int* mode, int* hardware)
    {
        current()->capsCalls++;
        *caps |= 0x10;
        *rate = 44100;
        *mode = 5;
        *hardware = current()->hardwareChannels;
        return AUD_OK;
    }
    static AUD_RESULT getCapsEx(AUD_OUTPUT_STATE*, int, unsigned int* caps, int* rate, int*)
    {
        current()->capsCalls++;
        *caps |= 0x1;
        *rate = 96000;
        return AUD_OK;
    }

    AUD_OUTPUT_DESCRIPTION_EX description() const
    {
        AUD_OUTPUT_DESCRIPTION_EX d {};
        d.name = "Test Capture Output";
        d.version = 0x10100;
        d.mType = TYPE;
        d.initex = initEx;
        d.close = close;
        d.start = start;
        d.stop = stop;
        d.update = update;
        d.getnumdrivers = getNumDrivers;
        d.getdrivername = getDriverName;
        d.getdrivercapsex2 = getCapsEx2;
        d.getdrivercapsex = getCapsEx;
        return d;
    }

    // Makes the system use this output.
    AUD_RESULT attach(AUD::SystemI* system)
    {
        current() = this;
        AUD_RESULT result = system->setUpPlugins();
        const AUD_OUTPUT_DESCRIPTION_EX d = description();
        if (result == AUD_OK)
            result = system->getPluginFactory()->registerOutput(&d, nullptr);
        return result == AUD_OK ? system->setOutput(TYPE) : result;
    }
};

// Writes a constant to every channel of every frame.
inline AUD_RESULT constantSignal(AUD_DSP_STATE*, float*, float* out, unsigned int length, int, int outChannels)
{
    for (unsigned int i = 0; i < length * static_cast<unsigned int>(outChannels); ++i)
        out[i] = 0.5f;
    return AUD_OK;
}

// A constant 0.5 into the system's channel-group target at unity level, so
// every mixed PCM16 sample reads 16384.
inline AUD_RESULT connectConstantSource(AUD::SystemI* system)
{
    AUD_DSP_DESCRIPTION d {};
    std::strcpy(d.name, "constant");
    d.version = 0x00010100;
    d.channels = 2;
    d.read = constantSignal;
    AUD::DSPI* source = nullptr;
    AUD_RESULT result = system->createFilterUnit(&d, &source);
    if (result != AUD_OK)
        return result;
    source->setFlag(AUD::DSP_FLAG_ACTIVE);
    AUD::DSPConnectionI* link = nullptr;
    result = system->getChannelGroupTargetUnit()->addInputInternal(source, true, nullptr, &link, true);
    if (result != AUD_OK)
        return result;
    link->setUnity();
    link->markLevelsSet();
    return AUD_OK;
}

#endif
