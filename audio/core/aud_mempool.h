#ifndef AUD_MEMPOOL_H
#define AUD_MEMPOOL_H

#include <atomic>

#include "audio/core/aud_common.h"

struct AUD_OS_CRITICALSECTION;

namespace AUD {

class BlockAllocator;

// Every allocation of the library. Callback mode forwards to three host
// callbacks and prefixes each block with an 8-byte header {host size, type};
// block mode serves from one host region through a BlockAllocator.
class MemPool {
public:
    MemPool();
    ~MemPool();
    MemPool(const MemPool&) = delete;
    MemPool& operator=(const MemPool&) = delete;

    void* alloc(unsigned int size, const char* file, int line, unsigned int type = 0, bool clear = false);
    void* calloc(unsigned int size, const char* file, int line, unsigned int type = 0)
    {
        return alloc(size, file, line, type, true);
    }
    void* realloc(void* ptr, unsigned int size, const char* file, int line);
    AUD_RESULT free(void* ptr, const char* file = nullptr, int line = 0);

    // Switches to block mode over [block, block + length).
    AUD_RESULT initialize(void* block, int length, int alignment);
    void setCallbacks(AUD_MEMORY_ALLOCCALLBACK a, AUD_MEMORY_REALLOCCALLBACK r, AUD_MEMORY_FREECALLBACK f);
    void setDefaultCallbacks();
    const BlockAllocator* blockAllocator() const { return mAlloc ? nullptr : mBlock; }

private:
    AUD_MEMORY_ALLOCCALLBACK mAlloc = nullptr;
    AUD_MEMORY_REALLOCCALLBACK mRealloc = nullptr;
    AUD_MEMORY_FREECALLBACK mFree = nullptr;
    BlockAllocator* mBlock = nullptr;
    std::atomic<AUD_OS_CRITICALSECTION*> mLock {nullptr};

    AUD_OS_CRITICALSECTION* lock();
    void unlock(AUD_OS_CRITICALSECTION* cs);
    void destroyLock();
};

}  // namespace AUD

// Allocation helpers naming the caller's source.
#define AUD_Alloc(size) AUD::Global::pool()->alloc((size), __FILE__, __LINE__)
#define AUD_AllocType(size, type) AUD::Global::pool()->alloc((size), __FILE__, __LINE__, (type))
#define AUD_Calloc(size) AUD::Global::pool()->calloc((size), __FILE__, __LINE__)
#define AUD_CallocType(size, type) AUD::Global::pool()->calloc((size), __FILE__, __LINE__, (type))
#define AUD_Realloc(ptr, size) AUD::Global::pool()->realloc((ptr), (size), __FILE__, __LINE__)
#define AUD_Free(ptr) AUD::Global::pool()->free((ptr), __FILE__, __LINE__)

#endif
