#include "engine/platform/fileunreadable.h"

#include <cstring>
#include <mutex>

#include "engine/platform/log.h"

namespace {

std::mutex g_lock;
std::vector<UnreadableFile> g_files;

}  // namespace

void fileTellUnreadable(const char* path, int error, const char* who)
{
    if (!path || !path[0])
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    for (const UnreadableFile& f : g_files)
        if (f.path == path)
            return;
    g_files.push_back({path, error});
    logWarning("%s: \"%s\" is there but cannot be read (%s); it is left as it is.\f", who ? who : "File", path,
        std::strerror(error));
}

std::vector<UnreadableFile> fileUnreadableFiles()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_files;
}
