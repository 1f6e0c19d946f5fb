#ifndef MIDI_ARTICULATION_H
#define MIDI_ARTICULATION_H

// How a MIDI voice shapes its sample: an LFO for tremolo and vibrato, and
// attack-decay-sustain-release envelopes for volume and pitch, built from
// a DLS instrument's connection blocks and stepped once per block.

#include <cstdint>

namespace AUD {

struct CodecDLSConnection;
struct CodecMIDIChannel;

// Attack, decay-and-sustain and release, then finished (stage 3).
struct MidiEnvelope {
    int stage;
    float time;  // ms in the stage
    float sustain;
    float duration[3];
    float start[3];
    float end[3];

    float value() const;
    // The level where the stage stands now (for entering release).
    float currentLevel() const;
    void enterRelease(float level);
    // holdSustain: stay at the end of the decay.
    void advance(bool holdSustain);
};

struct MidiArticulation {
    // The tables the levels and times are looked up in.
    static const float* gainTable();  // 193 entries, -96 dB to 0 in half-decibel steps
    static const float* timeTable();  // 128 entries, ms
    // A time in the bank's time-cents as one of the table's times.
    static float timeOf(int32_t timeCents);

    float lfoDelay;
    float lfoTime;
    float lfoFrequency;
    float lfoVolumeDepth;
    float lfoPitchDepth;
    MidiEnvelope volume;
    bool pitchEnabled;
    float pitchDepth;
    MidiEnvelope pitch;
    bool keyReleased;

    void init(
        const CodecDLSConnection* blocks, uint32_t count, const CodecMIDIChannel& channel, int note, int velocity);
    // The voice's volume for this block; false when the voice has ended.
    bool updateVolume(const CodecMIDIChannel& channel, int velocity, float attenuationGain, float* volumeOut);
    // The voice's pitch offset from its sample's rate, in cents.
    float updatePitch(const CodecMIDIChannel& channel, int noteNumber, int fineTune, int unityNote);
    void advance(float ms);

private:
    float lfoPhase() const;
};

}  // namespace AUD

#endif
