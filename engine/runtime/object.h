#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/memorymanager.h"
#include "engine/runtime/inplistener.h"
#include "engine/runtime/objtype.h"

class GVFileIter;
class Object;
class uiHierarchy;

struct ObjectNode {
    Object* child;  // null while a removal waits for the list walk to end
    ObjectNode* next;
};

// A named node of an object tree with a class record in the type registry.
// Object files map onto trees: group type = class, group name = object name,
// named values = properties, sub-groups = children.
class Object : public inpListener {
public:
    enum { NAME_SIZE = 64, PATH_SIZE = 257 };

    static objType s_type;

    Object();
    ~Object() override;

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Objects live in "Object Memory" and are deleted through their virtual destructor.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* block);
    static void operator delete(void*, void*) { }

    inpContext* getInputContext() override;
    virtual objType* getType() const;
    virtual int getSceneNode() const;
    virtual Object* getParent() const;
    virtual uiHierarchy* getHierarchy() const;
    virtual int update(float frameTime);
    virtual int preUpdate(float frameTime);
    virtual int postUpdate(float frameTime);
    virtual void copyProperties(const Object* other);
    // → 1, or 0 when the child is null, this object or one of its ancestors.
    virtual int addChild(Object* child, Object* after);
    virtual void removeChild(Object* child);
    virtual void parentChanged();
    virtual void hierarchyChanged();
    virtual int _findChild(Object** result, const objType* type, const char* path, int depth, int log);
    virtual void preLoad(GVFileIter* cursor);
    virtual void _postLoad(GVFileIter* cursor);

    const char* getName() const { return m_name; }
    int setName(const char* name);
    void deleteChildren();
    Object* clone() const;
    char* getFullName(char* buffer, size_t size) const;
    // Walks the children in order, nulls aside (see ObjectNode).
    const ObjectNode* firstChildNode() const { return m_head; }
    int childCount() const;
    Object* getRoot();

    // Creation and files.
    static Object* create(const char* name, const char* className, int fromFile, int log, Object* parent);
    static Object* load(const char* path, Object* parent, int readParentProperties, int* status);
    static int loadRoot(Object* object, const char* path);
    static int applyStyle(const char* path, Object* object);
    static int save(Object* object, const char* path, int asGroup, int binary);
    static int saveContents(const char* path, Object* object, int writeOwnProperties, int binary);

    // Lookup by path: names joined by "."; "..." searches all descendants, ":" starts at the root.
    static Object* find(Object* start, const objType* type, const char* path, int log);
    static int findObject(Object* start, Object** out, const char* path, int log);
    int _findPath(Object** result, const objType* type, const char* path, int depth, int log);

    // Class names pass through this before the type table (the object subsystem's alias list).
    typedef const char* (*AliasLookup)(const char* className);
    static void s_setAliasLookup(AliasLookup lookup);
    static const char* s_lookupAlias(const char* className);

protected:
    static Object* _createFromGroup(GVFileIter* cursor);
    static int _loadObject(Object* object, GVFileIter* cursor);
    static int _saveObject(Object* object, GVFileIter* cursor, int asGroup);
    static int _findDeep(Object* start, Object** result, const objType* type, const char* path);
    static int _openDocument(GVFileIter* cursor);

    char m_name[NAME_SIZE];
    Object* m_parent;
    ObjectNode* m_head;
    ObjectNode* m_tail;

private:
    // Walks over the child list; removals inside one leave holes that the
    // outermost walk sweeps, so no walk ever holds a freed node.
    void beginWalk() { ++m_walking; }
    void endWalk();
    void appendNode(ObjectNode* node);
    int isAncestorOf(const Object* other) const;

    int32_t m_walking;
    uint8_t m_holes;
};
