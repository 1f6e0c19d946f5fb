#include "engine/platform/gvfilenumbers.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Sign and decimal magnitude, saturated at 2^64 - 1 as the C library's
// conversions see it before their own clamping.
struct Decimal {
    bool negative;
    bool overflow;
    uint64_t magnitude;
};

bool readDecimal(const char* p, size_t n, Decimal* d)
{
    size_t i = 0;
    d->negative = false;
    d->overflow = false;
    d->magnitude = 0;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        d->negative = p[i++] == '-';
    const size_t first = i;
    for (; i < n && isDigit(p[i]); ++i) {
        const uint64_t digit = static_cast<uint64_t>(p[i] - '0');
        if (d->magnitude > (UINT64_MAX - digit) / 10)
            d->overflow = true;
        else
            d->magnitude = d->magnitude * 10 + digit;
    }
    return i > first;
}

// strtoll's result: clamped to the signed 64-bit range.
int64_t signedValue(const Decimal& d)
{
    const uint64_t limit = d.negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (d.overflow || d.magnitude > limit)
        return d.negative ? INT64_MIN : INT64_MAX;
    return d.negative ? static_cast<int64_t>(0 - d.magnitude) : static_cast<int64_t>(d.magnitude);
}

}  // namespace

bool gvReadInt64(const char* p, size_t n, int64_t* out)
{
    Decimal d;
    if (!readDecimal(p, n, &d))
        return false;
    *out = signedValue(d);
    return true;
}

namespace {

// "%d" converts through a 64-bit long and keeps its low 32 bits.
int32_t int32Of(const Decimal& d)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(signedValue(d))));
}

// "%u" converts through strtoul: saturated, a minus sign negates modulo
// 2^64, and the low 32 bits are kept.
uint32_t uint32Of(const Decimal& d)
{
    const uint64_t wide = d.overflow ? UINT64_MAX : d.negative ? 0 - d.magnitude : d.magnitude;
    return static_cast<uint32_t>(wide);
}

}  // namespace

bool gvReadInt32(const char* p, size_t n, int32_t* out)
{
    Decimal d;
    if (!readDecimal(p, n, &d))
        return false;
    *out = int32Of(d);
    return true;
}

bool gvReadUint32(const char* p, size_t n, uint32_t* out)
{
    Decimal d;
    if (!readDecimal(p, n, &d))
        return false;
    *out = uint32Of(d);
    return true;
}

namespace {

bool clampInt32(const Decimal& d, int32_t* value)
{
    const uint64_t limit = d.negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    if (!d.overflow && d.magnitude <= limit)
        return true;
    *value = d.negative ? INT32_MIN : INT32_MAX;
    return false;
}

bool clampUint32(const Decimal& d, uint32_t* value)
{
    if (!d.overflow && d.magnitude <= UINT32_MAX)
        return true;
    *value = d.negative ? 0 : UINT32_MAX;
    return false;
}

}  // namespace

bool gvClampInt32(const char* p, size_t n, int32_t* value)
{
    Decimal d;
    return !readDecimal(p, n, &d) || clampInt32(d, value);
}

bool gvClampUint32(const char* p, size_t n, uint32_t* value)
{
    Decimal d;
    return !readDecimal(p, n, &d) || clampUint32(d, value);
}

bool gvReadClampedInt32(const char* p, size_t n, int32_t* out, bool* fits)
{
    Decimal d;
    if (!readDecimal(p, n, &d))
        return false;
    *out = int32Of(d);
    *fits = clampInt32(d, out);
    return true;
}

bool gvReadClampedUint32(const char* p, size_t n, uint32_t* out, bool* fits)
{
    Decimal d;
    if (!readDecimal(p, n, &d))
        return false;
    *out = uint32Of(d);
    *fits = clampUint32(d, out);
    return true;
}

bool gvReadClampedInt64(const char* p, size_t n, int64_t* out, bool* fits)
{
    Decimal d;
    if (!readDecimal(p, n, &d))
        return false;
    *out = signedValue(d);
    const uint64_t limit = d.negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    *fits = !d.overflow && d.magnitude <= limit;
    return true;
}

bool gvHasExponent(const char* p, size_t n)
{
    size_t i = 0;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        ++i;
    const size_t first = i;
    for (; i < n && isDigit(p[i]); ++i) { }
    if (i < n && p[i] == '.')
        for (++i; i < n && isDigit(p[i]); ++i) { }
    if (i == first || i == n || (p[i] != 'e' && p[i] != 'E'))
        return false;
    ++i;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        ++i;
    return i < n && isDigit(p[i]);
}

size_t gvNumberLength(const char* p, size_t n, bool isFloat, bool isWide)
{
    size_t i = p && n && p[0] == '-' ? 1 : 0;
    size_t digits = 0;
    for (; i < n && isDigit(p[i]); ++i)
        ++digits;
    if (isFloat && i < n && p[i] == '.')
        for (++i; i < n && isDigit(p[i]); ++i)
            ++digits;
    if (digits == 0)
        return 0;
    if (isFloat && i < n && (p[i] == 'e' || p[i] == 'E')) {
        size_t e = i + 1;
        if (e < n && (p[e] == '-' || p[e] == '+'))
            ++e;
        if (e < n && isDigit(p[e])) {
            for (i = e; i < n && isDigit(p[i]);)
                ++i;
        }
    }
    if (isWide && n - i >= 3 && p[i] == 'i' && p[i + 1] == '6' && p[i + 2] == '4')
        i += 3;
    return i;
}

bool gvReadFloat(const char* p, size_t n, float* out)
{
    // Plain decimals with few digits are exact in double as a quotient of two
    // exactly held integers, and rounding that double to float cannot land
    // differently from rounding the decimal itself while the integer stays
    // below 2^50 and at most ten digits follow the point. Anything else goes
    // to strtof on a terminated copy.
    size_t i = 0;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        negative = p[i++] == '-';
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    for (; i < n && isDigit(p[i]); ++i, ++digits)
        mantissa = mantissa * 10 + static_cast<uint64_t>(p[i] - '0');
    if (i < n && p[i] == '.') {
        for (++i; i < n && isDigit(p[i]); ++i, ++digits, ++fraction)
            mantissa = mantissa * 10 + static_cast<uint64_t>(p[i] - '0');
    }
    const bool plainEnd = i == n || !strchr("eExXpPiInN", p[i]);
    if (digits > 0 && digits <= 15 && fraction <= 10 && plainEnd) {
        *out = gvFloatOfDecimal(mantissa, fraction, negative);
        return true;
    }
    if (digits == 0 && plainEnd)
        return false;
    // The same 79 bytes the reader always handed the scanner.
    char text[80];
    const size_t length = n < sizeof(text) - 1 ? n : sizeof(text) - 1;
    memcpy(text, p, length);
    text[length] = 0;
    char* end = nullptr;
    const float value = strtof(text, &end);
    if (end == text)
        return false;
    *out = value;
    return true;
}

bool gvReadClampedFloat(const char* p, size_t n, float* out, bool* fits)
{
    // "-nan" is no number at all.
    if (!gvReadFloat(p, n, out) || std::isnan(*out))
        return false;
    *fits = std::isfinite(*out);
    if (!*fits)
        *out = *out < 0 ? -FLT_MAX : FLT_MAX;
    return true;
}
