/*
 * Holds the settings of one sound channel and runs its volume fade, leaving playback to the
 * subclass. The constructor looks its sound up in the running factory and notes that factory's
 * serial. The serial is compared again before the sound is handed out or its reference returned,
 * because a later factory may use the same handle for something else. setVolume sets the fade's
 * target and rate, and update moves the volume until it arrives.
 */
#include "engine/snd3d/snd3dchannel.h"

#include <cmath>

#include "engine/snd3d/snd3dsoundfactory.h"
#include "engine/snd3d/snd3dsubsystem.h"

namespace {

// Frame steps that add up to a fade's time can miss its target by a few
// rounding steps; a fade that close has arrived.
const float kFadeArrival = 1.0e-5f;

float clampVolume(float volume)
{
    if (!(volume > 0.0f))  // also NaN
        return 0.0f;
    return volume > 1.0f ? 1.0f : volume;
}

}  // namespace

snd3dChannel::snd3dChannel(int32_t soundHandle, int32_t group)
    : m_group(group),
      m_soundHandle(soundHandle),
      m_sound(nullptr),
      m_paused(false),
      m_loop(false),
      m_headRelative(false),
      m_priority(PRIORITY_DEFAULT),
      m_frequencyFactor(1.0f),
      m_volume(1.0f),
      m_targetVolume(1.0f),
      m_fadeRate(0.0f),
      m_minDistance(10.0f),
      m_maxDistance(10000.0f),
      m_attachedMatrix(nullptr),
      m_lastPosition {0.0f, 0.0f, 0.0f},
      m_coneInsideAngle(360.0f),
      m_coneOutsideAngle(360.0f),
      m_coneOutsideVolume(1.0f),
      m_factorySerial(0)
{
    snd3dSoundFactory* factory = snd3dSubsystem::soundFactory();
    if (!factory)
        return;
    // Factory serials start at 1, so the initial 0 marks a channel made without a factory.
    m_factorySerial = factory->serial();
    // This only looks the sound up; the reference that the destructor returns was taken by
    // snd3dSubsystem::createChannel.
    if (soundHandle != -1)
        m_sound = factory->get(soundHandle);
}

snd3dChannel::~snd3dChannel()
{
    snd3dSoundFactory* factory = snd3dSubsystem::soundFactory();
    // A factory made after ours never gave us this handle.
    if (factory && factory->serial() == m_factorySerial)
        factory->release(m_soundHandle);
    m_group = -1;
    m_soundHandle = -1;
    m_sound = nullptr;
    m_factorySerial = 0;
}

snd3dSound* snd3dChannel::sound() const
{
    if (!m_sound)
        return nullptr;
    // m_sound is not cleared when its factory goes, so the serial is checked on each call before
    // the pointer is given out.
    snd3dSoundFactory* factory = snd3dSubsystem::soundFactory();
    return (factory && factory->serial() == m_factorySerial) ? m_sound : nullptr;
}

int snd3dChannel::update(float seconds)
{
    // A rate of zero means no fade is running; the negated test also turns away a NaN time step.
    if (m_fadeRate == 0.0f || !(seconds > 0.0f))
        return 1;
    m_volume += seconds * m_fadeRate;
    const float left = m_targetVolume - m_volume;
    // The sign of the rate tells which side the target is approached from, so a step that
    // overshoots also lands on it. From 0 to 1 at rate 0.5, a step of 3 seconds gives 1.5, leaves
    // -0.5, and is set to 1.
    if ((m_fadeRate > 0.0f && left <= kFadeArrival) || (m_fadeRate < 0.0f && left >= -kFadeArrival)) {
        m_volume = m_targetVolume;
        m_fadeRate = 0.0f;
    }
    return 1;
}

int snd3dChannel::setFrequency(float factor)
{
    m_frequencyFactor = factor;
    return 1;
}

int snd3dChannel::setVolume(float volume, float fadeSeconds)
{
    m_targetVolume = clampVolume(volume);
    // A negative, zero or endless fade could never arrive: set at once.
    if (!(fadeSeconds > 0.0f) || !std::isfinite(fadeSeconds)) {
        m_volume = m_targetVolume;
        m_fadeRate = 0.0f;
        return 1;
    }
    // The fade starts from the current volume, even in the middle of another fade: going from 0.8
    // to 0.2 in 3 seconds gives -0.2 per second. If the volume is already at the target the rate
    // is 0 and update does nothing.
    m_fadeRate = (m_targetVolume - m_volume) / fadeSeconds;
    return 1;
}

int snd3dChannel::set3DMinMaxDistance(float minimum, float maximum)
{
    m_minDistance = minimum;
    m_maxDistance = maximum;
    return 1;
}

int snd3dChannel::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    m_coneInsideAngle = insideAngle;
    m_coneOutsideAngle = outsideAngle;
    m_coneOutsideVolume = outsideVolume;
    return 1;
}

int snd3dChannel::setPaused(bool on)
{
    m_paused = on;
    return 1;
}

int snd3dChannel::setLoop(bool on)
{
    m_loop = on;
    return 1;
}

int snd3dChannel::setHeadRelative(bool on)
{
    m_headRelative = on;
    return 1;
}

int snd3dChannel::setPriority(int32_t priority)
{
    // Values outside the range are pulled to its nearest end, so 300 becomes 256 and -5 becomes 0.
    if (priority < PRIORITY_MIN)
        priority = PRIORITY_MIN;
    else if (priority > PRIORITY_MAX)
        priority = PRIORITY_MAX;
    m_priority = priority;
    return 1;
}
