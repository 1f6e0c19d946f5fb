#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// An error other than "exists" fails; a folder that exists counts, a file of
// that name does not.
bool makeFolder(const char* path)
{
    if (mkdir(path, 0777) == 0)
        return true;
    return errno == EEXIST && isFolder(path);
}

}  // namespace

void ps_getAbsolutePath(const char* path, char* out)
{
    char current[kPathSize] = "";
    if (!getcwd(current, sizeof(current)))
        current[0] = 0;
    toSlashes(current);
    const size_t length = std::strlen(current);
    if (length == 0 || current[length - 1] != '/')
        std::strncat(current, "/", sizeof(current) - length - 1);
    if (!std::strstr(path, current) && path[0] != '/')
        std::snprintf(out, kPathSize, "%s%s", current, path);
    else
        std::snprintf(out, kPathSize, "%s", path);
    toSlashes(out);
    const size_t used = std::strlen(out);
    if (used + 1 < kPathSize)
        out[used + 1] = 0;
}

int ps_createDirectory(const char* path)
{
    if (!path || !path[0])
        return 0;
    char absolute[kPathSize];
    ps_getAbsolutePath(path, absolute);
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
    if (!path || !path[0])
        return 0;
    char absolute[kPathSize];
    ps_getAbsolutePath(path, absolute);
    return rmdir(absolute) == 0 ? 1 : 0;
}

int ps_removeFile(const char* path)
{
    if (!path || !path[0])
        return 0;
    char absolute[kPathSize];
    ps_getAbsolutePath(path, absolute);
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
