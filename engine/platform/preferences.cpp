#include "engine/platform/preferences.h"

#include <cstdio>
#include <string>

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

bool fileExists(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// A file that does not parse holds the player's settings all the same:
// move it aside instead of writing over it, and beside any copy kept before.
void keepDamagedFile(const char* path)
{
    std::string aside = std::string(path) + ".damaged";
    for (int n = 1; n < 100 && fileExists(aside.c_str()); ++n)
        aside = std::string(path) + ".damaged" + std::to_string(n);
    if (!fileExists(aside.c_str()) && std::rename(path, aside.c_str()) == 0)
        logWarning("Preferences::load(): \"%s\" is damaged; kept as \"%s\", using defaults.\f", path, aside.c_str());
    else
        logWarning("Preferences::load(): \"%s\" is damaged and could not be moved aside.\f", path);
}

}  // namespace

int Preferences::open(const char* path, int binary)
{
    close();
    std::snprintf(s_path, sizeof(s_path), "%s", path ? path : "");
    s_binary = binary;
    s_cursor = memNew(MEM_GVF, GVFileIter)(s_path, GVFileIter::READ);
    return 1;
}

int Preferences::loadDocument(GVFileIter* cursor)
{
    cursor->setMode(GVFileIter::READ);
    const int result = cursor->load(1);
    if (result == 1)
        return 1;
    if (result != 17 && fileExists(s_path)) {
        keepDamagedFile(s_path);
        if (fileExists(s_path))
            return 0;
    }
    // None there: start an empty file (text form, with its byte-order mark).
    cursor->clear();
    cursor->save(0);
    return cursor->load(1) == 1;
}

int Preferences::load(int force)
{
    GVFileIter* c = s_cursor;
    if (!c)
        return 0;
    if (!force && c->isLoaded())
        return 1;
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
    return c->save(s_binary) == 2;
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
