#pragma once

#include <string>
#include <vector>

// A file of the player's that is there but cannot be read (another user's,
// say) is neither missing nor damaged: it is left as it is, never written
// over, copied aside or removed, and read at a start when it can be. A read
// that fails part-way (a failing disk) counts as one that fails at once. The
// player hears of it at every start while it stays so, so nothing is kept on
// disk. Any thread.
struct UnreadableFile {
    std::string path;
    int error;  // errno of the failed read
    std::string owner;  // the player whose file it is, when it is one's
};

// Logs it, once a path; who names the reader for the log.
void fileTellUnreadable(const char* path, int error, const char* who);
// Names the player whose file it is, for the player's notice.
void fileNameUnreadableOwner(const char* path, const std::string& owner);
// Every file told so far in this process, in the order it was told.
std::vector<UnreadableFile> fileUnreadableFiles();
// → true when the file at path (its path resolved) was told in this process, with
// its errno in *error: what the process holds of it was not read from it,
// so it stays as it is until the process ends, even if it reads again.
bool fileToldUnreadable(const char* path, int* error);
// Forgets every file told: a new start within one process (a test's) finds
// them anew.
void fileForgetUnreadable();
// Logs that a file left as it is (unreadable, damaged with no copy kept, or
// a folder in its place) was not written, once a path: its writers try at
// every save.
void fileLogNotWrittenOver(const char* path, const char* who);
