#include "engine/platform/preferences.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/filedamaged.h"
#include "engine/platform/filenotices.h"
#include "engine/platform/fileunreadable.h"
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
// The file at the path is the only copy of damaged settings, or cannot be
// read: the game runs on the defaults in memory and never writes over it.
bool s_untouchable = false;

// Settings are small; anything bigger is not ours.
const size_t kMaxSize = 16u * 1024 * 1024;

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
    // An empty folder holds no settings: it only takes the name, and goes.
    fileRemoveEmptyFolder(s_path, "Preferences::load()");
    // One read, under the shared open's rule: a pipe or a device holds no
    // settings (and would hold the start), so it reads as damaged.
    std::vector<uint8_t> bytes;
    const int read = File::readWholeFile(s_path, &bytes, kMaxSize);
    const int error = errno;
    const bool nothing = read == File::WHOLE_MISSING && fileNothingAt(s_path);
    // Another user's file, a folder or a link to nothing: no settings to
    // read and none of ours to replace. The game runs on the defaults.
    if (read == File::WHOLE_UNREADABLE || (read == File::WHOLE_MISSING && !nothing) ||
        (read == File::WHOLE_DAMAGED && error == EISDIR)) {
        fileTellUnreadable(s_path, error, "Preferences::load()");
        s_untouchable = true;
        cursor->document()->loadBuffer(nullptr, 0, 1);
        cursor->toRoot();
        return cursor->isLoaded();
    }
    // Nothing we write is empty (the text form starts with its byte-order
    // mark): an empty file is a save cut short, and every setting went with it.
    const bool empty = read == File::WHOLE_READ && bytes.empty();
    bool told = true;
    if (empty) {
        logWarning("Preferences::load(): \"%s\" is empty; the settings are lost, using defaults.\f", s_path);
        s_report.reset = EMPTIED;
        told = FileNotices::s_add({FileNotices::SETTINGS_LOST, s_path, std::string(), std::string(), 0}) != 0;
    } else if (read == File::WHOLE_READ && cursor->document()->loadBuffer(bytes.data(), bytes.size(), 1) == 1) {
        cursor->toRoot();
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
        fileLogNotWrittenOver(s_path, "Preferences::save()");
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
