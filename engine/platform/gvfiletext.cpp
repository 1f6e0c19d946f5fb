// Text form reader: lines, tokens, values, groups and includes.
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfileformat.h"
#include "engine/platform/gvfilenumbers.h"
#include "engine/platform/gvnamesession.h"
#include "engine/platform/gvtoken.h"
#include "engine/platform/log.h"

// The value names a group body holds, as bits of a small filter: a new
// value needs the group searched for one of its name only when its bit is set.
// Ids come back from the table's free list in any order, so they are spread
// by a multiplier rather than taken by their low bits.
struct gvNameFilter {
    uint64_t words[4];
    static uint32_t slot(int32_t id) { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> 24; }
    bool has(int32_t id) const { return id >= 0 && (words[slot(id) >> 6] >> (slot(id) & 63)) & 1; }
    void add(int32_t id)
    {
        if (id >= 0)
            words[slot(id) >> 6] |= uint64_t(1) << (slot(id) & 63);
    }
};

// A line is read where it lies in the text, trimmed, up to its line feed or
// a NUL byte: it holds no NUL, so its end bounds every scan of it.
struct gvFile::Line {
    const char* p;
    const char* end;
    uint8_t kind;
};

struct gvFile::TextState {
    const char* next;
    const char* end;
    Line pending;  // a line read ahead that the body still has to handle
    bool hasPending;
    int line;
    bool ownStore;  // values take their data from the document's store
    gvNameSession* names;
    gvNameFilter* seen;  // the value names of the body being parsed
    bool closed;  // the last body parsed ended at its "}" or "*/" (not at the end of the text)
    char closer;  // which: '}' or '*'
    bool cutReported;  // a body cut off by the end of the text was reported
};

namespace {

constexpr gvDelims DELIMS(" \t,");
constexpr gvDelims ELEMENT_DELIMS(" \t,]");

// Whether the text up to end opens with the two bytes of prefix.
bool startsWith(const char* p, const char* end, const char* prefix)
{
    return end - p >= 2 && p[0] == prefix[0] && p[1] == prefix[1];
}

// "true" or "false" in any case; *value is set to which. Setting bit 5
// lower-cases a letter, and only a letter's two cases land on one.
bool boolWord(const gvSpan& t, bool* value)
{
    uint32_t word;
    if (t.n == 4) {
        memcpy(&word, t.p, 4);
        *value = true;
        return (word | 0x20202020u) == ('t' | 'r' << 8 | 'u' << 16 | uint32_t('e') << 24);
    }
    if (t.n == 5 && (t.p[0] | 0x20) == 'f') {
        memcpy(&word, t.p + 1, 4);
        *value = false;
        return (word | 0x20202020u) == ('a' | 'l' << 8 | 's' << 16 | uint32_t('e') << 24);
    }
    return false;
}

// Whether a token of the given shape is an identifier: "true" and "false"
// in any case are not.
bool identifier(const gvSpan& t, bool shaped)
{
    bool truth;
    return shaped && !boolWord(t, &truth);
}

// Whether gvNextToken would find a token: only one that opens with a quote
// may fail, by not closing it.
bool holdsToken(const char* c, const char* end)
{
    while (c < end && DELIMS.has(*c))
        ++c;
    if (c == end || *c != '"')
        return c < end;
    gvSpan t;
    return gvNextToken(&c, end, DELIMS, &t);
}

// Tokens are short: a loop beats a library call.
bool holds(const gvSpan& t, char c)
{
    for (size_t i = 0; i < t.n; ++i)
        if (t.p[i] == c)
            return true;
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool quoteByte(char c)
{
    return c == '"' || c == '\'' || c == '\\';
}

// Line kinds, found on the text as it lies (a fresh copy would make the
// processor wait for its own stores).
enum : uint8_t { VALUE_LINE = 1, OPEN_QUOTE = 2, NUL_BYTE = 4, BRACE = 8 };

bool numberStart(char c)
{
    return (c >= '0' && c <= '9') || c == '-';
}

// Copies a token into a terminated buffer; longer tokens are cut.
void tokenText(const gvSpan& t, char* out, size_t size)
{
    const size_t n = !t.p ? 0 : t.n < size - 1 ? t.n : size - 1;
    if (n)
        memcpy(out, t.p, n);
    out[n] = 0;
}

// A plain decimal at the start of a token: an optional "-", then digits
// with at most one "." among them, read as one integer.
struct ShortDecimal {
    uint64_t mantissa;  // wraps when long; only short ones are used
    int digits, fraction;
    bool negative, point;
    const char* stop;  // the first byte after it
};

// Inline: every number of the text starts here.
[[gnu::always_inline]] inline ShortDecimal readShortDecimal(const gvSpan& t)
{
    ShortDecimal d = {0, 0, 0, false, false, t.p};
    const char* p = t.p;
    const char* end = p + t.n;
    d.negative = p < end && *p == '-';
    p += d.negative;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++d.digits)
        d.mantissa = d.mantissa * 10 + static_cast<uint64_t>(*p - '0');
    if (p < end && *p == '.') {
        d.point = true;
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++d.digits, ++d.fraction)
            d.mantissa = d.mantissa * 10 + static_cast<uint64_t>(*p - '0');
    }
    d.stop = p;
    return d;
}

// The float reader's own quick case; the caller checked the token ends here.
bool readShortFloat(const ShortDecimal& d, float* out)
{
    if (d.digits == 0 || d.digits > 15 || d.fraction > 10)
        return false;
    *out = gvFloatOfDecimal(d.mantissa, d.fraction, d.negative);
    return true;
}

// The 32-bit word of a whole number of up to nine digits, either sign.
// "%u" takes a minus sign modulo 2^32 as "%d" does.
bool readShortWord(const ShortDecimal& d, uint32_t* out)
{
    if (d.point || d.digits == 0 || d.digits > 9)
        return false;
    const uint32_t magnitude = static_cast<uint32_t>(d.mantissa);
    *out = d.negative ? 0u - magnitude : magnitude;
    return true;
}

// Inline: arrays read every element here. *fits is cleared for a number
// beyond the type's range, which is then kept at the type's edge; *tail is
// set when text follows the number, which is read without it.
[[gnu::always_inline]] inline bool scanElement(const gvSpan& t, int type, void* out, bool* fits, bool* tail)
{
    if (type == GVT_FLOAT || type == GVT_UINT32 || type == GVT_INT32) {
        const ShortDecimal d = readShortDecimal(t);
        if (d.stop == t.p + t.n) {
            if (type == GVT_FLOAT && readShortFloat(d, static_cast<float*>(out)))
                return true;
            if (type != GVT_FLOAT && readShortWord(d, static_cast<uint32_t*>(out)))
                return true;
        }
    }
    if (type == GVT_BOOL) {
        bool truth = false;
        if (!boolWord(t, &truth))
            return false;
        *static_cast<uint8_t*>(out) = truth ? 1 : 0;
        return true;
    }
    // "0x10" or "12abc" is no number of ours: the digits are read, and the
    // rest is said to be there rather than silently dropped.
    const size_t length = gvNumberLength(t.p, t.n, type == GVT_FLOAT, type == GVT_INT64);
    if (length == 0)
        return false;
    *tail = length < t.n;
    // Numbers were always read from the token's first 79 bytes.
    const size_t n = length < 79 ? length : 79;
    switch (type) {
    case GVT_INT32: return gvReadClampedInt32(t.p, n, static_cast<int32_t*>(out), fits);
    case GVT_UINT32: return gvReadClampedUint32(t.p, n, static_cast<uint32_t*>(out), fits);
    case GVT_FLOAT: return gvReadClampedFloat(t.p, n, static_cast<float*>(out), fits);
    default: return gvReadClampedInt64(t.p, n, static_cast<int64_t*>(out), fits);
    }
}

const char* const SCALAR_ERRORS[] = {"", "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = int^^\"\f",
    "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = uint^^\"\f",
    "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = float^^\"\f",
    "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = xxxi64^^\"\f"};

// A number beyond its type's range is kept at the type's edge, one with
// text after it is read without the text; either is said.
void reportKept(const char* path, int line, const gvSpan& t, int type, const void* kept, bool inRange, bool tail)
{
    char text[32];
    const char* range = "32 bits";
    if (type == GVT_INT32) {
        snprintf(text, sizeof(text), "%d", *static_cast<const int32_t*>(kept));
    } else if (type == GVT_UINT32) {
        snprintf(text, sizeof(text), "%u", *static_cast<const uint32_t*>(kept));
    } else if (type == GVT_FLOAT) {
        snprintf(text, sizeof(text), "%g", static_cast<double>(*static_cast<const float*>(kept)));
        range = "a float";
    } else {
        snprintf(text, sizeof(text), "%lld", static_cast<long long>(*static_cast<const int64_t*>(kept)));
        range = "64 bits";
    }
    const int shown = static_cast<int>(t.n < 40 ? t.n : 40);
    if (!inRange)
        logWarning(
            "GVFile: %s(%d): Number %.*s is out of range for %s; %s is kept.\f", path, line, shown, t.p, range, text);
    if (tail)
        logWarning("GVFile: %s(%d): Number %.*s has text after it; %s is kept.\f", path, line, shown, t.p, text);
}

// The text left on a line after its value, or null; asked before the file's
// path is looked up, which takes a lock.
[[gnu::always_inline]] inline const char* textAfter(const char* p, const char* end)
{
    while (p < end && DELIMS.has(*p))
        ++p;
    return p < end ? p : nullptr;
}

// Text left on a line after its value would be dropped without a word.
void reportTail(const char* path, int line, const char* p, const char* end)
{
    const int shown = static_cast<int>(end - p < 40 ? end - p : 40);
    logWarning("GVFile: %s(%d): Text after the value is ignored: \"^G%.*s^^\".\f", path, line, shown, p);
}

const char* const ELEMENT_ERRORS[] = {"GVFile: %s(%d): Invalid syntax, expected: \"^Gname = [ bool, bool, ... ]^^\"\f",
    "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = [ int32, int32, ... ]^^\"\f",
    "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = [ uint32, uint32, ... ]^^\"\f",
    "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = [ float32, float32, ... ]^^\"\f",
    "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = [ int64, int64, ... ]^^\"\f"};

// The common short forms read in the pass that tells their type: up to nine
// digits (a 32-bit number of either sign), up to eighteen with "i64" (an
// int64), or digits with a "." read as the float reader reads them.
// → the type, or -1 for anything else. A 32-bit value comes as the data
// word's bits, made in a register: a narrower store read back wider would
// stall.
int readShortNumber(const gvSpan& t, uint64_t* raw, int64_t* wide)
{
    const ShortDecimal d = readShortDecimal(t);
    const char* end = t.p + t.n;
    if (d.stop == end) {
        if (d.point) {
            float f;
            if (!readShortFloat(d, &f))
                return -1;
            uint32_t bits;
            memcpy(&bits, &f, sizeof(bits));
            *raw = bits;
            return GVT_FLOAT;
        }
        uint32_t word;
        if (!readShortWord(d, &word))
            return -1;
        *raw = word;
        return d.negative ? GVT_INT32 : GVT_UINT32;
    }
    if (d.point || d.digits == 0 || d.digits > 18 || end - d.stop != 3 || d.stop[0] != 'i' || d.stop[1] != '6' ||
        d.stop[2] != '4')
        return -1;
    *wide = d.negative ? -static_cast<int64_t>(d.mantissa) : static_cast<int64_t>(d.mantissa);
    return GVT_INT64;
}

// A "." anywhere makes a float, else "i64" anywhere an int64: one pass.
int numberType(const gvSpan& t)
{
    bool wide = false;
    for (size_t i = 0; i < t.n; ++i) {
        if (t.p[i] == '.')
            return GVT_FLOAT;
        if (t.p[i] == 'i' && i + 2 < t.n && t.p[i + 1] == '6' && t.p[i + 2] == '4')
            wide = true;
    }
    // "1e5" is a hundred thousand, not a 1 with letters after it.
    if (gvHasExponent(t.p, t.n))
        return GVT_FLOAT;
    if (wide)
        return GVT_INT64;
    return t.p[0] == '-' ? GVT_INT32 : GVT_UINT32;
}

// What an array's text holds: its element count (one more than the commas
// in the rest of the line, so anything after its "]" makes it fall short)
// and, over the whole value text, the marks that choose the element type.
struct ArrayText {
    uint32_t count;
    bool dot, wide, minus, exponent;
};

bool digitByte(char c)
{
    return c >= '0' && c <= '9';
}

// An "e" or "E" between a number's digits and its exponent's.
bool exponentAt(const char* e, const char* begin, const char* end)
{
    if (e == begin || !digitByte(e[-1]) || end - e < 2)
        return false;
    const char* d = e + 1 + (e[1] == '-' || e[1] == '+');
    return d < end && digitByte(*d);
}

#if defined(__SSE2__)
uint32_t marks(__m128i bytes, char c)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}
#endif

// Set bits of a 16-bit mask: without a popcount instruction in the build
// the builtin is a library call.
uint32_t bitCount16(uint32_t x)
{
    x -= (x >> 1) & 0x5555u;
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}

// Blocks are read wherever the text holds sixteen more bytes, with the
// bytes past the line's end masked off; only the text's last bytes are read
// one at a time.
ArrayText markArray(const char* lineText, const char* rest, const char* end, const char* textEnd)
{
    ArrayText a = {1, false, false, false, false};
    const char* p = rest;
#if defined(__SSE2__)
    for (; p < end && textEnd - p >= 16; p += 16) {
        const uint32_t inside = end - p >= 16 ? 0xFFFFu : (1u << (end - p)) - 1;
        a.count += bitCount16(marks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ',') & inside);
    }
#endif
    for (; p < end; ++p)
        a.count += *p == ',';
    if (!lineText)
        return a;
    p = lineText;
#if defined(__SSE2__)
    for (; p < end && textEnd - p >= 16; p += 16) {
        const uint32_t inside = end - p >= 16 ? 0xFFFFu : (1u << (end - p)) - 1;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        a.dot |= (marks(v, '.') & inside) != 0;
        a.minus |= (marks(v, '-') & inside) != 0;
        for (uint32_t bits = marks(v, 'i') & inside; bits && !a.wide; bits &= bits - 1) {
            const char* i = p + __builtin_ctz(bits);
            a.wide = end - i >= 3 && i[1] == '6' && i[2] == '4';
        }
        for (uint32_t bits = (marks(v, 'e') | marks(v, 'E')) & inside; bits && !a.exponent; bits &= bits - 1)
            a.exponent = exponentAt(p + __builtin_ctz(bits), lineText, end);
    }
#endif
    for (; p < end; ++p) {
        a.dot |= *p == '.';
        a.minus |= *p == '-';
        a.wide |= *p == 'i' && end - p >= 3 && p[1] == '6' && p[2] == '4';
        a.exponent |= (*p == 'e' || *p == 'E') && exponentAt(p, lineText, end);
    }
    return a;
}

// Whether a token holds "true" or "false", in exactly that case, anywhere.
bool holdsBoolWord(const gvSpan& t)
{
    for (size_t i = 0; i < t.n; ++i) {
        const char* p = t.p + i;
        if ((*p == 't' && t.n - i >= 4 && memcmp(p, "true", 4) == 0) ||
            (*p == 'f' && t.n - i >= 5 && memcmp(p, "false", 5) == 0))
            return true;
    }
    return false;
}

// Element type of an array from its first element and the value's text
// (none for a header value).
int arrayType(const gvSpan& first, bool lineText, const ArrayText& a)
{
    if (holdsBoolWord(first))
        return GVT_BOOL;
    if (!numberStart(first.p[0]))
        return -1;
    if (!lineText)
        return GVT_UINT32;
    if (a.dot || a.exponent)
        return GVT_FLOAT;
    if (a.wide)
        return GVT_INT64;
    return a.minus ? GVT_INT32 : GVT_UINT32;
}

// The session reads a short name a word at a time from its start; one that
// lies closer than that to the end of the text is read from a copy.
constexpr size_t NAME_COPY = gvNameSession::READ_BYTES;

const char* nameBytes(const gvFile::TextState& s, const gvSpan& t, char* copy)
{
    if (t.n > NAME_COPY || s.end - t.p >= static_cast<ptrdiff_t>(NAME_COPY))
        return t.p;
    memset(copy, 0, NAME_COPY);
    memcpy(copy, t.p, t.n);
    return copy;
}

int internName(gvFile::TextState& s, const gvSpan& t)
{
    char copy[NAME_COPY];
    return s.names->intern(nameBytes(s, t, copy), t.n);
}

}  // namespace

int gvFile::loadText(const unsigned char* data, size_t size)
{
    static const unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};
    size_t start = 0;
    if (size >= 3 && memcmp(data, BOM, 3) == 0) {
        m_bom = 1;
        start = 3;
    }
    if (size == 0)
        return RESULT_LOADED;
    const char* text = reinterpret_cast<const char*>(data);
    gvNameSession names;
    TextState s = {};
    s.next = text + start;
    s.end = text + size;
    s.ownStore = true;
    s.names = &names;
    return _parseText(s, &m_rootLink, 0, 0);
}

namespace {

// Bits of one block of a line: where it stops (a line feed or a NUL byte,
// or the end of the text), its blanks, its quotes and backslashes, and its
// equals signs and braces. Bytes up to end may be read.
struct LineBlock {
    uint32_t stop, blank, quote, equals, brace;
};

[[gnu::always_inline]] inline LineBlock markBlock(const char* p, const char* end)
{
    LineBlock b;
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto is = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        b.stop = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(is(0), is('\n'))));
        // Tab, line feed, vertical tab, form feed and carriage return are 9 to
        // 13; the line feed is never inside a line, so it may count.
        const __m128i control = _mm_sub_epi8(v, _mm_set1_epi8(9));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(control, _mm_set1_epi8(4)), control);
        b.blank = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(is(' '), low)));
        b.quote = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(is('\\'), _mm_or_si128(is('"'), is('\'')))));
        b.equals = static_cast<uint32_t>(_mm_movemask_epi8(is('=')));
        b.brace = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(is('{'), is('}'))));
        return b;
    }
#endif
    b = LineBlock {0, 0, 0, 0, 0};
    const size_t n = end - p < 16 ? static_cast<size_t>(end - p) : 16;
    for (size_t i = 0; i < n; ++i) {
        b.stop |= uint32_t(p[i] == 0 || p[i] == '\n') << i;
        b.blank |= uint32_t(isBlank(p[i])) << i;
        b.quote |= uint32_t(quoteByte(p[i])) << i;
        b.equals |= uint32_t(p[i] == '=') << i;
        b.brace |= uint32_t(p[i] == '{' || p[i] == '}') << i;
    }
    if (n < 16)
        b.stop |= 1u << n;
    return b;
}

// Where a line lies in the text and what kind it is.
struct LineScan {
    const char* start;  // first byte that is not a blank
    const char* stop;  // the line feed or NUL byte that ends it, or the end of the text
    size_t length;  // from start, without the blanks at its end
    uint8_t kind;
};

// One pass over a line: its ends, whether it holds "=" outside quotes
// (a value line), ends inside a double-quoted text, or holds a brace
// anywhere. A backslash hides the byte after it; only the marked bytes are
// visited.
// Inline: its results stay in registers for the body loop.
[[gnu::always_inline]] inline LineScan scanLine(const char* p, const char* end)
{
    bool inDouble = false, inSingle = false, equals = false, hidden = false, brace = false;
    const char* first = nullptr;
    const char* last = nullptr;  // the last byte that is not a blank
    for (const char* base = p;; base += 16) {
        LineBlock b = markBlock(base, end);
        const uint32_t inside = b.stop ? (1u << __builtin_ctz(b.stop)) - 1 : 0xFFFFu;
        const uint32_t solid = ~b.blank & inside;
        if (solid) {
            if (!first)
                first = base + __builtin_ctz(solid);
            last = base + 31 - __builtin_clz(solid);
        }
        uint32_t quotes = b.quote & inside;
        const uint32_t signs = b.equals & inside;
        brace |= (b.brace & inside) != 0;
        if (!quotes && !inDouble && !inSingle && !hidden) {
            equals |= signs != 0;
        } else {
            uint32_t bits = quotes | signs;
            if (hidden)
                bits &= ~1u;
            hidden = false;
            while (bits) {
                const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
                bits &= bits - 1;
                const char c = base[i];
                if (c == '\\') {
                    // A backslash at the line's end hides nothing.
                    if (i + 1 < 16)
                        bits &= ~(1u << (i + 1));
                    else
                        hidden = true;
                    continue;
                }
                if (inDouble)
                    inDouble = c != '"';
                else if (inSingle)
                    inSingle = c != '\'';
                else if (c == '"')
                    inDouble = true;
                else if (c == '\'')
                    inSingle = true;
                else
                    equals = true;
            }
        }
        if (b.stop) {
            LineScan line;
            line.stop = base + __builtin_ctz(b.stop);
            if (line.stop > end)
                line.stop = end;
            line.start = first ? first : line.stop;
            line.length = first ? static_cast<size_t>(last + 1 - first) : 0;
            line.kind =
                static_cast<uint8_t>((equals ? VALUE_LINE : 0) | (inDouble ? OPEN_QUOTE : 0) | (brace ? BRACE : 0));
            return line;
        }
    }
}

}  // namespace

// Inline: its callers read every line through it.
[[gnu::always_inline]] inline bool gvFile::_nextLine(TextState& s, Line* line)
{
    if (s.hasPending) {
        *line = s.pending;
        s.hasPending = false;
        return true;
    }
    if (s.next >= s.end)
        return false;
    const LineScan scan = scanLine(s.next, s.end);
    const char* stop = scan.stop;
    // A multi-byte sequence never holds a line feed (its continuation bytes
    // are 0x80 to 0xBF), so the line ends at the first one; a NUL byte ends
    // the line's text as the line feed does.
    const char* feed = stop;
    if (feed < s.end && *feed != '\n') {
        feed = static_cast<const char*>(memchr(stop, '\n', static_cast<size_t>(s.end - stop)));
        if (!feed)
            feed = s.end;
    }
    s.next = feed < s.end ? feed + 1 : s.end;
    ++s.line;
    line->p = scan.start;
    line->end = scan.start + scan.length;
    line->kind = scan.kind | (stop < s.end && *stop == 0 ? NUL_BYTE : 0);
    return true;
}

namespace {

// A group without a body mostly holds header values; a line of bare words
// alone ("hello world") may as well be stray text, and is pointed out. Our
// writer gives an empty group its braces, so it never writes one.
void checkBodiless(const char* path, gvNameSession* names, const gvGroupLink* link, int line)
{
    if (link->group->headerValues.head)
        return;
    names->pause();  // the group's names are interned by then
    const char* type = gvFile::nameOf(link->group->type);
    const char* name = gvFile::nameOf(link->group->name);
    logWarning("GVFile: %s(%d): Group \"^G%s%s%s^^\" has neither header values nor a body.\f", path, line,
        type ? type : "", type ? " " : "", name ? name : "");
}

// A brace outside double-quoted text and outside a comment ("// ..." to the
// line's end, "/* ... */") that opens a word: a group opens and closes only
// on lines of their own, so one inside a line is stray text, not structure.
// → the brace, or 0.
char braceOutsideQuotes(const char* line, const char* end)
{
    bool quoted = false;
    for (const char* p = line; p < end; ++p) {
        if (quoted && *p == '\\' && p + 1 < end) {
            ++p;
        } else if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && *p == '/' && end - p >= 2 && (p[1] == '/' || p[1] == '*') &&
            (p == line || DELIMS.has(p[-1]))) {
            if (p[1] == '/')
                return 0;
            const char* close = p + 2;
            while (close < end && !(close[0] == '*' && end - close >= 2 && close[1] == '/'))
                ++close;
            if (close == end)
                return 0;
            p = close + 1;
        } else if (!quoted && (*p == '{' || *p == '}')) {
            return *p;
        }
    }
    return 0;
}

const char* const ALONE = "GVFile: %s(%d): Invalid syntax, '%c' must stand alone on its line.\f";

}  // namespace

int gvFile::_parseText(TextState& s, gvGroupLink* link, int inComment, int depth)
{
    int result = 1;
    gvNameFilter seen = {};
    for (const gvValue* v = link->group->values.head; v; v = v->next)
        seen.add(v->name);
    Line line;
    gvGroupLink* header = nullptr;  // a group whose body may open on the next line
    int headerLine = 0;  // 0 when the header line was reported already
    while (_nextLine(s, &line)) {
        if (header) {
            gvGroupLink* child = header;
            header = nullptr;
            if (line.p < line.end && line.p[0] == '{' && !(line.kind & NUL_BYTE)) {
                const bool alone = line.end - line.p == 1;
                if (!alone)
                    logError(ALONE, path(), s.line, '{');
                const int opened = s.line;
                const int body = _parseText(s, child, 0, depth + 1);
                // A file cut short inside a group would load as whole, every value
                // after the cut silently gone.
                if (!s.closed && !s.cutReported) {
                    logError("GVFile: %s(%d): The text ends inside the group opened on line %d; a \"}\" is missing.\f",
                        path(), s.line, opened);
                    s.cutReported = true;
                }
                result = body && s.closed && alone && result;
                continue;
            }
            if (headerLine)
                checkBodiless(path(), s.names, child, headerLine);
        }
        s.names->tick();
        // Text holds no NUL byte: a file of zeros or other binary is no document.
        if (line.kind & NUL_BYTE) {
            logError("GVFile: %s(%d): Invalid syntax, NUL byte in the text.\f", path(), s.line);
            result = 0;
            continue;
        }
        if (line.p == line.end)
            continue;
        // Only "}", "#", "/" and "*" can open a line that is neither a value
        // nor a group header.
        const char first = line.p[0];
        const bool marked = first == '}' || first == '#' || first == '/' || first == '*';
        if (marked && first == '}' && depth == 0 && !inComment) {
            // Nothing is open: the text after it would be dropped unread.
            logError("GVFile: %s(%d): Invalid syntax, unexpected '}' found.\f", path(), s.line);
            result = 0;
            continue;
        }
        if (marked && (first == '}' || (inComment && startsWith(line.p, line.end, "*/")))) {
            if (first == '}' && line.end - line.p > 1) {
                logError(ALONE, path(), s.line, '}');
                result = 0;
            }
            s.closed = true;
            s.closer = first;
            return result;
        }
        if (marked &&
            (first == '#' || startsWith(line.p, line.end, "//") || startsWith(line.p, line.end, "/*") ||
                startsWith(line.p, line.end, "*/"))) {
            if (!parseLine(s, link, line, depth))
                result = 0;
            continue;
        }
        const uint8_t kind = line.kind;
        if (kind & OPEN_QUOTE) {
            logError("GVFile: %s(%d): Invalid syntax, missing ( \" ) before end of line.\f", path(), s.line);
            result = 0;
            continue;
        }
        // A line opening with "{" where no header stands before it is a
        // group header with an invalid name.
        if ((kind & BRACE) && first != '{') {
            if (const char brace = braceOutsideQuotes(line.p, line.end)) {
                logError(ALONE, path(), s.line, brace);
                result = 0;
                // A header's body, if one follows, goes with it.
                if (!(kind & VALUE_LINE))
                    skipGroupBody(s);
                continue;
            }
        }
        if (kind & VALUE_LINE) {
            s.seen = &seen;
            if (!parseValueLine(s, link, line))
                result = 0;
            continue;
        }
        gvGroupLink* child = nullptr;
        const int headerRead = parseGroupHeader(s, link, line, depth, &child);
        if (!headerRead)
            result = 0;
        // After an error the body still reads on as it stands: its groups
        // keep their own bodies, so one bad line is reported once, and the
        // lines after it are not taken for lines of another group.
        if (!child)
            continue;
        header = child;
        headerLine = headerRead ? s.line : 0;
    }
    if (header && headerLine)
        checkBodiless(path(), s.names, header, headerLine);
    s.closed = false;
    return result;
}

// Includes, comments, comment blocks and value lines.
int gvFile::parseLine(TextState& s, gvGroupLink* link, const Line& line, int depth)
{
    if (line.p[0] == '#')
        return parseInclude(s, link, line);
    if (startsWith(line.p, line.end, "//")) {
        const char* text = line.p + 2;
        while (text < line.end && isBlank(*text))
            ++text;
        gvCommentNode* node = makeNode<gvCommentNode>();
        node->text = m_arena.text(text, static_cast<size_t>(line.end - text));
        node->itemId = link->group->nextItemId++;
        extrasOf(link->group)->comments.append(node);
        return 1;
    }
    if (startsWith(line.p, line.end, "/*")) {
        if (depth >= MAX_DEPTH) {
            logError("GVFile: %s(%d): Groups nested too deeply.\f", path(), s.line);
            return 0;
        }
        gvGroup* block = makeGroup();
        block->name = gvGroup::COMMENT_BLOCK;
        gvGroupLink* added = addGroup(link, block);
        // "/* a note */" is a whole comment on its own line; it does not
        // swallow the lines after it.
        if (line.end - line.p >= 4 && line.end[-2] == '*' && line.end[-1] == '/')
            return 1;
        const int opened = s.line;
        const int body = _parseText(s, added, 1, depth + 1);
        if (s.closed && s.closer == '*')
            return body;
        // Unclosed, every line after it would be silently commented out. The
        // group around it lost its "}" to it: one report is enough.
        if (!s.cutReported)
            logError("GVFile: %s(%d): The comment opened on line %d is never closed; a \"*/\" is missing.\f", path(),
                s.line, opened);
        s.cutReported = true;
        return 0;
    }
    logError("GVFile: %s(%d): Invalid syntax, unexpected '*/' found.\f", path(), s.line);
    return 0;
}

int gvFile::parseInclude(TextState& s, gvGroupLink* link, const Line& line)
{
    const char* from = line.p + 1;
    while (from < line.end && isBlank(*from))
        ++from;
    const size_t n = static_cast<size_t>(line.end - from);
    char* includePath = static_cast<char*>(memAlloc(MEM_TEMPORARY, n + 1));
    for (size_t i = 0; i < n; ++i)
        includePath[i] = from[i] == '\\' ? '/' : from[i];
    includePath[n] = 0;
    // The include takes the cache's and the document's locks, which other
    // threads hold while they give names back.
    s.names->pause();
    const int included = includeDocument(link, includePath);
    if (included < 0)
        logError("GVFile: %s(%d): Include '%s' includes itself through a cycle.\f", path(), s.line, includePath);
    else if (included != 1)
        logError("GVFile: %s(%d): Include '%s' could not be read or found.\f", path(), s.line, includePath);
    memFree(MEM_TEMPORARY, includePath);
    return included == 1;
}

int gvFile::parseValueLine(TextState& s, gvGroupLink* link, const Line& line)
{
    const char* c = line.p;
    const char* end = line.end;
    gvSpan first = {}, second = {}, equals = {};
    bool firstShaped = false, secondShaped = false;
    const bool hasFirst = gvNextWord(&c, end, &first, &firstShaped);
    bool hasSecond = false;
    // Mostly the "=" follows the name's delimiter: taken without a token scan.
    if (hasFirst && end - c >= 2 && c[0] == '=' &&
        (gvWordTable.kind[static_cast<unsigned char>(c[1])] & gvWordBytes::DELIM)) {
        second.p = c;
        second.n = 1;
        second.end = c[1];
        hasSecond = true;
        for (c += 2; c < end && (*c == ' ' || *c == '\t');)
            ++c;
    } else {
        hasSecond = hasFirst && gvNextWord(&c, end, &second, &secondShaped);
    }
    const bool global = hasSecond && first.n == 6 && (first.p[0] | 0x20) == 'g' &&
        gvSpanEqualsNoCase(first, "global") && identifier(second, secondShaped);
    bool hasEquals = hasSecond;
    // Spans are picked by address: a copy of one written field by field
    // would be read back wider than it was stored.
    const gvSpan* name = &first;
    const gvSpan* sign = &second;
    if (global) {
        name = &second;
        sign = &equals;
        hasEquals = gvNextToken(&c, end, DELIMS, &equals);
    }
    if (!hasEquals || sign->n != 1 || sign->p[0] != '=') {
        logError("GVFile: %s(%d): Invalid syntax, expected: \"^Gname = value^^\"\f", path(), s.line);
        return 0;
    }
    if (!global && !identifier(first, firstShaped)) {
        logError("GVFile: %s(%d): Invalid value name.\f", path(), s.line);
        return 0;
    }
    // Only a global and the replace warning need the name as text.
    char nameText[256];
    if (global)
        tokenText(*name, nameText, sizeof(nameText));
    int result = 1;
    const bool exists = global && findGlobal(nameText);
    if (exists) {
        logError("GVFile: %s(%d): Global variable '%s' already exists and will not be replaced.\f", path(), s.line,
            nameText);
        result = 0;
    }
    if (c == end) {
        logError("GVFile: %s(%d): Invalid syntax, expected: \"^G%sname = value^^\"\f", path(), s.line,
            global ? "global " : "");
        return 0;
    }
    const char* lineText = c;
    if (global) {
        // A registered global outlives the document: it keeps nothing of the store.
        gvValue* value = newValue();
        s.ownStore = false;
        const int parsed = _parseValue(s, &c, end, lineText, value);
        s.ownStore = true;
        if (!parsed) {
            freeValue(value);
            return 0;
        }
        if (const char* tail = textAfter(c, end))
            reportTail(path(), s.line, tail, end);
        value->name = internName(s, *name);
        gvGlobalNode* node = makeNode<gvGlobalNode>();
        node->value = value;
        node->itemId = link->group->nextItemId++;
        node->registered = !exists && registerGlobal(nameText, value);
        extrasOf(link->group)->globals.append(node);
        if (value->type != GVT_IDENTIFIER && value->type != GVT_GLOBAL)
            raiseMaxCount(value->count);
        return result;
    }
    const int nameId = internName(s, *name);
    gvValue* existing = s.seen->has(nameId) ? replaceNamedValue(link, nameId) : nullptr;
    s.seen->add(nameId);
    if (existing) {
        // The value keeps the reference it holds.
        s.names->release(nameId);
        tokenText(*name, nameText, sizeof(nameText));
        logWarning("GVFile: %s(%d): Value '%s' already exists in group, replacing.\f", path(), s.line, nameText);
    }
    gvValue* value = existing ? existing : makeValue();
    if (!_parseValue(s, &c, end, lineText, value)) {
        if (existing) {
            s.names->forget();
            removeNamedValue(link, existing);
        } else {
            s.names->release(nameId);
            freeValue(value);
        }
        return 0;
    }
    if (const char* tail = textAfter(c, end))
        reportTail(path(), s.line, tail, end);
    value->name = nameId;
    if (existing) {
        if (value->type != GVT_IDENTIFIER && value->type != GVT_GLOBAL)
            raiseMaxCount(value->count);
    } else {
        addValue(link, value);
    }
    return result;
}

int gvFile::parseGroupHeader(TextState& s, gvGroupLink* link, const Line& line, int depth, gvGroupLink** child)
{
    const char* c = line.p;
    const char* end = line.end;
    // A line of bare commas has no token: an empty, invalid name.
    gvSpan first = {line.p, 0, 0}, second, typeSpan = {nullptr, 0, 0}, nameSpan;
    bool firstShaped = false, secondShaped = false;
    gvNextWord(&c, end, &first, &firstShaped);
    const bool firstIsName = identifier(first, firstShaped);
    const char* afterFirst = c;
    const bool typed = gvNextWord(&c, end, &second, &secondShaped) && identifier(second, secondShaped);
    if (typed) {
        typeSpan = first;
        nameSpan = second;
    } else {
        nameSpan = first;
        c = afterFirst;
    }
    const char* error = nullptr;
    gvSpan subject = nameSpan;
    if (typed && !firstIsName) {
        error = "GVFile: %s(%d): Invalid group type \"^G%s^^\".\f";
        subject = typeSpan;
    } else if (!typed && !firstIsName) {
        error = "GVFile: %s(%d): Invalid group name \"^G%s^^\".\f";
    } else if (depth >= MAX_DEPTH) {
        error = "GVFile: %s(%d): Groups nested too deeply (\"^G%s^^\").\f";
    }
    if (error) {
        char subjectText[256];
        tokenText(subject, subjectText, sizeof(subjectText));
        logError(error, path(), s.line, subjectText);
        skipGroupBody(s);
        return 0;
    }
    gvGroup* group = makeGroup();
    char copy[NAME_COPY];
    s.names->internLater(nameBytes(s, nameSpan, copy), nameSpan.n, &group->name);
    if (typeSpan.p)
        s.names->internLater(nameBytes(s, typeSpan, copy), typeSpan.n, &group->type);
    *child = addGroup(link, group);
    while (holdsToken(c, end)) {
        gvValue* value = makeValue();
        if (!_parseValue(s, &c, end, nullptr, value)) {
            freeValue(value);
            return 0;
        }
        addHeaderValue(*child, value);
    }
    return 1;
}

void gvFile::skipGroupBody(TextState& s)
{
    Line next;
    const bool more = _nextLine(s, &next);
    if (!more || next.p == next.end || next.p[0] != '{') {
        s.pending = next;
        s.hasPending = more;
        return;
    }
    for (int open = 1; open > 0 && _nextLine(s, &next);) {
        if (next.p == next.end)
            continue;
        if (next.p[0] == '{')
            ++open;
        else if (next.p[0] == '}')
            --open;
    }
}

int gvFile::_parseValue(TextState& s, const char** cursor, const char* end, const char* lineText, gvValue* value)
{
    gvSpan t = {};
    if (!gvNextToken(cursor, end, DELIMS, &t)) {
        logError("GVFile: %s(%d): Invalid syntax, expected: \"^Gname = value^^\"\f", path(), s.line);
        return 0;
    }
    value->count = 1;
    value->line = static_cast<uint32_t>(s.line) & 0xFFFFFF;
    // In a group header a ' or = would make the written line read back as
    // a value line, so the saved file would not load as it was.
    if (!lineText && t.p[0] != '"' && (holds(t, '\'') || holds(t, '='))) {
        logError("GVFile: %s(%d): Invalid syntax, expected: \"^Gname = \"string\"^^\"\f", path(), s.line);
        return 0;
    }
    bool truth = false;
    if (boolWord(t, &truth)) {
        value->type = GVT_BOOL;
        value->data.b = truth ? 1 : 0;
        return 1;
    }
    if (numberStart(t.p[0])) {
        uint64_t raw = 0;
        int64_t wide = 0;
        const int known = readShortNumber(t, &raw, &wide);
        if (known >= 0 && known != GVT_INT64) {
            value->type = known;
            value->data.raw = raw;
            return 1;
        }
        gvData scanned;
        scanned.raw = 0;
        const int type = known >= 0 ? known : numberType(t);
        bool inRange = true, tail = false;
        const bool read = known >= 0 ||
            scanElement(t, type, type == GVT_INT64 ? static_cast<void*>(&wide) : &scanned, &inRange, &tail);
        if (!read) {
            logError(SCALAR_ERRORS[type], path(), s.line);
            return 0;
        }
        if (!inRange || tail)
            reportKept(
                path(), s.line, t, type, type == GVT_INT64 ? static_cast<const void*>(&wide) : &scanned, inRange, tail);
        value->type = type;
        value->data = scanned;
        if (type == GVT_INT64) {
            value->data.i64 = static_cast<int64_t*>(valueData(value, sizeof(int64_t), MEM_GVF, s.ownStore));
            *value->data.i64 = wide;
        }
        return 1;
    }
    if (t.p[0] == '"') {
        const char* close = gvSpanLastQuote(t);
        if (!close) {
            logError("GVFile: %s(%d): Invalid syntax, expected: \"^Gname = \"string\"^^\"\f", path(), s.line);
            return 0;
        }
        if (const char* tail = textAfter(close + 1, t.p + t.n))
            reportTail(path(), s.line, tail, t.p + t.n);
        int invalid = 0;
        const size_t n = static_cast<size_t>(close - t.p - 1);
        value->type = GVT_STRING;
        value->data.text = static_cast<char*>(valueData(value, n + 1, MEM_MAIN, s.ownStore));
        gvUnescapeInto(t.p + 1, n, value->data.text, &invalid);
        if (invalid)
            logError("GVFile: %s(%d): Invalid escape character in value\f", path(), s.line);
        return 1;
    }
    if (t.n >= 2 && t.p[0] == 'T' && t.p[1] == '(') {
        const size_t rest = static_cast<size_t>(end - *cursor);
        const char* open = static_cast<const char*>(memchr(*cursor, '"', rest));
        const char* close = static_cast<const char*>(memrchr(*cursor, '"', rest));
        int invalid = 0;
        char* text = nullptr;
        if (open && close > open) {
            const size_t n = static_cast<size_t>(close - open - 1);
            text = static_cast<char*>(valueData(value, n + 1, MEM_MAIN, s.ownStore));
            gvUnescapeInto(open + 1, n, text, &invalid);
        }
        *cursor = end;
        if (!text || invalid) {
            value->data.text = text;
            freeText(value, MEM_MAIN);
            logError("GVFile: %s(%d): Invalid syntax, expected: \"^Gname = T( \"string\" )^^\"\f", path(), s.line);
            return 0;
        }
        const char* after = close + 1;
        while (after < end && isBlank(*after))
            ++after;
        if (const char* tail = textAfter(after < end && *after == ')' ? after + 1 : after, end))
            reportTail(path(), s.line, tail, end);
        value->type = GVT_TEXT;
        value->data.text = text;
        return 1;
    }
    // A quote inside a bare word (a file path, an identifier) would be written
    // back as the start of a string that never ends: the file would not load.
    if (holds(t, '"')) {
        logError("GVFile: %s(%d): Invalid syntax, expected: \"^Gname = \"string\"^^\"\f", path(), s.line);
        return 0;
    }
    if (t.p[0] == '~') {
        char filePath[File::PATH_SIZE];
        tokenText(gvSpan {t.p + 1, t.n - 1, 0}, filePath, sizeof(filePath));
        for (char* p = filePath; *p; ++p)
            if (*p == '\\')
                *p = '/';
        int32_t id = -1;
        if (filePath[0] && !File::registerPath(filePath, &id))
            return 0;
        value->type = GVT_FILE;
        value->data.fileId = id;
        return 1;
    }
    if (t.p[0] == '[')
        return parseArray(s, cursor, end, lineText, value);
    if (lineText) {
        *cursor = end;
        // The text is kept terminated before the global table is asked for
        // it; a reference to a global leaves it unused.
        const size_t n = static_cast<size_t>(end - lineText);
        char* text = static_cast<char*>(valueData(value, n + 1, MEM_GVF, s.ownStore));
        memcpy(text, lineText, n);
        text[n] = 0;
        value->data.text = text;
        if (gvValue* global = findGlobal(text)) {
            freeText(value, MEM_GVF);
            value->type = GVT_GLOBAL;
            value->global = global;
            return 1;
        }
        value->type = GVT_IDENTIFIER;
        return 1;
    }
    value->type = GVT_IDENTIFIER;
    value->data.text = static_cast<char*>(valueData(value, t.n + 1, MEM_GVF, s.ownStore));
    tokenText(t, value->data.text, t.n + 1);
    return 1;
}

int gvFile::parseArray(TextState& s, const char** cursor, const char* end, const char* lineText, gvValue* value)
{
    static const char* const SYNTAX =
        "GVFile: %s(%d): Invalid syntax, expected: \"^Gname = [ value, value, ... ]^^\"\f";
    // A header may hold several values after an array, other arrays too, as
    // the writers write them: its own elements end at its "]". A value line
    // holds one value, so there every comma left on the line counts.
    if (!lineText)
        if (const void* close = memchr(*cursor, ']', static_cast<size_t>(end - *cursor)))
            end = static_cast<const char*>(close) + 1;
    const char* elements = *cursor;
    const ArrayText marked = markArray(lineText, *cursor, end, s.end);
    const uint32_t count = marked.count;
    gvSpan element = {};
    if (count < 2 || !gvNextToken(cursor, end, ELEMENT_DELIMS, &element)) {
        logError(SYNTAX, path(), s.line);
        return 0;
    }
    const int type = arrayType(element, lineText != nullptr, marked);
    if (type < 0) {
        logError("GVFile: %s(%d): Arrays of non-numerical values not yet implemented.\f", path(), s.line);
        return 0;
    }
    // A header's numeric array is read as unsigned 32-bit: a sign, a point,
    // an exponent or an "i64" in it would be read as another number.
    if (!lineText && type == GVT_UINT32) {
        const ArrayText own = markArray(elements, elements, end, s.end);
        if (own.minus || own.dot || own.exponent || own.wide) {
            logError("GVFile: %s(%d): Invalid syntax, an array in a group header holds whole numbers from 0 up "
                     "(or true and false) only.\f",
                path(), s.line);
            return 0;
        }
    }
    unsigned char* data =
        static_cast<unsigned char*>(valueData(value, gvFormat::ELEMENT_SIZES[type] * count, MEM_MAIN, s.ownStore));
    for (uint32_t i = 0; i < count; ++i) {
        const bool closed = i > 0 && element.end == ']';
        const char* error = nullptr;
        unsigned char* at = data + gvFormat::ELEMENT_SIZES[type] * i;
        bool inRange = true, tail = false;
        if ((i > 0 && (closed || !gvNextToken(cursor, end, ELEMENT_DELIMS, &element))))
            error = SYNTAX;
        else if (!scanElement(element, type, at, &inRange, &tail))
            error = ELEMENT_ERRORS[type];
        // An array never closed ("[ 1, 2" or "[ 1, 2 ], 3") is not what was meant.
        else if (i + 1 == count && !gvSkipArrayEnd(cursor, end, element))
            error = SYNTAX;
        if (error) {
            logError(error, path(), s.line);
            value->data.text = reinterpret_cast<char*>(data);
            freeText(value, MEM_MAIN);
            return 0;
        }
        if (!inRange || tail)
            reportKept(path(), s.line, element, type, at, inRange, tail);
    }
    value->type = type;
    value->count = count;
    value->data.ptr = data;
    return 1;
}
