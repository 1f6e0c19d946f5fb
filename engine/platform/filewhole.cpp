#include <cerrno>
#include <cstdio>

#include "engine/platform/file.h"

int File::readWholeFile(const char* path, std::vector<uint8_t>* out, size_t maxSize)
{
    out->clear();
    FILE* file = path ? openDiskFile(path, "rb") : nullptr;
    if (!file)
        return errno == EINVAL || errno == EISDIR ? -1 : 0;
    int result = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && static_cast<unsigned long>(size) <= maxSize && std::fseek(file, 0, SEEK_SET) == 0) {
            out->resize(static_cast<size_t>(size));
            if (size == 0 || std::fread(out->data(), static_cast<size_t>(size), 1, file) == 1)
                result = 1;
        }
    }
    std::fclose(file);
    if (result < 0)
        out->clear();
    return result;
}
