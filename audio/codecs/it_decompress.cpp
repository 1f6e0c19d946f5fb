/*
 * Unpacks compressed sample blocks into 8- or 16-bit samples. Each block starts with a two-byte
 * little-endian length, and its bits hold deltas of varying width mixed with codes that change the
 * width. Both public decoders hand their Layout to the shared decode(), which moves the caller's
 * cursor block by block and reads through BlockBits. Width and running sums start afresh in each
 * block.
 */
#include "audio/codecs/it_codec.h"

#include <algorithm>

namespace AUD {

namespace {

// Bits of one block, least significant first; bits past the block read as 0.
class BlockBits {
public:
    BlockBits(const uint8_t* data, size_t bytes) : mData(data), mBytes(bytes) { }

    // Gathers the value in pieces that end at byte borders: from an aligned position, width 9
    // takes one whole byte, then the lowest bit of the next.
    uint32_t read(int width)
    {
        uint32_t value = 0;
        for (int got = 0; got < width;) {
            const size_t byte = mPosition >> 3;
            const int offset = static_cast<int>(mPosition & 7);
            const int take = std::min(8 - offset, width - got);
            const uint32_t bits = byte < mBytes ? (mData[byte] >> offset) & ((1u << take) - 1) : 0;
            value |= bits << got;
            got += take;
            mPosition += static_cast<size_t>(take);
        }
        return value;
    }

private:
    const uint8_t* mData;
    size_t mBytes;
    size_t mPosition = 0;
};

// The 8- and 16-bit decoders differ only in these constants.
struct Layout {
    unsigned int blockSamples;
    int sampleBits;  // 8 or 16
    int fieldBits;  // width field of method 1
    int rangeWidth;  // method 2 change range
};

template <class T>
AUD_RESULT decode(const Layout& k, const uint8_t** source, const uint8_t* end, T* destination, unsigned int count,
    bool doubleDelta, int stride)
{
    if (!destination || !source || !*source)
        return AUD_ERR_INVALID_PARAM;
    const int fullWidth = k.sampleBits + 1;
    unsigned int produced = 0;
    while (produced < count) {
        const uint8_t* at = *source;
        // The block loop ends where the data given to it ends.
        if (end - at < 2)
            break;
        const size_t declared = static_cast<size_t>(at[0] | at[1] << 8);
        at += 2;
        // A length beyond the data is cut to what is there. The cursor moves on before decoding,
        // so it is past this block even when AUD_ERR_FORMAT is returned.
        const size_t bytes = std::min<size_t>(declared, static_cast<size_t>(end - at));
        *source = at + bytes;
        BlockBits bits(at, bytes);
        const unsigned int length = std::min(count - produced, k.blockSamples);
        int width = fullWidth;
        T d1 = 0, d2 = 0;
        for (unsigned int i = 0; i < length;) {
            // The full-width code below can ask for up to 256 bits; stopping here keeps the shifts
            // in range.
            if (width > fullWidth)
                return AUD_ERR_FORMAT;
            const uint32_t value = bits.read(width);
            int32_t delta;
            if (width <= 6) {
                // The value with just its top bit set announces a new width. The current width is
                // skipped in the coding: at width 6, a field of 5 gives v = 6, which means 7.
                if (value == 1u << (width - 1)) {
                    const int v = static_cast<int>(bits.read(k.fieldBits)) + 1;
                    width = v < width ? v : v + 1;
                    continue;
                }
                delta = value & (1u << (width - 1)) ? static_cast<int32_t>(value) - (1 << width)
                                                    : static_cast<int32_t>(value);
            } else if (width < fullWidth) {
                const uint32_t mask = (1u << k.sampleBits) - 1;
                // A band of values in the middle is the width code. In the 8-bit layout at width
                // 7, 255 >> 2 is 63, less 4 is 59, so 60 to 67 become v = 1 to 8.
                const uint32_t border = ((mask >> (fullWidth - width)) - (k.rangeWidth / 2)) & mask;
                if (value > border && value <= border + static_cast<uint32_t>(k.rangeWidth)) {
                    const int v = static_cast<int>(value - border);
                    width = v < width ? v : v + 1;
                    continue;
                }
                delta = width < k.sampleBits && (value & (1u << (width - 1)))
                    ? static_cast<int32_t>(value) - (1 << width)
                    : static_cast<int32_t>(static_cast<T>(value));
            } else {
                if (value & (1u << k.sampleBits)) {
                    width = static_cast<int>(value & 0xFF) + 1;
                    continue;
                }
                delta = static_cast<T>(value);
            }
            // Both sums wrap at the size of T; d2 sums the sums, for data stored as deltas of
            // deltas.
            d1 = static_cast<T>(d1 + delta);
            d2 = static_cast<T>(d2 + d1);
            destination[size_t(produced + i) * static_cast<size_t>(stride)] = doubleDelta ? d2 : d1;
            ++i;
        }
        produced += length;
    }
    return AUD_OK;
}

const Layout LAYOUT8 {0x8000, 8, 3, 8};
const Layout LAYOUT16 {0x4000, 16, 4, 16};

}  // namespace

AUD_RESULT CodecIT::decompress8(
    const uint8_t** source, const uint8_t* end, int8_t* destination, unsigned int count, bool doubleDelta, int stride)
{
    return decode(LAYOUT8, source, end, destination, count, doubleDelta, stride);
}

AUD_RESULT CodecIT::decompress16(
    const uint8_t** source, const uint8_t* end, int16_t* destination, unsigned int count, bool doubleDelta, int stride)
{
    return decode(LAYOUT16, source, end, destination, count, doubleDelta, stride);
}

}  // namespace AUD
