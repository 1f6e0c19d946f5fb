/*
 * Holds the process's memory of unreadable files, as a list filled by failed reads and searched
 * before later ones. File::cannotBeRead asks it before trying the disk, so the first errno told
 * keeps being the answer until the list is forgotten. One mutex guards both the list and the
 * separate set of paths already logged as not written over.
 */
#include "engine/platform/fileunreadable.h"

#include <cstring>
#include <mutex>
#include <set>

#include "engine/platform/file.h"
#include "engine/platform/log.h"

namespace {

// What a told file is known by: its path as told, and as a later writer
// may name it (whole from the root, separators and dots resolved).
struct Told {
    UnreadableFile file;
    std::string resolved;
};

std::mutex g_lock;
std::vector<Told> g_files;
std::set<std::string> g_notWritten;

}  // namespace

void fileTellUnreadable(const char* path, int error, const char* who)
{
    if (!path || !path[0])
        return;
    const Told told = {{path, error, std::string()}, File::_wholePath(path)};
    std::lock_guard<std::mutex> lock(g_lock);
    // Compared as spelled, not resolved: "docs//a" after "docs/a" is listed and logged again. A
    // repeat keeps the first errno.
    for (const Told& f : g_files)
        if (f.file.path == path)
            return;
    g_files.push_back(told);
    logWarning("%s: \"%s\" is there but cannot be read (%s); it is left as it is.\f", who ? who : "File", path,
        std::strerror(error));
}

void fileNameUnreadableOwner(const char* path, const std::string& owner)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // A path not told before, in this same spelling, matches nothing and its owner is dropped, so
    // the telling comes first.
    for (Told& f : g_files)
        if (path && f.file.path == path)
            f.file.owner = owner;
}

std::vector<UnreadableFile> fileUnreadableFiles()
{
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<UnreadableFile> files;
    for (const Told& f : g_files)
        files.push_back(f.file);
    return files;
}

bool fileToldUnreadable(const char* path, int* error)
{
    if (!path || !path[0])
        return false;
    const std::string resolved = File::_wholePath(path);
    std::lock_guard<std::mutex> lock(g_lock);
    for (const Told& f : g_files) {
        // Resolved paths match across spellings; *error is untouched when none does.
        if (f.resolved == resolved) {
            if (error)
                *error = f.file.error;
            return true;
        }
    }
    return false;
}

void fileLogNotWrittenOver(const char* path, const char* who)
{
    if (!path)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    // insert() gives true in second only for a path new to the set, which limits the log to once.
    if (g_notWritten.insert(path).second)
        logWarning("%s: \"%s\" is left as it is (damaged with no copy kept, unreadable, or a folder); not "
                   "written over.\f",
            who ? who : "File", path);
}

void fileForgetUnreadable()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_files.clear();
    g_notWritten.clear();
}
