/*
 * Passes calls on a sound handle to the object behind it once SoundI::validate accepts the
 * address; queries go through ready, which also checks the open state.
 */
#include "audio/sound/aud_sound.h"

namespace AUD {

AUD_RESULT Sound::ready(SoundI** sound) const
{
    const AUD_RESULT result = SoundI::validate(mSound, sound);
    if (result != AUD_OK)
        return result;
    // Setting a position counts as open, so queries still work during a seek.
    const int state = (*sound)->openState();
    return state == AUD_OPENSTATE_READY || state == AUD_OPENSTATE_SETPOSITION ? AUD_OK : AUD_ERR_NOTREADY;
}

// Skips the ready check, so a sound that is still opening can be released too.
AUD_RESULT Sound::release()
{
    SoundI* sound = nullptr;
    const AUD_RESULT result = SoundI::validate(mSound, &sound);
    return result != AUD_OK ? result : sound->release(true);
}

AUD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SoundI* sound = nullptr;
    const AUD_RESULT result = ready(&sound);
    return result != AUD_OK ? result : sound->getDefaults(frequency, volume, pan, priority);
}

AUD_RESULT Sound::getLength(unsigned int* length, unsigned int unit)
{
    SoundI* sound = nullptr;
    const AUD_RESULT result = ready(&sound);
    return result != AUD_OK ? result : sound->getLength(length, unit);
}

}  // namespace AUD
