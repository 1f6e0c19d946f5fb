#ifndef AUD_CHANNELPARENT_H
#define AUD_CHANNELPARENT_H

#include "audio/core/aud_common.h"

#include <cstdint>

namespace AUD {

class DSPI;

// The part of a channel object its real voices read and write: the values
// pushed down to every voice, the 3D gains a 2D mode resets, the level
// matrix of speaker-level panning and the unit of the channel's group. The
// channel object derives from it.
struct ChannelParent {
    static const unsigned int FLAG_WAITING_FOR_VOICE = 0x4;  // virtual for lack of a voice
    static const unsigned int FLAG_VIRTUAL = 0x40;

    unsigned int mFlags = 0;
    int mIndex = -1;  // in the system's channel array
    float mVolume = 1.0f;
    float mFrequency = 44100.0f;
    float mDopplerFactor = 1.0f;
    float mDistanceGain = 1.0f;
    float mConeGain = 1.0f;
    float mReverbDirectGain = 1.0f;
    float mOcclusion[2] = {0.0f, 0.0f};
    uint64_t mStartClock = 0;  // DSP clock at which the voices may start
    uint64_t mEndClock = 0;  // DSP clock at which the voices stop (0: none)
    uint64_t mPauseClock = 0;  // DSP clock at which the voices pause (0: none)
    // Output speakers x maximum input channels levels, from the system's pool.
    float* mLevels = nullptr;
    DSPI* mGroupUnit = nullptr;
    // What a voice panning itself in 3D reads.
    AUD_VECTOR mPosition3D {0.0f, 0.0f, 0.0f};
    float mSpeakerMix[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};

}  // namespace AUD

#endif
