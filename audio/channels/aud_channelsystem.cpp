#include "audio/channels/aud_channelsystem.h"

namespace AUD
{

AUD_RESULT ChannelSystem::allocSpeakerLevels(float **)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT ChannelSystem::setReverbChannelProperties(int, int, const AUD_REVERB_CHANNELPROPERTIES *)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT ChannelSystem::getReverbChannelProperties(int, int, AUD_REVERB_CHANNELPROPERTIES *)
{
    return AUD_ERR_UNIMPLEMENTED;
}

void ChannelSystem::clearReverbChannelConnections(int)
{
}

} // namespace AUD
