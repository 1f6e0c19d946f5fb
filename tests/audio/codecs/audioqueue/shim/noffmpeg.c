/* Preloaded by a test: FFmpeg's libraries do not load, as on a machine
   without them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen(const char* file, int mode)
{
    static void* (*real)(const char*, int);
    if (!real)
        real = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (file && strncmp(file, "libav", 5) == 0)
        return NULL;
    return real(file, mode);
}
