#include "audio/codecs/aud_mpeg_bitreader.h"

#include <cstring>

namespace AUD {

void MPEGBitReader::reset(const uint8_t* data, size_t bytes)
{
    data_ = data;
    bytes_ = data ? bytes : 0;
    pos_ = 0;
}

// The last bytes of the range: bytes past its end read as zero.
uint64_t MPEGBitReader::peekNearEnd64() const
{
    const size_t byte = pos_ >> 3;
    if (byte >= bytes_)
        return 0;
    uint64_t w = 0;
    for (size_t i = 0; i < 8; ++i)
        w = (w << 8) | (byte + i < bytes_ ? data_[byte + i] : 0);
    return w << (pos_ & 7);
}

}  // namespace AUD
