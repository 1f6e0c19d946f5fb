#ifndef AUD_CHANNELEMULATED_H
#define AUD_CHANNELEMULATED_H

#include "audio/channels/aud_channelreal.h"
#include "audio/dsp/aud_dspfilter.h"

namespace AUD {

// A silent voice that only keeps time: what a virtual channel plays on. Its
// head unit, held inside the voice, stands where a software voice's head
// would, so effects and reverb stay connected while the channel is virtual.
class ChannelEmulated : public ChannelReal {
public:
    ChannelEmulated() = default;
    ~ChannelEmulated() override;

    AUD_RESULT init(int index, ChannelSystem* system, Output* output, void* extra) override;
    AUD_RESULT close() override;
    AUD_RESULT prepareSound() override;
    AUD_RESULT update(int milliseconds) override;
    AUD_RESULT stop() override;
    AUD_RESULT setSpeakerMix(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
        float backRight, float sideLeft, float sideRight) override;
    AUD_RESULT setSpeakerLevels(int speaker, const float* levels, int count) override;
    AUD_RESULT isVirtual(bool* isVirtual) override;
    AUD_RESULT getDSPHead(DSPI** unit) override;

private:
    DSPFilter mHeadUnit;
    DSPI* mHead = nullptr;

    void releaseHead();
    // The loop points reached while stepping; false once the voice stopped.
    bool wrapLoops(int64_t& position, int64_t& step, int sign);
};

}  // namespace AUD

#endif
