/*
 * Serves allocations under a lock, in one of two modes. While an allocation callback is set,
 * requests go to the callbacks with room added for a header, and the caller gets the address just
 * past it; resizing and freeing step back to read the stored type. Otherwise a block allocator
 * serves them without a header. A block must therefore be resized and freed in the mode that made
 * it.
 */
#include "audio/core/aud_mempool.h"

#include <cstdint>
#include <cstring>

#include "audio/core/aud_blockallocator.h"
#include "audio/core/aud_global.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {
const unsigned int HEADER = 8;

void* defaultAlloc(unsigned int size, unsigned int, const char*)
{
    return AUD_OS_Memory_Alloc(size);
}
void* defaultRealloc(void* block, unsigned int size, unsigned int, const char*)
{
    return AUD_OS_Memory_Realloc(block, size);
}
void defaultFree(void* block, unsigned int, const char*)
{
    AUD_OS_Memory_Free(block);
}

void writeHeader(void* block, unsigned int hostSize, unsigned int type)
{
    uint32_t words[2] = {hostSize, type};
    memcpy(block, words, sizeof(words));
}

unsigned int headerType(const void* block)
{
    uint32_t words[2];
    memcpy(words, block, sizeof(words));
    return words[1];
}
}  // namespace

MemPool::MemPool()
{
    setDefaultCallbacks();
}

MemPool::~MemPool()
{
    setDefaultCallbacks();
    destroyLock();
}

void MemPool::setDefaultCallbacks()
{
    setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
}

void MemPool::setCallbacks(AUD_MEMORY_ALLOCCALLBACK a, AUD_MEMORY_REALLOCCALLBACK r, AUD_MEMORY_FREECALLBACK f)
{
    mAlloc = a;
    mRealloc = r;
    mFree = f;
}

AUD_OS_CRITICALSECTION* MemPool::lock()
{
    AUD_OS_CRITICALSECTION* cs = mLock.load(std::memory_order_acquire);
    if (!cs) {
        if (AUD_OS_CriticalSection_Create(&cs, true) != AUD_OK)
            return nullptr;
        mLock.store(cs, std::memory_order_release);
    }
    return AUD_OS_CriticalSection_Enter(cs) == AUD_OK ? cs : nullptr;
}

void MemPool::unlock(AUD_OS_CRITICALSECTION* cs)
{
    AUD_OS_CriticalSection_Leave(cs);
}

void MemPool::destroyLock()
{
    // Taking the pointer out leaves null, so the next lock() makes a new one.
    AUD_OS_CRITICALSECTION* cs = mLock.exchange(nullptr);
    if (cs)
        AUD_OS_CriticalSection_Free(cs, true);
}

void* MemPool::alloc(unsigned int size, const char*, int, unsigned int type, bool clear)
{
    AUD_OS_CRITICALSECTION* cs = lock();
    if (!cs)
        return nullptr;
    void* ptr = nullptr;
    if (mAlloc) {
        unsigned int masked = type & Global::memoryTypeMask();
        // The size test keeps the sum from wrapping: 0xFFFFFFFC plus 8 would ask the host for only
        // 4 bytes. An ordinary request of 100 asks for 108.
        void* block = size <= UINT32_MAX - HEADER ? mAlloc(size + HEADER, masked, nullptr) : nullptr;
        if (block) {
            writeHeader(block, size + HEADER, masked);
            ptr = static_cast<uint8_t*>(block) + HEADER;
        }
    } else if (mBlock)
        ptr = mBlock->alloc(size);
    // Clears the caller's bytes only, since ptr is already past the header.
    if (ptr && clear)
        memset(ptr, 0, size);
    unlock(cs);
    return ptr;
}

void* MemPool::realloc(void* ptr, unsigned int size, const char* file, int line)
{
    // A null pointer has no header to read, so this becomes a plain allocation of type 0, not
    // cleared.
    if (!ptr)
        return alloc(size, file, line, 0, false);
    AUD_OS_CRITICALSECTION* cs = lock();
    if (!cs)
        return nullptr;
    void* result = nullptr;
    if (mRealloc) {
        void* old = static_cast<uint8_t*>(ptr) - HEADER;
        // The caller passes no type, so the one stored at allocation is carried over, cut by the
        // current mask.
        unsigned int masked = headerType(old) & Global::memoryTypeMask();
        void* block = size <= UINT32_MAX - HEADER ? mRealloc(old, size + HEADER, masked, nullptr) : nullptr;
        if (block) {
            writeHeader(block, size + HEADER, masked);
            result = static_cast<uint8_t*>(block) + HEADER;
        }
    } else if (mBlock)
        result = mBlock->realloc(ptr, size);
    unlock(cs);
    return result;
}

AUD_RESULT MemPool::free(void* ptr, const char*, int)
{
    if (!ptr)
        return AUD_OK;
    AUD_OS_CRITICALSECTION* cs = lock();
    if (!cs)
        return AUD_ERR_MEMORY;
    if (mFree) {
        void* block = static_cast<uint8_t*>(ptr) - HEADER;
        // The type is read as an argument, before the callback releases the memory that holds it.
        mFree(block, headerType(block) & Global::memoryTypeMask(), nullptr);
    } else if (mBlock)
        mBlock->free(ptr);
    unlock(cs);
    return AUD_OK;
}

AUD_RESULT MemPool::initialize(void* block, int length, int alignment)
{
    if (!block || length <= 0 || alignment <= 0 || (alignment & (alignment - 1)) != 0)
        return AUD_ERR_MEMORY;
    // Callback mode stays in force until the region is accepted, so a region too small after
    // rounding leaves the pool usable through the default callbacks.
    setDefaultCallbacks();
    destroyLock();
    mBlock = nullptr;

    uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    uintptr_t end = begin + static_cast<uintptr_t>(length);
    // Rounds up to a 256-byte boundary; start < begin below catches a wrap at the top of the
    // address space. A region at 0x1010 of length 0x400 ends at 0x1410 and starts at 0x1100, and
    // with alignment 256 its 0x310 bytes are cut to 0x300.
    uintptr_t start = (begin + 255) & ~uintptr_t(255);
    if (start < begin || start >= end)
        return AUD_ERR_MEMORY;
    size_t capacity = (end - start) & ~static_cast<size_t>(alignment - 1);
    mBlock = BlockAllocator::create(reinterpret_cast<void*>(start), capacity);
    if (!mBlock)
        return AUD_ERR_MEMORY;
    setCallbacks(nullptr, nullptr, nullptr);
    AUD_OS_CRITICALSECTION* cs = nullptr;
    AUD_RESULT r = AUD_OS_CriticalSection_Create(&cs, true);
    if (r == AUD_OK)
        mLock.store(cs, std::memory_order_release);
    return r;
}

}  // namespace AUD
