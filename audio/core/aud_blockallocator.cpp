/*
 * Hands out memory first-fit from the row of blocks between mFirst and mTop, and carves a new
 * block at mTop when none of them fits. A block's size leads to the next header, so the row is
 * walked without links, and every change must leave sizes that add up exactly to mTop. Freed
 * blocks merge only with those behind them; alloc joins the remaining free runs as it walks.
 */
#include "audio/core/aud_blockallocator.h"

#include <cstring>
#include <new>

namespace AUD {

namespace {
const size_t HEADER = 4;
const size_t MIN_BLOCK = 16;
// The largest request accepted: with header and rounding added, its block size still fits the
// 32-bit header.
const size_t MAX_REQUEST = 0xFFFFFFBFu;
const size_t MIN_REGION = 505;
}  // namespace

BlockAllocator* BlockAllocator::create(void* start, size_t capacity)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(start);
    if (!start || capacity < MIN_REGION || base + capacity < base || base + capacity == 0)
        return nullptr;
    uintptr_t self = (base + 7) & ~uintptr_t(7);
    // The first header sits at 4 mod 8 so that every payload is 8-aligned.
    uintptr_t first = ((self + sizeof(BlockAllocator) + 7) & ~uintptr_t(7)) + HEADER;
    uintptr_t end = base + capacity;
    if (first + MIN_BLOCK > end)
        return nullptr;
    BlockAllocator* a = new (reinterpret_cast<void*>(self)) BlockAllocator;
    a->mFirst = reinterpret_cast<uint8_t*>(first);
    a->mTop = a->mFirst;
    a->mCapacity = end - self;
    // Whole blocks only: the end is kept at 4 mod 8 like every header.
    a->mEnd = reinterpret_cast<uint8_t*>(((end - HEADER) & ~uintptr_t(7)) + HEADER);
    return a;
}

size_t BlockAllocator::blockFor(size_t size)
{
    // Adds the header and rounds up to 8: 13 bytes give 24, while 0 bytes give 8 and are raised to
    // 16.
    size_t want = (size + HEADER + 7) & ~size_t(7);
    return want < MIN_BLOCK ? MIN_BLOCK : want;
}

void BlockAllocator::split(uint8_t* block, size_t want)
{
    size_t have = sizeOf(block);
    // A remainder of 0 or 8 bytes cannot form a block, so it stays with this one. The caller
    // ensures have >= want; otherwise the unsigned difference would wrap.
    if (have - want < MIN_BLOCK)
        return;
    header(block) = static_cast<uint32_t>(want) | 1u;
    uint8_t* rest = block + want;
    header(rest) = static_cast<uint32_t>(have - want);
    mergeFree(rest);
}

// Joins a free block with the free blocks behind it; a free run that
// reaches the top goes back to the untouched end.
void BlockAllocator::mergeFree(uint8_t* block)
{
    size_t size = sizeOf(block);
    uint8_t* next = block + size;
    while (next < mTop && !isUsed(next)) {
        size += sizeOf(next);
        next = block + size;
    }
    if (next >= mTop)
        mTop = block;
    else
        header(block) = static_cast<uint32_t>(size);
}

void* BlockAllocator::alloc(size_t size)
{
    if (size > MAX_REQUEST)
        return nullptr;
    size_t want = blockFor(size);
    for (uint8_t* b = mFirst; b < mTop; b += sizeOf(b)) {
        if (isUsed(b))
            continue;
        // This may lower mTop to b itself; the walk then ends and the request is tried at the top,
        // from the same address.
        mergeFree(b);
        if (b >= mTop)
            break;
        if (sizeOf(b) >= want) {
            header(b) |= 1u;
            split(b, want);
            return b + HEADER;
        }
    }
    if (static_cast<size_t>(mEnd - mTop) < want)
        return nullptr;
    uint8_t* b = mTop;
    header(b) = static_cast<uint32_t>(want) | 1u;
    mTop += want;
    return b + HEADER;
}

void BlockAllocator::free(void* ptr)
{
    if (!ptr)
        return;
    uint8_t* b = static_cast<uint8_t*>(ptr) - HEADER;
    header(b) &= ~1u;
    mergeFree(b);
}

bool BlockAllocator::grow(uint8_t* block, size_t want)
{
    size_t size = sizeOf(block);
    uint8_t* next = block + size;
    // Sizes are only summed here. No header is written until the request fits, so a failed grow
    // leaves the free neighbours as they were.
    while (next < mTop && !isUsed(next) && size < want) {
        size += sizeOf(next);
        next = block + size;
    }
    if (size < want && next == mTop && static_cast<size_t>(mEnd - block) >= want) {
        mTop = block + want;
        size = want;
    }
    if (size < want)
        return false;
    header(block) = static_cast<uint32_t>(size) | 1u;
    split(block, want);
    return true;
}

void* BlockAllocator::realloc(void* ptr, size_t size)
{
    if (!ptr)
        return alloc(size);
    if (size > MAX_REQUEST)
        return nullptr;
    uint8_t* b = static_cast<uint8_t*>(ptr) - HEADER;
    size_t want = blockFor(size);
    if (want <= sizeOf(b)) {
        split(b, want);
        return ptr;
    }
    if (grow(b, want))
        return ptr;
    // The old block stays marked used until the copy is done, and remains valid when alloc fails.
    void* moved = alloc(size);
    if (!moved)
        return nullptr;
    size_t usable = sizeOf(b) - HEADER;
    memcpy(moved, ptr, usable < size ? usable : size);
    free(ptr);
    return moved;
}

size_t BlockAllocator::blockSize(const void* ptr) const
{
    return sizeOf(const_cast<uint8_t*>(static_cast<const uint8_t*>(ptr)) - HEADER);
}

}  // namespace AUD
