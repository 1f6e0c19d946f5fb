#pragma once

#include <cstddef>
#include <cstdint>

// Token helpers of the GVF text form. A token is a span of its line.
struct gvSpan {
    const char* p;
    size_t n;
    char end;  // the delimiter that ended it, 0 at the end of the line
};

// A set of delimiter characters as a byte table, built once: a token's
// bytes are tested with one load each.
class gvDelims {
public:
    constexpr explicit gvDelims(const char* set) : m_delim()
    {
        for (; *set; ++set)
            m_delim[static_cast<unsigned char>(*set)] = true;
    }
    bool has(char c) const { return m_delim[static_cast<unsigned char>(c)]; }

private:
    bool m_delim[256];
};

// A token runs from start to the delimiter at c (or the line's end); the
// cursor moves past that delimiter and any blanks.
inline void gvEndToken(const char* start, const char* c, const char* end, const char** cursor, gvSpan* token)
{
    token->p = start;
    token->n = static_cast<size_t>(c - start);
    token->end = c < end ? *c : 0;
    if (c < end)
        ++c;
    while (c < end && (*c == ' ' || *c == '\t'))
        ++c;
    *cursor = c;
}

// Skips leading delimiters; a token that opens with a double quote runs to
// its closing quote (a backslash hides the next character) and on to the next
// delimiter. The cursor moves past the ending delimiter and any blanks.
// Tokens are read where the line lies in the text: end bounds the line,
// which holds no NUL byte. → false when the line holds no more tokens or a
// quote is left open.
// Inline: the reader calls it for every token.
inline bool gvNextToken(const char** cursor, const char* end, const gvDelims& set, gvSpan* token)
{
    const char* c = *cursor;
    while (c < end && set.has(*c))
        ++c;
    if (c == end)
        return false;
    const char* start = c;
    if (*c == '"') {
        for (++c; c < end && *c != '"'; ++c)
            if (*c == '\\' && c + 1 < end)
                ++c;
        if (c == end)
            return false;
        ++c;
    }
    while (c < end && !set.has(*c))
        ++c;
    gvEndToken(start, c, end, cursor, token);
    return true;
}

// The delimiters of names and group headers.
inline constexpr gvDelims gvWordDelims(" \t,");

// Bytes that may start (1) or continue (2) an identifier, and delimiters (4).
struct gvWordBytes {
    enum { START = 1, PART = 2, DELIM = 4 };
    uint8_t kind[256];
    constexpr gvWordBytes() : kind()
    {
        for (int c = 0; c < 256; ++c)
            kind[c] = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') ? START | PART
                : (c >= '0' && c <= '9')                                             ? PART
                : (c == ' ' || c == '\t' || c == ',')                                ? DELIM
                                                                                     : 0;
    }
};
inline constexpr gvWordBytes gvWordTable {};

// gvNextToken with the word delimiters, telling on the way whether the token
// has an identifier's shape: a letter or underscore, then letters, digits or
// underscores ("true" and "false" are the caller's to refuse).
inline bool gvNextWord(const char** cursor, const char* end, gvSpan* token, bool* shaped)
{
    const char* c = *cursor;
    while (c < end && (gvWordTable.kind[static_cast<unsigned char>(*c)] & gvWordBytes::DELIM))
        ++c;
    *shaped = false;
    if (c < end && *c == '"') {
        *cursor = c;
        return gvNextToken(cursor, end, gvWordDelims, token);
    }
    if (c == end)
        return false;
    const char* start = c;
    uint8_t kind = gvWordTable.kind[static_cast<unsigned char>(*c)];
    bool identifier = kind & gvWordBytes::START;
    for (++c; c < end && !((kind = gvWordTable.kind[static_cast<unsigned char>(*c)]) & gvWordBytes::DELIM); ++c)
        identifier &= (kind & gvWordBytes::PART) != 0;
    gvEndToken(start, c, end, cursor, token);
    *shaped = identifier;
    return true;
}

bool gvSpanEqualsNoCase(const gvSpan& t, const char* text);
// The token's last double quote after its first character, or null.
const char* gvSpanLastQuote(const gvSpan& t);

// Unescapes n bytes into out, which holds n + 1, and terminates them; *invalid
// is set for an unknown escape (the character stands for itself) or a
// backslash at the end. → the length written.
size_t gvUnescapeInto(const char* p, size_t n, char* out, int* invalid);
// Escapes the characters 7 to 13, both quotes and the backslash; new MEM_MAIN text.
char* gvEscape(const char* text);

// Moves the cursor past the "]" that closes an array whose last element was
// read; end bounds the line. → false when no "]" follows the element.
bool gvSkipArrayEnd(const char** cursor, const char* end, const gvSpan& lastElement);
