/*
 * Replaces a real output system so that mixing code can run without a device. The getters return
 * public fields that a test sets beforehand, while the lock, flush and read calls record what the
 * mixing code did. The counters are atomic, but ticks and log are plain containers, so a test
 * mixing on another thread must let it finish before reading them.
 */
#ifndef TESTS_AUDIO_CORE_AUD_TEST_OUTPUTSYSTEM_H
#define TESTS_AUDIO_CORE_AUD_TEST_OUTPUTSYSTEM_H

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/core/aud_timestamp.h"

namespace AUD_test {

using namespace AUD;

// A system whose mixer unit writes a running frame counter (PCM16 stereo)
// and produces at most `chunk` frames a read; it logs the lock traffic.
class FakeSystem : public OutputSystem {
public:
    int format = 2;
    int rate = 48000;
    int speakerMode = 2;
    int channels = 2;
    int blockLength = 64;
    int blocks = 4;
    unsigned int initFlags = 0;
    bool unit = true;
    unsigned int chunk = 1u << 30;
    bool overclaim = false;
    std::atomic<unsigned int> frame {0};
    std::atomic<int> reads {0};
    std::vector<unsigned int> ticks;
    // One letter a call, capitals for taking a lock: nested locking reads as "DGgd", and F marks a
    // flush.
    std::string log;
    std::atomic<bool> inMix {false};
    std::atomic<unsigned long long> mixed {0};
    TimeStamp stamp;

    int getOutputFormat() const override { return format; }
    int getOutputRate() const override { return rate; }
    int getSpeakerMode() const override { return speakerMode; }
    int getOutputChannels() const override { return channels; }
    int getDSPBlockLength() const override { return blockLength; }
    int getNumDSPBlocks() const override { return blocks; }
    unsigned int getInitFlags() const override { return initFlags; }
    bool hasMixerUnit() const override { return unit; }
    void flushForMix() override { log += "F"; }
    AUD_RESULT lockDSP() override
    {
        log += "D";
        return AUD_OK;
    }
    AUD_RESULT unlockDSP() override
    {
        log += "d";
        return AUD_OK;
    }
    void lockDSPGraph() override { log += "G"; }
    void unlockDSPGraph() override { log += "g"; }
    AUD_RESULT readMixerUnit(void* destination, unsigned int* length, int, int mixChannels, unsigned int tick) override
    {
        EXPECT_TRUE(inMix.load());
        reads++;
        ticks.push_back(tick);
        // The length comes in as the frames wanted and goes out as the frames reported: 256 wanted
        // with a chunk of 100 writes 100, or claims 200 when overclaim is set.
        const unsigned int n = *length < chunk ? *length : chunk;
        int16_t* out = static_cast<int16_t*>(destination);
        for (unsigned int i = 0; i < n; ++i) {
            // All channels of a frame carry the same number, so a lost or repeated frame shows as
            // a jump. The mask keeps samples non-negative, and the count restarts at 0 after
            // 32767.
            const unsigned int f = frame++;
            for (int c = 0; c < mixChannels; ++c)
                out[i * mixChannels + c] = static_cast<int16_t>(f & 0x7FFF);
        }
        *length = overclaim ? n + 100 : n;
        return AUD_OK;
    }
    void setInMix(bool on) override { inMix.store(on); }
    void addMixedSamples(unsigned int samples) override { mixed += samples; }
    TimeStamp* getMixerTimeStamp() override { return &stamp; }
};

template <class T> T* construct()
{
    return new (AUD_Calloc(sizeof(T))) T();
}

}  // namespace AUD_test

#endif
