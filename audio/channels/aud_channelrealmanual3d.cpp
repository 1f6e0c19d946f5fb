#include "audio/channels/aud_channelrealmanual3d.h"

namespace AUD
{

AUD_RESULT ChannelRealManual3D::prepareSound()
{
    mAngle = 0.0f;
    return ChannelReal::prepareSound();
}

} // namespace AUD
