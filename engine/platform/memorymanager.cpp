/*
 * Serves memory by category from two kinds of heap: general heaps with headed blocks on
 * size-ordered free lists, and linear heaps that hand out a moving pointer and are emptied whole.
 * Heaps are registered with addHeap, then initialize takes their memory and carves it up. Before
 * that, or when a heap has no fitting space, requests go to malloc if the heap has fallback; such
 * overflow blocks sit on their own list and in the heap's byte count. Each slot has a lock, which
 * alloc, free, size and counters take before they call helpers that take none themselves. A
 * request that cannot be served ends the process.
 */
#include "engine/platform/memorymanager.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/platform/log.h"

namespace {

const int kSystemSlot = MemoryManager::MAX_HEAPS;
const int kExitOutOfMemory = 15;
const char* const kOutOfMemoryTitle = "Out of Memory Error";
const char* const kOutOfMemoryText =
    "%s has run out of memory and must be\nterminated. Please ensure that there are not any\n"
    "unnecessary programs running before attempting\nto execute this application again.\n";

std::atomic<MemoryManager::MessageBoxFunc> s_messageBox {nullptr};
std::atomic<MemoryManager::AppTitleFunc> s_appTitle {nullptr};
std::atomic_flag s_stopping = ATOMIC_FLAG_INIT;

// Works because GRANULARITY is a power of two: 100 becomes 128, 128 stays 128 and 0 stays 0.
size_t roundUp(size_t size)
{
    return (size + MemoryManager::GRANULARITY - 1) & ~(MemoryManager::GRANULARITY - 1);
}

// Valid only for payloads of general or overflow blocks; memory from a linear heap's buffer has no
// header in front of it.
MemoryBlockHeader* headerOf(void* ptr)
{
    return reinterpret_cast<MemoryBlockHeader*>(static_cast<unsigned char*>(ptr) - MemoryManager::HEADER_SIZE);
}

void* payloadOf(MemoryBlockHeader* block)
{
    return reinterpret_cast<unsigned char*>(block) + MemoryManager::HEADER_SIZE;
}

// Overflow blocks carry their flag in the top bit of size, so byte counts must strip it here.
size_t blockSize(const MemoryBlockHeader* block)
{
    return block->size & ~MEMORY_BLOCK_OVERFLOW;
}

void pushFront(MemoryBlockHeader*& head, MemoryBlockHeader* block)
{
    block->prev = nullptr;
    block->next = head;
    if (head)
        head->prev = block;
    head = block;
}

// A null prev is taken to mean that the block is the head, so head must be the list the block is
// really on.
void unlink(MemoryBlockHeader*& head, MemoryBlockHeader* block)
{
    if (block->prev)
        block->prev->next = block->next;
    else
        head = block->next;
    if (block->next)
        block->next->prev = block->prev;
    block->next = block->prev = nullptr;
}

}  // namespace

void MemoryManager::setPlatformServices(MessageBoxFunc messageBox, AppTitleFunc appTitle)
{
    s_messageBox.store(messageBox);
    s_appTitle.store(appTitle);
}

MemoryManager::MemoryManager()
    : m_heapCount(0), m_heaps(), m_allocators(), m_trimInterval(0), m_releasedSinceTrim(0), m_trims(0)
{
    // Both allocators use the C library; no category of ours uses the second.
    for (Allocator& a : m_allocators) {
        a.allocate = std::malloc;
        a.reallocate = std::realloc;
        a.release = std::free;
    }
    // The system heap has no region and an empty free list, so allocGeneral passes its requests on
    // to allocOverflow.
    Heap& system = m_heaps[kSystemSlot];
    std::snprintf(system.name, sizeof(system.name), "System Memory");
    system.kind = HEAP_GENERAL;
    system.fallback = true;
}

MemoryManager::~MemoryManager()
{
    // Region blocks go with their region; overflow blocks came from malloc one by one and are
    // freed for each slot, the system heap included.
    releaseRegions();
    for (Heap& h : m_heaps)
        releaseOverflow(h);
}

int MemoryManager::addHeap(int allocator, int kind, const char* name, unsigned capacity, bool fallback)
{
    if (m_heapCount >= MAX_HEAPS)
        return -2;
    Heap& h = m_heaps[m_heapCount];
    h = Heap();
    h.allocator = (allocator >= 0 && allocator < MAX_ALLOCATORS) ? allocator : 0;
    h.kind = kind;
    std::snprintf(h.name, sizeof(h.name), "%s", name ? name : "");
    // A capacity of 0 becomes 32, which a general heap then raises to HEADER_SIZE.
    h.capacity = roundUp(capacity ? capacity : GRANULARITY);
    // A general heap's region must hold at least its one free block's header.
    if (kind == HEAP_GENERAL && h.capacity < HEADER_SIZE)
        h.capacity = HEADER_SIZE;
    h.fallback = fallback;
    h.freeBlocks = 1;
    // The index is the category number callers pass, so heaps must be added in the order of
    // MemoryCategory.
    return m_heapCount++;
}

void MemoryManager::releaseRegions()
{
    for (int i = 0; i < m_heapCount; ++i) {
        Heap& h = m_heaps[i];
        // A linear heap owns its buffer, whereas a general heap's regionStart points into the
        // allocator's shared region, released once below.
        if (h.kind == HEAP_LINEAR && h.regionStart)
            m_allocators[h.allocator].release(h.regionStart);
        if (h.kind == HEAP_LINEAR || h.kind == HEAP_GENERAL)
            h.regionStart = h.bump = nullptr;
    }
    for (Allocator& a : m_allocators) {
        if (a.regionStart)
            a.release(a.regionStart);
        a.regionStart = a.regionCursor = nullptr;
        a.regionSize = 0;
    }
}

void MemoryManager::releaseOverflow(Heap& h)
{
    while (MemoryBlockHeader* block = h.overflowList) {
        h.overflowList = block->next;
        std::free(block);
    }
}

int MemoryManager::initialize()
{
    if (m_heapCount == 0)
        return -1;
    // Calling initialize again drops the old regions, so pointers into them become invalid;
    // overflow blocks survive.
    releaseRegions();
    for (int i = 0; i < m_heapCount; ++i) {
        const Heap& h = m_heaps[i];
        // Summed first, so that one allocation per allocator holds all its general heaps:
        // capacities 1000 and 4096, stored as 1024 and 4096, need 5120 bytes.
        if (h.kind == HEAP_GENERAL)
            m_allocators[h.allocator].regionSize += h.capacity;
    }
    for (Allocator& a : m_allocators) {
        if (a.regionSize)
            a.regionStart = static_cast<unsigned char*>(a.allocate(a.regionSize));
        a.regionCursor = a.regionStart;
    }
    for (int i = 0; i < m_heapCount; ++i) {
        MutexLock lock(m_locks[i]);
        setupHeap(m_heaps[i]);
    }
    MutexLock lock(m_locks[kSystemSlot]);
    Heap& system = m_heaps[kSystemSlot];
    system.usedList = system.freeList = nullptr;
    system.usedBlocks = system.freeBlocks = 0;
    return 0;
}

// Blocks taken from the system allocator before this call stay on the
// overflow list and in the byte count, so they can still be freed.
void MemoryManager::setupHeap(Heap& h)
{
    h.usedList = h.freeList = nullptr;
    h.usedBlocks = h.freeBlocks = 0;
    h.bytesInUse = 0;
    for (MemoryBlockHeader* b = h.overflowList; b; b = b->next)
        h.bytesInUse += blockSize(b);
    Allocator& a = m_allocators[h.allocator];
    if (h.kind == HEAP_GENERAL && a.regionCursor) {
        h.regionStart = a.regionCursor;
        a.regionCursor += h.capacity;
        // The heap starts as one free block spanning its capacity; splits and merges keep the
        // block sizes adding up to that, which checkHeap tests.
        MemoryBlockHeader* block = reinterpret_cast<MemoryBlockHeader*>(h.regionStart);
        *block = MemoryBlockHeader();
        block->magic = MEMORY_BLOCK_FREE;
        block->size = h.capacity;
        h.freeList = block;
        h.freeBlocks = 1;
    } else if (h.kind == HEAP_LINEAR) {
        h.regionStart = static_cast<unsigned char*>(a.allocate(h.capacity));
    }
    h.bump = h.regionStart;
}

int MemoryManager::slotOf(MemoryCategory category) const
{
    if (category == MEM_SYSTEM)
        return kSystemSlot;
    if (category >= 0 && category < m_heapCount)
        return category;
    logError(
        "MemoryManager::slotOf(): Unknown memory category %d; using the system heap.\f", static_cast<int>(category));
    return kSystemSlot;
}

const char* MemoryManager::heapName(MemoryCategory category) const
{
    return m_heaps[slotOf(category)].name;
}

// Other threads may be allocating (low-memory warnings arrive on the main thread).
MemoryHeapCounters MemoryManager::counters(MemoryCategory category) const
{
    int slot = slotOf(category);
    // Returning the Heap copies only its MemoryHeapCounters base, and the copy is made before the
    // lock is released.
    MutexLock lock(m_locks[slot]);
    return m_heaps[slot];
}

// ---- alloc ----

void* MemoryManager::alloc(MemoryCategory category, size_t size, const char* file, int line)
{
    if (size == 0)
        return nullptr;
    int slot = slotOf(category);
    Heap& h = m_heaps[slot];
    MutexLock lock(m_locks[slot]);
    void* result = nullptr;
    // Requests this large cannot be sized without wrapping; treat them as failed.
    if (size < MEMORY_BLOCK_OVERFLOW / 2) {
        if (h.kind == HEAP_GENERAL)
            result = allocGeneral(h, size, file, line);
        else if (h.kind == HEAP_LINEAR)
            result = allocLinear(h, size, file, line);
        else
            result = allocOverflow(h, size + HEADER_SIZE, file, line);
    }
    if (!result)
        outOfMemory();
    return result;
}

void MemoryManager::countAlloc(Heap& h, size_t bytes)
{
    h.allocCount++;
    h.bytesInUse += bytes;
    if (h.bytesInUse > h.peakBytes)
        h.peakBytes = h.bytesInUse;
    if (bytes > h.largestBlock)
        h.largestBlock = bytes;
}

void* MemoryManager::allocGeneral(Heap& h, size_t size, const char* file, int line)
{
    // The size is raised to the next multiple of 32, then the header is added. With a 64-byte
    // header, 100 becomes 96 + 32 + 64 = 192; an exact 64 still gains 32 and becomes 160.
    size_t request = size - size % GRANULARITY + GRANULARITY + HEADER_SIZE;
    // The smallest block strictly larger than the request; the list is largest first.
    MemoryBlockHeader* block = nullptr;
    // Sizes fall along the list, so the last block that passes is the tightest. For a request of
    // 192 and free blocks of 512, 320 and 192 it is the 320, since an equal size does not pass.
    for (MemoryBlockHeader* b = h.freeList; b && b->size > request; b = b->next)
        block = b;
    if (!block)
        return allocOverflow(h, request, file, line);

    h.usedBlocks++;
    h.freeBlocks--;
    unlinkFree(h, block);
    // A tail that would be no more than a bare header stays with the block.
    if (block->size - request > HEADER_SIZE) {
        // The 320-byte block splits into 192 used and 128 free. The tail is linked between the
        // block and its physical successor so that mergeBlock can rejoin them later.
        MemoryBlockHeader* tail =
            reinterpret_cast<MemoryBlockHeader*>(reinterpret_cast<unsigned char*>(block) + request);
        *tail = MemoryBlockHeader();
        tail->magic = MEMORY_BLOCK_FREE;
        tail->size = block->size - request;
        tail->file = block->file;
        tail->line = block->line;
        tail->physPrev = block;
        tail->physNext = block->physNext;
        if (block->physNext)
            block->physNext->physPrev = tail;
        block->physNext = tail;
        h.freeBlocks++;
        insertFree(h, tail);
        block->size = request;
    }
    block->magic = MEMORY_BLOCK_USED;
    block->file = file;
    block->line = line;
    pushFront(h.usedList, block);
    // Counts the whole block, header and any unsplit tail included; freeGeneral subtracts the same
    // figure.
    countAlloc(h, block->size);
    return payloadOf(block);
}

void* MemoryManager::allocLinear(Heap& h, size_t size, const char* file, int line)
{
    size_t rounded = roundUp(size);
    // bytesInUse also counts overflow blocks, so it is at least the distance bump has moved, and
    // bump cannot pass the buffer's end.
    if (h.regionStart && h.bytesInUse + rounded <= h.capacity) {
        void* result = h.bump;
        h.bump += rounded;
        countAlloc(h, rounded);
        return result;
    }
    return allocOverflow(h, rounded + HEADER_SIZE, file, line);
}

void* MemoryManager::allocOverflow(Heap& h, size_t size, const char* file, int line)
{
    // The size passed in already includes the header. Without fallback the null travels back to
    // alloc, which ends the process.
    if (!h.fallback)
        return nullptr;
    MemoryBlockHeader* block = static_cast<MemoryBlockHeader*>(std::malloc(size));
    if (!block)
        return nullptr;
    *block = MemoryBlockHeader();
    block->magic = MEMORY_BLOCK_USED;
    // The flag tells freeGeneral to hand the block to std::free instead of merging it.
    block->size = size | MEMORY_BLOCK_OVERFLOW;
    block->file = file;
    block->line = line;
    pushFront(h.overflowList, block);
    h.overflowCount++;
    countAlloc(h, size);
    return payloadOf(block);
}

// Runs with the category's lock held. Only the first thread to get here
// reports; any other waits for the process to end.
void MemoryManager::outOfMemory()
{
    static thread_local bool inside = false;
    // The message box or the report may itself run out of memory on this thread; the second entry
    // exits at once instead of recursing.
    if (inside)
        std::_Exit(kExitOutOfMemory);
    inside = true;
    if (s_stopping.test_and_set()) {
        for (;;)
            pause();
    }
    AppTitleFunc title = s_appTitle.load();
    const char* appTitle = title ? title() : "Game";
    if (MessageBoxFunc box = s_messageBox.load()) {
        box(nullptr, kOutOfMemoryTitle, kOutOfMemoryText, appTitle);
    } else {
        std::fprintf(stderr, "%s\n", kOutOfMemoryTitle);
        std::fprintf(stderr, kOutOfMemoryText, appTitle);
    }
    report(0, 0);
    // _Exit need not write out buffered streams, so they are flushed here.
    std::fflush(nullptr);
    // No exit handlers: other threads may still hold locks or use the heaps.
    std::_Exit(kExitOutOfMemory);
}

// ---- free ----

void MemoryManager::insertFree(Heap& h, MemoryBlockHeader* block)
{
    // Before the first smaller block, so equal sizes keep their insertion order.
    MemoryBlockHeader* prev = nullptr;
    MemoryBlockHeader* cur = h.freeList;
    // As allocGeneral takes the last block that fits, the newest of several equal blocks is reused
    // first.
    while (cur && cur->size >= block->size) {
        prev = cur;
        cur = cur->next;
    }
    block->prev = prev;
    block->next = cur;
    if (cur)
        cur->prev = block;
    if (prev)
        prev->next = block;
    else
        h.freeList = block;
}

void MemoryManager::unlinkFree(Heap& h, MemoryBlockHeader* block)
{
    unlink(h.freeList, block);
}

int MemoryManager::free(MemoryCategory category, void* ptr)
{
    int slot = slotOf(category);
    Heap& h = m_heaps[slot];
    size_t released = 0;
    int status = MEMORY_STATUS_OK;
    {
        MutexLock lock(m_locks[slot]);
        // A linear heap ignores ptr: freeing one of its pointers, or null, empties it and makes
        // the others invalid.
        if (h.kind == HEAP_LINEAR) {
            freeLinear(h);
            return MEMORY_STATUS_OK;
        }
        status = freeGeneral(h, ptr, &released);
    }
    // Only an overflow block sets released, as region memory stays with the manager. The counter
    // is atomic, so the heap's lock is already dropped.
    if (released)
        noteReleased(released);
    return status;
}

void MemoryManager::noteReleased(size_t bytes)
{
    m_releasedSinceTrim.fetch_add(bytes);
}

// glibc gives back only the top of a heap and the blocks it mapped on their
// own. Freed images and textures leave holes between longer-lived blocks,
// and a loader thread's arena keeps the pages of everything it decoded, so
// after a screen's worth of frees the free pages are handed back at once.
int MemoryManager::trimSystemHeap()
{
    const size_t interval = m_trimInterval.load();
    const size_t released = m_releasedSinceTrim.load();
    if (!interval || released < interval)
        return 0;
    // Frees on other threads meanwhile count towards the next time.
    m_releasedSinceTrim.fetch_sub(released);
    ++m_trims;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return 1;
}

int MemoryManager::freeGeneral(Heap& h, void* ptr, size_t* released)
{
    if (!ptr)
        return MEMORY_STATUS_OK;
    MemoryBlockHeader* block = headerOf(ptr);
    if (block->magic != MEMORY_BLOCK_USED)
        return MEMORY_STATUS_BAD_ALLOC;
    // Read now, since std::free ends the header's life and mergeBlock may enlarge size.
    size_t freed = blockSize(block);
    if (block->size & MEMORY_BLOCK_OVERFLOW) {
        unlink(h.overflowList, block);
        block->magic = MEMORY_BLOCK_FREE;
        std::free(block);
        *released = freed;
    } else {
        h.usedBlocks--;
        block->magic = MEMORY_BLOCK_FREE;
        unlink(h.usedList, block);
        // Adds the freed block; mergeBlock takes off one for each neighbour it absorbs.
        h.freeBlocks++;
        mergeBlock(h, block);
    }
    h.bytesInUse -= freed;
    h.freeCount++;
    return MEMORY_STATUS_OK;
}

// Free neighbours are unlinked before sizes change and the result is inserted anew, which keeps
// the list ordered by size. Freeing 192 bytes between free blocks of 160 and 320 gives 512, then
// 672 under the lower block's header. One step each way is enough, since merging at each free
// leaves no two free blocks side by side.
void MemoryManager::mergeBlock(Heap& h, MemoryBlockHeader* block)
{
    MemoryBlockHeader* next = block->physNext;
    if (next && next->magic == MEMORY_BLOCK_FREE) {
        unlinkFree(h, next);
        block->size += next->size;
        block->physNext = next->physNext;
        if (next->physNext)
            next->physNext->physPrev = block;
        h.freeBlocks--;
    }
    MemoryBlockHeader* prev = block->physPrev;
    if (prev && prev->magic == MEMORY_BLOCK_FREE) {
        unlinkFree(h, prev);
        prev->size += block->size;
        prev->physNext = block->physNext;
        if (block->physNext)
            block->physNext->physPrev = prev;
        h.freeBlocks--;
        block = prev;
    }
    insertFree(h, block);
}

// Any free empties the whole heap; a heap that overflowed grows its buffer.
void MemoryManager::freeLinear(Heap& h)
{
    releaseOverflow(h);
    // True only after an overflow. The buffer grows by half or to what was in use, whichever is
    // larger: with a capacity of 1024, 1504 bytes in use give 1536, and 1984 give 1984.
    if (h.bytesInUse > h.capacity) {
        size_t grown = h.capacity + h.capacity / 2;
        if (grown < h.bytesInUse)
            grown = h.bytesInUse;
        void* buffer = m_allocators[h.allocator].reallocate(h.regionStart, grown);
        // A failed reallocate leaves the old buffer valid, so regionStart and capacity stay as
        // they were.
        if (buffer) {
            h.regionStart = static_cast<unsigned char*>(buffer);
            h.capacity = grown;
        }
    }
    h.bump = h.regionStart;
    h.bytesInUse = 0;
    h.freeCount++;
}

size_t MemoryManager::size(MemoryCategory category, void* ptr)
{
    int slot = slotOf(category);
    const Heap& h = m_heaps[slot];
    MutexLock lock(m_locks[slot]);
    if (h.kind == HEAP_LINEAR || !ptr)
        return 0;
    const MemoryBlockHeader* block = headerOf(ptr);
    if (block->magic != MEMORY_BLOCK_USED)
        return 0;
    // Can exceed what was asked for: with a 64-byte header, a 100-byte request that took a
    // 192-byte block reads as 128.
    return blockSize(block) - HEADER_SIZE;
}

// ---- checks and report ----

int MemoryManager::checkHeap(MemoryCategory category, size_t* largest, int leakFlag) const
{
    const Heap& h = m_heaps[slotOf(category)];
    size_t largestFree = 0;
    int status = MEMORY_STATUS_OK;
    if (h.kind == HEAP_LINEAR) {
        // Overflow blocks can push bytesInUse past capacity; the test keeps the unsigned
        // difference from wrapping.
        largestFree = h.bytesInUse < h.capacity ? h.capacity - h.bytesInUse : 0;
    } else if (h.kind == HEAP_GENERAL) {
        size_t sum = 0;
        int used = 0, freeCount = 0;
        for (const MemoryBlockHeader* b = h.usedList; b && !status; b = b->next, ++used) {
            if (b->magic != MEMORY_BLOCK_USED)
                status = MEMORY_STATUS_BAD_ALLOC;
            sum += b->size;
        }
        for (const MemoryBlockHeader* b = h.freeList; b && !status; b = b->next, ++freeCount) {
            if (b->magic != MEMORY_BLOCK_FREE)
                status = MEMORY_STATUS_BAD_FREE;
            sum += b->size;
            if (b->size > largestFree)
                largestFree = b->size;
        }
        // The first failure decides: a bad magic comes before the size sum, the sum before the
        // block counts, and overflow last. With leakFlag set, a region block still in use is
        // already a leak.
        if (status)
            ;
        else if ((leakFlag && used) || sum != h.capacity)
            status = MEMORY_STATUS_LEAK;
        else if (used != h.usedBlocks)
            status = MEMORY_STATUS_LEAK_ALLOC;
        else if (freeCount != h.freeBlocks)
            status = MEMORY_STATUS_LEAK_FREE;
        else if (h.overflowCount)
            status = MEMORY_STATUS_OVERFLOW;
    }
    if (largest)
        *largest = largestFree;
    return status;
}
