/*
 * Carries out the platform calls with pthreads, POSIX semaphores, the monotonic clock and stdio,
 * turning failures into AUD_RESULT codes where a call returns one. Lock and semaphore storage goes
 * through storageAlloc, which picks the installed allocator or the C library, and each such object
 * carries the function that frees it. One recursive lock sits in static storage instead and is set
 * up on first request, so getting it needs no allocator. Threads are started detached through a
 * trampoline that takes over a small heap record from the creator.
 */
#include "audio/platform/aud_os_misc.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

struct AUD_OS_CRITICALSECTION {
    pthread_mutex_t mutex;
    // Set by storageAlloc for heap sections; null in the static one, which is not freed.
    AUD_OS_STORAGE_FREE release;
};

struct AUD_OS_SEMAPHORE {
    sem_t sem;
    AUD_OS_STORAGE_FREE release;
};

namespace {
std::atomic<AUD_OS_STORAGE_ALLOC> s_storageAlloc {nullptr};
std::atomic<AUD_OS_STORAGE_FREE> s_storageFree {nullptr};

// Each block remembers the free function it must go back to, so a pool that
// installs itself late never receives a block of the C library.
void* storageAlloc(size_t size, AUD_OS_STORAGE_FREE* release)
{
    // The setter stores the free function first and the allocator second, so a reader that sees
    // the new allocator here also sees its partner below. If either is null the C library serves
    // the request.
    AUD_OS_STORAGE_ALLOC alloc = s_storageAlloc.load(std::memory_order_acquire);
    AUD_OS_STORAGE_FREE fr = s_storageFree.load(std::memory_order_acquire);
    if (alloc && fr) {
        *release = fr;
        return alloc(size);
    }
    *release = free;
    return malloc(size);
}

AUD_OS_CRITICALSECTION s_staticSection;
pthread_once_t s_staticOnce = PTHREAD_ONCE_INIT;

// Recursive means a thread holding the lock may enter again, and must leave as many times as it
// entered. The attribute object is only needed during setup and is destroyed whether or not that
// worked.
bool initRecursive(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// A pthread_once routine cannot report an error, and callers would go on to use a lock that does
// not exist, so failure ends the process.
void initStaticSection()
{
    s_staticSection.release = nullptr;
    if (!initRecursive(&s_staticSection.mutex))
        abort();
}

// Lives on the heap because the creating function may return before the new thread reads it. The
// name holds 15 characters and a terminator.
struct ThreadStart {
    AUD_OS_THREAD_ENTRY entry;
    void* arg;
    char name[16];
};

// Once the thread runs, the record is its own. It is copied and freed before the entry is called,
// so an entry that runs for a long time holds no heap block.
void* threadTrampoline(void* p)
{
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    if (start.name[0])
        pthread_setname_np(pthread_self(), start.name);
    start.entry(start.arg);
    return nullptr;
}

// Indexed by the priority class; slot 0 keeps the index equal to the class, as only 1 to 3 ask for
// real time.
const int s_fifoPriority[4] = {0, 90, 94, 99};

// On true the caller must destroy the attributes; on false they are already gone.
bool buildAttributes(pthread_attr_t* attr, int priority, int stacksize, bool realtime)
{
    if (pthread_attr_init(attr) != 0)
        return false;
    // Nobody joins these threads, so the system reclaims each one when it ends.
    bool ok = pthread_attr_setdetachstate(attr, PTHREAD_CREATE_DETACHED) == 0;
    if (ok && stacksize) {
        // The sizes asked for are a phone's; here the thread's TLS and the
        // C library need more than the smallest of them leaves.
        const size_t floor = 65536;
        // A request for 16384 becomes 65536 and one for 262144 stays, unless PTHREAD_STACK_MIN is
        // larger still. A stacksize of 0 skips this and keeps the system default.
        size_t size = static_cast<size_t>(stacksize);
        if (size < floor)
            size = floor;
        if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
            size = static_cast<size_t>(PTHREAD_STACK_MIN);
        ok = pthread_attr_setstacksize(attr, size) == 0;
    }
    if (ok && realtime) {
        sched_param param;
        param.sched_priority = s_fifoPriority[priority];
        // Without PTHREAD_EXPLICIT_SCHED the new thread would inherit its creator's scheduling and
        // the two settings after it would be ignored.
        ok = pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
            pthread_attr_setschedpolicy(attr, SCHED_FIFO) == 0 && pthread_attr_setschedparam(attr, &param) == 0;
    }
    if (!ok)
        pthread_attr_destroy(attr);
    return ok;
}

// Returns an error number instead of setting errno. On failure start is left alone, so the caller
// can try again with the same record.
int createThread(pthread_t* thread, int priority, int stacksize, bool realtime, ThreadStart* start)
{
    pthread_attr_t attr;
    if (!buildAttributes(&attr, priority, stacksize, realtime))
        return EINVAL;
    int err = pthread_create(thread, &attr, threadTrampoline, start);
    pthread_attr_destroy(&attr);
    return err;
}

uint64_t monotonicNs()
{
    // The monotonic clock does not jump when the wall clock is set; its zero point is arbitrary,
    // so only differences mean something.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

void AUD_OS_SetStorageAllocator(AUD_OS_STORAGE_ALLOC alloc, AUD_OS_STORAGE_FREE fr)
{
    // This order matters to storageAlloc, which reads the two in reverse.
    s_storageFree.store(fr, std::memory_order_release);
    s_storageAlloc.store(alloc, std::memory_order_release);
}

// Goes straight to the C library and ignores the installed allocator, as do the two calls below.
void* AUD_OS_Memory_Alloc(unsigned int size)
{
    return malloc(size);
}

void* AUD_OS_Memory_Realloc(void* block, unsigned int size)
{
    return realloc(block, size);
}

void AUD_OS_Memory_Free(void* block)
{
    free(block);
}

void AUD_OS_Log(const char* format, ...)
{
    // Longer messages are cut at 511 characters.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    fprintf(stderr, "AUD: %s\n", line);
}

// A non-zero wide means the name is UTF-16. The handle is written only on success.
AUD_RESULT AUD_OS_File_Open(const void* name, const char* mode, int wide, unsigned int* size, FILE** handle)
{
    if (!name || !mode || !handle)
        return AUD_ERR_INVALID_PARAM;
    char utf8[512];
    const char* path = static_cast<const char*>(name);
    if (wide) {
        // UTF-16 to UTF-8; surrogate pairs are joined, lone ones dropped.
        const uint16_t* w = static_cast<const uint16_t*>(name);
        size_t out = 0;
        for (; *w; ++w) {
            uint32_t c = *w;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and ++w steps
            // over the second half. Looking at w[1] stays within the string, since the terminator
            // is there at the latest.
            if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (*++w - 0xDC00);
            else if (c >= 0xD800 && c < 0xE000)
                continue;
            char enc[4];
            size_t n = 0;
            if (c < 0x80)
                enc[n++] = static_cast<char>(c);
            else if (c < 0x800) {
                // U+00E9 becomes C3 A9: the top bits go into the lead byte and the low six into
                // the next.
                enc[n++] = static_cast<char>(0xC0 | (c >> 6));
                enc[n++] = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                enc[n++] = static_cast<char>(0xE0 | (c >> 12));
                enc[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                enc[n++] = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                enc[n++] = static_cast<char>(0xF0 | (c >> 18));
                enc[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                enc[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                enc[n++] = static_cast<char>(0x80 | (c & 0x3F));
            }
            // Using >= keeps one byte for the terminator. A name that does not fit is reported as
            // not found, not cut short, which could open another file.
            if (out + n >= sizeof(utf8))
                return AUD_ERR_FILE_NOTFOUND;
            memcpy(utf8 + out, enc, n);
            out += n;
        }
        utf8[out] = 0;
        path = utf8;
    }
    FILE* fp = fopen(path, mode);
    if (!fp)
        return AUD_ERR_FILE_NOTFOUND;
    // Measured by seeking to the end and back, so a stream that cannot seek fails here; passing
    // null for size avoids that.
    if (size) {
        if (fseek(fp, 0, SEEK_END) != 0) {
            fclose(fp);
            return AUD_ERR_FILE_BAD;
        }
        long end = ftell(fp);
        fseek(fp, 0, SEEK_SET);
        *size = end < 0 ? 0u : static_cast<unsigned int>(end);
    }
    *handle = fp;
    return AUD_OK;
}

AUD_RESULT AUD_OS_File_Close(FILE* handle)
{
    if (handle)
        fclose(handle);
    return AUD_OK;
}

AUD_RESULT AUD_OS_File_Read(FILE* handle, void* buffer, unsigned int length, unsigned int* count)
{
    if (!handle)
        return AUD_ERR_INVALID_PARAM;
    size_t got = fread(buffer, 1, length, handle);
    if (count)
        *count = static_cast<unsigned int>(got);
    // A short read at the end returns AUD_ERR_FILE_EOF along with valid data: asking for 100 bytes
    // with 40 left gives a count of 40. Callers must use the count before acting on the result.
    if (feof(handle))
        return AUD_ERR_FILE_EOF;
    if (ferror(handle))
        return AUD_ERR_FILE_BAD;
    return AUD_OK;
}

AUD_RESULT AUD_OS_File_Seek(FILE* handle, unsigned int position)
{
    if (!handle)
        return AUD_ERR_INVALID_PARAM;
    // A successful fseek also clears the end-of-file mark, so reading can go on after
    // AUD_ERR_FILE_EOF.
    return fseek(handle, static_cast<long>(position), SEEK_SET) == 0 ? AUD_OK : AUD_ERR_FILE_BAD;
}

// Reads finish within the calling thread's fread, so no request is left pending.
AUD_RESULT AUD_OS_File_Cancel(FILE*)
{
    return AUD_OK;
}

AUD_RESULT AUD_OS_Time_GetUs(uint64_t* us)
{
    if (!us)
        return AUD_ERR_INVALID_PARAM;
    *us = monotonicNs() / 1000u;
    return AUD_OK;
}

AUD_RESULT AUD_OS_Time_GetMs(uint64_t* ms)
{
    if (!ms)
        return AUD_ERR_INVALID_PARAM;
    *ms = monotonicNs() / 1000000u;
    return AUD_OK;
}

AUD_RESULT AUD_OS_Time_Sleep(unsigned int ms)
{
    usleep(static_cast<useconds_t>(ms) * 1000u);
    return AUD_OK;
}

AUD_RESULT AUD_OS_Thread_GetCurrentID(AUD_OS_THREADID* id)
{
    if (!id)
        return AUD_ERR_INVALID_PARAM;
    *id = static_cast<AUD_OS_THREADID>(pthread_self());
    return AUD_OK;
}

AUD_RESULT AUD_OS_Thread_Create(
    const char* name, AUD_OS_THREAD_ENTRY entry, void* arg, int priority, void*, int stacksize, AUD_OS_THREAD* handle)
{
    // The upper bound also keeps the index into s_fifoPriority within its four slots.
    if (!handle || !entry || priority < -2 || priority > 3)
        return AUD_ERR_INVALID_PARAM;
    // The name starts zeroed, so the strncpy below, which fills at most 15 bytes, leaves it
    // terminated.
    ThreadStart* start = new (std::nothrow) ThreadStart {entry, arg, {0}};
    if (!start)
        return AUD_ERR_MEMORY;
    if (name)
        strncpy(start->name, name, sizeof(start->name) - 1);  // the OS keeps 15 characters

    // The new thread may already be running, or even finished, before the handle is stored, so the
    // entry must not count on finding it there.
    pthread_t thread;
    bool realtime = priority > 0;
    int err = createThread(&thread, priority, stacksize, realtime, start);
    if (err != 0 && realtime) {
        // Ordinary users may not ask for real-time scheduling; run normally.
        AUD_OS_Log("thread \"%s\": real-time priority %d refused, running at normal priority", name ? name : "?",
            s_fifoPriority[priority]);
        // The failed attempt started no thread, so the record is still unread and can be used
        // again.
        err = createThread(&thread, priority, stacksize, false, start);
    }
    if (err != 0) {
        delete start;
        return AUD_ERR_INTERNAL;
    }
    *handle = static_cast<AUD_OS_THREAD>(thread);
    return AUD_OK;
}

// Neither stops the thread nor waits for it; the caller has to arrange for the entry to return.
AUD_RESULT AUD_OS_Thread_Destroy(AUD_OS_THREAD)
{
    return AUD_OK;
}

AUD_RESULT AUD_OS_CriticalSection_Create(AUD_OS_CRITICALSECTION** cs, bool staticStorage)
{
    if (!cs)
        return AUD_ERR_INVALID_PARAM;
    if (staticStorage) {
        // One process-wide slot, set up once: the memory pool's own lock.
        pthread_once(&s_staticOnce, initStaticSection);
        *cs = &s_staticSection;
        return AUD_OK;
    }
    AUD_OS_STORAGE_FREE release;
    void* mem = storageAlloc(sizeof(AUD_OS_CRITICALSECTION), &release);
    if (!mem)
        return AUD_ERR_MEMORY;
    AUD_OS_CRITICALSECTION* section = static_cast<AUD_OS_CRITICALSECTION*>(mem);
    section->release = release;
    if (!initRecursive(&section->mutex)) {
        // The block goes back to whichever allocator supplied it.
        release(mem);
        return AUD_ERR_MEMORY;
    }
    *cs = section;
    return AUD_OK;
}

AUD_RESULT AUD_OS_CriticalSection_Free(AUD_OS_CRITICALSECTION* cs, bool staticStorage)
{
    if (!cs)
        return AUD_ERR_INVALID_PARAM;
    // The address is tested as well, so the static lock survives a caller that passes the wrong
    // flag.
    if (staticStorage || cs == &s_staticSection)
        return AUD_OK;  // the static slot lives for the whole process
    pthread_mutex_destroy(&cs->mutex);
    cs->release(cs);
    return AUD_OK;
}

AUD_RESULT AUD_OS_CriticalSection_Enter(AUD_OS_CRITICALSECTION* cs)
{
    if (!cs)
        return AUD_ERR_INVALID_PARAM;
    return pthread_mutex_lock(&cs->mutex) == 0 ? AUD_OK : AUD_ERR_MEMORY;
}

// Only the thread that holds the lock can release it; for another one the recursive mutex reports
// an error.
AUD_RESULT AUD_OS_CriticalSection_Leave(AUD_OS_CRITICALSECTION* cs)
{
    if (!cs)
        return AUD_ERR_INVALID_PARAM;
    return pthread_mutex_unlock(&cs->mutex) == 0 ? AUD_OK : AUD_ERR_MEMORY;
}

AUD_RESULT AUD_OS_Semaphore_Create(AUD_OS_SEMAPHORE** sem)
{
    if (!sem)
        return AUD_ERR_INVALID_PARAM;
    AUD_OS_STORAGE_FREE release;
    void* mem = storageAlloc(sizeof(AUD_OS_SEMAPHORE), &release);
    if (!mem)
        return AUD_ERR_MEMORY;
    AUD_OS_SEMAPHORE* s = static_cast<AUD_OS_SEMAPHORE*>(mem);
    s->release = release;
    // Private to this process and starting at zero, so the first wait blocks until a signal comes.
    if (sem_init(&s->sem, 0, 0) != 0) {
        release(mem);
        return AUD_ERR_INTERNAL;
    }
    *sem = s;
    return AUD_OK;
}

// No thread may still be waiting, as destroying a semaphore with waiters is undefined.
AUD_RESULT AUD_OS_Semaphore_Free(AUD_OS_SEMAPHORE* sem)
{
    if (!sem)
        return AUD_ERR_INVALID_PARAM;
    sem_destroy(&sem->sem);
    sem->release(sem);
    return AUD_OK;
}

AUD_RESULT AUD_OS_Semaphore_Wait(AUD_OS_SEMAPHORE* sem)
{
    if (!sem)
        return AUD_ERR_INVALID_PARAM;
    int r;
    // A signal handler can interrupt the wait; trying again keeps that from looking like a post.
    do
        r = sem_wait(&sem->sem);
    while (r != 0 && errno == EINTR);
    return r == 0 ? AUD_OK : AUD_ERR_INTERNAL;
}

// Posts are counted: two signals sent before any wait let two waits through.
AUD_RESULT AUD_OS_Semaphore_Signal(AUD_OS_SEMAPHORE* sem)
{
    if (!sem)
        return AUD_ERR_INVALID_PARAM;
    return sem_post(&sem->sem) == 0 ? AUD_OK : AUD_ERR_INTERNAL;
}

AUD_RESULT AUD_OS_Output_GetDefaultType(int* outputType)
{
    if (!outputType)
        return AUD_ERR_INVALID_PARAM;
    *outputType = AUD_OS_OUTPUTTYPE_DEFAULT;
    return AUD_OK;
}

AUD_RESULT AUD_OS_CheckDriverList(bool* changed)
{
    if (changed)
        *changed = false;
    return AUD_OK;
}
