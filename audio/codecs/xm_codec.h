#ifndef XM_CODEC_H
#define XM_CODEC_H

// Extended modules: packed patterns of up to 256 rows, instruments mapping
// notes onto up to 16 delta-coded samples with volume and panning
// envelopes, auto-vibrato and fade-out, linear or Amiga frequencies.

#include "audio/codecs/music_song.h"

namespace AUD {

class MusicBytes;

struct MusicEnvelope {
    int type;  // bit 0 on, bit 1 sustain, bit 2 loop
    int numPoints;
    int ticks[12];
    int values[12];
    int sustain, loopStart, loopEnd;
};

struct MusicInstrument {
    char name[23];
    int numSamples;
    MusicSample samples[16];
    uint8_t sampleMap[96];
    MusicEnvelope volume, pan;
    int vibratoType, vibratoSweep, vibratoDepth, vibratoRate;
    int fadeout;
};

class CodecXM : public MusicSong {
public:
    static constexpr unsigned int PRIORITY = 1400;
    static constexpr int SOUND_TYPE = 20;
    static const int MAX_INSTRUMENTS = 128;

    explicit CodecXM(Codec* codec);
    ~CodecXM() override;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    // The codec's update callback: one audible tick.
    static AUD_RESULT updateCallback(AUD_CODEC_STATE* state);
    static bool accepts(const MusicBytes& file);

    AUD_RESULT load(const MusicBytes& file);
    void updateRow(bool audible) override;
    void updateTick() override;
    float volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const override;
    float panOf(const MusicVirtualChannel& voice) const override;
    void onPlay() override;
    AUD_RESULT createSampleSounds() override;
    void releaseSampleSounds() override;
    const char* targetUnitName() const override { return "AUD XM Target Unit"; }

    // Period of a real note (note + relative note, 0-based) at a finetune.
    int periodOfNote(int realNote, int finetune) const;
    static void processEnvelope(MusicEnvelopeState& state, const MusicEnvelope& envelope, bool keyOff);

    MusicInstrument* mInstruments = nullptr;
    int mNumInstruments = 0;
    int mGlobalSlideMemory = 0;

private:
    struct XMChannel {
        int realNote;
        int finePortaUp, finePortaDown, extraFineUp, extraFineDown, fineVolume;
        int panBeforeRow;
    };
    XMChannel mXM[MAX_CHANNELS] = {};

    AUD_RESULT loadPatterns(const MusicBytes& file, size_t& at, int stored);
    AUD_RESULT loadInstrument(const MusicBytes& file, size_t& at, int index);
    // Decodes an Ogg Vorbis sample through the system's codecs.
    AUD_RESULT decodeOggSample(const uint8_t* stream, size_t bytes, MusicSample& sample);
    const MusicInstrument& instrumentOf(const MusicChannel& c) const;
    MusicSample* sampleOf(const MusicChannel& c) const;
    void instrumentStep(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note, bool newInstrument);
    void volumeColumn(MusicChannel& c, MusicVirtualChannel& voice, int v, bool row);
    void rowEffect(int ch, MusicVirtualChannel& voice, const MusicNote& note);
    void tickEffect(int ch, MusicVirtualChannel& voice, const MusicNote& note);
    void vibrato(MusicChannel& c, MusicVirtualChannel& voice, bool advance);
    void autoVibrato(MusicVirtualChannel& voice, const MusicInstrument& instrument);
    void volumeSlide(MusicChannel& c, MusicVirtualChannel& voice);
    void envelopePosition(MusicVirtualChannel& voice, const MusicInstrument& instrument, int tick);
    void finishVoice(MusicChannel& c, MusicVirtualChannel& voice, bool audible);
};

}  // namespace AUD

#endif
