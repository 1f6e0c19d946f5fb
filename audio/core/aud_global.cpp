/*
 * Holds the library's shared state: the memory pool, the common locks, the random seed, the
 * spectrum block and the count of initialised systems. The pool can be configured only while no
 * system is linked. Each system then acquires a count, which ensures the locks exist, and the last
 * release frees the spectrum block, runs the teardown hooks and drops the locks. The file and disk
 * locks are made on demand, so they also work before the first init.
 */
#include "audio/core/aud_global.h"

#include "audio/core/aud_file.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {
const unsigned int SPECTRUM_BYTES = 163840;

void* storageAlloc(size_t size)
{
    return Global::pool()->alloc(static_cast<unsigned int>(size), __FILE__, __LINE__);
}

void storageFree(void* block)
{
    Global::pool()->free(block, __FILE__, __LINE__);
}

void freeLock(AUD_OS_CRITICALSECTION*& cs)
{
    if (cs)
        AUD_OS_CriticalSection_Free(cs, false);
    cs = nullptr;
}

void freeLock(std::atomic<AUD_OS_CRITICALSECTION*>& slot)
{
    // The exchange takes the pointer out in one step, so two callers cannot free the same lock.
    AUD_OS_CRITICALSECTION* cs = slot.exchange(nullptr);
    freeLock(cs);
}

// Made by whichever thread asks first; a loser of the race frees its copy.
AUD_OS_CRITICALSECTION* lazyLock(std::atomic<AUD_OS_CRITICALSECTION*>& slot)
{
    AUD_OS_CRITICALSECTION* cs = slot.load(std::memory_order_acquire);
    if (cs)
        return cs;
    if (AUD_OS_CriticalSection_Create(&cs, false) != AUD_OK)
        return nullptr;
    AUD_OS_CRITICALSECTION* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, cs, std::memory_order_acq_rel)) {
        AUD_OS_CriticalSection_Free(cs, false);
        // The failed exchange has loaded the winner's lock into expected.
        return expected;
    }
    return cs;
}
}  // namespace

Global::Global() = default;

Global* Global::get()
{
    // The language runs this initialiser once even when threads race. Plain new is used because
    // the pool lives inside the object. Nothing in here may allocate through the storage hooks,
    // since they call get() again before it has finished.
    static Global* instance = [] {
        Global* g = new Global;
        AUD_OS_SetStorageAllocator(storageAlloc, storageFree);
        return g;
    }();
    return instance;
}

unsigned int Global::random()
{
    std::atomic<unsigned int>& seed = get()->mRandomSeed;
    unsigned int old = seed.load(std::memory_order_relaxed);
    unsigned int next;
    // A failed exchange reloads old, so the step is recomputed from the seed another thread
    // stored. Seed 0 becomes 2531011 and yields 2531011 >> 16 = 38; results lie in 0..32767.
    do
        next = old * 214013u + 2531011u;
    while (!seed.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return (next >> 16) & 0x7FFF;
}

AUD_OS_CRITICALSECTION* Global::diskBusyLock()
{
    return lazyLock(mDiskBusyLock);
}

void Global::destroyDiskBusyLock()
{
    freeLock(mDiskBusyLock);
}

AUD_OS_CRITICALSECTION* Global::fileLock()
{
    return lazyLock(mFileLock);
}

AUD_RESULT Global::createSharedLocks()
{
    if (!fileLock())
        return AUD_ERR_MEMORY;
    AUD_OS_CRITICALSECTION** locks[] = {&mAsyncLock, &mSoundListLock};
    for (AUD_OS_CRITICALSECTION** cs : locks) {
        // An existing lock is kept, so later inits share it and a retry after a partial failure
        // makes just the remaining ones.
        if (*cs)
            continue;
        AUD_RESULT r = AUD_OS_CriticalSection_Create(cs, false);
        if (r != AUD_OK)
            return r;
    }
    return AUD_OK;
}

AUD_RESULT Global::acquireInitCount()
{
    AUD_RESULT r = createSharedLocks();
    if (r != AUD_OK)
        return r;
    // Counted only once the locks exist, so a failed acquire needs no matching release.
    ++mInitCount;
    return AUD_OK;
}

AUD_RESULT Global::releaseInitCount()
{
    --mInitCount;
    if (mInitCount < 0)
        return AUD_ERR_INTERNAL;
    if (mInitCount > 0)
        return AUD_OK;

    mPool.free(mSpectrum, __FILE__, __LINE__);
    mSpectrum = nullptr;
    if (mShutdownNonBlocking) {
        AUD_RESULT r = mShutdownNonBlocking();
        if (r != AUD_OK)
            return r;
    }
    // freeLock also nulls the pointer, which is what makes the next createSharedLocks create it
    // again.
    freeLock(mAsyncLock);
    freeLock(mSoundListLock);
    if (mProfiler && mReleaseProfiler) {
        AUD_RESULT r = mReleaseProfiler(mProfiler);
        if (r != AUD_OK)
            return r;
        mProfiler = nullptr;
    }
    File::shutDown();
    freeLock(mFileLock);
    return AUD_OK;
}

AUD_RESULT Global::getSpectrumBlock(void** block, void (*build)(void*))
{
    if (!block)
        return AUD_ERR_INVALID_PARAM;
    // Once the block exists, a later caller's build is ignored. The block stays owned by this
    // object and is valid until the last release.
    if (!mSpectrum) {
        mSpectrum = mPool.alloc(SPECTRUM_BYTES, __FILE__, __LINE__, AUD_MEMORY_PERSISTENT);
        if (mSpectrum && build)
            build(mSpectrum);
    }
    if (!mSpectrum)
        return AUD_ERR_MEMORY;
    *block = mSpectrum;
    return AUD_OK;
}

namespace {
std::atomic<AUD_WARNING_CALLBACK> s_warningCallback {nullptr};
}  // namespace

void Debug_SetWarningCallback(AUD_WARNING_CALLBACK callback)
{
    s_warningCallback.store(callback);
}

void Debug_Warning(const char* text)
{
    // A single load serves both the test and the call, so a callback cleared in between cannot
    // become a null call.
    if (AUD_WARNING_CALLBACK callback = s_warningCallback.load())
        callback(text);
}

AUD_RESULT Memory_Initialize(void* poolmem, int poollen, AUD_MEMORY_ALLOCCALLBACK useralloc,
    AUD_MEMORY_REALLOCCALLBACK userrealloc, AUD_MEMORY_FREECALLBACK userfree, unsigned int memtypeflags)
{
    Global* g = Global::get();
    if (!g->mSystemHead.isEmpty())
        return AUD_ERR_INITIALIZED;
    if (poollen % 256 != 0)
        return AUD_ERR_INVALID_PARAM;
    // Stored before the remaining checks, so a refused call still sets it.
    Global::setMemoryTypeMask(memtypeflags | AUD_MEMORY_SECONDARY);

    bool anyCallback = useralloc || userrealloc || userfree;
    if (poolmem && poollen) {
        // The length is already a multiple of 256, so the size test here rejects negative ones
        // such as -256.
        if (poollen < 256 || anyCallback)
            return AUD_ERR_INVALID_PARAM;
        AUD_RESULT r = g->pool()->initialize(poolmem, poollen, 256);
        if (r != AUD_OK)
            return r;
        g->pool()->setCallbacks(nullptr, nullptr, nullptr);
        return AUD_OK;
    }
    if (poolmem || poollen)
        return AUD_ERR_INVALID_PARAM;
    // Callbacks are accepted as a full set of three or not at all.
    if (useralloc && userrealloc && userfree)
        g->pool()->setCallbacks(useralloc, userrealloc, userfree);
    else if (!anyCallback)
        g->pool()->setDefaultCallbacks();
    else
        return AUD_ERR_INVALID_PARAM;
    return AUD_OK;
}

}  // namespace AUD
