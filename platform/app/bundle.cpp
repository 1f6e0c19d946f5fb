/*
 * Answers the folder that holds the program's data: an override kept under a mutex wins, otherwise
 * the folder is worked out from /proc/self/exe on each call.
 */
#include "platform/app/bundle.h"

#include <climits>
#include <mutex>
#include <unistd.h>

namespace pa {

namespace {

std::mutex s_mutex;
std::string s_override;

std::string programFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(buffer, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    // Keeps the slash: "/opt/app/game" gives "/opt/app/".
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace

std::string Bundle::path()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_override.empty())
            return s_override;
    }
    return programFolder();
}

std::string Bundle::infoPath()
{
    const std::string folder = path();
    return folder.empty() ? std::string() : folder + "info.gvf";
}

void Bundle::overridePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_override = path;
    if (!s_override.empty() && s_override.back() != '/')
        s_override += '/';
}

}  // namespace pa
