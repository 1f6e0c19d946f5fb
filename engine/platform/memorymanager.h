#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/platform/mutex.h"

enum MemoryCategory : int {
    MEM_SYSTEM = -1,
    MEM_MAIN = 0,
    MEM_TEMPORARY,
    MEM_GVF,
    MEM_GFX3D_SUBSYSTEM,
    MEM_GFX3D_IMAGE_LOADER,
    MEM_GFX3D_COMMAND_STREAM,
    MEM_GFX3D_SCENE_GRAPH_DATA,
    MEM_GFX3D_VERTEX_BUFFER_DATA,
    MEM_GFX3D_DYNAMIC_VERTEX_STREAM,
    MEM_OBJECT,
    MEM_SOUND,
    MEM_EVENT,
    MEM_STATE,
    MEM_GAME,
    MEM_PHYSICS_ENTITIES,
    MEM_PHYSICS_COLLISIONS,
    MEM_PHYSICS_TRACES
};

enum MemoryHeapKind : int { HEAP_GENERAL = 0, HEAP_LINEAR = 1 };

enum MemoryStatus : int {
    MEMORY_STATUS_OK = 0,
    MEMORY_STATUS_BAD_ALLOC = -4,
    MEMORY_STATUS_BAD_FREE = -5,
    MEMORY_STATUS_LEAK = -6,
    MEMORY_STATUS_LEAK_ALLOC = -7,
    MEMORY_STATUS_LEAK_FREE = -8,
    MEMORY_STATUS_OVERFLOW = -9
};

// One row of a manager's category table.
struct MemoryCategoryInfo {
    char name[32];
    int allocator;
    int kind;
    int capacity;
    unsigned char fallback;
};

// In front of every block of a general heap and of every overflow block;
// the caller's pointer is HEADER_SIZE bytes behind it.
struct MemoryBlockHeader {
    uint32_t magic;
    int line;
    size_t size;  // whole block; MEMORY_BLOCK_OVERFLOW marks a system block
    const char* file;
    MemoryBlockHeader* next;
    MemoryBlockHeader* prev;
    MemoryBlockHeader* physPrev;
    MemoryBlockHeader* physNext;
};

enum : uint32_t { MEMORY_BLOCK_USED = 0xFEEDFACEu, MEMORY_BLOCK_FREE = 0xDEADF00Du };
const size_t MEMORY_BLOCK_OVERFLOW = size_t(1) << (sizeof(size_t) * 8 - 1);

// Counters of one heap, as the report shows them.
struct MemoryHeapCounters {
    int kind;
    size_t capacity;
    int allocCount;
    int freeCount;
    int usedBlocks;
    int freeBlocks;
    int overflowCount;
    size_t bytesInUse;
    size_t peakBytes;
    size_t largestBlock;  // the largest single block ever taken, as counted in bytesInUse
};

class MemoryManager {
public:
    enum { MAX_HEAPS = 32, MAX_ALLOCATORS = 2 };
    static const size_t GRANULARITY = 32;
    // The header rounded up to the granularity, so payloads stay aligned.
    static const size_t HEADER_SIZE = (sizeof(MemoryBlockHeader) + GRANULARITY - 1) & ~(GRANULARITY - 1);

    // The out-of-memory stop reaches the platform's message box and title
    // through these, so the foundation library needs no link to the platform.
    typedef void (*MessageBoxFunc)(void* owner, const char* title, const char* format, ...);
    typedef const char* (*AppTitleFunc)();
    static void setPlatformServices(MessageBoxFunc messageBox, AppTitleFunc appTitle);

    MemoryManager();
    virtual ~MemoryManager();

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // → heap index, or -2 when MAX_HEAPS heaps exist.
    int addHeap(int allocator, int kind, const char* name, unsigned capacity, bool fallback);
    // → 0, or -1 when no heap is registered.
    int initialize();

    // Null only for size 0; a category that cannot serve the request ends
    // the process with exit code 15.
    void* alloc(MemoryCategory category, size_t size, const char* file, int line);
    // → MEMORY_STATUS_OK or MEMORY_STATUS_BAD_ALLOC.
    int free(MemoryCategory category, void* ptr);
    // Usable bytes of a general-heap block; 0 for a linear heap.
    size_t size(MemoryCategory category, void* ptr);

    // Takes no lock: run it when no other thread allocates.
    int checkHeap(MemoryCategory category, size_t* largest, int leakFlag) const;
    // Logs the heap report; → 1 when bytes are still in use, else 0.
    virtual int report(int checkLeaks, int byFile);

    int heapCount() const { return m_heapCount; }
    const char* heapName(MemoryCategory category) const;
    // A consistent copy, taken under the category's lock.
    MemoryHeapCounters counters(MemoryCategory category) const;

    // Once `bytes` of overflow blocks have been freed since the last time,
    // trimSystemHeap asks the C library to hand its free pages back to the
    // system (0, the default, never).
    void setSystemTrimInterval(size_t bytes) { m_trimInterval.store(bytes); }
    // Frees never trim: a trim walks the whole heap, so the program calls
    // this where a stall shows least (between screens, and once the driver
    // has given back a few megabytes of textures). → 1 when it trimmed.
    int trimSystemHeap();
    // How often that happened.
    unsigned systemTrims() const { return m_trims.load(); }
    // Counts bytes freed to the C library outside the manager (the driver's
    // textures) towards the next trim, as the manager's own frees count.
    void noteReleased(size_t bytes);

private:
    struct Allocator {
        void* (*allocate)(size_t);
        void* (*reallocate)(void*, size_t);
        void (*release)(void*);
        unsigned char* regionStart;
        size_t regionSize;
        unsigned char* regionCursor;
    };

    struct Heap : MemoryHeapCounters {
        int allocator;
        char name[32];
        bool fallback;
        unsigned char* regionStart;
        unsigned char* bump;
        MemoryBlockHeader* freeList;
        MemoryBlockHeader* usedList;
        MemoryBlockHeader* overflowList;
    };

    int slotOf(MemoryCategory category) const;
    void setupHeap(Heap& h);
    void releaseRegions();
    void releaseOverflow(Heap& h);

    void* allocGeneral(Heap& h, size_t size, const char* file, int line);
    void* allocLinear(Heap& h, size_t size, const char* file, int line);
    void* allocOverflow(Heap& h, size_t blockSize, const char* file, int line);
    void countAlloc(Heap& h, size_t bytes);
    [[noreturn]] void outOfMemory();
    void insertFree(Heap& h, MemoryBlockHeader* block);
    void unlinkFree(Heap& h, MemoryBlockHeader* block);

    int freeGeneral(Heap& h, void* ptr, size_t* released);
    void freeLinear(Heap& h);
    void mergeBlock(Heap& h, MemoryBlockHeader* block);

    void reportGeneral(MemoryCategory category, int checkLeaks, int byFile) const;
    void reportLeaks(const Heap& h) const;
    void reportByFile(const Heap& h) const;

    int m_heapCount;
    Heap m_heaps[MAX_HEAPS + 1];  // the last is the system heap
    Allocator m_allocators[MAX_ALLOCATORS];
    mutable Mutex m_locks[MAX_HEAPS + 1];
    std::atomic<size_t> m_trimInterval;
    std::atomic<size_t> m_releasedSinceTrim;
    std::atomic<unsigned> m_trims;
};

// The process-wide manager, built on first use (also before main).
MemoryManager* memoryManager();

#define memAlloc(cat, size) memoryManager()->alloc((cat), (size), __FILE__, __LINE__)
#define memFree(cat, ptr) memoryManager()->free((cat), (ptr))
// usage: memNew(MEM_MAIN, Foo)(args)
#define memNew(cat, T) new (memoryManager()->alloc((cat), sizeof(T), __FILE__, __LINE__)) T

// Runs ~T() and frees the block to the category; null is fine.
template <class T> void memDelete(MemoryCategory category, T* p)
{
    if (!p)
        return;
    void* block;
    if constexpr (std::is_polymorphic<T>::value)
        block = dynamic_cast<void*>(p);
    else
        block = const_cast<void*>(static_cast<const volatile void*>(p));
    p->~T();
    memoryManager()->free(category, block);
}
