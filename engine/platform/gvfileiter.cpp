/*
 * Moves a cursor through the group tree of a cached document, which the constructor takes from the
 * factory and the destructor gives back. Calls that move between groups lock the document, look
 * for a link and make it current; the value accessors then work on that group. Links with a
 * negative itemId lead into included documents. While reading, each one entered goes on a stack,
 * from which endGroup finds the way back; in WRITE mode such groups are skipped or refused.
 */
#include "engine/platform/gvfileiter.h"

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/log.h"

GVFileIter::GVFileIter(const char* path, int mode)
    : m_handle(-1), m_document(nullptr), m_current(nullptr), m_mode(mode), m_includes(nullptr)
{
    acquire(path);
}

GVFileIter::GVFileIter(int32_t fileId, int mode)
    : m_handle(-1), m_document(nullptr), m_current(nullptr), m_mode(mode), m_includes(nullptr)
{
    if (fileId == -1) {
        acquire(nullptr);
        return;
    }
    if (const char* path = File::getPath(fileId))
        acquire(path);
}

GVFileIter::~GVFileIter()
{
    while (m_includes)
        popInclude();
    gvFileFactory* cache = gvFileFactory::instance();
    if (cache && m_handle >= 0)
        cache->release(m_handle);
}

void GVFileIter::acquire(const char* path)
{
    gvFileFactory* cache = gvFileFactory::instance();
    // The handle stays -1 without a cache, so the destructor releases nothing.
    if (!cache)
        return;
    m_handle = path ? cache->acquire(path) : cache->acquireUnnamed();
    m_document = m_handle >= 0 ? cache->get(m_handle) : nullptr;
    m_current = m_document ? m_document->root() : nullptr;
}

int GVFileIter::load(int clearFirst)
{
    if (!m_document)
        return 0;
    const int result = m_document->load(clearFirst);
    toRoot();  // a reload may have freed the groups the cursor stood on
    return result;
}

int GVFileIter::save(int binary)
{
    return m_document ? m_document->save(binary) : 0;
}

int GVFileIter::isLoaded() const
{
    return m_document ? m_document->isLoaded() : 0;
}

void GVFileIter::clear()
{
    if (!m_document)
        return;
    MutexLock lock(m_document->mutex());
    m_document->clear();
    toRoot();
}

const char* GVFileIter::path() const
{
    return m_document ? File::getPath(m_document->fileId()) : nullptr;
}

int GVFileIter::toRoot()
{
    if (!m_document)
        return 0;
    while (m_includes)
        popInclude();
    m_current = m_document->root();
    return m_mode;
}

void GVFileIter::pushInclude(gvGroupLink* link)
{
    IncludeEntry* entry = static_cast<IncludeEntry*>(memAlloc(MEM_GVF, sizeof(IncludeEntry)));
    entry->link = link;
    entry->next = m_includes;
    m_includes = entry;
}

void GVFileIter::popInclude()
{
    IncludeEntry* top = m_includes;
    m_includes = top->next;
    memFree(MEM_GVF, top);
}

// ---- groups ----

int GVFileIter::beginGroup(const char* type, const char* name)
{
    if (!ready() || !name)
        return 0;
    MutexLock lock(m_document->mutex());
    gvGroupLink* found = gvFile::findGroup(m_current, type, name);
    if (found && found->itemId >= 0) {
        m_current = found;
        return m_mode;
    }
    if (found) {
        if (m_mode == WRITE) {
            logError("GVFileIter: beginGroup: Cannot write group \"^G%s^^\", group exists in included file.\f", name);
            return 0;
        }
        pushInclude(found);
        m_current = found;
        return m_mode;
    }
    return m_mode == WRITE ? createGroup(type, name) : 0;
}

int GVFileIter::addGroup(const char* type, const char* name)
{
    if (!ready() || !name || m_mode != WRITE)
        return 0;
    MutexLock lock(m_document->mutex());
    // There is no search first: a group of the same type and name may already exist, and it stays.
    return createGroup(type, name);
}

// Expects the mutex to be held. Both names are checked before anything is allocated, so a refused
// group leaves the document and the cursor as they were.
int GVFileIter::createGroup(const char* type, const char* name)
{
    const bool typed = type && type[0];
    if (typed && !gvFile::isIdentifier(type)) {
        logError("GVFileIter: beginGroup: Invalid group type \"^G%s^^\".\f", type);
        return 0;
    }
    if (!gvFile::isIdentifier(name)) {
        logError("GVFileIter: beginGroup: Invalid group name \"^G%s^^\".\f", name);
        return 0;
    }
    gvGroup* group = gvFile::newGroup();
    group->type = typed ? gvFile::intern(type) : -1;
    group->name = gvFile::intern(name);
    m_current = m_document->addGroup(m_current, group);
    return WRITE;
}

int GVFileIter::endGroup()
{
    if (!ready())
        return 0;
    MutexLock lock(m_document->mutex());
    gvGroupLink* parent = m_current->parent;
    // The root has no parent: the call answers 0 and the cursor stays.
    if (!parent)
        return 0;
    if (m_includes && m_includes->link == m_current)
        popInclude();
    // Children of an included group have the included document's own link as parent, not the one
    // the cursor came through. Say link L here and link H there share a group: ending a child
    // leads to H, which is swapped for L, and the next endGroup pops L and goes on to its parent
    // here.
    m_current = parent;
    // Back in a group of an included document: return to the link it was entered through.
    if (m_includes && parent->group == m_includes->link->group)
        m_current = m_includes->link;
    return m_mode;
}

// Finds the first link, from the given one on, that the cursor may stand on, or null when none is
// left.
gvGroupLink* GVFileIter::candidate(gvGroupLink* link) const
{
    while (link && (link->group->name == gvGroup::COMMENT_BLOCK || (m_mode == WRITE && link->itemId < 0)))
        link = link->next;
    return link;
}

int GVFileIter::firstGroup()
{
    if (!ready())
        return 0;
    MutexLock lock(m_document->mutex());
    gvGroupLink* next = candidate(m_current->group->children.head);
    if (!next)
        return 0;
    if (m_mode != WRITE && next->itemId < 0)
        pushInclude(next);
    m_current = next;
    return m_mode;
}

int GVFileIter::nextGroup()
{
    if (!ready())
        return 0;
    MutexLock lock(m_document->mutex());
    // From the root this enters the first child, so a nextGroup loop needs no firstGroup. After
    // the last sibling the cursor stays there, and endGroup is still needed to go up.
    gvGroupLink* next = candidate(m_current->parent ? m_current->next : m_current->group->children.head);
    if (!next)
        return 0;
    if (m_mode != WRITE) {
        // The entry of the group being left must go before the sibling's is pushed, or endGroup
        // would later find a stale link on top.
        if (m_includes && m_includes->link == m_current)
            popInclude();
        if (next->itemId < 0)
            pushInclude(next);
    }
    m_current = next;
    return m_mode;
}

int GVFileIter::hasGroups()
{
    if (!ready())
        return 0;
    MutexLock lock(m_document->mutex());
    return candidate(m_current->group->children.head) ? 1 : 0;
}

const char* GVFileIter::groupName() const
{
    return m_current ? gvFile::nameOf(m_current->group->name) : nullptr;
}

const char* GVFileIter::groupType() const
{
    return m_current ? gvFile::nameOf(m_current->group->type) : nullptr;
}
