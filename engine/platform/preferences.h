#pragma once

class GVFileIter;
class PrefsSection;

// The settings kept across runs: one GVF document with one top-level group
// per registered section. Main thread only.
class Preferences {
public:
    // The file layer and the document cache hold no longer paths either; a
    // longer one is refused rather than cut, which would put the settings
    // in another file.
    enum { PATH_SIZE = 256 };

    // → 1, or 0 (and closed) for a path too long to keep whole. binary
    // chooses the form save() writes.
    static int open(const char* path, int binary);
    // Lets every section read its group (defaults when it is missing).
    // Without force an already loaded document is kept. A file is created
    // empty only when nothing is at the path; a damaged one is kept beside
    // as "<path>.damaged" (or ".damaged1" and on, when older copies are
    // there) and the sections start from their defaults. A file that cannot
    // be created (a full disk) leaves an empty document in memory, and so
    // does a damaged one of which no copy could be kept, which save() then
    // never writes over. A file there that cannot be read (another user's,
    // a folder, a link to nothing) is told once, left alone and never
    // written over: the sections run on their defaults. → 1 or 0.
    static int load(int force);
    // → 1 when every section wrote its group and the file was saved; 0
    // without a loaded document, so a failed load is never saved over, and
    // 0 over damaged settings of which no copy could be kept.
    static int save();
    // Calls every section's onClose() and deletes the dynamic ones.
    static void close();

    // What the last load had to do instead of reading the file, and how
    // the writes went in this process, so the player can be told.
    enum Reset { NOT_RESET, DAMAGED, EMPTIED };
    struct Report {
        Reset reset;
        char keptAs[PATH_SIZE + 16];  // where a damaged file's copy went; "" when none was kept
        unsigned written;
        unsigned failed;
        bool diskFull;  // the last failed write found no room
    };
    static Report report();

    static bool isOpen();
    static const char* path();
    static PrefsSection* firstSection();

private:
    friend class PrefsSection;

    static int loadDocument(GVFileIter* cursor);
    static void link(PrefsSection* section);
    static void unlink(PrefsSection* section);
    static GVFileIter* cursor();
};
