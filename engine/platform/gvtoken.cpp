#include "engine/platform/gvtoken.h"

#include <cstring>
#include <strings.h>

#include "engine/platform/memorymanager.h"

namespace {

// Delimiter sets are a few characters: a plain loop beats a library call per byte.
bool isDelim(char c, const char* delims)
{
    if (!c)
        return false;
    for (const char* d = delims; *d; ++d)
        if (*d == c)
            return true;
    return false;
}

void skipBlanks(const char** cursor)
{
    while (**cursor == ' ' || **cursor == '\t')
        ++*cursor;
}

// Escape letters and the characters they stand for.
const char ESCAPES[][2] = {{'a', '\a'}, {'b', '\b'}, {'t', '\t'}, {'n', '\n'}, {'v', '\v'}, {'f', '\f'},
                           {'r', '\r'}, {'"', '"'},  {'\'', '\''}, {'\\', '\\'}};

}  // namespace

bool gvNextToken(const char** cursor, const char* delims, gvSpan* token)
{
    const char* c = *cursor;
    while (isDelim(*c, delims))
        ++c;
    if (!*c)
        return false;
    const char* start = c;
    if (*c == '"') {
        for (++c; *c && *c != '"'; ++c)
            if (*c == '\\' && c[1])
                ++c;
        if (!*c)
            return false;
        ++c;
    }
    while (*c && !isDelim(*c, delims))
        ++c;
    token->p = start;
    token->n = static_cast<size_t>(c - start);
    token->end = *c;
    if (*c)
        ++c;
    *cursor = c;
    skipBlanks(cursor);
    return true;
}

bool gvSpanEquals(const gvSpan& t, const char* text)
{
    return strlen(text) == t.n && strncmp(t.p, text, t.n) == 0;
}

bool gvSpanEqualsNoCase(const gvSpan& t, const char* text)
{
    return strlen(text) == t.n && strncasecmp(t.p, text, t.n) == 0;
}

bool gvSpanFind(const gvSpan& t, const char* needle)
{
    const size_t m = strlen(needle);
    for (size_t i = 0; i + m <= t.n; ++i)
        if (strncmp(t.p + i, needle, m) == 0)
            return true;
    return false;
}

const char* gvSpanLastQuote(const gvSpan& t)
{
    for (size_t i = t.n; i > 1; --i)
        if (t.p[i - 1] == '"')
            return t.p + i - 1;
    return nullptr;
}

char* gvUnescape(const char* p, size_t n, int* invalid)
{
    char* out = static_cast<char*>(memAlloc(MEM_MAIN, n + 1));
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\\') {
            out[o++] = p[i];
            continue;
        }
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
            }
        if (!known)
            *invalid = 1;
        out[o++] = c;
    }
    out[o] = 0;
    return out;
}

char* gvEscape(const char* text)
{
    if (!text)
        text = "";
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

void gvSkipArrayEnd(const char** cursor, const gvSpan& lastElement)
{
    if (lastElement.end == ']')
        return;
    skipBlanks(cursor);
    if (**cursor == ']') {
        ++*cursor;
        skipBlanks(cursor);
    }
}
