/*
 * Drives the base codec's buffered read over a made-up decoder that reports the end together with
 * its last bytes. The test wires the read callback and a 256-byte read-ahead buffer by hand, reads
 * until the end in several piece sizes, and compares the bytes with the source's formula. The
 * source's position is static, so it must be reset before each run.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_mempool.h"
#include "codec_test_tools.h"

// A codec that decodes whole blocks often hands its last bytes over together
// with the end of the data; the base's buffered read must deliver them.

namespace {

using codectest::Bytes;

// 600 bytes in blocks of up to 256; the last block comes with the end.
struct BlockSource {
    static constexpr unsigned int kSize = 600;
    static unsigned int& position()
    {
        static unsigned int at = 0;
        return at;
    }
    // 7 shares no factor with 256, so the values repeat only every 256 bytes and a shifted or lost
    // byte shows.
    static uint8_t byteAt(unsigned int i) { return static_cast<uint8_t>(i * 7 + 3); }
    static AUD_RESULT read(AUD_CODEC_STATE*, void* buffer, unsigned int size, unsigned int* read)
    {
        unsigned int n = 0;
        for (; n < size && position() < kSize; ++n)
            static_cast<uint8_t*>(buffer)[n] = byteAt(position()++);
        *read = n;
        // In 256-byte blocks the calls give 256, 256 and then 88 bytes along with the end.
        return position() >= kSize ? AUD_ERR_FILE_EOF : AUD_OK;
    }
};

TEST(CodecRead, BytesThatComeWithTheEndAreDelivered)
{
    AUD_CODEC_DESCRIPTION_EX description {};
    description.name = "block source";
    description.read = BlockSource::read;
    for (unsigned int piece : {1000u, 600u, 256u, 100u, 88u, 7u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        BlockSource::position() = 0;
        AUD::Codec* codec = codectest::makeInstance(&description);
        codec->mReadAheadMemory = AUD_Calloc(256);
        codec->mReadAhead = static_cast<unsigned char*>(codec->mReadAheadMemory);
        codec->mReadAheadSize = 256;
        Bytes got;
        AUD_RESULT result = AUD_OK;
        // The bound keeps a read that never reports the end from hanging the test.
        for (int reads = 0; result == AUD_OK && reads < 1000; ++reads) {
            Bytes buffer(piece);
            unsigned int n = 0;
            result = codec->read(buffer.data(), piece, &n);
            ASSERT_LE(n, piece);
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
            if (result == AUD_OK) {
                EXPECT_EQ(n, piece) << "a short read answers the end";
            }
        }
        EXPECT_EQ(result, AUD_ERR_FILE_EOF);
        ASSERT_EQ(got.size(), size_t {BlockSource::kSize});
        for (unsigned int i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], BlockSource::byteAt(i)) << "byte " << i;
        }
        // Freed and cleared here, so the release below finds no buffer.
        AUD_Free(codec->mReadAheadMemory);
        codec->mReadAheadMemory = nullptr;
        codec->mReadAhead = nullptr;
        codectest::releaseKeepingFile(codec);
    }
}

}  // namespace
