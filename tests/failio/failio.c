/* Preloaded into the program by tests, it plays a failing disk for the files
 * it is told of, whatever road the program takes to them:
 *   FAILIO_READ=name:name...   reading one of these fails with EIO
 *   FAILIO_READ_AFTER=n        ... after its first n bytes (absent: at the open)
 *   FAILIO_HOLD=name:name...   a write into one of these, or into a temporary
 *                              file beside it ("<name>.tmp..."), never returns
 *   FAILIO_HELD=path           made when the first write is held
 * A name matches a path that is the name or ends in "/" and the name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*OpenCall)(const char*, int, ...);
typedef int (*OpenAtCall)(int, const char*, int, ...);
typedef FILE* (*FopenCall)(const char*, const char*);
typedef ssize_t (*ReadCall)(int, void*, size_t);
typedef ssize_t (*PreadCall)(int, void*, size_t, off_t);
typedef size_t (*FreadCall)(void*, size_t, size_t, FILE*);
typedef ssize_t (*WriteCall)(int, const void*, size_t);

static int endsWithName(const char* path, const char* name, size_t length, int temporary)
{
    const size_t size = strlen(path);
    const char* const tail = ".tmp.";
    for (size_t at = 0; at + length <= size; ++at) {
        if ((at > 0 && path[at - 1] != '/') || memcmp(path + at, name, length) != 0)
            continue;
        if (at + length == size)
            return 1;
        if (temporary && strncmp(path + at + length, tail, strlen(tail)) == 0)
            return 1;
    }
    return 0;
}

/* → 1 when path is one of the names in the variable. */
static int named(const char* variable, const char* path, int temporary)
{
    const char* names = getenv(variable);
    if (!names || !path)
        return 0;
    while (*names) {
        const char* end = strchr(names, ':');
        const size_t length = end ? (size_t)(end - names) : strlen(names);
        if (length && endsWithName(path, names, length, temporary))
            return 1;
        if (!end)
            break;
        names = end + 1;
    }
    return 0;
}

static int fdPath(int fd, char* path, size_t size)
{
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t got = readlink(link, path, size - 1);
    if (got <= 0)
        return 0;
    path[got] = 0;
    return 1;
}

static int failsAtOpen(const char* path, int flags)
{
    return (flags & O_ACCMODE) != O_WRONLY && !getenv("FAILIO_READ_AFTER") && named("FAILIO_READ", path, 0);
}

/* Bytes of this read that may go before it fails; -1 when it does not. */
static long readAllowed(int fd, size_t wanted)
{
    char path[PATH_MAX];
    if (!getenv("FAILIO_READ") || !fdPath(fd, path, sizeof(path)) || !named("FAILIO_READ", path, 0))
        return -1;
    const long after = getenv("FAILIO_READ_AFTER") ? atol(getenv("FAILIO_READ_AFTER")) : 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at >= after)
        return 0;
    return (long)(after - at) < (long)wanted ? after - at : (long)wanted;
}

static void holdIfNamed(int fd)
{
    char path[PATH_MAX];
    if (!getenv("FAILIO_HOLD") || !fdPath(fd, path, sizeof(path)) || !named("FAILIO_HOLD", path, 1))
        return;
    const char* held = getenv("FAILIO_HELD");
    if (held) {
        OpenCall realOpen = (OpenCall)dlsym(RTLD_NEXT, "open");
        const int mark = realOpen(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (mark >= 0)
            close(mark);
    }
    for (;;)
        pause();
}

/* The next definition of the call: the C library's, or a sanitizer's. */
#define REAL(name, type)                                                                                               \
    static type real = 0;                                                                                              \
    if (!real)                                                                                                         \
    real = (type)dlsym(RTLD_NEXT, name)

static int openWith(const char* name, const char* path, int flags, mode_t mode)
{
    REAL("open", OpenCall);
    OpenCall call = real;
    if (strcmp(name, "open64") == 0) {
        static OpenCall real64 = 0;
        if (!real64)
            real64 = (OpenCall)dlsym(RTLD_NEXT, "open64");
        call = real64;
    }
    if (failsAtOpen(path, flags)) {
        errno = EIO;
        return -1;
    }
    return call(path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(list, mode_t) : 0;
    va_end(list);
    return openWith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(list, mode_t) : 0;
    va_end(list);
    return openWith("open64", path, flags, mode);
}

int __open_2(const char* path, int flags)
{
    return openWith("open", path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
    return openWith("open64", path, flags, 0);
}

int openat(int folder, const char* path, int flags, ...)
{
    REAL("openat", OpenAtCall);
    va_list list;
    va_start(list, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(list, mode_t) : 0;
    va_end(list);
    if (failsAtOpen(path, flags)) {
        errno = EIO;
        return -1;
    }
    return real(folder, path, flags, mode);
}

static FILE* fopenWith(const char* name, const char* path, const char* mode)
{
    FopenCall real = (FopenCall)dlsym(RTLD_NEXT, name);
    if (mode && mode[0] == 'r' && failsAtOpen(path, O_RDONLY)) {
        errno = EIO;
        return NULL;
    }
    return real(path, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    return fopenWith("fopen", path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    return fopenWith("fopen64", path, mode);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    REAL("read", ReadCall);
    const long allowed = readAllowed(fd, size);
    if (allowed == 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, allowed < 0 ? size : (size_t)allowed);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    REAL("pread", PreadCall);
    if (readAllowed(fd, size) >= 0) {
        const long after = getenv("FAILIO_READ_AFTER") ? atol(getenv("FAILIO_READ_AFTER")) : 0;
        if (offset >= after) {
            errno = EIO;
            return -1;
        }
        if ((long)(offset + size) > after)
            size = (size_t)(after - offset);
    }
    return real(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset)
{
    return pread(fd, buffer, size, offset);
}

/* stdio fills its buffer through the C library's own read, out of reach:
 * the stream gives its bytes up to the limit here, then fails as the disk
 * would, its error flag set. */
size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    REAL("fread", FreadCall);
    const int fd = stream ? fileno(stream) : -1;
    char path[PATH_MAX];
    if (fd < 0 || !getenv("FAILIO_READ") || !fdPath(fd, path, sizeof(path)) || !named("FAILIO_READ", path, 0))
        return real(buffer, size, count, stream);
    const long after = getenv("FAILIO_READ_AFTER") ? atol(getenv("FAILIO_READ_AFTER")) : 0;
    const long at = ftell(stream);
    const size_t wanted = size * count;
    size_t got = 0;
    if (at >= 0 && at < after) {
        const size_t room = (size_t)(after - at);
        got = real(buffer, 1, wanted < room ? wanted : room, stream);
    }
    if (got < wanted) {
        errno = EIO;
        stream->_flags |= 0x0020; /* glibc's _IO_ERR_SEEN: ferror() tells it */
    }
    return size ? got / size : 0;
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    REAL("write", WriteCall);
    holdIfNamed(fd);
    return real(fd, buffer, size);
}
