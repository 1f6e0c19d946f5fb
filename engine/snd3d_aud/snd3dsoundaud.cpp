#include "engine/snd3d_aud/snd3dsoundaud.h"

#include "audio/sound/aud_soundi.h"
#include "engine/platform/file.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"

snd3dSoundAUD::~snd3dSoundAUD()
{
    releaseSound();
}

int snd3dSoundAUD::load(const char* path)
{
    snd3dDriverAUD* driver = snd3dDriverAUD::current();
    if (!driver || !path)
        return 0;
    File* file = File::open(path, "rb", 0);
    if (!file)
        return 0;
    const long size = File::size(file);
    File::close(file);

    releaseSound();
    unsigned int mode = driver->hardware3D() ? 0x30 : 0x50;
    const char* call = "AUD::System::createSound()";
    if (size > MAX_SAMPLE_BYTES) {
        // Long music is streamed rather than held in memory.
        m_streamed = true;
        mode |= 0x80;
        call = "AUD::System::createStream()";
    } else {
        mode |= 0x100;
    }
    const int result = driver->system().createSound(path, mode, nullptr, &m_sound);
    if (result != AUD_OK) {
        snd3dDriverAUD::check(call, result);
        m_sound = nullptr;
        m_streamed = false;
        return 0;
    }
    return 1;
}

void snd3dSoundAUD::unload()
{
    releaseSound();
}

void snd3dSoundAUD::releaseSound()
{
    // Sounds die with their system: a released system took this one along.
    if (m_sound && snd3dDriverAUD::current())
        snd3dDriverAUD::check("AUD::Sound::release()", m_sound->release());
    m_sound = nullptr;
    m_streamed = false;
}
