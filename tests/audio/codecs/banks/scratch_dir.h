#ifndef SCRATCH_DIR_H
#define SCRATCH_DIR_H

// One temporary folder per test program, removed at exit.

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace scratchdir {

inline std::string path(const std::string& name)
{
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/codec_testXXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir + "/" + name;
}

}  // namespace scratchdir

#endif
