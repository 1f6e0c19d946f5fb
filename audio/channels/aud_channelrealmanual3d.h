#ifndef AUD_CHANNELREALMANUAL3D_H
#define AUD_CHANNELREALMANUAL3D_H

#include "audio/channels/aud_channelreal.h"

namespace AUD {

// A voice that pans itself in 3D: the base of software voices and of the
// codecs' music-player voices. From the source direction relative to the
// listener and the system's speaker ring it computes per-speaker levels and
// keeps the source angle of its last pan.
class ChannelRealManual3D : public ChannelReal {
public:
    ChannelRealManual3D() = default;

    AUD_RESULT prepareSound() override;
    AUD_RESULT update3D() override;

    float getAngle() const { return mAngle; }

protected:
    float mAngle = 0.0f;  // degrees from the front

private:
    // Levels of 8 speakers x up to 16 source columns.
    typedef float LevelTable[AUD_MAX_SPEAKERS][16];

    // The source's direction (x right, z front) from listener 0; 41 when the
    // listener's vectors are not unit length.
    AUD_RESULT sourceDirection(float* x, float* z) const;
    void panColumn(LevelTable& levels, int column, float x, float z, int ringSize) const;
};

}  // namespace AUD

#endif
