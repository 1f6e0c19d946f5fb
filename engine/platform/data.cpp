/*
 * Turns a buffer into a compressed block and back with zlib. Both functions clear their outputs,
 * check the sizes, run the stream into one allocation made up front and publish the pointer and
 * size only once the stream proves whole. Any other outcome returns 0 and frees what was
 * allocated, so a caller never receives partial data.
 */
#include "engine/platform/data.h"

#include <zlib.h>

#include <climits>

namespace {

// Deflate can shrink data by at most about 1032:1; a stated size beyond that
// cannot come from the stream that follows.
const uint64_t MAX_RATIO = 1032;

int fail(void** out, size_t* outSize)
{
    *out = nullptr;
    *outSize = 0;
    return 0;
}

}  // namespace

int compressData(const void* source, size_t sourceSize, void** block, size_t* blockSize, MemoryCategory category)
{
    if (!block || !blockSize)
        return 0;
    fail(block, blockSize);
    if ((!source && sourceSize) || sourceSize > UNCOMPRESSED_SIZE_LIMIT)
        return 0;
    z_stream z = {};
    if (deflateInit(&z, 9) != Z_OK)
        return 0;
    // Room for the flush markers the bound leaves out.
    const size_t capacity = deflateBound(&z, static_cast<uLong>(sourceSize)) + 16 + COMPRESSED_HEADER_SIZE;
    unsigned char* out = static_cast<unsigned char*>(memAlloc(category, capacity));
    z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    z.avail_in = static_cast<uInt>(sourceSize);
    z.next_out = out + COMPRESSED_HEADER_SIZE;
    z.avail_out = static_cast<uInt>(capacity - COMPRESSED_HEADER_SIZE);
    int ret = Z_OK;
    // One call may stop because the output is full, so the flush repeats until the input is used
    // up and output room is left.
    do {
        ret = deflate(&z, Z_FULL_FLUSH);
    } while (ret == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    const size_t produced = capacity - COMPRESSED_HEADER_SIZE - z.avail_out;
    // Spare output room shows the flush is complete; a full buffer could mean zlib still holds
    // bytes back.
    const bool whole = (ret == Z_OK || ret == Z_BUF_ERROR) && z.avail_in == 0 && z.avail_out > 0;
    deflateEnd(&z);
    if (!whole) {
        memFree(category, out);
        return 0;
    }
    const uint32_t size = static_cast<uint32_t>(sourceSize);
    // Lowest byte first: a size of 300 is stored as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(size >> (8 * i));
    *block = out;
    *blockSize = produced + COMPRESSED_HEADER_SIZE;
    return 1;
}

int uncompressData(const void* block, size_t blockSize, void** data, size_t* dataSize, MemoryCategory category)
{
    if (!data || !dataSize)
        return 0;
    fail(data, dataSize);
    if (!block || blockSize <= COMPRESSED_HEADER_SIZE || blockSize - COMPRESSED_HEADER_SIZE > UINT_MAX)
        return 0;
    const unsigned char* in = static_cast<const unsigned char*>(block);
    // The top byte is widened before its shift, since a value of 128 or more shifted by 24 does
    // not fit a signed int.
    const uint32_t size = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
    const uint64_t streamSize = blockSize - COMPRESSED_HEADER_SIZE;
    // A 10-byte stream may claim at most 10320 bytes, so a damaged size is refused before it
    // drives a large allocation.
    if (size == 0 || size > UNCOMPRESSED_SIZE_LIMIT || size > streamSize * MAX_RATIO)
        return 0;
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(memAlloc(category, size));
    z.next_in = const_cast<Bytef*>(in + COMPRESSED_HEADER_SIZE);
    z.avail_in = static_cast<uInt>(streamSize);
    z.next_out = out;
    z.avail_out = size;
    int ret = Z_OK;
    while (ret == Z_OK && z.avail_in > 0) {
        // Both counts only go down, so an unchanged sum means the call neither read nor wrote.
        const uInt before = z.avail_in + z.avail_out;
        ret = inflate(&z, Z_SYNC_FLUSH);
        if (ret == Z_OK && z.avail_in + z.avail_out == before)
            break;  // no progress: output full with input left over
    }
    // A finished stream (Z_STREAM_END) did not come from compressData.
    const bool whole = ret == Z_OK && z.avail_in == 0 && z.avail_out == 0;
    inflateEnd(&z);
    if (!whole) {
        memFree(category, out);
        return 0;
    }
    *data = out;
    *dataSize = size;
    return 1;
}
