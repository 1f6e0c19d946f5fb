#include "engine/platform/enmainmemory.h"

#include <cstdlib>
#include <new>

#include "platform/window/displayrule.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

const MemoryCategoryInfo enMainMemory::s_categories[CATEGORY_COUNT] = {
    {"Main Memory", 0, HEAP_GENERAL, 0, 1},
    {"Temporary Memory", 0, HEAP_GENERAL, 0, 1},
    {"GVF Memory", 0, HEAP_GENERAL, 0, 1},
    {"Gfx3d Subsystem", 0, HEAP_GENERAL, 0, 1},
    {"Gfx3d Image Loader", 0, HEAP_GENERAL, 0, 1},
    {"Gfx3d Command Stream", 0, HEAP_LINEAR, 100000, 0},
    {"Gfx3d Scene Graph Data", 0, HEAP_LINEAR, 100000, 0},
    {"Gfx3d Vertex Buffer Data", 0, HEAP_GENERAL, 0, 1},
    {"Gfx3d Dynamic Vertex Stream", 0, HEAP_LINEAR, 2000000, 0},
    {"Object Memory", 0, HEAP_GENERAL, 0, 1},
    {"Sound Memory", 0, HEAP_GENERAL, 0, 1},
    {"Event Memory", 0, HEAP_GENERAL, 0, 1},
    {"State Memory", 0, HEAP_GENERAL, 0, 1},
    {"Game Memory", 0, HEAP_GENERAL, 0, 1},
    {"Physics Entities", 0, HEAP_GENERAL, 0, 1},
    {"Physics Collisions", 0, HEAP_LINEAR, 32768, 0},
    {"Physics Traces", 0, HEAP_LINEAR, 32768, 0},
};

namespace {

// Every category falls back on the C library's heap, and the GL driver and
// the loader and audio threads allocate there too. Left to itself glibc gives
// each thread an arena of its own and raises its mmap threshold after each
// large free, so freed textures and decoded images stay resident in whichever
// arena held them. Two arenas and a fixed threshold of 1 MiB hand the large
// buffers back to the system when they are freed; 128 KiB kept no less
// resident but doubled the page faults and the system time of a run.
// A fixed mmap threshold also pins glibc's trim threshold at 128 KiB, and
// the heap's top then shrinks and grows back every frame; it is raised so
// the memory manager's periodic trim is what hands freed pages back.
// glibc's own variables still win, to measure other settings.
void limitSystemHeap()
{
#if defined(__GLIBC__)
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    if (!std::getenv("MALLOC_TRIM_THRESHOLD_"))
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace

// Without a display the frames go into an offscreen buffer nobody watches.
// There the software rasteriser's worker threads (one a core) each keep
// bins, tiles and heap pages of their own, 40 to 60 MB more at the peak,
// so the frames are drawn on the thread that asks for them: one core
// draws as much a frame either way. The variable must be set before the
// driver starts; one already in the environment still wins.
void enMainMemory::limitRasteriserThreads()
{
    if (drawsHeadless())
        setenv("LP_NUM_THREADS", "0", 0);
}

enMainMemory::enMainMemory()
{
    limitSystemHeap();
    limitRasteriserThreads();
    setSystemTrimInterval(kSystemTrimInterval);
    for (const MemoryCategoryInfo& row : s_categories)
        addHeap(row.allocator, row.kind, row.name, static_cast<unsigned>(row.capacity), row.fallback != 0);
}

size_t enMainMemory::getBytesInUse() const
{
    size_t sum = 0;
    for (int i = 0; i < CATEGORY_COUNT; ++i)
        sum += counters(static_cast<MemoryCategory>(i)).bytesInUse;
    return sum;
}

// Built on first use and never destroyed: static initialisers and destructors
// of any file may allocate, and blocks still alive at exit stay valid.
MemoryManager* memoryManager()
{
    alignas(enMainMemory) static unsigned char storage[sizeof(enMainMemory)];
    static enMainMemory* const instance = new (storage) enMainMemory();
    return instance;
}

namespace {
MemoryManager* const s_builtBeforeMain = memoryManager();
}
