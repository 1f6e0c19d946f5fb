/*
 * Keeps a section linked in the Preferences list from construction to destruction, and lets a
 * dynamic one read its group by itself.
 */
#include "engine/platform/prefssection.h"

#include "engine/platform/gvfileiter.h"
#include "engine/platform/preferences.h"

PrefsSection::PrefsSection(const char* name) : m_name(name), m_dynamic(false), m_next(nullptr)
{
    Preferences::link(this);
}

PrefsSection::PrefsSection() : m_name(nullptr), m_dynamic(true), m_next(nullptr)
{
    Preferences::link(this);
}

PrefsSection::~PrefsSection()
{
    Preferences::unlink(this);
}

void PrefsSection::load(const char* name)
{
    if (!m_dynamic)
        return;
    m_name = name;
    GVFileIter* cursor = Preferences::cursor();
    if (!cursor)
        return;
    cursor->setMode(GVFileIter::READ);
    cursor->toRoot();
    // A missing group still reaches serialize(), with the cursor in defaults mode.
    if (!cursor->beginGroup(m_name))
        cursor->setMode(GVFileIter::DEFAULTS);
    serialize(cursor);
    cursor->toRoot();
}
