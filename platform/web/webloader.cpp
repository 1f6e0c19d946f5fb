/*
 * Finds the toolkit module, opens it and gets its Backend, at most once per process. load() tries
 * the program's own directory, then a path fixed at build time if one is defined, and takes the
 * first module whose entry answers an object. backend() keeps that result, while s_loaded lets
 * callers ask without causing a load.
 */
#include "platform/web/webbackend.h"

#include "platform/libraryloader.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace web {

namespace {

const char* const kModuleName = "libzarvo2_web.so";

bool s_loaded = false;

// Beside the program first; a test program finds it where the build made it.
std::string besideProgram()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return std::string();
    // readlink() writes no terminating zero, so the length bounds the string. For /opt/game/run
    // the last slash is at 9, and the first 10 characters, /opt/game/, go before the module name.
    std::string program(path, size_t(length));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1) + kModuleName;
}

Backend* load()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "[web] no display: pages are not shown\n");
        return nullptr;
    }
    std::string candidates[] = {besideProgram(),
#ifdef PLATFORM_WEB_MODULE
        PLATFORM_WEB_MODULE
#endif
    };
    std::string why = "not found";
    for (const std::string& path : candidates) {
        if (path.empty())
            continue;
        // Kept to the process's end: the toolkit cannot be stopped.
        void* module = pf::openLibrary(path.c_str(), why);
        if (!module)
            continue;
        BackendEntry entry = nullptr;
        if (Backend* backend = pf::resolve(module, path.c_str(), kBackendEntry, entry, why) ? entry() : nullptr) {
            s_loaded = true;
            return backend;
        }
        why = path + " has no " + kBackendEntry;
    }
    std::fprintf(stderr, "[web] the web view module did not load (%s): pages are not shown\n", why.c_str());
    return nullptr;
}

}  // namespace

Backend* backend()
{
    // A null result is kept too, so a failed load is neither retried nor reported again.
    static Backend* s_backend = load();
    return s_backend;
}

bool backendLoaded()
{
    return s_loaded;
}

}  // namespace web
}  // namespace platform
