#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/platform/memorymanager.h"

// Text helpers. Every function that returns a text allocates it; the caller
// frees it to the same category. UTF-32 texts end with a 0 code unit.

inline size_t strLengthWide(const uint32_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Bytes of the sequence a UTF-8 lead byte announces.
inline int strUtf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xFC)
        return 6;
    if (lead >= 0xF8)
        return 5;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Decodes one character at p and returns the bytes it used. A sequence cut
// short by the terminator ends there, so nothing past the terminator is read.
inline int strDecodeUtf8(const unsigned char* p, uint32_t* codePoint)
{
    static const unsigned char payloadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    const int length = strUtf8SequenceLength(p[0]);
    uint32_t value = p[0] & payloadMask[length];
    int used = 1;
    while (used < length && p[used]) {
        value = (value << 6) | (p[used] & 0x3Fu);
        ++used;
    }
    *codePoint = value;
    return used;
}

inline int strToUtf32In(uint32_t** out, const char* text, MemoryCategory category)
{
    *out = nullptr;
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    for (size_t i = 0; p[i]; ++count) {
        uint32_t ignored;
        i += static_cast<size_t>(strDecodeUtf8(p + i, &ignored));
    }
    uint32_t* result = static_cast<uint32_t*>(memAlloc(category, (count + 1) * sizeof(uint32_t)));
    if (!result)
        return 0;
    size_t i = 0;
    for (size_t n = 0; n < count; ++n)
        i += static_cast<size_t>(strDecodeUtf8(p + i, &result[n]));
    result[count] = 0;
    *out = result;
    return 1;
}

inline int strToUtf32(uint32_t** out, const char* text)
{
    return strToUtf32In(out, text, MEM_MAIN);
}

// Writes one code point as UTF-8 (up to 6 bytes); → bytes written.
inline int strEncodeUtf8(uint32_t c, char* out)
{
    static const uint32_t limits[5] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    static const unsigned char leads[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    int length = 6;
    for (int i = 0; i < 5; ++i)
        if (c < limits[i]) {
            length = i + 1;
            break;
        }
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(leads[length - 1] | c);
    return length;
}

inline char* strToUtf8In(const uint32_t* text, MemoryCategory category)
{
    if (!text)
        return nullptr;
    char* result = static_cast<char*>(memAlloc(category, strLengthWide(text) * 6 + 1));
    char* p = result;
    for (; *text; ++text)
        p += strEncodeUtf8(*text, p);
    *p = 0;
    return result;
}

inline char* strToUtf8(const uint32_t* text)
{
    return strToUtf8In(text, MEM_MAIN);
}

inline char* strCopy(const char* text, MemoryCategory category = MEM_MAIN)
{
    if (!text)
        return nullptr;
    const size_t size = strlen(text) + 1;
    char* result = static_cast<char*>(memAlloc(category, size));
    memcpy(result, text, size);
    return result;
}

inline uint32_t* strCopyWide(const uint32_t* text, MemoryCategory category = MEM_MAIN)
{
    if (!text)
        return nullptr;
    const size_t size = (strLengthWide(text) + 1) * sizeof(uint32_t);
    uint32_t* result = static_cast<uint32_t*>(memAlloc(category, size));
    memcpy(result, text, size);
    return result;
}

// Into a buffer of outSize bytes; stops before a character that would leave
// no room for the terminator. → bytes written, terminator excluded.
inline size_t strLatin1ToUtf8Buffer(char* out, size_t outSize, const char* text)
{
    if (!out || outSize == 0)
        return 0;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        const size_t need = *p < 0x80 ? 1 : 2;
        if (n + need > outSize - 1)
            break;
        if (need == 1) {
            out[n++] = static_cast<char>(*p);
        } else {
            out[n++] = static_cast<char>(0xC0 | (*p >> 6));
            out[n++] = static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    out[n] = 0;
    return n;
}

inline char* strLatin1ToUtf8(const char* text, MemoryCategory category = MEM_MAIN)
{
    if (!text)
        return nullptr;
    const size_t size = strlen(text) * 2 + 1;
    char* result = static_cast<char*>(memAlloc(category, size));
    strLatin1ToUtf8Buffer(result, size, text);
    return result;
}

// Copy with C escapes for control characters, double quotes and backslashes.
inline char* strEscape(const char* text, MemoryCategory category = MEM_MAIN)
{
    if (!text)
        return nullptr;
    static const char named[][2] = {{'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'},
        {'\v', 'v'}, {'"', '"'}, {'\\', '\\'}};
    char* result = static_cast<char*>(memAlloc(category, strlen(text) * 4 + 1));
    char* p = result;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
        char letter = 0;
        for (const auto& pair : named)
            if (*s == static_cast<unsigned char>(pair[0]))
                letter = pair[1];
        if (letter) {
            *p++ = '\\';
            *p++ = letter;
        } else if (*s < 0x20 || *s == 0x7F) {
            p += snprintf(p, 5, "\\%03o", *s);  // octal: at most 3 digits, never runs on
        } else {
            *p++ = static_cast<char>(*s);
        }
    }
    *p = 0;
    return result;
}
