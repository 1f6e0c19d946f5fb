#ifndef MIDI_SEQUENCER_H
#define MIDI_SEQUENCER_H

// Standard MIDI Files as a block-stepped event source: the tracks of a
// file, the tempo map turned into blocks of whole samples, and the 16
// channels' controller state. Notes and text go to a listener, which is
// where voices are started and tags collected.

#include <cstdint>

#include "audio/core/aud_common.h"

namespace AUD {

class File;
struct CodecMIDITrack;

struct CodecMIDIChannel {
    int number;  // 1 to 16
    CodecMIDITrack* currentTrack;  // set: the channel is used
    uint32_t bank;
    uint8_t program;
    int registeredParameter;  // -1 none
    int pitchBend;  // -8192 to 8191
    int bendRange;  // semitones * 256 + fine
    bool sustain;
    int modulation;
    int volume;
    int pan;
    int expression;
    uint8_t lastVelocity;
    float userVolume;
};

struct CodecMIDITrack {
    uint8_t* data;  // null: a record without a track
    uint32_t position;
    uint32_t length;
    int index;
    bool deltaPending;
    double nextEventTick;  // double: sums of large deltas keep whole ticks
    bool finished;
    uint8_t runningStatus;

    bool readByte(uint8_t* byte);
    // At most four bytes; false when the data run out or a fifth is needed.
    bool readVarLen(uint32_t* value);
    // Skips up to `count` bytes; false when the data end first.
    bool skip(uint32_t count);
};

class MidiSequencer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void noteOn(CodecMIDIChannel* channel, int note, int velocity, bool measuring) = 0;
        virtual void noteOff(CodecMIDIChannel* channel, int note) = 0;
        // Text events of the measuring pass, as the file holds them.
        virtual void textTag(const char* name, const uint8_t* text, uint32_t length, float elapsedMs) = 0;
        // Program and bank checks: whether the bank has this instrument.
        virtual bool hasInstrument(uint32_t bank, uint32_t program) = 0;
    };

    static const int NUM_CHANNELS = 16;

    MidiSequencer() = default;
    ~MidiSequencer();
    MidiSequencer(const MidiSequencer&) = delete;
    MidiSequencer& operator=(const MidiSequencer&) = delete;

    // Reads the header and every track chunk. Not "MThd" → AUD_ERR_FORMAT.
    AUD_RESULT load(File* file);
    void setListener(Listener* listener) { mListener = listener; }
    void setOutputRate(int rate) { mOutputRate = rate; }
    void setGranularity(unsigned int samples) { mGranularity = samples ? samples : 512; }
    void setSpeed(float speed);
    float speed() const { return mSpeed; }

    void computeTiming();
    void reset(bool full);
    // Runs the whole song at ten ticks a step with no voices; returns its
    // length in milliseconds.
    float measure();
    // One block: every track's due events, then the counters advance.
    void update();

    int usedChannels() const;
    CodecMIDIChannel* channel(int index) { return &mChannels[index]; }

    unsigned int samplesPerBlock() const { return mSamplesPerBlock; }
    double ticksPerBlock() const { return mTicksPerBlock; }
    float msPerBlock() const { return mMsPerBlock; }
    unsigned int samplePosition() const { return mSamplePosition; }
    double currentTick() const { return mCurrentTick; }
    unsigned int tempo() const { return mTempo; }
    int division() const { return mDivision; }
    int numTracks() const { return mNumTracks; }

private:
    void processTrack(CodecMIDITrack* track, bool measuring);
    void processMeta(CodecMIDITrack* track, bool measuring);
    void processChannel(
        CodecMIDIChannel* channel, CodecMIDITrack* track, uint8_t status, bool running, uint8_t first, bool measuring);
    void checkBank(CodecMIDIChannel* channel);
    void resetChannel(CodecMIDIChannel* channel, bool full);
    void freeTracks();

    Listener* mListener = nullptr;
    CodecMIDITrack* mTracks = nullptr;
    int mNumTracks = 0;
    int mDivision = 96;
    unsigned int mTempo = 500000;
    float mSpeed = 1.0f;
    float mMsPerBlock = 0.0f;
    double mTicksPerBlock = 1.0;
    unsigned int mSamplesPerBlock = 0;
    double mCurrentTick = 0.0;
    unsigned int mSamplePosition = 0;
    float mElapsedMs = 0.0f;
    int mOutputRate = 44100;
    unsigned int mGranularity = 512;
    CodecMIDIChannel mChannels[NUM_CHANNELS] = {};
};

}  // namespace AUD

#endif
