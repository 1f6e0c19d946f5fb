#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
    // afresh; → 1, 0 when nothing is there (an empty folder goes), -1 when
    // something unusable is, UNREADABLE (told) when a file is there that
    // cannot be read now: it is then left as it is. partly: a player's
    // settings file, of which what reads whole is kept.
    enum { UNREADABLE = -2 };
    static int loadFresh(const char* path, bool partly = false);
    // Moves what is at path to "<path>.damaged" (or .damaged1 …, beside
    // copies kept before) and logs it, for a file nothing replaces; → 1
    // when moved (not when its notice could not be kept). Recorded for the
    // player (a ".sav" as a saved game). An empty folder just goes (→ 1).
    static int keepAside(const char* path, const char* who);
    // Keeps a copy of what is at path under the first free damaged name and
    // logs it, recording nothing: the caller keeps the notice of what it does
    // (s_keepDamageNotice) and then replaces the file atomically. keptAs (may be null) gets the copy's name, or ""
    // when none could be made: the file is then the only copy and stays as
    // it is.
    static int keepAsideQuietly(const char* path, const char* who, std::string* keptAs);
    // The file whose copy keepAsideQuietly kept, removed once its notice is
    // kept (so a stop in between finds it again); → 1 when gone.
    static int removeKept(const char* path, const char* who);
    // Writes through a temporary file and a rename; → 1, or 0 with the old file untouched.
    static int writeAtomically(const char* path, const unsigned char* data, size_t size);
    // The cursor's document in the binary form, written atomically; with
    // unlessHeld, not written when the file holds those bytes already.
    static int saveDocument(GVFileIter* cursor, const char* path, bool unlessHeld = false);
    // The cursor's document in the binary form into out; → 1, 0 when it
    // cannot be encoded.
    static int encodeDocument(GVFileIter* cursor, std::vector<unsigned char>* out);
    // Writes atomically unless the file holds those bytes already; → 1 when
    // the file holds them after.
    static int writeUnlessHeld(const char* path, const unsigned char* data, size_t size);

    // A write that failed for want of room: the error says so, or the
    // folder has no room left for size bytes.
    static bool s_isDiskFull(const char* path, size_t size, int error);

    // What the player is told of once: every damaged file set aside, and
    // what was done instead. s_keepDamageNotice records it and writes and
    // syncs its notice for the player (FileNotices) before it returns, so it
    // is called after the copy is kept and before the file is replaced or
    // removed; → false when the notice could not be kept on disk: it is told
    // at this start only, and the file must then be left as it is, for the
    // next start to find and tell again. Any thread.
    // LIST_UNMATCHED: a list whose players and files disagreed, matched again.
    // PROFILE_PARTLY_KEPT: a player's file of which what could be read is kept.
    // LIST_RENAMED: a list with players whose names were lost or doubled,
    // named again.
    // LIST_UNKEPT: a damaged list of which no copy could be kept, left as it
    // is (LIST with no copy is a list that was missing).
    enum Kind { OTHER, LIST, PROFILE, SAVED_GAME, LIST_UNMATCHED, PROFILE_PARTLY_KEPT, LIST_RENAMED, LIST_UNKEPT };
    struct Damage {
        Kind kind;
        std::string path;
        std::string keptAs;  // "" when nothing was there or it could not be moved
        std::string owner;  // the player's name when known (UTF-8); the new names for LIST_RENAMED
        int found;  // players found again, for the list; players named again
    };
    static bool s_keepDamageNotice(const Damage& damage);
    static size_t s_damageCount();
    // → false past the last one.
    static bool s_damage(size_t index, Damage* out);
    // Writes of player files in this process (profiles, the list, the
    // local Game Center file), for telling the player when they fail.
    struct Outcome {
        unsigned written;
        unsigned failed;
        bool diskFull;  // the last failure found no room
    };
    static Outcome s_outcome();
};
