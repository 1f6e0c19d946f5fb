#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// UTF-8 checks and conversions the client needs for JSON and escaping.
class MQUtf8 {
public:
    // True when the bytes are well-formed UTF-8 (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    static bool isValid(const char* bytes, size_t length);
    static void appendCodePoint(std::string& out, uint32_t codePoint);
    // UTF-16 code units of well-formed UTF-8; ill-formed bytes become U+FFFD.
    static std::vector<uint16_t> toUtf16(const std::string& text);

private:
    // Decodes one sequence at `bytes`; 0 when it is ill-formed.
    static size_t decode(const unsigned char* bytes, size_t length, uint32_t& codePoint);
};
