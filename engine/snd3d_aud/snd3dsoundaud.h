#pragma once

#include "engine/snd3d/snd3dsound.h"

namespace AUD {
class SoundI;
}

// A sound file opened by the audio library: small files are decoded into
// memory once, larger ones are streamed. A path that names no file but an
// entry of a sound bank ("sounds/sfx.sbk/shoot") plays that entry, a sample
// of the bank (snd3dBankAUD).
class snd3dSoundAUD : public snd3dSound {
public:
    enum { MAX_SAMPLE_BYTES = 65535 };

    snd3dSoundAUD() : m_sound(nullptr), m_streamed(false), m_bank(-1) {}
    ~snd3dSoundAUD() override;

    int load(const char* path) override;
    void unload() override;

    AUD::SoundI* sound() const { return m_sound; }
    bool streamed() const { return m_streamed; }
    // Whether the sound is an entry of a bank.
    bool fromBank() const { return m_bank != -1; }

private:
    int loadBankEntry(const char* path, unsigned int mode);
    void releaseSound();

    AUD::SoundI* m_sound;
    bool m_streamed;
    int m_bank;  // the bank reference of an entry, -1 for a file of its own
};
