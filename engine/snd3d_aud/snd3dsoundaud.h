#pragma once

#include "engine/snd3d/snd3dsound.h"

namespace AUD {
class SoundI;
}

// A sound file opened by the audio library: small files are decoded into
// memory once, larger ones are streamed.
class snd3dSoundAUD : public snd3dSound {
public:
    enum { MAX_SAMPLE_BYTES = 65535 };

    snd3dSoundAUD() : m_sound(nullptr), m_streamed(false) {}
    ~snd3dSoundAUD() override;

    int load(const char* path) override;
    void unload() override;

    AUD::SoundI* sound() const { return m_sound; }
    bool streamed() const { return m_streamed; }

private:
    void releaseSound();

    AUD::SoundI* m_sound;
    bool m_streamed;
};
