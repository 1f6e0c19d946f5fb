#include "engine/runtime/profilefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"

namespace {

bool nothingAt(const char* path)
{
    struct stat st;
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

}  // namespace

int ProfileFile::isPlainName(const char* name)
{
    if (!name || !name[0] || strchr(name, '/') || strchr(name, '\\'))
        return 0;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int ProfileFile::makePath(char* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(out, PATH_SIZE, format, args);
    va_end(args);
    if (length >= 0 && length < PATH_SIZE)
        return 1;
    out[0] = 0;
    logError("ProfileFile::makePath(): A profile path would be longer than %d characters; refused.\f",
             PATH_SIZE - 1);
    return 0;
}

int ProfileFile::exists(const char* path)
{
    return nothingAt(path) ? 0 : 1;
}

int ProfileFile::loadFresh(const char* path)
{
    if (nothingAt(path))
        return 0;
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_FILE_SIZE)
        return -1;
    // The document cache may hold an older copy of the file: read it again.
    GVFileIter cursor(path, GVFileIter::READ);
    if (cursor.load(1) == 1)
        return 1;
    cursor.clear();
    return -1;
}

int ProfileFile::keepAside(const char* path, const char* who)
{
    char aside[PATH_SIZE + 16];
    snprintf(aside, sizeof(aside), "%s.damaged", path);
    for (int n = 1; n < 100 && !nothingAt(aside); ++n)
        snprintf(aside, sizeof(aside), "%s.damaged%d", path, n);
    if (nothingAt(aside) && std::rename(path, aside) == 0) {
        logWarning("%s: \"%s\" is damaged; kept as \"%s\".\f", who, path, aside);
        return 1;
    }
    logError("%s: \"%s\" is damaged and could not be moved aside.\f", who, path);
    return 0;
}

int ProfileFile::writeAtomically(const char* path, const unsigned char* data, size_t size)
{
    return File::writeAtomically(path, data, size);
}

int ProfileFile::saveDocument(GVFileIter* cursor, const char* path)
{
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!cursor->document() || cursor->document()->saveToMemory(1, &data, &size) != gvFile::RESULT_WRITTEN)
        return 0;
    const int written = writeAtomically(path, data, size);
    memFree(MEM_MAIN, data);
    return written;
}
