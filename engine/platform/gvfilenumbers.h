#pragma once

#include <cstddef>
#include <cstdint>

// Number readers of the GVF text form. Each reads the longest number at the
// start of n bytes and ignores what follows, giving exactly what the C
// library's decimal scanners give ("%d", "%u", "%lld", "%f"), including their
// wrap and saturation on overflow, without copying the token or touching a
// locale. → false when no digit starts the text.
bool gvReadInt32(const char* p, size_t n, int32_t* out);
bool gvReadUint32(const char* p, size_t n, uint32_t* out);
bool gvReadInt64(const char* p, size_t n, int64_t* out);
bool gvReadFloat(const char* p, size_t n, float* out);
// What gvReadFloat gives for a plain decimal of at most 15 digits, at most
// ten of them after the point, the digits read as one integer. Inline: the
// text reader's short numbers come here.
inline float gvFloatOfDecimal(uint64_t digits, int fraction, bool negative)
{
    static constexpr double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    const float value = static_cast<float>(static_cast<double>(digits) / POWERS[fraction]);
    return negative ? -value : value;
}

// Whether the number at the start of the n bytes fits its 32-bit type; when
// it does not, *value becomes the nearest value the type holds (instead of
// the scanners' wrapped low bits) and the result is false.
bool gvClampInt32(const char* p, size_t n, int32_t* value);
bool gvClampUint32(const char* p, size_t n, uint32_t* value);

// A read and its range check in one pass: *out is what the reader gives, or
// the clamped value when the number does not fit (*fits false).
bool gvReadClampedInt32(const char* p, size_t n, int32_t* out, bool* fits);
bool gvReadClampedUint32(const char* p, size_t n, uint32_t* out, bool* fits);
// The same for int64: *fits false when the reader saturated.
bool gvReadClampedInt64(const char* p, size_t n, int64_t* out, bool* fits);
// gvReadFloat, with *fits false when the number is beyond the float's range:
// *out is then the largest float of its sign instead of an infinity, which
// the text form could not write back as a number.
bool gvReadClampedFloat(const char* p, size_t n, float* out, bool* fits);
// How many of the n bytes spell the number the text form writes: an
// optional "-", digits with at most one "." among them (a float's only), then
// a float's exponent or an int64's "i64". 0 when no digit is there; the
// words C's scanner also reads ("inf", "nan", hexadecimal) spell no number.
size_t gvNumberLength(const char* p, size_t n, bool isFloat, bool isWide);
// Whether a number's text goes on with an exponent ("1e5", "2.5E-3") after
// its digits: such a number is a float.
bool gvHasExponent(const char* p, size_t n);
