#include "engine/platform/filedamaged.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

bool fileNothingAt(const char* path)
{
    struct stat st;
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

int fileKeepDamaged(const char* path, std::string* keptAs)
{
    if (keptAs)
        keptAs->clear();
    std::string aside = std::string(path) + ".damaged";
    for (int n = 1; n < 100 && !fileNothingAt(aside.c_str()); ++n)
        aside = std::string(path) + ".damaged" + std::to_string(n);
    if (!fileNothingAt(aside.c_str()) || std::rename(path, aside.c_str()) != 0)
        return 0;
    if (keptAs)
        *keptAs = aside;
    return 1;
}
