#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/memorymanager.h"

// Self-describing compressed blocks: a little-endian u32 of the original size,
// then a zlib stream ended by a full flush (not finished). The caller frees
// the result to the category it named. On failure both outputs are null/0.

enum { COMPRESSED_HEADER_SIZE = 4 };
// Larger original sizes are refused before anything is allocated.
const uint32_t UNCOMPRESSED_SIZE_LIMIT = 256u * 1024u * 1024u;

int compressData(const void* source, size_t sourceSize, void** block, size_t* blockSize, MemoryCategory category);
int uncompressData(const void* block, size_t blockSize, void** data, size_t* dataSize, MemoryCategory category);
