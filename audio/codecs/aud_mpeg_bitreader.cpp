#include "audio/codecs/aud_mpeg_bitreader.h"

#include <cstring>

namespace AUD {

void MPEGBitReader::reset(const uint8_t* data, size_t bytes) {
  data_ = data;
  bytes_ = data ? bytes : 0;
  pos_ = 0;
}

uint32_t MPEGBitReader::peek32() const {
  const size_t byte = pos_ >> 3;
  if (byte >= bytes_) return 0;
  uint64_t w = 0;
  if (byte + 8 <= bytes_) {
    uint8_t b[8];
    std::memcpy(b, data_ + byte, 8);
    w = static_cast<uint64_t>(b[0]) << 56 | static_cast<uint64_t>(b[1]) << 48 | static_cast<uint64_t>(b[2]) << 40 |
        static_cast<uint64_t>(b[3]) << 32 | static_cast<uint64_t>(b[4]) << 24 | static_cast<uint64_t>(b[5]) << 16 |
        static_cast<uint64_t>(b[6]) << 8 | b[7];
  } else {
    for (size_t i = 0; i < 8; ++i) w = (w << 8) | (byte + i < bytes_ ? data_[byte + i] : 0);
  }
  return static_cast<uint32_t>((w << (pos_ & 7)) >> 32);
}

uint32_t MPEGBitReader::getBits(int n) {
  if (n <= 0) return 0;
  const uint32_t v = peek32() >> (32 - n);
  pos_ += static_cast<size_t>(n);
  return v;
}

int MPEGBitReader::getBit() {
  const size_t byte = pos_ >> 3;
  const int bit = byte < bytes_ ? (data_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
  ++pos_;
  return bit;
}

}  // namespace AUD
