/*
 * Plays one engine sound on a library channel and keeps the two in step. play() takes a library
 * channel in the paused state, registers this object as its user data, pushes the stored settings
 * through the class's own setters and then applies the pause state. The setters store the value in
 * the base first and touch the library only while m_playing is set. The end of a sound arrives
 * through endCallback(), which finds the object by the user data and either replays or stops it;
 * stop() clears that link first.
 */
#include "engine/snd3d_aud/snd3dchannelaud.h"

#include <cstring>

#include "audio/sound/aud_sound.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "engine/platform/frametimer.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"
#include "engine/snd3d_aud/snd3dsoundaud.h"

namespace {

// Library volumes are scaled down to leave headroom in the mix.
const float kVolumeScale = 0.75f;

const unsigned int MODE_HEAD_RELATIVE = 0x40000;
const unsigned int MODE_WORLD_RELATIVE = 0x80000;

}  // namespace

snd3dChannelAUD::snd3dChannelAUD(int32_t soundHandle, int32_t group)
    : snd3dChannel(soundHandle, group), m_playing(false)
{
}

snd3dChannelAUD::~snd3dChannelAUD()
{
    // A loop must not replay from the stop's own end callback.
    m_loop = false;
    // In a destructor the call binds to this class's stop(), which cuts the library's pointer to
    // this object before the object is gone.
    stop();
}

AUD::SoundI* snd3dChannelAUD::librarySound() const
{
    snd3dSound* s = sound();
    return s ? static_cast<snd3dSoundAUD*>(s)->sound() : nullptr;
}

// Both outputs are zeroed first, so they are defined even when the sound is gone and the result is
// false.
bool snd3dChannelAUD::defaults(float* frequency, float* volume) const
{
    *frequency = 0.0f;
    *volume = 0.0f;
    AUD::SoundI* s = librarySound();
    return s && AUD::Sound(s).getDefaults(frequency, volume, nullptr, nullptr) == AUD_OK;
}

int snd3dChannelAUD::play()
{
    AUD::SoundI* s = librarySound();
    snd3dDriverAUD* driver = snd3dDriverAUD::current();
    if (!s || !driver)
        return 0;
    if (m_playing) {
        // The earlier library channel plays on (or is ending, for a loop):
        // it must not call back into this channel once it is deleted.
        m_channel.setCallback(nullptr);
        m_channel.setUserData(nullptr);
        m_playing = false;
    }
    // The channel starts paused, so nothing is heard before group, position, volume and pitch are
    // set; setPaused() at the end lets it run.
    int result = driver->system().playSound(-1, s, true, &m_channel);
    if (result != AUD_OK) {
        snd3dDriverAUD::check("AUD::System::playSound()", result);
        return 0;
    }
    // This has to be set before the setters below, which otherwise just store their value and
    // return without reaching the library.
    m_playing = true;
    static_cast<snd3dSoundAUD*>(sound())->playingOn(m_channel);
    // An id with no live group is not an error: the channel simply is not moved into one of the
    // driver's groups.
    if (snd3dDriverAUD::Group* g = driver->group(m_group)) {
        m_channel.setChannelGroup(g->group);
        // Music is not played in the room: only the game's sounds ring in it.
        if (strcmp(g->name, "music") == 0) {
            const AUD_REVERB_CHANNELPROPERTIES dry = {0, -10000, 0, 0};
            snd3dDriverAUD::check("AUD::Channel::setReverbProperties()", m_channel.setReverbProperties(&dry));
        }
    }
    const AUD_VECTOR zero = {0.0f, 0.0f, 0.0f};
    const AUD_VECTOR front = {0.0f, 0.0f, 1.0f};
    if (snd3dDriverAUD::check("AUD::Channel::setUserData()", m_channel.setUserData(this)) != AUD_OK ||
        snd3dDriverAUD::check("AUD::Channel::setCallback()", m_channel.setCallback(endCallback)) != AUD_OK ||
        snd3dDriverAUD::check("AUD::Channel::set3DAttributes()", m_channel.set3DAttributes(&zero, &zero)) != AUD_OK ||
        snd3dDriverAUD::check("AUD::Channel::set3DConeOrientation()", m_channel.set3DConeOrientation(&front)) != AUD_OK)
        return 0;  // stays paused until stopped or deleted

    // A step of zero seconds places the channel at its attached matrix with no velocity, so a jump
    // since the last play causes no Doppler shift.
    update(0.0f);
    setFrequency(m_frequencyFactor);
    setVolume(m_volume, 0.0f);
    set3DMinMaxDistance(m_minDistance, m_maxDistance);
    set3DConeSettings(m_coneInsideAngle, m_coneOutsideAngle, m_coneOutsideVolume);
    setPriority(m_priority);
    setHeadRelative(m_headRelative);
    setPaused(m_paused);  // starts the sound unless it should wait
    return 1;
}

int snd3dChannelAUD::stop()
{
    if (!m_playing || !librarySound() || !snd3dDriverAUD::current())
        return 0;
    // Forget the handle first: the stop issues the end callback at once.
    AUD::Channel channel = m_channel;
    m_playing = false;
    m_channel = AUD::Channel();
    channel.setUserData(nullptr);
    channel.stop();
    return 1;
}

int snd3dChannelAUD::update(float seconds)
{
    // Read before the base class moves the fade on, so that a step which ends the fade and clears
    // the rate still sends its final volume to the library.
    const bool fading = m_fadeRate != 0.0f;
    snd3dChannel::update(seconds);
    float frequency = 0.0f;
    float volume = 0.0f;
    const bool live = m_playing && defaults(&frequency, &volume);
    // The sound's own default volume is the base: with a default of 1.0 and m_volume at 0.5 the
    // library gets 1.0 * 0.5 * 0.75 = 0.375.
    if (fading && live)
        snd3dDriverAUD::check("AUD::Channel::setVolume()", m_channel.setVolume(volume * m_volume * kVolumeScale));

    if (m_attachedMatrix) {
        const float* m = m_attachedMatrix;
        const AUD_VECTOR position = {m[12], m[13], m[14]};
        if (m_playing) {
            AUD_VECTOR velocity = {0.0f, 0.0f, 0.0f};
            // Velocity is in units per second: a move of 0.5 within a step of 0.02 seconds gives
            // 25. A zero step would divide by zero and leaves it at rest.
            if (seconds != 0.0f) {
                velocity.x = (position.x - m_lastPosition[0]) / seconds;
                velocity.y = (position.y - m_lastPosition[1]) / seconds;
                velocity.z = (position.z - m_lastPosition[2]) / seconds;
            }
            AUD_VECTOR orientation = {m[8], m[9], m[10]};
            if (m[15] != 1.0f && m[15] != 0.0f) {
                orientation.x /= m[15];
                orientation.y /= m[15];
                orientation.z /= m[15];
            }
            snd3dDriverAUD::check("AUD::Channel::set3DAttributes()", m_channel.set3DAttributes(&position, &velocity));
            snd3dDriverAUD::check("AUD::Channel::set3DConeOrientation()", m_channel.set3DConeOrientation(&orientation));
        }
        // The position is followed while nothing plays as well, so a later step measures its
        // velocity from the latest place.
        m_lastPosition[0] = position.x;
        m_lastPosition[1] = position.y;
        m_lastPosition[2] = position.z;
    }

    if (live && seconds != 0.0f) {
        // A channel stepped with the frame time plays at its normal pitch
        // times the clock's scale.
        const float frameSeconds = frameTimer().deltaSeconds();
        // For example, a step of 0.008 seconds in a frame of 0.016 gives 0.5, which halves the
        // pitch. A frame time of zero falls back to normal speed.
        const float speed = frameSeconds > 0.0f ? seconds / frameSeconds : 1.0f;
        const int result = m_channel.setFrequency(frequency * m_frequencyFactor * speed * frameTimer().timeScale());
        // The library gave the channel to a louder sound: this one has ended.
        if (result == AUD_ERR_CHANNEL_STOLEN || result == AUD_ERR_INVALID_HANDLE)
            m_playing = false;
        else
            snd3dDriverAUD::check("AUD::Channel::setFrequency()", result);
    }
    return 1;
}

float snd3dChannelAUD::getLength()
{
    AUD::SoundI* s = librarySound();
    unsigned int milliseconds = 0;
    // The length is the time heard, not the time stored: 2000 ms at a factor of 2 last 1 second. A
    // factor of zero would divide by zero and yields 0.
    if (!s || AUD::Sound(s).getLength(&milliseconds, 1) != AUD_OK || m_frequencyFactor == 0.0f)
        return 0.0f;
    return static_cast<float>(milliseconds) / (m_frequencyFactor * 1000.0f);
}

int snd3dChannelAUD::setFrequency(float factor)
{
    snd3dChannel::setFrequency(factor);
    if (!m_playing)
        return 1;
    float frequency = 0.0f;
    float volume = 0.0f;
    if (!defaults(&frequency, &volume))
        return 0;
    return snd3dDriverAUD::check("AUD::Channel::setFrequency()", m_channel.setFrequency(frequency * factor)) == AUD_OK;
}

int snd3dChannelAUD::setVolume(float volume, float fadeSeconds)
{
    snd3dChannel::setVolume(volume, fadeSeconds);
    if (!m_playing)
        return 1;
    float frequency = 0.0f;
    float level = 0.0f;
    if (!defaults(&frequency, &level))
        return 0;
    // The level comes from m_volume rather than from the argument, so the library gets whatever
    // the base holds now, and update() carries a fade on from there.
    return snd3dDriverAUD::check("AUD::Channel::setVolume()", m_channel.setVolume(level * m_volume * kVolumeScale)) ==
        AUD_OK;
}

int snd3dChannelAUD::set3DMinMaxDistance(float minimum, float maximum)
{
    snd3dChannel::set3DMinMaxDistance(minimum, maximum);
    if (!m_playing)
        return 1;
    if (!librarySound())
        return 0;
    return snd3dDriverAUD::check(
               "AUD::Channel::set3DMinMaxDistance()", m_channel.set3DMinMaxDistance(minimum, maximum)) == AUD_OK;
}

int snd3dChannelAUD::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    snd3dChannel::set3DConeSettings(insideAngle, outsideAngle, outsideVolume);
    if (!m_playing)
        return 1;
    if (!librarySound())
        return 0;
    return m_channel.set3DConeSettings(insideAngle, outsideAngle, outsideVolume) == AUD_OK;
}

int snd3dChannelAUD::setPaused(bool on)
{
    snd3dChannel::setPaused(on);
    if (!m_playing)
        return 1;
    if (!librarySound())
        return 0;
    return m_channel.setPaused(on) == AUD_OK;
}

int snd3dChannelAUD::setHeadRelative(bool on)
{
    snd3dChannel::setHeadRelative(on);
    if (!m_playing)
        return 1;
    if (!librarySound())
        return 0;
    unsigned int mode = 0;
    // The other mode bits are read back and kept. Both relative bits are cleared before one is
    // set, so that the two are never on together.
    m_channel.getMode(&mode);
    mode &= ~(MODE_HEAD_RELATIVE | MODE_WORLD_RELATIVE);
    mode |= on ? MODE_HEAD_RELATIVE : MODE_WORLD_RELATIVE;
    return snd3dDriverAUD::check("AUD::Channel::setMode()", m_channel.setMode(mode)) == AUD_OK;
}

int snd3dChannelAUD::setPriority(int32_t priority)
{
    snd3dChannel::setPriority(priority);
    if (!m_playing)
        return 1;
    if (!librarySound())
        return 0;
    // The value passed on is the one the base stored, not the argument.
    return snd3dDriverAUD::check("AUD::Channel::setPriority()", m_channel.setPriority(m_priority)) == AUD_OK;
}

int snd3dChannelAUD::isFinished()
{
    // A channel that was never played or has been stopped counts as finished, which is what lets
    // an owner waiting for the end delete it.
    if (!m_playing)
        return 1;
    void* user = nullptr;
    m_channel.getUserData(&user);
    // Ended, or the library gave the channel to another sound.
    return user != this;
}

int snd3dChannelAUD::endCallback(unsigned int channel, int type, int argument1, int argument2)
{
    (void)argument1;
    (void)argument2;
    if (type != 0)
        return AUD_OK;
    if (!channel)
        return AUD_ERR_INVALID_PARAM;
    void* user = nullptr;
    AUD::Channel(channel).getUserData(&user);
    snd3dChannelAUD* self = static_cast<snd3dChannelAUD*>(user);
    // Only the channel's current play counts: a stop already forgot it.
    if (!self || !self->m_playing || self->m_channel.handle() != channel)
        return AUD_OK;
    // play() sees m_playing still set and detaches the ending library channel before it takes a
    // new one. stop() drops the handle, after which isFinished() reports 1.
    if (self->m_loop)
        self->play();
    else
        self->stop();
    return AUD_OK;
}
