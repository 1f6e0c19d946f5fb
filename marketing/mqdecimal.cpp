/*
 * Turns a number literal into plain decimal text and a double. The literal is held as a digit
 * string times a power of ten, rounded to the digit limit, stripped of trailing zeros and
 * range-checked before it is written out. The double is parsed from that finished text, so both
 * results come from the same rounded number.
 */
#include "marketing/mqdecimal.h"

#include <cstdlib>

static const size_t kMaxDigits = 38;
static const int kMinExponent = -128;
static const int kMaxExponent = 127;
// Exponents past this cannot come back into range by digit counts we accept.
static const long kExponentClamp = 100000;

bool MQDecimal::fromLiteral(const char* literal, size_t length, std::string& text, double& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && literal[i] == '-') {
        negative = true;
        ++i;
    }
    std::string digits;
    long exponent = 0;
    for (; i < length && literal[i] >= '0' && literal[i] <= '9'; ++i)
        digits += literal[i];
    if (i < length && literal[i] == '.') {
        for (++i; i < length && literal[i] >= '0' && literal[i] <= '9'; ++i) {
            digits += literal[i];
            // Each fraction digit lowers the exponent: "12.5" becomes digits 125 with exponent -1.
            --exponent;
        }
    }
    if (i < length && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < length && (literal[i] == '+' || literal[i] == '-'))
            negativeExponent = literal[i++] == '-';
        long written = 0;
        for (; i < length && literal[i] >= '0' && literal[i] <= '9'; ++i)
            if (written < kExponentClamp)
                written = written * 10 + (literal[i] - '0');
        exponent += negativeExponent ? -written : written;
    }
    size_t firstNonZero = digits.find_first_not_of('0');
    // Zero is settled before the range check, so "0e999" is accepted and "-0.0" loses its sign.
    if (firstNonZero == std::string::npos) {
        text = "0";
        value = 0.0;
        return true;
    }
    digits.erase(0, firstNonZero);
    int exp = static_cast<int>(exponent);
    roundToPrecision(digits, exp);
    // Done before the range check because it can bring a number into range: 10e-129 becomes
    // 1e-128.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exp;
    }
    if (exp < kMinExponent || exp > kMaxExponent)
        return false;
    text = plainText(negative, digits, exp);
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

void MQDecimal::roundToPrecision(std::string& digits, int& exponent)
{
    if (digits.size() <= kMaxDigits)
        return;
    const bool roundUp = digits[kMaxDigits] >= '5';
    exponent += static_cast<int>(digits.size() - kMaxDigits);
    digits.resize(kMaxDigits);
    if (!roundUp)
        return;
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    // The carry ran through every digit: 39 nines become 1 and 37 zeros with exponent 2, keeping
    // the digit count at the limit.
    if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
    } else {
        ++digits[i - 1];
    }
}

std::string MQDecimal::plainText(bool negative, const std::string& digits, int exponent)
{
    std::string text = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    if (exponent >= 0) {
        text += digits;
        // The point falls inside the digits here, as in 125 with exponent -1 giving 12.5; below, 5
        // with exponent -3 is padded to 0.005.
        text.append(static_cast<size_t>(exponent), '0');
    } else if (-exponent < count) {
        text += digits.substr(0, count + exponent);
        text += '.';
        text += digits.substr(count + exponent);
    } else {
        text += "0.";
        text.append(static_cast<size_t>(-exponent - count), '0');
        text += digits;
    }
    return text;
}
