#pragma once

#include "audio/channels/aud_channel.h"
#include "engine/snd3d/snd3dchannel.h"

namespace AUD {
class SoundI;
}

// One sound on an audio-library channel. Every setting lives in the base and
// is handed to the library channel when it plays, so a channel can be set up
// first and replayed any number of times; a loop replays when the library
// reports the end.
class snd3dChannelAUD : public snd3dChannel {
public:
    snd3dChannelAUD(int32_t soundHandle, int32_t group);
    ~snd3dChannelAUD() override;

    int play() override;
    int stop() override;
    int update(float seconds) override;
    float getLength() override;
    int setFrequency(float factor) override;
    int setVolume(float volume, float fadeSeconds) override;
    int set3DMinMaxDistance(float minimum, float maximum) override;
    int set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) override;
    int setPaused(bool on) override;
    int setHeadRelative(bool on) override;
    int setPriority(int32_t priority) override;
    int isFinished() override;

    bool playing() const { return m_playing; }
    AUD::Channel& channel() { return m_channel; }

    // The library's end callback.
    static int endCallback(unsigned int channel, int type, int argument1, int argument2);

private:
    AUD::SoundI* librarySound() const;
    // The library channel when there is one; null without.
    bool defaults(float* frequency, float* volume) const;

    AUD::Channel m_channel;
    bool m_playing;  // m_channel holds a library channel
};
