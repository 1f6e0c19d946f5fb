/*
 * Keeps other processes off a folder by holding an exclusive flock on an open descriptor of it.
 * The descriptor and its path change together under one mutex. A claim checks the path first, then
 * lets the old folder go, then opens and locks the new one, so a failed open or lock leaves
 * nothing held.
 */
#include "platform/foundation/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace pf {

namespace {

std::mutex g_mutex;
int g_fd = -1;
std::string g_folder;

// Lets "/data/" and "/data" compare equal in claim; the size test keeps the root "/" whole.
std::string withoutSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The caller must hold g_mutex. Closing the descriptor is what drops the flock.
void releaseLocked()
{
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
    g_folder.clear();
}

}  // namespace

FolderLock::Result FolderLock::claim(const std::string& folder, int* error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (error)
        *error = 0;
    const std::string path = withoutSlash(folder);
    // error stays 0 when something other than a folder has the name.
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (error)
            *error = path.empty() ? ENOENT : errno;
        return NOT_A_FOLDER;
    }
    if (!S_ISDIR(st.st_mode))
        return NOT_A_FOLDER;
    // Releasing and locking again would give another process a moment to take the folder.
    if (g_fd >= 0 && g_folder == path)
        return HELD;
    releaseLocked();
    // Close-on-exec: a program started from here must not keep the folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        if (error)
            *error = why;
        return why == ENOTDIR ? NOT_A_FOLDER : UNLOCKABLE;
    }
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first, because close may change errno.
        const int why = errno;
        ::close(fd);
        if (error)
            *error = why;
        return why == EWOULDBLOCK ? IN_USE : UNLOCKABLE;
    }
    g_fd = fd;
    g_folder = path;
    return HELD;
}

void FolderLock::release()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    releaseLocked();
}

std::string FolderLock::held()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_folder;
}

long FolderLock::processId()
{
    return static_cast<long>(::getpid());
}

}  // namespace pf
