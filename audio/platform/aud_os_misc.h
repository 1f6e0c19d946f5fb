#ifndef AUD_OS_MISC_H
#define AUD_OS_MISC_H

// The audio library's only road to the operating system: memory, stdio
// files, clocks, threads, recursive locks and semaphores. Sockets are in
// aud_os_net.h.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "audio/core/aud_common.h"

struct AUD_OS_CRITICALSECTION;
struct AUD_OS_SEMAPHORE;
typedef uintptr_t AUD_OS_THREAD;
typedef uintptr_t AUD_OS_THREADID;
typedef void (*AUD_OS_THREAD_ENTRY)(void* arg);

// Lock and semaphore storage comes from the library's memory pool once the
// pool installs itself here; until then (and for the platform alone) from
// the C library.
typedef void* (*AUD_OS_STORAGE_ALLOC)(size_t size);
typedef void (*AUD_OS_STORAGE_FREE)(void* block);
void AUD_OS_SetStorageAllocator(AUD_OS_STORAGE_ALLOC alloc, AUD_OS_STORAGE_FREE free);

void* AUD_OS_Memory_Alloc(unsigned int size);
void* AUD_OS_Memory_Realloc(void* block, unsigned int size);
void AUD_OS_Memory_Free(void* block);

// Diagnostic line on stderr, for conditions worth knowing but not failing.
void AUD_OS_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

AUD_RESULT AUD_OS_File_Open(const void* name, const char* mode, int wide, unsigned int* size, FILE** handle);
AUD_RESULT AUD_OS_File_Close(FILE* handle);
AUD_RESULT AUD_OS_File_Read(FILE* handle, void* buffer, unsigned int length, unsigned int* count);
AUD_RESULT AUD_OS_File_Seek(FILE* handle, unsigned int position);
AUD_RESULT AUD_OS_File_Cancel(FILE* handle);

// Monotonic clocks as 64-bit tick counts; differences are taken unsigned.
AUD_RESULT AUD_OS_Time_GetUs(uint64_t* us);
AUD_RESULT AUD_OS_Time_GetMs(uint64_t* ms);
AUD_RESULT AUD_OS_Time_Sleep(unsigned int ms);

// Priority classes -2..0 run normally; 1, 2, 3 ask for SCHED_FIFO at 90, 94,
// 99 and fall back to normal scheduling when the OS refuses.
AUD_RESULT AUD_OS_Thread_GetCurrentID(AUD_OS_THREADID* id);
AUD_RESULT AUD_OS_Thread_Create(const char* name, AUD_OS_THREAD_ENTRY entry, void* arg, int priority, void* reserved,
    int stacksize, AUD_OS_THREAD* handle);
AUD_RESULT AUD_OS_Thread_Destroy(AUD_OS_THREAD handle);

AUD_RESULT AUD_OS_CriticalSection_Create(AUD_OS_CRITICALSECTION** cs, bool staticStorage);
AUD_RESULT AUD_OS_CriticalSection_Free(AUD_OS_CRITICALSECTION* cs, bool staticStorage);
AUD_RESULT AUD_OS_CriticalSection_Enter(AUD_OS_CRITICALSECTION* cs);
AUD_RESULT AUD_OS_CriticalSection_Leave(AUD_OS_CRITICALSECTION* cs);

AUD_RESULT AUD_OS_Semaphore_Create(AUD_OS_SEMAPHORE** sem);
AUD_RESULT AUD_OS_Semaphore_Free(AUD_OS_SEMAPHORE* sem);
AUD_RESULT AUD_OS_Semaphore_Wait(AUD_OS_SEMAPHORE* sem);
AUD_RESULT AUD_OS_Semaphore_Signal(AUD_OS_SEMAPHORE* sem);

// The platform's own output is the library's default output.
const int AUD_OS_OUTPUTTYPE_DEFAULT = 14;
AUD_RESULT AUD_OS_Output_GetDefaultType(int* outputType);
// Device lists never change here; the flag is always false.
AUD_RESULT AUD_OS_CheckDriverList(bool* changed);

#endif
