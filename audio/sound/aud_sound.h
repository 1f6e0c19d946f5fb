#ifndef AUD_SOUND_H
#define AUD_SOUND_H

// The public handle of a sound: the address of its object. Each entry point
// checks the handle; the queries refuse a sound whose open has not finished
// (it may still be opening, connecting or switching) with not-ready.

#include "audio/sound/aud_soundi.h"

namespace AUD {

class Sound {
public:
    Sound() = default;
    explicit Sound(SoundI* sound) : mSound(sound) { }

    SoundI* address() const { return mSound; }

    AUD_RESULT release();
    AUD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
    AUD_RESULT getLength(unsigned int* length, unsigned int unit);

private:
    SoundI* mSound = nullptr;

    // The object, once the open has finished: ready or setting a position.
    AUD_RESULT ready(SoundI** sound) const;
};

}  // namespace AUD

#endif
