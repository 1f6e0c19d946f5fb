/*
 * Keeps the registry of class records and the property lists they carry. Each record links itself
 * into a global list when constructed and runs its declare function, which appends properties in
 * order. s_buildTypeTable() later hashes that list by name, and until then s_findType() finds
 * nothing. Destroying the table also frees declared properties, which the next build declares
 * again. Property lookup and file transfer both cover a record's own properties and those of its
 * ancestors.
 */
#include "engine/runtime/objtype.h"

#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/common/str.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/runtime/object.h"

namespace {

typedef HashTable<objType*, MEM_OBJECT> TypeTable;

// Both are constant-initialised, so records of any file may register before main.
objType* s_list = nullptr;
TypeTable* s_table = nullptr;

bool sameName(const char* a, const char* b)
{
    return a && b && compareNames(a, b) == 0;
}

// An empty group text counts as no group, the same as null.
bool hasGroup(const objProperty* p)
{
    return p->group && p->group[0];
}

// ---- "ObjectType" ----

int objectTypeRead(void* value, const char* text)
{
    // Needs the type table. While there is none, or when the name is unknown, the read fails and
    // the old value stays.
    objType* type = text ? objType::s_findType(text) : nullptr;
    if (!type)
        return 0;
    *static_cast<objType**>(value) = type;
    return 1;
}

char* objectTypeWrite(const void* value)
{
    const objType* type = *static_cast<objType* const*>(value);
    return strCopy(type ? type->name() : "");
}

void objectTypeCopy(void* target, const void* source)
{
    *static_cast<objType**>(target) = source ? *static_cast<objType* const*>(source) : nullptr;
}

void* objectTypeAlloc(MemoryCategory category)
{
    // A pointer slot: on 64-bit a record pointer does not fit in four bytes.
    objType** slot = static_cast<objType**>(memAlloc(category, sizeof(objType*)));
    *slot = nullptr;
    return slot;
}

void objectTypeFree(MemoryCategory category, void* value)
{
    memFree(category, value);
}

}  // namespace

const gvCustomType objType::s_objectTypeConverter = {
    "ObjectType", objectTypeRead, objectTypeWrite, objectTypeCopy, objectTypeAlloc, objectTypeFree};

// The declare function runs last because it appends through m_head, m_tail and m_group, which must
// be initialised by then. The name is kept as a pointer, so its text must outlive the record.
objType::objType(const char* name, objType* parent, CreateFunc create, DeclareFunc declare)
    : m_name(name),
      m_parent(parent),
      m_head(nullptr),
      m_tail(nullptr),
      m_create(create),
      m_flags(0),
      m_next(nullptr),
      m_group(nullptr),
      m_declare(declare)
{
    link();
    if (declare)
        declare(this);
    // A group left in force by the declare function must not carry over to properties added later.
    m_group = nullptr;
}

objType::~objType()
{
    unlink();
    freeProperties();
}

void objType::freeProperties()
{
    while (m_head) {
        objProperty* p = m_head;
        m_head = p->next;
        // Only a scalar int64 owns its default, allocated in addInt64(). With a count above 1, def
        // points at the array the caller passed in, which is not ours to free.
        if (p->code == OBJ_INT64 && p->count <= 1)
            memFree(MEM_OBJECT, const_cast<void*>(p->def.ptr));
        memFree(MEM_OBJECT, p);
    }
    // append() links through m_tail, so a stale one would make the next declaration write into
    // freed memory.
    m_tail = nullptr;
}

void objType::link()
{
    m_next = s_list;
    s_list = this;
}

void objType::unlink()
{
    // Walking the address of each link lets the head of the list be removed like any other record.
    for (objType** at = &s_list; *at; at = &(*at)->m_next)
        if (*at == this) {
            *at = m_next;
            break;
        }
    m_next = nullptr;
    if (s_table) {
        // Leave no table entry pointing at a dead record.
        TypeTable::Node* n = s_table->findNode(m_name);
        // With two records of one name the table holds just one of them, so the entry goes only
        // when it is this record's.
        if (n && n->value == this)
            s_table->remove(m_name);
    }
}

// A class counts as its own ancestor here, and a null other gives 0.
int objType::isA(const objType* other) const
{
    for (const objType* t = this; t; t = t->m_parent)
        if (t == other)
            return 1;
    return 0;
}

// ---- declarations ----

objProperty* objType::append(objProperty* p)
{
    p->group = m_group;
    p->next = nullptr;
    p->owner = this;
    if (m_tail)
        m_tail->next = p;
    else
        m_head = p;
    m_tail = p;
    return p;
}

objProperty* objType::addProperty(const char* name, uint32_t code, int32_t count, objDefault def, int32_t offset,
    objPropertySetter setter, uint32_t flags, const gvCustomType* converter)
{
    objProperty* p = static_cast<objProperty*>(memAlloc(MEM_OBJECT, sizeof(objProperty)));
    // Name, default and converter are stored as pointers, not copied, so they must live as long as
    // the descriptor.
    p->name = name;
    p->code = code;
    p->count = count;
    p->converter = converter;
    p->def = def;
    p->offset = offset;
    p->flags = flags;
    p->setter = setter;
    return append(p);
}

objProperty* objType::addBool(const char* name, int32_t offset, bool def, objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    // A bool fills only part of the union, so the whole word is cleared first to leave no
    // undefined bytes in it. The other small scalars do the same.
    d.raw = 0;
    d.b = def;
    return addProperty(name, OBJ_BOOL, 1, d, offset, setter, flags);
}

objProperty* objType::addInt(const char* name, int32_t offset, int32_t def, objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    d.raw = 0;
    d.i = def;
    return addProperty(name, OBJ_INT, 1, d, offset, setter, flags);
}

objProperty* objType::addUInt(const char* name, int32_t offset, uint32_t def, objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    d.raw = 0;
    d.u = def;
    return addProperty(name, OBJ_UINT, 1, d, offset, setter, flags);
}

objProperty* objType::addFloat(const char* name, int32_t offset, float def, objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    d.raw = 0;
    d.f = def;
    return addProperty(name, OBJ_FLOAT, 1, d, offset, setter, flags);
}

objProperty* objType::addInt64(const char* name, int32_t offset, int64_t def, objPropertySetter setter, uint32_t flags)
{
    // The descriptor owns its 8-byte default.
    int64_t* stored = static_cast<int64_t*>(memAlloc(MEM_OBJECT, sizeof(int64_t)));
    *stored = def;
    objDefault d;
    d.ptr = stored;
    return addProperty(name, OBJ_INT64, 1, d, offset, setter, flags);
}

objProperty* objType::addArray(const char* name, uint32_t code, int32_t offset, int32_t count, const void* defs,
    objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    d.ptr = defs;
    return addProperty(name, code, count, d, offset, setter, flags);
}

objProperty* objType::addString(
    const char* name, int32_t offset, int32_t size, const char* def, objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    d.text = def;
    return addProperty(name, OBJ_STRING, size, d, offset, setter, flags);
}

objProperty* objType::addText(
    const char* name, int32_t offset, int32_t size, const char* def, objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    d.text = def;
    return addProperty(name, OBJ_TEXT, size, d, offset, setter, flags);
}

objProperty* objType::addFile(
    const char* name, uint32_t code, int32_t offset, const char* filter, objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    // File properties use the default slot for the filter text, so they carry no default value.
    d.text = filter;
    return addProperty(name, code, 1, d, offset, setter, flags);
}

objProperty* objType::addCustom(const char* name, int32_t offset, const gvCustomType* converter, const void* def,
    objPropertySetter setter, uint32_t flags)
{
    objDefault d;
    d.ptr = def;
    return addProperty(name, OBJ_CUSTOM, 1, d, offset, setter, flags, converter);
}

// ---- registry ----

objType* objType::s_typeList()
{
    return s_list;
}

// May be called again while a table exists: the old one is destroyed first, which also empties the
// declared property lists, and the loop below fills them again.
void objType::s_buildTypeTable()
{
    if (s_table)
        s_destroyTypeTable();
    s_table = memNew(MEM_OBJECT, TypeTable)(TABLE_BUCKETS, TABLE_NODES);
    // Records that still hold the properties from their constructor are skipped, or each property
    // would be appended a second time.
    for (objType* t = s_list; t; t = t->m_next)
        if (!t->m_head && t->m_declare) {
            t->m_declare(t);
            t->m_group = nullptr;
        }
    // The list runs newest first, so of two records sharing a name the one
    // registered last is kept.
    for (objType* t = s_list; t; t = t->m_next) {
        if (!t->m_name || !t->m_name[0])
            continue;
        if (objType* kept = s_table->find(t->m_name)) {
            logWarning(
                "objType::s_buildTypeTable(): Type '%s' is registered twice; '%s' is kept.\f", t->m_name, kept->m_name);
            continue;
        }
        // A record that finds no room stays in the list but cannot be found by name. The loop goes
        // on with the rest.
        if (s_table->insert(t->m_name, t) < 0)
            logError("objType::s_buildTypeTable(): No room for type '%s'.\f", t->m_name);
    }
}

void objType::s_destroyTypeTable()
{
    // Without a table nothing is freed either, so properties declared before the first build
    // survive a stray call.
    if (!s_table)
        return;
    s_table->clear(0);
    memDelete(MEM_OBJECT, s_table);
    s_table = nullptr;
    // Only what a declare function made can be made again.
    for (objType* t = s_list; t; t = t->m_next)
        if (t->m_declare)
            t->freeProperties();
}

int objType::s_tableExists()
{
    return s_table ? 1 : 0;
}

// The stores cannot be optimised away, so every address stays referenced.
static const objType* volatile s_kept = nullptr;

void objType::s_keepLinked(std::initializer_list<const objType*> types)
{
    for (const objType* type : types)
        s_kept = type;
}

objType* objType::s_findType(const char* name)
{
    return (s_table && name) ? s_table->find(name) : nullptr;
}

// ---- properties ----

const objProperty* objType::findProperty(const objType* type, const char* key)
{
    if (!key)
        return nullptr;
    // The first dot splits the key: "Layout.Width" gives a group length of 6 and the name "Width".
    // A key without a dot matches only properties outside any group.
    const char* dot = strchr(key, '.');
    const size_t groupLength = dot ? static_cast<size_t>(dot - key) : 0;
    // The search starts at the class itself, so its property hides one of the same name in an
    // ancestor.
    for (const objType* t = type; t; t = t->m_parent)
        for (const objProperty* p = t->m_head; p; p = p->next) {
            if (!dot) {
                if (!hasGroup(p) && sameName(p->name, key))
                    return p;
            } else if (hasGroup(p) && strlen(p->group) == groupLength && strncasecmp(p->group, key, groupLength) == 0 &&
                sameName(p->name, dot + 1)) {
                return p;
            }
        }
    return nullptr;
}

// Ancestors are handled before the class itself, each with its own run of groups. Results of the
// single properties are ignored, so 1 means that the walk took place, not that every value was
// transferred.
int objType::s_readWriteProperties(const objType* type, Object* object, GVFileIter* cursor)
{
    if (!type || !object || !cursor)
        return 0;
    if (type->m_parent)
        s_readWriteProperties(type->m_parent, object, cursor);
    const char* current = nullptr;
    bool entered = false;
    for (const objProperty* p = type->m_head; p; p = p->next) {
        // Skipped before the group check, so a group with only transient properties is never
        // entered.
        if (p->flags & objProperty::TRANSIENT)
            continue;
        // Groups are compared by pointer, not by text. For properties in the groups none, A, A,
        // none, A is entered once before its first property and left before the last one.
        if (p->group != current) {
            if (entered)
                cursor->endGroup();
            // endGroup() must pair with a beginGroup() that succeeded, so the flag is cleared
            // before each new group is tried.
            entered = false;
            current = p->group;
            // A file without the group keeps its values at the object's level.
            if (hasGroup(p))
                entered = cursor->beginGroup(current) != 0;
        }
        s_readWriteProperty(p, object, cursor);
    }
    // The last group has no following property to close it.
    if (entered)
        cursor->endGroup();
    return 1;
}
