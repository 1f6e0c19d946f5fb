// Reading, writing and copying single property values.
#include <cstring>

#include "engine/common/str.h"
#include "engine/platform/gvfileiter.h"
#include "engine/runtime/object.h"
#include "engine/runtime/objtype.h"

namespace {

// Drops const so one helper serves both reading and writing. A caller that passes a const object
// must only read through the result, as s_getValue does by keeping it in a pointer to const.
unsigned char* memberOf(const objProperty* p, const Object* object)
{
    return reinterpret_cast<unsigned char*>(const_cast<Object*>(object)) + p->offset;
}

template <class T> T* memberAs(const objProperty* p, const Object* object)
{
    return reinterpret_cast<T*>(memberOf(p, object));
}

// Only the codes up to OBJ_INT64 can be arrays, so this depends on the order of the codes. For
// texts, count is a buffer size and not a number of elements. A count of 0 or 1 both mean a single
// value.
bool isArray(const objProperty* p)
{
    return p->code <= OBJ_INT64 && p->count > 1;
}

// The default covers the 4-byte codes. A new code of another width needs its own case, because
// arrayBytes sizes both the blocks and the copies by it.
size_t elementSize(uint32_t code)
{
    switch (code) {
    case OBJ_BOOL: return sizeof(bool);
    case OBJ_INT64: return sizeof(int64_t);
    default: return 4;
    }
}

// A count of 0 still gives one element, which the single OBJ_INT64 relies on: count 0 gives 8
// bytes, count 3 gives 24, and three bools give 3.
size_t arrayBytes(const objProperty* p)
{
    return elementSize(p->code) * static_cast<size_t>(p->count > 1 ? p->count : 1);
}

// Bounded lengths: a fixed buffer filled by other code may lack its terminator.
size_t boundedLength(const char* text, size_t limit)
{
    const void* end = memchr(text, 0, limit);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// Counts and limits in 32-bit characters, not in bytes.
size_t boundedLengthWide(const uint32_t* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return n;
}

// Copies at most size - 1 characters and clears the rest of the buffer.
void copyFixed(char* out, size_t size, const char* text)
{
    // size must be at least 1, or size - 1 wraps round; callers come here only with a count above
    // 0. With size 8 and a text of ten letters, n is 7 and one zero follows. A null text gives n =
    // 0 and so an empty buffer.
    const size_t n = text ? boundedLength(text, size - 1) : 0;
    if (n)
        memcpy(out, text, n);
    // n is at most size - 1, so at least one zero is written and the buffer ends up terminated.
    memset(out + n, 0, size - n);
}

void copyFixedWide(uint32_t* out, size_t size, const uint32_t* text)
{
    const size_t n = text ? boundedLengthWide(text, size - 1) : 0;
    for (size_t i = 0; i < n; ++i)
        out[i] = text[i];
    for (size_t i = n; i < size; ++i)
        out[i] = 0;
}

// What value points at depends on the property: one number with count 1, a whole array or fixed
// buffer with its count, the owned text itself with 0, or null with 0 for a custom value. Callers
// check that there is a setter first.
int callSetter(const objProperty* p, Object* object, const void* value, int count)
{
    return p->setter(object, value, count);
}

template <class V>
int readWriteScalar(const objProperty* p, Object* object, GVFileIter* cursor, bool writing,
    int (GVFileIter::*accessor)(const char*, V*, V), V def)
{
    // The accessor works on a local copy, so a failed read leaves the member alone and a setter
    // gets the new value before the member has changed.
    V value = writing ? *memberAs<V>(p, object) : V(0);
    const int result = (cursor->*accessor)(p->name, &value, def);
    if (!writing && result) {
        if (p->setter)
            callSetter(p, object, &value, 1);
        else
            *memberAs<V>(p, object) = value;
    }
    return result;
}

// Unlike a scalar, an array is read straight into the member. A setter is called afterwards with a
// pointer to the object's own storage, already filled, so it can't compare old values with new
// ones.
template <class V>
int readWriteArray(const objProperty* p, Object* object, GVFileIter* cursor, bool writing,
    int (GVFileIter::*accessor)(const char*, int, V*, const V*))
{
    V* member = memberAs<V>(p, object);
    const int result = (cursor->*accessor)(p->name, p->count, member, static_cast<const V*>(p->def.ptr));
    if (!writing && result && p->setter)
        callSetter(p, object, member, p->count);
    return result;
}

// Owned texts: the reader makes a new text; a setter keeps its own copy.
template <class C>
int readWriteOwned(const objProperty* p, Object* object, GVFileIter* cursor, bool writing,
    int (GVFileIter::*accessor)(const char*, C**, const char*))
{
    C** member = memberAs<C*>(p, object);
    // A null text is not written at all, and the result is then 0.
    if (writing)
        return *member ? (cursor->*accessor)(p->name, member, p->def.text) : 0;
    C* text = nullptr;
    const int result = (cursor->*accessor)(p->name, &text, p->def.text);
    // Returns before the old text is touched, so a failed read keeps it.
    if (!result)
        return 0;
    if (p->setter) {
        callSetter(p, object, text, 0);
        memFree(MEM_MAIN, text);
    } else {
        // The member takes over the block the reader made, so it is not freed here. The old text
        // goes back to MEM_MAIN, the pool that owned texts of an object live in.
        memFree(MEM_MAIN, *member);
        *member = text;
    }
    return result;
}

}  // namespace

// Serves both directions: the cursor's mode says whether the member is written out or filled, and
// the property's code picks the accessor. Gives the accessor's result, or 0 when nothing was done.
int objType::s_readWriteProperty(const objProperty* p, Object* object, GVFileIter* cursor)
{
    if (!p || !object || !cursor)
        return 0;
    const int mode = cursor->mode();
    const bool writing = mode == GVFileIter::WRITE;
    if (!writing && mode != GVFileIter::READ && mode != GVFileIter::DEFAULTS)
        return 0;
    // A value the group lacks leaves the member as it is; the default is
    // only for a value of the wrong kind.
    if (!writing && !cursor->hasValue(p->name))
        return 0;
    // Must come before the switch below, which has the same codes for single values and would
    // handle only the first element.
    if (isArray(p)) {
        switch (p->code) {
        case OBJ_BOOL: return readWriteArray<bool>(p, object, cursor, writing, &GVFileIter::valueBoolArray);
        case OBJ_INT: return readWriteArray<int32_t>(p, object, cursor, writing, &GVFileIter::valueInt32Array);
        case OBJ_UINT: return readWriteArray<uint32_t>(p, object, cursor, writing, &GVFileIter::valueUInt32Array);
        case OBJ_FLOAT: return readWriteArray<float>(p, object, cursor, writing, &GVFileIter::valueFloatArray);
        default: return readWriteArray<int64_t>(p, object, cursor, writing, &GVFileIter::valueInt64Array);
        }
    }
    switch (p->code) {
    case OBJ_BOOL: return readWriteScalar<bool>(p, object, cursor, writing, &GVFileIter::valueBool, p->def.b);
    case OBJ_INT: return readWriteScalar<int32_t>(p, object, cursor, writing, &GVFileIter::valueInt32, p->def.i);
    case OBJ_UINT: return readWriteScalar<uint32_t>(p, object, cursor, writing, &GVFileIter::valueUInt32, p->def.u);
    case OBJ_FLOAT: return readWriteScalar<float>(p, object, cursor, writing, &GVFileIter::valueFloat, p->def.f);
    case OBJ_INT64: {
        // This default lies behind a pointer, not in def itself as with the smaller numbers; a
        // null pointer means 0.
        const int64_t def = p->def.ptr ? *static_cast<const int64_t*>(p->def.ptr) : 0;
        return readWriteScalar<int64_t>(p, object, cursor, writing, &GVFileIter::valueInt64, def);
    }
    case OBJ_STRING:
        // A count above 0 means the characters lie inside the object, so they are read in place
        // and nothing is allocated or freed.
        if (p->count > 0) {
            char* buffer = memberAs<char>(p, object);
            const int result = cursor->valueStringBuffer(p->name, buffer, p->count, p->def.text);
            if (!writing && result && p->setter)
                callSetter(p, object, buffer, p->count);
            return result;
        }
        return readWriteOwned<char>(p, object, cursor, writing, &GVFileIter::valueString);
    case OBJ_TEXT:
        // Fixed UTF-32 buffers are not kept in files.
        return p->count > 0 ? 0 : readWriteOwned<uint32_t>(p, object, cursor, writing, &GVFileIter::valueText);
    case OBJ_FILE:
    case OBJ_FILEPATH: {
        int32_t* member = memberAs<int32_t>(p, object);
        if (writing)
            return cursor->valueFile(p->name, member, nullptr);
        // Read into a local, so the member changes only when the read succeeds.
        int32_t id = -1;
        const int result = cursor->valueFile(p->name, &id, nullptr);
        if (result) {
            if (p->setter)
                callSetter(p, object, &id, 1);
            else
                *member = id;
        }
        return result;
    }
    case OBJ_CUSTOM: {
        if (!p->converter)
            return 0;
        // The converter works on the member itself, so the setter call after a read passes no
        // value and only tells the object that the member has changed.
        const int result = cursor->valueCustom(p->name, p->converter, memberOf(p, object), p->def.ptr);
        if (!writing && result && p->setter)
            callSetter(p, object, nullptr, 0);
        return result;
    }
    default: return 0;
    }
}

// ---- value handlers ----

int objType::s_allocValue(const objProperty* p, objValue* value, int* allocated)
{
    if (!p || !value || !allocated)
        return 0;
    // Cleared before anything can fail, so s_freeValue may follow even a failed call.
    // s_copyProperties relies on this, as it never initialises its value.
    value->raw = 0;
    *allocated = 0;
    switch (p->code) {
    case OBJ_BOOL:
    case OBJ_INT:
    case OBJ_UINT:
    case OBJ_FLOAT:
        if (p->count > 1) {
            value->ptr = memAlloc(MEM_OBJECT, arrayBytes(p));
            *allocated = 1;
        }
        return 1;
    // An OBJ_INT64 gets a block even when single, and s_getValue and s_setValue reach it through
    // ptr accordingly.
    case OBJ_INT64:
        value->ptr = memAlloc(MEM_OBJECT, arrayBytes(p));
        *allocated = 1;
        return 1;
    // Marked as allocated even while ptr is null, so that s_freeValue releases the text s_getValue
    // puts there later.
    case OBJ_STRING:
    case OBJ_TEXT:
        // An owned text gets its block from the get handler.
        if (p->count > 0)
            value->ptr = memAlloc(MEM_OBJECT, static_cast<size_t>(p->count) * (p->code == OBJ_TEXT ? 4 : 1));
        *allocated = 1;
        return 1;
    case OBJ_FILE:
    case OBJ_FILEPATH: value->fileId = -1; return 1;
    case OBJ_CUSTOM:
        if (!p->converter || !p->converter->alloc)
            return 0;
        // s_freeValue returns this block with a plain memFree, so alloc must take it from the pool
        // it is given, and its content must need no other clean-up.
        value->ptr = p->converter->alloc(MEM_OBJECT);
        *allocated = 1;
        return 1;
    default: return 0;
    }
}

// With allocated given, the needed block is made here. Without it, ptr must already hold a block
// large enough for arrays, OBJ_INT64, fixed texts and custom values. An owned text gets a new
// MEM_OBJECT copy either way, which the caller has to free.
int objType::s_getValue(const objProperty* p, const Object* object, objValue* value, int* allocated)
{
    if (!p || !object || !value)
        return 0;
    if (allocated && !s_allocValue(p, value, allocated))
        return 0;
    const unsigned char* member = memberOf(p, object);
    switch (p->code) {
    case OBJ_BOOL:
    case OBJ_INT:
    case OBJ_UINT:
    case OBJ_FLOAT:
        if (p->count <= 1) {
            // Takes the lowest bit of the raw byte instead of loading a bool, so a byte that is
            // neither 0 nor 1 still gives a defined result: 3 reads as true, 2 as false.
            if (p->code == OBJ_BOOL)
                value->b = (*member & 1) != 0;
            else
                memcpy(&value->u, member, 4);
            return 1;
        }
        if (!value->ptr)
            return 0;
        memcpy(value->ptr, member, arrayBytes(p));
        return 1;
    case OBJ_INT64:
        if (!value->ptr)
            return 0;
        memcpy(value->ptr, member, arrayBytes(p));
        return 1;
    case OBJ_STRING:
        if (p->count == 0) {
            value->text = strCopy(*reinterpret_cast<char* const*>(member), MEM_OBJECT);
            return 1;
        }
        if (!value->ptr)
            return 0;
        // Fixed buffers hold the same UTF-8 as the files they are read from,
        // so they are copied as they are.
        copyFixed(value->text, static_cast<size_t>(p->count), reinterpret_cast<const char*>(member));
        return 1;
    case OBJ_TEXT:
        if (p->count == 0) {
            value->wide = strCopyWide(*reinterpret_cast<uint32_t* const*>(member), MEM_OBJECT);
            return 1;
        }
        if (!value->ptr)
            return 0;
        copyFixedWide(value->wide, static_cast<size_t>(p->count), reinterpret_cast<const uint32_t*>(member));
        return 1;
    case OBJ_FILE:
    case OBJ_FILEPATH: memcpy(&value->fileId, member, 4); return 1;
    case OBJ_CUSTOM:
        if (!p->converter || !p->converter->copy || !value->ptr)
            return 0;
        p->converter->copy(value->ptr, member);
        return 1;
    default: return 0;
    }
}

// The value and its blocks stay the caller's; the member gets a copy. A setter, where there is
// one, replaces the direct store, except for custom values, where it is called after it.
int objType::s_setValue(const objProperty* p, Object* object, const objValue* value)
{
    if (!p || !object || !value)
        return 0;
    unsigned char* member = memberOf(p, object);
    switch (p->code) {
    case OBJ_BOOL:
    case OBJ_INT:
    case OBJ_UINT:
    case OBJ_FLOAT:
    case OBJ_INT64:
        if (isArray(p)) {
            // Without a block the elements are zeroed directly and no setter is called.
            if (!value->ptr)
                memset(member, 0, arrayBytes(p));
            else if (p->setter)
                callSetter(p, object, value->ptr, p->count);
            else
                memcpy(member, value->ptr, arrayBytes(p));
            return 1;
        }
        if (p->code == OBJ_BOOL) {
            const bool b = value->b;
            if (p->setter)
                callSetter(p, object, &b, 1);
            else
                *reinterpret_cast<bool*>(member) = b;
        } else if (p->code == OBJ_INT64) {
            if (!value->ptr)
                return 0;
            if (p->setter)
                callSetter(p, object, value->ptr, 1);
            else
                memcpy(member, value->ptr, 8);
        } else {
            // The four bytes travel unconverted, so a float keeps its exact bits: 1.0f passes
            // through as 0x3F800000.
            const uint32_t word = value->u;
            if (p->setter)
                callSetter(p, object, &word, 1);
            else
                memcpy(member, &word, 4);
        }
        return 1;
    case OBJ_STRING:
        if (p->setter)
            callSetter(p, object, value->text, p->count);
        else if (p->count > 0)
            copyFixed(reinterpret_cast<char*>(member), static_cast<size_t>(p->count), value->text);
        else {
            char** text = reinterpret_cast<char**>(member);
            // The old text is freed before the copy is made, so value->text must not be the
            // member's own text. The copy goes to MEM_MAIN because later frees of the member use
            // that pool, while the value's text is in MEM_OBJECT.
            memFree(MEM_MAIN, *text);
            *text = strCopy(value->text, MEM_MAIN);
        }
        return 1;
    case OBJ_TEXT:
        if (p->setter)
            callSetter(p, object, value->wide, p->count);
        else if (p->count > 0)
            copyFixedWide(reinterpret_cast<uint32_t*>(member), static_cast<size_t>(p->count), value->wide);
        else {
            uint32_t** text = reinterpret_cast<uint32_t**>(member);
            memFree(MEM_MAIN, *text);
            *text = strCopyWide(value->wide, MEM_MAIN);
        }
        return 1;
    case OBJ_FILE:
    case OBJ_FILEPATH:
        if (p->setter)
            callSetter(p, object, &value->fileId, 1);
        else
            memcpy(member, &value->fileId, 4);
        return 1;
    case OBJ_CUSTOM:
        // A converter without read is refused too, although only copy is called here;
        // s_copyProperties then leaves that member as it was.
        if (!p->converter || !p->converter->read || !p->converter->copy || !value->ptr)
            return 0;
        p->converter->copy(member, value->ptr);
        if (p->setter)
            callSetter(p, object, nullptr, 0);
        return 1;
    default: return 0;
    }
}

// The flag must be the one set along with this value, since it alone says whether ptr is a block
// to free. Custom blocks are released the same way, without calling the converter.
void objType::s_freeValue(objValue* value, int allocated)
{
    if (!value)
        return;
    if (allocated && value->ptr)
        memFree(MEM_OBJECT, value->ptr);
    value->raw = 0;
}

// Both objects must be of this type or derived from it, because the same offsets are applied to
// each. Bases are copied first, so setters of a derived class run with the inherited properties in
// place. Property flags are not looked at, so TRANSIENT ones are copied as well.
void objType::s_copyProperties(const objType* type, Object* target, const Object* source)
{
    if (!type || !target || !source || target == source)
        return;
    if (type->m_parent)
        s_copyProperties(type->m_parent, target, source);
    for (const objProperty* p = type->m_head; p; p = p->next) {
        objValue value;
        int allocated = 0;
        // Going through a temporary value gives the target its own copy of each owned text, so the
        // two objects never free the same block. A property that can't be read is skipped and the
        // rest still follow.
        if (s_getValue(p, source, &value, &allocated))
            s_setValue(p, target, &value);
        s_freeValue(&value, allocated);
    }
}
