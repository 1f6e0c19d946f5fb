#ifndef MIDI_VOICES_H
#define MIDI_VOICES_H

// The voices a MIDI song sounds with: a fixed pool of them, each playing a
// wave of the bank on a software channel of the song's own, which mixes into
// the song's target unit. The sequencer's notes start and release them; once
// a block their articulation sets their volume, pitch and pan.

#include <cstdint>

#include "audio/channels/aud_channeli.h"
#include "audio/codecs/midi_articulation.h"
#include "audio/codecs/midi_sequencer.h"
#include "audio/core/aud_linkedlist.h"

namespace AUD {

class ChannelPool;
class ChannelSoftware;
class ChannelSystem;
class Codec;
class CodecDLS;
class DSPI;
class SoundI;
struct CodecDLSConnection;
struct CodecDLSInstrument;

struct CodecMIDIVoice {
    CodecMIDIVoice() : channel(-1, nullptr) { node.owner = this; }

    LinkedListNode node;  // a channel's voice list or the free list
    ChannelI channel;  // plays the wave on one borrowed real channel
    const CodecDLSInstrument* instrument = nullptr;  // set while active
    CodecMIDIChannel* midiChannel = nullptr;
    SoundI* sample = nullptr;
    int note = -1;  // -1 once released or free
    int noteNumber = 0;
    int velocity = 0;
    int unityNote = 60;
    int fineTune = 0;
    float attenuationGain = 1.0f;
    int keyGroup = 0;
    uint32_t numConnections = 0;
    const CodecDLSConnection* connections = nullptr;
    MidiArticulation articulation {};
};

class MidiVoices : public MidiSequencer::Listener {
public:
    MidiVoices() = default;
    ~MidiVoices() override;
    MidiVoices(const MidiVoices&) = delete;
    MidiVoices& operator=(const MidiVoices&) = delete;

    // Tags of the measuring pass go to the codec; notes look up the bank.
    void attach(Codec* codec, CodecDLS* bank, SoundI* bankSound, MidiSequencer* sequencer);
    // The voices, the target unit in the song's format and one software
    // channel per voice mixing into it.
    AUD_RESULT init(ChannelSystem* system, int polyphony, int format, int channels);
    void release();

    // One byte per wave of the bank, set for each wave a note of the
    // measuring pass needs; null outside the open.
    void setUsedWaves(unsigned char* flags) { mUsedWaves = flags; }

    // Every voice stopped and back in the free list.
    void stopAll();
    // Envelopes, pitch and pan of every sounding voice, then their clocks.
    void updateChannels(float msPerBlock);

    DSPI* target() const { return mTarget; }
    int activeVoices() const;
    const CodecMIDIVoice* voice(int index) const { return index >= 0 && index < mCount ? &mVoices[index] : nullptr; }

    void noteOn(CodecMIDIChannel* channel, int note, int velocity, bool measuring) override;
    void noteOff(CodecMIDIChannel* channel, int note) override;
    void textTag(const char* name, const uint8_t* text, uint32_t length, float elapsedMs) override;
    bool hasInstrument(uint32_t bank, uint32_t program) override;

private:
    LinkedListNode& listOf(const CodecMIDIChannel* channel) { return mChannelVoices[(channel->number - 1) & 15]; }
    void releaseNote(CodecMIDIChannel* channel, int note);
    void endVoice(CodecMIDIVoice* voice);
    CodecMIDIVoice* takeVoice();
    // Volume, then whether the sample still plays; false: the voice ended.
    bool applyVolume(CodecMIDIVoice* voice);
    void applyPitch(CodecMIDIVoice* voice);

    Codec* mCodec = nullptr;
    CodecDLS* mBank = nullptr;
    SoundI* mBankSound = nullptr;
    MidiSequencer* mSequencer = nullptr;
    unsigned char* mUsedWaves = nullptr;

    CodecMIDIVoice* mVoices = nullptr;
    int mCount = 0;
    LinkedListNode mFree;
    LinkedListNode mChannelVoices[MidiSequencer::NUM_CHANNELS];

    DSPI* mTarget = nullptr;
    ChannelPool* mPool = nullptr;
    // Real channels are made when every one made so far sounds: a song
    // seldom plays as many notes at once as its polyphony allows.
    ChannelSoftware** mReal = nullptr;
    int mRealCount = 0;
    int mRealLimit = 0;
    // The next real channel; taken: reserved for a note.
    AUD_RESULT makeReal(ChannelReal** taken);
};

}  // namespace AUD

#endif
