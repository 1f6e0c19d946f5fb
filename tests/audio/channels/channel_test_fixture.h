#ifndef TESTS_AUDIO_CHANNELS_CHANNEL_TEST_FIXTURE_H
#define TESTS_AUDIO_CHANNELS_CHANNEL_TEST_FIXTURE_H

#include "audio/channels/aud_channelreal.h"
#include "audio/channels/aud_channelsystem.h"
#include "audio/dsp/aud_dspsound.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// A system with level matrices and reverb records of its own, so the
// voices' calls into them can be seen.
class TestChannelSystem : public AUD::ChannelSystem {
public:
    ~TestChannelSystem() override
    {
        // The matrices are owned here, so a pointer handed to a parent stays valid until the
        // system goes, and the parent must not free it.
        for (float* m : mMatrices)
            delete[] m;
    }

    AUD_RESULT allocSpeakerLevels(float** matrix) override
    {
        // With the switch off the base class answers, which lets a test see the failure of a
        // system without matrices.
        if (!mHasLevelPool)
            return AUD::ChannelSystem::allocSpeakerLevels(matrix);
        // One row for each output speaker and one column for each input channel, zeroed by the
        // trailing parentheses: 2 x 6 = 12 floats with the default settings.
        mMatrices.push_back(new float[static_cast<size_t>(getNumOutputSpeakers()) * getMaxInputChannels()]());
        *matrix = mMatrices.back();
        return AUD_OK;
    }
    AUD_RESULT setReverbChannelProperties(
        int instance, int channel, const AUD_REVERB_CHANNELPROPERTIES* properties) override
    {
        // A refused record is not stored, so a test can tell which instances were reached.
        if (instance == mFailingInstance)
            return AUD_ERR_REVERB_INSTANCE;
        mReverb[{instance, channel}] = *properties;
        return AUD_OK;
    }
    AUD_RESULT getReverbChannelProperties(int instance, int channel, AUD_REVERB_CHANNELPROPERTIES* properties) override
    {
        // Looks up without inserting. An unknown pair is an error and leaves the caller's struct
        // as it was.
        auto found = mReverb.find({instance, channel});
        if (found == mReverb.end())
            return AUD_ERR_REVERB_INSTANCE;
        *properties = found->second;
        return AUD_OK;
    }
    void clearReverbChannelConnections(int channel) override { mCleared.push_back(channel); }

    bool mHasLevelPool = true;
    // Matches none of the instances the tests use, so nothing fails until a test sets it.
    int mFailingInstance = -1;
    std::vector<float*> mMatrices;
    std::map<std::pair<int, int>, AUD_REVERB_CHANNELPROPERTIES> mReverb;
    std::vector<int> mCleared;
};

// A sound as a voice sees it, with an optional sentence of sub-sounds.
class FakeSound : public AUD::DSPSound {
public:
    FakeSound(int format, int channels, unsigned int length, float frequency)
        : mFormat(format), mChannels(channels), mLength(length), mFrequency(frequency)
    {
    }
    int pcmFormat() const override { return mFormat; }
    int pcmChannels() const override { return mChannels; }
    unsigned int pcmLength() const override { return mLength; }
    unsigned int pcmMode() const override { return mMode; }
    float pcmFrequency() const override { return mFrequency; }
    const void* pcmData() const override { return nullptr; }
    unsigned int pcmChannelMask() const override { return mMask; }
    // Zero stands for no separate owner, and the sound's own channel count is used.
    int ownerChannels() const override { return mOwnerChannels ? mOwnerChannels : mChannels; }
    int sentenceCount() const override { return static_cast<int>(mSentence.size()); }
    const AUD::DSPSentenceEntry* sentenceEntries() const override { return mSentence.data(); }
    const AUD::DSPSound* subSound(int index) const override
    {
        // A sentence may name an index beyond the list; null then plays the part of a missing
        // sub-sound.
        return index >= 0 && index < static_cast<int>(mSubSounds.size()) ? mSubSounds[index] : nullptr;
    }
    bool isStreamSound() const override { return mStream; }
    AUD_RESULT stopStreamVoice() override
    {
        ++mStreamStops;
        return AUD_OK;
    }

    int mFormat;
    int mChannels;
    unsigned int mLength;
    float mFrequency;
    unsigned int mMode = 0;
    unsigned int mMask = 0;
    int mOwnerChannels = 0;
    bool mStream = false;
    int mStreamStops = 0;
    std::vector<AUD::DSPSentenceEntry> mSentence;
    std::vector<const AUD::DSPSound*> mSubSounds;
};

// A voice that records what the base sends to its volume and pan slots.
class RecordingVoice : public AUD::ChannelReal {
public:
    AUD_RESULT setVolume(float volume) override
    {
        // The base is not called, so the field holds exactly what was sent last.
        mVolume = volume;
        return AUD_OK;
    }
    AUD_RESULT setPan(float leftRight, float frontBack) override
    {
        mLeftRight = leftRight;
        mFrontBack = frontBack;
        return AUD_OK;
    }
    AUD_RESULT close() override
    {
        // Counts first and then still runs the base close, so the voice is really closed.
        ++mCloses;
        return AUD::ChannelReal::close();
    }

    // Start values that the tested mixes do not produce, so a slot that was not called can be
    // recognised.
    float mVolume = -1.0f;
    float mLeftRight = -9.0f;
    float mFrontBack = -9.0f;
    int mCloses = 0;
};

class ChannelTest : public ::testing::Test {
protected:
    // settings() is virtual, so a derived fixture can change the values before the DSP starts.
    void SetUp() override { ASSERT_EQ(system.initDSP(settings()), AUD_OK); }
    void TearDown() override { system.closeDSP(); }

    virtual AUD::DSPSettings settings() const
    {
        AUD::DSPSettings s;
        s.blockLength = 256;
        s.outputChannels = 2;
        // Also the row width of the level matrix: speaker 1, input 0 sits at index 6.
        s.maxInputChannels = 6;
        s.speakerMode = 2;
        s.outputFormat = AUD_SOUND_FORMAT_PCMFLOAT;
        return s;
    }

    TestChannelSystem system;
};

#endif
