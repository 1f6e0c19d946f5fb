/*
 * Sends data through compressData and uncompressData and back, then feeds the latter blocks that
 * are malformed, cut short or changed by a bit. A block is the source's size in 4 bytes, lowest
 * first, followed by a zlib stream that ends in a flush rather than being finished. The helpers
 * copy results into vectors and free the blocks, and expand also checks that a refusal clears its
 * outputs.
 */
#include "engine/platform/data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// The same seed gives the same bytes, so a failure repeats. Seed 1 becomes 1103527590, whose bits
// 16 to 23 give 198 as the first byte.
Bytes noise(size_t size, unsigned seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<unsigned char>(seed >> 16);
    }
    return out;
}

Bytes compress(const Bytes& source)
{
    void* block = nullptr;
    size_t size = 0;
    EXPECT_EQ(1, compressData(source.data(), source.size(), &block, &size, MEM_MAIN));
    Bytes out(static_cast<unsigned char*>(block), static_cast<unsigned char*>(block) + size);
    memFree(MEM_MAIN, block);
    return out;
}

// → 1 with the data, or 0 (then the outputs must be null and 0).
int expand(const Bytes& block, Bytes* out)
{
    // Neither null nor 0 to begin with, so the checks after a refusal prove that uncompressData
    // itself reset both.
    void* data = reinterpret_cast<void*>(1);
    size_t size = 99;
    const int ok = uncompressData(block.data(), block.size(), &data, &size, MEM_MAIN);
    if (!ok) {
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0u, size);
        return 0;
    }
    out->assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    memFree(MEM_MAIN, data);
    return 1;
}

Bytes withSize(uint32_t size, const Bytes& stream)
{
    // Lowest byte first whatever the machine's byte order: 5000 is 0x1388 and becomes 88 13 00 00.
    Bytes out = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
        static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

}  // namespace

TEST(CompressionTest, BlocksExpandToExactlyTheirSource)
{
    const Bytes sources[] = {Bytes(1, 'x'), noise(100, 1), Bytes(300000, 0), noise(200000, 7)};
    for (const Bytes& source : sources) {
        const Bytes block = compress(source);
        ASSERT_GE(block.size(), 6u);
        // The top byte is widened before its shift, since 128 or more shifted by 24 does not fit
        // an int.
        EXPECT_EQ(source.size(), block[0] | (block[1] << 8) | (block[2] << 16) | (size_t(block[3]) << 24));
        EXPECT_EQ(Bytes({0x00, 0x00, 0xFF, 0xFF}), Bytes(block.end() - 4, block.end())) << "ends with a full flush";
        Bytes back;
        ASSERT_EQ(1, expand(block, &back)) << source.size();
        EXPECT_EQ(source, back) << source.size();
    }
}

TEST(CompressionTest, MalformedBlocksAreRefused)
{
    const Bytes source = noise(5000, 3);
    const Bytes block = compress(source);
    // Without its header the good stream can be given a false size, which is then the only thing
    // wrong with the block.
    const Bytes stream(block.begin() + 4, block.end());
    Bytes finished(compressBound(source.size()));
    // Goes in as the room available and comes back as the bytes written; compressBound allows for
    // the worst case.
    uLongf finishedSize = finished.size();
    ASSERT_EQ(Z_OK, compress2(finished.data(), &finishedSize, source.data(), source.size(), 9));
    finished.resize(finishedSize);

    const struct {
        const char* what;
        Bytes block;
    } cases[] = {
        {"size 0", withSize(0, stream)},
        {"header only", withSize(5000, Bytes())},
        {"shorter than a header", Bytes(3, 0)},
        {"stated size larger than the data", withSize(5001, stream)},
        {"stated size smaller than the data", withSize(4999, stream)},
        {"size beyond the cap", withSize(0xFFFFFFFFu, stream)},
        {"size beyond what the stream can hold", withSize(50000000, Bytes(stream.begin(), stream.begin() + 20))},
        {"finished stream", withSize(5000, finished)},
        {"not a zlib stream", withSize(5000, noise(4000, 9))},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(0, expand(c.block, &out)) << c.what;
    }
}

TEST(CompressionTest, DamagedBlocksNeverYieldWrongSizes)
{
    const Bytes source = noise(3000, 5);
    const Bytes block = compress(source);
    for (size_t n = 0; n < block.size(); ++n) {
        Bytes out;
        if (expand(Bytes(block.begin(), block.begin() + n), &out)) {
            EXPECT_EQ(source, out) << "a prefix of " << n << " bytes reads only when all data is there";
        }
    }
    // Starts behind the size header. An unfinished stream carries no checksum of its data, so a
    // flipped bit may still decode to other bytes, and only the length can be demanded.
    for (size_t i = 4; i < block.size(); ++i) {
        Bytes flipped = block;
        flipped[i] ^= 0x10;
        Bytes out;
        if (expand(flipped, &out)) {
            EXPECT_EQ(source.size(), out.size()) << "byte " << i;
        }
    }
}

TEST(CompressionTest, NullArgumentsFail)
{
    void* block = nullptr;
    size_t size = 0;
    EXPECT_EQ(0, compressData(nullptr, 10, &block, &size, MEM_MAIN));
    EXPECT_EQ(0, uncompressData(nullptr, 10, &block, &size, MEM_MAIN));
    EXPECT_EQ(nullptr, block);
}
