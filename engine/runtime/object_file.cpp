// Object trees from and to GVF documents.
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/runtime/object.h"

namespace {

const char* shown(const char* text)
{
    return text ? text : "";
}

bool isReading(const GVFileIter* cursor)
{
    return cursor->mode() == GVFileIter::READ || cursor->mode() == GVFileIter::DEFAULTS;
}

}  // namespace

int Object::_openDocument(GVFileIter* cursor)
{
    if (cursor->isLoaded())
        return 1;
    if (cursor->load(1) == 1)
        return 1;
    // A document that failed to parse keeps what it read and counts as
    // loaded; drop that so the next open refuses the file again.
    cursor->clear();
    return 0;
}

// A typed group names class and object; an untyped one is a nameless object
// of the class its name gives.
Object* Object::_createFromGroup(GVFileIter* cursor)
{
    const char* type = cursor->groupType();
    const char* name = cursor->groupName();
    if (type && type[0])
        return create(name, type, 1, 1, nullptr);
    return create("", name, 1, 0, nullptr);
}

int Object::_loadObject(Object* object, GVFileIter* cursor)
{
    objType::s_readWriteProperties(object->getType(), object, cursor);
    if (cursor->firstGroup()) {
        do {
            Object* child = _createFromGroup(cursor);
            if (!child)
                continue;
            // Attached before its own values, so a style applied here comes first.
            if (isReading(cursor))
                child->preLoad(cursor);
            object->addChild(child, nullptr);
            _loadObject(child, cursor);
        } while (cursor->nextGroup());
        cursor->endGroup();
    }
    object->_postLoad(cursor);
    return 1;
}

Object* Object::load(const char* path, Object* parent, int readParentProperties, int* status)
{
    GVFileIter cursor(path, GVFileIter::READ);
    if (status)
        *status = 0;
    if (!path || !_openDocument(&cursor)) {
        if (status)
            *status = -1;
        else
            logError("Object::load( ^Y%s^^ ): File does not exist.\f", shown(path));
        return nullptr;
    }
    if (parent && readParentProperties)
        objType::s_readWriteProperties(parent->getType(), parent, &cursor);
    if (!cursor.hasGroups()) {
        if (!parent)
            logWarning("Object::load( ^Y%s^^ ): File contains no objects.\f", path);
        return parent;
    }
    Object* last = nullptr;
    for (int more = cursor.firstGroup(); more; more = cursor.nextGroup()) {
        Object* object = _createFromGroup(&cursor);
        if (!object) {
            if (status)
                ++*status;
            last = nullptr;
            continue;
        }
        _loadObject(object, &cursor);
        if (parent)
            parent->addChild(object, nullptr);
        last = object;
        // Without a parent only the first object is wanted.
        if (!parent)
            break;
    }
    if (last)
        last->update(0.0f);
    return last;
}

int Object::loadRoot(Object* object, const char* path)
{
    if (!object)
        return 0;
    GVFileIter cursor(path, GVFileIter::READ);
    if (!path || !_openDocument(&cursor)) {
        logError("Object::load( ^Y%s^^ ): Failed to open file.\f", shown(path));
        return 0;
    }
    if (!cursor.firstGroup()) {
        logError("Object::load( ^Y%s^^ ): File does not exist or contains no objects.\f", path);
        return 0;
    }
    const char* groupType = cursor.groupType();
    const bool typed = groupType && groupType[0];
    const objType* type = objType::s_findType(s_lookupAlias(typed ? groupType : cursor.groupName()));
    if (type && (type->flags() & objType::NOT_CREATABLE))
        type = nullptr;
    const objType* own = object->getType();
    if (!type) {
        logError("Object::load( ^Y%s^^ ): Expected root object of type '%s', instead found typeless object.\f", path,
            own->name());
        return 0;
    }
    if (type != own) {
        logError("Object::load( ^Y%s^^ ): Expected root object of type '%s', instead found type '%s'.\f", path,
            own->name(), type->name());
        return 0;
    }
    if (typed)
        object->setName(cursor.groupName());
    _loadObject(object, &cursor);
    object->update(0.0f);
    return 1;
}

int Object::applyStyle(const char* path, Object* object)
{
    if (!object)
        return 0;
    GVFileIter cursor(path, GVFileIter::READ);
    if (!path || !_openDocument(&cursor)) {
        logError("Object::applyStyle( ^Y%s^^ ): File does not exist.\f", shown(path));
        return 0;
    }
    objType::s_readWriteProperties(object->getType(), object, &cursor);
    if (!cursor.firstGroup())
        return 1;
    // The style's children go in front of the object's own: set the list
    // aside (the children keep their parent) and append it behind them.
    ObjectNode* keptHead = object->m_head;
    object->m_head = nullptr;
    object->m_tail = nullptr;
    do {
        Object* child = _createFromGroup(&cursor);
        if (!child)
            continue;
        object->addChild(child, nullptr);
        _loadObject(child, &cursor);
    } while (cursor.nextGroup());
    for (ObjectNode* n = keptHead; n;) {
        ObjectNode* next = n->next;
        // A child that left while set aside keeps no place; a walk in
        // progress may still hold its node, so it stays as a hole.
        if (n->child && n->child->m_parent != object)
            n->child = nullptr;
        if (n->child || object->m_walking) {
            object->appendNode(n);
            if (!n->child)
                object->m_holes = 1;
        } else {
            memFree(MEM_OBJECT, n);
        }
        n = next;
    }
    return 1;
}

int Object::_saveObject(Object* object, GVFileIter* cursor, int asGroup)
{
    const objType* type = object->getType();
    if (type->flags() & objType::NOT_SAVED)
        return 1;
    if (asGroup) {
        const int added =
            object->m_name[0] ? cursor->addGroup(type->name(), object->m_name) : cursor->addGroup(type->name());
        if (!added)
            return 0;
        objType::s_readWriteProperties(type, object, cursor);
    }
    int result = 1;
    for (ObjectNode* n = object->m_head; n; n = n->next)
        if (n->child && !_saveObject(n->child, cursor, 1))
            result = 0;
    if (asGroup && !cursor->endGroup())
        result = 0;
    return result;
}

int Object::save(Object* object, const char* path, int asGroup, int binary)
{
    if (!object || !path)
        return 0;
    GVFileIter cursor(path, GVFileIter::WRITE);
    if (!cursor.document())
        return 0;
    cursor.clear();
    // A tree that did not write whole leaves the file as it was.
    if (!_saveObject(object, &cursor, asGroup))
        return 0;
    return cursor.save(binary) == GVFileIter::WRITE ? 1 : 0;
}

int Object::saveContents(const char* path, Object* object, int writeOwnProperties, int binary)
{
    if (!object || !path)
        return 0;
    GVFileIter cursor(path, GVFileIter::WRITE);
    if (!cursor.document())
        return 0;
    cursor.clear();
    if (writeOwnProperties)
        objType::s_readWriteProperties(object->getType(), object, &cursor);
    if (!_saveObject(object, &cursor, 0))
        return 0;
    return cursor.save(binary) == GVFileIter::WRITE ? 1 : 0;
}
