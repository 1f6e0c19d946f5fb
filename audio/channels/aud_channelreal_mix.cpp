/*
 * Folds speaker mixes and level matrices into the one volume and pan a plain voice has, and
 * carries reverb properties between a channel and the system. setSpeakerMix folds eight levels at
 * once, while setSpeakerLevels first stores a row in a matrix kept on the parent channel and then
 * has updateSpeakerLevels fold this voice's column of it. Both paths end in the virtual setVolume
 * and setPan, so a derived voice decides what these do. Without a parent there is no matrix or
 * reverb index to work with, and those calls return AUD_OK unchanged.
 */
#include "audio/channels/aud_channelreal.h"

#include "audio/core/aud_output.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

float clampUnit(float value)
{
    return std::min(1.0f, std::max(-1.0f, value));
}

// Where each speaker of a split sample sits: (left-right, front-back).
const float kSpeakerPan[8][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f},
    {-1.0f, 0.0f}, {1.0f, 0.0f}};

const unsigned int MASK_ALL_CENTRE = 0x10000000;
const unsigned int MASK_STEREO_PAIRS = 0x20000000;

}  // namespace

int ChannelReal::maxChannelsPerVoice() const
{
    if (!mOutput || !mSound)
        return 1;
    const AUD_OUTPUT_GETSAMPLEMAXCHANNELSCALLBACK callback = mOutput->getDescription().getsamplemaxchannels;
    // An output without the callback counts as one channel per voice, so a multichannel sample is
    // then split.
    return callback ? callback(mOutput->prepareState(), mSound->pcmMode(), mSound->pcmFormat()) : 1;
}

AUD_RESULT ChannelReal::setSpeakerMix(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
    float backRight, float sideLeft, float sideRight)
{
    if (mDSP)
        return AUD_OK;
    const float levels[8] = {frontLeft, frontRight, centre, lfe, backLeft, backRight, sideLeft, sideRight};
    const float volume = parentVolume();
    const int owned = mSound ? mSound->ownerChannels() : 0;
    // With 6 channels and a limit of 1, the voice with sub-index 4 takes kSpeakerPan[4], (-1, -1),
    // and plays at the backLeft level times the parent's volume.
    if (owned >= 2 && maxChannelsPerVoice() < owned) {
        // One voice per channel of the sample, placed by its sub-index.
        int place = mSubIndex;
        const unsigned int mask = mSound->pcmChannelMask();
        // The layout bits override the plain order: either each voice uses the centre slot, or
        // even sub-indexes go left and odd ones right.
        if (mask & MASK_ALL_CENTRE)
            place = 2;
        else if (mask & MASK_STEREO_PAIRS)
            place = mSubIndex & 1;
        if (place < 0 || place >= 8)
            return AUD_OK;
        AUD_RESULT result = setPan(kSpeakerPan[place][0], kSpeakerPan[place][1]);
        if (result == AUD_OK)
            result = setVolume(levels[place] * volume);
        return result;
    }
    float sum = 0.0f;
    for (float level : levels)
        sum += level;
    // Opposite sides cancel and the sums are clamped. Front left and front right at 0.5 each give
    // 0 left-right, 1 front-back and a full volume of 1 before the parent's.
    const float leftRight = clampUnit(-frontLeft + frontRight - backLeft + backRight - sideLeft + sideRight);
    const float frontBack = clampUnit(frontLeft + frontRight + centre - backLeft - backRight);
    AUD_RESULT result = setVolume(std::min(1.0f, sum) * volume);
    if (result == AUD_OK)
        result = setPan(leftRight, frontBack);
    return result;
}

AUD_RESULT ChannelReal::setSpeakerLevels(int speaker, const float* levels, int count)
{
    if (!mParent)
        return AUD_OK;
    if (!levels || count < 0)
        return AUD_ERR_INVALID_PARAM;
    // A row outside the matrix would be written past its end.
    if (speaker < 0 || speaker >= mSystem->getNumOutputSpeakers())
        return AUD_ERR_INVALID_SPEAKER;
    // The matrix is made at the first row set and then stays on the parent, so rows set earlier
    // survive later calls.
    if (!mParent->mLevels) {
        float* matrix = nullptr;
        const AUD_RESULT result = mSystem->allocSpeakerLevels(&matrix);
        if (result != AUD_OK)
            return result;
        if (!matrix)
            return AUD_ERR_MEMORY;
        mParent->mLevels = matrix;
    }
    const int stride = mSystem->getMaxInputChannels();
    // One row per speaker, one column per input channel. Inputs beyond the stride are dropped, and
    // levels are held to 0..1.
    float* row = mParent->mLevels + static_cast<size_t>(speaker) * stride;
    for (int i = 0; i < std::min(count, stride); ++i)
        row[i] = std::min(1.0f, std::max(0.0f, levels[i]));
    return updateSpeakerLevels(mParent->mVolume);
}

AUD_RESULT ChannelReal::updateSpeakerLevels(float volume)
{
    if (!mParent || !mParent->mLevels || !mSystem)
        return AUD_OK;
    const int stride = mSystem->getMaxInputChannels();
    if (mSubIndex < 0 || mSubIndex >= stride)
        return AUD_OK;
    const int speakers = std::min(mSystem->getNumOutputSpeakers(), 8);
    float level[8] = {};
    for (int s = 0; s < speakers; ++s)
        level[s] = mParent->mLevels[static_cast<size_t>(s) * stride + mSubIndex];
    float power = 0.0f;
    for (int s = 0; s < speakers; ++s)
        if (s != 2 && s != 3)
            power += level[s] * level[s];
    // Levels of 0.6 front left and 0.8 front right give x = 1, so the shares stay 0.6 and 0.8:
    // left-right becomes 0.2, and front-back 1.4 is clamped to 1.
    const float x = std::sqrt(power);
    float t[8] = {};
    for (int s = 0; s < speakers; ++s)
        t[s] = x > 0.0f ? std::fabs(level[s]) / x : 0.0f;
    const float leftRight = t[1] + t[5] + t[7] - t[0] - t[4] - t[6];
    const float frontBack = t[0] + t[1] - t[4] - t[5];
    AUD_RESULT result = setVolume(std::min(1.0f, x) * volume);
    if (result == AUD_OK)
        result = setPan(clampUnit(leftRight), clampUnit(frontBack));
    return result;
}

AUD_RESULT ChannelReal::setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties)
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    if (!mParent || !mSystem)
        return AUD_OK;
    // Bit 0x10 names instance 0, 0x20 instance 1 and so on. With no bit set, instance 0 is meant.
    const unsigned int chosen = properties->flags & 0xF0;
    int named = 0;
    for (int i = 0; i < ChannelSystem::REVERB_INSTANCES; ++i)
        named += (chosen >> (4 + i)) & 1;
    for (int i = 0; i < ChannelSystem::REVERB_INSTANCES; ++i) {
        const bool whole = (chosen & (0x10u << i)) || (i == 0 && chosen == 0);
        if (whole) {
            const AUD_RESULT result = mSystem->setReverbChannelProperties(i, mParent->mIndex, properties);
            // When several instances are named, a failing one is passed over so that the others
            // still get their values.
            if (result != AUD_OK && named <= 1)
                return result;
            continue;
        }
        // Instances that were not named take over just the direct level, so their stored
        // properties are read first and written back.
        AUD_REVERB_CHANNELPROPERTIES stored {};
        if (mSystem->getReverbChannelProperties(i, mParent->mIndex, &stored) == AUD_OK) {
            stored.direct = properties->direct;
            mSystem->setReverbChannelProperties(i, mParent->mIndex, &stored);
        }
    }
    return AUD_OK;
}

AUD_RESULT ChannelReal::getReverbProperties(AUD_REVERB_CHANNELPROPERTIES* properties)
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    if (!mParent || !mSystem)
        return AUD_OK;
    // The lowest of the three bits wins: flags 0x60 read instance 1. Without them instance 0 is
    // read.
    int instance = 0;
    if (properties->flags & 0x20)
        instance = 1;
    else if (properties->flags & 0x40)
        instance = 2;
    else if (properties->flags & 0x80)
        instance = 3;
    return mSystem->getReverbChannelProperties(instance, mParent->mIndex, properties);
}

}  // namespace AUD
