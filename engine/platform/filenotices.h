#pragma once

#include <string>
#include <vector>

// What became of a damaged file of the player's, as the player is to be told.
struct FileNotice {
    int kind;  // the teller's own kind (the profile files', or the settings' below)
    std::string path;
    std::string keptAs;  // "" when no copy was kept
    std::string owner;  // the player's name or names, when known (UTF-8)
    int found;  // players found again or named again
};

// Every notice not yet on the screen, kept on disk beside the player's files:
// a teller adds it after the copy is kept and before the repair is written
// over the file, so a stop at any moment leaves either the damage (found and
// told again) or the notice. A notice that cannot be kept on disk is told
// from memory at this start only, and its teller leaves the damaged file as
// it is for the next start to find again. A notice goes once the player has
// seen it. Paths are kept relative to the notices' own folder, so they still
// name the files when that folder moves.
// Until opened the notices are kept in memory only. Any thread.
class FileNotices {
public:
    // FILE_DAMAGED is the kind any teller may use for a file of no kind of
    // its own (the notices file itself, or a copy found again).
    enum { FILE_DAMAGED = 0, SETTINGS_DAMAGED = 16, SETTINGS_LOST = 17 };

    struct Pending {
        unsigned id;
        bool earlier;  // kept by an earlier start
        FileNotice notice;
    };

    // At start: the notices are those earlier starts left at path, and
    // later adds write there. A notices file that does not read whole is
    // kept aside and told like any damaged file, with the kept-aside copies
    // found beside their files (which its lost notices may have named). A
    // folder with something in it at path is left alone: no add is kept.
    static void s_open(const char* path);
    static void s_close();
    // Kept on disk before it returns (a notice already kept is not kept
    // twice, and one of a copy found again gives way to it when it tells of
    // the same copy); → 1 when it is on disk (or no file is open), 0 when
    // it is held in memory only: then nothing may be written over the file
    // it tells of.
    static int s_add(const FileNotice& notice);
    static std::vector<Pending> s_pending();
    // The player saw it: it goes from the disk too. Those seen together go
    // in one write.
    static void s_shown(unsigned id);
    static void s_shown(const std::vector<unsigned>& ids);
};
