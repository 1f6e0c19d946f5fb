#ifndef AUD_MPEG_BITREADER_H
#define AUD_MPEG_BITREADER_H

#include <cstddef>
#include <cstdint>

namespace AUD {

// MSB-first reader over a byte range. Bits past the end read as zero, so a
// damaged frame can never make the decoder read outside its buffer.
class MPEGBitReader {
 public:
  void reset(const uint8_t* data, size_t bytes);

  uint32_t getBits(int n);  // n in 0..24
  int getBit();
  uint32_t peek32() const;  // the next 32 bits, MSB first
  void skip(int n) { pos_ += static_cast<size_t>(n); }
  void seek(size_t bit) { pos_ = bit; }

  size_t position() const { return pos_; }
  size_t sizeInBits() const { return bytes_ * 8; }
  size_t bitsLeft() const { return pos_ < bytes_ * 8 ? bytes_ * 8 - pos_ : 0; }

 private:
  const uint8_t* data_ = nullptr;
  size_t bytes_ = 0;
  size_t pos_ = 0;
};

}  // namespace AUD

#endif
