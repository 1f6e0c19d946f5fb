#pragma once

#include <cstddef>
#include <string>

// Decimal numbers as the client keeps them: at most 38 significant digits
// and a power-of-ten exponent from -128 to 127, written in plain notation.
class MQDecimal {
public:
    // Reads a JSON number literal; false when it is out of range.
    static bool fromLiteral(const char* literal, size_t length, std::string& text, double& value);

private:
    static void roundToPrecision(std::string& digits, int& exponent);
    static std::string plainText(bool negative, const std::string& digits, int exponent);
};
