#ifndef AUD_CHANNEL_H
#define AUD_CHANNEL_H

// The public channel handle: a 32-bit value of system index (bits 28-31),
// channel index (16-27) and generation (0-15). Every call checks it first:
// 36 when the channel ended since, 11 when it was played again.

#include "audio/channels/aud_reverbi.h"
#include "audio/core/aud_common.h"

namespace AUD {

class ChannelGroup;
class ChannelI;

typedef AUD_RESULT (*AUD_CHANNEL_CALLBACK)(unsigned int channel, int type, int argument1, int argument2);

class Channel {
public:
    Channel() = default;
    explicit Channel(unsigned int handle) : mHandle(handle) { }

    unsigned int handle() const { return mHandle; }

    AUD_RESULT stop();
    AUD_RESULT setPaused(bool paused);
    AUD_RESULT setVolume(float volume);
    AUD_RESULT setFrequency(float frequency);
    AUD_RESULT setPriority(int priority);
    AUD_RESULT setChannelGroup(ChannelGroup* group);
    // How strongly the channel feeds each reverb instance.
    AUD_RESULT setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties);
    AUD_RESULT setCallback(AUD_CHANNEL_CALLBACK callback);
    AUD_RESULT set3DAttributes(const AUD_VECTOR* position, const AUD_VECTOR* velocity);
    AUD_RESULT set3DMinMaxDistance(float minDistance, float maxDistance);
    AUD_RESULT set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    AUD_RESULT set3DConeOrientation(const AUD_VECTOR* orientation);
    AUD_RESULT setMode(unsigned int mode);
    // The out is 0 when the handle is refused.
    AUD_RESULT getMode(unsigned int* mode);
    AUD_RESULT setUserData(void* userData);
    // The out is null when the handle is refused.
    AUD_RESULT getUserData(void** userData);

private:
    unsigned int mHandle = 0;
};

}  // namespace AUD

#endif
