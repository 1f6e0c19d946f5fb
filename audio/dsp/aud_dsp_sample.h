#ifndef AUD_DSP_SAMPLE_H
#define AUD_DSP_SAMPLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace AUD {

// Shared by the scalar and vector kernels so both derive the same fraction
// and the same sample values.

// Top 24 bits of the fraction word: exact in a float and never rounds to 1.
inline float dspFraction(uint32_t fractionWord)
{
    return static_cast<float>(fractionWord >> 8) * (1.0f / 16777216.0f);
}

inline int64_t dspPositionIndex(int64_t position)
{
    return position >> 32;
}

inline int64_t dspPositionAdvance(int64_t position, int64_t speed)
{
    // Wraps like the hardware adder instead of overflowing.
    return static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(speed));
}

inline int32_t dspReadPCM24(const uint8_t* bytes)
{
    const uint32_t raw = (static_cast<uint32_t>(bytes[0]) << 8) | (static_cast<uint32_t>(bytes[1]) << 16) |
        (static_cast<uint32_t>(bytes[2]) << 24);
    return static_cast<int32_t>(raw) >> 8;
}

inline void dspWritePCM24(uint8_t* bytes, int32_t value)
{
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    bytes[2] = static_cast<uint8_t>((value >> 16) & 0xFF);
}

}  // namespace AUD

#endif
