#ifndef AUD_CHANNELREALMANUAL3D_H
#define AUD_CHANNELREALMANUAL3D_H

#include "audio/channels/aud_channelreal.h"

namespace AUD
{

// A voice that pans itself in 3D: the base of software voices and of the
// codecs' music-player voices. It keeps the source angle of its last 3D pan.
class ChannelRealManual3D : public ChannelReal
{
  public:
    ChannelRealManual3D() = default;

    AUD_RESULT prepareSound() override;

    float getAngle() const { return mAngle; }

  protected:
    float mAngle = 0.0f; // degrees from the front
};

} // namespace AUD

#endif
