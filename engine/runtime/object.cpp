/*
 * Keeps a tree of named objects in singly linked child lists and creates objects by class name. A
 * parent deletes its children, and a deleted child unlinks itself from its parent, so both paths
 * meet in removeChild(). update(), hierarchyChanged() and deleteChildren() count themselves as
 * walks: while the count is above zero a removal only empties its node, and the outermost
 * endWalk() frees the emptied ones. Adding and removing both end in parentChanged(), which by
 * default spreads hierarchyChanged() through the subtree.
 */
#include "engine/runtime/object.h"

#include <cstring>

#include "engine/platform/log.h"

objType Object::s_type("Object", nullptr, objCreate<Object>);

namespace {

Object::AliasLookup s_aliasLookup = nullptr;

}  // namespace

Object::Object() : m_parent(nullptr), m_head(nullptr), m_tail(nullptr), m_walking(0), m_holes(0)
{
    m_name[0] = 0;
}

Object::~Object()
{
    // Children go first, while this object still has its parent. By now the subclass part is
    // destroyed, so the parentChanged() that removeChild() calls on this object is Object's own,
    // not an override.
    deleteChildren();
    if (m_parent)
        m_parent->removeChild(this);
}

void* Object::operator new(size_t size)
{
    return memAlloc(MEM_OBJECT, size);
}

void Object::operator delete(void* block)
{
    memFree(MEM_OBJECT, block);
}

// ---- virtual operations ----

inpContext* Object::getInputContext()
{
    return nullptr;
}

objType* Object::getType() const
{
    return &s_type;
}

int Object::getSceneNode() const
{
    return -1;
}

Object* Object::getParent() const
{
    return m_parent;
}

uiHierarchy* Object::getHierarchy() const
{
    return m_parent ? m_parent->getHierarchy() : nullptr;
}

// A child that returns 0 stops the pass: later siblings are not updated, postUpdate() is skipped,
// and the 0 stops the parent's pass in turn.
int Object::update(float frameTime)
{
    if (preUpdate(frameTime) != 1)
        return 0;
    beginWalk();
    int result = 1;
    for (ObjectNode* n = m_head; n; n = n->next)
        if (n->child && !n->child->update(frameTime)) {
            result = 0;
            break;
        }
    endWalk();
    return result ? postUpdate(frameTime) : 0;
}

int Object::preUpdate(float)
{
    return 1;
}

int Object::postUpdate(float)
{
    return 1;
}

void Object::copyProperties(const Object* other)
{
    if (!other)
        return;
    // Only the classes both objects share have the same members.
    const objType* type = getType();
    // Copying a GameCenterTransaction_Leaderboard into a GameCenterTransaction_Achievement climbs
    // one step and settles on GameCenterTransaction.
    while (type && !other->getType()->isA(type))
        type = type->parent();
    objType::s_copyProperties(type, this, other);
}

int Object::isAncestorOf(const Object* other) const
{
    for (const Object* o = other; o; o = o->m_parent)
        if (o == this)
            return 1;
    return 0;
}

int Object::addChild(Object* child, Object* after)
{
    // isAncestorOf() starts at its argument, so this also refuses an object as its own child.
    // Without it a cycle would make the parent loops endless.
    if (!child || child->isAncestorOf(this)) {
        logError("Object::addChild(): '%s' cannot become a child of '%s'.\f", child ? child->m_name : "", m_name);
        return 0;
    }
    // Detached before the position is looked up, so a child given as its own "after" no longer
    // matches and goes to the end.
    if (child->m_parent)
        child->m_parent->removeChild(child);
    ObjectNode* node = static_cast<ObjectNode*>(memAlloc(MEM_OBJECT, sizeof(ObjectNode)));
    node->child = child;
    node->next = nullptr;
    child->m_parent = this;
    ObjectNode* behind = nullptr;
    if (after && after != this && after->m_parent == this)
        for (ObjectNode* n = m_head; n; n = n->next)
            if (n->child == after) {
                behind = n;
                break;
            }
    // Passing this object as "after" means the front; null or an object that is not a child here
    // means the end.
    if (after == this) {
        node->next = m_head;
        m_head = node;
        if (!m_tail)
            m_tail = node;
    } else if (behind) {
        node->next = behind->next;
        behind->next = node;
        if (m_tail == behind)
            m_tail = node;
    } else {
        appendNode(node);
    }
    child->parentChanged();
    return 1;
}

void Object::appendNode(ObjectNode* node)
{
    node->next = nullptr;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
}

void Object::removeChild(Object* child)
{
    if (!child)
        return;
    ObjectNode* prev = nullptr;
    for (ObjectNode* n = m_head; n; prev = n, n = n->next) {
        if (n->child != child)
            continue;
        // A walk may be standing on this node and still has to read its next pointer, so the node
        // stays linked and only loses its child.
        if (m_walking) {
            n->child = nullptr;
            m_holes = 1;
        } else {
            if (prev)
                prev->next = n->next;
            else
                m_head = n->next;
            if (m_tail == n)
                m_tail = prev;
            memFree(MEM_OBJECT, n);
        }
        break;
    }
    // Cleared even when no node was found: applyStyle() sets nodes aside and later knows a
    // departed child by its changed parent. A child of another parent keeps that one.
    if (child->m_parent == this)
        child->m_parent = nullptr;
    child->parentChanged();
}

void Object::endWalk()
{
    // Inner walks only count down. For the nodes A, hole, B the sweep links A to B and leaves prev
    // at B, the new tail; with nothing but holes, head and tail both end null.
    if (--m_walking > 0 || !m_holes)
        return;
    m_holes = 0;
    ObjectNode* prev = nullptr;
    for (ObjectNode* n = m_head; n;) {
        ObjectNode* next = n->next;
        if (n->child) {
            prev = n;
        } else {
            if (prev)
                prev->next = next;
            else
                m_head = next;
            memFree(MEM_OBJECT, n);
        }
        n = next;
    }
    m_tail = prev;
}

void Object::parentChanged()
{
    hierarchyChanged();
}

void Object::hierarchyChanged()
{
    beginWalk();
    for (ObjectNode* n = m_head; n; n = n->next)
        if (n->child)
            n->child->hierarchyChanged();
    endWalk();
}

void Object::preLoad(GVFileIter*) { }

void Object::_postLoad(GVFileIter*) { }

// ---- naming and tree ----

int Object::setName(const char* name)
{
    // strncpy() writes no terminator when the name fills the count, so the last byte is set by
    // hand; longer names are cut to 63 characters.
    strncpy(m_name, name ? name : "", NAME_SIZE - 1);
    m_name[NAME_SIZE - 1] = 0;
    return 1;
}

void Object::deleteChildren()
{
    // Each child takes itself out of this list while it is destroyed.
    beginWalk();
    // The open walk keeps each emptied node allocated, so n->next can still be read after the
    // delete.
    for (ObjectNode* n = m_head; n; n = n->next)
        if (n->child)
            delete n->child;
    endWalk();
}

int Object::childCount() const
{
    int count = 0;
    for (const ObjectNode* n = m_head; n; n = n->next)
        count += n->child ? 1 : 0;
    return count;
}

Object* Object::getRoot()
{
    Object* o = this;
    while (o->m_parent)
        o = o->m_parent;
    return o;
}

// Builds a detached deep copy: the copy has no parent, and children keep their order since each is
// appended. A child whose class has no create function is left out with its whole subtree.
Object* Object::clone() const
{
    const objType* type = getType();
    Object* copy = (type && type->createFunc()) ? type->createFunc()() : nullptr;
    if (!copy)
        return nullptr;
    copy->setName(m_name);
    copy->copyProperties(this);
    for (const ObjectNode* n = m_head; n; n = n->next)
        if (n->child)
            if (Object* child = n->child->clone())
                copy->addChild(child, nullptr);
    return copy;
}

char* Object::getFullName(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = 0;
    // Ancestors root first; a tree is shallow, but the chain is counted, not assumed.
    int depth = 0;
    for (const Object* o = this; o; o = o->m_parent)
        ++depth;
    size_t used = 0;
    // Level depth - 1 is the root and level 0 this object. A root "a", a nameless child and its
    // child "b" give "a.b", as nameless levels add no point. Text that does not fit is cut, with
    // one byte kept for the terminator: "ab.cd" in 4 bytes becomes "ab.".
    for (int level = depth - 1; level >= 0; --level) {
        const Object* o = this;
        for (int i = 0; i < level; ++i)
            o = o->m_parent;
        if (!o->m_name[0])
            continue;
        const char* parts[2] = {used ? "." : "", o->m_name};
        for (const char* part : parts)
            for (; *part && used + 1 < size; ++part)
                buffer[used++] = *part;
        buffer[used] = 0;
    }
    return buffer;
}

// ---- creation ----

void Object::s_setAliasLookup(AliasLookup lookup)
{
    s_aliasLookup = lookup;
}

const char* Object::s_lookupAlias(const char* className)
{
    const char* alias = (s_aliasLookup && className) ? s_aliasLookup(className) : nullptr;
    // A class without an alias goes by its own name.
    return alias ? alias : className;
}

Object* Object::create(const char* name, const char* className, int fromFile, int log, Object* parent)
{
    objType* type = objType::s_findType(s_lookupAlias(className));
    Object* object = nullptr;
    // NOT_CREATABLE bars a class only when the request comes from a file; code may still create
    // it.
    if (type && !(fromFile && (type->flags() & objType::NOT_CREATABLE)) && type->createFunc())
        object = type->createFunc()();
    if (!object) {
        if (log)
            logError("Object::create(^Y%s^^): Failed to allocate type for '^Y%s^^'.\f", className ? className : "",
                name ? name : "");
        return nullptr;
    }
    object->setName(name);
    if (parent)
        parent->addChild(object, nullptr);
    return object;
}
