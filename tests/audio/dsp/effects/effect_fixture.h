#ifndef TESTS_AUDIO_DSP_EFFECTS_EFFECT_FIXTURE_H
#define TESTS_AUDIO_DSP_EFFECTS_EFFECT_FIXTURE_H

// A system mixing into a recorder, a looping test tone to play through it,
// and level measures of what came out.

#include "audio/channels/aud_channeli.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/sound/aud_soundi.h"
#include "tests/audio/system/system_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

class EffectSystem : public ::testing::Test {
protected:
    AUD::System handle;
    TestRecorder recorder;
    std::vector<AUD::SoundI*> sounds;

    void SetUp() override
    {
        ASSERT_EQ(AUD::System_Create(&handle), AUD_OK);
        recorder.init(handle);
    }
    void TearDown() override
    {
        for (AUD::SoundI* sound : sounds)
            sound->release();
        EXPECT_EQ(handle.release(), AUD_OK);
    }

    AUD::SystemI* system() { return handle.address(); }

    AUD::DSPI* makeUnit(int type)
    {
        AUD::DSPI* unit = nullptr;
        EXPECT_EQ(system()->createDSPByType(type, &unit), AUD_OK);
        return unit;
    }

    // A parameter's default after creation, and the value kept for `set`.
    struct ParameterCase {
        int type;
        int index;
        float preset;
        float set;
        float expected;
    };
    void checkParameters(std::initializer_list<ParameterCase> cases)
    {
        for (const ParameterCase& c : cases) {
            AUD::DSPI* unit = makeUnit(c.type);
            ASSERT_NE(unit, nullptr);
            float value = 0.0f;
            char text[32] = {};
            ASSERT_EQ(unit->getParameter(c.index, &value, text, sizeof(text)), AUD_OK);
            EXPECT_FLOAT_EQ(value, c.preset) << "default of " << c.type << "/" << c.index;
            ASSERT_EQ(unit->setParameter(c.index, c.set), AUD_OK);
            ASSERT_EQ(unit->getParameter(c.index, &value, text, sizeof(text)), AUD_OK);
            EXPECT_FLOAT_EQ(value, c.expected) << c.type << "/" << c.index << " set " << c.set;
        }
    }

    // One second of a looping mono tone (whole cycles, so the loop is seamless).
    AUD::SoundI* loopingSound(const std::function<double(double)>& wave, double amplitude = 16000.0)
    {
        std::vector<short> samples(TestRecorder::RATE);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(std::lround(amplitude * wave(static_cast<double>(i) / TestRecorder::RATE)));
        std::vector<char> image = testWavImage(samples, TestRecorder::RATE);
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        info.length = static_cast<unsigned int>(image.size());
        AUD::SoundI* sound = nullptr;
        EXPECT_EQ(
            handle.createSound(image.data(), 0x800 | AUD::SOUND_LOOP_NORMAL | AUD::SOUND_CREATESAMPLE, &info, &sound),
            AUD_OK);
        if (sound)
            sounds.push_back(sound);
        return sound;
    }
    AUD::SoundI* tone(double hz, double amplitude = 16000.0)
    {
        return loopingSound([hz](double t) { return std::sin(2.0 * M_PI * hz * t); }, amplitude);
    }

    // Plays the sound with the unit (if any) on its channel for `seconds`,
    // and returns the left channel of the last `keep` seconds as floats.
    std::vector<float> play(AUD::SoundI* sound, AUD::DSPI* unit, double seconds = 0.5, double keep = 0.25)
    {
        AUD::Channel channel;
        EXPECT_EQ(handle.playSound(-1, sound, true, &channel), AUD_OK);
        AUD::ChannelI* playing = nullptr;
        EXPECT_EQ(AUD::ChannelI::validate(channel.handle(), &playing), AUD_OK);
        if (unit) {
            EXPECT_EQ(playing->addDSP(unit, nullptr), AUD_OK);
        }
        EXPECT_EQ(playing->setPaused(false), AUD_OK);
        const size_t start = recorder.frames.size() / 2;
        recorder.mixFor(handle, recorder.seconds() + seconds);
        playing->stop();
        const size_t end = recorder.frames.size() / 2;
        const size_t from = end - static_cast<size_t>(keep * TestRecorder::RATE);
        std::vector<float> left;
        for (size_t i = std::max(from, start); i < end; ++i)
            left.push_back(recorder.frames[i * 2] / 32768.0f);
        return left;
    }

    static double rms(const std::vector<float>& x)
    {
        double sum = 0.0;
        for (float v : x)
            sum += static_cast<double>(v) * v;
        return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
    }
    static double peak(const std::vector<float>& x)
    {
        double p = 0.0;
        for (float v : x)
            p = std::max(p, std::fabs(static_cast<double>(v)));
        return p;
    }
    // The samples from the first one that is not silent.
    static std::vector<float> fromOnset(const std::vector<float>& x)
    {
        size_t i = 0;
        while (i < x.size() && std::fabs(x[i]) < 0.01f)
            ++i;
        return std::vector<float>(x.begin() + static_cast<long>(i), x.end());
    }
    // Amplitude of one frequency in a signal (single-bin DFT).
    static double amplitudeAt(const std::vector<float>& x, double hz, double rate = TestRecorder::RATE)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
            re += x[i] * std::cos(phase);
            im -= x[i] * std::sin(phase);
        }
        return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
    }
    static std::vector<float> sine(double hz, double amplitude, size_t frames, double rate = TestRecorder::RATE)
    {
        std::vector<float> x(frames);
        for (size_t i = 0; i < frames; ++i)
            x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        return x;
    }
    // Runs a block straight through the unit's read callback.
    static std::vector<float> run(AUD::DSPI* unit, const std::vector<float>& in, int channels)
    {
        std::vector<float> out(in.size());
        const unsigned int frames = static_cast<unsigned int>(in.size() / static_cast<size_t>(channels));
        EXPECT_EQ(unit->getDescription().read(
                      unit->getState(), const_cast<float*>(in.data()), out.data(), frames, channels, channels),
            AUD_OK);
        return out;
    }
    static double dB(double ratio) { return 20.0 * std::log10(ratio); }

    // Gain in dB the unit gives a tone, against the same tone played dry.
    // A quiet tone leaves room for boosts below full scale.
    double gainAt(double hz, AUD::DSPI* unit, double amplitude = 16000.0)
    {
        AUD::SoundI* sound = tone(hz, amplitude);
        const double dry = rms(play(sound, nullptr));
        const double wet = rms(play(sound, unit));
        EXPECT_GT(dry, amplitude / 32768.0 / 4.0) << "the dry tone reaches the output";
        return dB(wet / dry);
    }
};

#endif
