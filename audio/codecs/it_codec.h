#ifndef IT_CODEC_H
#define IT_CODEC_H

// Impulse-style modules: 64 channels, instruments with keyboard tables,
// volume, pan and pitch (or filter) envelopes and new-note actions, several
// voices per channel, compressed samples, packed patterns decoded row by
// row, and per-voice resonant filters.

#include "audio/codecs/music_song.h"

namespace AUD {

class DSPI;
class MusicBytes;

// An effect embedded in the file ("FX" chunk): its plugin header and the
// effect unit built from it, fed by the voices routed to the slot.
struct ITEffectSlot {
    uint8_t header[128];
    DSPI* unit;
    bool wholeMix, bypassed;
    int output;  // slot this one feeds, 0 = the target
    ChannelGroupI* group;  // voices routed here; its mix target is the unit
};

struct ITEnvelope {
    int flags;  // 0x01 on, 0x02 sustain loop, 0x04 loop, 0x08 carry, 0x10 filter
    int count;
    int values[25];
    int ticks[25];
    int loopBegin, loopEnd, sustainBegin, sustainEnd;
};

struct ITInstrument {
    char name[27];
    int newNoteAction, duplicateType, duplicateAction;
    int fadeout;
    int pitchPanSeparation, pitchPanCentre;
    int globalVolume, defaultPan;
    uint8_t keyboard[120][2];  // {note, sample 1-based}
    ITEnvelope volume, pan, pitch;
    unsigned int cutoff, resonance;
    int midiChannel;
};

// Song-channel state of the IT player.
struct ITChannel {
    bool enabled;
    int instrument, note, sample, realNote;
    int notePeriod;
    int lastCommand;
    int noteVolume, pan, volumeDelta, channelVolume;
    int volumeSlide, panSlide, portaEF, portaG, portaTarget;
    bool targetReached;
    int vibratoPosition, vibratoSpeed, vibratoDepth, vibratoKind, vibratoWave;
    int tremoloPosition, tremoloSpeed, tremoloDepth, tremoloWave;
    int panbrelloPosition, panbrelloSpeed, panbrelloDepth, panbrelloWave;
    int tremorCount, tremorOn, tremorOff;
    int arpeggio;
    int retrigCode, retrigInterval, retrigCount;
    int offsetMemory, highOffset;
    int channelSlide, sMemory, columnSlide;
};

class CodecIT : public MusicSong {
public:
    static constexpr unsigned int PRIORITY = 1500;
    static constexpr int SOUND_TYPE = 9;

    explicit CodecIT(Codec* codec);
    ~CodecIT() override;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static bool accepts(const MusicBytes& file);

    AUD_RESULT load(const MusicBytes& file);
    // The extra info's maximum polyphony, else one voice per channel.
    int voicesFor(void* createinfo) const;
    // Decodes the next row at the cursor; INTERNAL when no pattern is selected.
    AUD_RESULT unpackRow();

    // Decoders of compressed sample data; the cursor advances past the
    // blocks used. Stride is in samples.
    static AUD_RESULT decompress8(const uint8_t** source, const uint8_t* end, int8_t* destination, unsigned int count,
        bool doubleDelta, int stride);
    static AUD_RESULT decompress16(const uint8_t** source, const uint8_t* end, int16_t* destination, unsigned int count,
        bool doubleDelta, int stride);

    void update(bool audible) override;
    void updateRow(bool) override { }
    void updateTick() override { }
    float volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const override;
    float panOf(const MusicVirtualChannel& voice) const override;
    float frequencyOf(int period) const override;
    void onPlay() override;
    void startSong() override;
    AUD_RESULT buildOutputUnits() override;
    void releaseOutputUnits() override;
    bool wantsVoiceUnits() const override { return mUsesFilter; }
    const char* targetUnitName() const override { return "AUD IT Target Unit"; }

    int periodOf(int note, const MusicSample* sample) const;
    bool instrumentMode() const { return (mFlags & 0x04) != 0; }

    unsigned int mFlags = 0;
    int mCompatible = 0;
    int mMixVolume = 128;
    ITInstrument* mInstruments = nullptr;
    int mNumInstruments = 0;
    bool mUsesFilter = false;
    MusicNote mRowBuffer[64] = {};
    ITChannel mIT[64] = {};
    int mRowDelay = 0, mFineDelay = 0;
    int mGlobalSlide = 0;

    struct PackedPattern {
        int rows;
        uint8_t* data;
        size_t length;
    };
    PackedPattern* mPacked = nullptr;

    static const int MAX_SLOTS = 50;
    ITEffectSlot* mSlots[MAX_SLOTS] = {};
    uint32_t mChannelEffect[64] = {};

private:
    // Row decoding: the pattern being read and the channel's last values.
    const PackedPattern* mCursorPattern = nullptr;
    size_t mCursor = 0;
    uint8_t mLastNote[64] = {}, mLastInstrument[64] = {}, mLastVolume[64] = {};
    uint8_t mLastCommand[64] = {}, mLastParameter[64] = {}, mLastMask[64] = {};

    // Embedded effects (it_effectslots.cpp).
    AUD_RESULT loadExtensions(const MusicBytes& file, size_t at, size_t messageAt, size_t instrumentTable,
        size_t sampleTable, size_t patternTable, int instruments, int samples, int patterns);
    AUD_RESULT buildSlot(int slot, const uint8_t* payload, size_t size);
    void releaseSlots();
    // Clears echo and chorus tails.
    void resetSlots();
    // The group of the slot a voice's notes go through (none: the song's group).
    ChannelGroupI* groupOf(const MusicVirtualChannel& voice) const;

    AUD_RESULT loadInstrument(const MusicBytes& file, size_t at, ITInstrument& ins);
    AUD_RESULT loadSample(const MusicBytes& file, size_t at, int index);
    AUD_RESULT loadPatterns(const MusicBytes& file, size_t table, int stored);
    void selectPattern(int order);
    const PackedPattern* patternOfOrder(int order) const;
    int rowsOfOrder(int order) const;
    int breakOrder() const;

    // Player (it_player.cpp).
    void processTick(bool audible);
    void noteStart(int ch, const MusicNote& note);
    void keyOff(MusicVirtualChannel& voice);
    MusicVirtualChannel* allocVoice(int ch);
    void updateVoices();
    void updateVoice(MusicVirtualChannel& voice);
    void stepEnvelope(
        MusicEnvelopeState& state, const ITEnvelope& envelope, const MusicVirtualChannel& voice, const int* values);
    void autoVibrato(MusicVirtualChannel& voice);
    void releaseVoice(MusicVirtualChannel& voice);
    MusicVirtualChannel& current(int ch);

    // Effects (it_effects.cpp).
    void effect(int ch, const MusicNote& note, bool triggering);
    void sCommand(int ch, int p);
    void volumeColumn(int ch, const MusicNote& note, bool triggering);
    void tonePortamento(int ch);
    void vibrato(int ch);
    void tremolo(int ch);
    void panbrello(int ch);
    void retrigger(int ch);
    void volumeSlideRow(int ch, int p);
    void volumeSlideTick(int ch);
};

}  // namespace AUD

#endif
