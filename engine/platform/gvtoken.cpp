/*
 * Compares, unescapes and escapes token text and steps over the end of an array. Escaping and
 * unescaping read one table in opposite directions, so each undoes the other's letters. The cursor
 * helpers stay within the line's end, which the caller passes.
 */
#include "engine/platform/gvtoken.h"

#include <cstdint>
#include <cstring>

#include "engine/platform/memorymanager.h"

namespace {

void skipBlanks(const char** cursor, const char* end)
{
    while (*cursor < end && (**cursor == ' ' || **cursor == '\t'))
        ++*cursor;
}

// Escape letters and the characters they stand for.
const char ESCAPES[][2] = {{'a', '\a'}, {'b', '\b'}, {'t', '\t'}, {'n', '\n'}, {'v', '\v'}, {'f', '\f'}, {'r', '\r'},
    {'"', '"'}, {'\'', '\''}, {'\\', '\\'}};

}  // namespace

bool gvSpanEqualsNoCase(const gvSpan& t, const char* text)
{
    for (size_t i = 0; i < t.n; ++i) {
        unsigned char a = static_cast<unsigned char>(t.p[i]);
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a + ('a' - 'A'));
        if (!b || a != (b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b))
            return false;
    }
    // The span matched so far; text must end here too, so "tru" does not equal "true".
    return !text[t.n];
}

const char* gvSpanLastQuote(const gvSpan& t)
{
    // Stopping at i > 1 leaves out index 0, so a token that is a lone quote gives null.
    for (size_t i = t.n; i > 1; --i)
        if (t.p[i - 1] == '"')
            return t.p + i - 1;
    return nullptr;
}

size_t gvUnescapeInto(const char* p, size_t n, char* out, int* invalid)
{
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\\') {
            out[o++] = p[i];
            continue;
        }
        // A backslash with nothing after it is flagged and not written.
        if (++i == n) {
            *invalid = 1;
            break;
        }
        char c = p[i];
        bool known = false;
        for (const auto& e : ESCAPES)
            if (e[0] == c) {
                c = e[1];
                known = true;
                break;
            }
        if (!known)
            *invalid = 1;
        out[o++] = c;
    }
    out[o] = 0;
    return o;
}

char* gvEscape(const char* text)
{
    if (!text)
        text = "";
    // Every character may need a backslash, hence twice the length plus the terminator.
    char* out = static_cast<char*>(memAlloc(MEM_MAIN, strlen(text) * 2 + 1));
    char* o = out;
    for (const char* p = text; *p; ++p) {
        char letter = 0;
        for (const auto& e : ESCAPES)
            if (e[1] == *p)
                letter = e[0];
        if (letter)
            *o++ = '\\';
        *o++ = letter ? letter : *p;
    }
    *o = 0;
    return out;
}

bool gvSkipArrayEnd(const char** cursor, const char* end, const gvSpan& lastElement)
{
    // The "]" ended the last element, so gvEndToken() has already moved past it and the blanks.
    if (lastElement.end == ']')
        return true;
    skipBlanks(cursor, end);
    if (*cursor == end || **cursor != ']')
        return false;
    ++*cursor;
    skipBlanks(cursor, end);
    return true;
}
