/*
 * Loads documents from a file or buffer, as text or binary, into a tree of groups, values,
 * globals, includes and comments that can be searched, walked in item order and freed. load() and
 * loadBuffer() take the document's mutex, clear it if asked and pass the bytes to loadData().
 * Names are shared by the process as counted ids in one table, and globals sit in a second one;
 * until createTables() has run, interning yields -1 and registering a global fails. Clearing walks
 * the tree to give back names, heap data and cached includes before the arena is released.
 */
#include "engine/platform/gvfile.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "engine/common/hashtable.h"
#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/gvnamesession.h"
#include "engine/platform/gvnametable.h"
#include "engine/platform/log.h"

namespace {

typedef HashTable<gvValue*, MEM_SYSTEM> GlobalTable;

enum { TABLE_BUCKETS = 181, TABLE_NODES = 256, MAX_INCLUDE_DEPTH = 32 };

// Guarded by nameMutex() and null before createTables() and after destroyTables(). A document that
// outlives the table finds null here and skips giving its names back.
gvNameTable* s_names = nullptr;
GlobalTable* s_globals = nullptr;
// Most documents define no global, and every identifier value is looked up
// as one: without any, the lookup needs no lock.
std::atomic<int> s_globalCount {0};

Mutex& nameMutex()
{
    static Mutex* mutex = new Mutex;  // outlives every static document
    return *mutex;
}

// When both locks are held, the name lock is taken first, as in destroyTables(). Taking them the
// other way round could deadlock against a parse.
Mutex& globalMutex()
{
    static Mutex* mutex = new Mutex;
    return *mutex;
}

// No constructor runs, so T has to be a plain record for which all-zero bytes are a valid start.
template <class T> T* allocZeroed(MemoryCategory category = MEM_GVF)
{
    T* p = static_cast<T*>(memAlloc(category, sizeof(T)));
    memset(static_cast<void*>(p), 0, sizeof(T));
    return p;
}

// Table keys hold 255 bytes; a longer name is cut to them so that finding,
// adding and removing all use the key it is stored under.
struct NameKey {
    char text[GlobalTable::Node::KEY_SIZE];
    explicit NameKey(const char* name)
    {
        // Only the name's own bytes: a padded copy would write all 256.
        const size_t n = strnlen(name, sizeof(text) - 1);
        memcpy(text, name, n);
        text[n] = 0;
    }
};

// Documents being loaded on this thread, innermost first: an include of one
// of them would recurse without end.
struct LoadingEntry {
    const gvFile* file;
    LoadingEntry* next;
};
thread_local LoadingEntry* t_loading = nullptr;

// Catches cycles: while A loads B and B includes A, the chain holds B, then A, so the inner
// include of A is refused.
bool isLoading(const gvFile* file)
{
    for (const LoadingEntry* e = t_loading; e; e = e->next)
        if (e->file == file)
            return true;
    return false;
}

// Looks at the group's own values first and then at its includes in order, so a local value hides
// an included one of the same name. Included documents are searched from their root and through
// their own includes too. depth counts these hops, and at 32 no further include is followed, which
// also ends a search that would go round in circles. foundInInclude is written on a hit in an
// include and is otherwise left to findValue() to reset.
gvValue* findValueIn(gvGroupLink* link, int nameId, int throughIncludes, int* foundInInclude, int depth)
{
    for (gvValue* v = link->group->values.head; v; v = v->next)
        if (v->name == nameId)
            return v;
    if (!throughIncludes || depth >= MAX_INCLUDE_DEPTH)
        return nullptr;
    const gvGroupExtras* extras = link->group->extras;
    for (gvIncludeNode* inc = extras ? extras->includes.head : nullptr; inc; inc = inc->next) {
        if (!inc->file)
            continue;
        gvValue* v = findValueIn(inc->file->root(), nameId, 1, foundInInclude, depth + 1);
        if (v) {
            if (foundInInclude)
                *foundInInclude = 1;
            return v;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// References to give back: a name id and how many.
struct NameRefs {
    int32_t id;
    int32_t count;
};

// The last block of a clear settles the table (see gvNameTable::dropLater).
void dropNameRefs(const NameRefs* refs, int32_t n, bool last);

}  // namespace

// Name references a clear gives back, released a block at a time under one
// lock. A group's values mostly repeat the names of its neighbours, so recent
// ids are counted in a small table before they join the block. The one block
// is given back whenever it fills, so it stays in the cache however large
// the document.
struct gvFile::NameBatch {
    enum { RECENT = 256, BLOCK = 1024 };
    NameRefs recent[RECENT] = {};
    NameRefs refs[BLOCK];
    int32_t count = 0;
    bool given = false;  // a block went back before the last

    NameBatch() = default;
    NameBatch(const NameBatch&) = delete;
    NameBatch& operator=(const NameBatch&) = delete;
    // The counts still in recent must join the block first, or their references would be lost.
    // This final block is the one that lets the table purge.
    ~NameBatch()
    {
        for (const NameRefs& r : recent)
            if (r.count)
                push(r);
        if (count || given)
            dropNameRefs(refs, count, true);
    }

    // Uses slot id % 256, so ids 5 and 261 compete for slot 5. Adding 5, 5, 261 counts 5 twice,
    // then pushes {5, 2} and restarts the slot as {261, 1}. An id that comes back later is pushed
    // again with a fresh count; the counts add up in the table. Negative ids mean no name and are
    // ignored.
    void add(int32_t id)
    {
        if (id < 0)
            return;
        NameRefs& slot = recent[id % RECENT];
        if (slot.count && slot.id == id) {
            ++slot.count;
            return;
        }
        if (slot.count)
            push(slot);
        slot = NameRefs {id, 1};
    }

    // A full block goes back before the new entry is stored: push 1025 sends the first 1024 and
    // becomes entry 0 of the next block.
    void push(const NameRefs& r)
    {
        if (count == BLOCK) {
            dropNameRefs(refs, count, false);
            count = 0;
            given = true;
        }
        refs[count++] = r;
    }
};

namespace {

// Without a batch, each id takes the name lock by itself through releaseName().
void releaseId(gvFile::NameBatch* batch, int32_t id)
{
    if (batch)
        batch->add(id);
    else
        gvFile::releaseName(id);
}

}  // namespace

gvFile::gvFile(const char* path)
    : m_fileId(-1),
      m_loaded(0),
      m_bom(0),
      m_maxCount(0),
      m_countWidth(1),
      m_readPartly(0),
      m_partReport(),
      m_namesTwice(nullptr)
{
    emptyRoot();
    m_rootLink = gvGroupLink {&m_root, nullptr, nullptr, 0, 0};
    // An id of -1 makes load() fail at once, but loadBuffer() still works, as it needs no path.
    if (path && path[0] && !File::registerPath(path, &m_fileId))
        m_fileId = -1;
}

// _clearGroup() reads records that may lie in the arena, so it has to run in the body, before the
// members are destroyed. The last names go back when the batch leaves scope.
gvFile::~gvFile()
{
    NameBatch names;
    _clearGroup(&m_root, &names);
    if (m_namesTwice)
        memFree(MEM_GVF, m_namesTwice);
}

const char* gvFile::path() const
{
    const char* p = File::getPath(m_fileId);
    return p ? p : "";
}

// Keeps the mutex from the clear to the end of the parse, so isLoaded() on another thread waits
// for the outcome. With clearFirst set, the old contents are gone even if the file then can't be
// opened.
int gvFile::load(int clearFirst)
{
    if (m_fileId < 0)
        return RESULT_FAILED;
    MutexLock lock(m_mutex);
    if (clearFirst)
        clear();
    m_loaded = 0;
    m_bom = 0;
    File* file = File::open(path(), "rb", 1);
    if (!file)
        return RESULT_NOT_FOUND;
    const long size = File::size(file);
    if (size < 0) {
        File::close(file);
        return RESULT_FAILED;
    }
    unsigned char* buffer = static_cast<unsigned char*>(memAlloc(MEM_TEMPORARY, static_cast<size_t>(size) + 2));
    // An empty file skips the read, passes the length check as 0 == 0 and still goes to the
    // loader.
    const int got = size ? File::read(buffer, 1, static_cast<size_t>(size), file) : 0;
    File::close(file);
    int result = RESULT_FAILED;
    if (got != size)
        logError("gvFile: File I/O Error: \"^G%s^^\"\f", path());
    else
        result = loadData(buffer, static_cast<size_t>(size));
    memFree(MEM_TEMPORARY, buffer);
    return result;
}

int gvFile::loadBuffer(const unsigned char* data, size_t size, int clearFirst)
{
    MutexLock lock(m_mutex);
    if (clearFirst)
        clear();
    m_loaded = 0;
    m_bom = 0;
    return loadData(data, size);
}

// The bytes 0x01, G, V, F pick the binary loader; everything else, including input shorter than
// four bytes, is read as text. The entry lives on this stack frame and t_loading points at it, so
// it must be unlinked before returning.
int gvFile::loadData(const unsigned char* data, size_t size)
{
    LoadingEntry entry = {this, t_loading};
    t_loading = &entry;
    int result;
    if (size >= 4 && data[0] == 0x01 && memcmp(data + 1, "GVF", 3) == 0)
        result = loadBinary(data, size);
    else
        result = loadText(data, size);
    t_loading = entry.next;
    m_loaded = 1;
    return result;
}

int gvFile::save(int binary)
{
    MutexLock lock(m_mutex);
    return writeFile(binary);
}

// The order matters: the tree is walked while its arena records still exist, then the arena goes,
// and emptyRoot() wipes the list heads that now point into freed memory. No lock is taken here;
// load() and loadBuffer() already hold it.
void gvFile::clear()
{
    {
        NameBatch names;
        _clearGroup(&m_root, &names);
    }
    m_arena.release();
    emptyRoot();
    resetPartReport();
    m_loaded = 0;
}

// The list is singly linked, so the new tail is found by walking from the head. The link is taken
// out before it is freed, and an empty parent is left alone. Arena space used by the group comes
// back when the document is cleared, not here.
void gvFile::dropLastGroup(gvGroupLink* parent)
{
    gvList<gvGroupLink>& children = parent->group->children;
    gvGroupLink* last = children.tail;
    if (!last)
        return;
    gvGroupLink* prev = nullptr;
    for (gvGroupLink* l = children.head; l != last; l = l->next)
        prev = l;
    if (prev)
        prev->next = nullptr;
    else
        children.head = nullptr;
    children.tail = prev;
    NameBatch names;
    freeLinkedGroup(last, &names);
}

void gvFile::resetPartReport()
{
    m_partReport = PartReport();
    if (m_namesTwice)
        memFree(MEM_GVF, m_namesTwice);
    m_namesTwice = nullptr;
}

// Overwrites the root without freeing anything, so unless the root is new, _clearGroup() must have
// run first.
void gvFile::emptyRoot()
{
    memset(static_cast<void*>(&m_root), 0, sizeof(m_root));
    m_root.name = -1;
    m_root.type = -1;
    m_root.owner = this;
}

int gvFile::isLoaded()
{
    MutexLock lock(m_mutex);
    return m_loaded;
}

// A negative itemId marks a link that includeDocument() made to another document's group. Then
// just the link is freed; clearing the group as well would destroy contents the included document
// still owns.
void gvFile::freeLinkedGroup(gvGroupLink* link, NameBatch* names)
{
    if (link->itemId >= 0) {
        link->group->owner->_clearGroup(link->group, names);
        if (!link->group->inArena)
            memFree(MEM_GVF, link->group);
    }
    if (!link->inArena)
        memFree(MEM_GVF, link);
}

namespace {

template <class N> void freeNode(N* node)
{
    if (!node->inArena)
        memFree(MEM_GVF, node);
}

}  // namespace

// Asked of every value a clear gives back.
inline bool gvFile::holdsData(const gvValue* value)
{
    // These tests have to match the branches of releaseData(). A kind of heap data added there but
    // not here would leak whenever its record lies in the arena, since _clearGroup() asks this
    // first.
    const int type = value->type;
    if (type == GVT_IDENTIFIER && value->custom && value->custom->free)
        return true;
    if (value->arena & gvValue::DATA_IN_ARENA)
        return false;
    if (type <= GVT_INT64 && value->count >= 2)
        return true;
    return (type == GVT_INT64 || type == GVT_STRING || type == GVT_TEXT || type == GVT_IDENTIFIER) && value->data.ptr;
}

// Gives back what the group holds but not the group record, which is left to the caller. Child
// groups go through freeLinkedGroup() with the same batch, so a whole tree returns its names in
// blocks instead of locking for each one.
void gvFile::_clearGroup(gvGroup* group, NameBatch* names)
{
    for (gvList<gvValue>* list : {&group->headerValues, &group->values}) {
        for (gvValue *v = list->head, *next; v; v = next) {
            next = v->next;
            releaseId(names, v->name);
            // A record in the store goes with it: only data held elsewhere
            // needs giving back, and the record need not be reset.
            if (!(v->arena & gvValue::RECORD_IN_ARENA)) {
                releaseData(v);
                memFree(MEM_GVF, v);
            } else if (holdsData(v)) {
                releaseData(v);
            }
        }
    }
    gvGroupExtras empty = {};
    // A group without extras borrows the empty set, which lets the loops below run without null
    // checks.
    gvGroupExtras& extras = group->extras ? *group->extras : empty;
    for (gvGlobalNode *n = extras.globals.head, *next; n; n = next) {
        next = n->next;
        // A registered global belongs to the process-wide table and outlives this document;
        // destroyTables() frees it. Freeing it here would leave the table with a dangling pointer.
        if (!n->registered)
            freeValue(n->value);
        freeNode(n);
    }
    for (gvGroupLink *l = group->children.head, *next; l; l = next) {
        next = l->next;
        freeLinkedGroup(l, names);
    }
    for (gvIncludeNode *n = extras.includes.head, *next; n; n = next) {
        next = n->next;
        // Pairs with the acquire() in includeDocument(): each include node holds one handle on its
        // cached document.
        if (gvFileFactory* cache = gvFileFactory::instance())
            cache->release(n->cacheIndex);
        freeNode(n);
    }
    for (gvCommentNode *n = extras.comments.head, *next; n; n = next) {
        next = n->next;
        if (!n->inArena)
            memFree(MEM_MAIN, n->text);
        freeNode(n);
    }
    // Only the root is used again, and clear() empties it: no other group
    // is worth resetting.
    releaseId(names, group->name);
    releaseId(names, group->type);
}

void gvFile::freeGroup(gvGroup* group)
{
    if (!group)
        return;
    if (group->owner)
        group->owner->_clearGroup(group);
    else {
        if (group->name >= 0)
            releaseName(group->name);
        if (group->type >= 0)
            releaseName(group->type);
    }
    if (!group->inArena)
        memFree(MEM_GVF, group);
}

namespace {

// Ids from 0 up count as real names, so zeroed fields won't do: clearing the group would then give
// back a reference to name 0 that it had not taken.
gvGroup* blankGroup(void* zeroed, uint8_t inArena)
{
    gvGroup* g = static_cast<gvGroup*>(zeroed);
    g->name = -1;
    g->type = -1;
    g->inArena = inArena;
    return g;
}

}  // namespace

// The record comes from the heap rather than the arena, and the 0 tells freeGroup() that it must
// free it.
gvGroup* gvFile::newGroup()
{
    return blankGroup(allocZeroed<gvGroup>(), 0);
}

gvValue* gvFile::newValue()
{
    return blankValue(allocZeroed<gvValue>(), 0);
}

// A record in the arena stays there until the document is cleared, but its data and its name
// reference are given back now.
void gvFile::freeValue(gvValue* value)
{
    if (!value)
        return;
    releaseValue(value);
    if (!(value->arena & gvValue::RECORD_IN_ARENA))
        memFree(MEM_GVF, value);
}

// category must be the one the text was allocated under. The arena flag has to be cleared with the
// text, or a heap text stored here later would be mistaken for arena data and leak.
void gvFile::freeText(gvValue* value, MemoryCategory category)
{
    if (!(value->arena & gvValue::DATA_IN_ARENA))
        memFree(category, value->data.text);
    value->arena &= static_cast<uint8_t>(~gvValue::DATA_IN_ARENA);
    value->data.text = nullptr;
}

// Frees the value's data by its type; data from the document's store stays
// until the document is cleared.
void gvFile::releaseData(gvValue* value)
{
    const int type = value->type;
    const bool own = !(value->arena & gvValue::DATA_IN_ARENA);
    // A custom type's free runs even when the data is in the arena, so it comes before the
    // ownership test. The array test must come before the GVT_INT64 one: an array of them is
    // MEM_MAIN memory, while a single 64-bit integer is a MEM_GVF block.
    if (type == GVT_IDENTIFIER && value->custom && value->custom->free)
        value->custom->free(MEM_GVF, value->data.ptr);
    else if (!own)
        ;
    else if (type <= GVT_INT64 && value->count >= 2)
        memFree(MEM_MAIN, value->data.ptr);
    else if (type == GVT_INT64)
        memFree(MEM_GVF, value->data.ptr);
    else if (type == GVT_STRING || type == GVT_TEXT)
        memFree(MEM_MAIN, value->data.ptr);
    else if (type == GVT_IDENTIFIER)
        memFree(MEM_GVF, value->data.ptr);
    // Name and type are left as they were; replaceNamedValue() counts on the name staying. The
    // flag is cleared so that new heap data gets freed.
    value->arena &= static_cast<uint8_t>(~gvValue::DATA_IN_ARENA);
    value->data.raw = 0;
    value->count = 1;
    value->custom = nullptr;
}

void gvFile::releaseValue(gvValue* value)
{
    if (!value)
        return;
    releaseData(value);
    if (value->name >= 0)
        releaseName(value->name);
    // Stops a second release from giving the same reference back twice.
    value->name = -1;
}

// A null type does not mean any type: typeId stays -1 and matches just the groups without one. A
// null name, or a name or type that has no id, ends the search before the list is walked.
gvGroupLink* gvFile::findGroup(gvGroupLink* parent, const char* type, const char* name)
{
    const int nameId = name ? findName(name) : -1;
    const int typeId = type ? findName(type) : -1;
    if (!parent || nameId < 0 || (type && typeId < 0))
        return nullptr;
    for (gvGroupLink* l = parent->group->children.head; l; l = l->next) {
        const gvGroup* g = l->group;
        if (g->name == nameId && g->type == typeId)
            return l;
    }
    return nullptr;
}

// Comment blocks sit among the children as groups with a reserved name, and both this and
// nextGroup() step over them. Groups shared in from includes are returned like the document's own.
gvGroupLink* gvFile::firstGroup(gvGroupLink* link)
{
    gvGroupLink* l = link ? link->group->children.head : nullptr;
    while (l && l->group->name == gvGroup::COMMENT_BLOCK)
        l = l->next;
    return l;
}

gvGroupLink* gvFile::nextGroup(gvGroupLink* link)
{
    gvGroupLink* l = link ? link->next : nullptr;
    while (l && l->group->name == gvGroup::COMMENT_BLOCK)
        l = l->next;
    return l;
}

// index counts from 0; a negative one, one past the end or a null link gives null.
gvValue* gvFile::headerValue(gvGroupLink* link, int index)
{
    if (!link || index < 0)
        return nullptr;
    gvValue* v = link->group->headerValues.head;
    for (; v && index > 0; --index)
        v = v->next;
    return v;
}

gvValue* gvFile::findValue(gvGroupLink* link, const char* name, int throughIncludes, int* foundInInclude)
{
    if (foundInInclude)
        *foundInInclude = 0;
    // Names are interned without regard to case, so equal names share one id.
    const int nameId = findName(name);
    if (!link || nameId < 0)
        return nullptr;
    return findValueIn(link, nameId, throughIncludes, foundInInclude, 0);
}

// The order of arguments matters. GVT_INT64 as first accepts GVT_INT32, but GVT_INT32 as first
// refuses GVT_INT64; in the same way GVT_TEXT accepts GVT_STRING and not the reverse.
int gvFile::typesCompatible(int first, int second)
{
    switch (first) {
    case GVT_INT32:
    case GVT_UINT32:
    case GVT_FLOAT: return second == GVT_INT32 || second == GVT_UINT32 || second == GVT_FLOAT;
    case GVT_INT64: return second == GVT_INT32 || second == GVT_UINT32 || second == GVT_INT64;
    case GVT_TEXT: return second == GVT_STRING || second == GVT_TEXT;
    case GVT_PATH:
    case GVT_FILE: return second == GVT_PATH || second == GVT_FILE;
    default: return first == second;
    }
}

// Accepts "a_1" but not "1a", an empty text or "True". Letters and the underscore have kind 3,
// both bits, and digits have 2, so the first byte is tested against bit 1 while later bytes need
// any non-zero kind. The casts keep bytes above 127 from becoming negative indexes.
int gvFile::isIdentifier(const char* text, size_t length)
{
    // 1: may start a name, 2: may follow in one.
    struct Table {
        uint8_t kind[256];
        constexpr Table() : kind()
        {
            for (int c = 0; c < 256; ++c)
                kind[c] = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') ? 3
                    : (c >= '0' && c <= '9')                                             ? 2
                                                                                         : 0;
        }
    };
    static constexpr Table TABLE;
    if (!text || length == 0 || !(TABLE.kind[static_cast<unsigned char>(text[0])] & 1))
        return 0;
    for (size_t i = 1; i < length; ++i)
        if (!TABLE.kind[static_cast<unsigned char>(text[i])])
            return 0;
    // "true" and "false" in any case; the bytes are letters here, so OR-ing
    // 0x20 lower-cases them.
    const auto is = [&](const char* word) {
        for (size_t i = 0; i < length; ++i)
            if ((text[i] | 0x20) != word[i])
                return false;
        return true;
    };
    return !((length == 4 && is("true")) || (length == 5 && is("false")));
}

int gvFile::isIdentifier(const char* text)
{
    return text ? isIdentifier(text, strlen(text)) : 0;
}

void gvFile::beginItems(const gvGroup* group, ItemCursor* cursor)
{
    cursor->value = group->values.head;
    const gvGroupExtras* extras = group->extras;
    cursor->global = extras ? extras->globals.head : nullptr;
    cursor->group = group->children.head;
    cursor->include = extras ? extras->includes.head : nullptr;
    cursor->comment = extras ? extras->comments.head : nullptr;
}

// Merges the group's five lists into one sequence by taking the lowest itemId at their heads,
// which needs each list to be in rising order. With values 0 and 3, a group 1 and a comment 2, the
// calls return value, group, comment, value and then NONE. Just the cursor of the chosen list
// moves on.
gvItem gvFile::nextItem(ItemCursor* c)
{
    // Links shared in from an include carry -1 and are skipped, as the include item itself stands
    // for them.
    while (c->group && c->group->itemId < 0)
        c->group = c->group->next;
    gvItem best = {gvItem::NONE, nullptr};
    int32_t bestId = 0;
    auto consider = [&](const void* node, int32_t id, gvItem::Kind kind) {
        if (node && (best.kind == gvItem::NONE || id < bestId)) {
            best = gvItem {kind, node};
            bestId = id;
        }
    };
    consider(c->value, c->value ? c->value->itemId : 0, gvItem::VALUE);
    consider(c->global, c->global ? c->global->itemId : 0, gvItem::GLOBAL);
    consider(c->group, c->group ? c->group->itemId : 0, gvItem::GROUP);
    consider(c->include, c->include ? c->include->itemId : 0, gvItem::INCLUDE);
    consider(c->comment, c->comment ? c->comment->itemId : 0, gvItem::COMMENT);
    switch (best.kind) {
    case gvItem::VALUE: c->value = c->value->next; break;
    case gvItem::GLOBAL: c->global = c->global->next; break;
    case gvItem::GROUP: c->group = c->group->next; break;
    case gvItem::INCLUDE: c->include = c->include->next; break;
    case gvItem::COMMENT: c->comment = c->comment->next; break;
    case gvItem::NONE: break;
    }
    return best;
}

// A custom type without a writer gives null, while a missing name or text gives an empty string,
// so callers have to handle both.
char* gvFile::identifierText(const gvValue* value)
{
    if (value->type == GVT_GLOBAL)
        return strCopy(value->global && nameOf(value->global->name) ? nameOf(value->global->name) : "");
    if (value->type == GVT_IDENTIFIER && value->custom)
        return value->custom->write ? value->custom->write(value->data.ptr) : nullptr;
    return strCopy(value->data.text ? value->data.text : "");
}

// Returns 1 when included, 0 when the document can't be acquired or loaded, and -1 when it is
// already being loaded on this thread. The loading check comes before isLoaded() and load(), which
// would otherwise start the same document over inside its own parse. Every failure after acquire()
// gives the handle back; on success the include node keeps it.
int gvFile::includeDocument(gvGroupLink* link, const char* includePath)
{
    gvFileFactory* cache = gvFileFactory::instance();
    const int handle = cache ? cache->acquire(includePath) : -1;
    if (handle < 0)
        return 0;
    gvFile* doc = cache->get(handle);
    if (doc && isLoading(doc)) {
        cache->release(handle);
        return -1;
    }
    if (!doc || (!doc->isLoaded() && doc->load(1) != RESULT_LOADED)) {
        cache->release(handle);
        return 0;
    }
    gvIncludeNode* inc = makeNode<gvIncludeNode>();
    inc->cacheIndex = handle;
    inc->file = doc;
    inc->itemId = link->group->nextItemId++;
    extrasOf(link->group)->includes.append(inc);
    MutexLock lock(doc->m_mutex);
    // Links the included root's groups in without copying them, under that document's lock. Its
    // children already contain the links from its own includes, so nested includes come along.
    // Values are not linked; findValueIn() reaches them through the include node.
    for (gvGroupLink* l = doc->m_root.children.head; l; l = l->next) {
        if (l->group->name == gvGroup::COMMENT_BLOCK)
            continue;
        gvGroupLink* shared = makeNode<gvGroupLink>();
        shared->group = l->group;
        shared->parent = link;
        shared->itemId = -1;
        link->group->children.append(shared);
    }
    return 1;
}

// Returns the existing record with its data released, ready to be filled again, or null when there
// is none or nameId is negative.
gvValue* gvFile::replaceNamedValue(gvGroupLink* link, int nameId)
{
    for (gvValue* v = link->group->values.head; nameId >= 0 && v; v = v->next) {
        if (v->name == nameId) {
            releaseData(v);  // the value keeps its name, its reference and its place
            return v;
        }
    }
    return nullptr;
}

// Compares records, not names. The tail must move back when the last value goes, or the next
// append would write to a freed record. A value that isn't in the list is left untouched.
void gvFile::removeNamedValue(gvGroupLink* link, gvValue* value)
{
    gvList<gvValue>& list = link->group->values;
    gvValue* prev = nullptr;
    for (gvValue* v = list.head; v; prev = v, v = v->next) {
        if (v != value)
            continue;
        if (prev)
            prev->next = v->next;
        else
            list.head = v->next;
        if (list.tail == v)
            list.tail = prev;
        freeValue(v);
        return;
    }
}

// ---- process-wide tables ----

int gvFile::tablesExist()
{
    MutexLock lock(nameMutex());
    return s_names != nullptr;
}

// Can be called again, as an existing table is kept. The two locks are taken one after the other,
// not nested.
void gvFile::createTables()
{
    {
        MutexLock lock(nameMutex());
        if (!s_names)
            s_names = memNew(MEM_SYSTEM, gvNameTable)();
    }
    MutexLock lock(globalMutex());
    if (!s_globals)
        s_globals = memNew(MEM_SYSTEM, GlobalTable)(TABLE_BUCKETS, TABLE_NODES);
}

void gvFile::destroyTables()
{
    // The name lock first, as a parse that holds it looks up globals: the
    // values freed here give their names back.
    MutexLock names(nameMutex());
    {
        MutexLock lock(globalMutex());
        if (s_globals) {
            // freeValue() gives the name back through releaseName(), which locks nameMutex() again
            // on this thread. Mutex must therefore allow re-entry, and s_names has to exist until
            // this loop is done.
            for (int i = 0; i < s_globals->pool().total(); ++i)
                if (GlobalTable::Node* n = s_globals->nodeAt(i))
                    freeValue(n->value);
            s_globals->clear(0);
            memDelete(MEM_SYSTEM, s_globals);
            s_globals = nullptr;
            s_globalCount.store(0, std::memory_order_relaxed);
        }
    }
    if (!s_names)
        return;
    memDelete(MEM_SYSTEM, s_names);
    s_names = nullptr;
}

namespace {

// The caller holds the name lock.
int internLocked(const char* text, size_t n, uint32_t hash)
{
    return s_names ? s_names->intern(text, n, hash) : -1;
}

// The text is cut to LONGEST before hashing, as in findName(), so a longer name gets the same hash
// when stored and when looked up.
int internLocked(const char* text)
{
    if (!text)
        return -1;
    const size_t n = strnlen(text, gvNameTable::LONGEST);
    return internLocked(text, n, gvNameTable::hash(text, n));
}

// The caller holds the name lock.
// A negative count adds references.
void dropName(int id, int32_t count = 1)
{
    if (s_names && id >= 0)
        s_names->drop(id, count);
}

void dropNameRefs(const NameRefs* refs, int32_t n, bool last)
{
    // Each drop waits on an entry scattered over a large table; its load
    // starts this many names ahead, far enough to cover a wait on memory.
    enum { AHEAD = 16 };
    MutexLock lock(nameMutex());
    if (!s_names)
        return;
    for (int32_t i = 0; i < n; ++i) {
        if (i + AHEAD < n)
            s_names->prefetchEntry(refs[i + AHEAD].id);
        s_names->dropLater(refs[i].id, refs[i].count);
    }
    if (last)
        s_names->purge();
}

}  // namespace

int gvFile::intern(const char* text)
{
    MutexLock lock(nameMutex());
    return internLocked(text);
}

// ---- names of one parse ----

void gvNameSession::lock()
{
    // Taken when first needed and then kept from name to name until pause(), so a run of names
    // costs one lock.
    if (!m_locked) {
        nameMutex().lock();
        m_locked = true;
    }
}

void gvNameSession::count()
{
    // The uses in a slot are references still owed to the table. They are paid in one call per
    // name, so a slot with 3 uses becomes retain(id, 3).
    if (!m_uncounted || !s_names)
        return;
    m_uncounted = false;
    for (Recent& r : m_recent) {
        if (r.uses) {
            s_names->retain(r.id, r.uses);
            r.uses = 0;
        }
    }
}

// Brings the table up to date before other threads may use it: owed references are added and
// pending names get their ids, both while the lock is held. Uncounted uses can exist without the
// lock, hence the extra lock() first.
void gvNameSession::pause()
{
    m_lines = 0;
    if (m_uncounted)
        lock();
    if (m_locked) {
        count();
        settle();
        nameMutex().unlock();
        m_locked = false;
    }
}

// Pays the owed references before the slots are given up, since the next recent() wipes them all,
// uses included.
void gvNameSession::forget()
{
    if (m_uncounted) {
        lock();
        count();
    }
    m_remembering = false;
}

// The remembered slot of a short name (null for a longer one); *bytes are
// its bytes.
gvNameSession::Recent* gvNameSession::recent(const char* text, size_t n, uint64_t* bytes)
{
    *bytes = 0;
    if (n > READ_BYTES)
        return nullptr;
    if (!m_remembering) {
        // A length of UINT32_MAX matches no real name, so a wiped slot can't be mistaken for a
        // hit, not even for a name whose bytes are all zero.
        for (Recent& r : m_recent)
            r = Recent {0, UINT32_MAX, -1, 0};
        m_remembering = true;
    }
    *bytes = shortBytes(text, n);
    return &m_recent[recentIndex(*bytes, n)];
}

// A name is remembered from its second meeting with the table on: the first call creates it, the
// second finds it and fills a slot.
int gvNameSession::internNew(const char* text, size_t n, uint32_t hash)
{
    bool created = false;
    const int id = s_names->intern(text, n, hash, &created);
    if (id >= 0 && !created)
        remember(text, n, id);
    return id;
}

void gvNameSession::remember(const char* text, size_t n, int id)
{
    uint64_t bytes = 0;
    if (Recent* slot = recent(text, n, &bytes)) {
        // The slot may belong to another name with uses still owed. They have to reach the table
        // before the slot is overwritten, or that name could be freed while in use.
        if (slot->uses)
            s_names->retain(slot->id, slot->uses);
        *slot = Recent {bytes, static_cast<uint32_t>(n), id, 0};
    }
}

// Interns the waiting names in the order they were queued and writes each id to the address given
// with it, so those addresses must stay valid until now. The requests point into m_text, which is
// free for reuse once this returns.
void gvNameSession::settle()
{
    const uint32_t count = m_pendingCount;
    m_pendingCount = 0;
    m_textUsed = 0;
    if (!s_names || !count)
        return;
    gvNameTable::Request requests[PENDING];
    for (uint32_t i = 0; i < count; ++i) {
        const Pending& p = m_pending[i];
        requests[i] = gvNameTable::Request {m_text + p.offset, p.length, p.hash, -1, false};
    }
    s_names->internMany(requests, count);
    for (uint32_t i = 0; i < count; ++i) {
        const gvNameTable::Request& r = requests[i];
        *m_pending[i].id = r.id;
        // A name new to the table is most often a group's own, met once:
        // kept, it would push out a name the text goes on using.
        if (r.id >= 0 && !r.created)
            remember(r.text, r.length, r.id);
    }
}

int gvNameSession::internSlow(const char* text, size_t n)
{
    if (n > gvNameTable::LONGEST)
        n = gvNameTable::LONGEST;
    // intern() found no remembered name; the slot is still needed for the
    // name's bytes.
    uint64_t bytes = 0;
    Recent* slot = recent(text, n, &bytes);
    lock();
    if (!s_names)
        return -1;
    const uint32_t hash = slot ? gvNameTable::hashShort(bytes, n) : gvNameTable::hash(text, n);
    // A pending name of the same spelling ignoring case comes first.
    for (uint32_t i = 0; i < m_pendingCount; ++i)
        if (m_pending[i].hash == hash) {
            // A match on the hash alone is enough: if the names differ after all, the queue is
            // just settled a little early.
            settle();
            break;
        }
    return internNew(text, n, hash);
}

// Queues the name and leaves *id unwritten until settle(), except that a missing table gives -1 at
// once. The lock taken here covers the queue until it is settled.
void gvNameSession::internLaterSlow(const char* text, size_t n, int32_t* id)
{
    if (n > gvNameTable::LONGEST)
        n = gvNameTable::LONGEST;
    // internLater() found no remembered name.
    uint64_t bytes = 0;
    Recent* slot = recent(text, n, &bytes);
    lock();
    if (!s_names) {
        *id = -1;
        return;
    }
    // Makes room in both the queue and its text buffer; settle() empties the two together.
    if (m_pendingCount == PENDING || m_textUsed + n > PENDING_TEXT)
        settle();
    // A short name, most of them, as one word: the text holds READ_BYTES
    // from its start, and so does the pending text.
    if (n <= READ_BYTES)
        memcpy(m_text + m_textUsed, text, READ_BYTES);
    else
        memcpy(m_text + m_textUsed, text, n);
    const uint32_t hash = slot ? gvNameTable::hashShort(bytes, n) : gvNameTable::hash(text, n);
    m_pending[m_pendingCount++] = Pending {id, m_textUsed, static_cast<uint32_t>(n), hash};
    m_textUsed += static_cast<uint32_t>(n);
}

// This may drop the last reference, after which a remembered slot could hand out a dead id. The
// slots are therefore forgotten first.
void gvNameSession::release(int id)
{
    forget();
    lock();
    dropName(id);
}

void gvFile::retainName(int id)
{
    MutexLock lock(nameMutex());
    if (s_names)
        s_names->retain(id, 1);
}

// One lock serves the whole list, and dropName() passes over negative ids.
void gvFile::releaseNames(const int32_t* ids, int count)
{
    if (count <= 0)
        return;
    MutexLock lock(nameMutex());
    for (int i = 0; i < count; ++i)
        dropName(ids[i]);
}

// Takes one reference per name and points text at the table's own spelling, or null on failure.
// settleNames() later balances that reference against the uses counted in gained.
void gvFile::internNames(HeldName* names, int count)
{
    MutexLock lock(nameMutex());
    for (int i = 0; i < count; ++i) {
        HeldName& h = names[i];
        // A NUL byte ends a name as it ends a key.
        const size_t n = strnlen(h.text, h.length < gvNameTable::LONGEST ? h.length : gvNameTable::LONGEST);
        h.id = internLocked(h.text, n, gvNameTable::hash(h.text, n));
        h.text = h.id >= 0 ? s_names->text(h.id) : nullptr;
        h.gained = 0;
        h.identifier = h.text && isIdentifier(h.text);
    }
}

void gvFile::settleNames(HeldName* names, int count, int giveBack)
{
    if (count <= 0)
        return;
    MutexLock lock(nameMutex());
    for (int i = 0; i < count; ++i) {
        // The reference taken by internNames() can serve as one of those gained. With giveBack set
        // and 3 gained, the count is 1 - 3 = -2, which adds the two still missing; with none
        // gained it is 1, which gives the reference back.
        dropName(names[i].id, (giveBack ? 1 : 0) - names[i].gained);
        names[i].gained = 0;
    }
}

void gvFile::releaseName(int id)
{
    if (id < 0)
        return;
    MutexLock lock(nameMutex());
    dropName(id);
}

int gvFile::findName(const char* text)
{
    MutexLock lock(nameMutex());
    if (!text || !s_names)
        return -1;
    const size_t n = strnlen(text, gvNameTable::LONGEST);
    return s_names->find(text, n, gvNameTable::hash(text, n));
}

const char* gvFile::nameOf(int id)
{
    MutexLock lock(nameMutex());
    return s_names ? s_names->text(id) : nullptr;
}

gvValue* gvFile::findGlobal(const char* name)
{
    // The relaxed read just decides whether to look at all; the table itself is read under the
    // lock.
    if (s_globalCount.load(std::memory_order_relaxed) == 0)
        return nullptr;
    MutexLock lock(globalMutex());
    return (s_globals && name) ? s_globals->find(NameKey(name).text) : nullptr;
}

// A missing global and one whose value is 0 look the same here; globalValuePtr() tells them apart
// by returning null.
uint32_t gvFile::globalValue(const char* name)
{
    const gvValue* v = findGlobal(name);
    return v ? v->data.u : 0;
}

void* gvFile::globalValuePtr(const char* name)
{
    gvValue* v = findGlobal(name);
    return v ? &v->data : nullptr;
}

// The first value under a name wins, and later ones get 0 and stay with their caller. Names that
// agree in their first 255 bytes count as the same. After a 1 the table holds the value, and
// destroyTables() frees it.
int gvFile::registerGlobal(const char* name, gvValue* value)
{
    MutexLock lock(globalMutex());
    if (!s_globals || !name)
        return 0;
    const NameKey key(name);
    if (s_globals->find(key.text) || s_globals->insert(key.text, value) < 0)
        return 0;
    s_globalCount.fetch_add(1, std::memory_order_relaxed);
    return 1;
}
