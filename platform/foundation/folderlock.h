#pragma once

#include <string>

namespace pf {

// One process at a time per documents folder. The lock is taken on the
// folder itself (flock), so no file is made for it and a full disk cannot
// refuse it, and the system lets it go when the process ends, however it
// ends. A process holds one folder: claiming another lets the first go.
class FolderLock {
public:
    enum Result {
        HELD,  // this process holds the folder (already holding it counts)
        IN_USE,  // another process holds it
        NOT_A_FOLDER,  // the path names something else, or nothing
        UNLOCKABLE,  // the file system keeps no locks: the folder is unguarded
    };

    // error (may be null) gets errno of a failure, 0 otherwise.
    static Result claim(const std::string& folder, int* error = nullptr);
    static void release();
    // The folder held; empty when none.
    static std::string held();
    // This process's id, which names its temporary files.
    static long processId();
};

}  // namespace pf
