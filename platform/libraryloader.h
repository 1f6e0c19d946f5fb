#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>

// System libraries opened by their first use rather than linked: each pulls
// in many more that most runs never need. Once opened they stay to the
// process's end. Header-only, so a folder that uses it needs no new link.

namespace pf {

// → the library's handle, or null with problem saying why.
inline void* openLibrary(const char* soname, std::string& problem)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        problem = error ? error : std::string(soname) + " does not load";
    }
    return handle;
}

// Fills field with the library's function name; when it has none, problem
// names the library and the function.
template <typename Function>
bool resolve(void* handle, const char* soname, const char* name, Function& field, std::string& problem)
{
    field = reinterpret_cast<Function>(dlsym(handle, name));
    if (!field)
        problem = std::string(soname) + " has no " + name;
    return field != nullptr;
}

// The table Load fills, loaded by the first call from any thread. Load says
// whether every entry resolved; a table it left half-filled is never handed
// out, and *problem (when asked) then says what was missing.
template <typename Table, bool (*Load)(Table&, std::string&)> const Table* loadedOnce(const char** problem)
{
    static Table table;
    static std::string why;
    static bool complete = false;
    static std::once_flag once;
    std::call_once(once, [] { complete = Load(table, why); });
    if (problem)
        *problem = why.c_str();
    return complete ? &table : nullptr;
}

}  // namespace pf
