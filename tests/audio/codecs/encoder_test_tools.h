#ifndef ENCODER_TEST_TOOLS_H
#define ENCODER_TEST_TOOLS_H

// Ogg Vorbis and FLAC fixtures encoded in memory with the system's encoder
// libraries, so a test chooses channels, depths, block sizes, comments and
// stream serial numbers exactly; and test signals to feed them.

#include <cstdint>
#include <string>
#include <vector>

namespace codectest {

using Bytes = std::vector<uint8_t>;

// Interleaved frames: channel c of frame i is a sine of its own pitch with
// amplitude amplitudes[c] (full scale 1.0), in units of 1 << (bits - 1).
std::vector<int32_t> tones(int channels, size_t frames, int bits, const std::vector<double>& amplitudes);

// One Ogg Vorbis link; concatenated links make a chained stream when their
// serial numbers differ. Comments are stored as given ("NAME=value" or not).
Bytes encodeVorbis(
    int channels, int rate, const std::vector<int32_t>& pcm16, const std::vector<std::string>& comments, int serial);

// A FLAC file (not restricted to the subset, so any block size goes).
Bytes encodeFlac(int channels, int rate, int bits, const std::vector<int32_t>& pcm, unsigned int blockSize,
    const std::vector<std::string>& comments);

// RMS of channel c of interleaved 16-bit frames.
double channelRms(const std::vector<int16_t>& pcm, int channels, int c);

}  // namespace codectest

#endif
