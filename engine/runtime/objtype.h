#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "engine/platform/gvfile.h"

class GVFileIter;
class Object;
class objType;

// Value codes of properties.
enum objValueType : uint32_t {
    OBJ_BOOL = 0,
    OBJ_INT = 1,
    OBJ_UINT = 2,
    OBJ_FLOAT = 3,
    OBJ_INT64 = 4,
    OBJ_STRING = 5,
    OBJ_TEXT = 6,
    OBJ_FILE = 7,
    OBJ_FILEPATH = 8,
    OBJ_CUSTOM = 9
};

// Called with the new value after a read from a file, a copy or a set.
// value points at the scalar (bool, int32, uint32, float, int64, file id) or
// at the first array element (count elements), is the text itself (UTF-8 or
// UTF-32, may be null), or is null for custom values, which are stored first.
typedef int (*objPropertySetter)(Object* object, const void* value, int count);

// The default of a descriptor: a scalar, or a pointer to an int64, an array
// of defaults, a text, a converter value or a file-type filter text.
union objDefault {
    uintptr_t raw;
    bool b;
    int32_t i;
    uint32_t u;
    float f;
    const void* ptr;
    const char* text;
};

struct objProperty {
    enum { TRANSIENT = 1 };

    const char* name;
    const char* group;  // sub-group holding the value, or null
    uint32_t code;
    // Codes 0-4: 1 scalar, n > 1 array; codes 5 and 6: 0 owned text, n > 0
    // fixed buffer of n characters; others 1.
    int32_t count;
    const gvCustomType* converter;  // code 9
    objDefault def;
    int32_t offset;  // from the object's Object part
    uint32_t flags;
    objPropertySetter setter;
    objProperty* next;
    objType* owner;
};

// A temporary value of a property's type: one word, or a block it points to.
union objValue {
    uintptr_t raw;
    bool b;
    int32_t i;
    uint32_t u;
    float f;
    int32_t fileId;
    void* ptr;
    char* text;
    uint32_t* wide;
};

// The static record of one object class: name, parent class, properties and
// create function. Records register themselves on construction; the object
// subsystem hashes them into the type table at start-up.
class objType {
public:
    enum Flags : uint16_t { NOT_CREATABLE = 1, NOT_SAVED = 2 };
    enum { TABLE_BUCKETS = 97, TABLE_NODES = 128 };

    typedef Object* (*CreateFunc)();
    // Runs inside the constructor: sets flags and declares properties.
    typedef void (*DeclareFunc)(objType* type);

    objType(const char* name, objType* parent, CreateFunc create, DeclareFunc declare = nullptr);
    virtual ~objType();

    objType(const objType&) = delete;
    objType& operator=(const objType&) = delete;

    const char* name() const { return m_name; }
    objType* parent() const { return m_parent; }
    const objProperty* properties() const { return m_head; }
    CreateFunc createFunc() const { return m_create; }
    uint16_t flags() const { return m_flags; }
    objType* nextType() const { return m_next; }
    // This class or one of its ancestors is other.
    int isA(const objType* other) const;

    // Declarations, in order. The group in force is recorded with each property.
    void setFlags(uint16_t flags) { m_flags = flags; }
    void setGroup(const char* group) { m_group = group; }
    objProperty* addProperty(const char* name, uint32_t code, int32_t count, objDefault def, int32_t offset,
        objPropertySetter setter = nullptr, uint32_t flags = 0, const gvCustomType* converter = nullptr);
    objProperty* addBool(
        const char* name, int32_t offset, bool def, objPropertySetter setter = nullptr, uint32_t flags = 0);
    objProperty* addInt(
        const char* name, int32_t offset, int32_t def, objPropertySetter setter = nullptr, uint32_t flags = 0);
    objProperty* addUInt(
        const char* name, int32_t offset, uint32_t def, objPropertySetter setter = nullptr, uint32_t flags = 0);
    objProperty* addFloat(
        const char* name, int32_t offset, float def, objPropertySetter setter = nullptr, uint32_t flags = 0);
    objProperty* addInt64(
        const char* name, int32_t offset, int64_t def, objPropertySetter setter = nullptr, uint32_t flags = 0);
    // defs: count elements of the member's type, or null for zeros.
    objProperty* addArray(const char* name, uint32_t code, int32_t offset, int32_t count, const void* defs,
        objPropertySetter setter = nullptr, uint32_t flags = 0);
    // size 0: an owned text (char* or uint32_t*); else a buffer of size characters.
    objProperty* addString(const char* name, int32_t offset, int32_t size, const char* def,
        objPropertySetter setter = nullptr, uint32_t flags = 0);
    objProperty* addText(const char* name, int32_t offset, int32_t size, const char* def,
        objPropertySetter setter = nullptr, uint32_t flags = 0);
    // code OBJ_FILE or OBJ_FILEPATH; filter is for editing tools only.
    objProperty* addFile(const char* name, uint32_t code, int32_t offset, const char* filter,
        objPropertySetter setter = nullptr, uint32_t flags = 0);
    objProperty* addCustom(const char* name, int32_t offset, const gvCustomType* converter, const void* def,
        objPropertySetter setter = nullptr, uint32_t flags = 0);

    // Registry.
    static objType* s_typeList();
    static void s_buildTypeTable();
    // Also frees every declared type's properties, so a clean exit leaks
    // nothing; the next s_buildTypeTable() declares them again.
    static void s_destroyTypeTable();
    static int s_tableExists();
    static objType* s_findType(const char* name);
    // Classes that only data files name are referenced nowhere in code, so
    // a static library would leave them out; passing their records here
    // keeps them (and their registrations) in the program.
    static void s_keepLinked(std::initializer_list<const objType*> types);

    // Properties.
    static const objProperty* findProperty(const objType* type, const char* key);
    static int s_readWriteProperties(const objType* type, Object* object, GVFileIter* cursor);
    static int s_readWriteProperty(const objProperty* property, Object* object, GVFileIter* cursor);
    static void s_copyProperties(const objType* type, Object* target, const Object* source);

    // Value handlers. s_getValue prepares the value first when allocated is
    // given; → 1, or 0 when the value cannot be had or stored.
    static int s_allocValue(const objProperty* property, objValue* value, int* allocated);
    static int s_getValue(const objProperty* property, const Object* object, objValue* value, int* allocated);
    static int s_setValue(const objProperty* property, Object* object, const objValue* value);
    static void s_freeValue(objValue* value, int allocated);

    // "ObjectType": custom values that are type records, stored by class name.
    static const gvCustomType s_objectTypeConverter;

private:
    objProperty* append(objProperty* property);
    void link();
    void unlink();

    const char* m_name;
    objType* m_parent;
    objProperty* m_head;
    objProperty* m_tail;
    CreateFunc m_create;
    uint16_t m_flags;
    objType* m_next;
    const char* m_group;  // in force while properties are declared
    DeclareFunc m_declare;  // declares the properties again after a shut-down freed them

    void freeProperties();
};

// Byte offset of a member of a registered class. Object must be the class's
// first base, so the offset also counts from its Object part.
#define OBJ_OFFSET(Class, member)                                                                                      \
    ([]() -> int32_t {                                                                                                 \
        _Pragma("GCC diagnostic push") _Pragma(                                                                        \
            "GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<int32_t>(offsetof(Class, member));     \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }())

// Setters are member functions of the class: int or void f(), f(value) or
// f(array, count); objSetter<&Class::f> makes the descriptor's entry.
template <class F> struct objSetterTraits;
template <class R, class C> struct objSetterTraits<R (C::*)()> {
    typedef C Class;
    enum { ARGS = 0 };
};
template <class R, class C, class A> struct objSetterTraits<R (C::*)(A)> {
    typedef C Class;
    typedef A Arg;
    enum { ARGS = 1 };
};
template <class R, class C, class A, class N> struct objSetterTraits<R (C::*)(A, N)> {
    typedef C Class;
    typedef A Arg;
    enum { ARGS = 2 };
};

template <class A> typename std::decay<A>::type objSetterArg(const void* value)
{
    typedef typename std::decay<A>::type D;
    if constexpr (std::is_pointer<D>::value)
        return static_cast<D>(const_cast<void*>(value));
    else
        return *static_cast<const D*>(value);
}

template <auto F> int objSetter(Object* object, const void* value, int count)
{
    typedef objSetterTraits<decltype(F)> T;
    typename T::Class* self = static_cast<typename T::Class*>(object);
    if constexpr (T::ARGS == 0) {
        (self->*F)();
    } else if constexpr (T::ARGS == 1) {
        (self->*F)(objSetterArg<typename T::Arg>(value));
    } else {
        (self->*F)(objSetterArg<typename T::Arg>(value), count);
    }
    return 1;
}

// The usual create function of a registered class.
template <class C> Object* objCreate()
{
    return new C();
}
