#pragma once

#include <string>

namespace pa {

// The user's languages in order of preference, from LANGUAGE (a list
// separated by ':'), then LC_ALL, then LANG.
class PreferredLanguages {
public:
    // The first one as given ("fr_FR.UTF-8"); empty when none is set or
    // the setting is "C" or "POSIX".
    static std::string first();
};

}  // namespace pa
