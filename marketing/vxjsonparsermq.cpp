/*
 * Parses NUL-terminated JSON text into an MQValue by recursive descent. objectWithString resets
 * the error trace and the depth, points the cursor c at the text and calls scanValue, which picks
 * a scanner by the first character; arrays and objects call scanValue again for their contents.
 * The scanners share that one cursor, and on success leave it just past what they read. A failure
 * returns false up the call chain, where callers may add an error of their own, so the trace runs
 * from the cause outward. As this state sits in the object, one parser handles one text at a time.
 */
#include "marketing/vxjsonparsermq.h"

#include "marketing/mqdecimal.h"
#include "marketing/mqutf8.h"

#include <cstdio>
#include <cstring>

namespace {

// NUL must stay out of this set, since skipWhitespace relies on it to stop at the end of the text.
bool isWhitespace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool isDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Bytes that end a plain run inside a string: the quote, the backslash and
// the control bytes (NUL ends the input anyway).
bool isStop(char ch)
{
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the control test
    // without this cast.
    const unsigned char u = static_cast<unsigned char>(ch);
    return ch == '"' || ch == '\\' || u <= 0x1F;
}

// The format must hold exactly one integer conversion; a result longer than 63 characters is cut
// off.
std::string hexMessage(const char* format, int value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// Only an array or object is accepted at the top level: "42" scans well but ends in error 4, while
// "[1] x" ends in error 10 because trailing text is checked first.
std::optional<MQValue> VXJsonParserMQ::objectWithString(const char* utf8)
{
    clearErrorTrace();
    if (!utf8) {
        addErrorWithCode(12, "Input was 'nil'");
        return std::nullopt;
    }
    // A failed parse returns without leaving the levels it entered, so the depth may still be
    // above zero from the previous call.
    resetDepth();
    c = utf8;
    MQValue value;
    if (!scanValue(value))
        return std::nullopt;
    if (!scanIsAtEnd()) {
        addErrorWithCode(10, "Garbage after JSON");
        return std::nullopt;
    }
    if (!value.isArray() && !value.isObject()) {
        addErrorWithCode(4, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

std::optional<MQValue> VXJsonParserMQ::objectWithString(const char* utf8, MQError* error)
{
    std::optional<MQValue> value = objectWithString(utf8);
    // On success the caller's error is left untouched. On failure it gets the outermost error,
    // with the causes linked beneath it.
    if (!value && error)
        *error = lastError();
    return value;
}

void VXJsonParserMQ::skipWhitespace()
{
    while (isWhitespace(*c))
        ++c;
}

bool VXJsonParserMQ::scanIsAtEnd()
{
    skipWhitespace();
    return *c == '\0';
}

bool VXJsonParserMQ::scanValue(MQValue& value)
{
    skipWhitespace();
    const char ch = *c++;
    switch (ch) {
    case '\0':
        // Steps back onto the NUL so that the cursor never moves beyond the end of the text.
        --c;
        addErrorWithCode(11, "Unexpected end of string");
        return false;
    case '"': {
        std::string text;
        if (!scanRestOfString(text))
            return false;
        value = MQValue::string(std::move(text));
        return true;
    }
    case '+': addErrorWithCode(2, "Leading + disallowed in number"); return false;
    case '[': return scanRestOfArray(value);
    case '{': return scanRestOfDictionary(value);
    case 't': return scanRestOfTrue(value);
    case 'f': return scanRestOfFalse(value);
    case 'n': return scanRestOfNull(value);
    default:
        if (ch == '-' || isDigit(ch)) {
            // Puts the first character back, because scanNumber needs the sign and the whole
            // literal.
            --c;
            return scanNumber(value);
        }
        addErrorWithCode(3, "Unrecognised leading character");
        return false;
    }
}

// Matches the rest of a literal whose first letter scanValue has consumed. strncmp stops at a NUL,
// so a short text such as "tr" is not read past its end. What follows the word is left to the
// caller: in "[truex]" the x fails in scanSeparator.
bool VXJsonParserMQ::scanWord(const char* rest, const char* message)
{
    const size_t length = std::strlen(rest);
    if (std::strncmp(c, rest, length) != 0) {
        addErrorWithCode(3, message);
        return false;
    }
    c += length;
    return true;
}

bool VXJsonParserMQ::scanRestOfTrue(MQValue& value)
{
    if (!scanWord("rue", "Expected 'true'"))
        return false;
    value = MQValue::boolean(true);
    return true;
}

bool VXJsonParserMQ::scanRestOfFalse(MQValue& value)
{
    if (!scanWord("alse", "Expected 'false'"))
        return false;
    value = MQValue::boolean(false);
    return true;
}

bool VXJsonParserMQ::scanRestOfNull(MQValue& value)
{
    if (!scanWord("ull", "Expected 'null'"))
        return false;
    value = MQValue::null();
    return true;
}

bool VXJsonParserMQ::scanRestOfArray(MQValue& value)
{
    // The matching leaveNesting is in scanClose, when the closer is consumed. With a limit of 512,
    // the 513th open level fails here.
    if (!enterNesting())
        return false;
    value = MQValue::array();
    for (;;) {
        bool closed;
        // The closer is met here either right after the opener, for an empty array, or after an
        // element; scanSeparator has already refused one that follows a comma.
        if (!scanClose(']', "End of input while parsing array", closed))
            return false;
        if (closed)
            return true;
        MQValue element;
        if (!scanValue(element)) {
            // Added on top of the element's own error: "[tru]" yields "Expected 'true'" first and
            // then this one.
            addErrorWithCode(3, "Expected value while parsing array");
            return false;
        }
        value.append(std::move(element));
        if (!scanSeparator(']', "Trailing comma disallowed in array", "Expected ',' or ']' while parsing array"))
            return false;
    }
}

bool VXJsonParserMQ::scanRestOfDictionary(MQValue& value)
{
    if (!enterNesting())
        return false;
    value = MQValue::object();
    for (;;) {
        bool closed;
        if (!scanClose('}', "End of input while parsing object", closed))
            return false;
        if (closed)
            return true;
        std::string key;
        // The comma expression steps over the opening quote first, as scanRestOfString expects to
        // start inside the string.
        if (*c != '"' || (++c, !scanRestOfString(key))) {
            addErrorWithCode(3, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (*c != ':') {
            addErrorWithCode(3, "Expected ':' separating key and value");
            return false;
        }
        ++c;
        MQValue member;
        if (!scanValue(member)) {
            addErrorWithCode(3, "Object value expected for key: " + key);
            return false;
        }
        value.set(key, std::move(member));
        if (!scanSeparator('}', "Trailing comma disallowed in object", "Expected ',' or '}' while parsing object"))
            return false;
    }
}

// At the top of a container's loop: fails at the end of input, sets
// `closed` when the closer is consumed. The end is tested before the
// whitespace is skipped, so "[ " ends in the element's own error.
bool VXJsonParserMQ::scanClose(char closer, const char* endOfInput, bool& closed)
{
    if (*c == '\0') {
        addErrorWithCode(11, endOfInput);
        return false;
    }
    skipWhitespace();
    closed = *c == closer;
    if (closed) {
        ++c;
        leaveNesting();
    }
    return true;
}

// After an element: a comma not followed by the closer, or the closer itself.
// Elements must be separated: [1 2] is not an array of two.
bool VXJsonParserMQ::scanSeparator(char closer, const char* trailingComma, const char* missingComma)
{
    skipWhitespace();
    if (*c == ',') {
        ++c;
        skipWhitespace();
        if (*c != closer)
            return true;
        addErrorWithCode(9, trailingComma);
        return false;
    }
    // The closer is left for scanClose to consume. The end of input also passes, so that "[1" gets
    // error 11 from scanClose rather than a complaint about a missing comma.
    if (*c == closer || *c == '\0')
        return true;
    addErrorWithCode(3, missingComma);
    return false;
}

// Each run is validated by itself. Runs break only at ASCII bytes, so a valid multi-byte character
// is never split between two of them.
bool VXJsonParserMQ::appendRun(std::string& value, const char* begin, size_t length)
{
    if (!MQUtf8::isValid(begin, length)) {
        addErrorWithCode(6, "Invalid UTF-8 in string");
        return false;
    }
    value.append(begin, length);
    return true;
}

// Starts just after the opening quote and consumes the closing one. Plain bytes are copied a run
// at a time, and each escape between runs is decoded by scanEscape.
bool VXJsonParserMQ::scanRestOfString(std::string& value)
{
    value.clear();
    for (;;) {
        const char* run = c;
        while (*c != '\0' && !isStop(*c))
            ++c;
        if (c > run && !appendRun(value, run, static_cast<size_t>(c - run)))
            return false;
        const char ch = *c;
        if (ch == '"') {
            ++c;
            return true;
        }
        if (ch == '\\') {
            ++c;
            if (!scanEscape(value))
                return false;
            // Text that ends right after an escape is reported as error 11; another pass would
            // report the NUL as a control character, error 5.
            if (*c != '\0')
                continue;
            addErrorWithCode(11, "Unexpected EOF while parsing string");
            return false;
        }
        // The terminating NUL counts as a control character here.
        addErrorWithCode(5, hexMessage("Unescaped control character '0x%x'", ch));
        return false;
    }
}

bool VXJsonParserMQ::scanEscape(std::string& value)
{
    const char ch = *c;
    if (ch == '\0') {
        addErrorWithCode(8, hexMessage("Illegal escape sequence '0x%x'", 0));
        return false;
    }
    ++c;
    switch (ch) {
    case '"':
    case '/':
    case '\\': value += ch; return true;
    case 'b': value += '\b'; return true;
    case 'f': value += '\f'; return true;
    case 'n': value += '\n'; return true;
    case 'r': value += '\r'; return true;
    case 't': value += '\t'; return true;
    case 'u':
        if (scanUnicodeChar(value))
            return true;
        addErrorWithCode(6, "Broken unicode character");
        return false;
    default:
        // The cast keeps a byte such as 0xE9 at two digits; sign extension would print it as
        // 0xffffffe9.
        addErrorWithCode(8, hexMessage("Illegal escape sequence '0x%x'", static_cast<unsigned char>(ch)));
        return false;
    }
}

bool VXJsonParserMQ::scanUnicodeChar(std::string& value)
{
    unsigned high;
    if (!scanHexQuad(high))
        return false;
    if (high < 0xD800 || high > 0xDFFF) {
        MQUtf8::appendCodePoint(value, high);
        return true;
    }
    if (high >= 0xDC00) {
        addErrorWithCode(6, "Invalid high character in surrogate pair");
        return false;
    }
    // c[1] is read only when c[0] is a backslash, so the test cannot run past the terminating NUL.
    if (c[0] != '\\' || c[1] != 'u') {
        addErrorWithCode(6, "Missing low character in surrogate pair");
        return false;
    }
    c += 2;
    unsigned low;
    if (!scanHexQuad(low))
        return false;
    if (low < 0xDC00 || low > 0xDFFF) {
        addErrorWithCode(6, "Invalid low surrogate char");
        return false;
    }
    // Each surrogate carries ten bits. For D83D DE00 this is 0x10000 + 0x3D * 0x400 + 0x200 =
    // 0x1F600.
    MQUtf8::appendCodePoint(value, 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00));
    return true;
}

// Needs exactly four digits, in either case: "00e9" gives 14 * 16 + 9 = 233. A NUL is no hex
// digit, so a short quad stops at the end of the text.
bool VXJsonParserMQ::scanHexQuad(unsigned& unit)
{
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char ch = *c;
        unsigned digit;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<unsigned>(ch - '0');
        } else if (ch >= 'a' && ch <= 'f') {
            digit = static_cast<unsigned>(ch - 'a' + 10);
        } else if (ch >= 'A' && ch <= 'F') {
            digit = static_cast<unsigned>(ch - 'A' + 10);
        } else {
            addErrorWithCode(6, "Missing hex digit in quad");
            addErrorWithCode(6, "Missing hex quad");
            return false;
        }
        unit = unit * 16 + digit;
        ++c;
    }
    return true;
}

bool VXJsonParserMQ::skipDigits()
{
    if (!isDigit(*c))
        return false;
    while (isDigit(*c))
        ++c;
    return true;
}

// Checks the JSON number grammar by hand, then chooses the form: a plain integer within plus or
// minus INT64_MAX becomes an integer, anything else a decimal built from the literal's text. So
// "1.0" and "1e2" are decimals although their values are whole.
bool VXJsonParserMQ::scanNumber(MQValue& value)
{
    const char* start = c;
    const bool negative = *c == '-';
    if (negative)
        ++c;
    if (*c == '0') {
        ++c;
        // A zero must be the whole integer part: "0" and "-0.5" pass, "01" and "-01" fail.
        if (isDigit(*c)) {
            addErrorWithCode(2, "Leading 0 disallowed in number");
            return false;
        }
    } else if (!skipDigits()) {
        addErrorWithCode(2, "No digits after initial minus");
        return false;
    }
    const char* integerEnd = c;
    bool simple = true;
    if (*c == '.') {
        ++c;
        simple = false;
        if (!skipDigits()) {
            addErrorWithCode(2, "No digits after decimal point");
            return false;
        }
    }
    if (*c == 'e' || *c == 'E') {
        ++c;
        simple = false;
        if (*c == '+' || *c == '-')
            ++c;
        if (!skipDigits()) {
            addErrorWithCode(2, "No digits after exponent");
            return false;
        }
    }
    if (simple) {
        // Accumulate as a negative number so that the bound check cannot overflow.
        const int64_t limit = -INT64_MAX;
        int64_t accumulated = 0;
        bool fits = true;
        for (const char* p = negative ? start + 1 : start; p < integerEnd && fits; ++p) {
            const int digit = *p - '0';
            // Tests whether accumulated * 10 - digit would drop below the limit; the division
            // rounds toward zero. After 922337203685477580, a 7 still fits and gives INT64_MAX,
            // while an 8 does not, so INT64_MIN also takes the decimal path.
            if (accumulated < (limit + digit) / 10)
                fits = false;
            else
                accumulated = accumulated * 10 - digit;
        }
        if (fits) {
            // The limit is symmetric, so negating cannot overflow. "-0" becomes plain 0 here.
            value = MQValue::integer(negative ? accumulated : -accumulated);
            return true;
        }
    }
    std::string text;
    double number;
    if (!MQDecimal::fromLiteral(start, static_cast<size_t>(c - start), text, number)) {
        addErrorWithCode(2, "Failed creating decimal instance");
        return false;
    }
    value = MQValue::decimal(std::move(text), number);
    return true;
}
