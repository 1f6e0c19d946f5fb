#pragma once

#include <cstdint>

class snd3dSound;

// One playing sound. The base keeps every setting, so a channel can be set up
// before it plays; the driver's subclass forwards them to its library channel.
// A channel holds one reference to its sound's factory node from
// snd3dSubsystem::createChannel until it is deleted.
class snd3dChannel {
public:
    enum { PRIORITY_MIN = 0, PRIORITY_DEFAULT = 128, PRIORITY_MAX = 256 };

    snd3dChannel(int32_t soundHandle, int32_t group);
    virtual ~snd3dChannel();

    snd3dChannel(const snd3dChannel&) = delete;
    snd3dChannel& operator=(const snd3dChannel&) = delete;

    virtual int play() = 0;
    virtual int stop() = 0;
    // The volume fade step. → 1.
    virtual int update(float seconds);
    // → the sound's length in seconds at the channel's speed.
    virtual float getLength() = 0;
    virtual int setFrequency(float factor);
    // Volumes are kept within 0..1; a fade of 0 seconds (or less) is immediate.
    virtual int setVolume(float volume, float fadeSeconds);
    virtual int set3DMinMaxDistance(float minimum, float maximum);
    virtual int set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    virtual int setPaused(bool on);
    virtual int setLoop(bool on);
    virtual int setHeadRelative(bool on);
    virtual int setPriority(int32_t priority);
    virtual int isFinished() = 0;

    // The owner's world matrix (16 floats) that places the sound, or null.
    void setAttachedMatrix(const float* matrix) { m_attachedMatrix = matrix; }

    int32_t group() const { return m_group; }
    int32_t soundHandle() const { return m_soundHandle; }
    // The loaded sound, or null: also null once the factory the sound came
    // from has been shut down, since its sound objects are gone.
    snd3dSound* sound() const;
    bool paused() const { return m_paused; }
    bool loop() const { return m_loop; }
    bool headRelative() const { return m_headRelative; }
    int32_t priority() const { return m_priority; }
    float frequencyFactor() const { return m_frequencyFactor; }
    float volume() const { return m_volume; }
    float targetVolume() const { return m_targetVolume; }
    float fadeRate() const { return m_fadeRate; }
    float minDistance() const { return m_minDistance; }
    float maxDistance() const { return m_maxDistance; }
    const float* attachedMatrix() const { return m_attachedMatrix; }
    const float* lastPosition() const { return m_lastPosition; }
    float coneInsideAngle() const { return m_coneInsideAngle; }
    float coneOutsideAngle() const { return m_coneOutsideAngle; }
    float coneOutsideVolume() const { return m_coneOutsideVolume; }

protected:
    int32_t m_group;
    int32_t m_soundHandle;
    snd3dSound* m_sound;
    bool m_paused;
    bool m_loop;
    bool m_headRelative;
    int32_t m_priority;
    float m_frequencyFactor;
    float m_volume;
    float m_targetVolume;
    float m_fadeRate;
    float m_minDistance;
    float m_maxDistance;
    const float* m_attachedMatrix;
    float m_lastPosition[3];
    float m_coneInsideAngle;
    float m_coneOutsideAngle;
    float m_coneOutsideVolume;

private:
    uint32_t m_factorySerial;  // 0 when the handle came from no live factory
};
