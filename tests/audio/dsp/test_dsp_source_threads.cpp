/*
 * Steers a wavetable and an input resampler from the test's own thread while a second thread mixes
 * a fixed 300 blocks of 256 frames. Both units are linked under the sound card, so they sit in the
 * graph that mixBlock pulls. The mixer raises the counter mixed after each block, and the steering
 * loop runs until that counter reaches the total.
 */
#include "audio/dsp/aud_dspresampler.h"
#include "audio/dsp/aud_dspwavetable.h"
#include "dsp_source_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace AUD;

class SourceThreads : public DSPSystemTest { };

// The voice's thread steers a wavetable and an input resampler while the
// mixer plays them; run under the thread sanitizer as well.
TEST_F(SourceThreads, OwnerSteersSourceUnitsWhileTheMixerPlays)
{
    TestSound sound(AUD_SOUND_FORMAT_PCM16, 2, testSignalFrames(3000, 2));
    DSPVoiceLoop voice;
    voice.mMode = DSPVoiceLoop::MODE_LOOP_NORMAL;
    voice.mLoopStart = 100;
    voice.mLoopLength = 2000;
    voice.mLoopCount = -1;
    AUD_DSP_DESCRIPTION_EX d;
    DSPWaveTable::describe(&d, soundCard());
    DSPI* unit = nullptr;
    ASSERT_EQ(system.createDSP(&d, &unit), AUD_OK);
    DSPWaveTable* wavetable = static_cast<DSPWaveTable*>(unit);
    link(soundCard(), wavetable, true);
    wavetable->setVoice(&voice);
    wavetable->setSound(&sound);
    wavetable->setFrequency(30000.0f);
    wavetable->setFinished(false, false);
    wavetable->setFlag(DSP_FLAG_ACTIVE);

    Signal signal = stereoRamp(0.1f, -0.1f, 0.00001f);
    DSPInputResampler::describe(&d);
    unit = nullptr;
    ASSERT_EQ(system.createDSP(&d, &unit), AUD_OK);
    DSPInputResampler* resampler = static_cast<DSPInputResampler*>(unit);
    link(soundCard(), resampler, true);
    link(resampler, makeGenerator("gen", 2, &signal), true);
    resampler->setFrequency(60000.0f);
    resampler->setFinished(false, false);
    resampler->setFlag(DSP_FLAG_ACTIVE);

    const int kBlocks = 300;
    std::atomic<int> mixed {0};
    std::thread mixer([&] {
        std::vector<float> out(2 * 256);
        for (int i = 0; i < kBlocks; ++i) {
            unsigned int length = 256;
            // EXPECT rather than ASSERT: a failing ASSERT would return from the lambda, mixed
            // would stay below kBlocks and the steering loop would not end.
            EXPECT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
            system.addMixedSamples(length);
            mixed.fetch_add(1);
        }
    });
    bool finished = false;
    for (int i = 0; mixed.load() < kBlocks; ++i) {
        // The divisors here and below share no common factor, so the settings drift through their
        // combinations instead of changing in step. At i = 0 every special value applies at once,
        // at i = 1 none does.
        wavetable->setFrequency(i % 3 ? 30000.0f : -20000.0f);
        voice.mLoopCount = i % 5 ? -1 : 3;
        voice.mMode = i % 7 ? DSPVoiceLoop::MODE_LOOP_NORMAL : DSPVoiceLoop::MODE_LOOP_BIDI;
        if (i % 11 == 0)
            wavetable->setPosition(static_cast<unsigned int>(i % 3000), false);
        // The stop time lies 100 samples past the mixed count, less than one block; the other
        // passes write 0.
        wavetable->getPlayTimes().mStopTime = i % 13 == 0 ? system.getMixedSamples() + 100 : 0;
        wavetable->setFinished(false, false);
        wavetable->getFinished(&finished);
        resampler->setFrequency(i % 2 ? 60000.0f : 24000.0f);
        if (i % 17 == 0)
            resampler->setPosition(0, false);
        resampler->getFinished(&finished);
        (void)wavetable->getPosition();
        (void)resampler->getSourcePosition();
    }
    mixer.join();
    EXPECT_EQ(mixed.load(), kBlocks);
    // The generator is linked only behind the resampler, so a call shows that the mixer pulled
    // through it.
    EXPECT_GT(signal.calls, 0);
}

}  // namespace
