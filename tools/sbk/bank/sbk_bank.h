#ifndef SBK_BANK_H
#define SBK_BANK_H

// Writing sound banks: the SBK4 and SBK5 layouts, IMA ADPCM encoding in
// their 64-sample blocks, WAV reading and MPEG frame measuring for the
// packer and for tests that need banks.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sbk {

using Bytes = std::vector<uint8_t>;

enum Kind { PCM8 = 1, PCM16 = 2, FLOAT32 = 5, IMAADPCM = 7, MPEG = 11 };

struct Sound {
    std::string name;
    int channels = 1;
    int rate = 44100;
    Kind kind = PCM16;
    Bytes data;  // stored form: little-endian PCM, IMA blocks or MPEG frames
        // (above two channels: the streams' frames in turn)
    uint32_t samples = 0;  // per channel
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    bool loop = false;
    std::vector<std::pair<uint32_t, std::string>> syncs;
    bool sharesPrevious = false;  // SBK4: an empty name reusing the previous data
    // SBK4 playback defaults of the entry.
    int volume = 255;  // 0..255
    int pan = 128;  // 0 left, 128 centre, 255 right
    int priority = 128;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
};

struct Options {
    bool bigEndian = false;  // PCM16 and floats stored big-endian
    bool compact = false;  // SBK4: 8-byte headers after the first
    bool unnamedSyncs = false;
    uint64_t id = 0;
    uint8_t hash[16] = {};
    bool imaStandardStereo = true;  // SBK4 stereo IMA in the WAVE layout
    int mpegPadding = 0;  // SBK4: layer III frames padded to 2 or 4 bytes (SBK5 always 4)
};

Bytes writeSbk4(const std::vector<Sound>& sounds, const Options& options);
// All sounds of an SBK5 bank share one kind: sounds of mixed kinds give no bytes.
Bytes writeSbk5(const std::vector<Sound>& sounds, const Options& options);

// IMA ADPCM in 36-byte blocks of 64 samples per channel: mono, the WAVE
// stereo layout, or (standardStereo false, or more channels) 16-bit words
// interleaved across channels. Padded with the last sample.
Bytes encodeIma(const int16_t* pcm, uint32_t frames, int channels, bool standardStereo);

struct Wav {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    bool isFloat = false;
    Bytes data;  // little-endian as stored
};
bool readWav(const std::string& path, Wav* out, std::string* error);

// Channels, rate and sample count of a run of MPEG audio frames; false when
// the bytes do not start with a frame.
bool measureMpeg(const Bytes& frames, int* channels, int* rate, uint32_t* samples);

// The frames with each layer III frame padded with zeros to a multiple of
// `multiple` bytes (1 or 0: as they are), bytes between frames dropped.
Bytes padMpegFrames(const Bytes& frames, int multiple);

// Lists a bank's subsounds, one line each; false for an unreadable bank.
bool listBank(const Bytes& bank, std::string* text);

}  // namespace sbk

#endif
