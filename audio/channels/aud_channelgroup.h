#ifndef AUD_CHANNELGROUP_H
#define AUD_CHANNELGROUP_H

// The public channel-group handle: the address of its group object, only
// checked for null. A released group's handle must not be used again.

#include "audio/core/aud_common.h"

namespace AUD {

class DSPConnectionI;
class DSPI;

class ChannelGroup {
public:
    AUD_RESULT release();
    AUD_RESULT setVolume(float volume);
    AUD_RESULT setPitch(float pitch);
    AUD_RESULT setPaused(bool paused);
    AUD_RESULT stop();
    AUD_RESULT addGroup(ChannelGroup* group);
    // Puts the unit in front of everything the group mixes.
    AUD_RESULT addDSP(DSPI* unit, DSPConnectionI** connection);

protected:
    ChannelGroup() = default;
    ~ChannelGroup() = default;
};

}  // namespace AUD

#endif
