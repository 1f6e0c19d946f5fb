/*
 * Implements the byte and 16-bit text routines on plain loops, without the C library's locale. The
 * byte comparisons all run through one shared walk that takes a length limit and a folding switch.
 * The in-place conversions between 8 and 16 bits depend on the direction of their loops, since
 * source and result share a buffer.
 */
#include "audio/core/aud_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/core/aud_global.h"

namespace {
// Only A to Z change; bytes of 128 and above stay as they are, so accented letters do not fold.
unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

unsigned int lowerW(unsigned int c)
{
    return (c >= 65 && c <= 90) ? c + 32 : c;
}

// Shared walk of the byte comparisons; n < 0 means unbounded.
int compare(const char* a, const char* b, int n, bool fold)
{
    // A limit of 0 compares nothing and gives 0, which means equal.
    for (int i = 0; n < 0 || i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (fold) {
            ca = lower(ca);
            cb = lower(cb);
        }
        // Stops at the first difference or at the common end of both texts, so nothing behind a
        // terminator is read. Comparing "abc" with "abe" gives -2.
        if (ca != cb || !ca)
            return static_cast<signed char>(ca - cb);
    }
    return 0;
}
}  // namespace

int AUD_strlen(const char* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

char* AUD_strcpy(char* dest, const char* src)
{
    int i = 0;
    while ((dest[i] = src[i]) != 0)
        ++i;
    return dest;
}

// Unlike strncpy it does not pad with zeros. When src has n or more characters no terminator is
// written, and the caller must add one.
char* AUD_strncpy(char* dest, const char* src, int n)
{
    for (int i = 0; i < n; ++i)
        if ((dest[i] = src[i]) == 0)
            break;
    return dest;
}

char* AUD_strcat(char* dest, const char* src)
{
    AUD_strcpy(dest + AUD_strlen(dest), src);
    return dest;
}

// Here n limits the characters taken from src, not the size of dest, which needs room for its own
// text, up to n more characters and the terminator.
char* AUD_strncat(char* dest, const char* src, int n)
{
    if (n <= 0)
        return dest;
    char* d = dest + AUD_strlen(dest);
    int i = 0;
    for (; i < n && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dest;
}

char* AUD_strupr(char* text)
{
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 32);
    return text;
}

int AUD_strcmp(const char* a, const char* b)
{
    return compare(a, b, -1, false);
}

int AUD_strncmp(const char* a, const char* b, int n)
{
    return compare(a, b, n, false);
}

int AUD_stricmp(const char* a, const char* b)
{
    return compare(a, b, -1, true);
}

int AUD_strnicmp(const char* a, const char* b, int n)
{
    return compare(a, b, n, true);
}

char* AUD_strstr(const char* text, const char* pattern)
{
    int len = AUD_strlen(pattern);
    for (const char* p = text;; ++p) {
        // Tested before the end check, so an empty pattern matches at once, even in an empty text.
        // Near the end the comparison stops at the terminator of the text.
        if (AUD_strncmp(p, pattern, len) == 0)
            return const_cast<char*>(p);
        if (!*p)
            return nullptr;
    }
}

int AUD_memcmp(const void* a, const void* b, int n)
{
    const unsigned char* pa = static_cast<const unsigned char*>(a);
    const unsigned char* pb = static_cast<const unsigned char*>(b);
    for (int i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return static_cast<signed char>(pa[i] - pb[i]);
    return 0;
}

void* AUD_memmove(void* dest, const void* src, int n)
{
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    // With the source below the destination the copy runs from the end, so overlapping bytes are
    // read before they are overwritten.
    if (s < d)
        for (int i = n - 1; i >= 0; --i)
            d[i] = s[i];
    else
        for (int i = 0; i < n; ++i)
            d[i] = s[i];
    return dest;
}

// The copy comes from AUD_Alloc and belongs to the caller; null when that fails.
char* AUD_strdup(const char* text)
{
    int len = AUD_strlen(text);
    char* copy = static_cast<char*>(AUD_Alloc(static_cast<unsigned int>(len) + 1));
    if (copy)
        memcpy(copy, text, static_cast<size_t>(len) + 1);
    return copy;
}

const char* AUD_skipWhitespace(const char* text)
{
    while (*text == '\t' || *text == '\n' || *text == ' ')
        ++text;
    return text;
}

// Returns what vsnprintf returns, the full length wanted, which may exceed the buffer: "hello"
// into 4 bytes stores "hel" and returns 5.
int AUD_snprintf(char* buffer, int size, const char* format, ...)
{
    if (!buffer || size <= 0)
        return 0;
    va_list args;
    va_start(args, format);
    int r = vsnprintf(buffer, static_cast<size_t>(size), format, args);
    va_end(args);
    buffer[size - 1] = 0;
    return r;
}

int AUD_strlenW(const AUD_WCHAR* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

AUD_WCHAR* AUD_strncpyW(AUD_WCHAR* dest, const AUD_WCHAR* src, int n)
{
    for (int i = 0; i < n; ++i)
        if ((dest[i] = src[i]) == 0)
            break;
    return dest;
}

int AUD_strnicmpW(const AUD_WCHAR* a, const AUD_WCHAR* b, int n)
{
    for (int i = 0; i < n; ++i) {
        unsigned int ca = lowerW(a[i]);
        unsigned int cb = lowerW(b[i]);
        if (ca != cb || !ca)
            return static_cast<int16_t>(ca - cb);
    }
    return 0;
}

char* AUD_narrowInPlace(AUD_WCHAR* text)
{
    if (!text)
        return nullptr;
    // Byte i is written after unit i (bytes 2i, 2i + 1) was read.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(text);
    for (int i = 0;; ++i) {
        AUD_WCHAR unit;
        memcpy(&unit, bytes + 2 * i, sizeof(unit));
        // The walk ends at the first unit whose low byte is zero, so 0x0141 becomes 0x41 but
        // 0x0100 ends the text.
        bytes[i] = static_cast<unsigned char>(unit & 0xFF);
        if (!bytes[i])
            break;
    }
    return reinterpret_cast<char*>(text);
}

AUD_WCHAR* AUD_widenInPlace(char* buffer, int capacity)
{
    if (!buffer)
        return nullptr;
    int len = AUD_strlen(buffer);
    // The capacity is in bytes and includes the 16-bit terminator: "abc" needs 8.
    if (capacity < 2 * len + 2)
        return nullptr;
    // Runs from the terminator down, because unit i covers bytes 2i and 2i + 1 and going up would
    // overwrite characters not yet read.
    for (int i = len; i >= 0; --i) {
        AUD_WCHAR unit = static_cast<unsigned char>(buffer[i]);
        memcpy(buffer + 2 * i, &unit, sizeof(unit));
    }
    return reinterpret_cast<AUD_WCHAR*>(buffer);
}
