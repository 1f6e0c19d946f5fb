#include "engine/platform/preferences.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/platform/filedamaged.h"
#include "engine/platform/filenotices.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/prefssection.h"

namespace {

// Constant-initialised, so sections constructed before main find it ready.
char s_path[Preferences::PATH_SIZE];
int s_binary = 0;
GVFileIter* s_cursor = nullptr;
PrefsSection* s_sections = nullptr;
// For telling the player: what the last load did instead of reading the
// file, and how the writes went.
Preferences::Report s_report = {};
// The file at the path is the only copy of damaged settings: the game runs
// on the defaults in memory and never writes over it.
bool s_untouchable = false;

// Checked before loading: a folder is not a file to read, and an unreadable
// file is not a missing one.
bool readableFileAt(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    FILE* f = std::fopen(path, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// A pipe or a device in the settings' place: no settings are there to read
// (a pipe would hold the start), so it counts as damaged.
bool notAFileAt(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// A file that does not parse holds the player's settings all the same:
// keep a copy aside before writing over it, beside any copy kept before.
// → whether the defaults may be written over it: the copy and its notice
// for the player are both kept.
bool keepDamagedFile(const char* path)
{
    s_report.reset = Preferences::DAMAGED;
    std::string aside;
    if (fileKeepDamaged(path, &aside)) {
        logWarning("Preferences::load(): \"%s\" is damaged; kept as \"%s\", using defaults.\f", path, aside.c_str());
        std::snprintf(s_report.keptAs, sizeof(s_report.keptAs), "%s", aside.c_str());
        // Kept for the player before the defaults are written over the file.
        return FileNotices::s_add({FileNotices::SETTINGS_DAMAGED, path, aside, std::string(), 0}) != 0;
    }
    logWarning("Preferences::load(): \"%s\" is damaged and no copy of it could be kept; left as it is, using "
               "defaults.\f",
        path);
    FileNotices::s_add({FileNotices::SETTINGS_DAMAGED, path, std::string(), std::string(), 0});
    return false;
}

// Saves the document; the outcome is kept for telling the player.
bool saveDocument(GVFileIter* cursor, int binary)
{
    errno = 0;
    const bool saved = cursor->save(binary) == 2;
    if (saved) {
        ++s_report.written;
    } else {
        ++s_report.failed;
        s_report.diskFull = errno == ENOSPC || errno == EDQUOT;
    }
    return saved;
}

}  // namespace

int Preferences::open(const char* path, int binary)
{
    close();
    if (!path)
        path = "";
    if (std::strlen(path) >= sizeof(s_path)) {
        s_path[0] = 0;
        logError("Preferences::open(): \"%s\" is longer than %d characters; not opened.\f", path, PATH_SIZE - 1);
        return 0;
    }
    std::snprintf(s_path, sizeof(s_path), "%s", path);
    s_binary = binary;
    s_untouchable = false;
    s_cursor = memNew(MEM_GVF, GVFileIter)(s_path, GVFileIter::READ);
    return 1;
}

int Preferences::loadDocument(GVFileIter* cursor)
{
    cursor->setMode(GVFileIter::READ);
    const bool nothing = fileNothingAt(s_path);
    const bool special = !nothing && notAFileAt(s_path);
    if (special)
        logWarning("Preferences::load(): \"%s\" is not a regular file (a pipe or a device); it is not read.\f", s_path);
    if (!nothing && !special && !readableFileAt(s_path)) {
        logError("Preferences::load(): \"%s\" is there but cannot be read; left untouched.\f", s_path);
        cursor->clear();
        return 0;
    }
    // Nothing we write is empty (the text form starts with its byte-order
    // mark): an empty file is a save cut short, and every setting went with it.
    struct stat st;
    const bool empty = !nothing && !special && ::stat(s_path, &st) == 0 && st.st_size == 0;
    bool told = true;
    if (empty) {
        logWarning("Preferences::load(): \"%s\" is empty; the settings are lost, using defaults.\f", s_path);
        s_report.reset = EMPTIED;
        told = FileNotices::s_add({FileNotices::SETTINGS_LOST, s_path, std::string(), std::string(), 0}) != 0;
    } else if (!special && cursor->load(1) == 1) {
        return 1;
    }
    // The copy and the notice kept, the defaults are written over the file
    // atomically; else it stays for the next start to find again.
    s_untouchable = !nothing && (empty ? !told : !keepDamagedFile(s_path));
    cursor->clear();
    if (!s_untouchable) {
        // None there, or a copy kept: start an empty file (text form, with its byte-order mark).
        if (saveDocument(cursor, 0) && cursor->load(1) == 1)
            return 1;
        // A full disk must not stop the game: the settings start from their
        // defaults in memory, and a later save may still get through.
        logWarning("Preferences::load(): \"%s\" cannot be created%s; the settings are not kept.\f", s_path,
            s_report.diskFull ? " (the disk is full)" : "");
    }
    cursor->document()->loadBuffer(nullptr, 0, 1);
    cursor->toRoot();
    return cursor->isLoaded();
}

int Preferences::load(int force)
{
    GVFileIter* c = s_cursor;
    if (!c)
        return 0;
    if (!force && c->isLoaded())
        return 1;
    s_report.reset = NOT_RESET;
    s_report.keptAs[0] = 0;
    s_untouchable = false;
    if (!loadDocument(c))
        return 0;
    for (PrefsSection* s = s_sections; s; s = s->m_next) {
        c->setMode(GVFileIter::READ);
        c->toRoot();
        const bool present = c->beginGroup(s->m_name) != 0;
        c->setMode(present ? GVFileIter::READ : GVFileIter::DEFAULTS);
        if (!s->serialize(c)) {
            c->toRoot();
            return 0;
        }
        if (present)
            c->endGroup();
    }
    c->toRoot();
    return 1;
}

int Preferences::save()
{
    GVFileIter* c = s_cursor;
    if (!c)
        return 0;
    if (!c->isLoaded()) {
        logError("Preferences::save(): \"%s\" was not loaded; not saved.\f", s_path);
        return 0;
    }
    if (s_untouchable) {
        logWarning("Preferences::save(): \"%s\" is the only copy of damaged settings; not written over.\f", s_path);
        return 0;
    }
    c->setMode(GVFileIter::WRITE);
    c->toRoot();
    for (PrefsSection* s = s_sections; s; s = s->m_next) {
        if (!s->m_name || !c->beginGroup(s->m_name))
            continue;
        if (!s->serialize(c)) {
            c->toRoot();
            return 0;
        }
        c->endGroup();
    }
    c->toRoot();
    return saveDocument(c, s_binary) ? 1 : 0;
}

Preferences::Report Preferences::report()
{
    return s_report;
}

void Preferences::close()
{
    memDelete(MEM_GVF, s_cursor);
    s_cursor = nullptr;
    PrefsSection* s = s_sections;
    while (s) {
        PrefsSection* next = s->m_next;
        s->onClose();
        if (s->m_dynamic)
            memDelete(MEM_MAIN, s);
        s = next;
    }
}

bool Preferences::isOpen()
{
    return s_cursor != nullptr;
}

const char* Preferences::path()
{
    return s_path;
}

PrefsSection* Preferences::firstSection()
{
    return s_sections;
}

GVFileIter* Preferences::cursor()
{
    return s_cursor;
}

void Preferences::link(PrefsSection* section)
{
    section->m_next = s_sections;
    s_sections = section;
}

void Preferences::unlink(PrefsSection* section)
{
    for (PrefsSection** at = &s_sections; *at; at = &(*at)->m_next) {
        if (*at == section) {
            *at = section->m_next;
            return;
        }
    }
}
