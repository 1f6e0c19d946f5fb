#pragma once

#include <string>

namespace pf {

// Where the program keeps its files. Documents: $ZARVO2_HOME/, else
// $XDG_DATA_HOME/zarvo2/, else ~/.local/share/zarvo2/. Temporary: $TMPDIR/
// or /tmp/. Both end with '/' and are created when missing; the variables
// are read at every call so tests can point them at a fresh folder.
class Folders {
public:
    static std::string documents();
    static std::string temporary();
    // Files the program can rebuild: "Caches/" inside the documents folder.
    static std::string caches();
    // Creates the folder and its parents; true when it exists afterwards.
    static bool makePath(const std::string& path);
};

}  // namespace pf
