/*
 * Builds the folder paths from environment variables and creates the folders on every call. Each
 * path leaves with a trailing '/', so callers can append a file name directly.
 */
#include "platform/foundation/folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace pf {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

}  // namespace

bool Folders::makePath(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        // Stops at each '/' and at the end: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
        // Starting at 1 skips the root.
        if (i != path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes for a plain file of that name, so only this check proves there is a
    // folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Folders::documents()
{
    std::string dir = env("ZARVO2_HOME");
    if (dir.empty()) {
        const std::string xdg = env("XDG_DATA_HOME");
        dir = !xdg.empty() ? withSlash(xdg) + "zarvo2" : withSlash(env("HOME")) + ".local/share/zarvo2";
    }
    dir = withSlash(dir);
    makePath(dir);
    return dir;
}

std::string Folders::caches()
{
    const std::string dir = documents() + "Caches/";
    makePath(dir);
    return dir;
}

std::string Folders::temporary()
{
    std::string dir = env("TMPDIR");
    dir = withSlash(dir.empty() ? "/tmp" : dir);
    makePath(dir);
    return dir;
}

}  // namespace pf
