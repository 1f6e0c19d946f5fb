#pragma once

#include <cstddef>

class GVFileIter;

// The file work behind profiles, which hold the player's settings and
// progress and so must never be lost: paths that are refused rather than
// cut, writes through a temporary file and a rename, and files that cannot
// be read moved aside instead of being written over.
class ProfileFile {
public:
    enum { PATH_SIZE = 256 };
    // Profile files are small; anything bigger is not one of ours.
    enum { MAX_FILE_SIZE = 8 * 1024 * 1024 };

    // A bare file name: not empty, no separators, no "." or "..".
    static int isPlainName(const char* name);
    // printf into out (PATH_SIZE bytes); → 0, with out emptied, when it does not fit.
    static int makePath(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

    static int exists(const char* path);
    // A regular file within MAX_FILE_SIZE that the cursor loads from disk
    // afresh; → 1, 0 when nothing is there, -1 when something unusable is.
    static int loadFresh(const char* path);
    // Renames what is at path to "<path>.damaged" (or .damaged1 …, beside
    // copies kept before) and logs it; → 1 when moved.
    static int keepAside(const char* path, const char* who);
    // Writes through "<path>.tmp" and a rename; → 1, or 0 with the old file untouched.
    static int writeAtomically(const char* path, const unsigned char* data, size_t size);
    // The cursor's document in the binary form, written atomically.
    static int saveDocument(GVFileIter* cursor, const char* path);
};
