/*
 * Asks the locale variables in a fixed order and answers the first usable entry.
 */
#include "platform/app/preferredlanguages.h"

#include <cstdlib>

namespace pa {

namespace {

std::string firstEntry(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::string();
    std::string entry(value);
    // Cuts a list at its first ':', so "de:en" becomes "de"; "C.UTF-8" counts as unset and the
    // next variable is tried.
    entry.resize(entry.find(':') == std::string::npos ? entry.size() : entry.find(':'));
    if (entry == "C" || entry == "POSIX" || entry.compare(0, 2, "C.") == 0)
        return std::string();
    return entry;
}

}  // namespace

std::string PreferredLanguages::first()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LANG"}) {
        const std::string entry = firstEntry(name);
        if (!entry.empty())
            return entry;
    }
    return std::string();
}

}  // namespace pa
