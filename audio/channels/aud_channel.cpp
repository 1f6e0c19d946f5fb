/*
 * Controls a channel through an integer handle instead of a pointer. Each method here has
 * ChannelI::validate turn the handle into a channel, returns the error if the handle is refused,
 * and otherwise passes on the call and its result. The lookup is repeated for every call, so no
 * channel pointer outlives the call that fetched it.
 */
#include "audio/channels/aud_channel.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"

namespace AUD {

// Declares two locals and ends in an open return, so it has to be the last statement of a method
// and can appear there only once.
#define AUD_CHANNEL_FORWARD(call)                                                                                      \
    ChannelI* channel = nullptr;                                                                                       \
    const AUD_RESULT valid = ChannelI::validate(mHandle, &channel);                                                    \
    if (valid != AUD_OK)                                                                                               \
        return valid;                                                                                                  \
    return channel->call

AUD_RESULT Channel::stop()
{
    AUD_CHANNEL_FORWARD(stop());
}

AUD_RESULT Channel::setPaused(bool paused)
{
    AUD_CHANNEL_FORWARD(setPaused(paused));
}

AUD_RESULT Channel::setVolume(float volume)
{
    // ChannelGroupI::updateVolume uses the second argument to say whether the group's effective
    // volume changed; a direct call has no such change to report.
    AUD_CHANNEL_FORWARD(setVolume(volume, false));
}

AUD_RESULT Channel::setFrequency(float frequency)
{
    AUD_CHANNEL_FORWARD(setFrequency(frequency));
}

AUD_RESULT Channel::setPriority(int priority)
{
    AUD_CHANNEL_FORWARD(setPriority(priority));
}

AUD_RESULT Channel::setChannelGroup(ChannelGroup* group)
{
    // The cast keeps null as null, so the channel's own method decides what a null group means.
    AUD_CHANNEL_FORWARD(setChannelGroup(static_cast<ChannelGroupI*>(group)));
}

AUD_RESULT Channel::setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties)
{
    AUD_CHANNEL_FORWARD(setReverbProperties(properties));
}

AUD_RESULT Channel::setCallback(AUD_CHANNEL_CALLBACK callback)
{
    AUD_CHANNEL_FORWARD(setCallback(callback));
}

AUD_RESULT Channel::set3DAttributes(const AUD_VECTOR* position, const AUD_VECTOR* velocity)
{
    AUD_CHANNEL_FORWARD(set3DAttributes(position, velocity));
}

AUD_RESULT Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    AUD_CHANNEL_FORWARD(set3DMinMaxDistance(minDistance, maxDistance));
}

AUD_RESULT Channel::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    AUD_CHANNEL_FORWARD(set3DConeSettings(insideAngle, outsideAngle, outsideVolume));
}

AUD_RESULT Channel::set3DConeOrientation(const AUD_VECTOR* orientation)
{
    AUD_CHANNEL_FORWARD(set3DConeOrientation(orientation));
}

AUD_RESULT Channel::setMode(unsigned int mode)
{
    AUD_CHANNEL_FORWARD(setMode(mode));
}

AUD_RESULT Channel::getMode(unsigned int* mode)
{
    // Cleared before the macro, which may return early; afterwards it would be too late.
    if (mode)
        *mode = 0;
    AUD_CHANNEL_FORWARD(getMode(mode));
}

AUD_RESULT Channel::setUserData(void* userData)
{
    AUD_CHANNEL_FORWARD(setUserData(userData));
}

AUD_RESULT Channel::getUserData(void** userData)
{
    // Set ahead of the handle check for the same reason as in getMode.
    if (userData)
        *userData = nullptr;
    AUD_CHANNEL_FORWARD(getUserData(userData));
}

}  // namespace AUD
