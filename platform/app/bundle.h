#pragma once

#include <string>

namespace pa {

// The program's bundle: the folder that holds its data archive, which is the
// folder of the running program unless a test points it elsewhere. The
// build writes the bundle's identity values into "info.gvf" there.
class Bundle {
public:
    // Ends with '/'; empty when the program's folder cannot be found.
    static std::string path();
    static std::string infoPath();
    // An empty path returns to the program's folder.
    static void overridePath(const std::string& path);
};

}  // namespace pa
