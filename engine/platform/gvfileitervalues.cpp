// Typed value accessors of the cursor.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "engine/common/str.h"
#include "engine/platform/gvfileformat.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"

namespace {

// A global may refer to another global. The limit ends the walk even when they refer to each other
// in a circle.
enum { GLOBAL_CHAIN_LIMIT = 16 };

// Element i of a stored numeric value (scalars have only element 0).
const void* elementOf(const gvValue* v, uint32_t i)
{
    // Two or more elements lie packed in one block: element 3 of an int64 array starts at byte 24.
    if (v->count >= 2)
        return static_cast<const unsigned char*>(v->data.ptr) + gvFormat::ELEMENT_SIZES[v->type] * i;
    // A single int64 has its own allocation, while the smaller types sit inside the data member
    // itself.
    return v->type == GVT_INT64 ? static_cast<const void*>(v->data.i64) : static_cast<const void*>(&v->data);
}

void* elementOf(gvValue* v, uint32_t i)
{
    return const_cast<void*>(elementOf(static_cast<const gvValue*>(v), i));
}

// Float to integer as the hardware does it: out of range gives the lowest value.
int64_t truncated(float f)
{
    // The cast below is undefined in C++ outside the int64 range, so NaN and anything from 2^63 up
    // or below -2^63 is caught first.
    if (std::isnan(f) || f >= 9.2233720368547758e18f || f < -9.2233720368547758e18f)
        return INT64_MIN;
    return static_cast<int64_t>(f);
}

// Turns the stored bytes at p, laid out as type says, into a V. It checks no range; callers ask
// fitsField first. A float bound for a 32-bit integer is cut to int64 and keeps its low 32 bits:
// 2.7 gives 2, and -1.0 gives 4294967295 in a uint32 field.
template <class V> V convert(int type, const void* p)
{
    int32_t i;
    uint32_t u;
    float f;
    int64_t w;
    switch (type) {
    case GVT_BOOL: return static_cast<V>(*static_cast<const uint8_t*>(p) != 0);
    case GVT_INT32: memcpy(&i, p, 4); return static_cast<V>(i);
    case GVT_UINT32: memcpy(&u, p, 4); return static_cast<V>(u);
    case GVT_FLOAT:
        memcpy(&f, p, 4);
        if constexpr (std::is_floating_point<V>::value)
            return f;
        else
            return static_cast<V>(static_cast<uint32_t>(static_cast<uint64_t>(truncated(f))));
    default:
        memcpy(&w, p, 8);
        if constexpr (sizeof(V) == 8)
            return static_cast<V>(w);
        else
            return static_cast<V>(static_cast<uint32_t>(w));
    }
}

// Whether a stored number lies within the field's range. Negative 32-bit
// numbers in unsigned fields are the usual way of writing all bits set. No
// file gives a float that is no finite number, but a document in memory
// may hold one a computation wrote.
template <class V> bool fitsField(int type, const void* p)
{
    if constexpr (std::is_same<V, bool>::value) {
        return true;
    } else if constexpr (std::is_floating_point<V>::value) {
        // Integers always fit a float field, if need be rounded; only a stored infinity or NaN is
        // turned away.
        return type != GVT_FLOAT || gvFormat::finiteFloats(p, 1);
    } else {
        double x;
        if (type == GVT_FLOAT) {
            float f;
            memcpy(&f, p, 4);
            if (std::isnan(f))
                return false;
            x = f;
        } else if (type == GVT_INT64) {
            int64_t w;
            memcpy(&w, p, 8);
            if (sizeof(V) == 8)
                return true;
            // Doubles hold integers exactly up to 2^53. Larger ones may be rounded, but stay far
            // outside the 32-bit limits tested below.
            x = static_cast<double>(w);
        } else if (type == GVT_UINT32) {
            uint32_t u;
            memcpy(&u, p, 4);
            x = u;
        } else {
            return true;  // int32 and bool fit every integer field
        }
        // The upper limit is exclusive, the lower inclusive. An int32 field takes -2^31 up to just
        // under 2^31, so a stored uint32 of 3000000000 is refused. A uint32 field also starts at
        // -2^31 but reaches to just under 2^32.
        const double low = std::is_signed<V>::value || sizeof(V) == 4 ? -std::ldexp(1.0, 8 * sizeof(V) - 1) : 0.0;
        const double high =
            std::is_signed<V>::value ? std::ldexp(1.0, 8 * sizeof(V) - 1) : std::ldexp(1.0, 8 * sizeof(V));
        return x >= low && x < high;
    }
}

// Writes value at p in the layout of type. Any type not listed is written as eight bytes, so
// callers must pass one of the five numeric types.
template <class V> void store(int type, void* p, V value)
{
    switch (type) {
    case GVT_BOOL: *static_cast<uint8_t*>(p) = value ? 1 : 0; break;
    case GVT_INT32: {
        const int32_t i = static_cast<int32_t>(value);
        memcpy(p, &i, 4);
        break;
    }
    case GVT_UINT32: {
        const uint32_t u = static_cast<uint32_t>(value);
        memcpy(p, &u, 4);
        break;
    }
    case GVT_FLOAT: {
        const float f = static_cast<float>(value);
        memcpy(p, &f, 4);
        break;
    }
    default: {
        const int64_t w = static_cast<int64_t>(value);
        memcpy(p, &w, 8);
        break;
    }
    }
}

// Gives a newly allocated string that holds just the terminator, so that a text read without a
// usable default still yields a string and not null.
uint32_t* emptyWide()
{
    uint32_t* text = static_cast<uint32_t*>(memAlloc(MEM_MAIN, sizeof(uint32_t)));
    text[0] = 0;
    return text;
}

// Takes over text, which must already be a separate allocation, and frees what the value held
// before.
void replaceText(gvValue* v, char* text)
{
    gvFile::freeText(v, MEM_MAIN);
    v->data.text = text;
}

}  // namespace

// Expects the mutex to be held. Null stands for a missing value, and callers then use the default
// without a warning.
gvValue* GVFileIter::readSlot(const Slot& slot) const
{
    if (!slot.name)
        return gvFile::headerValue(m_current, slot.index);
    gvValue* v = gvFile::findValue(m_current, slot.name, 1, nullptr);
    for (int i = 0; v && v->type == GVT_GLOBAL && i < GLOBAL_CHAIN_LIMIT; ++i)
        v = v->global;
    // Still a global after 16 steps: the value counts as missing.
    return (v && v->type == GVT_GLOBAL) ? nullptr : v;
}

// Expects the mutex to be held. A value of the same type and count is handed back with its
// storage, for the caller to overwrite. Any other is emptied and set up anew in place, so it stays
// where it is in the group. Globals are not followed: writing over a reference replaces the
// reference, not the value it leads to.
gvValue* GVFileIter::writeSlot(const Slot& slot, int type, uint32_t count)
{
    gvValue* v =
        slot.name ? gvFile::findValue(m_current, slot.name, 0, nullptr) : gvFile::headerValue(m_current, slot.index);
    if (v && v->type == type && v->count == count)
        return v;
    const bool added = v == nullptr;
    if (added)
        v = gvFile::newValue();
    else
        gvFile::releaseValue(v);
    v->name = slot.name ? gvFile::intern(slot.name) : -1;
    v->type = type;
    v->count = count;
    // This layout must match elementOf. Three uint32 get a block of 12 bytes and one int64 gets 8
    // bytes of its own; other single numbers need no allocation. Strings and converted values get
    // their data from the caller.
    if (count >= 2 && type <= GVT_INT64)
        v->data.ptr = memAlloc(MEM_MAIN, gvFormat::ELEMENT_SIZES[type] * count);
    else if (type == GVT_INT64)
        v->data.i64 = static_cast<int64_t*>(memAlloc(MEM_GVF, sizeof(int64_t)));
    m_document->raiseMaxCount(count);
    // Only a new value is linked into the group; an existing one is there already. The header
    // index is not passed on, so slot.index does not decide where a new header value lands.
    if (added) {
        if (slot.name)
            m_document->addValue(m_current, v);
        else
            m_document->addHeaderValue(m_current, v);
    }
    return v;
}

// Shared path of the single-number accessors. Writing stores *value under the field's type.
// Reading needs a single stored number of a compatible type that lies in V's range; anything else
// gives the default, with a warning if a value was there.
template <class V> int GVFileIter::numeric(const Slot& slot, int type, V* value, V def)
{
    if (!valid() || !value || (!slot.name && slot.index < 0))
        return 0;
    MutexLock lock(m_document->mutex());
    if (m_mode == WRITE) {
        store(type, elementOf(writeSlot(slot, type, 1), 0), *value);
        return WRITE;
    }
    // In DEFAULTS mode the document is not consulted, so nothing is reported either.
    const gvValue* v = m_mode == READ ? readSlot(slot) : nullptr;
    if (v && v->count <= 1 && gvFile::typesCompatible(v->type, type)) {
        if (fitsField<V>(v->type, elementOf(v, 0))) {
            *value = convert<V>(v->type, elementOf(v, 0));
            return READ;
        }
        reportUnread(slot, v, "is out of its field's range");
    } else if (v) {
        reportUnread(slot, v, "has the wrong type");
    }
    *value = def;
    return DEFAULTS;
}

// Expects a value that was found but refused. Names too long for the subject buffer are cut by
// snprintf, and a value whose line is 0 is reported without a line number.
void GVFileIter::reportUnread(const Slot& slot, const gvValue* v, const char* why) const
{
    const char* file = path();
    char subject[96];
    if (slot.name)
        snprintf(subject, sizeof(subject), "Value '%s'", slot.name);
    else
        snprintf(subject, sizeof(subject), "Header value %d", slot.index);
    if (v->line)
        logWarning("GVFileIter: %s(%u): %s %s; the default is used.\f", file ? file : "",
            static_cast<unsigned>(v->line), subject, why);
    else
        logWarning("GVFileIter: %s: %s %s; the default is used.\f", file ? file : "", subject, why);
}

template <class V> int GVFileIter::numericArray(const char* name, int type, int count, V* values, const V* defs)
{
    if (!valid() || !name || !values || count <= 0)
        return 0;
    MutexLock lock(m_document->mutex());
    const uint32_t n = static_cast<uint32_t>(count);
    if (m_mode == WRITE) {
        gvValue* v = writeSlot(Slot {name, 0}, type, n);
        for (uint32_t i = 0; i < n; ++i)
            store(type, elementOf(v, i), values[i]);
        return WRITE;
    }
    const gvValue* v = m_mode == READ ? readSlot(Slot {name, 0}) : nullptr;
    const bool shaped = v && gvFile::typesCompatible(v->type, type) && (v->count == n || v->count <= 1);
    bool fits = shaped;
    // All elements are tested before the first is converted, so the caller never gets a mix of
    // stored values and defaults.
    for (uint32_t i = 0; fits && i < (v->count <= 1 ? 1 : v->count); ++i)
        fits = fitsField<V>(v->type, elementOf(v, i));
    if (fits) {
        for (uint32_t i = 0; i < n; ++i)
            values[i] = convert<V>(v->type, elementOf(v, v->count <= 1 ? 0 : i));
        return READ;
    }
    if (shaped)
        reportUnread(Slot {name, 0}, v, "is out of its field's range");
    else if (v)
        reportUnread(Slot {name, 0}, v, "has the wrong type or count");
    // Default bools are read as bytes and reduced to their lowest bit, because a bool object
    // holding anything but 0 or 1 must not be read as one. Null defs give zeros.
    for (uint32_t i = 0; i < n; ++i) {
        if constexpr (std::is_same<V, bool>::value)
            values[i] = defs ? (reinterpret_cast<const uint8_t*>(defs)[i] & 1) != 0 : false;
        else
            values[i] = defs ? defs[i] : V(0);
    }
    return DEFAULTS;
}

// On a read the caller receives a fresh copy in the given memory category. The pointer held in
// *value before is overwritten, not freed. Stored strings are copied as they are, while the
// default is taken as Latin-1 and converted; a null default gives a null pointer.
int GVFileIter::string(const Slot& slot, char** value, const char* def, MemoryCategory category)
{
    if (!valid() || !value)
        return 0;
    MutexLock lock(m_document->mutex());
    if (m_mode == WRITE) {
        replaceText(writeSlot(slot, GVT_STRING, 1), strCopy(*value));
        return WRITE;
    }
    const gvValue* v = m_mode == READ ? readSlot(slot) : nullptr;
    if (v && v->type == GVT_STRING && v->count <= 1) {
        *value = strCopy(v->data.text ? v->data.text : "", category);
        return READ;
    }
    if (v)
        reportUnread(slot, v, "is not a string");
    *value = def ? strLatin1ToUtf8(def, category) : nullptr;
    return DEFAULTS;
}

int GVFileIter::stringBuffer(const Slot& slot, char* buffer, int size, const char* def, int acceptIdentifier)
{
    if (!valid() || !buffer || size <= 0)
        return 0;
    MutexLock lock(m_document->mutex());
    if (m_mode == WRITE) {
        replaceText(writeSlot(slot, GVT_STRING, 1), strCopy(buffer));
        return WRITE;
    }
    const gvValue* v = m_mode == READ ? readSlot(slot) : nullptr;
    // Once a converter has taken an identifier, its data is the converted object and no longer
    // characters, so only an unconverted one can be read as a string.
    const bool plainIdentifier = acceptIdentifier && v && v->type == GVT_IDENTIFIER && !v->custom;
    if (v && (v->type == GVT_STRING || plainIdentifier) && v->count <= 1) {
        strncpy(buffer, v->data.text ? v->data.text : "", static_cast<size_t>(size));
        // strncpy leaves no terminator when the text fills the buffer. With size 8, "abcdefghij"
        // becomes "abcdefg".
        buffer[size - 1] = 0;
        return READ;
    }
    if (v)
        reportUnread(slot, v, "is not a string");
    strLatin1ToUtf8Buffer(buffer, static_cast<size_t>(size), def);
    return DEFAULTS;
}

// The document keeps texts as UTF-8 and callers hold UTF-32, so both directions convert. As in
// string, a read overwrites *value with a new allocation.
int GVFileIter::text(const Slot& slot, uint32_t** value, const char* def)
{
    if (!valid() || !value)
        return 0;
    MutexLock lock(m_document->mutex());
    if (m_mode == WRITE) {
        replaceText(writeSlot(slot, GVT_TEXT, 1), strToUtf8(*value));
        return WRITE;
    }
    const gvValue* v = m_mode == READ ? readSlot(slot) : nullptr;
    if (v && gvFile::typesCompatible(GVT_TEXT, v->type) && v->count <= 1) {
        strToUtf32(value, v->data.text ? v->data.text : "");
        return READ;
    }
    if (v)
        reportUnread(slot, v, "is not a text");
    if (!def || !strToUtf32(value, def))
        *value = emptyWide();
    return DEFAULTS;
}

// Reads and writes a value whose in-memory form only the converter knows. The document owns an
// object from converter->alloc and callers exchange contents with it through converter->copy, so
// no pointer is shared between them.
int GVFileIter::custom(const Slot& slot, const gvCustomType* converter, void* value, const void* def, int copyAlways)
{
    if (!valid() || !converter || !value)
        return 0;
    MutexLock lock(m_document->mutex());
    if (m_mode == WRITE) {
        gvValue* v = slot.name ? gvFile::findValue(m_current, slot.name, 0, nullptr)
                               : gvFile::headerValue(m_current, slot.index);
        // An object made by this same converter is reused. Anything else, even one from another
        // converter, is released and replaced.
        if (!(v && v->type == GVT_IDENTIFIER && v->custom == converter)) {
            v = writeSlot(slot, GVT_UNUSED, 1);  // releases whatever it held
            v->type = GVT_IDENTIFIER;
            v->custom = converter;
            v->data.ptr = converter->alloc(MEM_GVF);
        }
        converter->copy(v->data.ptr, value);
        return WRITE;
    }
    // Not const, unlike in the other accessors: a read may change the stored value, which is one
    // reason it needs the mutex.
    gvValue* v = m_mode == READ ? readSlot(slot) : nullptr;
    if (v && v->type == GVT_IDENTIFIER && !v->custom) {
        // First read through a converter: the document keeps the converted value.
        void* converted = converter->alloc(MEM_GVF);
        // Only a successful read gives up the text. After a failure the identifier stays as it
        // was, another converter can still try it, and this call falls through to the default.
        if (converter->read(converted, v->data.text)) {
            gvFile::freeText(v, MEM_GVF);
            v->data.ptr = converted;
            v->custom = converter;
        } else {
            converter->free(MEM_GVF, converted);
        }
    }
    // A value already converted by a different converter does not match here and gives the
    // default, since its text is gone.
    if (v && v->type == GVT_IDENTIFIER && v->custom == converter) {
        converter->copy(value, v->data.ptr);
        return READ;
    }
    // With a null default the caller's value is left untouched, though the answer is still
    // DEFAULTS. Named reads skip the copy when value and def are the same object; header reads
    // copy regardless.
    if (def && (copyAlways || value != def))
        converter->copy(value, def);
    return DEFAULTS;
}

// ---- public accessors ----

int GVFileIter::hasValue(const char* name)
{
    if (!ready() || !name)
        return 0;
    MutexLock lock(m_document->mutex());
    // Type and count are not looked at and globals are not resolved, so a typed read may still
    // fall back to its default after a 1 here.
    return gvFile::findValue(m_current, name, 1, nullptr) ? 1 : 0;
}

int GVFileIter::indexedBool(int index, bool* value, bool def)
{
    return numeric(Slot {nullptr, index}, GVT_BOOL, value, def);
}
int GVFileIter::indexedString(int index, char** value, const char* def, MemoryCategory category)
{
    // The negative index is stopped here because string does not test it; numeric does so itself.
    return index < 0 ? 0 : string(Slot {nullptr, index}, value, def, category);
}
int GVFileIter::indexedStringBuffer(int index, char* buffer, int size, const char* def)
{
    // The final 1 lets a header word stored as an identifier be read as a string;
    // valueStringBuffer passes 0 and accepts only real strings.
    return index < 0 ? 0 : stringBuffer(Slot {nullptr, index}, buffer, size, def, 1);
}
int GVFileIter::indexedText(int index, uint32_t** value, const char* def)
{
    return index < 0 ? 0 : text(Slot {nullptr, index}, value, def);
}
int GVFileIter::indexedCustom(int index, const gvCustomType* converter, void* value, const void* def)
{
    return index < 0 ? 0 : custom(Slot {nullptr, index}, converter, value, def, 1);
}

int GVFileIter::valueBool(const char* name, bool* value, bool def)
{
    // A null name must not reach the slot, where it would mean header value 0. The other named
    // accessors guard against the same mix-up.
    return name ? numeric(Slot {name, 0}, GVT_BOOL, value, def) : 0;
}
int GVFileIter::valueInt32(const char* name, int32_t* value, int32_t def)
{
    return name ? numeric(Slot {name, 0}, GVT_INT32, value, def) : 0;
}
int GVFileIter::valueUInt32(const char* name, uint32_t* value, uint32_t def)
{
    return name ? numeric(Slot {name, 0}, GVT_UINT32, value, def) : 0;
}
int GVFileIter::valueFloat(const char* name, float* value, float def)
{
    return name ? numeric(Slot {name, 0}, GVT_FLOAT, value, def) : 0;
}
int GVFileIter::valueInt64(const char* name, int64_t* value, int64_t def)
{
    return name ? numeric(Slot {name, 0}, GVT_INT64, value, def) : 0;
}
int GVFileIter::valueBoolArray(const char* name, int count, bool* values, const bool* defs)
{
    // The array accessors need no check of their own, as numericArray refuses a null name.
    return numericArray(name, GVT_BOOL, count, values, defs);
}
int GVFileIter::valueInt32Array(const char* name, int count, int32_t* values, const int32_t* defs)
{
    return numericArray(name, GVT_INT32, count, values, defs);
}
int GVFileIter::valueUInt32Array(const char* name, int count, uint32_t* values, const uint32_t* defs)
{
    return numericArray(name, GVT_UINT32, count, values, defs);
}
int GVFileIter::valueFloatArray(const char* name, int count, float* values, const float* defs)
{
    return numericArray(name, GVT_FLOAT, count, values, defs);
}
int GVFileIter::valueInt64Array(const char* name, int count, int64_t* values, const int64_t* defs)
{
    return numericArray(name, GVT_INT64, count, values, defs);
}
int GVFileIter::valueString(const char* name, char** value, const char* def)
{
    return name ? string(Slot {name, 0}, value, def, MEM_MAIN) : 0;
}
int GVFileIter::valueStringBuffer(const char* name, char* buffer, int size, const char* def)
{
    return name ? stringBuffer(Slot {name, 0}, buffer, size, def, 0) : 0;
}
int GVFileIter::valueText(const char* name, uint32_t** value, const char* def)
{
    return name ? text(Slot {name, 0}, value, def) : 0;
}
int GVFileIter::valueCustom(const char* name, const gvCustomType* converter, void* value, const void* def)
{
    return name ? custom(Slot {name, 0}, converter, value, def, 0) : 0;
}

int GVFileIter::valueFile(const char* name, int32_t* fileId, const int32_t* def)
{
    if (!valid() || !name || !fileId)
        return 0;
    MutexLock lock(m_document->mutex());
    if (m_mode == WRITE) {
        gvValue* v = gvFile::findValue(m_current, name, 0, nullptr);
        // A value already stored as a path stays one when rewritten; a new value, or one of
        // another type, becomes a file.
        const int type = (v && v->type == GVT_PATH && v->count <= 1) ? GVT_PATH : GVT_FILE;
        writeSlot(Slot {name, 0}, type, 1)->data.fileId = *fileId;
        return WRITE;
    }
    const gvValue* v = m_mode == READ ? readSlot(Slot {name, 0}) : nullptr;
    if (v && gvFile::typesCompatible(GVT_FILE, v->type) && v->count <= 1) {
        *fileId = v->data.fileId;
        return READ;
    }
    *fileId = def ? *def : -1;
    return DEFAULTS;
}

int GVFileIter::valueWholeUInt32(const char* name, uint32_t* value, uint32_t def)
{
    // Looks at the stored type before any conversion. In the other modes v stays null and the call
    // goes straight to valueUInt32.
    const gvValue* v = valid() && m_mode == READ && value ? readSlot(Slot {name, 0}) : nullptr;
    if (v && v->type == GVT_FLOAT) {
        reportUnread(Slot {name, 0}, v, "is a float where a whole number belongs");
        *value = def;
        return DEFAULTS;
    }
    // Stored whole numbers still go through the usual type and range checks, and a null value
    // pointer is answered with 0 there.
    return valueUInt32(name, value, def);
}
