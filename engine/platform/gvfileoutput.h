#pragma once

#include <cstdint>
#include <cstring>

#include "engine/platform/gvfile.h"
#include "engine/platform/gvfileformat.h"
#include "engine/platform/log.h"

// Whether a named value may be written: a float that is no finite number
// (put there by a computation gone wrong) is left out, so the setting it
// holds reads back as its default instead of the file failing to load.
inline bool gvWritable(const gvValue* v, const char* path)
{
    if (v->type != GVT_FLOAT)
        return true;
    const bool array = v->count >= 2;
    if (gvFormat::finiteFloats(array ? v->data.ptr : &v->data, array ? v->count : 1))
        return true;
    const char* name = gvFile::nameOf(v->name);
    logError("GVFile: %s: Value '%s' is not a finite number; it is left out.\f", path, name ? name : "");
    return false;
}

// Whether a group's header value at index may be written: a header value is
// known by its place, so one left out would hand its place to the next, and
// one that reads back as another value is no better. In the text form a
// header's array is read as unsigned 32-bit (or bool) and T( ... ) takes
// the rest of the line. A document holding one is not written at all.
inline bool gvHeaderWritable(const gvValue* v, int index, bool last, bool text, const gvGroup* group, const char* path)
{
    const char* why = nullptr;
    if (v->type == GVT_FLOAT &&
        !gvFormat::finiteFloats(v->count >= 2 ? v->data.ptr : &v->data, v->count >= 2 ? v->count : 1))
        why = "is not a finite number";
    else if (text && v->count >= 2 && (v->type == GVT_FLOAT || v->type == GVT_INT64))
        why = "is an array the text form reads back as whole numbers";
    else if (text && v->count >= 2 && v->type == GVT_INT32) {
        for (uint32_t i = 0; i < v->count && !why; ++i)
            if (static_cast<const int32_t*>(v->data.ptr)[i] < 0)
                why = "is an array with a number below 0, which the text form reads back as another";
    } else if (text && v->type == GVT_TEXT && !last)
        why = "is a text, which the text form reads back only as the last header value";
    if (!why)
        return true;
    const char* name = gvFile::nameOf(group->name);
    logError("GVFile: %s: Header value %d of group \"^G%s^^\" %s; the document is not written.\f", path, index,
        name ? name : "", why);
    return false;
}

// Bytes of a document being saved, gathered in memory and written at once;
// the binary writer keeps its name table here as well.
struct gvFile::Output {
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    int32_t* nameIndex = nullptr;  // by name id, -1 for none
    int32_t nameCapacity = 0;
    int32_t* names = nullptr;  // name ids in the order written
    int32_t nameCount = 0;
    uint8_t countWidth = 1;
    uint32_t largestCount = 0;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output()
    {
        memFree(MEM_TEMPORARY, data);
        memFree(MEM_TEMPORARY, nameIndex);
        memFree(MEM_TEMPORARY, names);
    }

    void put(const void* bytes, size_t n)
    {
        if (size + n > capacity) {
            size_t grown = capacity ? capacity * 2 : 4096;
            while (grown < size + n)
                grown *= 2;
            unsigned char* bigger = static_cast<unsigned char*>(memAlloc(MEM_TEMPORARY, grown));
            if (size)
                memcpy(bigger, data, size);
            memFree(MEM_TEMPORARY, data);
            data = bigger;
            capacity = grown;
        }
        if (n)
            memcpy(data + size, bytes, n);
        size += n;
    }
    void text(const char* s) { put(s, strlen(s)); }
    void byte(uint8_t b) { put(&b, 1); }
    void u32(uint32_t v)
    {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        put(b, 4);
    }
    void string(const char* s)
    {
        const size_t n = s ? strlen(s) : 0;
        u32(static_cast<uint32_t>(n));
        put(s, n);
    }
};
