#ifndef MUSIC_TEST_TOOLS_H
#define MUSIC_TEST_TOOLS_H

// Small module writers for the tracker tests, and a song opened straight
// from their bytes through a codec description, as the registry would.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/codecs/music_song.h"

namespace musictest {

using Bytes = std::vector<uint8_t>;

// A cell of a pattern, in the writer's own terms: note 0 none, 1-based
// otherwise (1 = C-0); each writer encodes it in its format.
struct Cell {
    int note = 0;
    int instrument = 0;
    int volume = -1;  // -1 none; S3M/XM volume column value
    int effect = 0;  // MOD hex digit / S3M letter index 1..26 / XM effect number
    int parameter = 0;
};

struct Pattern {
    int rows = 64;
    std::vector<std::vector<Cell>> cells;  // [row][channel]
    // S3M: further entries written after a row's cells, {row, channel, cell}.
    struct Extra {
        int row, channel;
        Cell cell;
    };
    std::vector<Extra> extra;
    Pattern(int r, int channels) : rows(r), cells(r, std::vector<Cell>(channels)) { }
    Cell& at(int row, int channel) { return cells[row][channel]; }
};

struct SampleDef {
    std::vector<int16_t> pcm;  // written as 8-bit unless sixteen
    bool sixteen = false;
    int volume = 64;
    int finetune = 0;  // MOD nibble / XM signed byte
    int relativeNote = 0;
    unsigned int loopStart = 0, loopLength = 0;  // frames; 0 length: no loop
    bool pingpong = false;
    unsigned int c2speed = 8363;
    int pan = 128;
    Bytes ogg;  // XM: an Ogg Vorbis stream stored in place of the PCM
};

// One cycle of a square wave repeated, loud enough to count crossings.
std::vector<int16_t> squareWave(int period, int cycles);

// An IT instrument mapping every note to one sample.
struct ITInstrumentDef {
    int sample = 1;  // 1-based
    int newNoteAction = 0, duplicateType = 0, duplicateAction = 0;
    int fadeout = 0;
    std::vector<std::pair<int, int>> volumeEnvelope;  // (tick, value)
    int sustainBegin = -1, sustainEnd = -1, loopBegin = -1, loopEnd = -1;
    int cutoff = 0, resonance = 0;  // IT bytes; bit 7 of cutoff switches the filter on
};

// An IT embedded effect ("FX" chunk) in a slot 0-49.
struct ITEffectDef {
    int slot = 0;
    std::string name = "Echo";
    std::vector<float> parameters;
    bool wholeMix = true, bypassed = false;
    int output = 0;
};

struct Module {
    std::string name = "test";
    int channels = 4;
    int speed = 6, tempo = 125;
    std::vector<int> orders {0};
    std::vector<Pattern> patterns;
    std::vector<SampleDef> samples;
    bool linear = true;  // XM frequency table
    // XM instruments' envelopes, one per sample: points (tick, value).
    std::vector<std::vector<std::pair<int, int>>> volumeEnvelopes;
    int sustainPoint = -1, loopStartPoint = -1, loopEndPoint = -1;
    int fadeout = 0;
    // IT: instrument mode when any instrument is given.
    std::vector<ITInstrumentDef> instruments;
    bool compressed = false, doubleDelta = false;
    std::vector<ITEffectDef> effects;
    std::vector<uint32_t> channelEffects;  // per channel: 0 none, else slot + 1
    Module() = default;
};

// Byte writers of the module writers.
inline void put8(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
}
inline void putLE16(Bytes& b, unsigned int v)
{
    put8(b, static_cast<int>(v & 0xFF));
    put8(b, static_cast<int>(v >> 8 & 0xFF));
}
inline void putLE32(Bytes& b, unsigned int v)
{
    putLE16(b, v & 0xFFFF);
    putLE16(b, v >> 16);
}
inline void putText(Bytes& b, const std::string& s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        put8(b, i < s.size() ? s[i] : 0);
}

// A song of empty patterns played in order, with one looping square-wave
// sample of 32 frames per cycle.
Module basicSong(int patterns = 1, int channels = 4, int rows = 64);

// The Amiga period of a 1-based note in MOD terms (C-1 = note 13 is 856).
int amigaPeriod(int note);

Bytes writeMOD(const Module& m);
Bytes writeS3M(const Module& m);
Bytes writeXM(const Module& m);
// IT notes are row-buffer values: file note + 1 (61 = C-5, the middle-C
// speed); 254 cut, 255 off. Volume column cells hold the file value.
Bytes writeIT(const Module& m);

// IT sample compression of one channel: blocks of variable-width deltas.
Bytes itCompress8(const std::vector<int8_t>& samples, bool doubleDelta);
Bytes itCompress16(const std::vector<int16_t>& samples, bool doubleDelta);

// The system the tests' songs play on (44.1 kHz, silent output).
AUD::SystemI* testSystem();
// A second system whose channels filter (init flag 0x8): their filter units
// join the system's unit list.
AUD::SystemI* filteringTestSystem();

// An opened song; releases its codec when it goes.
class OpenSong {
public:
    // system: the shared test system unless given.
    OpenSong(const AUD_CODEC_DESCRIPTION_EX* description, const Bytes& bytes, unsigned int mode = 0x4000,
        AUD::SystemI* system = nullptr);
    ~OpenSong();
    OpenSong(const OpenSong&) = delete;
    OpenSong& operator=(const OpenSong&) = delete;

    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = nullptr;
    AUD::MusicSong* song = nullptr;

    // Runs one audible tick.
    void tick() { song->update(true); }
    // Stereo 16-bit frames through the codec's read.
    std::vector<int16_t> render(unsigned int frames);
    AUD::MusicVirtualChannel* voice(int channel) { return song->mChannels[channel].voice; }
};

// Opens every cut of a module (every step bytes) and 300 copies with six
// random bytes changed within the first `range` bytes, rendering whatever
// opens; the sanitizers watch the reads. Counts how many cuts opened.
struct DamageCounts {
    int opened = 0, refused = 0;
};
DamageCounts openDamaged(const AUD_CODEC_DESCRIPTION_EX* description, const Bytes& good, size_t step, size_t range);

// What a voice's channel object was last told, and whether its real
// channel still plays; position in frames.
float voiceFrequency(const AUD::MusicVirtualChannel& voice);
float voiceVolume(const AUD::MusicVirtualChannel& voice);
bool voicePlaying(const AUD::MusicVirtualChannel& voice);
unsigned int voicePosition(const AUD::MusicVirtualChannel& voice);
// A sample's PCM as its sound holds it (float frames, interleaved).
std::vector<float> sampleFrames(const AUD::MusicSample& sample);

// Rising zero crossings per second of one channel of interleaved stereo.
double crossingRate(const std::vector<int16_t>& stereo, int channel, double rate);

}  // namespace musictest

#endif
