#ifndef AUD_MPEG_BITREADER_H
#define AUD_MPEG_BITREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace AUD {

// MSB-first reader over a byte range. Bits past the end read as zero, so a
// damaged frame can never make the decoder read outside its buffer.
class MPEGBitReader {
public:
    void reset(const uint8_t* data, size_t bytes);

    // Inline: the Huffman decoder peeks for every code it reads.
    uint32_t getBits(int n)
    {  // n in 0..24
        if (n <= 0)
            return 0;
        const uint32_t v = peek32() >> (32 - n);
        pos_ += static_cast<size_t>(n);
        return v;
    }
    int getBit()
    {
        const size_t byte = pos_ >> 3;
        const int bit = byte < bytes_ ? (data_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
        ++pos_;
        return bit;
    }
    uint32_t peek32() const { return static_cast<uint32_t>(peek64() >> 32); }  // the next 32 bits, MSB first
    // The next 57 bits or more at the top of the word, MSB first.
    uint64_t peek64() const
    {
        const size_t byte = pos_ >> 3;
        if (byte + 8 <= bytes_) {
            uint64_t w;
            std::memcpy(&w, data_ + byte, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            w = __builtin_bswap64(w);
#endif
            return w << (pos_ & 7);
        }
        return peekNearEnd64();
    }
    void skip(int n)
    {
        pos_ += static_cast<size_t>(n);
    }
    void seek(size_t bit)
    {
        pos_ = bit;
    }

    size_t position() const
    {
        return pos_;
    }
    size_t sizeInBits() const
    {
        return bytes_ * 8;
    }
    size_t bitsLeft() const
    {
        return pos_ < bytes_ * 8 ? bytes_ * 8 - pos_ : 0;
    }

private:
    uint64_t peekNearEnd64() const;

    const uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
    size_t pos_ = 0;
};

}  // namespace AUD

#endif
