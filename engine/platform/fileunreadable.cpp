#include "engine/platform/fileunreadable.h"

#include <cstring>
#include <mutex>
#include <set>

#include "engine/platform/log.h"

namespace {

std::mutex g_lock;
std::vector<UnreadableFile> g_files;
std::set<std::string> g_notWritten;

}  // namespace

void fileTellUnreadable(const char* path, int error, const char* who)
{
    if (!path || !path[0])
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    for (const UnreadableFile& f : g_files)
        if (f.path == path)
            return;
    g_files.push_back({path, error, std::string()});
    logWarning("%s: \"%s\" is there but cannot be read (%s); it is left as it is.\f", who ? who : "File", path,
        std::strerror(error));
}

void fileNameUnreadableOwner(const char* path, const std::string& owner)
{
    std::lock_guard<std::mutex> lock(g_lock);
    for (UnreadableFile& f : g_files)
        if (path && f.path == path)
            f.owner = owner;
}

std::vector<UnreadableFile> fileUnreadableFiles()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_files;
}

void fileLogNotWrittenOver(const char* path, const char* who)
{
    if (!path)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_notWritten.insert(path).second)
        logWarning("%s: \"%s\" is left as it is (damaged with no copy kept, unreadable, or a folder); not "
                   "written over.\f",
            who ? who : "File", path);
}
