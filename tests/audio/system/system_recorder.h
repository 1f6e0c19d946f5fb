/*
 * Captures what the mixer produces so that tests can measure it, and builds WAV data in memory to
 * feed them. Setting up runs init(), start() and attach() in that order, and attach() registers
 * two static callbacks as an output plugin. The update callback then pulls a block from the mixer
 * and appends it to frames, the buffer from which seconds() and mixFor() tell the time.
 */
#ifndef TESTS_AUDIO_SYSTEM_SYSTEM_RECORDER_H
#define TESTS_AUDIO_SYSTEM_SYSTEM_RECORDER_H

// An output that keeps every block the mixer hands it (stereo PCM16 at
// 24000 Hz, one 1024-frame block per system update), and a WAV image maker.

#include "audio/core/aud_output.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

struct TestRecorder {
    static const int TYPE = 102;
    static const int RATE = 24000;
    std::vector<short> frames;  // interleaved stereo
    int blockLength = 0;

    // The static callbacks find their recorder here. attach() replaces the pointer, so only the
    // recorder attached last receives blocks.
    static TestRecorder*& current()
    {
        static TestRecorder* recorder = nullptr;
        return recorder;
    }
    static AUD_RESULT initOutput(AUD_OUTPUT_STATE*, int, unsigned int, int*, int, int*, int length, int, void*)
    {
        current()->blockLength = length;
        return AUD_OK;
    }
    static AUD_RESULT update(AUD_OUTPUT_STATE* state)
    {
        TestRecorder* r = current();
        // blockLength counts frames and a frame is two shorts, so 1024 frames need 2048 elements.
        std::vector<short> block(static_cast<size_t>(r->blockLength) * 2);
        const AUD_RESULT result = state->readfrommixer(state, block.data(), static_cast<unsigned int>(r->blockLength));
        r->frames.insert(r->frames.end(), block.begin(), block.end());
        return result;
    }
    // Sets the system up to mix into this recorder, with `flags` for init.
    void init(AUD::System& handle, unsigned int flags = AUD::AUD_INIT_STREAM_FROM_UPDATE)
    {
        ASSERT_EQ(start(handle, flags), AUD_OK);
    }
    AUD_RESULT start(AUD::System& handle, unsigned int flags)
    {
        if (handle.setSoftwareFormat(RATE, AUD_SOUND_FORMAT_PCM16, 0, 0, 1) != AUD_OK)
            return AUD_ERR_INTERNAL;
        const AUD_RESULT result = attach(handle.address());
        return result == AUD_OK ? handle.init(16, flags, nullptr) : result;
    }
    // Makes this recorder the system's output; the caller sets the format and inits.
    AUD_RESULT attach(AUD::SystemI* system)
    {
        // Set first, because initOutput writes through this pointer when the system opens the
        // output.
        current() = this;
        AUD_OUTPUT_DESCRIPTION_EX d {};
        d.name = "Test Recorder";
        d.version = 0x10100;
        d.mType = TYPE;
        d.init = initOutput;
        d.update = update;
        AUD_RESULT result = system->setUpPlugins();
        if (result == AUD_OK)
            result = system->getPluginFactory()->registerOutput(&d, nullptr);
        return result == AUD_OK ? system->setOutput(TYPE) : result;
    }
    double seconds() const { return static_cast<double>(frames.size() / 2) / RATE; }
    void mixFor(AUD::System& handle, double until)
    {
        // Time moves in whole blocks of 1024 / 24000 = 0.0427 s, so an until of 0.1 ends after
        // three blocks, at 0.128 s.
        while (seconds() < until)
            ASSERT_EQ(handle.update(), AUD_OK);
    }
};

// A mono PCM16 WAV file image.
inline std::vector<char> testWavImage(const std::vector<short>& samples, int rate)
{
    std::vector<char> out(44 + samples.size() * 2);
    // Writes the low byte first, as WAV requires: 24000 is 0x5DC0 and goes out as C0 5D 00 00.
    auto put = [&out](size_t at, unsigned int value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = static_cast<char>(value >> (8 * i));
    };
    std::memcpy(&out[0], "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header, so 100 samples give 244 - 8 = 236.
    put(4, static_cast<unsigned int>(out.size() - 8), 4);
    std::memcpy(&out[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, static_cast<unsigned int>(rate), 4);
    put(28, static_cast<unsigned int>(rate * 2), 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(&out[36], "data", 4);
    put(40, static_cast<unsigned int>(samples.size() * 2), 4);
    for (size_t i = 0; i < samples.size(); ++i)
        put(44 + i * 2, static_cast<unsigned short>(samples[i]), 2);
    return out;
}

#endif
