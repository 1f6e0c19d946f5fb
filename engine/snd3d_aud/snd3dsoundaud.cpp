/*
 * Loads a sound either from its own file or, when no such file opens, from a bank entry, and gives
 * it back in the way that matches its origin. The bank reference tells the two apart: -1 means the
 * sound object belongs to this instance, anything else means the bank holds it. Loading, unloading
 * and destruction all pass through one release routine.
 */
#include "engine/snd3d_aud/snd3dsoundaud.h"

#include <cstring>

#include "audio/sound/aud_sound.h"
#include "audio/sound/aud_soundi.h"
#include "engine/platform/file.h"
#include "engine/snd3d_aud/snd3dbankaud.h"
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
    releaseSound();
    unsigned int mode = driver->hardware3D() ? 0x30 : 0x50;
    // Opened only to learn whether the file exists and how long it is; the library gets the path
    // and opens it itself.
    File* file = File::open(path, "rb", 0);
    if (!file)
        return loadBankEntry(path, mode);
    const long size = File::size(file);
    File::close(file);

    const char* call = "AUD::System::createSound()";
    // A file of exactly MAX_SAMPLE_BYTES is still a sample.
    if (size > MAX_SAMPLE_BYTES) {
        // Long music is streamed rather than held in memory.
        m_streamed = true;
        mode |= AUD::SOUND_CREATESTREAM;
        call = "AUD::System::createStream()";
    } else {
        mode |= AUD::SOUND_CREATESAMPLE;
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

int snd3dSoundAUD::loadBankEntry(const char* path, unsigned int mode)
{
    // Splits at the last slash: "sounds/sfx.sbk/shoot" gives bank "sounds/sfx.sbk" and entry
    // "shoot". The length test leaves room for the terminating zero.
    const char* slash = strrchr(path, '/');
    if (!slash || !slash[1] || slash - path >= File::PATH_SIZE)
        return 0;
    char bankPath[File::PATH_SIZE];
    memcpy(bankPath, path, static_cast<size_t>(slash - path));
    bankPath[slash - path] = '\0';
    m_bank = snd3dBankAUD::acquire(bankPath, slash + 1, mode, &m_sound, &m_bankStream);
    if (m_bank == -1)
        return 0;
    m_streamed = m_single = m_bankStream != nullptr;
    return 1;
}

void snd3dSoundAUD::playingOn(const AUD::Channel& channel)
{
    if (!m_single)
        return;
    // A handle that has ended is refused, so stopping it is harmless.
    if (m_lastChannel.handle() != 0 && m_lastChannel.handle() != channel.handle())
        m_lastChannel.stop();
    m_lastChannel = channel;
}

void snd3dSoundAUD::unload()
{
    releaseSound();
}

void snd3dSoundAUD::releaseSound()
{
    // The stream goes before the bank reference because it plays over the bank's data. The
    // reference is dropped even when no driver is running.
    if (m_bank != -1) {
        // The bank owns its entries' samples; a long entry's stream is ours.
        if (m_bankStream && snd3dDriverAUD::current())
            snd3dDriverAUD::check("AUD::Sound::release()", AUD::Sound(m_bankStream).release());
        m_bankStream = nullptr;
        snd3dBankAUD::release(m_bank);
        m_bank = -1;
    } else if (m_sound && snd3dDriverAUD::current()) {
        // Sounds die with their system: a released system took this one along.
        snd3dDriverAUD::check("AUD::Sound::release()", m_sound->release());
    }
    // Clearing everything makes a repeated call harmless, as when the destructor follows unload().
    m_sound = nullptr;
    m_streamed = false;
    m_single = false;
    m_lastChannel = AUD::Channel();
}
