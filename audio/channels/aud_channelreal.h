#ifndef AUD_CHANNELREAL_H
#define AUD_CHANNELREAL_H

#include <atomic>

#include "audio/channels/aud_channelparent.h"
#include "audio/channels/aud_channelsystem.h"
#include "audio/dsp/aud_dspplayrecord.h"
#include "audio/dsp/aud_dspsound.h"

namespace AUD {

class ChannelGroupI;
class ChannelPool;
class DSPI;
class MemoryTracker;
class Output;

// A real voice: what a channel drives to make sound. This base keeps time
// and loop state and turns speaker mixes and level matrices into one volume
// and pan; emulated, software and stream voices replace the slots they
// implement. Voices live in pools that call init once per slot. The loop
// state (mode, loop count and points, sentence entry) is shared with the
// voice's wavetable unit, which counts it down on the mixer thread.
class ChannelReal : public DSPVoiceLoop {
public:
    enum {
        FLAG_RESERVED = 0x10,
        FLAG_PAUSED = 0x20,
        FLAG_PLAYING = 0x40,
        FLAG_STOPPED = 0x80,
        FLAG_IN_USE = 0x100,
        FLAG_MUSIC = 0x800,
        FLAG_HELD_BACK = 0x1000,
        FLAG_BOUND = 0x2000
    };
    enum {
        MODE_LOOP_OFF = 0x1,
        MODE_2D = 0x8,
        MODE_3D = 0x10,
        MODE_HEADRELATIVE = 0x40000,
        MODE_WORLDRELATIVE = 0x80000,
        MODE_IGNOREGEOMETRY = 0x40000000,
        MODE_VIRTUAL_PAUSED = 0x80000000u
    };
    // Memory report category of channels and voices.
    static const unsigned int MEMORY_BIT = 0x20;

    ChannelReal();
    virtual ~ChannelReal();
    ChannelReal(const ChannelReal&) = delete;
    ChannelReal& operator=(const ChannelReal&) = delete;

    virtual AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker);
    virtual AUD_RESULT getMemoryUsed(MemoryTracker* tracker);
    virtual AUD_RESULT update3D();
    virtual bool isStream() const { return false; }
    virtual AUD_RESULT moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force);
    virtual AUD_RESULT init(int index, ChannelSystem* system, Output* output, void* extra);
    virtual AUD_RESULT close();
    virtual AUD_RESULT prepareSound();
    virtual AUD_RESULT prepareDSP(DSPI* unit);
    virtual AUD_RESULT start();
    virtual AUD_RESULT update(int milliseconds);
    virtual AUD_RESULT updateStream();
    virtual AUD_RESULT stop();
    virtual AUD_RESULT setPaused(bool paused);
    virtual AUD_RESULT getPaused(bool* paused);
    virtual AUD_RESULT setVolume(float volume);
    virtual AUD_RESULT setFrequency(float frequency);
    virtual AUD_RESULT setPan(float leftRight, float frontBack);
    virtual AUD_RESULT setDelay();
    virtual AUD_RESULT setSpeakerMix(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
        float backRight, float sideLeft, float sideRight);
    virtual AUD_RESULT setSpeakerLevels(int speaker, const float* levels, int count);
    virtual AUD_RESULT updateSpeakerLevels(float volume);
    virtual AUD_RESULT setPosition(unsigned int position, unsigned int unit);
    virtual AUD_RESULT setPositionEx(unsigned int position, unsigned int unit, bool fromWorker);
    virtual AUD_RESULT getPosition(unsigned int* position, unsigned int unit);
    virtual AUD_RESULT setLoopPoints(unsigned int start, unsigned int length);
    virtual AUD_RESULT setLoopCount(int count);
    virtual AUD_RESULT getLoopCount(int* count);
    virtual AUD_RESULT refreshVolume();
    virtual AUD_RESULT set3DAttributes();
    virtual AUD_RESULT set3DMinMaxDistance();
    virtual AUD_RESULT set3DOcclusion(float direct, float reverb);
    virtual AUD_RESULT setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties);
    virtual AUD_RESULT getReverbProperties(AUD_REVERB_CHANNELPROPERTIES* properties);
    virtual AUD_RESULT isPlaying(bool* playing, bool flag);
    virtual AUD_RESULT isVirtual(bool* isVirtual);
    virtual AUD_RESULT getSpectrum(float* spectrum, int count, int channelOffset, int window);
    virtual AUD_RESULT getWaveData(float* wave, int count, int channelOffset);
    virtual AUD_RESULT getDSPHead(DSPI** unit);
    virtual AUD_RESULT setMode(unsigned int mode);

    unsigned int getMode() const { return mMode.load(std::memory_order_relaxed); }
    bool hasFlag(unsigned int flag) const { return (mFlags.load(std::memory_order_relaxed) & flag) != 0; }
    // Clears then sets flag bits in one step: the stream thread pauses a
    // stream's voices while the caller's thread plays or stops them.
    void changeFlags(unsigned int clear, unsigned int set)
    {
        unsigned int flags = mFlags.load(std::memory_order_relaxed);
        while (!mFlags.compare_exchange_weak(flags, (flags & ~clear) | set, std::memory_order_relaxed)) { }
    }

    // PCM frames <-> the byte and millisecond units of a sample.
    static unsigned int pcmFromBytes(unsigned int bytes, int format, int channels);
    static unsigned int bytesFromPcm(unsigned int pcm, int format, int channels);

    bool mCounted = false;
    ChannelSystem* mSystem = nullptr;
    int mSubIndex = 0;
    ChannelPool* mPool = nullptr;
    ChannelParent* mParent = nullptr;
    Output* mOutput = nullptr;
    DSPSound* mSound = nullptr;
    DSPI* mDSP = nullptr;
    // State bits only, no data is published through them: relaxed is enough.
    std::atomic<unsigned int> mFlags {0};
    int mIndex = 0;
    unsigned int mPosition = 0;
    int mDirection = 0;
    unsigned int mLength = 0;
    float mMaxFrequency = 1000000.0f;
    float mMinFrequency = 100.0f;

protected:
    // Whether this voice is counted in its pool's in-use count.
    bool mCountedInPool = false;

    void countInPool();
    void uncountInPool();
    float parentVolume() const { return mParent ? mParent->mVolume : 0.0f; }
    // Channels one voice of the output can carry for this voice's sample.
    int maxChannelsPerVoice() const;
};

}  // namespace AUD

#endif
