#ifndef AUD_CHANNELSYSTEM_H
#define AUD_CHANNELSYSTEM_H

#include "audio/dsp/aud_dspsystem.h"

// How strongly a channel feeds the reverb instances; bits 0x10..0x80 of
// flags select instances 0..3.
struct AUD_REVERB_CHANNELPROPERTIES
{
    int direct;
    int room;
    unsigned int flags;
    unsigned int reserved; // stored unchanged
};

namespace AUD
{

// What real voices need of their system beyond the mixing graph: level
// matrices for speaker-level panning, the output speakers, and the reverb
// instances' per-channel records. The system object builds on it and
// overrides these once the speaker, level-pool and reverb layers exist;
// until then they answer 78.
class ChannelSystem : public DSPSystem
{
  public:
    static const int REVERB_INSTANCES = 4;

    // A zeroed matrix of output speakers x maximum input channels levels.
    virtual AUD_RESULT allocSpeakerLevels(float **matrix);
    virtual int getNumOutputSpeakers() const { return getMixChannels(); }

    // The record of a channel in instance 0..3 of the global reverb.
    virtual AUD_RESULT setReverbChannelProperties(int instance, int channel,
                                                  const AUD_REVERB_CHANNELPROPERTIES *properties);
    virtual AUD_RESULT getReverbChannelProperties(int instance, int channel,
                                                  AUD_REVERB_CHANNELPROPERTIES *properties);
    // Forgets a channel's connections into every reverb instance and zone.
    virtual void clearReverbChannelConnections(int channel);
};

} // namespace AUD

#endif
