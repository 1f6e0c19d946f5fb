#ifndef AUD_GLOBAL_H
#define AUD_GLOBAL_H

#include <atomic>
#include <cstdint>

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_mempool.h"

struct AUD_OS_CRITICALSECTION;

namespace AUD {

typedef void (*THREADSTARTCALLBACK)(void* owner, int kind, uintptr_t thread, const char* name);

// Process-wide state of the library. The instance is made on first use and
// deliberately never destroyed, so detached worker threads still running at
// exit never touch a dead pool.
class Global {
public:
    static Global* get();
    static MemPool* pool() { return &get()->mPool; }
    static unsigned int memoryTypeMask() { return get()->mMemoryTypeMask.load(std::memory_order_relaxed); }
    static void setMemoryTypeMask(unsigned int mask) { get()->mMemoryTypeMask.store(mask, std::memory_order_relaxed); }

    // Library-wide random numbers: seed = seed * 214013 + 2531011, bits 16..30.
    static unsigned int random();
    static void setRandomSeed(unsigned int seed) { get()->mRandomSeed.store(seed); }

    // Live systems link their list nodes here.
    LinkedListNode mSystemHead;
    // Every file thread of the library.
    LinkedListNode mFileThreadHead;

    THREADSTARTCALLBACK mThreadStart = nullptr;
    void* mProfiler = nullptr;
    uint64_t mElapsedMs = 0;
    uint64_t mRunningMs = 0;
    // Milliseconds mixed so far (32.32 fixed point) and the clock time of
    // the last mix; every output's mix advances them.
    std::atomic<uint64_t> mMixClockMs {0};
    std::atomic<uint64_t> mLastMixMs {0};

    // Guards the file-thread list and the shared sound-bank headers; made
    // by the first system init or on first use.
    AUD_OS_CRITICALSECTION* fileLock();
    // Guards the non-blocking workers' queue.
    AUD_OS_CRITICALSECTION* mAsyncLock = nullptr;
    AUD_OS_CRITICALSECTION* mSoundListLock = nullptr;

    // Serialises background disk reads; made on first use.
    AUD_OS_CRITICALSECTION* diskBusyLock();
    void destroyDiskBusyLock();

    // Teardown steps owned by later parts of the library, run when the last
    // initialised system closes.
    AUD_RESULT (*mShutdownNonBlocking)() = nullptr;
    AUD_RESULT (*mReleaseProfiler)(void* profiler) = nullptr;

    // Count of initialised systems; the first acquire makes the shared
    // locks, the last release tears the shared services down.
    AUD_RESULT acquireInitCount();
    AUD_RESULT releaseInitCount();
    int initCount() const { return mInitCount; }

    // The spectrum analyser's shared work area (163840 bytes); `build`
    // runs once on a newly allocated block.
    AUD_RESULT getSpectrumBlock(void** block, void (*build)(void*) = nullptr);

private:
    Global();

    MemPool mPool;
    std::atomic<unsigned int> mMemoryTypeMask {0xFFFFFFFFu};
    std::atomic<unsigned int> mRandomSeed {0};
    std::atomic<AUD_OS_CRITICALSECTION*> mDiskBusyLock {nullptr};
    std::atomic<AUD_OS_CRITICALSECTION*> mFileLock {nullptr};
    void* mSpectrum = nullptr;
    int mInitCount = 0;

    AUD_RESULT createSharedLocks();
};

// Chooses the pool before any system exists: a host region (block mode),
// three host callbacks, or (with neither) the C library.
// Told of conditions the library works around (a device that could not be
// opened); the text is one line without a newline. Null: they go unreported.
typedef void (*AUD_WARNING_CALLBACK)(const char* text);
void Debug_SetWarningCallback(AUD_WARNING_CALLBACK callback);
void Debug_Warning(const char* text);

AUD_RESULT Memory_Initialize(void* poolmem, int poollen, AUD_MEMORY_ALLOCCALLBACK useralloc,
    AUD_MEMORY_REALLOCCALLBACK userrealloc, AUD_MEMORY_FREECALLBACK userfree, unsigned int memtypeflags);

}  // namespace AUD

#endif
