#ifndef MIDI_TEST_TOOLS_H
#define MIDI_TEST_TOOLS_H

// Writers for the instrument-bank and MIDI tests: a DLS bank of generated
// waves, instruments and articulation blocks.

#include <cstdint>
#include <string>
#include <vector>

namespace miditest {

using Bytes = std::vector<uint8_t>;

struct Block {
    uint16_t source = 0, control = 0, destination = 0, transform = 0;
    int32_t scale = 0;
};

struct WaveSample {
    uint16_t unity = 60;
    int16_t fine = 0;
    int32_t attenuation = 0;
    bool loop = false;
    uint32_t loopStart = 0, loopLength = 0;
    uint32_t size = 20;  // 20 without a loop; larger sizes pad the record
};

struct Wave {
    std::string name = "wave";
    uint16_t tag = 1, channels = 1, bits = 16;
    uint32_t rate = 22050;
    Bytes data;
    bool hasFmt = true;
    bool hasWsmp = true;
    WaveSample ws;
};

struct Region {
    uint16_t keyLow = 0, keyHigh = 127, keyGroup = 0;
    uint32_t wave = 0;
    bool hasWsmp = false;
    WaveSample ws;
    std::vector<Block> blocks;  // region articulation
};

struct Instrument {
    std::string name = "inst";
    uint32_t bank = 0, program = 0;
    std::vector<Region> regions;
    std::vector<Block> blocks;  // instrument articulation, after the regions
};

struct Bank {
    std::vector<Instrument> instruments;
    std::vector<Wave> waves;
};

void putList(Bytes& b, const char* type, const Bytes& body);
Bytes writeDLS(const Bank& bank);

// 16-bit mono PCM of a sine wave, `cycles` whole periods of `period` frames.
Bytes sine16(int period, int cycles, int amplitude = 12000);
// Offset of the first chunk `id` (its header) in a file, or 0.
size_t findChunk(const Bytes& file, const char* id);

std::string scratchFile(const std::string& name);
void save(const std::string& path, const Bytes& bytes);

}  // namespace miditest

#endif

namespace miditest {

// One track event: its delta time in ticks and its bytes after the delta.
struct Event {
    uint32_t delta;
    Bytes bytes;
};

Bytes varLen(uint32_t value);
Bytes track(const std::vector<Event>& events);
// An SMF header and the given MTrk bodies.
Bytes smf(int format, int division, const std::vector<Bytes>& tracks);
Event tempoEvent(uint32_t delta, uint32_t microsPerQuarter);
Event endOfTrack(uint32_t delta = 0);

}  // namespace miditest
