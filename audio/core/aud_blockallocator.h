#ifndef AUD_BLOCKALLOCATOR_H
#define AUD_BLOCKALLOCATOR_H

#include <cstddef>
#include <cstdint>

namespace AUD {

// General-purpose allocator confined to one region handed over by the host.
// Its bookkeeping lives inside the region; it never asks the system for
// memory and takes no lock (its owner serialises every call).
//
// Each block carries a 4-byte header (size | used bit) just below the 8-byte
// aligned address handed out; block sizes are multiples of 8, at least 16.
class BlockAllocator {
public:
    // Null when the region is 504 bytes or less or wraps the address space.
    static BlockAllocator* create(void* start, size_t capacity);

    void* alloc(size_t size);
    void free(void* ptr);
    void* realloc(void* ptr, size_t size);
    // Size of the block including its header.
    size_t blockSize(const void* ptr) const;
    const void* regionStart() const { return this; }
    size_t regionCapacity() const { return mCapacity; }

private:
    uint8_t* mFirst;  // header of the first block
    uint8_t* mTop;  // start of the untouched end of the region
    uint8_t* mEnd;
    size_t mCapacity;

    static size_t blockFor(size_t size);
    static uint32_t& header(uint8_t* block) { return *reinterpret_cast<uint32_t*>(block); }
    static size_t sizeOf(uint8_t* block) { return header(block) & ~7u; }
    static bool isUsed(uint8_t* block) { return header(block) & 1u; }
    void split(uint8_t* block, size_t want);
    void mergeFree(uint8_t* block);
    bool grow(uint8_t* block, size_t want);
};

}  // namespace AUD

#endif
