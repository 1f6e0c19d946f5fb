#ifndef AUD_CHANNELSOFTWARE_H
#define AUD_CHANNELSOFTWARE_H

#include "audio/channels/aud_channelrealmanual3d.h"
#include "audio/dsp/aud_dspfilter.h"
#include "audio/dsp/aud_dspwavetable.h"

namespace AUD {

class DSPConnectionI;
class DSPResampler;
class ReverbI;

// The real voice of the software mixer. Below the channel group's head it
// wires its own head, the optional lowpass and highpass, and a source: the
// built-in wavetable for samples in memory, a codec unit borrowed from the
// system's pool for compressed samples, or a resampler over a played DSP
// unit. Every graph edit is queued; the mixer carries them out before its
// next block, so the voice never touches the graph while it is being read.
class ChannelSoftware : public ChannelRealManual3D {
public:
    ChannelSoftware() = default;
    ~ChannelSoftware() override;

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;
    AUD_RESULT moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force) override;
    // extra: the unit whose tick tells the source units they have played out.
    AUD_RESULT init(int index, ChannelSystem* system, Output* output, void* extra) override;
    AUD_RESULT close() override;
    AUD_RESULT prepareSound() override;
    AUD_RESULT prepareDSP(DSPI* unit) override;
    AUD_RESULT start() override;
    AUD_RESULT stop() override;
    AUD_RESULT setPaused(bool paused) override;
    AUD_RESULT getPaused(bool* paused) override;
    AUD_RESULT setVolume(float volume) override;
    AUD_RESULT setFrequency(float frequency) override;
    AUD_RESULT setPan(float leftRight, float frontBack) override;
    AUD_RESULT setDelay() override;
    AUD_RESULT setSpeakerMix(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
        float backRight, float sideLeft, float sideRight) override;
    AUD_RESULT setSpeakerLevels(int speaker, const float* levels, int count) override;
    AUD_RESULT setPosition(unsigned int position, unsigned int unit) override;
    AUD_RESULT getPosition(unsigned int* position, unsigned int unit) override;
    AUD_RESULT setLoopPoints(unsigned int start, unsigned int length) override;
    AUD_RESULT setLoopCount(int count) override;
    AUD_RESULT getLoopCount(int* count) override;
    AUD_RESULT refreshVolume() override;
    AUD_RESULT set3DOcclusion(float direct, float reverb) override;
    AUD_RESULT isPlaying(bool* playing, bool flag) override;
    AUD_RESULT setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties) override;
    AUD_RESULT getSpectrum(float* spectrum, int count, int channelOffset, int window) override;
    AUD_RESULT getWaveData(float* wave, int count, int channelOffset) override;
    AUD_RESULT getDSPHead(DSPI** unit) override;
    AUD_RESULT setMode(unsigned int mode) override;

    DSPWaveTable* getWaveTable() const { return mWaveTable; }
    DSPI* getCodecUnit() const { return mCodec; }
    DSPConnectionI* getGroupConnection() const { return mGroupConnection; }

    // Which kind of reverb a send goes to: it decides the send's level.
    enum SendKind { SEND_GLOBAL, SEND_AMBIENT, SEND_ZONE };

private:
    DSPI* mHead = nullptr;
    DSPFilter mHeadUnit;
    DSPWaveTable* mWaveTable = nullptr;
    DSPWaveTable mWaveTableUnit;
    DSPResampler* mResampler = nullptr;
    DSPI* mLowpass = nullptr;
    DSPI* mHighpass = nullptr;
    DSPI* mCodec = nullptr;
    DSPConnectionI* mGroupConnection = nullptr;
    DSPI* mReverbSource = nullptr;  // the unit the reverb sends pull from
    float mMixerRate = 0.0f;

    // The units of the voice, for activity changes: head, sources, filters.
    template <class Step> void eachUnit(Step step) const;
    // Queues head ← filters ← source below the group's unit.
    AUD_RESULT wireChain(DSPI* source, bool withFilters);
    void disconnectChain();
    AUD_RESULT prepareCodec();
    void giveBackCodec();
    // The voice's level before panning: fade, 3D gains, groups, occlusion.
    float directLevel(float volume);
    void applyFilters(float occlusion);
    int sourceChannels() const;
    AUD_RESULT applyMatrix(const float levels[8]);
    // Reverb sends: every reverb unit pulls the source unit through a
    // connection of its own whose volume is the send level.
    bool sendsToReverb() const;
    void addReverbSends(DSPI* source);
    void removeReverbSends();
    void updateReverbLevels(float volume);
    float reverbSendLevel(const ReverbI& reverb, int index, const AUD_REVERB_CHANNELPROPERTIES& properties,
        SendKind kind, float volume) const;
    void applySendMatrix(const float* matrix, int columns);
    // The head's history ring, once the channel offset is checked.
    AUD_RESULT historyFor(int channelOffset, float** ring, int* position, int* length, int* channels, int* filled);
};

}  // namespace AUD

#endif
