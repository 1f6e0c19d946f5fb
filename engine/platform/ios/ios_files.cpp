#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/localeinfo.h"
#include "platform/app/urlopener.h"

namespace {

const size_t kPathSize = 260;

void toSlashes(char* text)
{
    for (; *text; ++text)
        if (*text == '\\')
            *text = '/';
}

bool isFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Whatever mkdir says, only a folder that exists afterwards counts: a file
// of that name does not, and neither does a refusal (EPERM, EACCES).
bool makeFolder(const char* path)
{
    return mkdir(path, 0777) == 0 || isFolder(path);
}

// The absolute form of a path for the services that change the disk; false
// when it does not fit, since a cut path names some other file.
bool absoluteFor(const char* path, char* out)
{
    if (!path || !path[0])
        return false;
    ps_getAbsolutePath(path, out);
    return std::strlen(out) < kPathSize - 1;
}

}  // namespace

void ps_getAbsolutePath(const char* path, char* out)
{
    if (!path)
        path = "";
    // A current folder too long to name stays implicit: the relative path
    // still means the right file, where "/" + path would not.
    std::string current;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof(buffer))) {
        current = buffer;
        std::replace(current.begin(), current.end(), '\\', '/');
        if (current.empty() || current.back() != '/')
            current += '/';
    }
    if (!current.empty() && !std::strstr(path, current.c_str()) && path[0] != '/')
        std::snprintf(out, kPathSize, "%s%s", current.c_str(), path);
    else
        std::snprintf(out, kPathSize, "%s", path);
    toSlashes(out);
    const size_t used = std::strlen(out);
    if (used + 1 < kPathSize)
        out[used + 1] = 0;
}

int ps_createDirectory(const char* path)
{
    char absolute[kPathSize];
    if (!absoluteFor(path, absolute))
        return 0;
    for (char* p = absolute + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        const bool made = makeFolder(absolute);
        *p = '/';
        if (!made)
            return 0;
    }
    return makeFolder(absolute) ? 1 : 0;
}

int ps_removeDirectory(const char* path)
{
    char absolute[kPathSize];
    if (!absoluteFor(path, absolute))
        return 0;
    return rmdir(absolute) == 0 ? 1 : 0;
}

int ps_removeFile(const char* path)
{
    char absolute[kPathSize];
    if (!absoluteFor(path, absolute))
        return 0;
    // What cannot be read now is read at a later start: it stays.
    if (File::cannotBeRead(absolute)) {
        fileTellUnreadable(absolute, errno, "ps_removeFile()");
        return 0;
    }
    return std::remove(absolute) == 0 ? 1 : 0;
}

char* ps_formatThousands(int64_t value, char* buffer, size_t size)
{
    return localeFormatGrouped(value, ",", buffer, size);
}

void ps_openURL(const char* url)
{
    static const char kHex[] = "0123456789ABCDEF";
    static const char kEscaped[] = " \"<>\\^`{|}";
    std::string escaped;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url ? url : ""); *p; ++p) {
        if (*p <= 0x20 || *p >= 0x7F || std::strchr(kEscaped, *p)) {
            escaped += '%';
            escaped += kHex[*p >> 4];
            escaped += kHex[*p & 15];
        } else {
            escaped += static_cast<char>(*p);
        }
    }
    pa::UrlOpener::open(escaped);
}
