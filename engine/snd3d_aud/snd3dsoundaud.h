#pragma once

#include "audio/channels/aud_channel.h"
#include "engine/snd3d/snd3dsound.h"
#include "engine/snd3d_aud/snd3dbankaud.h"

namespace AUD {
class SoundI;
}

// A sound file opened by the audio library: small files are decoded into
// memory once, larger ones are streamed. A path that names no file but an
// entry of a sound bank ("sounds/sfx.sbk/shoot") plays that entry: a sample
// of the bank, or a stream over the bank when it is as long as a file that
// would be streamed (snd3dBankAUD).
class snd3dSoundAUD : public snd3dSound {
public:
    enum { MAX_SAMPLE_BYTES = snd3dBankAUD::MAX_SAMPLE_BYTES };

    snd3dSoundAUD() : m_sound(nullptr), m_bankStream(nullptr), m_streamed(false), m_bank(-1), m_single(false) { }
    ~snd3dSoundAUD() override;

    int load(const char* path) override;
    void unload() override;

    AUD::SoundI* sound() const { return m_sound; }
    bool streamed() const { return m_streamed; }
    // Whether the sound is an entry of a bank.
    bool fromBank() const { return m_bank != -1; }
    // A long sound plays on one channel at a time, as a streamed file does:
    // a bank entry as long as a streamed file stops its earlier channel
    // when it starts again, so re-started loops do not pile up.
    bool singleChannel() const { return m_single; }
    void playingOn(const AUD::Channel& channel);

private:
    int loadBankEntry(const char* path, unsigned int mode);
    void releaseSound();

    AUD::SoundI* m_sound;
    AUD::SoundI* m_bankStream;  // a long entry's own stream over its bank
    bool m_streamed;
    int m_bank;  // the bank reference of an entry, -1 for a file of its own
    bool m_single;
    AUD::Channel m_lastChannel;
};
