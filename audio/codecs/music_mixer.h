#ifndef MUSIC_MIXER_H
#define MUSIC_MIXER_H

// The software voices a tracker song plays its samples on: each voice of the
// song owns two of these, so a new note starts at once while the previous
// one ramps out instead of being cut.

#include <cstdint>

namespace AUD
{

// One sample's PCM, kept as float frames (1 or 2 channels interleaved).
struct MusicSampleData
{
    float *frames = nullptr; // pool memory, owned by the song
    unsigned int length = 0; // frames
    int channels = 1;
    unsigned int loopStart = 0;
    unsigned int loopEnd = 0; // exclusive; 0 when the sample does not loop
    int loopMode = 0;         // 0 off, 1 forward, 2 ping-pong
};

enum
{
    MUSIC_LOOP_OFF = 0,
    MUSIC_LOOP_NORMAL = 1,
    MUSIC_LOOP_PINGPONG = 2
};

class MusicRealChannel
{
public:
    // Starts the sample from frame 0, silent and paused until a volume and a
    // frequency are set and it is unpaused.
    void play(const MusicSampleData *sample);
    void stop() { mPlaying = false; }
    // Ramps to silence, then stops.
    void fadeOut()
    {
        setVolume(0.0f);
        mFading = true;
    }
    void setPaused(bool paused) { mPaused = paused; }
    void setPosition(unsigned int frame);
    // Places the channel on the last frame (for playing backwards).
    void setPositionAtEnd()
    {
        if (mSample && mSample->length)
            mPosition = uint64_t(mSample->length - 1) << 32;
    }
    void setFrequency(float hz) { mFrequency = hz; }
    // volume 0..1; pan −1..1, panned linearly.
    void setVolumePan(float volume, float pan);
    void setVolume(float volume) { setVolumePan(volume, mPan); }
    void setPan(float pan) { setVolumePan(mVolume, pan); }
    bool isPlaying() const { return mPlaying; }
    float volume() const { return mVolume; }
    float frequency() const { return mFrequency; }
    uint64_t position() const { return mPosition; }

    // The resonant low-pass of the voice (cutoff Hz, resonance 0..127);
    // coefficients are those of the library's tracker low-pass unit.
    void setFilter(bool on, float cutoff, float resonance, int outputRate);
    bool filterOn() const { return mFilterOn; }
    // The effect bus the channel mixes into (−1: the song's own mix).
    void setBus(int bus) { mBus = bus; }
    int bus() const { return mBus; }

    // Adds frames of this voice into a stereo float buffer.
    void mix(float *stereo, unsigned int frames, int outputRate);

private:
    const MusicSampleData *mSample = nullptr;
    uint64_t mPosition = 0; // 32.32 frames
    bool mBackwards = false;
    bool mPlaying = false;
    bool mPaused = true;
    bool mFading = false;
    float mFrequency = 0.0f;
    float mVolume = 0.0f;
    float mPan = 0.0f;
    float mTargetLeft = 0.0f, mTargetRight = 0.0f;
    float mLeft = 0.0f, mRight = 0.0f;
    bool mFilterOn = false;
    int mBus = -1;
    float mCutoff = -1.0f, mResonance = -1.0f;
    float mA = 1.0f, mB = 0.0f, mC = 0.0f;
    float mHistory[2][2] = {};

    // Moves past the loop end or the sample end; false when the voice ended.
    bool wrap();
    // One step towards the start: loops turn or wrap, the start ends the voice.
    bool stepBack(uint64_t step);
};

} // namespace AUD

#endif
